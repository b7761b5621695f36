#include "params/ParameterAutomator.h"

#include "framework/TestUnit.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// A unit runs its parameters' automators on one thread while the message thread does what the
// automation panel does: makes automators for parameters that have none, switches them on and
// off, moves their rate, skew and phase and picks wave shapes, with the shared sample rate
// changing underneath. Built a second time with ThreadSanitizer (build-tsan), where any data
// race ends the run.

TEST (ParameterAutomatorRaceTest, AutomatorsMadeAndEditedWhileTheirUnitRuns)
{
    juce::SharedResourcePointer<MySharedData> shared;
    const double savedRate = shared->getSampleRate();
    const int savedBlock = shared->getBlockSize();

    constexpr int numParams = 32, blockSize = 128;
    rondivo::test::TestUnit unit (numParams);
    unit.start (44100.0, blockSize);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            buffer.clear();
            unit.processBlock (buffer, midi);
            ++blocks;
        }
    });

    const double rates[] { 44100.0, 48000.0, 96000.0 };
    juce::Random random (7);
    for (int round = 0; round < 120; ++round)
    {
        auto* p = unit.getControlParameter (round % numParams);
        auto& automator = p->getOrCreateAutomator();
        automator.setAutomating (round % 3 != 0);
        automator.rateValue->storeAndNotify (0.1f + random.nextFloat());
        automator.skewValue->storeAndNotify (random.nextFloat() * 100.0f);
        automator.phaseValue->storeAndNotify (random.nextFloat() * 360.0f - 180.0f);
        automator.waveGenerator.setWaveType (round % 6);

        if (round % 10 == 0)
            shared->setSampleRateAndBlockSize (rates[(round / 10) % 3], blockSize);

        while (blocks.load() < round)
            std::this_thread::yield();
        rondivo::test::pumpMessages (1);
    }

    stop = true;
    audio.join();

    // The automators that were left on moved their parameters, within range.
    int moved = 0;
    for (int i = 0; i < numParams; ++i)
    {
        auto* p = unit.getControlParameter (i);
        ASSERT_NE (p->automator, nullptr);
        const float v = p->getPlainValue();
        EXPECT_TRUE (v >= 0.0f && v <= 1.0f) << i;
        moved += p->isAutomating() && v != 0.0f ? 1 : 0;
    }
    EXPECT_GT (moved, 0);
    shared->setSampleRateAndBlockSize (savedRate, savedBlock);
}
