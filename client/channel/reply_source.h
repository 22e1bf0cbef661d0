// What a walk over a segment needs of the channel: its information, one
// exchange at a time with the reply in the section, and word of long waits.
// ClientSession is the channel's; the native tests give their own replies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "client/channel/channel_info.h"
#include "client/channel/reply_check.h"
#include "client/channel/wait_for.h"
#include "common/shared_block.h"

class ReplySource {
public:
    virtual ~ReplySource() = default;
    virtual const ChannelInfo& info() const = 0;
    // One exchange of a video or audio request, the reply's header checked;
    // 0 or the exit code (message printed). On 0 the reply is the caller's
    // to read until endExchange.
    virtual int exchange(int32_t requestType, int32_t param1, int32_t param2) = 0;
    virtual const SharedBlock& block() const = 0;
    virtual const unsigned char* payload() const = 0;
    virtual size_t payloadBytes() const = 0;
    // The reply has been read and copied: other clients may have the channel.
    virtual void endExchange() = 0;
    // A reply that failed its check: its line on stderr and the exit code.
    virtual int badReply(const ReplyCheck& check) = 0;
    // Called with the length of a wait in progress (ms) and what it waits
    // for, about five times a second; and before a notice is printed, so
    // that a progress line can make room for it. Empty functions: none.
    virtual void onWaiting(std::function<void(int64_t, WaitFor)> waiting, std::function<void()> beforeNotice) = 0;
};
