/*
 * Drives the stutter effect through a timed rig that supplies tempo, metre and input, then checks
 * the grain it cuts from a ring holding the last measure. The usual order is to record a measure,
 * set the gate, move Position to cut a grain, and run on to hear it repeat. Recording has to come
 * first, since a grain holds whatever the ring held when it was cut. Most expected numbers follow
 * from a measure of 88200 samples divided into eight windows of 11025.
 */
#include "effects/distortion/Stutter.h"

#include "effects/TimedEffectRig.h"

#include <gtest/gtest.h>

namespace
{
using rondivo::test::TimedEffectRig;
constexpr double hostRate = 44100.0;
// Four beats of 0.5 s at 44100 Hz: 4 * 22050 = 88200.
constexpr int measure = 88200; // 120 bpm, 4/4
constexpr int eighth = measure / 8;

struct StutterRig : TimedEffectRig
{
    explicit StutterRig (int block = 512) : TimedEffectRig (StutterProcessor::typeCode, hostRate, block) {}

    StutterProcessor& stutter() { return as<StutterProcessor>(); }

    /** Records one measure of a signal that tells every ring position apart. */
    void recordRamp()
    {
        run (measure, [] (int, int i) { return ramp (i); });
    }

    // Rises from -0.45 to just under 0.45 and crosses zero mid-measure. One sample is a step of
    // about 0.00001, so a tolerance of 0.0001 catches a read that is more than about ten samples
    // off.
    static float ramp (int i) { return 0.9f * (float) (i % measure) / (float) measure - 0.45f; }
};
} // namespace

TEST (StutterTest, MeasureAndGrainLengthsFollowTheHost)
{
    StutterRig rig;
    rig.runSilence (512);
    EXPECT_EQ (rig.stutter().measureLength.load(), measure);
    EXPECT_DOUBLE_EQ (rig.stutter().getRelGrainLength(), 11025.0);
    // The playing length is one sample more than the relative length, which is why passes in these
    // tests repeat every 11026 samples.
    EXPECT_EQ (rig.stutter().getGrainLength(), 11026);

    // A Freq of 12 doubles the grain: 2 * 11025 + 1 = 22051.
    rig.param (StutterProcessor::freqIndex).setParamValue (12.0f);
    rig.runSilence (512);
    EXPECT_EQ (rig.stutter().getGrainLength(), 22051);

    struct Case { std::optional<int> numerator; int length; };
    // At 22050 samples a beat, 7 beats give 154350. Numerators 1 and 2 both give two beats, 32 is
    // held at twenty beats (441000), and a host without a metre gets two.
    for (const auto& k : { Case { 7, 154350 }, Case { 1, 44100 }, Case { 2, 44100 }, Case { 32, 441000 }, Case { std::nullopt, 44100 } })
    {
        rig.numerator = k.numerator;
        rig.runSilence (512);
        EXPECT_EQ (rig.stutter().hostMeasureLength(), k.length) << k.numerator.value_or (0);
        // A measure longer than the ring's room arrives from the grower thread a little later.
        const auto until = juce::Time::getMillisecondCounter() + 5000;
        while (rig.stutter().measureLength.load() != k.length && juce::Time::getMillisecondCounter() < until)
        {
            juce::Thread::sleep (5);
            // Blocks must keep running while waiting, because the length in use is looked at again
            // after each one.
            rig.runSilence (512);
        }
        EXPECT_EQ (rig.stutter().measureLength.load(), k.length) << k.numerator.value_or (0);
    }
}

