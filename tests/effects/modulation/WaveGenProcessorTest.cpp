/*
 * Drives one LFO unit through its parameters, its transport and its process call, and checks both
 * the generator's state and the samples it renders. Tests build an LfoRig, which puts the shared
 * transport at a known tempo and prepares the unit; set and setRate then push parameter changes
 * in, run renders a block, and hz turns the generator's phase step back into a frequency.
 * Transport position, sample rate and block size sit in one object shared by all rigs, so each rig
 * puts back what it found. Tests that change the tempo or the range of "Freq" do so before
 * setRate, because the phase step is worked out from them when the rate changes.
 */
#include "effects/modulation/WaveGenProcessor.h"

#include "framework/TestUnit.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;
constexpr double twoPi = juce::MathConstants<double>::twoPi;

using PositionInfo = juce::AudioPlayHead::PositionInfo;

// A negative numerator leaves the time signature out altogether, while 0 is still stored, so the
// two cases can be told apart. The denominator is fixed at 4, so one quarter note of ppq is one
// beat and a 4/4 measure is 4.0 ppq.
PositionInfo transport (double bpm, int numerator, double ppq = 0.0, bool playing = false)
{
    PositionInfo p;
    p.setBpm (bpm);
    if (numerator >= 0)
        p.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, 4 });
    p.setPpqPosition (ppq);
    p.setIsPlaying (playing);
    return p;
}

/** An LFO unit at 44.1 kHz on a shared transport the test sets, restored afterwards. */
struct LfoRig
{
    // The transport is set before prepareToPlay, so the unit never sees the position an earlier
    // test left. A prepareSize below 512 lets a test send blocks longer than the unit was prepared
    // for. Without a play head the unit holds parameter changes back.
    explicit LfoRig (int prepareSize = blockSize, bool withPlayHead = true)
    {
        shared->setSampleRateAndBlockSize (rate, blockSize);
        shared->playHead.setPosition (transport (120.0, 4));
        lfo.prepareToPlay (rate, prepareSize);
        if (withPlayHead)
            lfo.setPlayHead (&playHead);
    }

    // The shared object is reference counted and can outlive the rig, so a tempo left here would
    // leak into later tests. When two rigs live at once, the later one is destroyed first and
    // hands back the first one's settings, and then the first restores the original ones.
    ~LfoRig()
    {
        shared->playHead.setPosition (savedPosition);
        shared->setSampleRateAndBlockSize (savedRate, savedBlock);
    }

    MidiParam& param (int index) { return *lfo.getControlParameter (index); }

    /** Sets a parameter as a control would, and lets its change reach the unit. */
    void set (int index, float plain)
    {
        param (index).setParamValue (plain);
        // Called by hand with the normalised value, so with a play head attached the generator
        // already holds the change when set returns and the test needs no message loop.
        lfo.parameterValueChanged (index, param (index).getValue());
    }

    /** Gives "Freq" other units and a raw value, as a stored scene can. */
    void setRate (const juce::String& units, float value)
    {
        param (WaveGenProcessor::freqIndex).getSharedValue()->setUnits (units);
        // Written past the parameter's own range handling, so values such as 0 Hz or NaN reach the
        // unit as they are.
        param (WaveGenProcessor::freqIndex).getSharedValue()->value = value;
        // The 0.0f is only a filler: the unit reads the rate from the shared value, as the 1 Hz
        // case gives 1 Hz despite it.
        lfo.parameterValueChanged (WaveGenProcessor::freqIndex, 0.0f);
    }

    // angleDelta is in radians per sample, so 1.4247585e-4 / 2 pi * 44100 gives 1 Hz. It includes
    // Tone, unlike masterAngleDelta.
    double hz() const { return lfo.generator.angleDelta / twoPi * rate; }

    // The buffer starts cleared, so anything in the result was put there by the unit. It allocates
    // on each call, so tests that count allocations build their own buffer and call processBlock
    // directly.
    juce::AudioBuffer<float> run (int n = blockSize)
    {
        juce::AudioBuffer<float> buffer (2, n);
        buffer.clear();
        juce::MidiBuffer midi;
        lfo.processBlock (buffer, midi);
        return buffer;
    }

