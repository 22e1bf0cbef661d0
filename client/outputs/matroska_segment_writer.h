// One served segment as one Matroska stream: the channel's video as raw
// frames of one pixel format (its width, height and rate/scale; for YUV the
// colour the conversion gave it) and, when the channel announces audio, its
// PCM (rate, channels, bits as served), frame by frame in the order the
// client reads them, with timestamps from the segment's own start, as the
// NUT stream has them: the picture of frame n at n * scale / rate seconds,
// its audio at its first sample. Each frame is one cluster, its picture
// and all its audio in one block each, the earlier first. Portable; the
// bytes go to the MatroskaSink given. One thread uses an instance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "client/channel/channel_info.h"
#include "client/outputs/matroska_muxer.h"

// The pictures a stream holds: their format and, for YUV, the matrix (as
// matrixFor chose it) and range they were converted with.
struct StreamPictures {
    PixelFormat format = PixelFormat::bgra;
    ColourMatrix matrix = ColourMatrix::bt709;
    ColourRange range = ColourRange::limited;
};

class MatroskaSegmentWriter {
public:
    MatroskaSegmentWriter(const ChannelInfo& info, MatroskaSink& sink, MatroskaLayout layout,
                          const StreamPictures& pictures, const std::string& app);

    // The stream's headers.
    bool begin();
    // Frame `frame` of the segment: its picture in the stream's pixel
    // format, and its audio, the segment's samples from firstSample on.
    bool writeFrame(int32_t frame, const unsigned char* picture, size_t pictureBytes, int32_t firstSample,
                    const unsigned char* audio, size_t audioBytes);
    // The stream's end, where the last frame written ends.
    bool finish();

    bool hasVideo() const { return video_ >= 0; }
    bool hasAudio() const { return audio_ >= 0; }
    const MatroskaMuxer& muxer() const { return muxer_; }

private:
    static std::vector<MatroskaTrack> tracksOf(const ChannelInfo& info, const StreamPictures& pictures);

    int video_ = -1;  // track indices, -1 for none
    int audio_ = -1;
    size_t blockAlign_ = 1;
    int32_t picturesEnd_ = 0;  // the frame after the last picture written
    int64_t audioEnd_ = 0;     // the sample after the last audio written
    MatroskaMuxer muxer_;
};
