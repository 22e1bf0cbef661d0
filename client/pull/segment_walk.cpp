#include "client/pull/segment_walk.h"

#include <io.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <cstdio>
#include <string>

#include "client/channel/audio_window.h"
#include "client/channel/audio_window_watch.h"
#include "client/channel/console_text.h"
#include "client/cli/encoder_command.h"
#include "client/outputs/encoder_process.h"
#include "client/pull/filler_frame.h"
#include "client/pull/frame_writer.h"
#include "client/pull/progress_line.h"
#include "client/outputs/output_file.h"
#include "client/outputs/standard_output.h"
#include "client/outputs/pull_outputs.h"
#include "client/channel/stop_request.h"
#include "client/pull/timeline_check.h"

namespace {

constexpr int reportedMismatches = 10;

// A progress line goes out at once: stderr on a pipe or in a file is
// buffered, and a log that shows the line a few kilobytes late would say
// nothing of a wait in progress.
void showProgress(const std::string& line) {
    if (line.empty()) return;
    writeText(stderr, line);
    std::fflush(stderr);
}

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What a walk does with each reply. The payload is the channel's section: it
// holds the reply, and no other client can ask, until the visitor returns. false stops the walk (an output
// failed).
class WalkVisitor {
public:
    virtual ~WalkVisitor() = default;
    virtual bool frame(int32_t n, const unsigned char* payload, size_t available, const FrameShape& shape) = 0;
    // Audio of frame n: count samples from sample first.
    virtual bool audio(int32_t n, int32_t first, int32_t count, const unsigned char* payload, size_t bytes) = 0;
    virtual bool frameDone(int32_t n) = 0;
    // false: the walk asks for no pictures, or no audio (no output takes it).
    virtual bool wantsVideo() const { return true; }
    virtual bool wantsAudio() const { return true; }
    // Frames finished, for the progress line.
    virtual int32_t framesDone() const = 0;
};

// Frame by frame, as a player reads a clip: the video frame, then the audio
// that belongs to it, in requests no larger than the payload. Sets
// outputFailed when a visitor stopped it.
int walkSegment(ClientSession& session, WalkVisitor& visitor, ProgressLine& progress, bool& outputFailed) {
    const ChannelInfo& info = session.info();
    ChannelClient& channel = session.channel();
    const int32_t align = info.blockAlign();
    const int32_t chunk = audioChunkSamples(info, channel.payloadBytes());
    outputFailed = false;
    // What a long wait is for, for the progress line.
    int32_t waitedFrame = 0;
    const char* waitedFor = "";
    session.onWaiting(
        [&](int64_t waitedMs, WaitFor what) {
            showProgress(progress.waiting(waitedFrame, waitedMs, waitText(what, waitedFor), nowMs()));
        },
        [&progress] { showProgress(progress.breakLine()); });
    struct Unhook {
        ClientSession& session;
        ~Unhook() { session.onWaiting(nullptr, nullptr); }
    } unhook{session};
    // pull --frames A-B: only those frames (checked against the segment by pull()).
    const ClientOptions& o = session.options();
    const int32_t end = o.framesLast >= 0 ? o.framesLast + 1 : info.frameCount;
    const int32_t start = o.framesLast >= 0 ? o.framesFirst : 0;
    for (int32_t n = start; n < end; ++n) {
        // A walk for the audio alone ends with the audio: a segment may
        // announce far more frames than its audio covers.
        if (!visitor.wantsVideo() && n > start && info.frameAudioStart(n) >= info.audioSampleCount) break;
        waitedFrame = n;
        waitedFor = "the editor to render it";
        if (info.hasVideo() && visitor.wantsVideo()) {
            int code = session.exchange(requestVideoFrame, n, 0);
            if (code != exitOk) return code;
            FrameShape frame;
            ReplyCheck reply = readVideoReply(channel.block(), info, channel.payloadBytes(), frame);
            if (!reply.ok) return session.badReply(reply);
            const bool kept = visitor.frame(n, channel.payload(), channel.payloadBytes(), frame);
            // Copied or checked: the next request, this client's or another's, may follow.
            session.endExchange();
            if (!kept) {
                outputFailed = true;
                return exitMismatch;
            }
        }
        waitedFor = "the editor to give its audio";
        if (info.hasAudio() && chunk > 0 && visitor.wantsAudio()) {
            // 64-bit steps: the last frame's audio may end at the largest
            // sample number, where one more chunk would not fit 32 bits.
            const int64_t end = info.frameAudioStart(n + 1);
            for (int64_t wide = info.frameAudioStart(n); wide < end; wide += chunk) {
                const auto first = static_cast<int32_t>(wide);
                const auto count = static_cast<int32_t>(std::min<int64_t>(chunk, end - wide));
                int code = session.exchange(requestAudioSamples, first, count);
                if (code != exitOk) return code;
                const bool kept = visitor.audio(n, first, count, channel.payload(), static_cast<size_t>(count) * align);
                session.endExchange();
                if (!kept) {
                    outputFailed = true;
                    return exitMismatch;
                }
            }
        }
        if (!visitor.frameDone(n)) {
            outputFailed = true;
            return exitMismatch;
        }
        showProgress(progress.update(visitor.framesDone(), nowMs()));
    }
    return exitOk;
}

// The totals line's words for how the walk ended.
std::string endText(int code, bool complete) {
    if (complete) return "done, ";
    return code == exitStopped ? "stopped by the user after " : "stopped after ";
}

ProgressLine progressOf(const char* verb, const ChannelInfo& info, const ClientOptions& o) {
    const int32_t total = o.framesLast >= 0 ? o.framesLast - o.framesFirst + 1 : info.frameCount;
    return ProgressLine(verb, total, _isatty(_fileno(stderr)) != 0, nowMs());
}

// A pull takes each picture once, out of the section straight into the
// writer's buffer (converted into the pull's pixel format there, or packed
// to rows of width * 4), and goes on asking while the writer thread writes
// the frames before. A filler frame stops it before it is handed on, unless
// filler is allowed.
class PullVisitor : public WalkVisitor {
public:
    // window (may be nullptr) tells silence behind the plug-in's audio window.
    // ended (may be empty) tells that serving ended while a silence was judged.
    PullVisitor(FrameWriter& writer, bool wantsVideo, bool wantsAudio, int32_t frameCount, bool allowFiller,
                AudioWindowWatch* window, std::function<bool()> ended)
        : writer_(writer),
          wantsVideo_(wantsVideo),
          wantsAudio_(wantsAudio),
          frameCount_(frameCount),
          allowFiller_(allowFiller),
          window_(window),
          ended_(std::move(ended)) {}

