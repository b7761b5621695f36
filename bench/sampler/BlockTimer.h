#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

/** Times each audio block of a benchmark loop and reports the mean and the worst block as a share
    of the real-time budget of that block. */
class BlockTimer
{
public:
    BlockTimer (benchmark::State& s, int blockSize, double sampleRate)
        : state (s), budgetSeconds (blockSize / sampleRate) {}

    ~BlockTimer()
    {
        if (blocks == 0)
            return;
        state.counters["mean_budget_%"] = 100.0 * (total / (double) blocks) / budgetSeconds;
        state.counters["worst_budget_%"] = 100.0 * worst / budgetSeconds;
    }

    template <typename Fn>
    void time (Fn&& block)
    {
        const auto start = std::chrono::steady_clock::now();
        block();
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        total += seconds;
        worst = std::max (worst, seconds);
        ++blocks;
    }

private:
    benchmark::State& state;
    double budgetSeconds;
    double total = 0.0, worst = 0.0;
    long blocks = 0;
};
