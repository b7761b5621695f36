/*
 * Runs a step sequencer that replays slices of recent audio, and checks which step fires, what is
 * replayed, how loud and for how long. GlitchRig removes the chance from it: step 0 is certain to
 * fire, and a tone fills that step alone, so what sounds later comes from the replays. Processing
 * moves the host position on, and the tests then read the slice bounds, active step and read
 * position the unit publishes. Expected times are counted in samples from the start of the
 * measure, so the tests depend on the rig's tempo and rate.
 */
#include "effects/distortion/GlitchMachine.h"

#include "effects/TimedEffectRig.h"

#include <gtest/gtest.h>

namespace
{
using rondivo::test::TimedEffectRig;
// A sixteenth at 120 bpm lasts 0.125 s, or 5512.5 samples at this rate; the constant below drops
// the half sample.
constexpr double hostRate = 44100.0;
// Used for both the test burst and the band-pass frequency, so the filter lets the replayed tone
// through. Change one and the levels measured here fall.
constexpr double toneHz = 1000.0;
/** One sixteenth of a 4/4 measure at 120 bpm and 44.1 kHz. */
constexpr int sixteenth = 5512;

/** A glitch machine whose first step always fires and no other step does, with 1/16 slices, a
    band-pass at the test tone that does not sweep, and the dry signal at -80 dB. */
struct GlitchRig : TimedEffectRig
{
    // Fixed seeds make every random draw repeatable. All chances are cleared before step 0 is set
    // to 1, since another step firing would start a new slice and break the pass timing.
    explicit GlitchRig (int block = 256) : TimedEffectRig (GlitchProcessor::typeCode, hostRate, block)
    {
        glitch().sequencer.random.setSeed (7);
        glitch().glitchRandom.setSeed (7);
        for (auto& chance : glitch().sequencer.probabilities)
            chance = 0.0f;
        glitch().sequencer.probabilities[0] = 1.0f;
        param (GlitchProcessor::dryIndex).setParamValue (-80.0f);
        param (GlitchProcessor::lengthIndex).setParamValue (1.0f / 16.0f);
        param (GlitchProcessor::repeatsIndex).setParamValue (3.0f);
        param (GlitchProcessor::decayIndex).setParamValue (3.0f);
        // The filter's parameters sit in consecutive slots from filterFirstIndex, in the filter's
        // own order, so its own index is added as an offset.
        param (GlitchProcessor::filterFirstIndex + AutoFilterProcessor::freqIndex).setParamValue ((float) toneHz);
        param (GlitchProcessor::filterFirstIndex + AutoFilterProcessor::lfoAmpIndex).setParamValue (0.0f);
    }

    GlitchProcessor& glitch() { return as<GlitchProcessor>(); }

    /** The tone during the first step of the measure, silence after. */
    std::vector<std::vector<float>> firstStepTone (int total, int block = 0)
    {
        // The burst ends with the step that is captured, so input does not mix with the replays
        // that follow.
        return run (total, toneBurst (toneHz, hostRate, sixteenth, -1), block);
    }
};

// Pass 0 starts one sixteenth in, right after the captured step. Its window opens at 5512 + 1500 =
// 7012 and covers 2500 samples, ending 1512 samples before the next pass.
float passLevel (const std::vector<float>& v, int pass)
{
    // The middle of each pass: clear of the fades at its ends.
    return TimedEffectRig::peakOf (v, sixteenth * (pass + 1) + 1500, 2500);
}
} // namespace

TEST (GlitchMachineTest, ParametersScenesAndMenuEntry)
{
    GlitchRig rig;
    auto& unit = *rig.unit;
    EXPECT_EQ (unit.getName(), "Glitch Machine");
    ASSERT_EQ (unit.getNumParams(), 19);
    // Listed in parameter index order. These are the ids that learnerId carries, so a reordered or
    // renamed parameter fails here.
    const char* ids[] { "intPlugEnabled", "Dry", "Wet", "Length", "Repeats", "Decay", "WetPan", "ReverseChance", "PitchChance", "PitchShift",
                        "PitchRamp", "FilterEnabled", "FilterMix", "FilterFreq", "FilterRes", "FilterLFOFreq", "FilterLFO", "FilterWarp",
                        "FilterPhase" };
    for (int i = 0; i < 19; ++i)
        EXPECT_EQ (unit.getControlParameter (i)->learnerId.toString(), ids[i]) << i;
    EXPECT_EQ (unit.getControlParameter (15)->getName (100), "Filter LFO F");
    EXPECT_EQ (unit.getControlParameter (16)->getName (100), "Filter LFO %");
    EXPECT_EQ (unit.getControlParameter (GlitchProcessor::pitchShiftIndex)->pvo->activeType, QuantizeType::pitch);
    EXPECT_EQ (unit.getControlParameter (GlitchProcessor::lengthIndex)->pvo->beatMode, BeatQuantizations::straight);
    EXPECT_TRUE (unit.getControlParameter (GlitchProcessor::repeatsIndex)->pvo->integersOnly);

    juce::ValueTree scene ("scene");
    rig.glitch().sequencer.probabilities[3] = 0.25f;
    rig.glitch().saveScene (scene);
    EXPECT_TRUE (scene.getChildWithName ("AutoFilter").isValid());
    for (int step = 0; step < 16; ++step)
        EXPECT_TRUE (scene.hasProperty ("prob" + juce::String (step))) << step;

    // Both values are changed after saving, so the checks below pass only if loadScene really
    // writes them back.
    rig.glitch().sequencer.probabilities[3] = 0.0f;
    unit.getControlParameter (GlitchProcessor::repeatsIndex)->pvo->integersOnly = false;
    rig.glitch().loadScene (scene);
    EXPECT_FLOAT_EQ (rig.glitch().sequencer.probabilities[3], 0.25f);
    EXPECT_TRUE (unit.getControlParameter (GlitchProcessor::repeatsIndex)->pvo->integersOnly);
}

