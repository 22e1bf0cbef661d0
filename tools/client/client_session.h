// One command's use of a channel: connecting, exchanges and the info reply,
// with every failure turned into its message on stderr and its exit code.
#pragma once

#include <cstdint>
#include <string>

#include "channel_client.h"
#include "client_options.h"
#include "reply_check.h"
#include "stream_info.h"

class ClientSession {
public:
    explicit ClientSession(const ClientOptions& options) : options_(options) {}

    // 0 when connected, else the exit code (message printed).
    int connect();
    // One exchange of a video, audio or info request, with the reply's
    // header checked; 0 or the exit code (message printed).
    int exchange(int32_t requestType, int32_t param1, int32_t param2);
    // Any request as it stands, the reply unchecked (the raw request command).
    int rawExchange(int32_t requestType, int32_t param1, int32_t param2, bool clearError);
    // A reply that failed its check: its line on stderr and the exit code.
    int badReply(const ReplyCheck& check);
    // Connects and asks for the stream information; 0 or the exit code.
    int connectWithInfo();

    const StreamInfo& info() const { return info_; }
    ChannelClient& channel() { return channel_; }
    const ClientOptions& options() const { return options_; }

private:
    int fail(ChannelResult result, int32_t requestType);

    const ClientOptions& options_;
    ChannelClient channel_;
    StreamInfo info_;
};

// "tarnello-client: " and the text on stderr.
void complain(const std::string& text);
