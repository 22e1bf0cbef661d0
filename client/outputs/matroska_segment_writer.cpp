/*
 * Maps a channel's video and audio onto muxer tracks and turns each frame into one writeCluster
 * call of at most two blocks. Every successful write moves the end positions of the tracks it fed,
 * and finish hands the later of them to the muxer as the stream's end. begin comes first, finish
 * last.
 */
#include "client/outputs/matroska_segment_writer.h"

std::vector<MatroskaTrack> MatroskaSegmentWriter::tracksOf(const ChannelInfo& info, const StreamPictures& pictures) {
    std::vector<MatroskaTrack> tracks;
    if (info.hasVideo()) {
        const PictureLayout layout(pictures.format, info.width, info.height);
        const ColourTags tags = colourTagsOf(pictures.format, pictures.matrix, pictures.range, info.height);
        tracks.push_back(MatroskaTrack::video(info.width, info.height, info.rate, info.scale, pictures.format,
                                              layout.isYuv() ? &tags : nullptr));
    }
    if (info.hasAudio()) tracks.push_back(MatroskaTrack::audio(info.audioRate, info.channels(), info.bitsPerSample()));
    return tracks;
}

MatroskaSegmentWriter::MatroskaSegmentWriter(const ChannelInfo& info, MatroskaSink& sink, MatroskaLayout layout,
                                             const StreamPictures& pictures, const std::string& app)
    : blockAlign_(static_cast<size_t>(info.blockAlign())), muxer_(tracksOf(info, pictures), layout, sink, app) {
    // The numbering must follow the order in which tracksOf adds the tracks: audio is 1 behind
    // video, but 0 when alone.
    int next = 0;
    if (info.hasVideo()) video_ = next++;
    if (info.hasAudio()) audio_ = next++;
}

bool MatroskaSegmentWriter::begin() { return muxer_.begin(); }

bool MatroskaSegmentWriter::writeFrame(int32_t frame, const unsigned char* picture, size_t pictureBytes,
                                       int32_t firstSample, const unsigned char* audio, size_t audioBytes) {
    MatroskaBlock blocks[2];
    size_t count = 0;
    if (hasVideo()) blocks[count++] = {static_cast<size_t>(video_), frame, picture, pictureBytes};
    if (hasAudio() && audioBytes > 0) {
        const MatroskaBlock sound{static_cast<size_t>(audio_), firstSample, audio, audioBytes};
        // The audio goes first when it starts before the picture (rates such
        // as 30000/1001, where most frames' audio starts a fraction of a
        // sample early): a cluster's blocks are in time order.
        if (count == 1 && muxer_.ticksOf(sound.track, sound.pts) < muxer_.ticksOf(blocks[0].track, blocks[0].pts)) {
            blocks[1] = blocks[0];
            blocks[0] = sound;
            count = 2;
        } else {
            blocks[count++] = sound;
        }
    }
    if (!muxer_.writeCluster(blocks, count)) return false;
    // The ends move only once the cluster is written, so a failed frame never lengthens the
    // stream. With 4-byte sample groups, 7,680 bytes from sample 1,920 on end at 1,920 + 1,920 =
    // 3,840.
    if (hasVideo()) picturesEnd_ = frame + 1;
    if (hasAudio() && audioBytes > 0) audioEnd_ = int64_t{firstSample} + static_cast<int64_t>(audioBytes / blockAlign_);
    return true;
}

bool MatroskaSegmentWriter::finish() {
    // The later of the two ends (audio may run past the last picture).
    if (!hasVideo() && !hasAudio()) return muxer_.finish(0, 0);
    // The ends count frames and samples, so they are compared in ticks. A missing track gets -1
    // and loses even to an end of 0; on a tie the video's end is taken.
    const int64_t pictures = hasVideo() ? muxer_.ticksOf(static_cast<size_t>(video_), picturesEnd_) : -1;
    const int64_t sound = hasAudio() ? muxer_.ticksOf(static_cast<size_t>(audio_), audioEnd_) : -1;
    return sound > pictures ? muxer_.finish(static_cast<size_t>(audio_), audioEnd_)
                            : muxer_.finish(static_cast<size_t>(video_), picturesEnd_);
}
