// The client's colour conversion on its own: milliseconds per frame of the
// synthetic picture (random bytes would do as well: the work does not depend
// on the pixels), each pixel format at each size, on each vector path this
// processor runs, with one thread and with one per CPU. Prints one table row
// per figure; the median over the rounds.
//   bench-convert.exe [--quick]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "client/picture/colour_convert.h"
#include "client/picture/picture_converter.h"
#include "client/picture/pixel_format.h"

namespace {

double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Milliseconds per frame: the median over rounds of `frames` conversions.
double msPerFrame(PictureConverter& converter, const std::vector<unsigned char>& bgra, int rounds, int frames) {
    std::vector<unsigned char> out;
    converter.convert(bgra.data(), out);  // buffers and threads warm
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        for (int f = 0; f < frames; ++f) converter.convert(bgra.data(), out);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        times.push_back(took.count() / frames);
    }
    return medianOf(times);
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const int rounds = quick ? 3 : 9;
    const int frames = quick ? 10 : 40;
    const unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
    struct Size {
        int32_t width, height;
    };
    std::printf("| conversion | path | 1 thread ms/frame | %u threads ms/frame |\n", cpus);
    std::printf("|---|---|---|---|\n");
    for (const Size size : {Size{1280, 720}, Size{1920, 1080}}) {
        std::vector<unsigned char> bgra(static_cast<size_t>(size.width) * size.height * 4);
        std::mt19937 random(1);
        for (unsigned char& b : bgra) b = static_cast<unsigned char>(random());
        for (PixelFormat format : {PixelFormat::yuv420p, PixelFormat::nv12, PixelFormat::yuv422p}) {
            const PictureLayout layout(format, size.width, size.height);
            const ColourCoefficients c = coefficientsFor(ColourMatrix::bt709, ColourRange::limited);
            for (ConvertPath path : {ConvertPath::plain, ConvertPath::sse2, ConvertPath::avx2}) {
                if (!convertPathRuns(path)) continue;
                PictureConverter one(layout, c, 1, 1, path);
                PictureConverter all(layout, c, static_cast<int32_t>(cpus), static_cast<int32_t>(cpus), path);
                std::printf("| %s %dx%d | %s%s | %.2f | %.2f |\n", pixelFormatName(format), size.width, size.height,
                            convertPathName(path), path == fastestConvertPath() ? " (the pull's)" : "",
                            msPerFrame(one, bgra, rounds, frames), msPerFrame(all, bgra, rounds, frames));
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
