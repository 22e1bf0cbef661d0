/*
 * Connects, walks the chosen frames with a VerifyVisitor that counts what matches, then prints the
 * counts on stdout and the totals on stderr. The counts are printed even when the walk ended
 * early.
 */
#include "client/commands/walk_commands.h"

#include <cstdio>
#include <string>

#include "client/base/console_text.h"
#include "client/commands/walk_progress.h"
#include "client/pull/verify_visitor.h"

int verify(ClientSession& session, const ClientOptions& o) {
    int code = session.connectWithInfo();
    if (code != exitOk) return code;
    session.watchServer();
    const ChannelInfo& info = session.info();
    printText(stderr, "verify: %d frames of %dx%d, %s\n", info.frameCount, info.width, info.height,
              info.hasAudio() ? audioText(info).c_str() : "no audio");
    VerifyVisitor visitor(info, o.firstFrame, o.exportFirst);
    const WalkRange range{o.framesFirst, o.framesLast};
    ProgressLine progress = progressOf("verify", info, range);
    bool outputFailed = false;
    code = walkSegment(session, visitor, progress, range, showProgress, outputFailed);
    std::printf("verify frames ok %d mismatched %d\n", visitor.framesOk, visitor.framesBad);
    std::printf("verify samples ok %lld mismatched %lld\n", static_cast<long long>(visitor.samplesOk),
                static_cast<long long>(visitor.samplesBad));
    // Flushed before the totals go to stderr, so the result lines come first where both streams
    // end up in one place.
    std::fflush(stdout);
    writeText(stderr,
              progress.finish(endText(code, code == exitOk) + std::to_string(visitor.framesDone()) + " frames and " +
                                  std::to_string(visitor.samplesOk + visitor.samplesBad) + " samples",
                              visitor.framesDone(), nowMs()));
    // The walk's own code goes before a mismatch: exitMismatch is returned only after a walk that
    // ended with exitOk.
    if (code != exitOk) return code;
    return visitor.framesBad > 0 || visitor.samplesBad > 0 ? exitMismatch : exitOk;
}