    juce::SharedResourcePointer<MySharedData> shared;
    // Members are initialised in the order they are declared, so these three copies are taken
    // after shared exists and before the constructor body overwrites the settings. Moving them
    // above shared would read it before it is built.
    const PositionInfo savedPosition = shared->playHead.getStoredPosition();
    const double savedRate = shared->getSampleRate();
    const int savedBlock = shared->getBlockSize();
    WaveGenProcessor lfo;
    rondivo::test::FixedPlayHead playHead;
};
} // namespace

// Rows stand in index order, so a row's place must match freqIndex, ampIndex and the rest. An id
// and its shown name may differ: "Warp" is shown as "Skew", and scenes and controls must not mix
// the two up.
TEST (WaveGenProcessorTest, SevenParametersInOrder)
{
    LfoRig rig;
    auto& lfo = rig.lfo;
    EXPECT_EQ (lfo.getName(), "LFO");
    EXPECT_EQ (lfo.getPluginDescription().uniqueId, 9);
    EXPECT_EQ (lfo.enabledParam.getPlainValue(), 1.0f);
    EXPECT_FALSE (lfo.loadDefaultPresetOnStart) << "a member never loads a Default preset";
    EXPECT_EQ (lfo.generator.waveType, WaveGenerator::sine);
    EXPECT_EQ (lfo.generator.blepMode, 0);

    struct Row
    {
        const char* id;
        const char* shown;
        const char* units;
        // start, end and initial are plain values in the row's units, while defaultPosition is the
        // normalised 0 to 1 travel. For "Freq", 1 Hz belongs at 0.5 because it is the geometric
        // middle of 0.1 and 10.
        float start, end, initial, defaultPosition;
        bool wholeNumbers;
    };
    const Row rows[] {
        { "Freq", "Freq", "Hz", 0.1f, 10.0f, 1.0f, 0.5f, false },
        { "Amp", "Amp", "%", 0.0f, 100.0f, 100.0f, 1.0f, false },
        { "Warp", "Skew", "%", -100.0f, 100.0f, 0.0f, 0.5f, false },
        { "Phase", "Phase", "\xc2\xb0", -180.0f, 180.0f, 0.0f, 0.5f, true },
        { "Tone", "Tone", "", 0.0f, 24.0f, 0.0f, 0.0f, true },
        { "Tone Depth", "Tone Depth", "", 4.0f, 128.0f, std::numeric_limits<float>::quiet_NaN(), 0.5f, true },
        { "Pitch Offset", "Pitch Offset", "semis", -24.0f, 24.0f, 0.0f, 0.5f, true },
    };

    ASSERT_EQ (lfo.getNumParams(), 7);
    ASSERT_EQ (lfo.getParameters().size(), 7);
    for (int i = 0; i < 7; ++i)
    {
        const auto& r = rows[i];
        auto& p = rig.param (i);
        EXPECT_EQ (p.getParameterID(), r.id);
        EXPECT_EQ (p.getName (100), r.shown);
        // The degree sign takes two bytes in UTF-8, and a juce::String built from a plain char
        // pointer expects ASCII, so the bytes are decoded explicitly.
        EXPECT_EQ (p.getLabel(), juce::String (juce::CharPointer_UTF8 (r.units))) << r.id;
        EXPECT_FLOAT_EQ (p.getNormalisableRange().start, r.start) << r.id;
        EXPECT_FLOAT_EQ (p.getNormalisableRange().end, r.end) << r.id;
        // NaN marks a start value this table does not pin. It compares unequal to everything, so
        // the check has to be skipped rather than run.
        if (! std::isnan (r.initial))
        {
            EXPECT_FLOAT_EQ (p.getPlainValue(), r.initial) << r.id;
        }
        EXPECT_FLOAT_EQ (p.getDefaultValue(), r.defaultPosition) << r.id;
        EXPECT_EQ (p.getSharedValue()->integersOnly, r.wholeNumbers) << r.id;
    }

    // "Freq" in measures: 1/64 .. 2, half a measure at mid travel.
    auto& beat = rig.param (WaveGenProcessor::freqIndex).getSharedValue()->getProps (QuantizeType::beat);
    EXPECT_EQ (beat.units, "meas");
    // A linear range would put about 1.0 at mid travel, so this also pins the skew of the measure
    // range.
    EXPECT_NEAR (beat.fullRange.convertFrom0to1 (0.5f), 0.5f, 1.0e-5f);
}

