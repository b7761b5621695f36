/*
 * Runs a parameter's automator block by block and checks the speed, swing and phase of its wave,
 * what a scene stores of it, and how it takes bad numbers. A shared sample rate and transport are
 * set up for the tests that depend on timing and put back afterwards. Tempo reaches the automator
 * as an argument with each block, while the time signature comes from the shared play head. The
 * expected speeds are worked out for 48000 Hz, so that rate must be in force when they are
 * measured.
 */
#include "params/MidiParam.h"
#include "params/ParameterAutomator.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 128;

/** Shared transport and sample rate for one test, put back afterwards. */
struct SharedTransport
{
    SharedTransport() { shared->setSampleRateAndBlockSize (sampleRate, blockSize); }
    // The shared data can outlive one test, so leaving a changed rate or position behind would
    // alter the results of later ones.
    ~SharedTransport()
    {
        shared->setSampleRateAndBlockSize (MySharedData::defaultSampleRate, MySharedData::defaultBlockSize);
        shared->playHead.setPosition (CustomPlayHead::defaultPosition());
    }

    // An empty argument leaves that field unset in the position, which is how the cases below
    // describe a transport that reports no tempo or no time signature.
    void set (std::optional<double> bpm, std::optional<int> numerator)
    {
        auto p = CustomPlayHead::defaultPosition();
        p.setBpm (bpm ? juce::Optional<double> (*bpm) : juce::nullopt);
        juce::Optional<juce::AudioPlayHead::TimeSignature> signature;
        if (numerator)
        {
            juce::AudioPlayHead::TimeSignature sig;
            sig.numerator = *numerator;
            signature = sig;
        }
        p.setTimeSignature (signature);
        shared->playHead.setPosition (p);
    }

    juce::SharedResourcePointer<MySharedData> shared;
};

// Turns radians per sample into cycles per second. It uses the constant above and not the
// generator's own rate, so the answer holds only while the two agree.
float hzOf (const ParameterAutomator& a)
{
    return (float) (a.waveGenerator.angleDelta * sampleRate / juce::MathConstants<double>::twoPi);
}

TEST (ParameterAutomatorTest, RateIsACycleLengthInMeasures)
{
    SharedTransport transport;
    struct Case
    {
        std::optional<double> bpm;
        std::optional<int> numerator;
        float measures;
        float hz;
    };
    // The speed is bpm / 60 / numerator / measures. At 90 bpm in 4/4 a measure lasts 2.667 s, so
    // half of one gives 0.75 Hz. A missing numerator counts as 4 and a missing tempo as 120. The
    // last length would give 500 Hz if taken literally, but is expected to end up at 128 measures
    // of 2 s, or 1/256 Hz.
    const Case cases[] = {
        { 120.0, 4, 1.0f, 0.5f },
        { 120.0, 3, 1.0f, 2.0f / 3.0f },
        { 120.0, std::nullopt, 1.0f, 0.5f },
        { 0.0, 4, 1.0f, 0.5f },          // a tempo of 0 counts as 120
        { std::nullopt, 4, 2.0f, 0.25f },
        { 90.0, 4, 0.5f, 0.75f },
        { 120.0, 4, 0.001f, 1.0f / 256.0f },
    };

    for (const auto& c : cases)
    {
        transport.set (c.bpm, c.numerator);
        MidiParam p ("Cutoff", { 0.0f, 1.0f });
        auto& a = p.getOrCreateAutomator();
        // Writing value directly bypasses storeAndNotify, so the speed is recomputed by the
        // explicit call that follows. A missing tempo is passed as 0 there.
        a.rateValue->value = c.measures;
        a.updateAngularSpeed (c.bpm.value_or (0.0));
        EXPECT_NEAR (hzOf (a), c.hz, 1.0e-4f) << c.bpm.value_or (-1) << " bpm, " << c.measures << " meas";
    }
}

TEST (ParameterAutomatorTest, RateControlShowsMeasuresWhateverSetIsInForce)
{
    MidiParam p ("Cutoff", { 0.0f, 1.0f });
    auto& rate = *p.getOrCreateAutomator().rateValue;
    EXPECT_EQ (rate.activeType, QuantizeType::beat);
    EXPECT_EQ (rate.beatMode, BeatQuantizations::common);
    EXPECT_EQ (rate.units, "meas");
    EXPECT_NEAR (rate.getFullRange().convertFrom0to1 (0.5f), 0.5f, 0.01f);

    rate.setBeatQuant (BeatQuantizations::none);
    EXPECT_EQ (rate.units, "meas");
}

struct Swing
{
    // Both start far outside 0 to 1, so the first reading replaces them.
    float low = 1.0e9f, high = -1.0e9f;
};

