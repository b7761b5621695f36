/*
 * Drives BPMShifter directly and reads the source position back out of the rendered audio: in the
 * ramp source a sample's value gives its index, so a slip of one sample shows as a wrong value.
 * The fixture hands the shifter a source and a block of per-sample rates, moves it with
 * resetToPosition or queueJump, then calls renderBlock under renderLock. After each render the
 * tests compare the output buffer with a computed expectation, and often playPosition too, since
 * the next block continues from it. Parameter tests bypass rendering and check the effective tempo
 * and rate.
 */
#include "sampler/BPMShifter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 44100.0;
constexpr int block = 512;

/** Sample k holds k x rampScale: the reader zeroes values beyond +-100, so the ramp is scaled down. */
constexpr float rampScale = 1.0e-3f;

// The right channel is the negated left one, so swapped or duplicated channels cannot pass. Sample
// 100000 holds 100, the reader's limit, so value comparisons must stay below that index; the
// highest one here is near 50411.
juce::AudioBuffer<float> rampSource (int length)
{
    juce::AudioBuffer<float> b (2, length);
    for (int i = 0; i < length; ++i)
    {
        b.setSample (0, i, (float) i * rampScale);
        b.setSample (1, i, -(float) i * rampScale);
    }
    return b;
}

struct BPMShifterTest : ::testing::Test
{
    BPMShifter shifter;
    juce::AudioBuffer<float> source = rampSource (200000);
    juce::AudioBuffer<float> out { 2, block };
    juce::Array<float> rates;

    void SetUp() override
    {
        shifter.prepare (rate, block);
        shifter.setInputBuffer (&source);
        // The resize has to come before setRates, which only overwrites elements that already
        // exist and would do nothing on an empty array.
        rates.resize (block);
        setRates (1.0f);
    }

    void setRates (float r)
    {
        for (auto& x : rates)
            x = r;
    }

    /** Renders one block the way the player does, holding renderLock. */
    void render()
    {
        // Clearing first keeps the previous block's samples out of the result.
        out.clear();
        const juce::ScopedLock sl (shifter.renderLock);
        shifter.renderBlock (rates, out, 1.0f);
    }

    /** Starts playback at a position and lets the fade-in and the jump tail die away. */
    void settleAt (double position)
    {
        // Eight blocks are 4096 samples, longer than the 882-sample fade-in (20 ms) and the
        // 2205-sample tail (50 ms). The position moves on meanwhile: at rate 1, settleAt (1000)
        // ends at 5096, so tests read playPosition afterwards instead of assuming the argument.
        shifter.resetToPosition (position, 0.0, 1.0f);
        for (int i = 0; i < 8; ++i)
            render();
    }
};
} // namespace

TEST_F (BPMShifterTest, FreshStretcherHasItsParametersAndNeutralRates)
{
    struct Case { MidiParam* p; const char* name; float value; float lo, hi; };
    const Case cases[] = {
        { shifter.looping.get(), "looping", 0.0f, 0.0f, 1.0f },
        { shifter.freq.get(), "Freq", 1.0f, -64.0f, 64.0f },
        { shifter.syncedLength.get(), "syncedLength_Measures", 1.0f, 0.125f, 32.0f },
        { shifter.tempoParam.get(), "Tempo", 1.0f, 0.125f, 8.0f },
        { shifter.pitchSemis.get(), "Pitch", 0.0f, -12.0f, 12.0f },
        { shifter.key.get(), "Key", 0.0f, -24.0f, 24.0f },
        { shifter.speed.get(), "Speed", 0.0f, -24.0f, 24.0f },
        { shifter.syncLock.get(), "sync lock", 0.0f, 0.0f, 1.0f },
    };
    for (auto& c : cases)
    {
        EXPECT_EQ (c.p->getName (100), c.name);
        EXPECT_FLOAT_EQ (c.p->getPlainValue(), c.value) << c.name;
        EXPECT_FLOAT_EQ (c.p->pvo->getFullRange().start, c.lo) << c.name;
        EXPECT_FLOAT_EQ (c.p->pvo->getFullRange().end, c.hi) << c.name;
    }
    // The default is normalised over -64..64: (1 + 64) / 128 = 0.5078125.
    EXPECT_NEAR (shifter.freq->getDefaultValue(), 0.5078125f, 1.0e-6f);
    EXPECT_NEAR (shifter.tempoParam->getNormalisableRange().convertFrom0to1 (shifter.tempoParam->getDefaultValue()), 1.0f, 1.0e-5f);
    EXPECT_DOUBLE_EQ (shifter.getEffectiveTempo(), 1.0);
    EXPECT_DOUBLE_EQ (shifter.getEffectiveRate(), 1.0);
}

