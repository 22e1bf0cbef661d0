// The client's own work on each frame of a pull, as a side of a comparison:
// the copy of the served frame into the writer's buffer (packed rows), and
// with the filler test the check of that copy for the plug-in's filler. The
// frame is built once, in process: a rendered synthetic frame, or a filler.
#pragma once

#include <cstdint>
#include <vector>

#include "interleave.h"

class PullCopy : public Side {
public:
    enum class Frame { rendered, filler };
    PullCopy(int32_t width, int32_t height, Frame frame, bool checkFiller);
    bool units(int n) override;

private:
    int32_t width_;
    int32_t height_;
    bool checkFiller_;
    std::vector<unsigned char> served_;
    std::vector<unsigned char> copy_;
    int64_t fillers_ = 0;  // read back, so the check is not optimised away
};
