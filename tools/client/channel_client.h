// The client's end of one frameserving channel. It opens the named objects
// that the plug-in created (never creates them), maps the data section, and
// runs request/reply exchanges as a polite client: it holds the channel's
// mutex for the length of each exchange, so that clients never interleave,
// and it watches the block for "GONE" before, during and after each one.
// One thread uses an instance at a time.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "serving/shared_block.h"

enum class ChannelResult {
    ok,
    noChannel,     // the named objects did not appear, or the block never said "TRNL"
    incomplete,    // the data section is there without all of the other named objects
    badVersion,    // the block says "TRNL" with a protocol version other than this client's
    gone,          // the block says "GONE"
    replyTimedOut,
    mutexTimedOut,  // another client kept the mutex
};

class ChannelClient {
public:
    ChannelClient() = default;
    ~ChannelClient();
    ChannelClient(const ChannelClient&) = delete;
    ChannelClient& operator=(const ChannelClient&) = delete;

    // Opens the channel, retrying until it is there and ready ("TRNL" and
    // this client's protocol version) or timeoutMs have passed.
    ChannelResult connect(const std::string& name, int32_t timeoutMs);

    // One exchange: writes requestType, parameter 1 (offset 16) and 2
    // (offset 20), signals the request and waits up to replyTimeoutMs for the
    // reply. clearError sets errorFlag to 0 first, so that the reply's flag
    // tells about this request alone (the plug-in never clears it).
    ChannelResult exchange(int32_t requestType, int32_t param1, int32_t param2, int32_t replyTimeoutMs,
                           bool clearError);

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
};