TEST_F (BPMShifterTest, TempoAndPitchFollowTheirParameters)
{
    struct Case { float tempo; double expected; };
    // The cases share one shifter and depend on their order. 0.01 lies below the parameter's
    // minimum of 0.125 and leaves the 2.0 of the case before; 1.000005 must come out as exactly
    // 1.0.
    for (auto c : { Case { 2.0f, 2.0 }, Case { 0.01f, 2.0 } /* ignored */, Case { 1.000005f, 1.0 }, Case { 0.5f, 0.5 } })
    {
        shifter.tempoParam->pvo->storeAndNotify (c.tempo);
        EXPECT_DOUBLE_EQ (shifter.getEffectiveTempo(), c.expected) << c.tempo;
    }

    shifter.tempoParam->pvo->storeAndNotify (1.0f);
    shifter.pitchSemis->pvo->storeAndNotify (12.0f);
    // Twelve semitones up double the read rate (2^(12/12) = 2), and the tempo is divided by the
    // same factor.
    EXPECT_NEAR (shifter.getEffectiveTempo(), 0.5, 1.0e-9);
    EXPECT_NEAR (shifter.getEffectiveRate(), 2.0, 1.0e-9);
    // The position advance per block is their product: unchanged.
    EXPECT_NEAR (shifter.getEffectiveTempo() * shifter.getEffectiveRate(), 1.0, 1.0e-9);
}

TEST_F (BPMShifterTest, SpeedOneFromAWholePositionCopiesTheSource)
{
    settleAt (1000.0);
    const float start = shifter.playPosition;
    render();
    for (int i = 0; i < block; ++i)
    {
        // The start is the whole number 5096, so each output sample should match one source
        // sample. The tolerance is relative, about 0.0005 at a value of 5.1, which is half the
        // ramp's step of 0.001: an offset of one sample fails.
        const float expected = (start + (float) i) * rampScale;
        ASSERT_NEAR (out.getSample (0, i), expected, 1.0e-4f * expected) << i;
        ASSERT_NEAR (out.getSample (1, i), -expected, 1.0e-4f * expected) << i;
    }
    EXPECT_FLOAT_EQ (shifter.playPosition, start + (float) block);
}

TEST_F (BPMShifterTest, AllZeroRatesRenderNothingAndKeepThePosition)
{
    // Playback rests at 9096, where the source holds about 9.1, so a zero output cannot come from
    // the material itself.
    settleAt (5000.0);
    const float before = shifter.playPosition;
    setRates (0.0f);
    out.clear();
    {
        const juce::ScopedLock sl (shifter.renderLock);
        shifter.renderBlock (rates, out, 1.0f);
    }
    EXPECT_EQ (out.getMagnitude (0, block), 0.0f);
    EXPECT_FLOAT_EQ (shifter.playPosition, before);
}

TEST_F (BPMShifterTest, JumpInsideABlockIsSampleAccurateAndTheNextBlockContinues)
{
    settleAt (1000.0);
    const float before = shifter.playPosition;
    constexpr float cue = 50000.0f;

    // The first value is the position to jump to, the second the sample within the next block
    // where it happens.
    shifter.queueJump ({ cue, 100.0f, 1.0f });
    render();

    // Up to the jump: the old position, untouched.
    for (int i = 0; i < 100; ++i)
        ASSERT_NEAR (out.getSample (0, i), (before + (float) i) * rampScale, 1.0e-4f * before * rampScale) << i;

    // From the jump: the tail of the old material (continuing where it stopped, falling 100 dB over
    // 50 ms) plus the cue's material under the 20 ms fade-in.
    const float rampLength = std::floor (0.02f * (float) rate);
    // 411 is the last sample of the block, 512 - 100 - 1.
    for (int k : { 0, 1, 2, 50, 200, 411 })
    {
        // rate / 20 / 5 is 441 samples per factor of ten, so after 2205 samples (50 ms) the tail
        // is down by 10^-5, which is 100 dB. At k = 200 about 0.35 of it is left.
        const float tail = (before + 100.0f + (float) k) * std::pow (10.0f, -(float) k / (float) (rate / 20.0 / 5.0));
        // The fade-in is linear and starts at zero: at k = 0 only the tail sounds, at k = 411 the
        // cue's material has reached 411 / 882, about 0.47.
        const float fresh = (cue + (float) k) * (float) k / rampLength;
        const float expected = (tail + fresh) * rampScale;
        EXPECT_NEAR (out.getSample (0, 100 + k), expected, 0.01f * expected + 1.0e-3f) << k;
    }

    // No skipped or repeated sample into the next block.
    EXPECT_FLOAT_EQ (shifter.playPosition, cue + 412.0f);
}

TEST_F (BPMShifterTest, PositionResetRules)
{
    settleAt (3000.0);
    shifter.resetToPosition (0.0, 0.0, 1.0f);
    EXPECT_FLOAT_EQ (shifter.playPosition, 0.0f);

    // Position 0 always resets (restarting the fade-in); another equal position does nothing.
    for (int i = 0; i < 4; ++i)
        render();
    shifter.resetToPosition (0.0, 0.0, 1.0f);
    EXPECT_FLOAT_EQ (shifter.fadeInRamp.getCurrentValue(), 0.0f);

    // These 2048 samples complete the fade-in again. Only with the ramp back at 1 can the check
    // below tell a reset that was ignored from one that restarted the fade.
    for (int i = 0; i < 4; ++i)
        render();
    const float at = shifter.playPosition;
    shifter.resetToPosition (at, 0.0, 1.0f);
    EXPECT_FLOAT_EQ (shifter.fadeInRamp.getCurrentValue(), 1.0f);
    EXPECT_FLOAT_EQ (shifter.writePosition, 0.0f);
}

