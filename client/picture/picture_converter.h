// Converts the pull's BGRA pictures into the pixel format asked for,
// straight from the served pixels while the reply is held: the next
// request waits for it, so the picture is shared among threads, the
// caller's and helpers of the converter's, which claim bands of it as they
// come (a helper that wakes late finds the picture done and waits for the
// next). Handing a picture on costs a wake-up that stays inside the process
// (client/threads/monitor.h), and the caller waits for the last helper
// spinning, for a few microseconds, before it sleeps. A pull starts with
// one thread and takes more, up to maxThreads, while the puller falls
// behind the writing; on a machine where it keeps up no other thread is
// started.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "client/picture/colour_convert.h"
#include "client/picture/pixel_format.h"
#include "client/threads/monitor.h"

class PictureConverter {
public:
    // threads: the threads it starts with; maxThreads: the most it takes.
    PictureConverter(const PictureLayout& layout, const ColourCoefficients& c, int32_t threads, int32_t maxThreads,
                     ConvertPath path = fastestConvertPath());
    ~PictureConverter();
    PictureConverter(const PictureConverter&) = delete;
    PictureConverter& operator=(const PictureConverter&) = delete;

    // `pixels` holds height rows of width * 4 bytes, rowBytes apart (at
    // least width * 4), every byte of them readable; out holds the layout's
    // frame bytes and is filled. Returns when the whole picture is
    // converted. One thread calls it at a time.
    void convert(const unsigned char* pixels, size_t rowBytes, unsigned char* out);
    // `bgra` holds height rows of width * 4 bytes without gaps; out is
    // resized to the layout's frame bytes and filled.
    void convert(const unsigned char* bgra, std::vector<unsigned char>& out);

    // After each frame: the microseconds the puller took for it (asking,
    // waiting for the reply, converting; not its waits for a free buffer)
    // and those the outputs took to write a frame. Over each run of frames
    // where the puller took more than three quarters of the writing, one
    // more thread shares the pictures, up to maxThreads. Called by the
    // thread that converts.
    void keepUpWith(int64_t pullMicros, int64_t writeMicros);

    const PictureLayout& layout() const { return layout_; }
    int32_t threads() const { return active_; }

    // The most threads a pull gives its conversion on a machine of `cpus`:
    // up to four, leaving the others to the encoder and the editor.
    static int32_t maxThreadsFor(const PictureLayout& layout, unsigned cpus);
    // Frames over which keepUpWith weighs the puller against writing.
    static constexpr int32_t framesWeighed = 4;

private:
    struct Job {
        const unsigned char* pixels = nullptr;
        size_t rowBytes = 0;
        unsigned char* out = nullptr;
        int32_t chunk = 1;  // bands per claim
    };
    // Claims bands of the job until none are left, converting each with
    // the scratch of `part` (0: the caller's).
    void convertClaimed(const Job& job, int32_t part);
    void work(int32_t part, uint64_t seen);
    void setThreads(int32_t threads);

    const PictureLayout layout_;
    const ColourCoefficients coefficients_;
    const ConvertPath path_;
    const int32_t maxThreads_;
    const int32_t bands_;
    int32_t active_ = 1;
    int64_t pullSum_ = 0;
    int64_t writeSum_ = 0;
    int32_t weighed_ = 0;
    std::vector<std::vector<uint32_t>> scratch_;  // per part
    std::vector<std::thread> workers_;            // parts 1 and on
    std::atomic<int32_t> next_{0};                // the job's next band to claim
    // Helpers at work on the job: changed with the monitor held, watched by
    // the caller without it while it spins.
    std::atomic<int32_t> joined_{0};
    Monitor monitor_;
    // Held by monitor_:
    Job job_;
    uint64_t generation_ = 0;  // one more for each job handed out
    bool open_ = false;        // helpers may join the job
    bool waiting_ = false;     // the caller sleeps until the helpers are done
    bool stopping_ = false;
};
