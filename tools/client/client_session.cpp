#include "client_session.h"

#include <cstdio>

void complain(const std::string& text) {
    std::fflush(stdout);
    std::fprintf(stderr, "tarnello-client: %s\n", text.c_str());
    std::fflush(stderr);
}

int ClientSession::fail(ChannelResult result, int32_t requestType) {
    const std::string name = "\"" + options_.channel + "\"";
    switch (result) {
        case ChannelResult::ok:
            return exitOk;
        case ChannelResult::noChannel:
            // Objects that exist with a block that never said "TRNL" are worth naming.
            complain("no channel " + name + " (waited " + std::to_string(options_.connectTimeoutMs) + " ms" +
                     (channel_.isMapped() ? "; its block reads " + channel_.magicText() : std::string()) +
                     "): is the export serving under that name?");
            return exitNoChannel;
        case ChannelResult::incomplete:
            complain("channel " + name + " is incomplete: its data section exists, but not " +
                     channel_.missingObjects() + " (waited " + std::to_string(options_.connectTimeoutMs) +
                     " ms): another program may be using the name");
            return exitNoChannel;
        case ChannelResult::badVersion:
            complain("channel " + name + ": " + checkVersion(channel_.blockVersion()).fault);
            return exitBadReply;
        case ChannelResult::gone:
            complain("channel " + name + " is GONE: the plug-in has stopped serving it");
            return exitGone;
        case ChannelResult::replyTimedOut:
            complain("no reply from channel " + name + " to request type " + std::to_string(requestType) +
                     " within " + std::to_string(options_.replyTimeoutMs) + " ms");
            return exitTimedOut;
        case ChannelResult::mutexTimedOut:
            complain("channel " + name + " is held by another client (its mutex stayed taken for " +
                     std::to_string(options_.replyTimeoutMs) + " ms)");
            return exitTimedOut;
    }
    return exitTimedOut;
}

int ClientSession::connect() { return fail(channel_.connect(options_.channel, options_.connectTimeoutMs), -1); }

int ClientSession::rawExchange(int32_t requestType, int32_t param1, int32_t param2, bool clearError) {
    return fail(channel_.exchange(requestType, param1, param2, options_.replyTimeoutMs, clearError), requestType);
}

int ClientSession::badReply(const ReplyCheck& check) {
    complain(check.fault);
    return exitBadReply;
}

int ClientSession::exchange(int32_t requestType, int32_t param1, int32_t param2) {
    int code = rawExchange(requestType, param1, param2, true);
    if (code != exitOk) return code;
    const char* what = requestType == requestVideoFrame     ? "video reply"
                       : requestType == requestAudioSamples ? "audio reply"
                                                            : "info reply";
    ReplyCheck check = checkReplyHeader(channel_.block(), what);
    return check.ok ? exitOk : badReply(check);
}

int ClientSession::connectWithInfo() {
    int code = connect();
    if (code == exitOk) code = exchange(requestStreamInfo, 0, 0);
    if (code != exitOk) return code;
    ReplyCheck check = readInfoReply(channel_.block(), channel_.sectionBytes(), info_);
    if (!check.ok) return badReply(check);
    channel_.setBlockSize(info_.blockSize);
    return exitOk;
}
