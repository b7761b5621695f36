#pragma once

// Shared rig of the display benchmarks: each iteration feeds a component (untimed), then times
// one frame of it painting into an image of its size; mean and worst frame in milliseconds.
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>

namespace paintbench
{
/** feed () queues the frame's values; frame () may run the component's timer before the paint. */
template <typename Feed, typename Frame>
void timeFrames (benchmark::State& state, juce::Component& component, Feed&& feed, Frame&& frame)
{
    juce::Image canvas (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    double worst = 0.0, total = 0.0;
    long frames = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        feed();
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        frame();
        juce::Graphics g (canvas);
        component.paintEntireComponent (g, false);
        const double ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        worst = std::max (worst, ms);
        total += ms;
        ++frames;
    }
    if (frames > 0)
    {
        state.counters["mean_ms"] = total / frames;
        state.counters["worst_ms"] = worst;
    }
}
} // namespace paintbench
