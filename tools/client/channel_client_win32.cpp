#include "channel_client.h"

#include "reply_check.h"

#include <algorithm>
#include <cstdio>

namespace {

// Slices of the waits: how soon a "GONE" written during a wait is noticed.
constexpr DWORD watchSliceMs = 50;
constexpr DWORD connectRetryMs = 50;

std::string objectName(const char* pattern, const std::string& channel) {
    char name[512];
    std::snprintf(name, sizeof name, pattern, channel.c_str());
    return name;
}

void closeHandle(HANDLE& handle) {
    if (handle != nullptr) CloseHandle(handle);
    handle = nullptr;
}

enum class WaitOutcome { signalled, gone, timedOut };

}  // namespace

ChannelClient::~ChannelClient() { release(); }

void ChannelClient::release() {
    if (view_ != nullptr) UnmapViewOfFile(view_);
    view_ = nullptr;
    mappedBytes_ = 0;
    closeHandle(mapping_);
    closeHandle(reply_);
    closeHandle(request_);
    closeHandle(mutex_);
}

int32_t ChannelClient::magic() const { return loadShared(*view_, offsetof(SharedBlock, magic)); }

bool ChannelClient::isGone() const { return view_ != nullptr && magic() == sharedMagicGone; }

size_t ChannelClient::payloadBytes() const {
    if (mappedBytes_ <= static_cast<size_t>(sharedHeaderBytes)) return 0;
    size_t mapped = mappedBytes_ - sharedHeaderBytes;
    // Before an info reply (blockSize_ 0) the whole mapping; after it the
    // announced block, which the reply's check has kept within the mapping.
    if (blockSize_ < sharedHeaderBytes) return mapped;
    return std::min(mapped, static_cast<size_t>(blockSize_) - sharedHeaderBytes);
}

std::string ChannelClient::magicText() const { return view_ == nullptr ? "(not mapped)" : ::magicText(magic()); }

ChannelResult ChannelClient::connect(const std::string& name, int32_t timeoutMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        release();
        const std::string names[] = {objectName(channelMutexPattern, name), objectName(channelRequestPattern, name),
                                     objectName(channelReplyPattern, name), objectName(channelDataPattern, name)};
        mutex_ = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, names[0].c_str());
        request_ = OpenEventA(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, names[1].c_str());
        reply_ = OpenEventA(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, names[2].c_str());
        mapping_ = OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, names[3].c_str());
        bool versionUnset = false;
        if (mutex_ != nullptr && request_ != nullptr && reply_ != nullptr && mapping_ != nullptr) {
            view_ = static_cast<SharedBlock*>(MapViewOfFile(mapping_, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0));
            MEMORY_BASIC_INFORMATION region{};
            if (view_ != nullptr && VirtualQuery(view_, &region, sizeof region) == sizeof region) {
                mappedBytes_ = region.RegionSize;
            }
            // The plug-in maps and stamps the block right after creating the
            // objects; until then it reads zero, which is not yet a channel.
            // It writes the magic first and the version right after it.
            if (mappedBytes_ >= static_cast<size_t>(sharedHeaderBytes)) {
                const int32_t magicRead = magic();
                if (magicRead == sharedMagicGone) return ChannelResult::gone;
                if (magicRead == sharedMagicOpen) {
                    version_ = loadShared(*view_, offsetof(SharedBlock, version));
                    if (version_ == sharedVersion) return ChannelResult::ok;
                    if (version_ != 0) return ChannelResult::badVersion;
                    versionUnset = true;
                }
            }
        }
        DWORD waited = GetTickCount() - start;
        if (waited >= static_cast<DWORD>(timeoutMs)) {
            if (versionUnset) return ChannelResult::badVersion;
            if (mapping_ == nullptr) return ChannelResult::noChannel;
            missing_.clear();
            const HANDLE opened[] = {mutex_, request_, reply_};
            for (int i = 0; i < 3; ++i) {
                if (opened[i] == nullptr) missing_ += (missing_.empty() ? "" : ", ") + names[i];
            }
            return missing_.empty() ? ChannelResult::noChannel : ChannelResult::incomplete;
        }
        Sleep(std::min<DWORD>(connectRetryMs, static_cast<DWORD>(timeoutMs) - waited));
    }
}

ChannelResult ChannelClient::exchange(int32_t requestType, int32_t param1, int32_t param2, int32_t replyTimeoutMs,
                                      bool clearError) {
    // Waits for a handle in slices, looking at the block between them.
    auto waitWatching = [this, replyTimeoutMs](HANDLE handle) {
        const DWORD start = GetTickCount();
        const DWORD timeout = static_cast<DWORD>(std::max(replyTimeoutMs, 0));
        for (;;) {
            DWORD waited = GetTickCount() - start;
            DWORD slice = waited >= timeout ? 0 : std::min(watchSliceMs, timeout - waited);
            DWORD r = WaitForSingleObject(handle, slice);
            if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) return WaitOutcome::signalled;
            if (isGone()) return WaitOutcome::gone;
            if (GetTickCount() - start >= timeout) return WaitOutcome::timedOut;
        }
    };

    if (view_ == nullptr) return ChannelResult::noChannel;
    if (isGone()) return ChannelResult::gone;
    WaitOutcome owned = waitWatching(mutex_);
    if (owned == WaitOutcome::gone) return ChannelResult::gone;
    if (owned == WaitOutcome::timedOut) return ChannelResult::mutexTimedOut;
    if (isGone()) {
        ReleaseMutex(mutex_);
        return ChannelResult::gone;
    }
    // A reply left over from an exchange that gave up must not pass for this one.
    WaitForSingleObject(reply_, 0);
    volatile SharedBlock* block = view_;
    if (clearError) block->errorFlag = 0;
    block->requestType = requestType;
    block->param1 = param1;
    block->param2 = param2;
    SetEvent(request_);
    WaitOutcome replied = waitWatching(reply_);
    ReleaseMutex(mutex_);
    // A reply that came is complete even if the plug-in closed right after it.
    if (replied == WaitOutcome::signalled) return ChannelResult::ok;
    return replied == WaitOutcome::gone ? ChannelResult::gone : ChannelResult::replyTimedOut;
}
