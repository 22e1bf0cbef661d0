// The client's end of one frameserving channel. It opens the named objects
// that the plug-in created (never creates them), maps the data section, and
// runs request/reply exchanges as a polite client: it holds the channel's
// mutex from writing a request until the caller has read the reply out of
// the block (endExchange), because every client of a channel shares the
// block and its reply event; and it watches the block for "GONE" before,
// during and after each exchange.
// One thread uses an instance at a time.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "client/channel/wait_for.h"
#include "common/shared_block.h"

enum class ChannelResult {
    ok,
    noChannel,   // the named objects did not appear, or the block never said "TRNL"
    incomplete,  // the data section is there without all of the other named objects
    badVersion,  // the block says "TRNL" with a protocol version other than this client's
    gone,        // the block says "GONE"
    replyTimedOut,
    mutexTimedOut,  // another client kept the mutex
    serverEnded,    // the serving process ended without closing the channel
    stopped,        // the user asked to stop (the stop event)
};

// Limits of a wait, in ms, besides a positive number:
constexpr int32_t waitWhileServed = -1;  // as long as the serving process lives
constexpr int32_t waitUnlimited = 0;     // until a reply, "GONE" or a stop, however long
// waitWhileServed while no serving process is known: each wait's bound.
constexpr int32_t unwatchedReplyLimitMs = 60000;

class ServingProcess;

// Hears about the client's waits, on the waiting thread.
class WaitListener {
public:
    virtual ~WaitListener() = default;
    // About five times a second while a reply or the mutex is waited for.
    virtual void waiting(int64_t waitedMs, WaitFor what) = 0;
    // Once per client: a wait without a known serving process has lasted a
    // second, and limitMs bounds it (and the next ones) until one is known.
    virtual void unwatched(int32_t limitMs) = 0;
    // Once: the channel is not there yet, and connect() waits for it.
    virtual void channelAbsent() = 0;
};

class ChannelClient {
public:
    ChannelClient() = default;
    ~ChannelClient();
    ChannelClient(const ChannelClient&) = delete;
    ChannelClient& operator=(const ChannelClient&) = delete;

    // Opens the channel, retrying until it is there and ready ("TRNL" and
    // this client's protocol version) or timeoutMs have passed (0: one look;
    // below 0: until a stop).
    ChannelResult connect(const std::string& name, int32_t timeoutMs);

    // One exchange: writes requestType, parameter 1 (offset 16) and 2
    // (offset 20), signals the request and waits for the reply, at most
    // replyTimeoutMs (or a limit above), ending early when the serving
    // process ends. clearError sets errorFlag to 0 first, so that the reply's
    // flag tells about this request alone (the plug-in never clears it).
    // On ok the channel stays this client's until endExchange (or the next
    // exchange, or the end of the connection): read the reply's fields and
    // copy its payload out before that, since another client's request may
    // overwrite the block right after. On any other result it is released.
    ChannelResult exchange(int32_t requestType, int32_t param1, int32_t param2, int32_t replyTimeoutMs,
                           bool clearError);
    // Lets other clients have the channel; nothing when no exchange holds it.
    void endExchange();

    // What the waits also watch; each may be nullptr. All outlive the client.
    void setStopEvent(HANDLE stop) { stop_ = stop; }
    void setServer(const ServingProcess* server) { server_ = server; }
    void setListener(WaitListener* listener) { listener_ = listener; }

    bool isGone() const;
    bool isMapped() const { return view_ != nullptr; }
    // What the mapping holds (VirtualQuery): every size the server gives is
    // checked against it.
    size_t sectionBytes() const { return mappedBytes_; }
    // badVersion: the version the block carries.
    int32_t blockVersion() const { return version_; }
    // incomplete: the names of the objects that are missing, "a, b".
    const std::string& missingObjects() const { return missing_; }
    const SharedBlock& block() const { return *view_; }
    const unsigned char* payload() const { return reinterpret_cast<const unsigned char*>(view_) + sharedHeaderBytes; }
    // Readable bytes behind the header: the section's size as the info reply
    // gives it, never more than is mapped.
    size_t payloadBytes() const;
    void setBlockSize(int32_t blockSize) { blockSize_ = blockSize; }
    // A diagnostic for the messages: the block's first four bytes as text.
    std::string magicText() const;

private:
    enum class WaitOutcome { signalled, gone, timedOut, serverEnded, stopped };
    // Waits for handle in slices, looking at the block between them.
    WaitOutcome waitWatching(HANDLE handle, int32_t limitMs, WaitFor what);
    static ChannelResult resultOf(WaitOutcome outcome);
    void release();
    int32_t magic() const;

    HANDLE mutex_ = nullptr;
    HANDLE request_ = nullptr;
    HANDLE reply_ = nullptr;
    HANDLE mapping_ = nullptr;
    SharedBlock* view_ = nullptr;
    size_t mappedBytes_ = 0;
    int32_t blockSize_ = 0;
    int32_t version_ = 0;
    std::string missing_;
    HANDLE stop_ = nullptr;
    const ServingProcess* server_ = nullptr;
    WaitListener* listener_ = nullptr;
    bool toldUnwatched_ = false;
    bool holding_ = false;  // the mutex is this client's: an exchange's reply is being read
};
