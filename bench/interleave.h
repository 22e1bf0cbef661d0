// Interleaved measurement: the sides of one comparison run alternately in
// short bursts of the same number of units (requests, or frames written and
// read back), so that each burst of the measured side has a burst of every
// baseline right beside it in time. Memory throughput on a shared machine
// changes several times within a second; a ratio of two neighbouring bursts
// is stable where separate runs are not. The ratio reported is the median
// over the rounds of (baseline burst time / measured burst time), that is
// measured rate / baseline rate.
#pragma once

#include <string>
#include <vector>

// One side of a comparison. units(n) does n units of its work and returns
// false when a unit failed (the comparison then stops with an error).
class Side {
public:
    virtual ~Side() = default;
    virtual bool units(int n) = 0;
    virtual std::string failure() const { return {}; }
};

struct BurstPlan {
    double burstSeconds = 0.03;  // length of one burst of the slowest side
    int minUnitsPerBurst = 8;    // so that a burst of slow units is not one or two of them
    int rounds = 80;             // measured rounds after the warm-up
    double warmupSeconds = 0.3;  // per side, also used to size the bursts
    int maxUnitsPerBurst = 100000;
};

struct SideRate {
    double unitsPerSecond = 0;  // over all measured bursts of the side
};

struct Comparison {
    bool ok = false;
    std::string error;
    int unitsPerBurst = 0;
    std::vector<SideRate> rates;  // one per side, side 0 first
    // For each baseline b >= 1: the median of the per-round ratio
    // rate(side 0) / rate(side b), and the bounds between which the median
    // lies with 95% confidence (the order statistics n/2 -+ 0.98 sqrt(n));
    // index 0 unused.
    std::vector<double> median, lowBound, highBound;
};

// Side 0 is the measured one; every other side is a baseline.
Comparison compareInterleaved(const std::vector<Side*>& sides, const BurstPlan& plan);

double secondsNow();
