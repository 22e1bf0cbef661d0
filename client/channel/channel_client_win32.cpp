#include "client/channel/channel_client.h"

#include "client/channel/channel_name.h"
#include "client/channel/reply_check.h"

#include <algorithm>
#include <cstdio>

#include "client/channel/serving_process.h"

namespace {

// Slices of the waits: how soon a "GONE" written during a wait is noticed.
constexpr DWORD watchSliceMs = 50;
constexpr DWORD connectRetryMs = 50;
// How often a long wait tells its listener, and when it counts as long.
constexpr DWORD tellEveryMs = 200;
constexpr DWORD unwatchedAfterMs = 1000;

void closeHandle(HANDLE& handle) {
    if (handle != nullptr) CloseHandle(handle);
    handle = nullptr;
}

}  // namespace

ChannelResult ChannelClient::resultOf(WaitOutcome outcome) {
    switch (outcome) {
        case WaitOutcome::signalled:
            return ChannelResult::ok;
        case WaitOutcome::gone:
            return ChannelResult::gone;
        case WaitOutcome::serverEnded:
            return ChannelResult::serverEnded;
        case WaitOutcome::stopped:
            return ChannelResult::stopped;
        case WaitOutcome::timedOut:
            break;
    }
    return ChannelResult::replyTimedOut;
}

ChannelClient::~ChannelClient() { release(); }

void ChannelClient::release() {
    endExchange();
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
    bool toldAbsent = false;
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
        const DWORD waited = GetTickCount() - start;
        DWORD pause = connectRetryMs;
        if (timeoutMs >= 0) {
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
            pause = std::min<DWORD>(connectRetryMs, static_cast<DWORD>(timeoutMs) - waited);
        }
        if (!toldAbsent && listener_ != nullptr) listener_->channelAbsent();
        toldAbsent = true;
        if (stop_ != nullptr && WaitForSingleObject(stop_, pause) == WAIT_OBJECT_0) return ChannelResult::stopped;
        if (stop_ == nullptr) Sleep(pause);
    }
}

ChannelClient::WaitOutcome ChannelClient::waitWatching(HANDLE handle, int32_t limitMs, WaitFor what) {
    const DWORD start = GetTickCount();
    DWORD told = 0;
    for (;;) {
        const DWORD waited = GetTickCount() - start;
        HANDLE server = server_ != nullptr ? server_->handle() : nullptr;
        // The bound of this moment: the caller's, none, or while no serving
        // process is known the fall-back one.
        int64_t bound = limitMs > 0 ? limitMs : -1;
        if (limitMs < 0 && server == nullptr) {
            bound = unwatchedReplyLimitMs;
            if (waited >= unwatchedAfterMs && !toldUnwatched_ && listener_ != nullptr) {
                toldUnwatched_ = true;
                listener_->unwatched(unwatchedReplyLimitMs);
            }
        }
        HANDLE handles[3] = {handle};
        DWORD count = 1;
        const DWORD stopAt = count;
        if (stop_ != nullptr) handles[count++] = stop_;
        const DWORD serverAt = count;
        if (server != nullptr) handles[count++] = server;
        DWORD slice = watchSliceMs;
        if (bound >= 0) slice = waited >= bound ? 0 : std::min<DWORD>(watchSliceMs, static_cast<DWORD>(bound) - waited);
        // The handle comes first: a reply given just before a stop or the
        // server's end still counts.
        const DWORD r = WaitForMultipleObjects(count, handles, FALSE, slice);
        if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED_0) return WaitOutcome::signalled;
        if (stop_ != nullptr && r == WAIT_OBJECT_0 + stopAt) return WaitOutcome::stopped;
        if (isGone()) return WaitOutcome::gone;
        if (server != nullptr && r == WAIT_OBJECT_0 + serverAt) return WaitOutcome::serverEnded;
        if (server == nullptr && server_ != nullptr && server_->candidatesEnded()) return WaitOutcome::serverEnded;
        const DWORD now = GetTickCount() - start;
        if (bound >= 0 && now >= bound) return WaitOutcome::timedOut;
        if (listener_ != nullptr && now - told >= tellEveryMs) {
            told = now;
            listener_->waiting(now, what);
        }
    }
}

ChannelResult ChannelClient::exchange(int32_t requestType, int32_t param1, int32_t param2, int32_t replyTimeoutMs,
                                      bool clearError) {
    endExchange();
    if (view_ == nullptr) return ChannelResult::noChannel;
    if (isGone()) return ChannelResult::gone;
    WaitOutcome owned = waitWatching(mutex_, replyTimeoutMs, WaitFor::channel);
    if (owned != WaitOutcome::signalled) {
        return owned == WaitOutcome::timedOut ? ChannelResult::mutexTimedOut : resultOf(owned);
    }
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
    WaitOutcome replied = waitWatching(reply_, replyTimeoutMs, WaitFor::reply);
    // A reply that came is complete even if the plug-in closed right after it;
    // it stays in the block, and the channel this client's, until it is read.
    if (replied == WaitOutcome::signalled) {
        holding_ = true;
        return ChannelResult::ok;
    }
    ReleaseMutex(mutex_);
    return resultOf(replied);
}

void ChannelClient::endExchange() {
    if (holding_) ReleaseMutex(mutex_);
    holding_ = false;
}