// In measures the rate is one over the length in seconds: at 120 bpm a 4/4 measure lasts 4 * 0.5 =
// 2 s, giving 0.5 Hz, and a 3/4 measure lasts 1.5 s, giving 2/3 Hz. Without a time signature four
// beats are assumed, so 90 bpm gives 90 / 240 Hz.
TEST (WaveGenProcessorTest, RatesFollowUnitsAndTempo)
{
    struct Case
    {
        const char* units;
        float value;
        double bpm;
        int numerator; // -1: no time signature
        double hz;
        float rangeStart = 0.1f, rangeEnd = 10.0f;
    };
    const Case cases[] {
        { "Hz", 1.0f, 120.0, 4, 1.0 },
        { "Hz", 0.0f, 120.0, 4, 0.001 },          // held to the slowest rate
        { "meas", 1.0f, 120.0, 4, 0.5 },
        { "meas", 0.5f, 120.0, 4, 1.0 },
        { "meas", 1.0f, 120.0, 3, 2.0 / 3.0 },
        { "meas", 1.0f, 90.0, -1, 90.0 / 240.0 },
        { "meas", 1.0f, 0.0, 4, 0.5 },             // tempo 0 counts as 120
        { "meas", 1.0f, 120.0, 0, 0.5 },           // numerator 0 divides nothing
        { "meas", 0.001f, 120.0, 4, 1.0 / 256.0 }, // below 1/256 measure
        { "semis", 9.0f, 120.0, 4, 440.0, -24.0f, 24.0f },     // an offset from middle C
        { "semis", -12.0f, 120.0, 4, 130.8128, -24.0f, 24.0f },
        { "semis", 69.7f, 120.0, 4, 440.0, 0.0f, 127.0f },     // a note number
        { "sec", 2.0f, 120.0, 4, 0.5 },            // a time is a period
        { "ms", 250.0f, 120.0, 4, 4.0 },
    };

    for (const auto& c : cases)
    {
        LfoRig rig;
        rig.shared->playHead.setPosition (transport (c.bpm, c.numerator));
        // The range decides how "semis" is read. From -24 to 24 the value counts from middle C, so
        // 9 lands on 440 Hz; from 0 to 127 it is a note number whose fraction is dropped, so 69.7
        // is note 69 and also 440 Hz, where rounding up would give about 466 Hz.
        rig.param (WaveGenProcessor::freqIndex).setRange (c.rangeStart, c.rangeEnd);
        rig.setRate (c.units, c.value);
        EXPECT_NEAR (rig.hz(), c.hz, c.hz * 1.0e-4) << c.units << " " << c.value;
        // No block has run yet, so the step in use must jump to the new rate at once instead of
        // gliding there.
        EXPECT_FLOAT_EQ (rig.lfo.generator.currentAngleDelta, rig.lfo.generator.angleDelta);
    }

    LfoRig rig;
    rig.lfo.calculateAngleDelta();
    EXPECT_NEAR (rig.lfo.generator.angleDelta, 1.4247585e-4f, 1.0e-10f) << "1 Hz at 44.1 kHz";
    // Kept from before the Tone change: 12 semitones multiply angleDelta by 2^(12/12) = 2, while
    // the master step has to stay where "Freq" put it. A Tone above zero also switches hardSync
    // on.
    const float master = rig.lfo.generator.masterAngleDelta;
    rig.set (WaveGenProcessor::toneIndex, 12.0f);
    EXPECT_NEAR (rig.lfo.generator.angleDelta, 2.0f * 1.4247585e-4f, 1.0e-9f) << "Tone 12 doubles the wave";
    EXPECT_FLOAT_EQ (rig.lfo.generator.masterAngleDelta, master) << "but not the master";
    EXPECT_TRUE (rig.lfo.generator.hardSync);

    // A NaN rate leaves the increments alone.
    rig.setRate ("Hz", std::numeric_limits<float>::quiet_NaN());
    EXPECT_NEAR (rig.lfo.generator.angleDelta, 2.0f * 1.4247585e-4f, 1.0e-9f);
    // Turning a period of 0 into a rate would divide by zero, so the increments from 1 Hz with
    // Tone 12 must survive here too.
    rig.setRate ("sec", 0.0f);
    EXPECT_NEAR (rig.lfo.generator.angleDelta, 2.0f * 1.4247585e-4f, 1.0e-9f) << "a period of 0 is no rate";
}

