// Responses are read and handed to the unit on another thread while blocks run: nothing races,
// every block stays finite and bounded and sounds, and once the loads stop the last file is the
// one heard.

#include "effects/modulation/FIRImpulseFilter.h"

#include "effects/modulation/ImpulseTestFiles.h"
#include "effects/modulation/ModulationRig.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

TEST (ConvolutionSwapRaceTest, ResponsesSwappedWhileBlocksRun)
{
    rondivo::test::TempFolder files;
    // Long enough to reach past the engine's short partitions into its long ones.
    const auto first = rondivo::test::writeSampleTaps (files / "first.wav", 44100.0, 6000, { { 0, 1.0f }, { 3000, 0.5f } });
    const auto second = rondivo::test::writeSampleTaps (files / "second.wav", 44100.0, 6000, { { 0, 1.0f }, { 5000, -0.5f } });

    rondivo::test::ModulationRig<ConvolutionProcessor> rig (128);
    std::atomic<bool> done { false };
    std::atomic<int> refused { 0 };
    std::thread loader ([&] {
        for (int i = 0; i < 40; ++i)
        {
            if (! rig.unit.loadImpulseFromFile (i % 2 == 0 ? first : second))
                ++refused;
            // The name is read while blocks run too (the editor's question).
            if (rig.unit.getImpulseFile().isEmpty())
                ++refused;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        done = true;
    });

    juce::Random random (5);
    int blocks = 0;
    while (! done.load() || blocks < 50)
    {
        auto block = rondivo::test::signalOf (2, 128, [&] (int, int) { return random.nextFloat() - 0.5f; });
        rig.process (block);
        // Two taps normalised to an energy of 1/8 cannot lift noise of ±0.5 past 1.
        ASSERT_LT (block.getMagnitude (0, 128), 1.0f) << "block " << blocks;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 128; ++i)
                ASSERT_TRUE (std::isfinite (block.getSample (c, i)));
        ++blocks;
    }
    loader.join();
    EXPECT_EQ (refused.load(), 0);
    EXPECT_EQ (rig.unit.getImpulseFile(), second.getFullPathName());

    // The last response is the one heard: its tap at 5000, none at 3000.
    const float tap = (float) (-0.5 * 0.125 / std::sqrt (1.25));
    ASSERT_TRUE (rondivo::test::pumpUntil ([&] {
        const auto out = rig.run (rondivo::test::impulseAt (0, 6144), 128);
        return std::abs (out.getSample (0, 5000) - tap) < 1.0e-5f && std::abs (out.getSample (0, 3000)) < 1.0e-5f;
    }, 10000));
}

TEST (ConvolutionSwapRaceTest, AThousandSwapsDuringPlayNeverSilenceABlockNorAllocate)
{
    // Two short responses that both answer at once: whichever plays, or any mix of the two in a
    // crossfade, a steady input comes out at a level near its own, never silent.
    rondivo::test::TempFolder files;
    const auto first = rondivo::test::writeSampleTaps (files / "first.wav", 44100.0, 300, { { 0, 1.0f }, { 200, 0.25f } });
    const auto second = rondivo::test::writeSampleTaps (files / "second.wav", 44100.0, 300, { { 0, 1.0f }, { 250, -0.25f } });

    constexpr int swaps = 1000, block = 128;
    rondivo::test::ModulationRig<ConvolutionProcessor> rig (block);
    const int before = rig.unit.swapCount.load();
    std::atomic<bool> done { false };
    std::atomic<int> refused { 0 };
    std::thread loader ([&] {
        for (int i = 0; i < swaps; ++i)
        {
            const int taken = rig.unit.swapCount.load();
            if (! rig.unit.loadImpulseFromFile (i % 2 == 0 ? first : second))
                ++refused;
            // Most loads overtake each other; every tenth waits until the audio thread has
            // taken a response up, so blocks run across at least a hundred handovers.
            for (int wait = 0; i % 10 == 0 && wait < 10000 && rig.unit.swapCount.load() <= taken; ++wait)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        done = true;
    });

    int blocks = 0, quiet = 0;
    std::size_t allocations = 0;
    while (! done.load() || blocks < 200)
    {
        auto in = rondivo::test::signalOf (2, block, [] (int, int i) { return 0.5f * (float) std::sin (0.07 * i); });
        // Now and then a bad sample: that block comes out silent and clears the engines while
        // the loads go on.
        const bool bad = blocks % 97 == 50;
        if (bad)
            in.setSample (1, 3, std::numeric_limits<float>::quiet_NaN());
        {
            rondivo::test::ScopedAllocationCounter counter;
            rig.process (in);
            allocations += counter.count();
        }
        // Either response brings the input's level (0.35) to about 0.04; a quarter of that
        // is far from it, and far above silence.
        if (! bad && (in.getRMSLevel (0, 0, block) < 0.01f || in.getRMSLevel (1, 0, block) < 0.01f))
            ++quiet;
        ++blocks;
    }
    loader.join();

    EXPECT_EQ (refused.load(), 0);
    EXPECT_EQ (quiet, 0) << "of " << blocks << " blocks";
    EXPECT_EQ (allocations, 0u);
    // Responses overtaken before the audio thread came to them are skipped, not queued.
    EXPECT_GE (rig.unit.swapCount.load() - before, swaps / 10);

    // Once the loads stop, the last one is heard: its tap at 250, none at 200.
    const float tap = (float) (-0.25 * 0.125 / std::sqrt (1.0625));
    ASSERT_TRUE (rondivo::test::pumpUntil ([&] {
        const auto out = rig.run (rondivo::test::impulseAt (0, 1024), block);
        return std::abs (out.getSample (0, 250) - tap) < 1.0e-5f && std::abs (out.getSample (0, 200)) < 1.0e-5f;
    }, 10000));
}
