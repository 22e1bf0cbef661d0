#include "bench_sides.h"

#include <cstring>

#include "host/host_timeline.h"

namespace {
constexpr int32_t replyTimeoutMs = 10000;
}

bool ChannelSide::connect(const std::string& name, int32_t timeoutMs) {
    name_ = name;
    if (channel_.connect(name, timeoutMs) != ChannelResult::ok) {
        failure_ = "no channel " + name;
        return false;
    }
    if (!exchange(requestStreamInfo, 0, 0)) return false;
    channel_.setBlockSize(channel_.block().param1);
    channel_.endExchange();
    received_.assign(channel_.payloadBytes(), 0);
    return true;
}

bool ChannelSide::exchange(int32_t type, int32_t param1, int32_t param2) {
    ChannelResult r = channel_.exchange(type, param1, param2, replyTimeoutMs, false);
    if (r == ChannelResult::ok) return true;
    failure_ = name_ + ": request " + std::to_string(type) + " " + std::to_string(param1) + " failed (" +
               std::to_string(static_cast<int>(r)) + ")";
    return false;
}

bool ChannelSide::copyOut(int32_t bytes) {
    if (bytes < 0 || static_cast<size_t>(bytes) > received_.size()) {
        failure_ = name_ + ": reply of " + std::to_string(bytes) + " bytes does not fit the payload";
        return false;
    }
    std::memcpy(received_.data(), channel_.payload(), static_cast<size_t>(bytes));
    channel_.endExchange();
    return true;
}

bool VideoRequests::units(int n) {
    for (int i = 0; i < n; ++i) {
        if (!exchange(requestVideoFrame, next_, 0)) return false;
        int32_t bytes = channel_.block().param3;
        if (bytes != frameBytes_) {
            failure_ = name_ + ": frame " + std::to_string(next_) + " came with " + std::to_string(bytes) +
                       " bytes, not " + std::to_string(frameBytes_);
            return false;
        }
        if (!copyOut(bytes)) return false;
        ++next_;
    }
    return true;
}

bool AudioRequests::units(int n) {
    if (!primed_) {
        for (int32_t i = 0; i < primeRequests_; ++i) {
            if (!exchange(requestAudioSamples, i * primeCount_, primeCount_)) return false;
            channel_.endExchange();
        }
        primed_ = true;
    }
    for (int i = 0; i < n; ++i) {
        int32_t first = forward_ ? next_ : first_;
        if (!exchange(requestAudioSamples, first, count_)) return false;
        if (!copyOut(count_ * bytesPerSample_)) return false;
        next_ += count_;
    }
    return true;
}

FileRoundTrip::FileRoundTrip(int32_t width, int32_t height, std::string path)
    : path_(std::move(path)), frameBytes_(width * height * 4) {
    TimelineOptions options;
    options.width = width;
    options.height = height;
    options.last = 999999;
    options.ownVideoBuffer = true;
    host_ = std::make_unique<HostTimeline>(options);
    received_.assign(static_cast<size_t>(frameBytes_), 0);
}

FileRoundTrip::~FileRoundTrip() { std::remove(path_.c_str()); }

bool FileRoundTrip::units(int n) {
    std::FILE* out = std::fopen(path_.c_str(), "wb");
    if (out == nullptr) {
        failure_ = "cannot write " + path_;
        return false;
    }
    const CompileRecord& r = host_->record();
    unsigned char frameInfo[24] = {};
    bool ok = true;
    for (int i = 0; i < n && ok; ++i) {
        void* pixels = received_.data();
        int32_t rowBytes = 0;
        host_->callbacks().services->video->getVideoFrame(next_++, &pixels, &rowBytes, frameInfo, 0, r.hostCookie);
        ok = std::fwrite(pixels, 1, static_cast<size_t>(frameBytes_), out) == static_cast<size_t>(frameBytes_);
    }
    ok = std::fclose(out) == 0 && ok;
    std::FILE* in = ok ? std::fopen(path_.c_str(), "rb") : nullptr;
    if (in == nullptr) {
        failure_ = "cannot write and reopen " + path_;
        return false;
    }
    for (int i = 0; i < n && ok; ++i) ok = std::fread(received_.data(), 1, received_.size(), in) == received_.size();
    std::fclose(in);
    if (!ok) failure_ = "short read of " + path_;
    return ok;
}