    bool frame(int32_t n, const unsigned char* payload, size_t available, const FrameShape& shape) override {
        PulledFrame* f = fill(n);
        if (f == nullptr) return false;
        // Told from the section, which no other client's request changes
        // while the reply is this client's. The buffer is not submitted when
        // it stops.
        const Filler filler = fillerOf(payload, available, shape, n, frameCount_);
        if (filler != Filler::none) {
            if (!allowFiller_) {
                stoppedBy_ = filler;
                stoppedAt_ = n;
                return false;
            }
            fillers_++;
        }
        writer_.takePicture(payload, available, shape);
        return true;
    }

    bool audio(int32_t n, int32_t, int32_t count, const unsigned char* payload, size_t bytes) override {
        PulledFrame* f = writer_.frameToFill();
        if (f == nullptr) return false;
        // Silence may be the plug-in's for audio it has passed: told once a
        // frame, and never handed on as the export's sound unless allowed.
        if (window_ != nullptr && n != checkedFrame_ && isSilence(payload, bytes)) {
            checkedFrame_ = n;
            const bool behind = window_->behind(n);
            // A silence whose judging outlived the serving (stopped, or the
            // editor gone) is not known to be the export's: never kept.
            if (ended_ && ended_()) {
                endedWhileJudging_ = true;
                return false;
            }
            if (behind && !allowFiller_) {
                stoppedBy_ = Filler::none;
                silentStop_ = true;
                stoppedAt_ = n;
                return false;
            }
            if (behind) silentFrames_++;
        }
        f->audio.insert(f->audio.end(), payload, payload + bytes);
        samples_ += count;
        return true;
    }

    bool frameDone(int32_t n) override {
        PulledFrame* f = fill(n);
        if (f == nullptr) return false;
        f->complete = true;
        writer_.submit();
        return true;
    }

    bool wantsVideo() const override { return wantsVideo_; }
    bool wantsAudio() const override { return wantsAudio_; }
    int32_t framesDone() const override { return writer_.framesWritten(); }
    int64_t samples() const { return samples_; }
    // The filler frame that stopped the pull (Filler::none: none did).
    Filler stoppedBy() const { return stoppedBy_; }
    int32_t stoppedAt() const { return stoppedAt_; }
    int32_t fillers() const { return fillers_; }  // passed on
    // The pull stopped at stoppedAt() because its audio lay behind the window.
    bool silentStop() const { return silentStop_; }
    int32_t silentFrames() const { return silentFrames_; }  // such audio passed on
    // Serving ended while a silent reply was judged; nothing of it was kept.
    bool endedWhileJudging() const { return endedWhileJudging_; }

private:
    PulledFrame* fill(int32_t n) {
        PulledFrame* f = writer_.frameToFill();
        if (f != nullptr) f->number = n;
        return f;
    }