// Takes one reading per block, after the block has advanced, and normalises it so that parameters
// with different ranges compare alike. The blocks must span a whole cycle, or an extreme may be
// missed.
Swing runCycle (MidiParam& p, int blocks)
{
    Swing s;
    for (int b = 0; b < blocks; ++b)
    {
        p.advanceAutomation (blockSize, 120.0);
        const float v = p.getNormalisableRange().convertTo0to1 (p.getPlainValue());
        s.low = std::min (s.low, v);
        s.high = std::max (s.high, v);
    }
    return s;
}

TEST (ParameterAutomatorTest, DepthSwingsAroundTheBase)
{
    SharedTransport transport;
    struct Case
    {
        float base, depth, low, high;
    };
    // Depth is the full width of the swing as a percentage of the range, centred on the base and
    // cut off at the ends. A base of 0.9 with depth 50 moves by 0.25 each way, from 0.65 to 1.15,
    // which is held at 1.0.
    const Case cases[] = {
        { 0.5f, 100.0f, 0.0f, 1.0f },
        { 0.9f, 50.0f, 0.65f, 1.0f },
        { 0.3f, 0.0f, 0.3f, 0.3f },
    };

    for (const auto& c : cases)
    {
        MidiParam p ("Cutoff", { 0.0f, 1.0f });
        auto& a = p.getOrCreateAutomator();
        a.baseValue = c.base;
        a.depthValue->value = c.depth;
        a.setAutomating (true);

        const auto swing = runCycle (p, 800); // one cycle of 2 s at 0.5 Hz is 750 blocks
        EXPECT_NEAR (swing.low, c.low, 0.01f) << c.base << " / " << c.depth;
        EXPECT_NEAR (swing.high, c.high, 0.01f) << c.base << " / " << c.depth;
        EXPECT_FLOAT_EQ (p.getValue(), c.base); // the host sees the base, not the swing
    }
}

TEST (ParameterAutomatorTest, SwitchingOnStartsAroundTheNormalisedPosition)
{
    SharedTransport transport;
    MidiParam p ("Pan", { -20.0f, 20.0f });
    p.setParamValue (10.0f);
    auto& a = p.getOrCreateAutomator();
    // The base is taken from the current value when the automator is made: (10 + 20) / 40 = 0.75.
    EXPECT_FLOAT_EQ (a.baseValue, 0.75f);

    // A depth of 10 moves 0.05 to each side of 0.75, hence 0.7 to 0.8.
    a.depthValue->value = 10.0f;
    a.setAutomating (true);
    const auto swing = runCycle (p, 800);
    EXPECT_NEAR (swing.low, 0.7f, 0.01f);
    EXPECT_NEAR (swing.high, 0.8f, 0.01f);

    // While automating, user changes move the base.
    p.updateValue (0.25f, true, 0.0);
    EXPECT_FLOAT_EQ (a.baseValue, 0.25f);
    EXPECT_FLOAT_EQ (p.getValue(), 0.25f);
}

TEST (ParameterAutomatorTest, TempoChangeTakesEffectInTheBlockThatReportsIt)
{
    SharedTransport transport;
    MidiParam p ("Cutoff", { 0.0f, 1.0f });
    auto& a = p.getOrCreateAutomator();
    a.setAutomating (true);

    // This block settles the speed at 120 bpm, so the next one differs only in its tempo.
    p.advanceAutomation (blockSize, 120.0);
    const float before = a.waveGenerator.angle;
    p.advanceAutomation (blockSize, 240.0);
    // Subtracting works because the angle does not wrap here: 128 samples at 1 Hz cover only about
    // 0.017 radians. A step still taken at the old tempo would be half as long.
    const float step = a.waveGenerator.angle - before;
    EXPECT_NEAR (hzOf (a), 1.0f, 1.0e-4f);
    EXPECT_NEAR (step, a.waveGenerator.angleDelta * blockSize, 1.0e-5f);
}

TEST (ParameterAutomatorTest, PhaseChangeRampsOverFiftyMilliseconds)
{
    SharedTransport transport;
    MidiParam p ("Cutoff", { 0.0f, 1.0f });
    auto& a = p.getOrCreateAutomator();
    a.phaseValue->storeAndNotify (90.0f);
    EXPECT_FLOAT_EQ (a.waveGenerator.getPhaseOffsetTarget(), juce::MathConstants<float>::halfPi);

    // The ramp belongs to the audio thread: it takes the new offset at its next step.
    a.waveGenerator.takePhaseOffset();
    auto& offset = a.waveGenerator.phaseOffset;
    EXPECT_FLOAT_EQ (offset.target, juce::MathConstants<float>::halfPi);
    // 48000 * 0.05 gives 2400 samples still to go, with the current offset not yet moved from 0.
    EXPECT_EQ (offset.remaining, (int) (sampleRate * 0.05));
    EXPECT_FLOAT_EQ (offset.current, 0.0f);

    a.skewValue->storeAndNotify (40.0f);
    EXPECT_FLOAT_EQ (a.waveGenerator.skew, 0.4f);
}

