#include "segment_walk.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "raw_video_output.h"
#include "timeline_check.h"
#include "wav_output.h"

namespace {

constexpr DWORD progressEveryMs = 1000;
constexpr int reportedMismatches = 10;

// What a walk does with each reply.
struct WalkSinks {
    RawVideoOutput* video = nullptr;
    WavOutput* wav = nullptr;
    bool check = false;
};

struct WalkCounts {
    int32_t framesOk = 0;
    int32_t framesBad = 0;
    int64_t samplesOk = 0;
    int64_t samplesBad = 0;
    int reported = 0;
    bool writeFailed = false;
};

void reportMismatch(WalkCounts& counts, const std::string& line) {
    if (counts.reported++ < reportedMismatches) std::printf("%s\n", line.c_str());
}

// Frame by frame, as a player reads a clip: the video frame, then the audio
// that belongs to it, in requests no larger than the payload.
int walkSegment(ClientSession& session, const char* verb, const WalkSinks& sinks, WalkCounts& counts) {
    const ClientOptions& o = session.options();
    const StreamInfo& info = session.info();
    ChannelClient& channel = session.channel();
    const AudioShape shape{info.bitsPerSample(), info.channels(), info.audioSampleCount};
    const int64_t firstSample = segmentFirstSample(info, o.firstFrame, o.exportFirst);
    const int32_t align = info.blockAlign();
    const int32_t chunk = static_cast<int32_t>(std::min<size_t>(channel.payloadBytes() / align, INT32_MAX));
    DWORD lastProgress = GetTickCount();
    for (int32_t n = 0; n < info.frameCount; ++n) {
        if (info.hasVideo()) {
            int code = session.exchange(requestVideoFrame, n, 0);
            if (code != exitOk) return code;
            FrameShape frame{info.width, info.height, channel.block().param2, channel.block().param3};
            if (sinks.check) {
                CheckResult check = checkFrame(channel.payload(), channel.payloadBytes(), frame, o.firstFrame + n);
                if (check.ok) {
                    counts.framesOk++;
                } else {
                    counts.framesBad++;
                    reportMismatch(counts, "frame " + std::to_string(n) + " MISMATCH " + check.detail);
                }
            }
            if (sinks.video != nullptr && !sinks.video->write(channel.payload(), channel.payloadBytes(), frame)) {
                counts.writeFailed = true;
                return exitMismatch;
            }
        }
        if (info.hasAudio() && chunk > 0) {
            // 64-bit steps: the last frame's audio may end at the largest
            // sample number, where one more chunk would not fit 32 bits.
            const int64_t end = info.frameAudioStart(n + 1);
            for (int64_t wide = info.frameAudioStart(n); wide < end; wide += chunk) {
                const auto first = static_cast<int32_t>(wide);
                const auto count = static_cast<int32_t>(std::min<int64_t>(chunk, end - wide));
                int code = session.exchange(requestAudioSamples, first, count);
                if (code != exitOk) return code;
                if (sinks.check) {
                    CheckResult check = checkAudio(channel.payload(), channel.payloadBytes(), shape, first, count,
                                                   firstSample);
                    (check.ok ? counts.samplesOk : counts.samplesBad) += count;
                    if (!check.ok) {
                        reportMismatch(counts, "audio first " + std::to_string(first) + " count " +
                                                   std::to_string(count) + " MISMATCH " + check.detail);
                    }
                }
                if (sinks.wav != nullptr && !sinks.wav->write(channel.payload(), static_cast<size_t>(count) * align)) {
                    counts.writeFailed = true;
                    return exitMismatch;
                }
            }
        }
        if (GetTickCount() - lastProgress >= progressEveryMs) {
            lastProgress = GetTickCount();
            std::fprintf(stderr, "%s: frame %d of %d\n", verb, n + 1, info.frameCount);
        }
    }
    return exitOk;
}

std::string audioText(const StreamInfo& info) {
    return std::to_string(info.audioSampleCount) + " samples, " + std::to_string(info.audioRate) + " Hz, " +
           std::to_string(info.bitsPerSample()) + "-bit, " + std::to_string(info.channels()) + " channel(s)";
}

}  // namespace

int pull(ClientSession& session) {
    const ClientOptions& o = session.options();
    int code = session.connectWithInfo();
    if (code != exitOk) return code;
    const StreamInfo& info = session.info();
    RawVideoOutput video;
    WavOutput wav;
    WalkSinks sinks;
    if (!o.videoPath.empty()) {
        if (!info.hasVideo()) {
            complain("the channel serves no video; " + o.videoPath + " stays empty");
        }
        if (!video.open(o.videoPath)) {
            complain("cannot write " + o.videoPath);
            return exitMismatch;
        }
        sinks.video = &video;
        std::fprintf(stderr, "pull: ffmpeg input options for the video: %s -i %s\n", info.ffmpegVideoInput().c_str(),
                     o.videoPath.c_str());
    }
    if (!o.wavPath.empty()) {
        if (!info.hasAudio()) {
            complain("the channel serves no audio (audioRate 0); no WAV file written");
        } else if (!wav.open(o.wavPath, info.audioRate, info.channels(), info.bitsPerSample())) {
            complain("cannot write " + o.wavPath);
            return exitMismatch;
        } else {
            sinks.wav = &wav;
            std::fprintf(stderr, "pull: audio (%s) into the WAV file: -i %s\n", audioText(info).c_str(),
                         o.wavPath.c_str());
        }
    }
    std::fprintf(stderr, "pull: %d frames of %dx%d at %d/%d\n", info.frameCount, info.width, info.height, info.rate,
                 info.scale);
    WalkCounts counts;
    code = walkSegment(session, "pull", sinks, counts);
    // Whatever came is kept: the WAV file is completed also after a lost channel.
    bool closed = video.close();
    closed = wav.close() && closed;
    if (counts.writeFailed || !closed) {
        complain("cannot write the output (" + (o.videoPath.empty() ? o.wavPath : o.videoPath) + ")");
        return exitMismatch;
    }
    if (code == exitOk) std::fprintf(stderr, "pull: done, %d frames and %d samples\n", info.frameCount,
                                     info.hasAudio() ? info.audioSampleCount : 0);
    return code;
}

int verify(ClientSession& session) {
    int code = session.connectWithInfo();
    if (code != exitOk) return code;
    const StreamInfo& info = session.info();
    std::fprintf(stderr, "verify: %d frames of %dx%d, %s\n", info.frameCount, info.width, info.height,
                 info.hasAudio() ? audioText(info).c_str() : "no audio");
    WalkSinks sinks;
    sinks.check = true;
    WalkCounts counts;
    code = walkSegment(session, "verify", sinks, counts);
    std::printf("verify frames ok %d mismatched %d\n", counts.framesOk, counts.framesBad);
    std::printf("verify samples ok %lld mismatched %lld\n", static_cast<long long>(counts.samplesOk),
                static_cast<long long>(counts.samplesBad));
    if (code != exitOk) return code;
    return counts.framesBad > 0 || counts.samplesBad > 0 ? exitMismatch : exitOk;
}