TEST (GlitchMachineTest, AStepReplaysItsSliceQuieterEachPassThenStops)
{
    GlitchRig rig;
    rig.param (GlitchProcessor::decayIndex).setParamValue (3.0f);
    // Five sixteenths: one of capture, three of replay, and one that must be silent.
    const auto out = rig.firstStepTone (sixteenth * 5);

    const float first = passLevel (out[0], 0);
    EXPECT_GT (first, 0.1f);
    // The decay of 3 dB per pass gives ratios of about 0.708 for the second pass and 0.501 for the
    // third, both against the first.
    EXPECT_NEAR (passLevel (out[0], 1) / first, std::pow (10.0f, -3.0f / 20.0f), 0.02f);
    EXPECT_NEAR (passLevel (out[0], 2) / first, std::pow (10.0f, -6.0f / 20.0f), 0.02f);
    EXPECT_LT (passLevel (out[0], 3), 0.01f * first);
    // -1 means that no step is playing. The slice bounds keep their last values after the replay
    // ends, which is why they can still be read below.
    EXPECT_EQ (rig.glitch().activeStep.load(), -1);
    EXPECT_EQ (rig.glitch().sliceStart.load(), 0);
    EXPECT_EQ (rig.glitch().sliceEnd.load(), sixteenth);
    // Three passes of 5512 samples are 16536 / 44100 = 0.374966 s. The tolerance is tight enough
    // to reject 0.375, the value without whole-sample slices.
    EXPECT_NEAR (rig.unit->getTailLengthSeconds(), 0.37497, 1.0e-5);
}

TEST (GlitchMachineTest, TheReplaysFeedNoSpectrumAnalyser)
{
    // Nothing shows a spectrum of the replays: the band-pass leaves its analyser unfed.
    GlitchRig rig;
    const auto out = rig.firstStepTone (sixteenth * 2);
    // Shows that a replay really ran; without it an empty queue would prove nothing.
    EXPECT_GT (passLevel (out[0], 0), 0.1f);
    EXPECT_EQ (rig.glitch().filter.analyser.sampleQueue.getNumReady(), 0);
}

TEST (GlitchMachineTest, AWholeMeasureSlicePlaysWholePasses)
{
    // A slice of the whole ring ends where it starts: each pass still covers the whole measure
    // (a pass is over once it has covered its slice, not when it first stands on the slice end).
    GlitchRig rig (512);
    rig.param (GlitchProcessor::lengthIndex).setParamValue (1.0f);
    rig.param (GlitchProcessor::repeatsIndex).setParamValue (2.0f);
    rig.firstStepTone (sixteenth + 1024);
    ASSERT_EQ (rig.glitch().activeStep.load(), 0);
    // The slice wraps round to its own start, so equal bounds here mean a full measure, not an
    // empty slice.
    EXPECT_EQ (rig.glitch().sliceEnd.load(), rig.glitch().sliceStart.load());
    // Half a measure more. The pass began at 5512 and needs about 88200 samples, so it is still
    // under way at 50636 and the repeat counter has not moved.
    rig.runSilence (44100);
    EXPECT_EQ (rig.glitch().activeStep.load(), 0);
    EXPECT_EQ (rig.glitch().repeatCounter, 0);
}

