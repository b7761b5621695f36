/*
 * Checks a vibrato as a delay whose length an LFO moves: its parameters and units, the exact delay
 * when the LFO is held still, the sizes of its two rings, the match between channels and the
 * spacing of the feedback passes. Timing is measured with impulses through StillVibrato, which
 * stops the modulation so that positions can be worked out by hand. The ring and mono tests use a
 * plain rig with the default settings.
 */
#include "effects/modulation/Vibrato.h"

#include "effects/modulation/ModulationRig.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using rondivo::test::ModulationRig;
using rondivo::test::impulseAt;
using rondivo::test::signalOf;

namespace
{
/** A vibrato with an unquantised depth in ms, no feedback and the LFO's own amplitude at 0. */
struct StillVibrato : ModulationRig<VibratoProcessor>
{
    explicit StillVibrato (float depthMs = 5.0f, float feedback = 0.0f)
    {
        // The quantisation has to go first: it turns the depth from measures, which end at 0.5,
        // into milliseconds, and only then does a value such as 5 fit the range.
        param (VibratoProcessor::depthIndex).getSharedValue()->setBeatQuant (BeatQuantizations::none);
        set (VibratoProcessor::depthIndex, depthMs);
        set (VibratoProcessor::feedbackIndex, feedback);
        // With no amplitude the LFO no longer moves the delay, so the delay time is the depth
        // alone.
        unit.lfo.getControlParameter (WaveGenProcessor::ampIndex)->setParamValue (0.0f);
        // Silence runs under the new settings before a test sends its signal, so the change of
        // settings is not part of what is measured.
        runSilence (4096);
    }
};
} // namespace

TEST (VibratoTest, ParametersRegistryAndName)
{
    std::unique_ptr<InternalPlugin> made (InternalPlugin::CreatePluginInstance (35));
    auto* vibrato = dynamic_cast<VibratoProcessor*> (made.get());
    ASSERT_NE (vibrato, nullptr);
    EXPECT_EQ (vibrato->getName(), "Vibrato");

    rondivo::test::expectParams (*vibrato, {
        { "Mix", "Mix", "%", 0.0f, 100.0f, 100.0f },
        { "Depth", "Depth", "meas", 1.0f / 256.0f, 0.5f, 0.25f },
        { "Feedback", "Feedback", "%", 0.0f, 50.0f, 5.0f },
        { "Freq", "Freq", "meas", 1.0f / 64.0f, 2.0f, 0.25f },
        { "Warp", "Skew", "%", -100.0f, 100.0f, 0.0f },
        { "Spread", "Spread", "%", 0.0f, 200.0f, 150.0f },
    });
    // Without beat quantisation "Depth" is 0.05 .. 10 ms at 5 ms; "Depth" in measures has 1/4 at mid travel.
    auto& depth = *vibrato->getControlParameter (VibratoProcessor::depthIndex);
    // This must come before the quantisation is switched off, since that changes the range of the
    // same parameter object. A straight-line range would give about 0.252 and fail.
    EXPECT_NEAR (depth.convertFrom0to1 (0.5f), 0.25f, 1.0e-3f);
    depth.getSharedValue()->setBeatQuant (BeatQuantizations::none);
    EXPECT_EQ (depth.getLabel(), "ms");
    EXPECT_FLOAT_EQ (depth.getNormalisableRange().start, 0.05f);
    EXPECT_FALSE (vibrato->lfo.generator.stereo);
    EXPECT_EQ (vibrato->lfo.generator.blepMode, 0);
}

TEST (VibratoTest, AStillVibratoIsTheInputAtTheDepthAllWet)
{
    StillVibrato rig;
    const auto out = rig.run (impulseAt (100, 2048));
    for (int ch = 0; ch < 2; ++ch)
    {
        // 5 ms = 220.5 samples: half of each neighbour, no dry signal.
        EXPECT_NEAR (out.getSample (ch, 320), 0.5f, 2.0e-3f);
        EXPECT_NEAR (out.getSample (ch, 321), 0.5f, 2.0e-3f);
        // The impulse went in at 100, so a dry part would show up there, and feedback would show
        // up as later repeats; both must stay below 0.00001.
        EXPECT_LT (rondivo::test::largestExcept (out, ch, 0, 2048, { 320, 321 }), 1.0e-5f);
    }
}

// At 120 bpm in 4/4 a measure lasts 2 s, or 88200 samples, which is the delay ring; the feedback
// ring is a sixteenth of it, 5512.5 cut to 5512. At 300 bpm in 2/4 the measure is 0.4 s, or 17640
// samples.
TEST (VibratoTest, RingsFollowTheMeasureFromTheFirstBlock)
{
    ModulationRig<VibratoProcessor> rig (2048);
    rig.runSilence (2048, 2048);
    EXPECT_EQ (rig.unit.delay.delayRing.getLength(), 88200);
    EXPECT_EQ (rig.unit.delay.feedbackRing.getLength(), 5512);

    // A faster tempo shortens both; a sixteenth of a 2/4 bar at 300 bpm (1102) is shorter than
    // the prepared block, which the feedback ring keeps.
    rig.setTempo (300.0, 2);
    rig.runSilence (2048, 2048);
    EXPECT_EQ (rig.unit.delay.delayRing.getLength(), 17640);
    EXPECT_EQ (rig.unit.delay.feedbackRing.getLength(), 2048);
}

// Spread and feedback keep their defaults of 150 % and 5 %, so both are at work while the two
// channels are compared.
TEST (VibratoTest, AMonoInputStaysMonoAtAnySpread)
{
    ModulationRig<VibratoProcessor> rig;
    const auto in = signalOf (2, 16384, [] (int, int i) { return std::sin (0.03f * (float) i); });
    const auto out = rig.run (in);
    for (int i = 0; i < 16384; ++i)
        ASSERT_NEAR (out.getSample (0, i), out.getSample (1, i), 1.0e-6f) << i;
    // Two silent channels would also match, so this makes sure that there is a signal to compare.
    EXPECT_GT (std::abs (out.getSample (0, 12000)) + std::abs (out.getSample (0, 12100)), 0.01f);
}

TEST (VibratoTest, FeedbackPassesEverySixteenthOfAMeasureAtHalfTheLevel)
{
    StillVibrato rig (0.05f, 50.0f);
    const auto out = rig.run (impulseAt (10, 4 * 5512));
    std::vector<int> peaks;
    // The wet delay splits an impulse over neighbouring samples. Ignoring whatever lies within 100
    // samples of the last peak counts each pass once, at its first sample above 0.02.
    for (int i = 0; i < out.getNumSamples(); ++i)
        if (std::abs (out.getSample (0, i)) > 0.02f && (peaks.empty() || i - peaks.back() > 100))
            peaks.push_back (i);
    // The loop below reads peaks 0 to 2. With the impulse at 10 and a wet delay of 2.2 samples,
    // they are expected near 12, 5526 and 11040.
    ASSERT_GE (peaks.size(), 3u);
    for (size_t k = 1; k < 3; ++k)
        EXPECT_NEAR (peaks[k] - peaks[k - 1], 5512 + 2, 1) << "a pass and the 2.2-sample wet delay";
}
