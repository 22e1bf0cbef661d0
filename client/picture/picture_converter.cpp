#include "client/picture/picture_converter.h"

#include <algorithm>

namespace {

// How long the caller spins for the last helpers before it sleeps: a
// claim is a few dozen rows, some tens of microseconds of work.
constexpr int32_t spinRounds = 4000;

inline void spinPause() { __builtin_ia32_pause(); }

}  // namespace

PictureConverter::PictureConverter(const PictureLayout& layout, const ColourCoefficients& c, int32_t threads,
                                   int32_t maxThreads, ConvertPath path)
    : layout_(layout),
      coefficients_(c),
      path_(path),
      // No more threads than bands: each takes one at least.
      maxThreads_(std::max(1, std::min(maxThreads, std::max(1, convertBands(layout))))),
      bands_(convertBands(layout)) {
    // Reserved whole, so that no helper's scratch moves when another starts.
    scratch_.reserve(static_cast<size_t>(maxThreads_));
    scratch_.emplace_back(2 * static_cast<size_t>(layout.width));
    setThreads(threads);
}

PictureConverter::~PictureConverter() {
    {
        Monitor::Hold hold(monitor_);
        stopping_ = true;
    }
    monitor_.notifyAll();
    for (std::thread& t : workers_) t.join();
}

int32_t PictureConverter::maxThreadsFor(const PictureLayout& layout, unsigned cpus) {
    if (!layout.isYuv()) return 1;
    return static_cast<int32_t>(std::max(1u, std::min(cpus, 4u)));
}

void PictureConverter::setThreads(int32_t threads) {
    active_ = std::max(1, std::min(threads, maxThreads_));
    // Workers are added, not removed. The caller is part 0, so three active threads mean workers 1
    // and 2.
    while (static_cast<int32_t>(workers_.size()) + 1 < active_) {
        const auto part = static_cast<int32_t>(workers_.size()) + 1;
        // Growing scratch_ may reallocate it, so no part may be converting at this point.
        scratch_.emplace_back(2 * static_cast<size_t>(layout_.width));
        // The pictures so far are not the new thread's, even those handed
        // out before it first looks. Only this thread changes generation_.
        const uint64_t seen = generation_;
        workers_.emplace_back([this, part, seen] { work(part, seen); });
    }
}

void PictureConverter::keepUpWith(int64_t pullMicros, int64_t writeMicros) {
    if (active_ >= maxThreads_ || writeMicros <= 0) return;
    pullSum_ += pullMicros;
    writeSum_ += writeMicros;
    if (++weighed_ < framesWeighed) return;
    if (4 * pullSum_ > 3 * writeSum_) setThreads(active_ + 1);
    pullSum_ = writeSum_ = 0;
    weighed_ = 0;
}

void PictureConverter::convertClaimed(const Job& job, int32_t part) {
    uint32_t* scratch = scratch_[static_cast<size_t>(part)].data();
    for (;;) {
        const int32_t first = next_.fetch_add(job.chunk, std::memory_order_relaxed);
        if (first >= bands_) return;
        convertBandsOf(path_, job.pixels, job.rowBytes, layout_, coefficients_, job.out, first,
                       std::min(first + job.chunk, bands_), scratch);
    }
}

void PictureConverter::convert(const unsigned char* bgra, std::vector<unsigned char>& out) {
    out.resize(static_cast<size_t>(layout_.frameBytes()));
    convert(bgra, static_cast<size_t>(layout_.width) * 4, out.data());
}

void PictureConverter::convert(const unsigned char* pixels, size_t rowBytes, unsigned char* out) {
    if (active_ == 1) {
        convertBandsOf(path_, pixels, rowBytes, layout_, coefficients_, out, 0, bands_, scratch_[0].data());
        return;
    }
    // About eight claims a thread: small enough that the threads end
    // together, large enough that claiming costs nothing.
    const Job job{pixels, rowBytes, out, std::max(1, bands_ / (8 * active_))};
    {
        Monitor::Hold hold(monitor_);
        job_ = job;
        next_.store(0, std::memory_order_relaxed);
        open_ = true;
        generation_++;
    }
    monitor_.notifyAll();
    convertClaimed(job, 0);
    // Every band is claimed: no helper joins from here on, and those that
    // did are finishing their last claim.
    {
        Monitor::Hold hold(monitor_);
        open_ = false;
    }
    for (int32_t i = 0; i < spinRounds && joined_.load(std::memory_order_acquire) > 0; ++i) spinPause();
    Monitor::Hold hold(monitor_);
    waiting_ = true;
    monitor_.waitUntil([this] { return joined_.load(std::memory_order_acquire) == 0; });
    waiting_ = false;
}

void PictureConverter::work(int32_t part, uint64_t seen) {
    Monitor::Hold hold(monitor_);
    for (;;) {
        monitor_.waitUntil([&] { return stopping_ || generation_ != seen; });
        if (stopping_) return;
        seen = generation_;
        // Woken after the picture was done: nothing of it is left.
        if (!open_) continue;
        const Job job = job_;
        joined_.fetch_add(1, std::memory_order_relaxed);
        monitor_.unlock();
        convertClaimed(job, part);
        monitor_.lock();
        if (joined_.fetch_sub(1, std::memory_order_release) == 1 && waiting_) monitor_.notifyAll();
    }
}