TEST_F (BPMShifterTest, ReadingBackwardsBeforeTheStartLeavesSilence)
{
    // The rates must be negative before settleAt, because its eight renders already use them.
    setRates (-1.0f);
    settleAt (5000.0);   // eight blocks backwards: now at 904
    render();            // 904 .. 393
    ASSERT_FLOAT_EQ (shifter.playPosition, 392.0f);
    render();            // 392 .. 0, then before the source
    for (int k = 0; k < block; ++k)
    {
        // k = 392 reads source sample 0, and from k = 393 on the position is negative. The small
        // absolute tolerance is needed because the relative part vanishes where zero is expected.
        const float expected = k <= 392 ? (392.0f - (float) k) * rampScale : 0.0f;
        ASSERT_NEAR (out.getSample (0, k), expected, 1.0e-3f * expected + 1.0e-6f) << k;
    }
}

TEST_F (BPMShifterTest, LoopingSourceWrapsWithoutAGap)
{
    // Ten whole sine cycles fit the 1000 samples, so the sample after the last equals the first
    // and a correct wrap is seamless.
    const int length = 1000;
    juce::AudioBuffer<float> sine (2, length);
    for (int i = 0; i < length; ++i)
        for (int c = 0; c < 2; ++c)
            sine.setSample (c, i, std::sin (2.0f * juce::MathConstants<float>::pi * 10.0f * (float) i / (float) length));

    shifter.setInputBuffer (&sine);
    shifter.looping->setParamValue (1.0f);
    settleAt (0.0);

    // Largest step between neighbouring samples over many wraps versus the sine's own largest step.
    const float ownStep = 2.0f * juce::MathConstants<float>::pi * 10.0f / (float) length;
    // The previous sample is carried over from block to block, so block borders are checked as
    // well as wraps. Twenty blocks from position 96 pass the loop end ten times.
    float previous = 0.0f, largest = 0.0f;
    bool first = true;
    for (int b = 0; b < 20; ++b)
    {
        render();
        for (int i = 0; i < block; ++i)
        {
            const float v = out.getSample (0, i);
            if (! first)
                largest = juce::jmax (largest, std::abs (v - previous));
            previous = v;
            first = false;
        }
        EXPECT_GE (shifter.playPosition, 0.0f);
        EXPECT_LT (shifter.playPosition, (float) length);
    }
    // The sine is steepest at the seam, so a sample skipped there would nearly double the step,
    // from 0.063 to about 0.126.
    EXPECT_LT (largest, ownStep * 1.01f);
}

TEST_F (BPMShifterTest, NewSourceResetsControlsAndPosition)
{
    shifter.freq->setParamValue (3.0f);
    shifter.tempoParam->setParamValue (2.0f);
    shifter.pitchSemis->setParamValue (5.0f);
    juce::AudioBuffer<float> other (2, 100);
    shifter.setInputBuffer (&other);
    EXPECT_FLOAT_EQ (shifter.freq->getPlainValue(), 1.0f);
    EXPECT_FLOAT_EQ (shifter.tempoParam->getPlainValue(), 1.0f);
    EXPECT_FLOAT_EQ (shifter.pitchSemis->getPlainValue(), 0.0f);
    // -1 lies outside the source, so it cannot equal a real start position.
    EXPECT_FLOAT_EQ (shifter.playPosition, -1.0f);

    // Handing over the same buffer again changes nothing.
    shifter.freq->setParamValue (3.0f);
    // The 3.0 set just before is the marker: a reset would bring it back to 1.
    shifter.setInputBuffer (&other);
    EXPECT_FLOAT_EQ (shifter.freq->getPlainValue(), 3.0f);
}

TEST_F (BPMShifterTest, ExtremeRatesStayFiniteAndDoNotAllocate)
{
    settleAt (100000.0);
    render();

    const float extremes[] = { 1024.0f, -1024.0f, 64.0f, -0.0001f, 333.3f };
    // Counting starts after the warm-up renders. Everything up to the final check counts, so the
    // loop itself must not allocate either.
    rondivo::test::ScopedAllocationCounter counter;
    for (float r : extremes)
    {
        setRates (r);
        // Each rate starts again from inside the source. With 495 samples left after the jump,
        // 1024 runs past the end after about 108 samples and -1024 passes the start after about
        // 88.
        shifter.queueJump ({ 90000.0f, 17.0f, 1.0f });
        render();
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                ASSERT_TRUE (std::isfinite (out.getSample (c, i))) << r;
    }
    EXPECT_EQ (counter.count(), 0u);
}