    FrameWriter& writer_;
    const bool wantsVideo_;
    const bool wantsAudio_;
    const int32_t frameCount_;
    const bool allowFiller_;
    AudioWindowWatch* window_;
    const std::function<bool()> ended_;
    bool endedWhileJudging_ = false;
    int32_t checkedFrame_ = -1;
    bool silentStop_ = false;
    int32_t silentFrames_ = 0;
    int64_t samples_ = 0;
    Filler stoppedBy_ = Filler::none;
    int32_t stoppedAt_ = 0;
    int32_t fillers_ = 0;
};

class VerifyVisitor : public WalkVisitor {
public:
    VerifyVisitor(const ClientOptions& o, const ChannelInfo& info)
        : o_(o),
          shape_{info.bitsPerSample(), info.channels(), info.audioSampleCount},
          firstSample_(segmentFirstSample(info, o.firstFrame, o.exportFirst)) {}

    bool frame(int32_t n, const unsigned char* payload, size_t available, const FrameShape& shape) override {
        CheckResult check = checkFrame(payload, available, shape, o_.firstFrame + n);
        if (check.ok) {
            framesOk++;
        } else {
            framesBad++;
            report("frame " + std::to_string(n) + " MISMATCH " + check.detail);
        }
        return true;
    }

    bool audio(int32_t, int32_t first, int32_t count, const unsigned char* payload, size_t bytes) override {
        CheckResult check = checkAudio(payload, bytes, shape_, first, count, firstSample_);
        (check.ok ? samplesOk : samplesBad) += count;
        if (!check.ok) {
            report("audio first " + std::to_string(first) + " count " + std::to_string(count) + " MISMATCH " +
                   check.detail);
        }
        return true;
    }

    bool frameDone(int32_t n) override {
        done_ = n + 1;
        return true;
    }

    int32_t framesDone() const override { return done_; }

    int32_t framesOk = 0;
    int32_t framesBad = 0;
    int64_t samplesOk = 0;
    int64_t samplesBad = 0;

private:
    void report(const std::string& line) {
        if (reported_++ < reportedMismatches) std::printf("%s\n", line.c_str());
    }

    const ClientOptions& o_;
    const AudioShape shape_;
    const int64_t firstSample_;
    int32_t done_ = 0;
    int reported_ = 0;
};

}  // namespace

namespace {

// The pull of a connected session into its outputs; the exit code.
int pullOutputs(ClientSession& session) {
    const ClientOptions& o = session.options();
    const ChannelInfo& info = session.info();
    PullOutputs outputs(o, info);
    int code = outputs.open();
    if (code != exitOk) return code;
    if (o.framesLast >= 0) printText(stderr, "pull: frames %d to %d of the segment\n", o.framesFirst, o.framesLast);
    printText(stderr, "pull: %d frames of %dx%d at %d/%d\n", info.frameCount, info.width, info.height, info.rate,
              info.scale);
    FrameWriter writer(outputs.sinks(), 3, outputs.converter());
    // Raw video alone takes no audio, a WAV file alone no pictures: the pull
    // asks for what its outputs take.
    AudioWindowWatch window(session.server(), info.frameCount, stopRequest::event());
    PullVisitor visitor(writer, outputs.takeVideo(), outputs.takeAudio(), info.frameCount, o.allowFiller, &window,
                        [&session] { return session.servingEnded(); });
    ProgressLine progress = progressOf("pull", info, o);
    bool outputFailed = false;
    code = walkSegment(session, visitor, progress, outputFailed);
    if (visitor.stoppedBy() != Filler::none || visitor.silentStop()) code = exitFiller;
    if (visitor.endedWhileJudging()) code = session.endedCode();
    // A write that failed under the user's stop failed because of it: the
    // encoder (or a reader) that got the same Ctrl-C has left.
    if (outputFailed && stopRequest::requested()) code = exitStopped;
    // Whatever came is kept: a frame cut short by a lost channel is written as
    // far as it came, and the WAV file is completed; the stream ends cleanly
    // before that frame.
    if (code != exitOk && !outputFailed) writer.submit();
    const bool written = writer.finish();
    std::string fillers =
        visitor.fillers() > 0 ? " (" + std::to_string(visitor.fillers()) + " of them filler)" : std::string();
    if (visitor.silentFrames() > 0) {
        fillers += " (" + std::to_string(visitor.silentFrames()) +
                   " of them with the silence of audio the plug-in had passed)";
    }
    const std::string totals = std::to_string(writer.framesWritten()) + " frames" + fillers + " and " +
                               std::to_string(visitor.samples()) + " samples";
    const bool complete = code == exitOk && written;
    stopRequest::outputsFinished();
    writeText(stderr, progress.finish(endText(code, complete) + totals, writer.framesWritten(), nowMs()));
    if (!written) {
        std::string names;
        for (const std::string* path : {&o.streamPath, &o.videoPath, &o.wavPath}) {
            if (!path->empty()) names += (names.empty() ? "" : ", ") + *path;
        }
        const std::string why = outputs.failureText();
        complain(cannotWriteText("the output (" + names + ")") + (why.empty() ? "" : ": " + why));
        // A stop by the user stays one: the encoder (or a reader) that got the
        // same Ctrl-C may have left before the stream's end was written.
        return code == exitStopped || stopRequest::requested() ? exitStopped : exitMismatch;
    }
    if (visitor.silentStop()) {
        complain(behindWindowText(visitor.stoppedAt(), window.hostFrame(), window.lastRead(), writer.framesWritten()));
    } else if (code == exitFiller) {
        complain(fillerStopText(visitor.stoppedBy(), visitor.stoppedAt(), info.frameCount, writer.framesWritten(),
                                visitor.samples() > 0));
    }
    return code;
}

}  // namespace

