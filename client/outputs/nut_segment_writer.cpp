#include "client/outputs/nut_segment_writer.h"

#include <algorithm>

std::vector<NutTrack> NutSegmentWriter::tracksOf(const ChannelInfo& info, PixelFormat format) {
    std::vector<NutTrack> tracks;
    if (info.hasVideo()) tracks.push_back(NutTrack::video(info.width, info.height, info.rate, info.scale, format));
    if (info.hasAudio()) tracks.push_back(NutTrack::audio(info.audioRate, info.channels(), info.bitsPerSample()));
    return tracks;
}

NutSegmentWriter::NutSegmentWriter(const ChannelInfo& info, NutSink& sink, PixelFormat format)
    : blockAlign_(static_cast<size_t>(info.blockAlign())), muxer_(tracksOf(info, format), sink) {
    int next = 0;
    if (info.hasVideo()) video_ = next++;
    if (info.hasAudio()) audio_ = next++;
}

bool NutSegmentWriter::begin() { return muxer_.begin(); }

bool NutSegmentWriter::writeFrame(int32_t frame, const unsigned char* picture, size_t pictureBytes, int32_t firstSample,
                                  const unsigned char* audio, size_t audioBytes) {
    const size_t pieceBytes = static_cast<size_t>(NutMuxer::maxAudioFrameSamples) * blockAlign_;
    size_t written = 0;  // audio bytes written
    auto writeAudioPiece = [&] {
        const size_t bytes = std::min(pieceBytes, audioBytes - written);
        const int64_t pts = int64_t{firstSample} + static_cast<int64_t>(written / blockAlign_);
        const bool ok = muxer_.writeFrame(static_cast<size_t>(audio_), pts, audio + written, bytes);
        written += bytes;
        return ok;
    };
    if (!hasAudio()) audioBytes = 0;
    if (hasVideo()) {
        const NutTime pictureTime = muxer_.timeOf(static_cast<size_t>(video_), frame);
        while (written < audioBytes) {
            const int64_t pts = int64_t{firstSample} + static_cast<int64_t>(written / blockAlign_);
            if (compareNutTimes(muxer_.timeOf(static_cast<size_t>(audio_), pts), pictureTime) >= 0) break;
            if (!writeAudioPiece()) return false;
        }
        if (!muxer_.writeFrame(static_cast<size_t>(video_), frame, picture, pictureBytes)) return false;
        picturesEnd_ = frame + 1;
    }
    while (written < audioBytes) {
        if (!writeAudioPiece()) return false;
    }
    if (audioBytes > 0) audioEnd_ = int64_t{firstSample} + static_cast<int64_t>(audioBytes / blockAlign_);
    return true;
}

bool NutSegmentWriter::finish() {
    // The later of the two ends (audio may run past the last picture).
    if (!hasVideo() && !hasAudio()) return muxer_.finish(0, 0);
    if (!hasAudio()) return muxer_.finish(static_cast<size_t>(video_), picturesEnd_);
    if (!hasVideo()) return muxer_.finish(static_cast<size_t>(audio_), audioEnd_);
    const bool audioLater = compareNutTimes(muxer_.timeOf(static_cast<size_t>(audio_), audioEnd_),
                                            muxer_.timeOf(static_cast<size_t>(video_), picturesEnd_)) > 0;
    return audioLater ? muxer_.finish(static_cast<size_t>(audio_), audioEnd_)
                      : muxer_.finish(static_cast<size_t>(video_), picturesEnd_);
}