// Unknown units change the parameter itself and not just the rate: the shared value switches to
// "meas", and the stored 3.0 gives way to the middle of the measure range. Half of a 2 s measure
// is a 1 s cycle.
TEST (WaveGenProcessorTest, UnreadableUnitsRestartAtHalfAMeasure)
{
    LfoRig rig;
    rig.setRate ("furlongs", 3.0f);
    auto& freq = rig.param (WaveGenProcessor::freqIndex);
    EXPECT_EQ (freq.getSharedValue()->units, "meas");
    EXPECT_NEAR (freq.getPlainValue(), 0.5f, 1.0e-5f);
    EXPECT_NEAR (rig.hz(), 1.0, 1.0e-4) << "two cycles per 4/4 measure at 120 bpm";
}

TEST (WaveGenProcessorTest, WithoutAPlayHeadChangesWaitForTheFirstBlock)
{
    LfoRig rig (blockSize, false);
    auto& g = rig.lfo.generator;
    // Taken after prepareToPlay, so the checks below compare with the prepared state and not with
    // a rate worked out by hand.
    const float delta = g.angleDelta;
    rig.set (WaveGenProcessor::warpIndex, 50.0f);
    rig.set (WaveGenProcessor::freqIndex, 4.0f);
    rig.set (WaveGenProcessor::toneIndex, 3.0f);
    EXPECT_FLOAT_EQ (g.skew, 0.0f);
    EXPECT_FLOAT_EQ (g.angleDelta, delta);
    EXPECT_FLOAT_EQ (g.toneRatio, 1.0f);

    rig.lfo.setPlayHead (&rig.playHead);
    rig.run();
    // The block takes in "Freq" alone: if it applied the Tone of 3 as well, the step would read 4
    // * 2^(3/12), about 4.76 Hz.
    EXPECT_NEAR (rig.hz(), 4.0, 1.0e-3) << "the first block picks up Freq";

    // Warp, Phase, Tone Depth and Pitch Offset reach the generator.
    rig.set (WaveGenProcessor::warpIndex, -40.0f);
    // The parameter is in percent and the generator works with a fraction, so -40 becomes -0.4;
    // likewise the 90 degrees below become half pi.
    EXPECT_FLOAT_EQ (g.skew, -0.4f);
    rig.set (WaveGenProcessor::phaseIndex, 90.0f);
    EXPECT_FLOAT_EQ (g.getPhaseOffsetTarget(), juce::MathConstants<float>::halfPi);
    rig.set (WaveGenProcessor::toneDepthIndex, 32.0f);
    EXPECT_FLOAT_EQ (g.blepOvertoneDepth, 32.0f);
    rig.set (WaveGenProcessor::toneIndex, 12.0f);
    rig.set (WaveGenProcessor::pitchOffsetIndex, 12.0f);
    EXPECT_NEAR (g.masterPitchOffset, 2.0f, 1.0e-5f);
    // Pitch Offset moves the master up by 12 semitones and Tone is counted from there, so the
    // ratio is 2^((12 + 12) / 12) = 4 and not 2.
    EXPECT_NEAR (g.toneRatio, 4.0f, 1.0e-4f) << "the tone keeps its 12 semitones above the master";
}