int pull(ClientSession& session) {
    const ClientOptions& o = session.options();
    // The option that writes to standard output, if one does.
    const std::string toStdout = o.streamPath == "-" ? "--stream" : o.videoPath == "-" ? "--video" : "";
    const std::string pipeStart = "pull " + o.channel + " " + toStdout + " -";
    // Refused before the channel is asked for anything: binary on a terminal
    // helps nobody, and an encoder that cannot start would end the pull.
    if (o.encoder.empty() && !toStdout.empty() && standardOutputIsTerminal()) {
        complain(binaryOnTerminalText(pipeStart, toStdout));
        return exitUsage;
    }
    std::string error;
    if (!o.encoder.empty() && !EncoderProcess::checkProgram(o.encoder, pipeStart, error)) {
        complain(error);
        return exitEncoder;
    }
    int code = session.connectWithInfo();
    if (code != exitOk) return code;
    if (o.framesLast >= session.info().frameCount) {
        complain("--frames " + std::to_string(o.framesFirst) + "-" + std::to_string(o.framesLast) +
                 " reaches past the segment's last frame, " + std::to_string(session.info().frameCount - 1));
        return exitUsage;
    }
    session.watchServer();
    if (o.encoder.empty()) return pullOutputs(session);
    EncoderProcess encoder;
    if (!encoder.start(o.encoder, error)) {
        complain(error);
        return exitEncoder;
    }
    code = pullOutputs(session);
    // The encoder's last words come before the client's: it has ended.
    const EncodeEnd end = encodeEnd(code, encoder.finish(), o.encoder[0]);
    if (!end.line.empty()) complain(end.line);
    return end.code;
}

int verify(ClientSession& session) {
    int code = session.connectWithInfo();
    if (code != exitOk) return code;
    session.watchServer();
    const ChannelInfo& info = session.info();
    printText(stderr, "verify: %d frames of %dx%d, %s\n", info.frameCount, info.width, info.height,
              info.hasAudio() ? audioText(info).c_str() : "no audio");
    VerifyVisitor visitor(session.options(), info);
    ProgressLine progress = progressOf("verify", info, session.options());
    bool outputFailed = false;
    code = walkSegment(session, visitor, progress, outputFailed);
    std::printf("verify frames ok %d mismatched %d\n", visitor.framesOk, visitor.framesBad);
    std::printf("verify samples ok %lld mismatched %lld\n", static_cast<long long>(visitor.samplesOk),
                static_cast<long long>(visitor.samplesBad));
    std::fflush(stdout);
    writeText(stderr,
              progress.finish(endText(code, code == exitOk) + std::to_string(visitor.framesDone()) + " frames and " +
                                  std::to_string(visitor.samplesOk + visitor.samplesBad) + " samples",
                              visitor.framesDone(), nowMs()));
    if (code != exitOk) return code;
    return visitor.framesBad > 0 || visitor.samplesBad > 0 ? exitMismatch : exitOk;
}
