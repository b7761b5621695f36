// Designs exchanged from the message thread while another thread runs blocks: part of the
// ThreadSanitizer program too.
#include "effects/dynamics/DynFilterProcessor.h"

#include "framework/TestUnit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace
{
/** Runs 64-sample blocks of equal random channels through a unit on a thread of its own, the
    way a host's audio thread would, counting blocks whose channels came out unequal or not
    finite. `beforeBlock` runs on that thread ahead of each block (host automation). */
class BlocksOnAnotherThread
{
public:
    static constexpr int blockSize = 64;

    BlocksOnAnotherThread (DynFilterProcessor& u, int seed, std::function<void (juce::Random&)> beforeBlock = {})
        : unit (u), thread ([this, seed, hook = std::move (beforeBlock)] { run (seed, hook); })
    {
    }

    ~BlocksOnAnotherThread() { stop(); }

    /** Lets the thread run a few more blocks, so it picks up the last change, then ends it. */
    void stop()
    {
        if (! thread.joinable())
            return;
        const int seen = blocks.load();
        while (blocks.load() < seen + 4)
            std::this_thread::yield();
        done = true;
        thread.join();
    }

    std::atomic<int> blocks { 0 }, lopsided { 0 }, notFinite { 0 };

private:
    void run (int seed, const std::function<void (juce::Random&)>& beforeBlock)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (seed);
        while (! done.load())
        {
            if (beforeBlock)
                beforeBlock (random);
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
                if (! std::isfinite (buffer.getSample (0, i)) || ! std::isfinite (buffer.getSample (1, i)))
                    ++notFinite;
            }
            ++blocks;
        }
    }

    DynFilterProcessor& unit;
    std::atomic<bool> done { false };
    std::thread thread;
};

// Designs whose Gain and Res reach different kinds: gain, stop band, ripple; octaves, Q, slope.
constexpr int designPairs[][2] { { 1, 1 }, { 1, 6 }, { 2, 4 }, { 3, 2 }, { 4, 8 }, { 5, 1 }, { 6, 5 }, { 7, 2 }, { 8, 1 }, { 8, 2 } };

/** A dynamic filter prepared at 48 kHz with a play head, as a host leaves it. */
struct PreparedDynFilter
{
    PreparedDynFilter()
    {
        unit.prepareToPlay (48000.0, BlocksOnAnotherThread::blockSize);
        unit.setPlayHead (&playHead);
    }

    rondivo::test::FixedPlayHead playHead; // outlives the unit that points at it
    DynFilterProcessor unit;
};
} // namespace

TEST (DynFilterSwapTest, TenThousandDesignSwapsWhileBlocksRunKeepBothChannels)
{
    constexpr int swaps = 10000;

    PreparedDynFilter rig;
    auto& unit = rig.unit;

    // Equal channels in: a block that ran one channel only comes out with unequal channels.
    BlocksOnAnotherThread audio (unit, 1);
    for (int s = 0; s < swaps; ++s)
    {
        const auto& pair = designPairs[s % 10];
        ASSERT_TRUE (unit.selectDesign (pair[0], pair[1]));
        if (s % 100 == 0)
            unit.applyControl (DynFilterProcessor::freqIndex);
    }
    audio.stop();

    EXPECT_GT (audio.blocks.load(), 0);
    EXPECT_EQ (audio.lopsided.load(), 0);
    EXPECT_EQ (audio.notFinite.load(), 0);
    EXPECT_EQ (unit.getFamily(), 8);
    EXPECT_EQ (unit.getType(), 2);
}

// Gain and Res take the range of whatever the design gives them; a host automating them from its
// audio thread meanwhile must convert through whole ranges, and the design must stay finite.
TEST (DynFilterSwapTest, ControlsAutomatedWhileDesignChangesReRangeThem)
{
    constexpr int swaps = 4000;

    PreparedDynFilter rig;
    auto& unit = rig.unit;
    auto* gain = unit.getControlParameter (DynFilterProcessor::gainIndex);
    auto* res = unit.getControlParameter (DynFilterProcessor::resIndex);
    ASSERT_NE (gain, nullptr);
    ASSERT_NE (res, nullptr);

    std::atomic<int> notFiniteValues { 0 };
    BlocksOnAnotherThread audio (unit, 3, [&] (juce::Random& random)
    {
        gain->setValue (random.nextFloat());
        res->setValue (random.nextFloat());
        if (! std::isfinite (gain->getValue()) || ! std::isfinite (res->getValue()))
            ++notFiniteValues;
    });
    for (int s = 0; s < swaps; ++s)
    {
        const auto& pair = designPairs[s % 10];
        ASSERT_TRUE (unit.selectDesign (pair[0], pair[1]));
    }
    audio.stop();

    EXPECT_GT (audio.blocks.load(), 0);
    EXPECT_EQ (audio.notFinite.load(), 0);
    EXPECT_EQ (notFiniteValues.load(), 0);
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
