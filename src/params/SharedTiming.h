#pragma once

#include <atomic>

/** Process-wide sample rate as the parameters see it.

    Stand-in until the shared data object publishes the host's sample rate; the master unit
    writes it when the host prepares it.
*/
struct SharedTiming
{
    static constexpr double defaultSampleRate = 44100.0;

    static double getSampleRate() noexcept { return sampleRate.load (std::memory_order_relaxed); }
    static void setSampleRate (double rate) noexcept { sampleRate.store (rate, std::memory_order_relaxed); }

private:
    static inline std::atomic<double> sampleRate { defaultSampleRate };
};