TEST (StutterTest, GatedGrainRepeatsTheRingFromItsStart)
{
    StutterRig rig;
    rig.recordRamp();
    rig.stutter().gateOn = true;
    // Half the measure is 44100, which is window 4 exactly, so snapping leaves the start where it
    // was asked for.
    rig.param (StutterProcessor::positionIndex).setParamValue (50.0f);
    const int period = 11026;
    const auto out = rig.runSilence (4 * period);

    const int start = rig.stutter().grainStart.load();
    EXPECT_EQ (start, measure / 2);
    const int fade = 44; // 1 ms
    // After the input has faded out (10 ms), every sample is the ring's, a grain length on.
    int checked = 0;
    // The input's 10 ms fade is 441 samples, so starting at 1000 leaves it well behind.
    for (int i = 1000; i < 4 * period; ++i)
    {
        const int k = i % period;
        // Skips 45 samples at each end of a pass, where the 44-sample fades scale the grain.
        if (k < fade + 1 || k >= period - fade - 1)
            continue;
        ASSERT_NEAR (out[0][(size_t) i], StutterRig::ramp (start + k), 1.0e-4f) << i;
        ++checked;
    }
    // Guards against a loop that skips nearly everything: 42789 samples are expected to be
    // compared, against a bound of 33078.
    EXPECT_GT (checked, 3 * period);
    // Inside the fades the grain is quieter than the ring.
    EXPECT_LT (std::abs (out[0][(size_t) (2 * period + 10)]), std::abs (StutterRig::ramp (start + 10)));
}

TEST (StutterTest, GateOffGivesTheInputBack)
{
    // A grain cut from a silent measure while the Gate is on: the output is the (silent) grain.
    StutterRig rig;
    rig.runSilence (measure);
    rig.stutter().gateOn = true;
    rig.param (StutterProcessor::positionIndex).setParamValue (50.0f);
    const auto gated = rig.run (4096, [] (int, int) { return 0.3f; });
    ASSERT_EQ (rig.stutter().getInputGainTarget(), 0.0f);
    // Looks at the second half only, long after the input's 441-sample ramp down.
    EXPECT_LT (StutterRig::peakOf (gated[0], 2048, 2048), 1.0e-6f);

    // Gate off: grain plus input, the input back at full level once its 10 ms ramp has run.
    rig.stutter().gateOn = false;
    const auto open = rig.run (4096, [] (int, int) { return 0.3f; });
    EXPECT_EQ (rig.stutter().getInputGainTarget(), 1.0f);
    for (int c = 0; c < 2; ++c)
        for (int i = 1024; i < 4096; ++i)
            ASSERT_NEAR (open[(size_t) c][(size_t) i], 0.3f, 1.0e-5f) << c << " " << i;
}

TEST (StutterTest, NewTempoSilencesTheGrainUntilItIsCutFromTheNewRing)
{
    // A gated grain of the ramp (positive from the ring's middle on), then 60 bpm with the input
    // at -0.3: nothing of the old measure may sound again, neither from the grain cut at 120 bpm
    // nor from the grain store, which grows to the new length without being cleared first.
    StutterRig rig;
    rig.recordRamp();
    rig.stutter().gateOn = true;
    rig.param (StutterProcessor::positionIndex).setParamValue (50.0f);
    rig.runSilence (2 * 11026);

    rig.bpm = 60.0;
    const int newMeasure = 2 * measure;
    // The old ramp was positive where the grain was cut and the new input is negative, so any
    // output above zero can only be old audio. Running a whole new measure also fills the ring for
    // the second cut.
    const auto after = rig.run (newMeasure, [] (int, int) { return -0.3f; });
    ASSERT_EQ (rig.stutter().measureLength.load(), newMeasure);
    EXPECT_EQ (rig.stutter().getGrainLength(), newMeasure / 8 + 1);
    for (size_t i = 0; i < after[0].size(); ++i)
        ASSERT_LE (after[0][i], 1.0e-6f) << i;

    // Cut again, from a measure recorded at the new tempo: the new input, a grain length on.
    rig.param (StutterProcessor::positionIndex).setParamValue (75.0f);
    const auto recut = rig.run (3 * (newMeasure / 8), [] (int, int) { return -0.3f; });
    EXPECT_EQ (rig.stutter().grainStart.load(), 3 * newMeasure / 4);
    const int period = newMeasure / 8 + 1;
    // Sample 100 of the third pass lies past the 44-sample fade-in, and 2 * 22051 + 200 is still
    // inside the 66150 samples run.
    for (int i = 2 * period + 100; i < 2 * period + 200; ++i)
        ASSERT_NEAR (recut[0][(size_t) i], -0.3f, 1.0e-4f) << i;
}