// At 120 bpm a quarter of a 4/4 measure lasts 0.5 s, so one cycle is 22050 samples and spans one
// beat. Position 0.5 ppq is then half a cycle, 11025 samples. Starting at 0.01 rad with the target
// at 0, the way forward is nearly a whole turn, about 22015 samples, and the cap cuts it to 15000.
TEST (WaveGenProcessorTest, PlayStartLinesThePhaseUpWithTheBar)
{
    struct Case
    {
        const char* what;
        double bpm, ppq;
        int numerator;
        float startAngle;
        double expectedSamples; // forward move in samples; -1: none
    };
    const Case cases[] {
        { "a quarter bar in, half a cycle", 120.0, 0.5, 4, 0.0f, 11025.0 },
        { "just past the target: the move is capped", 120.0, 0.0, 4, 0.01f, 15000.0 },
        { "tempo 0 at play start: capped, no NaN", 0.0, 3.0, 4, 0.01f, 15000.0 },
    };

    for (const auto& c : cases)
    {
        LfoRig rig;
        rig.shared->playHead.setPosition (transport (120.0, 4));
        rig.setRate ("meas", 0.25f); // 2 Hz at 120 bpm
        auto& g = rig.lfo.generator;
        g.angle = c.startAngle;

        rig.lfo.syncToPlayCurrentPosition (transport (c.bpm, c.numerator, c.ppq, true));
        // Adding a full turn before the fmod keeps the difference positive when the phase has
        // wrapped past zero. Dividing by the step turns radians into samples, so the tolerance of
        // 2.0 means two samples.
        const double moved = std::fmod ((double) g.angle - c.startAngle + twoPi, twoPi) / g.angleDelta;
        const double expected = std::fmod (c.expectedSamples * g.angleDelta, twoPi) / g.angleDelta;
        EXPECT_NEAR (moved, expected, 2.0) << c.what;
        EXPECT_TRUE (std::isfinite (g.angle)) << c.what;
    }

    // Nothing moves while stopped, with the rate in Hz, or with no master rate.
    LfoRig rig;
    auto& g = rig.lfo.generator;
    g.angle = 1.0f;
    rig.lfo.syncToPlayCurrentPosition (transport (120.0, 4, 0.5, true));
    EXPECT_FLOAT_EQ (g.angle, 1.0f) << "Freq in Hz";
    rig.setRate ("meas", 0.25f);
    rig.lfo.syncToPlayCurrentPosition (transport (120.0, 4, 0.5, false));
    EXPECT_FLOAT_EQ (g.angle, 1.0f) << "not playing";
    // Written straight to the generator, because held rates never let a parameter bring the master
    // step down to zero.
    g.masterAngleDelta = 0.0f;
    rig.lfo.syncToPlayCurrentPosition (transport (120.0, 4, 0.5, true));
    EXPECT_FLOAT_EQ (g.angle, 1.0f) << "no master rate";

    // A block that sees the transport start syncs once.
    rig.setRate ("meas", 0.25f);
    // The setRate call above has brought the master step back from 0, without which the block
    // below would leave the phase alone.
    g.angle = 0.0f;
    rig.shared->playHead.setPosition (transport (120.0, 4, 0.5, true));
    // A block of a single sample keeps the phase within a step or so of where the sync put it.
    // Half a cycle is pi, and a full block would add 512 more steps on top.
    rig.run (1);
    EXPECT_NEAR (g.angle, juce::MathConstants<float>::pi, 3.0f * g.angleDelta);
    EXPECT_TRUE (rig.lfo.wasPlaying);
}

