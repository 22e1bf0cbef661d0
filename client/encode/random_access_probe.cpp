/*
 * Makes one exchange with the plug-in and judges random access by whether the returned payload is
 * filler throughout.
 */
#include "client/encode/random_access_probe.h"

#include <algorithm>

int probeRandomAccess(ClientSession& session, bool& on) {
    const int code = session.exchange(requestVideoFrame, -1, 0);
    if (code != exitOk) return code;
    FrameShape shape;
    const ReplyCheck reply = readVideoReply(session.block(), session.info(), session.payloadBytes(), shape);
    if (!reply.ok) {
        session.endExchange();
        return session.badReply(reply);
    }
    const unsigned char* payload = session.payload();
    // The smaller size bounds the scan, and a negative frameBytes counts as 0. With no bytes to
    // look at, the reply is not taken for filler.
    const size_t bytes = std::min<size_t>(session.payloadBytes(), static_cast<size_t>(std::max(0, shape.frameBytes)));
    bool filler = bytes > 0;
    for (size_t i = 0; i < bytes && filler; ++i) filler = payload[i] == 0x0A;
    session.endExchange();
    on = !filler;
    return exitOk;
}
