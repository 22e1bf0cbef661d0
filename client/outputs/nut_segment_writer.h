// One served segment as one NUT stream: the channel's video as raw frames of
// one pixel format, BGRA or YUV (its width, height and rate/scale) and, when the channel announces audio,
// its PCM (rate, channels, bits as served), frame by frame in the order the
// client reads them, with timestamps from the segment's own start: the
// picture of frame n at n, its audio at its first sample. Portable; the
// bytes go to the NutSink given. One thread uses an instance.
#pragma once

#include <cstddef>
#include <cstdint>

#include "client/outputs/nut_muxer.h"
#include "client/channel/channel_info.h"

class NutSegmentWriter {
public:
    NutSegmentWriter(const ChannelInfo& info, NutSink& sink, PixelFormat format = PixelFormat::bgra);

    // The stream's headers.
    bool begin();
    // Frame `frame` of the segment: its picture in the stream's pixel format
    // (gapless rows of width * 4 bytes for BGRA), and its audio, the segment's samples from firstSample on. The
    // audio goes into frames of at most the format's raw audio frame; the
    // picture comes first unless the frame's audio starts before it (rates
    // such as 30000/1001, where most frames' audio starts a fraction of a
    // sample early), since the format keeps its frames in time order.
    bool writeFrame(int32_t frame, const unsigned char* picture, size_t pictureBytes, int32_t firstSample,
                    const unsigned char* audio, size_t audioBytes);
    // The stream's end, where the last frame written ends.
    bool finish();

    bool hasVideo() const { return video_ >= 0; }
    bool hasAudio() const { return audio_ >= 0; }

private:
    static std::vector<NutTrack> tracksOf(const ChannelInfo& info, PixelFormat format);

    int video_ = -1;  // track indices, -1 for none
    int audio_ = -1;
    size_t blockAlign_ = 1;
    int32_t picturesEnd_ = 0;  // the frame after the last picture written
    int64_t audioEnd_ = 0;     // the sample after the last audio written
    NutMuxer muxer_;
};
