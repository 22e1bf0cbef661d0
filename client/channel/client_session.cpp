#include "client/channel/client_session.h"

#include <cstdio>

#include "client/channel/channel_name.h"
#include "client/base/console_text.h"
#include "client/channel/request_text.h"
#include "client/base/stop_request.h"

namespace {

// A wait for another client's exchange is worth a word after this long.
constexpr int64_t waitNoticeAfterMs = 1000;

std::string seconds(int32_t ms) { return std::to_string(ms / 1000) + " s"; }

}  // namespace

ClientSession::ClientSession(const ConnectOptions& options) : options_(options) {
    options_.channel = channelNameOf(options.channel);
    channel_.setStopEvent(stopRequest::event());
    channel_.setListener(this);
}

void ClientSession::notice(const std::string& text) {
    if (beforeNotice_) beforeNotice_();
    complain(text);
}

void ClientSession::waiting(int64_t waitedMs, WaitFor what) {
    if (waiting_) {
        waiting_(waitedMs, what);
    } else if (what == WaitFor::channel && waitedMs >= waitNoticeAfterMs && !toldWaitingForChannel_) {
        // info, frames, audio and request have no progress line: one notice.
        toldWaitingForChannel_ = true;
        notice("waiting for another client of this channel (\"" + options_.channel + "\") to finish its exchange");
    }
}

void ClientSession::unwatched(int32_t limitMs) {
    notice("cannot find the process serving \"" + options_.channel + "\" (no status window shows IPCSource(\"" +
           options_.channel + "\")), so the client cannot tell when it ends: each reply is waited for at most " +
           seconds(limitMs) + " until it is found (--reply-timeout sets the limit, 0 none)");
}

void ClientSession::channelAbsent() {
    const std::string until = options_.connectTimeoutMs < 0
                                  ? std::string("until the export starts (Ctrl-C stops)")
                                  : "for at most " + std::to_string(options_.connectTimeoutMs) + " ms";
    const std::vector<std::string> served = servedChannels();
    notice("waiting for the channel \"" + options_.channel + "\" to appear " + until +
           (served.empty() ? std::string() : servedText(options_.channel, served)));
}

int ClientSession::fail(ChannelResult result, int32_t requestType, int32_t param1) {
    const std::string name = "\"" + options_.channel + "\"";
    const std::string limit = options_.replyTimeoutMs > 0 ? std::to_string(options_.replyTimeoutMs) + " ms"
                                                          : std::to_string(unwatchedReplyLimitMs) + " ms";
    switch (result) {
        case ChannelResult::ok:
            return exitOk;
        case ChannelResult::noChannel:
            // Objects that exist with a block that never said "TRNL" are worth naming.
            {
                const std::vector<std::string> served = servedChannels();
                complain("no channel " + name + " (waited " + std::to_string(options_.connectTimeoutMs) + " ms" +
                         (channel_.isMapped() ? "; its block reads " + channel_.magicText() : std::string()) + ")" +
                         (served.empty() ? std::string(": is the export serving under that name?")
                                         : servedText(options_.channel, served)));
                return exitNoChannel;
            }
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
            complain("no reply from channel " + name + " to " + requestText(requestType, param1) + " within " + limit +
                     (options_.replyTimeoutMs > 0 ? std::string() : " (the process serving it was not found)"));
            return exitTimedOut;
        case ChannelResult::mutexTimedOut:
            complain("channel " + name + " is held by another client (its mutex stayed taken for " + limit + ")");
            return exitTimedOut;
        case ChannelResult::serverEnded:
            complain("the editor serving channel " + name +
                     " has ended: its process exited without closing the channel, while the client waited for "
                     "the reply to " +
                     requestText(requestType, param1));
            return exitServerEnded;
        case ChannelResult::stopped:
            // A walk says how far it came in its totals line.
            if (waiting_) return exitStopped;
            complain(requestType < 0 ? "stopped by the user while waiting for the channel " + name + " to appear"
                                     : std::string("stopped by the user"));
            return exitStopped;
    }
    return exitTimedOut;
}

std::string servedText(const std::string& typed, const std::vector<std::string>& served) {
    const std::vector<std::string> suggested = nearMatches(typed, served);
    if (suggested.empty()) return "; served now: " + channelList(served);
    std::string meant;
    for (size_t i = 0; i < suggested.size(); ++i) {
        meant += (i == 0 ? "" : i + 1 == suggested.size() ? " or " : ", ") + ("\"" + suggested[i] + "\"");
    }
    return "; did you mean " + meant + "? (served now: " + channelList(served) + ")";
}

int ClientSession::connect() {
    ChannelResult result = channel_.connect(options_.channel, 0);
    if (result == ChannelResult::noChannel) {
        // A name that differs from a served one only in the case of letters
        // the plug-in does not lower (outside A to Z) is surely that one.
        const std::vector<std::string> served = servedChannels();
        const std::string match = caseOnlyMatch(options_.channel, served);
        if (!match.empty() && match != options_.channel) {
            notice("no channel \"" + options_.channel + "\"; using \"" + match +
                   "\", the served name that differs from it only in case (served now: " + channelList(served) + ")");
            options_.channel = match;
        }
        if (!match.empty()) result = channel_.connect(options_.channel, options_.connectTimeoutMs);
    }
    // A channel that is just being made (objects missing, no version yet)
    // is waited for as the user asked; 0 keeps the one look.
    if (result != ChannelResult::ok && result != ChannelResult::gone && options_.connectTimeoutMs != 0) {
        result = channel_.connect(options_.channel, options_.connectTimeoutMs);
    }
    return fail(result, -1);
}

int ClientSession::rawExchange(int32_t requestType, int32_t param1, int32_t param2, bool clearError) {
    // A stop asked for between two exchanges ends the walk as one during a wait.
    if (stopRequest::requested()) return fail(ChannelResult::stopped, requestType, param1);
    return fail(channel_.exchange(requestType, param1, param2, options_.replyTimeoutMs, clearError), requestType,
                param1);
}

int ClientSession::badReply(const ReplyCheck& check) {
    channel_.endExchange();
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
    channel_.endExchange();
    if (!check.ok) return badReply(check);
    channel_.setBlockSize(info_.blockSize);
    return exitOk;
}

bool ClientSession::servingEnded() const {
    if (channel_.isGone()) return true;
    HANDLE process = server_ ? server_->handle() : nullptr;
    return process != nullptr && WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
}

int ClientSession::endedCode() {
    return fail(channel_.isGone() ? ChannelResult::gone : ChannelResult::serverEnded, requestAudioSamples);
}

void ClientSession::watchServer() {
    if (server_) return;
    // The look runs beside the exchanges: until it has found the process,
    // each reply is waited for with the bounded fall-back.
    server_ = std::make_unique<ServingProcess>(options_.channel);
    channel_.setServer(server_.get());
}
