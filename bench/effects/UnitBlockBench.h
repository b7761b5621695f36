#pragma once

// Shared rig of the effect benchmarks: a unit prepared at 48 kHz runs noise blocks of 128 stereo
// samples through its frame, timed block by block against the real-time budget.
#include "../sampler/BlockTimer.h"
#include "support/CoreToItself.h"

#include "framework/InternalPlugin.h"

#include <benchmark/benchmark.h>

#include <optional>
#include <thread>
#include <type_traits>

namespace unitbench
{
constexpr double rate = 48000.0;
constexpr int blockSize = 128;

/** Fills every channel of a buffer, one after the other, with noise at a quarter of full scale. */
inline void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, 0.25f * (random.nextFloat() * 2.0f - 1.0f));
}

struct PlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return PositionInfo {}; }
};

/** Runs noise blocks through a unit that is already prepared; `beforeBlock` may move it, timed
    with the block when timeBeforeBlock is set. A `beforeBlock` that returns a bool says with true
    that the block meets a change (see BlockTimer::markChange). */
template <typename BeforeBlock>
void runPreparedBlocks (benchmark::State& state, InternalPlugin& unit, BeforeBlock&& beforeBlock, bool timeBeforeBlock,
                        bool explainSlowBlocks = false)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (7);
    long block = 0;

    BlockTimer timer (state, blockSize, rate, explainSlowBlocks);
    for (auto _ : state)
    {
        if (! timeBeforeBlock)
        {
            if constexpr (std::is_same_v<decltype (beforeBlock (block)), bool>)
            {
                if (beforeBlock (block))
                    timer.markChange();
            }
            else
            {
                beforeBlock (block);
            }
        }
        fillNoise (buffer, random);
        timer.time ([&] {
            if (timeBeforeBlock)
                beforeBlock (block);
            unit.processBlock (buffer, midi);
        });
        ++block;
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}

/** Runs noise blocks through a unit, prepared here; `beforeBlock` (untimed) may move it. With
    `explainSlowBlocks` the worst block's own CPU time and the blocks the machine held up are
    reported too (see BlockTimer). */
template <typename BeforeBlock>
void runNoiseBlocks (benchmark::State& state, InternalPlugin& unit, BeforeBlock&& beforeBlock, bool explainSlowBlocks = false)
{
    PlayHead playHead;
    unit.prepareToPlay (rate, blockSize);
    unit.setPlayHead (&playHead);
    std::optional<CoreToItself> core;   // once the unit's threads exist
    if (explainSlowBlocks)
        core.emplace().report (state);
    runPreparedBlocks (state, unit, beforeBlock, false, explainSlowBlocks);
}

/** Runs noise blocks through a unit, prepared here, on a thread standing in for the host's
    audio thread (the bench's own thread is the message thread). `move` runs on that thread
    before every block and is timed with it, as host automation is: the unit's reaction to a
    control is part of the block's cost. */
template <typename Move>
void runBlocksMovedOnAudioThread (benchmark::State& state, InternalPlugin& unit, Move&& move)
{
    PlayHead playHead;
    unit.prepareToPlay (rate, blockSize);
    unit.setPlayHead (&playHead);
    std::thread audio ([&] { runPreparedBlocks (state, unit, move, true); });
    audio.join();
}

/** Runs a unit through the noise-block rig with the host at 120 bpm in 4/4 on the shared rate. */
inline void runAtTempo (benchmark::State& state, InternalPlugin& unit)
{
    juce::AudioPlayHead::PositionInfo position;
    position.setBpm (120.0);
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    unit.sharedData->playHead.setPosition (position);
    unit.sharedData->setSampleRateAndBlockSize (rate, blockSize);
    runNoiseBlocks (state, unit, [] (long) {});
}

/** Noise blocks through an anchor's processing with the same timing as the units. */
template <typename Process>
void runPlainBlocks (benchmark::State& state, Process&& process)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (7);
    BlockTimer timer (state, blockSize, rate);
    for (auto _ : state)
    {
        fillNoise (buffer, random);
        timer.time ([&] { process (buffer); });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}
} // namespace unitbench