TEST (StutterTest, FullFadeMakesATriangle)
{
    StutterRig rig;
    rig.run (measure, [] (int, int) { return 0.5f; });
    rig.stutter().gateOn = true;
    rig.param (StutterProcessor::fadeIndex).setParamValue (100.0f);
    rig.param (StutterProcessor::positionIndex).setParamValue (50.0f);
    const auto out = rig.runSilence (3 * 11026);
    const int p = 11026;
    // At 100 % each fade covers half the grain, so a constant 0.5 is scaled by 0.5 a quarter of
    // the way in, by 1 in the middle and by 0.5 again at three quarters. The second pass is
    // measured, clear of the start.
    EXPECT_NEAR (out[0][(size_t) (p + p / 4)], 0.25f, 0.01f);
    EXPECT_NEAR (out[0][(size_t) (p + p / 2)], 0.5f, 0.01f);
    EXPECT_NEAR (out[0][(size_t) (p + 3 * p / 4)], 0.25f, 0.01f);
    EXPECT_LT (std::abs (out[0][(size_t) (2 * p + 2)]), 0.01f);
}

TEST (StutterTest, StartsSnapToTheWindowGrid)
{
    struct Case { const char* name; int request; int start; };
    // The turning point lies between 75 and 85 % of a window. 22050 + 9371 = 31421 goes on to
    // 33075, while 22050 + 8268 = 30318 falls back to 22050. From window 7 the next start would be
    // 88200, the end of the measure, hence 0.
    const Case cases[] {
        { "85 % snaps on", 2 * eighth + eighth * 85 / 100, 3 * eighth },
        { "75 % snaps back", 2 * eighth + eighth * 75 / 100, 2 * eighth },
        { "past the last window wraps to 0", 7 * eighth + eighth * 85 / 100, 0 },
    };
    for (const auto& k : cases)
    {
        StutterRig rig;
        rig.runSilence (512);
        // Parks the grain in window 5 first, since a request that falls inside the current grain
        // changes nothing, as checked further down.
        rig.stutter().startGrain (5 * eighth + 10);
        rig.stutter().startGrain (k.request);
        EXPECT_EQ (rig.stutter().grainStart.load(), k.start) << k.name;
    }

    StutterRig rig;
    rig.runSilence (512);
    rig.stutter().startGrain (3 * eighth);
    rig.stutter().startGrain (3 * eighth + 100); // inside the grain
    EXPECT_EQ (rig.stutter().grainStart.load(), 3 * eighth);
    // The parameter follows the snapped start: 3 of 8 windows is 37.5 %.
    EXPECT_NEAR (rig.param (StutterProcessor::positionIndex).getPlainValue(), 37.5f, 1.0e-3f);

    // Size 1/256 measure never starts a grain.
    rig.param (StutterProcessor::sizeIndex).setParamValue (1.0f / 256.0f);
    rig.stutter().startGrain (6 * eighth);
    EXPECT_EQ (rig.stutter().grainStart.load(), 3 * eighth);
}

TEST (StutterTest, MoveWalksTheGrainOnEachPass)
{
    StutterRig rig;
    rig.recordRamp();
    rig.param (StutterProcessor::positionIndex).setParamValue (25.0f);
    rig.runSilence (512);
    ASSERT_EQ (rig.stutter().grainStart.load(), 2 * eighth);
    rig.param (StutterProcessor::moveIndex).setParamValue (1.0f);
    // With the 512 samples before, this reaches 12562 and crosses one pass end at 11026, so the
    // grain moves once.
    rig.runSilence (11026 + 1024);
    EXPECT_EQ (rig.stutter().grainStart.load(), 3 * eighth);
    rig.param (StutterProcessor::moveIndex).setParamValue (-1.0f);
    // Running on to 34614 crosses the pass ends at 22052 and 33078: two steps back, from window 3
    // to window 1.
    rig.runSilence (2 * 11026);
    EXPECT_EQ (rig.stutter().grainStart.load(), eighth);
}

