#include "client/pull/segment_walk.h"

#include <algorithm>
#include <chrono>

#include "client/base/exit_codes.h"

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int walkSegment(ReplySource& source, WalkVisitor& visitor, ProgressLine& progress, WalkRange range,
                const std::function<void(const std::string&)>& show, bool& visitorStopped) {
    const ChannelInfo& info = source.info();
    const int32_t align = info.blockAlign();
    const int32_t chunk = audioChunkSamples(info, source.payloadBytes());
    visitorStopped = false;
    // What a long wait is for, for the progress line.
    int32_t waitedFrame = 0;
    const char* waitedFor = "";
    source.onWaiting(
        [&](int64_t waitedMs, WaitFor what) {
            show(progress.waiting(waitedFrame, waitedMs, waitText(what, waitedFor), nowMs()));
        },
        [&] { show(progress.breakLine()); });
    struct Unhook {
        ReplySource& source;
        ~Unhook() { source.onWaiting(nullptr, nullptr); }
    } unhook{source};
    const int32_t end = range.last >= 0 ? range.last + 1 : info.frameCount;
    const int32_t start = range.last >= 0 ? range.first : 0;
    for (int32_t n = start; n < end; ++n) {
        // A walk for the audio alone ends with the audio: a segment may
        // announce far more frames than its audio covers.
        if (!visitor.wantsVideo() && n > start && info.frameAudioStart(n) >= info.audioSampleCount) break;
        waitedFrame = n;
        waitedFor = "the editor to render it";
        if (info.hasVideo() && visitor.wantsVideo()) {
            int code = source.exchange(requestVideoFrame, n, 0);
            if (code != exitOk) return code;
            FrameShape frame;
            ReplyCheck reply = readVideoReply(source.block(), info, source.payloadBytes(), frame);
            if (!reply.ok) return source.badReply(reply);
            const bool kept = visitor.frame(n, source.payload(), source.payloadBytes(), frame);
            // Copied or checked: the next request, this client's or another's, may follow.
            source.endExchange();
            if (!kept) {
                visitorStopped = true;
                return exitCannotWrite;
            }
        }
        waitedFor = "the editor to give its audio";
        if (info.hasAudio() && chunk > 0 && visitor.wantsAudio()) {
            // 64-bit steps: the last frame's audio may end at the largest
            // sample number, where one more chunk would not fit 32 bits.
            const int64_t audioEnd = info.frameAudioStart(n + 1);
            for (int64_t wide = info.frameAudioStart(n); wide < audioEnd; wide += chunk) {
                const auto first = static_cast<int32_t>(wide);
                const auto count = static_cast<int32_t>(std::min<int64_t>(chunk, audioEnd - wide));
                int code = source.exchange(requestAudioSamples, first, count);
                if (code != exitOk) return code;
                const bool kept = visitor.audio(n, first, count, source.payload(), static_cast<size_t>(count) * align);
                source.endExchange();
                if (!kept) {
                    visitorStopped = true;
                    return exitCannotWrite;
                }
            }
        }
        if (!visitor.frameDone(n)) {
            visitorStopped = true;
            return exitCannotWrite;
        }
        show(progress.update(visitor.framesDone(), nowMs()));
    }
    return exitOk;
}