TEST (GlitchMachineTest, DefaultsGiveEightPassesOfHalfAMeasure)
{
    // Uses the plain rig, because GlitchRig would overwrite the defaults under test. Just the
    // chance of step 0 is set.
    rondivo::test::TimedEffectRig rig (GlitchProcessor::typeCode, hostRate, 512);
    auto& glitch = rig.as<GlitchProcessor>();
    glitch.sequencer.probabilities[0] = 1.0f;
    rig.runSilence (sixteenth + 1024);
    EXPECT_EQ (glitch.activeStep.load(), 0);
    // A measure at 120 bpm lasts 2 s, so eight passes of half a measure take 8 s.
    EXPECT_NEAR (rig.unit->getTailLengthSeconds(), 8.0, 1.0e-9);
}

TEST (GlitchMachineTest, ReverseAndPitchShapeEveryPass)
{
    {
        GlitchRig rig (64);
        rig.param (GlitchProcessor::reverseIndex).setParamValue (100.0f);
        rig.firstStepTone (sixteenth + 256, 64);
        ASSERT_EQ (rig.glitch().activeStep.load(), 0);
        EXPECT_LT (rig.glitch().pitchRatio, 0.0f);
        double last = rig.glitch().readPosition.load();
        for (int block = 0; block < 40; ++block)
        {
            rig.runSilence (64, 64);
            const double now = rig.glitch().readPosition.load();
            // Going backwards, the position falls from block to block. A new pass jumps up by
            // nearly the whole slice, so a rise of more than half a slice (2756) is accepted and a
            // smaller one is forward motion.
            EXPECT_TRUE (now < last || now > last + sixteenth / 2) << block; // backwards, or a new pass from the end
            last = now;
        }
    }
    {
        GlitchRig rig (64);
        rig.param (GlitchProcessor::pitchChanceIndex).setParamValue (100.0f);
        rig.param (GlitchProcessor::pitchShiftIndex).setParamValue (12.0f);
        rig.param (GlitchProcessor::pitchRampIndex).setParamValue (0.0f);
        rig.firstStepTone (sixteenth + 64, 64);
        ASSERT_EQ (rig.glitch().activeStep.load(), 0);
        // Twelve semitones up doubles the reading speed, so the slice is doubled too: 11024
        // samples read at rate 2 still fill one sixteenth of output.
        EXPECT_EQ (rig.glitch().sliceEnd.load(), 2 * sixteenth);
        EXPECT_FLOAT_EQ (rig.glitch().rate, 2.0f);

        // Three passes of L output samples each at twice the speed.
        int ended = -1;
        // Polls once per 64-sample block and gives up after six sixteenths. If the replay does not
        // end, ended stays -1 and the check below fails.
        for (int t = sixteenth + 64; t < 6 * sixteenth && ended < 0; t += 64)
        {
            rig.runSilence (64, 64);
            if (rig.glitch().activeStep.load() < 0)
                ended = t + 64;
        }
        // One sixteenth of capture and three passes end at 22048. The margin of 130 covers about
        // two blocks, as the end is seen at block boundaries.
        EXPECT_NEAR (ended, 4 * sixteenth, 130);
        EXPECT_EQ (rig.glitch().sliceEnd.load(), 2 * sixteenth);
    }
}

TEST (GlitchMachineTest, NegativeHostPositionsNeverTrigger)
{
    GlitchRig rig;
    // One 4/4 measure before zero. The 200 blocks last about 4.64 beats, so the run ends near
    // 0.64, while the replays of step 0 (0.25 to 1.0) are still sounding.
    rig.ppq = -4.0;
    for (int block = 0; block < 200; ++block)
    {
        rig.runSilence (512);
        // The margin of 0.05 beats is about two blocks of 512 samples (0.023 beats each), which
        // leaves out the blocks next to the bar line.
        if (rig.ppq < -0.05)
            ASSERT_EQ (rig.glitch().activeStep.load(), -1) << rig.ppq;
    }
    EXPECT_EQ (rig.glitch().activeStep.load(), 0); // step 0 of the first bar fires
}

TEST (GlitchMachineTest, BadInputAndHostsAllocateNothingAndStayFinite)
{
    GlitchRig rig;
    rig.param (GlitchProcessor::pitchChanceIndex).setParamValue (50.0f);
    rig.param (GlitchProcessor::reverseIndex).setParamValue (50.0f);
    for (auto& chance : rig.glitch().sequencer.probabilities)
        chance = 0.5f;
    // A second of ordinary playing first, so the odd blocks meet a unit that is already running.
    rig.firstStepTone (44100);

    EXPECT_EQ (rig.runOddBlocks (std::numeric_limits<float>::infinity()), 0u);

    juce::AudioBuffer<float> empty (2, 0);
    rig.process (empty);
    // A tempo of zero gives no usable step length, and the other two give very long and very short
    // ones. Output must stay finite across each jump between them.
    for (double bpm : { 0.0, 1.0, 999.0 })
    {
        rig.bpm = bpm;
        const auto out = rig.firstStepTone (8192);
        for (float x : out[0])
            ASSERT_TRUE (std::isfinite (x));
    }
}