TEST (StutterTest, DynamicsMatchTheInputLevelWithinACap)
{
    StutterRig rig;
    rig.recordRamp();
    rig.param (StutterProcessor::positionIndex).setParamValue (50.0f);
    rig.stutter().dynamicsOn = true;
    rig.runSilence (2048);
    // A silent input has level 0, so the grain is matched down to nothing.
    EXPECT_EQ (rig.stutter().getMatchGainTarget(), 0.0f);

    StutterRig quiet;
    quiet.run (measure, [] (int, int) { return 1.0e-6f; });
    quiet.stutter().gateOn = true;
    quiet.param (StutterProcessor::positionIndex).setParamValue (50.0f);
    quiet.runSilence (1024);
    quiet.stutter().dynamicsOn = true;
    // Matching a ring of 0.000001 to an input of 0.5 would need a gain of 500000, so the target
    // has to stop at the cap.
    quiet.run (2048, [] (int, int) { return 0.5f; });
    EXPECT_FLOAT_EQ (quiet.stutter().getMatchGainTarget(), StutterProcessor::maxMatchGain);
}

TEST (StutterTest, LiveModeCutsAGrainAtEverySwitchOn)
{
    StutterRig rig;
    rig.recordRamp();
    rig.unit->liveParam.setParamValue (1.0f);
    rig.stutter().gateOn = true;
    rig.unit->enabledParam.setParamValue (0.0f);
    rig.runSilence (512);
    // Sound arrives while the unit is off, so that switching on has something recent to cut.
    rig.run (eighth * 3, [] (int, int i) { return StutterRig::ramp (i); });
    rig.unit->enabledParam.setParamValue (1.0f);
    rig.runSilence (512);
    // Only the grid is checked, not which window was chosen.
    EXPECT_EQ (rig.stutter().grainStart.load() % eighth, 0);
    EXPECT_EQ (rig.stutter().getInputGainTarget(), 0.0f);
    rig.unit->enabledParam.setParamValue (0.0f);
    rig.runSilence (512);
    // Switching the unit off brings the input back even though the gate is still on.
    EXPECT_EQ (rig.stutter().getInputGainTarget(), 1.0f);
}

TEST (StutterTest, BadInputAndHostsAllocateNothingAndStayFinite)
{
    StutterRig rig;
    rig.recordRamp();
    rig.param (StutterProcessor::freqIndex).setParamValue (24.0f);
    rig.param (StutterProcessor::sizeIndex).setParamValue (0.5f);
    rig.param (StutterProcessor::positionIndex).setParamValue (50.0f);
    rig.param (StutterProcessor::moveIndex).setParamValue (1.0f);
    rig.stutter().dynamicsOn = true;
    rig.runSilence (4096);

    // Moves Position as the odd blocks run: k = 0, 1, 2 gives 11, 22, 33, and k = 9 wraps to 10.
    EXPECT_EQ (rig.runOddBlocks (std::numeric_limits<float>::quiet_NaN(), [&] (int k) { rig.param (StutterProcessor::positionIndex).setParamValue ((float) ((k + 1) * 11 % 100)); }), 0u);

    // Millisecond grains of 0.01 ms, extreme tempi, no position at all.
    auto& size = rig.param (StutterProcessor::sizeIndex);
    size.pvo->setBeatQuant (BeatQuantizations::none);
    // 0.01 ms at 44100 Hz is 0.441 of a sample, less than the shortest grain that could be played.
    size.setParamValue (0.01f);
    rig.param (StutterProcessor::positionIndex).setParamValue (10.0f);
    // A beat has no finite length at 0 bpm, and four beats at 1 bpm would be 10584000 samples. The
    // 999 round also takes the host position away.
    for (double bpm : { 0.0, 1.0, 999.0 })
    {
        rig.bpm = bpm;
        rig.hasPosition = bpm != 999.0;
        const auto out = rig.run (8192, [] (int, int i) { return 0.3f * std::sin (0.01f * (float) i); });
        for (float x : out[0])
            ASSERT_TRUE (std::isfinite (x));
    }
}
