// Units that stop working on silence: a unit that tells its tail keeps sounding all of it, rests
// only once its input and output have been silent past it, and answers the next sound at once
// exactly as a unit that never rested would; a unit that may sound from silence always runs.

#include "framework/ChainTestHelpers.h"
#include "framework/BlockLevels.h"
#include "framework/TestUnit.h"
#include "realtime/SilenceRest.h"
#include "realtime/UiActivity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace rondivo::test;

namespace
{
constexpr double rate = 44100.0;
constexpr int block = 512;

/** out = in (L samples late) + 0.5 in (L + D samples late), L reported as latency: deterministic,
    its tail exactly D samples, longer than the settling blocks so that only the tail keeps the
    unit awake for its echo. It tells its tail only when asked to, so a twin that never rests
    gives the reference. Counts the blocks it processes. */
class EchoUnit : public InternalPlugin
{
public:
    static constexpr int latency = 100, echoDelay = 120000;
    /** Blocks from a sound to the end of its echo. */
    static constexpr int echoBlocks = (latency + echoDelay) / block + 2;

    explicit EchoUnit (bool tellsTail) : InternalPlugin (stereoEffectBuses()), tells (tellsTail)
    {
        initParams();
        loadDefaultPresetOnStart = false;
    }

    void prepareToPlay_internal (double, int) override
    {
        for (auto& line : lines)
            line.assign ((size_t) ringLength, 0.0f);
        writeAt = 0;
        setLatencySamples (latency);
    }

    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        ++blocksProcessed;
        const int n = buffer.getNumSamples();
        for (int c = 0; c < 2; ++c)
        {
            auto& line = lines[(size_t) c];
            float* x = buffer.getWritePointer (c);
            int w = writeAt;
            for (int i = 0; i < n; ++i)
            {
                line[(size_t) w] = x[i];
                x[i] = line[(size_t) ((w - latency + ringLength) % ringLength)]
                     + 0.5f * line[(size_t) ((w - latency - echoDelay + ringLength) % ringLength)];
                w = (w + 1) % ringLength;
            }
        }
        writeAt = (writeAt + n) % ringLength;
    }

    double getSilentTailSeconds() const override { return tells ? echoDelay / getSampleRate() : -1.0; }
    juce::Component* createNativeUI() override { return nullptr; }

    /** Prepares and gives the unit a play head, as a host does before the first block. */
    void start()
    {
        prepareToPlay (rate, block);
        setPlayHead (&playHead);
    }

    int blocksProcessed = 0;
    FixedPlayHead playHead;

private:
    static constexpr int ringLength = 1 << 17;
    const bool tells;
    std::array<std::vector<float>, 2> lines;
    int writeAt = 0;
};

/** A unit that gives a constant offset whatever comes in; `tail` is what it claims. */
class OffsetUnit : public InternalPlugin
{
public:
    explicit OffsetUnit (double claimedTail) : InternalPlugin (stereoEffectBuses()), tail (claimedTail)
    {
        initParams();
        loadDefaultPresetOnStart = false;
    }
    void prepareToPlay_internal (double, int) override {}
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        ++blocksProcessed;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::add (buffer.getWritePointer (c), 0.25f, buffer.getNumSamples());
    }
    double getSilentTailSeconds() const override { return tail; }
    juce::Component* createNativeUI() override { return nullptr; }

    const double tail;
    int blocksProcessed = 0;
};

/** A block of silence with, when `at` >= 0, a unit impulse at that sample in both channels. */
juce::AudioBuffer<float> impulseBlock (int at = -1, float value = 1.0f)
{
    auto b = constantBlock (block, 0.0f);
    if (at >= 0)
        for (int c = 0; c < 2; ++c)
            b.setSample (c, at, value);
    return b;
}

/** Runs the same block through both units and expects bit-identical outputs. */
::testing::AssertionResult sameBlock (InternalPlugin& a, InternalPlugin& b, juce::AudioBuffer<float> input, juce::MidiBuffer midi = {})
{
    auto other = input;
    auto otherMidi = midi;
    a.processBlock (input, midi);
    b.processBlock (other, otherMidi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < block; ++i)
            if (input.getSample (c, i) != other.getSample (c, i))
                return ::testing::AssertionFailure() << "channel " << c << " sample " << i << ": " << input.getSample (c, i)
                                                     << " where the unit that never rests gave " << other.getSample (c, i);
    return ::testing::AssertionSuccess();
}

/** The block in which the echo of an impulse at sample 0 of block 0 rests first: the input has
    been silent past latency and tail, and the output for the settling blocks after its last sound. */
int firstRestingBlock()
{
    const int lastSoundingBlock = (EchoUnit::latency + EchoUnit::echoDelay) / block;
    int k = lastSoundingBlock + 1 + SilenceRest::settleBlocks;
    while ((k - 1) * block < EchoUnit::latency + EchoUnit::echoDelay)
        ++k;
    return k;
}
} // namespace