TEST (WaveGenProcessorTest, RendersTheWaveThroughPanAndAmp)
{
    LfoRig rig;
    rig.set (WaveGenProcessor::freqIndex, 10.0f);
    rig.run();
    const auto block = rig.run();

    // Centre pan gives -3 dB a side; the sine keeps within it and reaches it over 1/10 s.
    const float centre = std::pow (10.0f, -3.0f / 20.0f);
    float peak = 0.0f;
    // Ten blocks are 5120 samples, more than the 4410 of one cycle at 10 Hz, so the crest must
    // fall inside them whatever the phase is at the start.
    for (int b = 0; b < 10; ++b)
    {
        const auto out = rig.run();
        for (int i = 0; i < blockSize; ++i)
            ASSERT_FLOAT_EQ (out.getSample (0, i), out.getSample (1, i));
        peak = juce::jmax (peak, out.getMagnitude (0, 0, blockSize));
    }
    EXPECT_NEAR (peak, centre, 0.01f);

    // Amp scales it, ramping over one block; stereo inverts the right channel.
    rig.set (WaveGenProcessor::ampIndex, 50.0f);
    rig.lfo.generator.stereo = true;
    // This block carries the ramp from full to half Amp and is thrown away. The peak is reset
    // after it, since the earlier 0.708 would otherwise hide the expected 0.354.
    rig.run();
    peak = 0.0f;
    for (int b = 0; b < 10; ++b)
    {
        const auto out = rig.run();
        for (int i = 0; i < blockSize; i += 31)
            ASSERT_NEAR (out.getSample (0, i), -out.getSample (1, i), 1.0e-6f);
        peak = juce::jmax (peak, out.getMagnitude (0, 0, blockSize));
    }
    EXPECT_NEAR (peak, 0.5f * centre, 0.01f);

    // The bound counts only ten of the blocks rendered so far: 5120 / 20 = 256 values, less 2 for
    // rounding at the ends.
    EXPECT_GT (rig.lfo.generator.displayQueue.getNumReady(), 10 * blockSize / 20 - 2) << "one display value per 20 samples";
}

TEST (WaveGenProcessorTest, SilentAboveNyquistOrWithoutVolume)
{
    LfoRig rig;
    rig.setRate ("sec", 1.0e-5f); // held to 20 kHz
    rig.set (WaveGenProcessor::toneIndex, 12.0f);
    // A period of 1.0e-5 s asks for 100 kHz and is held to 20 kHz, which Tone 12 doubles to 40
    // kHz. That is a step of about 5.7 rad, and any step above pi lies beyond half the sample
    // rate.
    ASSERT_GT (rig.lfo.generator.currentAngleDelta, juce::MathConstants<float>::pi);
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ (rig.run().getMagnitude (0, blockSize), 0.0f);

    LfoRig quiet;
    quiet.lfo.generator.volume = 0.0f;
    const float angle = quiet.lfo.generator.angle;
    EXPECT_EQ (quiet.run().getMagnitude (0, blockSize), 0.0f);
    EXPECT_FLOAT_EQ (quiet.lfo.generator.angle, angle) << "silence does not advance the phase";
}

// The "WaveGenProcessor" child holds generator state that the seven parameters do not cover, such
// as the shape and the pan. Renaming the child or its properties would lose these values in scenes
// already stored.
TEST (WaveGenProcessorTest, SceneChildKeepsTheGeneratorAndPanStoresBack)
{
    LfoRig rig;
    juce::ValueTree scene ("LFO");
    // A ValueTree is a handle to shared data, so properties set on stored land in scene as well.
    // The nullptr means that no undo step is recorded.
    auto stored = scene.getOrCreateChildWithName ("WaveGenProcessor", nullptr);
    stored.setProperty ("waveType", 3, nullptr);
    stored.setProperty ("pan", 0.0, nullptr);
    stored.setProperty ("toneOffset", 5.0, nullptr);
    stored.setProperty ("phaseAngleTarget", 1.25, nullptr);
    rig.lfo.loadScene (scene);
    EXPECT_EQ (rig.lfo.generator.waveType, WaveGenerator::triangle);

    // The block has to run before saving, as rendering is what raises the pan from 0 to 0.01 and
    // takes over the loaded phase offset.
    rig.run();
    juce::ValueTree saved ("LFO");
    rig.lfo.saveScene (saved);
    const auto child = saved.getChildWithName ("WaveGenProcessor");
    ASSERT_TRUE (child.isValid());
    EXPECT_EQ ((int) child.getProperty ("waveType"), WaveGenerator::triangle);
    EXPECT_NEAR ((double) child.getProperty ("pan"), 0.01, 1.0e-6) << "a pan of 0 renders and stores as 0.01";
    EXPECT_NEAR ((double) child.getProperty ("toneOffset"), 5.0, 1.0e-4);
    EXPECT_NEAR ((double) child.getProperty ("phaseAngleTarget"), 1.25, 1.0e-6);
    EXPECT_FLOAT_EQ (rig.lfo.generator.phaseOffset.target, 1.25f) << "the block took the loaded offset";

    // A scene without the child is read, not filled in.
    juce::ValueTree bare ("LFO");
    rig.lfo.loadScene (bare);
    // Loading must look the child up without creating it, or reading a scene would change the
    // caller's tree.
    EXPECT_EQ (bare.getNumChildren(), 0);
}

