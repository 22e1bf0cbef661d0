// One command's use of a channel: connecting, exchanges and the info reply,
// with every failure turned into its message on stderr and its exit code.
// It hears the channel's long waits: it says once that it waits for the
// channel to appear or that it cannot find the serving process, and hands
// the length of a long wait on to the command's progress line.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/channel/channel_client.h"
#include "client/base/exit_codes.h"
#include "client/channel/reply_check.h"
#include "client/channel/reply_source.h"
#include "client/channel/serving_process.h"
#include "client/channel/channel_info.h"
#include "client/channel/connect_options.h"

// Main thread only: the channel's exchanges, its waits and their notices
// belong to the command's own thread.
class ClientSession : private WaitListener, public ReplySource {
public:
    explicit ClientSession(const ConnectOptions& options);

    // 0 when connected, else the exit code (message printed).
    int connect();
    // One exchange of a video, audio or info request, with the reply's
    // header checked; 0 or the exit code (message printed). On 0 the reply
    // is the caller's to read until endExchange.
    int exchange(int32_t requestType, int32_t param1, int32_t param2) override;
    // Any request as it stands, the reply unchecked (the raw request command).
    int rawExchange(int32_t requestType, int32_t param1, int32_t param2, bool clearError);
    // The reply has been read and copied: other clients may have the channel.
    void endExchange() override { channel_.endExchange(); }
    // A reply that failed its check: its line on stderr and the exit code.
    int badReply(const ReplyCheck& check) override;
    // Connects and asks for the channel's information; 0 or the exit code.
    int connectWithInfo();
    // True once the channel says "GONE" or its serving process has ended.
    bool servingEnded() const;
    // The message and exit code of that end (3 or 9).
    int endedCode();
    // Starts looking for the serving process beside the exchanges, so that
    // once it is found the waits last as long as it lives. Called after the
    // channel has answered, when the serving process's status window exists.
    void watchServer();

    // Called with the length of a wait in progress (ms) and what it waits
    // for, about five times a second; and before a notice is printed, so
    // that a progress line can make room for it.
    void onWaiting(std::function<void(int64_t, WaitFor)> waiting, std::function<void()> beforeNotice) override {
        waiting_ = std::move(waiting);
        beforeNotice_ = std::move(beforeNotice);
    }

    const ChannelInfo& info() const override { return info_; }
    const SharedBlock& block() const override { return channel_.block(); }
    const unsigned char* payload() const override { return channel_.payload(); }
    size_t payloadBytes() const override { return channel_.payloadBytes(); }
    // The serving process as far as it is known (after watchServer), or nullptr.
    const ServingProcess* server() const { return server_.get(); }
    ChannelClient& channel() { return channel_; }
    // The channel's name as connected: a served name that differs from the
    // typed one only in case replaces it.
    const std::string& channelName() const { return options_.channel; }

private:
    // requestType -1: while connecting; param1 is the request's (a frame or a first sample).
    int fail(ChannelResult result, int32_t requestType, int32_t param1 = 0);
    void notice(const std::string& text);

    void waiting(int64_t waitedMs, WaitFor what) override;
    void unwatched(int32_t limitMs) override;
    void channelAbsent() override;

    // A copy: connect() may take a served name that differs only in case.
    ConnectOptions options_;
    ChannelClient channel_;
    ChannelInfo info_;
    std::unique_ptr<ServingProcess> server_;
    std::function<void(int64_t, WaitFor)> waiting_;
    std::function<void()> beforeNotice_;
    bool toldWaitingForChannel_ = false;  // a command without a progress line said so once
};

// The end of a message about a missing channel `typed` while others are
// served: "; served now: a, b", or with the names a typo is near,
// "; did you mean \"a\"? (served now: a, b)".
std::string servedText(const std::string& typed, const std::vector<std::string>& served);