TEST (ParameterAutomatorTest, RecordRoundTrip)
{
    SharedTransport transport;
    MidiParam p ("Cutoff", { 0.0f, 1.0f });
    auto& a = p.getOrCreateAutomator();
    // Only the base is set, not the parameter's value, so the 0.4 found in the scene below shows
    // that the base is what gets saved.
    a.baseValue = 0.4f;
    a.skewValue->storeAndNotify (40.0f);
    a.phaseValue->storeAndNotify (-45.0f);
    a.waveGenerator.setWaveType (WaveGenerator::triangle);
    a.setAutomating (true);

    juce::ValueTree scene ("scene");
    p.saveScene (scene);
    auto child = scene.getChildWithName ("Cutoff").getChildWithName ("Automator");
    EXPECT_NEAR ((double) scene.getChildWithName ("Cutoff").getProperty ("value"), 0.4, 1.0e-6);
    EXPECT_TRUE ((bool) child.getProperty ("enabled"));
    EXPECT_DOUBLE_EQ ((double) child.getProperty ("skew"), 40.0);
    EXPECT_EQ ((int) child.getProperty ("waveType"), WaveGenerator::triangle);

    // It has the same name because the scene files its entries under the parameter's name. It
    // starts without an automator, so loading has to make one, restore its settings and switch it
    // on.
    MidiParam q ("Cutoff", { 0.0f, 1.0f });
    q.loadScene (scene);
    ASSERT_TRUE (q.isAutomating());
    EXPECT_NEAR (q.automator->baseValue, 0.4f, 1.0e-6f);
    EXPECT_FLOAT_EQ (q.automator->skewValue->value, 40.0f);
    EXPECT_FLOAT_EQ (q.automator->waveGenerator.skew, 0.4f);
    EXPECT_FLOAT_EQ (q.automator->phaseValue->value, -45.0f);
    EXPECT_EQ (q.automator->waveGenerator.waveType, WaveGenerator::triangle);
    EXPECT_NEAR (hzOf (*q.automator), 0.5f, 1.0e-4f);
}

TEST (ParameterAutomatorTest, BadInputLeavesItRunningSafely)
{
    SharedTransport transport;
    MidiParam p ("Cutoff", { 0.0f, 1.0f });
    auto& a = p.getOrCreateAutomator();
    a.setAutomating (true);

    // The shared data never takes a zero rate; the generator refuses one as well.
    transport.shared->setSampleRateAndBlockSize (0.0, blockSize);
    // Kept to show that a refused rate leaves the previous one in place.
    const float rateBefore = a.waveGenerator.sampleRate;
    a.waveGenerator.prepare (0.0);
    EXPECT_EQ (a.waveGenerator.sampleRate, rateBefore);
    // Two measures of 2 s make a 4 s cycle, so 0.25 Hz also shows that the shared rate is still
    // 48000.
    a.rateValue->storeAndNotify (2.0f);
    EXPECT_NEAR (hzOf (a), 0.25f, 1.0e-4f);

    a.rateValue->value = std::numeric_limits<float>::quiet_NaN();
    a.updateAngularSpeed (120.0);
    EXPECT_TRUE (std::isfinite (a.waveGenerator.angleDelta));

    a.depthValue->value = std::numeric_limits<float>::quiet_NaN();
    // The depth stays NaN throughout, so each pass combines it with a bad tempo. A NaN that
    // reached the running angle would persist, since adding to NaN gives NaN again.
    for (double bpm : { 0.0, -5.0, std::numeric_limits<double>::quiet_NaN() })
    {
        p.advanceAutomation (blockSize, bpm);
        EXPECT_TRUE (std::isfinite (p.getPlainValue()));
    }
}

TEST (ParameterAutomatorTest, BlockPassAllocatesNothing)
{
    SharedTransport transport;
    MidiParam p ("Cutoff", { 0.0f, 1.0f });
    p.getOrCreateAutomator().setAutomating (true);
    // One block runs before counting starts, so that first-time work is not charged to the steady
    // state.
    p.advanceAutomation (blockSize, 120.0);

    rondivo::test::ScopedAllocationCounter allocations;
    // The tempo differs in each block, from 120 to 219, so recomputing the speed is covered by the
    // count as well.
    for (int b = 0; b < 100; ++b)
        p.advanceAutomation (blockSize, 120.0 + b);
    EXPECT_EQ (allocations.count(), 0u);
}
} // namespace
