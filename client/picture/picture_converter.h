// Converts the pull's BGRA pictures into the pixel format asked for. It runs
// as a stage of its own between the puller and the writer, so converting
// frame n overlaps writing frame n - 1; when converting a frame takes nearly
// as long as writing one (a slow processor, a vector path missing, a very
// large picture), it shares each picture among more threads, band by band,
// so that conversion never holds the pull back below the pipe's rate. On a
// machine where one thread keeps up, no other thread is started: handing a
// picture to threads costs more than it saves there.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "client/picture/colour_convert.h"
#include "client/picture/pixel_format.h"

class PictureConverter {
public:
    // threads: the threads it starts with; maxThreads: the most it takes.
    PictureConverter(const PictureLayout& layout, const ColourCoefficients& c, int32_t threads, int32_t maxThreads,
                     ConvertPath path = fastestConvertPath());
    ~PictureConverter();
    PictureConverter(const PictureConverter&) = delete;
    PictureConverter& operator=(const PictureConverter&) = delete;

    // `bgra` holds height rows of width * 4 bytes; out is resized to the
    // layout's frame bytes and filled. One thread calls it at a time.
    void convert(const unsigned char* bgra, std::vector<unsigned char>& out);

    // After each frame: the microseconds its conversion took and those the
    // outputs took to write a frame. Over each run of frames where
    // converting took more than three quarters of the writing, one more
    // thread shares the pictures, up to maxThreads. Called by the thread
    // that converts.
    void keepUpWith(int64_t convertMicros, int64_t writeMicros);

    const PictureLayout& layout() const { return layout_; }
    int32_t threads() const { return active_; }

    // The most threads a pull gives its conversion on a machine of `cpus`:
    // up to four, leaving the others to the encoder and the editor.
    static int32_t maxThreadsFor(const PictureLayout& layout, unsigned cpus);
    // Frames over which keepUpWith weighs converting against writing.
    static constexpr int32_t framesWeighed = 8;

private:
    void convertPart(int32_t part, int32_t parts, const unsigned char* bgra, unsigned char* out);
    void work(int32_t part, uint64_t seen);
    void setThreads(int32_t threads);

    const PictureLayout layout_;
    const ColourCoefficients coefficients_;
    const ConvertPath path_;
    const int32_t maxThreads_;
    int32_t active_ = 1;
    int64_t convertSum_ = 0;
    int64_t writeSum_ = 0;
    int32_t weighed_ = 0;
    std::vector<std::vector<uint32_t>> scratch_;  // per part
    std::vector<std::thread> workers_;            // parts 1 and on
    std::mutex mutex_;
    std::condition_variable started_;
    std::condition_variable finished_;
    const unsigned char* source_ = nullptr;
    unsigned char* target_ = nullptr;
    int32_t parts_ = 1;
    uint64_t generation_ = 0;
    int32_t pending_ = 0;
    bool stopping_ = false;
};
