// A reference conversion of packed BGRA pictures to YUV, in double precision
// and straight from the standards' formulas, for the tests to hold the
// client's fixed-point conversion against: luma per pixel; chroma from the
// RGB filtered 1-2-1 across (centred on the even pixels) and, for 4:2:0,
// 1-3-3-1 down (centred between the two rows), edge pixels repeated.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace yuvref {

enum class Subsampling { s420, s422 };

struct Matrix {
    double kr, kb;
};
constexpr Matrix bt601{0.299, 0.114};
constexpr Matrix bt709{0.2126, 0.0722};

// Planes Y, U, V, each as rows without gaps.
struct Planes {
    int width = 0, height = 0, chromaWidth = 0, chromaHeight = 0;
    std::vector<uint8_t> y, u, v;
};

inline uint8_t rounded(double value) {
    return static_cast<uint8_t>(std::min(255.0, std::max(0.0, std::floor(value + 0.5))));
}

inline Planes convert(const uint8_t* bgra, int width, int height, Subsampling sub, Matrix m, bool limited) {
    Planes p;
    p.width = width;
    p.height = height;
    p.chromaWidth = (width + 1) / 2;
    p.chromaHeight = sub == Subsampling::s420 ? (height + 1) / 2 : height;
    const double kg = 1.0 - m.kr - m.kb;
    const double lumaScale = limited ? 219.0 / 255.0 : 1.0;
    const double chromaScale = limited ? 224.0 / 255.0 : 1.0;
    auto at = [&](int x, int y, int c) {
        x = std::min(std::max(x, 0), width - 1);
        y = std::min(std::max(y, 0), height - 1);
        return double(bgra[(size_t(y) * width + x) * 4 + c]);
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double luma = m.kr * at(x, y, 2) + kg * at(x, y, 1) + m.kb * at(x, y, 0);
            p.y.push_back(rounded((limited ? 16.0 : 0.0) + lumaScale * luma));
        }
    }
    const int across[3] = {1, 2, 1};
    const int down420[4] = {1, 3, 3, 1};
    for (int j = 0; j < p.chromaHeight; ++j) {
        for (int i = 0; i < p.chromaWidth; ++i) {
            double rgb[3] = {0, 0, 0};
            double total = 0;
            const int rows = sub == Subsampling::s420 ? 4 : 1;
            for (int r = 0; r < rows; ++r) {
                const int y = sub == Subsampling::s420 ? 2 * j - 1 + r : j;
                const int wy = sub == Subsampling::s420 ? down420[r] : 1;
                for (int d = 0; d < 3; ++d) {
                    const double w = double(wy) * across[d];
                    for (int c = 0; c < 3; ++c) rgb[c] += w * at(2 * i - 1 + d, y, c);
                    total += w;
                }
            }
            const double b = rgb[0] / total, g = rgb[1] / total, r = rgb[2] / total;
            const double luma = m.kr * r + kg * g + m.kb * b;
            p.u.push_back(rounded(128.0 + chromaScale * (b - luma) / (2.0 * (1.0 - m.kb))));
            p.v.push_back(rounded(128.0 + chromaScale * (r - luma) / (2.0 * (1.0 - m.kr))));
        }
    }
    return p;
}

// The planes one after the other, as the formats lay them out: Y, U, V; or
// Y and then U and V interleaved (nv12).
inline std::vector<uint8_t> packed(const Planes& p, bool interleaved) {
    std::vector<uint8_t> out = p.y;
    if (interleaved) {
        for (size_t i = 0; i < p.u.size(); ++i) {
            out.push_back(p.u[i]);
            out.push_back(p.v[i]);
        }
    } else {
        out.insert(out.end(), p.u.begin(), p.u.end());
        out.insert(out.end(), p.v.begin(), p.v.end());
    }
    return out;
}

}  // namespace yuvref
