// Designs exchanged from the message thread while another thread runs blocks: part of the
// ThreadSanitizer program too.
#include "effects/dynamics/DynFilterProcessor.h"

#include "framework/TestUnit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST (DynFilterSwapTest, TenThousandDesignSwapsWhileBlocksRunKeepBothChannels)
{
    constexpr int swaps = 10000;
    constexpr int blockSize = 64;

    DynFilterProcessor unit;
    rondivo::test::FixedPlayHead playHead;
    unit.prepareToPlay (48000.0, blockSize);
    unit.setPlayHead (&playHead);

    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 }, lopsided { 0 }, notFinite { 0 };

    // Equal channels in: a block that ran one channel only comes out with unequal channels.
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (1);
        while (! done.load())
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const float v = 0.5f * (random.nextFloat() - 0.5f);
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, v);
            }
            unit.processBlock (buffer, midi);
            for (int i = 0; i < blockSize; ++i)
            {
                if (buffer.getSample (0, i) != buffer.getSample (1, i))
                    ++lopsided;
                if (! std::isfinite (buffer.getSample (0, i)))
                    ++notFinite;
            }
            ++blocks;
        }
    });

    const int pairs[][2] { { 1, 1 }, { 1, 6 }, { 2, 4 }, { 3, 2 }, { 4, 8 }, { 5, 1 }, { 6, 5 }, { 7, 2 }, { 8, 1 }, { 8, 2 } };
    for (int s = 0; s < swaps; ++s)
    {
        const auto& pair = pairs[s % 10];
        ASSERT_TRUE (unit.selectDesign (pair[0], pair[1]));
        if (s % 100 == 0)
            unit.applyControl (DynFilterProcessor::freqIndex);
    }

    // Let the audio thread pick up the last design before stopping.
    const int seen = blocks.load();
    while (blocks.load() < seen + 4)
        std::this_thread::yield();
    done = true;
    audio.join();

    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (lopsided.load(), 0);
    EXPECT_EQ (notFinite.load(), 0);
    EXPECT_EQ (unit.getFamily(), 8);
    EXPECT_EQ (unit.getType(), 2);
}

// Gain and Res take the range of whatever the design gives them; a host automating them from its
// audio thread meanwhile must convert through whole ranges, and the design must stay finite.
TEST (DynFilterSwapTest, ControlsAutomatedWhileDesignChangesReRangeThem)
{
    constexpr int swaps = 4000;
    constexpr int blockSize = 64;

    DynFilterProcessor unit;
    rondivo::test::FixedPlayHead playHead;
    unit.prepareToPlay (48000.0, blockSize);
    unit.setPlayHead (&playHead);
    auto* gain = unit.getControlParameter (DynFilterProcessor::gainIndex);
    auto* res = unit.getControlParameter (DynFilterProcessor::resIndex);
    ASSERT_NE (gain, nullptr);
    ASSERT_NE (res, nullptr);

    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 }, notFinite { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (3);
        while (! done.load())
        {
            gain->setValue (random.nextFloat());
            res->setValue (random.nextFloat());
            for (int i = 0; i < blockSize; ++i)
            {
                const float v = 0.5f * (random.nextFloat() - 0.5f);
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, v);
            }
            unit.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        ++notFinite;
            if (! std::isfinite (gain->getValue()) || ! std::isfinite (res->getValue()))
                ++notFinite;
            ++blocks;
        }
    });

    // Designs whose Gain and Res reach different kinds: gain, stop band, ripple; octaves, Q, slope.
    const int pairs[][2] { { 1, 1 }, { 1, 6 }, { 2, 4 }, { 3, 2 }, { 4, 8 }, { 5, 1 }, { 6, 5 }, { 7, 2 }, { 8, 1 }, { 8, 2 } };
    for (int s = 0; s < swaps; ++s)
    {
        const auto& pair = pairs[s % 10];
        ASSERT_TRUE (unit.selectDesign (pair[0], pair[1]));
    }

    const int seen = blocks.load();
    while (blocks.load() < seen + 4)
        std::this_thread::yield();
    done = true;
    audio.join();

    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (notFinite.load(), 0);
    // The last design's ranges hold the values the host left.
    for (auto* p : { gain, res })
    {
        const auto& range = p->getSharedValue()->getCurrentRange();
        EXPECT_GE (p->getPlainValue(), range.start) << p->getName (20);
        EXPECT_LE (p->getPlainValue(), range.end) << p->getName (20);
    }
    const auto design = unit.getDesign();
    for (int i = 0; i < design.getNumParams(); ++i)
        EXPECT_TRUE (std::isfinite (design.getParam (i))) << i;
}
