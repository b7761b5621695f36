#pragma once

#include "framework/InternalPlugin.h"
#include "framework/TestUnit.h"
#include "params/ParamTestHost.h"
#include "support/TestSupport.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

namespace rondivo::test
{
/** An effect made by its registry code, prepared, on a shared host transport that moves on by
    each block's length at a set tempo and metre, with a wall clock that moves with the audio.
    Runs signals through it in blocks and keeps what came out. */
struct TimedEffectRig
{
    TimedEffectRig (int typeCode, double sampleRate = 44100.0, int preparedBlock = 512)
        : unit (InternalPlugin::CreatePluginInstance (typeCode)), rate (sampleRate), blockSize (preparedBlock)
    {
        savedPosition = unit->sharedData->playHead.getStoredPosition();
        savedRate = unit->sharedData->getSampleRate();
        savedBlock = unit->sharedData->getBlockSize();
        unit->sharedData->setSampleRateAndBlockSize (rate, blockSize);
        publishPosition();
        unit->prepareToPlay (rate, blockSize);
        unit->setPlayHead (&playHead);
    }

    ~TimedEffectRig()
    {
        unit->sharedData->playHead.setPosition (savedPosition);
        unit->sharedData->setSampleRateAndBlockSize (savedRate, savedBlock);
    }

    template <typename Unit>
    Unit& as() { return *static_cast<Unit*> (unit.get()); }

    MidiParam& param (int index) { return *unit->getControlParameter (index); }

    /** The host position every block reports: tempo (none when empty), numerator (no time
        signature when empty) and whether it carries a position in quarter notes. */
    void publishPosition()
    {
        juce::AudioPlayHead::PositionInfo p;
        if (bpm)
            p.setBpm (*bpm);
        if (numerator)
            p.setTimeSignature (juce::AudioPlayHead::TimeSignature { *numerator, 4 });
        if (hasPosition)
            p.setPpqPosition (ppq);
        p.setIsPlaying (true);
        unit->sharedData->playHead.setPosition (p);
    }

    /** One block through the unit's frame; the transport and the clock move on by its length. */
    void process (juce::AudioBuffer<float>& block)
    {
        publishPosition();
        juce::MidiBuffer midi;
        unit->processBlock (block, midi);
        const double seconds = block.getNumSamples() / rate;
        if (bpm && movePosition)
            ppq += seconds * *bpm / 60.0;
        elapsed += seconds;
        clock.advance ((juce::uint32) (elapsed * 1000.0) - clockMs);
        clockMs = (juce::uint32) (elapsed * 1000.0);
    }

    /** Runs `total` samples of a signal (channel, sample index from the start of this run) in
        blocks of `block`, and returns the output per channel. */
    std::vector<std::vector<float>> run (int total, const std::function<float (int, int)>& signal, int block = 0, int channels = 2)
    {
        block = block > 0 ? block : blockSize;
        std::vector<std::vector<float>> out ((size_t) channels, std::vector<float> ((size_t) total));
        juce::AudioBuffer<float> buffer (channels, block);
        for (int start = 0; start < total; start += block)
        {
            const int n = juce::jmin (block, total - start);
            buffer.setSize (channels, n, false, false, true);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (c, i, signal (c, start + i));
            process (buffer);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    out[(size_t) c][(size_t) (start + i)] = buffer.getSample (c, i);
        }
        return out;
    }

    /** Silence in, output out. */
    std::vector<std::vector<float>> runSilence (int total, int block = 0)
    {
        return run (total, [] (int, int) { return 0.0f; }, block);
    }

    /** A sine of an amplitude on one channel (-1: both) for `length` samples, silence after. */
    static std::function<float (int, int)> toneBurst (double hz, double sampleRate, int length, int channel = 0, float amplitude = 1.0f)
    {
        return [=] (int c, int i) {
            if (i >= length || (channel >= 0 && c != channel))
                return 0.0f;
            return amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / sampleRate);
        };
    }

    /** Blocks of odd lengths (1 to 4096) in 2, 4 and 1 channels, the tempo switching between 60 and
        120 bpm, one block carrying `poison` on its last channel; `beforeBlock (k)` runs before
        the k-th length. Returns the heap allocations the blocks made; any non-finite output
        sample fails the test. */
    std::size_t runOddBlocks (float poison, const std::function<void (int)>& beforeBlock = {})
    {
        juce::AudioBuffer<float> storage (4, 4096);
        ScopedAllocationCounter allocations;
        int k = 0;
        for (int n : { 1, 7, 511, 512, 513, 4096, 64, 4096, 300 })
        {
            bpm = k % 2 == 0 ? 60.0 : 120.0;
            if (beforeBlock)
                beforeBlock (k);
            ++k;
            for (int channels : { 2, 4, 1 })
            {
                juce::AudioBuffer<float> view (storage.getArrayOfWritePointers(), channels, n);
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < n; ++i)
                        view.setSample (c, i, 0.25f * std::sin (0.05f * (float) i));
                if (n == 511)
                    view.setSample (channels - 1, 10, poison);
                process (view);
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < n; ++i)
                        if (! std::isfinite (view.getSample (c, i)))
                        {
                            ADD_FAILURE() << "non-finite output in a block of " << n << " x " << channels;
                            return allocations.count();
                        }
            }
        }
        return allocations.count();
    }

    static float rmsOf (const std::vector<float>& v, int start, int length)
    {
        double sum = 0.0;
        for (int i = start; i < start + length; ++i)
            sum += (double) v[(size_t) i] * v[(size_t) i];
        return (float) std::sqrt (sum / juce::jmax (1, length));
    }

    static float peakOf (const std::vector<float>& v, int start, int length)
    {
        float peak = 0.0f;
        for (int i = start; i < start + length; ++i)
            peak = juce::jmax (peak, std::abs (v[(size_t) i]));
        return peak;
    }

    /** First, so the unit is made with the test's clock already in place. */
    FakeParamClock clock;
    std::unique_ptr<InternalPlugin> unit;
    double rate;
    int blockSize;
    FixedPlayHead playHead;
    std::optional<double> bpm { 120.0 };
    std::optional<int> numerator { 4 };
    bool hasPosition = true, movePosition = true;
    double ppq = 0.0, elapsed = 0.0;
    juce::uint32 clockMs = 0;
    juce::AudioPlayHead::PositionInfo savedPosition;
    double savedRate = 0.0;
    int savedBlock = 0;
};
} // namespace rondivo::test
