/*
 * Converts one BGRA picture at a time into the layout's format, split into runs of bands that the
 * calling thread and its workers convert side by side. convert publishes the picture under the
 * mutex and raises generation_; the workers wake, copy the job and convert their own run, while
 * the caller does part 0 and then waits for pending_ to reach zero. Between pictures keepUpWith
 * may add a worker. It belongs on the thread that calls convert, since it changes active_ and
 * scratch_ without the lock.
 */
#include "client/picture/picture_converter.h"

#include <algorithm>

PictureConverter::PictureConverter(const PictureLayout& layout, const ColourCoefficients& c, int32_t threads,
                                   int32_t maxThreads, ConvertPath path)
    : layout_(layout),
      coefficients_(c),
      path_(path),
      // No more threads than bands: each takes one at least.
      maxThreads_(std::max(1, std::min(maxThreads, std::max(1, convertBands(layout))))),
      scratch_(1, std::vector<uint32_t>(2 * static_cast<size_t>(layout.width))) {
    setThreads(threads);
}

PictureConverter::~PictureConverter() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock, so that a worker between testing its condition and falling asleep
        // cannot miss the wake-up and leave join waiting for ever.
        stopping_ = true;
    }
    started_.notify_all();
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
        // out before it first looks.
        const uint64_t seen = generation_;
        workers_.emplace_back([this, part, seen] { work(part, seen); });
    }
}

void PictureConverter::keepUpWith(int64_t convertMicros, int64_t writeMicros) {
    if (active_ >= maxThreads_ || writeMicros <= 0) return;
    convertSum_ += convertMicros;
    writeSum_ += writeMicros;
    if (++weighed_ < framesWeighed) return;
    // Eight frames of 8000 microseconds converting and 10000 writing give 256000 against 240000,
    // so a thread is added; at 7000 converting, 224000 is too little.
    if (4 * convertSum_ > 3 * writeSum_) setThreads(active_ + 1);
    convertSum_ = writeSum_ = 0;
    weighed_ = 0;
}

void PictureConverter::convertPart(int32_t part, int32_t parts, const unsigned char* bgra, unsigned char* out) {
    const int64_t bands = convertBands(layout_);
    // Ten bands in three parts make 0 to 3, 3 to 6 and 6 to 10, ends excluded: no gap and no
    // overlap. The 64-bit product cannot overflow.
    const auto first = static_cast<int32_t>(bands * part / parts);
    const auto end = static_cast<int32_t>(bands * (part + 1) / parts);
    convertBandsOf(path_, bgra, layout_, coefficients_, out, first, end, scratch_[static_cast<size_t>(part)].data());
}

void PictureConverter::convert(const unsigned char* bgra, std::vector<unsigned char>& out) {
    out.resize(static_cast<size_t>(layout_.frameBytes()));
    const int32_t parts = active_;
    if (parts == 1) {
        convertPart(0, 1, bgra, out.data());
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        source_ = bgra;
        target_ = out.data();
        parts_ = parts;
        pending_ = parts - 1;
        generation_++;
    }
    started_.notify_all();
    convertPart(0, parts, bgra, out.data());
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [this] { return pending_ == 0; });
}

void PictureConverter::work(int32_t part, uint64_t seen) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        started_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) return;
        seen = generation_;
        // A thread started for more parts than this picture has sits it out.
        if (part >= parts_) continue;
        const unsigned char* source = source_;
        unsigned char* target = target_;
        const int32_t parts = parts_;
        lock.unlock();
        convertPart(part, parts, source, target);
        lock.lock();
        if (--pending_ == 0) finished_.notify_one();
    }
}
