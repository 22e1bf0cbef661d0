#include "interleave.h"

#include <windows.h>

#include <algorithm>
#include <cmath>

double secondsNow() {
    static const double tick = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return 1.0 / static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * tick;
}

namespace {

// Runs units one at a time for about `seconds`; returns seconds per unit.
bool warmUp(Side& side, double seconds, double& perUnit) {
    int done = 0;
    const double start = secondsNow();
    double now = start;
    while (now - start < seconds || done < 3) {
        if (!side.units(1)) return false;
        ++done;
        now = secondsNow();
    }
    perUnit = (now - start) / done;
    return true;
}

double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    double at = q * static_cast<double>(values.size() - 1);
    size_t below = static_cast<size_t>(at);
    size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (at - static_cast<double>(below));
}

}  // namespace

Comparison compareInterleaved(const std::vector<Side*>& sides, const BurstPlan& plan) {
    Comparison result;
    const size_t count = sides.size();
    double slowest = 0;
    for (Side* side : sides) {
        double perUnit = 0;
        if (!warmUp(*side, plan.warmupSeconds, perUnit)) {
            result.error = "warm-up failed: " + side->failure();
            return result;
        }
        slowest = std::max(slowest, perUnit);
    }
    result.unitsPerBurst = static_cast<int>(std::clamp(plan.burstSeconds / std::max(slowest, 1e-9),
                                                       static_cast<double>(plan.minUnitsPerBurst),
                                                       static_cast<double>(plan.maxUnitsPerBurst)));
    std::vector<double> totalSeconds(count, 0);
    std::vector<std::vector<double>> ratios(count);
    std::vector<double> burst(count);
    for (int round = 0; round < plan.rounds; ++round) {
        // A B, then B A: no side always runs first, or right after the same one.
        for (size_t k = 0; k < count; ++k) {
            size_t s = round % 2 == 0 ? k : count - 1 - k;
            const double start = secondsNow();
            if (!sides[s]->units(result.unitsPerBurst)) {
                result.error = sides[s]->failure();
                return result;
            }
            burst[s] = secondsNow() - start;
            totalSeconds[s] += burst[s];
        }
        for (size_t b = 1; b < count; ++b) ratios[b].push_back(burst[b] / burst[0]);
    }
    const double units = static_cast<double>(result.unitsPerBurst) * plan.rounds;
    result.rates.resize(count);
    result.median.assign(count, 0);
    result.lowBound.assign(count, 0);
    result.highBound.assign(count, 0);
    for (size_t s = 0; s < count; ++s) result.rates[s].unitsPerSecond = units / totalSeconds[s];
    for (size_t b = 1; b < count; ++b) {
        result.median[b] = quantile(ratios[b], 0.5);
        const double spread = 0.98 / std::sqrt(static_cast<double>(ratios[b].size()));
        result.lowBound[b] = quantile(ratios[b], std::max(0.0, 0.5 - spread));
        result.highBound[b] = quantile(ratios[b], std::min(1.0, 0.5 + spread));
    }
    result.ok = true;
    return result;
}
