#pragma once

// Timing for a shared machine: the two sides of a figure are timed in
// alternation, block against block, the order swapped every round, and the
// figure is the median of the rounds' ratios, so a burst of other work slows
// both sides of a round alike.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

namespace qel::bench {

// Seconds per operation of each side. The floor reports the median of its
// blocks and the subject that over the median of the rounds' ratios, so
// their ratio is the median ratio.
struct Paired {
    double subject = 0;
    double floor = 0;
};

using Block = std::function<double()>;  // runs one block, gives seconds per operation

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline Paired interleaved(const Block& subject, const Block& floor, int rounds = 101) {
    std::vector<double> floors;
    std::vector<double> ratios;  // floor over subject, per round
    subject();  // warm both up once
    floor();
    for (int round = 0; round < rounds; ++round) {
        double s = 0;
        double f = 0;
        if (round % 2 == 0) {
            s = subject();
            f = floor();
        } else {
            f = floor();
            s = subject();
        }
        if (s <= 0 || f <= 0) return {};
        floors.push_back(f);
        ratios.push_back(f / s);
    }
    const double floorTime = median(floors);
    return {floorTime / median(ratios), floorTime};
}

template <class F>
double perOperation(std::size_t operations, F&& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / static_cast<double>(operations);
}

}  // namespace qel::bench