TEST (WaveGenProcessorTest, EveryShapeStaysFiniteAndAllocatesNothing)
{
    // The loop relies on the shape numbers running without a gap from sine to randomWalk. A shape
    // added after randomWalk is not tested until the end of the loop moves.
    for (int shape = WaveGenerator::sine; shape <= WaveGenerator::randomWalk; ++shape)
    {
        for (bool hardSync : { false, true })
        {
            LfoRig rig (128);
            rig.lfo.generator.setWaveType (shape);
            rig.set (WaveGenProcessor::freqIndex, 10.0f);
            if (hardSync)
            {
                // Any Tone above zero turns hard sync on. Seven semitones put the wave at about
                // 1.5 times the master, so each sync cuts it in mid-cycle and causes a jump, the
                // hard case for the step correction.
                rig.set (WaveGenProcessor::toneIndex, 7.0f);
                rig.set (WaveGenProcessor::pitchOffsetIndex, 5.0f);
            }
            rig.run (128);

            // Built before the counter starts, because creating the buffer allocates and would be
            // counted.
            juce::AudioBuffer<float> buffer (2, 128);
            juce::MidiBuffer midi;
            float peak = 0.0f;
            {
                rondivo::test::ScopedAllocationCounter allocations;
                for (int b = 0; b < 400; ++b)
                {
                    buffer.clear();
                    rig.lfo.processBlock (buffer, midi);
                    peak = juce::jmax (peak, buffer.getMagnitude (0, 128));
                }
                EXPECT_EQ (allocations.count(), 0u) << "shape " << shape << " sync " << hardSync;
            }
            // The upper limit leaves room for corrected steps to overshoot full scale, and the
            // lower one fails a shape that renders next to nothing.
            EXPECT_TRUE (std::isfinite (peak) && peak < 1.5f && peak > 0.1f) << "shape " << shape << " peak " << peak;
            EXPECT_LT (rig.lfo.generator.blepGenerator.getNumPending(), MinBlepGenerator::reservedSteps);
        }
    }
}

TEST (WaveGenProcessorTest, LongBlocksRenderInPreparedPiecesWithoutAllocating)
{
    LfoRig whole (128), pieces (128);
    // Both rigs get the same shape, rate and first block, so they enter the comparison with equal
    // phase and gains. A square has steps, so their corrections must also carry over the joins
    // between pieces.
    for (auto* rig : { &whole, &pieces })
    {
        rig->lfo.generator.setWaveType (WaveGenerator::square);
        rig->set (WaveGenProcessor::freqIndex, 7.0f);
        rig->run (128);
    }

    juce::AudioBuffer<float> big (2, 1000);
    big.clear();
    juce::MidiBuffer midi;
    {
        rondivo::test::ScopedAllocationCounter allocations;
        whole.lfo.processBlock (big, midi);
        EXPECT_EQ (allocations.count(), 0u);
    }

    int start = 0;
    // Seven pieces of 128 and one of 104 make the 1000 samples, which is how a unit prepared for
    // 128 has to split the long block.
    for (int length : { 128, 128, 128, 128, 128, 128, 128, 104 })
    {
        const auto out = pieces.run (length);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                ASSERT_FLOAT_EQ (big.getSample (c, start + i), out.getSample (c, i)) << start + i;
        start += length;
    }
}

