#pragma once

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <vector>

/** Times each audio block of a benchmark loop and reports the mean and the worst block as a share
    of the real-time budget of that block.

    With `explainSlowBlocks`, it also tells a block that waited from one that was held up: for every
    block it reads the thread's own CPU time and its counts of voluntary context switches (the block
    slept: a lock, a condition, a blocking call), involuntary ones (another task took the core) and
    page faults (first touch of fresh memory). The per-block reads happen outside the timed span.

    Benchmarks that change something now and then (a tempo, a design) call markChange() before the
    block that meets the change: the blocks from there on up to `changeWindow` are also kept by
    their distance from the change, and the timer reports the worst of them and, per distance, the
    median over every change of the run. A cost the change brings recurs at its distance in every
    change and shows in that median; a hold-up of the machine hits one change and does not. */
class BlockTimer
{
public:
    BlockTimer (benchmark::State& s, int blockSize, double sampleRate, bool explainSlowBlocks = false)
        : state (s), budgetSeconds (blockSize / sampleRate), explain (explainSlowBlocks)
    {
        if (explain)
        {
            times.reserve (reservedBlocks);
            for (auto& kept : afterChange)
                kept.reserve (reservedChanges);
        }
    }

    ~BlockTimer()
    {
        if (blocks == 0)
            return;
        state.counters["mean_budget_%"] = 100.0 * (total / (double) blocks) / budgetSeconds;
        state.counters["worst_budget_%"] = 100.0 * worst / budgetSeconds;
        if (! explain)
            return;
        state.counters["worst_cpu_budget_%"] = 100.0 * worstCpu / budgetSeconds;
        state.counters["worst_block_cpu_%"] = 100.0 * worstBlockCpu / budgetSeconds;
        state.counters["worst_block_index"] = (double) worstIndex;
        state.counters["blocks_waited"] = (double) waited;
        state.counters["blocks_preempted"] = (double) preempted;
        state.counters["blocks_faulted"] = (double) faulted;
        reportChanges();
        // The block only one in a thousand exceeds: a cost that recurs shows here, a rare hold-up
        // of the machine does not.
        if (! times.empty())
        {
            const auto at = times.begin() + (std::ptrdiff_t) ((times.size() - 1) * 999 / 1000);
            std::nth_element (times.begin(), at, times.end());
            state.counters["p99.9_budget_%"] = 100.0 * *at / budgetSeconds;
        }
    }

    /** Blocks after a change kept by their distance from it. */
    static constexpr int changeWindow = 16;

    /** The next timed block is the first to meet a change. */
    void markChange() noexcept
    {
        sinceChange = 0;
        ++changes;
    }

    /** Runs one block and returns how long it took, in seconds. */
    template <typename Fn>
    double time (Fn&& block)
    {
        Usage before;
        if (explain)
            before = Usage::now();
        const auto start = std::chrono::steady_clock::now();
        block();
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        if (explain)
        {
            const auto after = Usage::now();
            const double cpu = after.cpuSeconds - before.cpuSeconds;
            waited += after.voluntary > before.voluntary ? 1 : 0;
            preempted += after.involuntary > before.involuntary ? 1 : 0;
            faulted += after.faults > before.faults ? 1 : 0;
            worstCpu = std::max (worstCpu, cpu);
            if (times.size() < reservedBlocks)
                times.push_back (seconds);
            if (changes > 0 && sinceChange < changeWindow)
            {
                auto& kept = afterChange[(size_t) sinceChange];
                if (kept.size() < reservedChanges)
                    kept.push_back (seconds);
                worstAfterChange = std::max (worstAfterChange, seconds);
                worstCpuAfterChange = std::max (worstCpuAfterChange, cpu);
            }
            ++sinceChange;
            if (seconds > worst)
            {
                worstBlockCpu = cpu;
                worstIndex = blocks;
            }
        }
        total += seconds;
        worst = std::max (worst, seconds);
        ++blocks;
        return seconds;
    }

private:
    void reportChanges()
    {
        if (changes == 0)
            return;
        double worstMedian = 0.0;
        int at = 0;
        for (int d = 0; d < changeWindow; ++d)
        {
            auto& kept = afterChange[(size_t) d];
            if (kept.empty())
                continue;
            const auto middle = kept.begin() + (std::ptrdiff_t) (kept.size() / 2);
            std::nth_element (kept.begin(), middle, kept.end());
            if (*middle > worstMedian)
            {
                worstMedian = *middle;
                at = d;
            }
        }
        state.counters["changes"] = (double) changes;
        state.counters["change_worst_%"] = 100.0 * worstAfterChange / budgetSeconds;
        state.counters["change_worst_cpu_%"] = 100.0 * worstCpuAfterChange / budgetSeconds;
        state.counters["change_median_worst_%"] = 100.0 * worstMedian / budgetSeconds;
        state.counters["change_median_worst_at"] = (double) at;
    }

    struct Usage
    {
        double cpuSeconds = 0.0;
        long voluntary = 0, involuntary = 0, faults = 0;

        static Usage now()
        {
            Usage u;
            timespec cpu {};
            clock_gettime (CLOCK_THREAD_CPUTIME_ID, &cpu);
            u.cpuSeconds = (double) cpu.tv_sec + 1.0e-9 * (double) cpu.tv_nsec;
            rusage r {};
            getrusage (RUSAGE_THREAD, &r);
            u.voluntary = r.ru_nvcsw;
            u.involuntary = r.ru_nivcsw;
            u.faults = r.ru_minflt + r.ru_majflt;
            return u;
        }
    };

    static constexpr size_t reservedBlocks = 1 << 20;
    static constexpr size_t reservedChanges = 1 << 14;

    benchmark::State& state;
    std::vector<double> times;
    double budgetSeconds;
    bool explain;
    double total = 0.0, worst = 0.0;
    double worstCpu = 0.0, worstBlockCpu = 0.0;
    long worstIndex = 0;
    long blocks = 0, waited = 0, preempted = 0, faulted = 0;
    std::array<std::vector<double>, changeWindow> afterChange;
    double worstAfterChange = 0.0, worstCpuAfterChange = 0.0;
    long changes = 0;
    int sinceChange = changeWindow;
};
