// One named frameserving channel between the plug-in and one client process:
// a mutex, a request event, a reply event and a paging-file section, plus the
// plug-in's view of that section, which holds a SharedBlock.
//
// Owned by the SegmentPlan of a compile call (room for three). Constructed
// closed; open once before serving; the serve loop waits on it, the servers
// write their replies into the view and signal reply(); closed when its
// segment ends (or when destroyed while open). Host thread only.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "common/shared_block.h"
#include "host_api/host_records.h"

constexpr int channelNameCapacity = 255;  // 254 characters and the terminator

struct IpcChannel {
    SharedBlock* view = nullptr;  // valid only after a successful open
    int32_t size = 0;             // bytes of the section and of the view
    char name[channelNameCapacity] = {};
    platform::Handle mutex = nullptr;
    platform::Handle requestEvent = nullptr;
    platform::Handle replyEvent = nullptr;
    platform::Handle mapping = nullptr;
    uint8_t isOpen = 0;

    IpcChannel() = default;
    ~IpcChannel();
    IpcChannel(const IpcChannel&) = delete;
    IpcChannel& operator=(const IpcChannel&) = delete;

    // Creates the four objects under names built from channelName and maps a
    // fresh block (TRNL, version 2, zeros). 0 when ready; -1 after telling the
    // user "Unable to create IPC objects.  Try using a different file name.",
    // in which case no view is held.
    int32_t open(const char* channelName, const CompileRecord& record, const HostCallbacks& host);
    // The serve loop's wait: 0 request, 1 input, 258 time-out, else failed.
    uint32_t waitForRequest();
    // Tells the client that the reply in the block is complete.
    void reply();
    // Writes "GONE" and releases every object this channel holds.
    void close();

    unsigned char* payload() { return view != nullptr ? view->payload() : nullptr; }
    // Bytes the payload holds; 0 without a view.
    int32_t payloadBytes() const { return view != nullptr ? size - sharedHeaderBytes : 0; }
};

// The byte size of a channel's section for this record: the larger of one
// frame (width x height x 4) and the host's largest audio block, plus the
// header; -1 when that does not fit a signed 32-bit size.
int32_t channelBlockSize(const CompileRecord& record, int32_t largestAudioBlock);