TEST (WaveGenProcessorTest, UnpreparedUnitPassesItsBlocks)
{
    // Prepared at 0 Hz, a unit passes its blocks untouched.
    WaveGenProcessor unprepared;
    rondivo::test::FixedPlayHead playHead;
    unprepared.prepareToPlay (0.0, 256);
    unprepared.setPlayHead (&playHead);
    // A level of 0.25 tells an untouched block from one that was cleared or rendered over.
    auto buffer = rondivo::test::filledBuffer (2, 256, 0.25f);
    juce::MidiBuffer midi;
    unprepared.processBlock (buffer, midi);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 255), 0.25f);

}

TEST (WaveGenProcessorTest, SineBlocksStepThePhaseAndReadTheShapeSampleBySample)
{
    // Whole blocks of a sine take a faster road than the other shapes: they must give what one
    // step of the phase and one reading of the shape per sample give.
    for (float skew : { 0.0f, 40.0f })
    {
        LfoRig rig;
        rig.set (WaveGenProcessor::freqIndex, 10.0f);
        rig.set (WaveGenProcessor::warpIndex, skew);
        rig.run();

        auto& g = rig.lfo.generator;
        WaveGenerator reference;
        reference.waveType = WaveGenerator::sine;
        reference.skew = g.skew.load();
        // Makes sure each pass really takes the path it is meant for, with and without skew.
        ASSERT_EQ (g.skew != 0.0f, skew != 0.0f);

        for (int b = 0; b < 40; ++b)
        {
            float angle = g.angle;
            const float inc = g.angleDelta;
            // The length shrinks from 512 to 473 over the 40 blocks, so remainders that do not
            // fill a group of samples processed together are covered too.
            rig.lfo.processInternal (blockSize - b);
            for (int j = 0; j < blockSize - b; ++j)
            {
                // The phase steps before the shape is read, so the first value belongs to angle +
                // inc. The check is for exact equality, so the block path must do its float
                // additions in this same order.
                angle = WaveGenerator::wrapTurn (inc + angle);
                ASSERT_EQ (g.blockValues[j], reference.getValueAt (reference.shapeAngle (angle)))
                    << "skew " << skew << " block " << b << " sample " << j;
            }
            ASSERT_EQ (g.angle, angle);
            ASSERT_EQ (g.lastValue, g.blockValues[blockSize - b - 1]);
        }
    }
}

TEST (WaveGenProcessorTest, SineBlocksFromAPhaseBelowZeroReadTheShapeOfThatPhase)
{
    // A falling phase offset leaves the phase below zero (the wrap keeps its sign); the sine
    // road then reads the shape of that phase, not memory before the table.
    for (float start : { -1.0e-4f, -1.3f, -6.2f })
    {
        LfoRig rig;
        rig.set (WaveGenProcessor::freqIndex, 2.0f);
        rig.set (WaveGenProcessor::warpIndex, 0.0f);
        rig.run();

        auto& g = rig.lfo.generator;
        WaveGenerator reference;
        reference.waveType = WaveGenerator::sine;
        g.angle = start;
        float angle = start;
        const float inc = g.angleDelta;
        rig.lfo.processInternal (blockSize);
        for (int j = 0; j < blockSize; ++j)
        {
            angle = WaveGenerator::wrapTurn (inc + angle);
            // Compared with a tolerance, unlike the test above, because the block may work a whole
            // turn higher and round differently.
            ASSERT_NEAR (g.blockValues[j], reference.getValueAt (reference.shapeAngle (angle)), 1.0e-4f)
                << "start " << start << " sample " << j;
        }
        // The two phases lie a turn apart, so their float steps round differently.
        EXPECT_NEAR (std::remainder (g.angle - angle, (float) twoPi), 0.0f, 1.0e-3f);
    }
}