TEST (SilenceRest, AUnitKeepsSoundingItsWholeTailAndRestsOnlyAfterIt)
{
    EchoUnit unit (true), reference (false);
    unit.start();
    reference.start();

    ASSERT_TRUE (sameBlock (unit, reference, impulseBlock (0)));
    const int restsAt = firstRestingBlock();
    for (int k = 1; k < restsAt; ++k)
    {
        auto in = impulseBlock();
        auto copy = in;
        juce::MidiBuffer midi;
        unit.processBlock (copy, midi);
        // The echo itself, where the tail puts it.
        const int echoAt = EchoUnit::latency + EchoUnit::echoDelay;
        if (k == echoAt / block)
            EXPECT_EQ (copy.getSample (0, echoAt % block), 0.5f);
        juce::MidiBuffer refMidi;
        reference.processBlock (in, refMidi);
        for (int i = 0; i < block; ++i)
            ASSERT_EQ (copy.getSample (0, i), in.getSample (0, i)) << "block " << k << " sample " << i;
        ASSERT_FALSE (unit.isRestingAtSilence()) << "rested in block " << k << ", before its tail and settling were over";
    }
    EXPECT_EQ (unit.blocksProcessed, restsAt);

    // From then on silence costs the unit nothing, and what comes out is still silence.
    for (int k = 0; k < 1000; ++k)
        ASSERT_TRUE (sameBlock (unit, reference, impulseBlock()));
    EXPECT_TRUE (unit.isRestingAtSilence());
    EXPECT_EQ (unit.blocksProcessed, restsAt);
    EXPECT_EQ (reference.blocksProcessed, restsAt + 1000);
    // The frame's own meter keeps falling with the silence it hands on.
    EXPECT_LT (unit.outputNode.outputRms[0], 1.0e-6f);
}

TEST (SilenceRest, SoundAfterARestComesThroughAtOnceAsIfTheUnitHadNeverRested)
{
    struct Case { const char* what; int at; float value; };
    const Case cases[] {
        { "a loud impulse at the block's start", 0, 1.0f },
        { "a quiet impulse late in the block", 500, 1.0e-4f },
        { "a sample whose echo is just above the silence threshold", 7, 4.0f * SilenceRest::threshold },
    };
    for (const auto& c : cases)
    {
        EchoUnit unit (true), reference (false);
        unit.start();
        reference.start();
        ASSERT_TRUE (sameBlock (unit, reference, impulseBlock (0)));
        for (int k = 0; k < firstRestingBlock() + 50; ++k)
            ASSERT_TRUE (sameBlock (unit, reference, impulseBlock()));
        ASSERT_TRUE (unit.isRestingAtSilence()) << c.what;
        const int before = unit.blocksProcessed;

        ASSERT_TRUE (sameBlock (unit, reference, impulseBlock (c.at, c.value))) << c.what;
        EXPECT_EQ (unit.blocksProcessed, before + 1) << c.what << ": the sound's own block was skipped";
        // Its echo follows through the blocks after, still the same.
        for (int k = 0; k < EchoUnit::echoBlocks; ++k)
            ASSERT_TRUE (sameBlock (unit, reference, impulseBlock())) << c.what << ", block " << k;
        EXPECT_EQ (unit.blocksProcessed, before + 1 + EchoUnit::echoBlocks) << c.what;
    }
}

TEST (SilenceRest, AUnitThatMaySoundFromSilenceNeverRests)
{
    struct Case { const char* what; double tail; };
    const Case cases[] {
        { "a unit that tells no tail", -1.0 },
        { "a unit whose tail is told too short: its output keeps it awake", 0.0 },
        { "a tail that is not a number", std::numeric_limits<double>::quiet_NaN() },
    };
    for (const auto& c : cases)
    {
        OffsetUnit unit (c.tail);
        unit.prepareToPlay (rate, block);
        FixedPlayHead head;
        unit.setPlayHead (&head);
        const int blocks = 3 * SilenceRest::settleBlocks;
        for (int k = 0; k < blocks; ++k)
        {
            auto b = impulseBlock();
            juce::MidiBuffer midi;
            unit.processBlock (b, midi);
            ASSERT_EQ (b.getSample (1, block - 1), 0.25f) << c.what << ", block " << k;
        }
        EXPECT_EQ (unit.blocksProcessed, blocks) << c.what;
        EXPECT_FALSE (unit.isRestingAtSilence()) << c.what;
    }
}

