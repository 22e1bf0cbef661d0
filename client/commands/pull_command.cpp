#include "client/commands/walk_commands.h"

#include <cstdio>
#include <string>

#include "client/base/console_text.h"
#include "client/base/stop_request.h"
#include "client/channel/audio_window.h"
#include "client/channel/audio_window_watch.h"
#include "client/commands/walk_progress.h"
#include "client/outputs/encoder_command.h"
#include "client/outputs/encoder_process.h"
#include "client/outputs/output_error.h"
#include "client/outputs/pull_outputs.h"
#include "client/outputs/standard_output.h"
#include "client/pull/frame_writer.h"
#include "client/pull/pull_visitor.h"

namespace {

// The pull of a connected session into its outputs; the exit code.
int pullOutputs(ClientSession& session, const ClientOptions& o) {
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
    const WalkRange range{o.framesFirst, o.framesLast};
    ProgressLine progress = progressOf("pull", info, range);
    bool outputFailed = false;
    code = walkSegment(session, visitor, progress, range, showProgress, outputFailed);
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
        return code == exitStopped || stopRequest::requested() ? exitStopped : exitCannotWrite;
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

int pull(ClientSession& session, const ClientOptions& o) {
    // The option that writes to standard output, if one does.
    const std::string toStdout = o.streamPath == "-" ? "--stream" : o.videoPath == "-" ? "--video" : "";
    const std::string pipeStart = "pull " + session.channelName() + " " + toStdout + " -";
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
    if (o.encoder.empty()) return pullOutputs(session, o);
    EncoderProcess encoder;
    if (!encoder.start(o.encoder, error)) {
        complain(error);
        return exitEncoder;
    }
    code = pullOutputs(session, o);
    // The encoder's last words come before the client's: it has ended.
    const EncodeEnd end = encodeEnd(code, encoder.finish(), o.encoder[0]);
    if (!end.line.empty()) complain(end.line);
    return end.code;
}