TEST (SilenceRest, MessagesAndNonNumbersReachARestingUnit)
{
    EchoUnit unit (true);
    unit.start();
    auto run = [&] (juce::AudioBuffer<float> b, juce::MidiBuffer midi = {})
    {
        unit.processBlock (b, midi);
        return b;
    };
    for (int k = 0; k < firstRestingBlock() + 5; ++k)
        run (impulseBlock());
    ASSERT_TRUE (unit.isRestingAtSilence());

    // A block that carries a message is processed; the silence before it still counts.
    int before = unit.blocksProcessed;
    juce::MidiBuffer cc;
    cc.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 3);
    run (impulseBlock(), cc);
    EXPECT_EQ (unit.blocksProcessed, before + 1);
    run (impulseBlock());
    EXPECT_EQ (unit.blocksProcessed, before + 1) << "a message restarted the wait for silence";
    EXPECT_TRUE (unit.isRestingAtSilence());

    // A non-number is no silence: the unit hears it, and the frame still lets no non-number out.
    before = unit.blocksProcessed;
    auto nan = impulseBlock (9, std::numeric_limits<float>::quiet_NaN());
    auto out = run (nan);
    EXPECT_EQ (unit.blocksProcessed, before + 1);
    EXPECT_FALSE (unit.isRestingAtSilence());
    for (int c = 0; c < 2; ++c)
        EXPECT_TRUE (BlockLevels::allFinite (out.getReadPointer (c), block));
}

// Resting inside a slot: the slot's and the chain's dry paths stay aligned with the unit's
// latency, so a chain at half mixes gives exactly what it gives with a unit that never rests.
TEST (SilenceRest, AChainAtHalfMixesSoundsAsWithAUnitThatNeverRests)
{
    SharedWithNativeEffects shared;
    const double savedRate = shared.shared->getSampleRate();
    const int savedBlock = shared.shared->getBlockSize();
    shared.shared->setSampleRateAndBlockSize (rate, block);

    EffectsHost resting, reference;
    EchoUnit* restingUnit = nullptr;
    for (auto* chain : { &resting, &reference })
    {
        chain->addEffect();
        auto* unit = new EchoUnit (chain == &resting);
        if (chain == &resting)
            restingUnit = unit;
        chain->getSlot (0)->effect->setPlugin (unit);
        chain->prepareToPlay (rate, block);
        unit->setPlayHead (&unit->playHead);
        chain->getSlot (0)->effect->mixParam.updateValue (0.5f, true, 0.0);
        chain->fxMix.updateValue (0.5f, true, 0.0);
    }

    auto both = [&] (juce::AudioBuffer<float> in) -> ::testing::AssertionResult
    {
        auto other = in;
        juce::MidiBuffer m1, m2;
        resting.applyEffects (in, m1);
        reference.applyEffects (other, m2);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                if (in.getSample (c, i) != other.getSample (c, i))
                    return ::testing::AssertionFailure() << "channel " << c << " sample " << i << ": " << in.getSample (c, i)
                                                         << " against " << other.getSample (c, i);
        return ::testing::AssertionSuccess();
    };

    ASSERT_TRUE (both (impulseBlock (5)));
    for (int k = 0; k < firstRestingBlock() + 100; ++k)
        ASSERT_TRUE (both (impulseBlock())) << "block " << k;
    EXPECT_TRUE (restingUnit->isRestingAtSilence());
    const int processed = restingUnit->blocksProcessed;
    EXPECT_LT (processed, firstRestingBlock() + 50);

    for (int k = 0; k < EchoUnit::echoBlocks; ++k)
        ASSERT_TRUE (both (impulseBlock (k == 0 ? 300 : -1))) << "after the rest, block " << k;
    EXPECT_EQ (restingUnit->blocksProcessed, processed + EchoUnit::echoBlocks);

    shared.shared->setSampleRateAndBlockSize (savedRate, savedBlock);
}

TEST (SilenceRest, TheEditorHearsOfEveryBlockWithSoundAndOfNoSilentOne)
{
    // The editor's tick slows while nothing moves: a block with sound in or out must be seen.
    EchoUnit unit (true);
    unit.start();
    juce::MidiBuffer midi;
    auto run = [&] (juce::AudioBuffer<float> b)
    {
        const auto before = UiActivity::count();
        unit.processBlock (b, midi);
        return UiActivity::count() != before;
    };

    EXPECT_TRUE (run (impulseBlock (block - 1))) << "sound coming in";
    EXPECT_TRUE (run (impulseBlock())) << "the input is silent, the unit's late copy of it sounds";
    for (int k = 0; k < EchoUnit::echoBlocks + SilenceRest::settleBlocks; ++k)
        run (impulseBlock());
    ASSERT_TRUE (unit.isRestingAtSilence());
    for (int k = 0; k < 10; ++k)
        EXPECT_FALSE (run (impulseBlock())) << "silence at rest, block " << k;
    EXPECT_TRUE (run (impulseBlock (block - 1, 1.0e-6f))) << "the first sound after the rest";

    // A unit that sounds from silence moves its meters on every block.
    OffsetUnit offset (-1.0);
    offset.prepareToPlay (rate, block);
    FixedPlayHead head;
    offset.setPlayHead (&head);
    for (int k = 0; k < 5; ++k)
    {
        auto b = impulseBlock();
        const auto before = UiActivity::count();
        offset.processBlock (b, midi);
        EXPECT_NE (UiActivity::count(), before) << "block " << k;
    }
}
