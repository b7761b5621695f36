/*
 * Runs MadMod, which steers an auto filter from an envelope follower, through rendered audio and
 * checks both the sound and the parameter values. Most signals are generated from a fixed seed or
 * formula, so runs can be compared sample by sample. Tests that isolate one modulation path first
 * clear the depths, then raise a single one and drive the envelope to 1, which makes the expected
 * offset easy to compute. Others cover the starting state, saving and loading, broken or oddly
 * sized blocks, and automation.
 */
#include "effects/modulation/MadMod.h"

#include "effects/modulation/ModulationRig.h"
#include "params/ParameterAutomator.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using rondivo::test::ModulationRig;
using rondivo::test::signalOf;
using P = MadModProcessor;

namespace
{
// Maps nextFloat(), which lies in 0 to 1, onto -level to level. The generator is created anew from
// the seed, so equal arguments give equal samples on each call.
juce::AudioBuffer<float> noise (int n, float level = 0.5f, int seed = 3)
{
    juce::Random random (seed);
    return signalOf (2, n, [&] (int, int) { return level * (2.0f * random.nextFloat() - 1.0f); });
}

// The phase is computed for 44.1 kHz, so hz holds only in a rig running at that rate. Both
// channels are identical.
juce::AudioBuffer<float> tone (int n, double hz, float level = 0.5f)
{
    return signalOf (2, n, [=] (int, int i) { return level * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / 44100.0); });
}

// Measures channel 0 from `from` up to but not including `to`; the last argument of getRMSLevel is
// a length, hence the subtraction.
float rmsOf (const juce::AudioBuffer<float>& b, int from, int to)
{
    return b.getRMSLevel (0, from, to - from);
}

/** A MadMod whose depths are all 0. */
void zeroDepths (ModulationRig<P>& rig)
{
    // Relies on the depth indices being contiguous; a parameter inserted between them would be set
    // to 0 as well.
    for (int i = P::mixModIndex; i <= P::lfoAmpModIndex; ++i)
        rig.set (i, 0.0f);
}
} // namespace

TEST (MadModTest, AFreshUnitIsBypassedInTrackModeAndTheModeRenamesAndGreys)
{
    // Made through the plugin factory by its number and not through a rig, so the values read
    // below are the ones the unit starts with.
    std::unique_ptr<InternalPlugin> made (InternalPlugin::CreatePluginInstance (20));
    auto* unit = dynamic_cast<P*> (made.get());
    ASSERT_NE (unit, nullptr);
    EXPECT_EQ (unit->getName(), "MadMod");
    ASSERT_EQ (unit->getNumRegisteredParams(), 20);
    EXPECT_EQ (unit->enabledParam.getPlainValue(), 0.0f);
    EXPECT_EQ (unit->follower.enabledParam.getPlainValue(), 1.0f);
    EXPECT_EQ (unit->filter.enabledParam.getPlainValue(), 1.0f);

    auto* mode = unit->getControlParameter (P::modeIndex);
    EXPECT_EQ (mode->getName (100), "Track Mode");
    EXPECT_FALSE (unit->getControlParameter (P::decayIndex)->isEnabled());
    EXPECT_FALSE (unit->getControlParameter (P::sustainIndex)->isEnabled());
    EXPECT_FALSE (unit->follower.envelope.decayEnabled.load());

    // The id and the shown name are checked separately because they can differ: the base control
    // has the id "Base" but appears as "Freq".
    struct Start { int index; const char* id; const char* shown; float plain; };
    for (const auto& s : { Start { P::mixIndex, "Mix", "Mix", 100.0f }, Start { P::mixModIndex, "MixMod", "Mix Mod", 50.0f },
                           Start { P::freqModIndex, "FreqMod", "Freq Mod", 50.0f }, Start { P::resModIndex, "ResMod", "Res Mod", 0.0f },
                           Start { P::lfoFreqModIndex, "LFOFMod", "LFO F Mod", 0.0f },
                           Start { P::lfoAmpModIndex, "LFOAmpMod", "LFO Amp Mod", 0.0f },
                           Start { P::baseIndex, "Base", "Freq", 8000.1f } })
    {
        auto* p = unit->getControlParameter (s.index);
        EXPECT_EQ (p->learnerId.toString(), s.id);
        EXPECT_EQ (p->getName (100), s.shown) << s.id;
        EXPECT_NEAR (p->getPlainValue(), s.plain, 0.01f) << s.id;
    }
    // "Mix" is the filter's mix, and depths return to 0 % on reset.
    EXPECT_EQ (unit->getControlParameter (P::mixIndex)->getSharedValue(),
               unit->filter.getControlParameter (AutoFilterProcessor::mixIndex)->getSharedValue());
    // On a scale from -100 to 100 the middle, 0.5, is 0 %. This is the reset value, separate from
    // the starting value, which is 50 for the mix and frequency depths.
    EXPECT_FLOAT_EQ (unit->getControlParameter (P::resModIndex)->getSharedValue()->getActiveProps().defaultValue, 0.5f);

    mode->setParamValue (1.0f);
    // Calls the listener callback directly, so the name and the enabled flags can be checked at
    // once without waiting for a notification.
    unit->parameterValueChanged (P::modeIndex, 1.0f);
    EXPECT_EQ (mode->getName (100), "Trigger Mode");
    EXPECT_TRUE (unit->getControlParameter (P::decayIndex)->isEnabled());
    EXPECT_TRUE (unit->getControlParameter (P::sustainIndex)->isEnabled());
    EXPECT_TRUE (unit->follower.envelope.decayEnabled.load());

    // The scene holds one child for each nested unit, found by type name.
    juce::ValueTree scene ("scene");
    unit->saveScene (scene);
    EXPECT_EQ (scene.getNumChildren(), 2);
    for (auto* child : { "AutoFilter", "EnvelopeFollower" })
        EXPECT_TRUE (scene.getChildWithName (child).isValid()) << child;
}

// Compares MadMod at zero depth with a lone auto filter given the same frequency, resonance and
// LFO amount. Controls not set here keep their starting values, so those have to agree between the
// two units too.
TEST (MadModTest, WithNoDepthItIsThePlainAutoFilterAndSilenceMovesNothing)
{
    ModulationRig<P> mad;
    ModulationRig<AutoFilterProcessor> plain;
    zeroDepths (mad);
    for (auto [madIndex, filterIndex, plainValue] : { std::tuple { (int) P::baseIndex, (int) AutoFilterProcessor::freqIndex, 1200.0f },
                                                      std::tuple { (int) P::resIndex, (int) AutoFilterProcessor::resIndex, 3.0f },
                                                      std::tuple { (int) P::lfoAmpIndex, (int) AutoFilterProcessor::lfoAmpIndex, 40.0f } })
    {
        mad.set (madIndex, plainValue);
        plain.set (filterIndex, plainValue);
    }

    const auto signal = noise (44100);
    const auto a = mad.run (signal);
    const auto b = plain.run (signal);
    EXPECT_GT (mad.unit.getEnvelope(), 0.5f); // the envelope ran, moving nothing
    float worst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < signal.getNumSamples(); ++i)
            worst = juce::jmax (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    EXPECT_LT (worst, 1.0e-6f);

    // Default depths on silence: the envelope stays 0, no parameter leaves its base.
    ModulationRig<P> quiet;
    // One slot for each index from 0 to lfoPhaseIndex inclusive, hence the + 1; both loops below
    // use the same limit.
    float before[P::lfoPhaseIndex + 1];
    for (int i = 0; i <= P::lfoPhaseIndex; ++i)
        before[i] = quiet.param (i).getValue();
    quiet.runSilence (8192);
    EXPECT_EQ (quiet.unit.getEnvelope(), 0.0f);
    EXPECT_EQ (quiet.unit.filter.externalModulation.load(), 0.0f);
    for (int i = 0; i <= P::lfoPhaseIndex; ++i)
        EXPECT_EQ (quiet.param (i).getValue(), before[i]) << i;
}

// With the envelope at 1 and the depth at -100 %, the cutoff is pushed down the whole range and
// stops at 20 Hz.
TEST (MadModTest, AFullEnvelopeAtMinusFullFreqModClosesTheFilter)
{
    ModulationRig<P> rig;
    zeroDepths (rig);
    rig.set (P::freqModIndex, -100.0f);
    // Stops the LFO from moving the cutoff, which would blur the comparison with 20 Hz below.
    rig.set (P::lfoAmpIndex, 0.0f);
    // The tone peaks at 0.5, about -6 dB, far above this threshold, so the envelope can rise all
    // the way to 1.
    rig.set (P::thresholdIndex, -60.0f);

    const auto in = tone (44100, 5000.0);
    const auto out = rig.run (in);
    EXPECT_NEAR (rig.unit.getEnvelope(), 1.0f, 1.0e-4f);
    EXPECT_NEAR (rig.unit.filter.lastCutoff, 20.0f, 0.01f);
    // Measures the second half second, after the envelope and the ramp have settled. A fall of 40
    // dB leaves less than a hundredth of the input level.
    const float fall = juce::Decibels::gainToDecibels (rmsOf (out, 22050, 44100) / rmsOf (in, 22050, 44100));
    EXPECT_LT (fall, -40.0f);
}

TEST (MadModTest, ModulationRampsOverFiftyMillisecondsAndStaysInRange)
{
    ModulationRig<P> rig;
    zeroDepths (rig);
    rig.set (P::thresholdIndex, -60.0f);
    rig.set (P::resIndex, 1.0f);
    rig.run (noise (22050)); // envelope at its sustain, modulation running at depth 0
    ASSERT_NEAR (rig.unit.getEnvelope(), 1.0f, 1.0e-4f);

    // The value in force, not the host's view (which shows the modulation's base).
    auto& res = rig.param (P::resIndex);
    const auto& range = res.getSharedValue()->getFullRange();
    // Puts the plain value back on the 0 to 1 scale, where depth times envelope is added, so the
    // offset can be read as a simple difference.
    auto inForce = [&] { return range.convertTo0to1 (res.getPlainValue()); };
    const float base = inForce();
    // Half depth times an envelope of 1 gives a target offset of 0.5. After one block the expected
    // move is 0.5 * 512 / 2205, about 0.116.
    rig.set (P::resModIndex, 50.0f);
    auto block = noise (512, 0.5f, 9);
    rig.process (block);
    // 0.05 s at 44.1 kHz is 2205 samples: one block moves the offset 512/2205 of the way to 0.5.
    EXPECT_NEAR (inForce(), base + 0.5f * 512.0f / 2205.0f, 1.0e-4f);
    EXPECT_EQ (res.getValue(), base);

    // Past the top the value stops at the end of the range.
    rig.set (P::resModIndex, 100.0f);
    // Half a second is ten ramp lengths, so the offset arrives at 1.0. Added to any base this
    // reaches or passes the top of the scale, and the result must be exactly the range's end.
    rig.run (noise (22050, 0.5f, 11));
    EXPECT_EQ (res.getPlainValue(), range.end);
}

TEST (MadModTest, ALoadRestoresRangesAndKeepsTheStoredThreshold)
{
    ModulationRig<P> rig;
    rig.set (P::thresholdIndex, -20.0f);
    juce::MemoryBlock state;
    rig.unit.getStateInformation (state);

    ModulationRig<P> other;
    other.unit.setStateInformation (state.getData(), (int) state.getSize());
    // Loading can still be in progress when setStateInformation returns, so the checks wait until
    // the unit reports that it is done.
    EXPECT_TRUE (rondivo::test::pumpUntil ([&] { return ! other.unit.isLoading(); }, 10000));

    auto& threshold = other.param (P::thresholdIndex);
    EXPECT_NEAR (threshold.getPlainValue(), -20.0f, 1.0e-3f);
    EXPECT_EQ (threshold.getLabel(), "dB");
    const auto& range = threshold.getSharedValue()->getFullRange();
    EXPECT_FLOAT_EQ (range.start, -100.0f);
    EXPECT_FLOAT_EQ (range.end, -6.0f);
    // The plain midpoint of -100 and -6 would be -53; getting -40 shows that the skew came back
    // along with the limits.
    EXPECT_NEAR (range.convertFrom0to1 (0.5f), -40.0f, 1.0e-3f);

    EXPECT_FLOAT_EQ (other.param (P::baseIndex).getSharedValue()->getFullRange().skew, P::baseSkew);
    EXPECT_FLOAT_EQ (other.param (P::freqModIndex).getNormalisableRange().start, -100.0f);
    EXPECT_FLOAT_EQ (other.param (P::freqModIndex).getNormalisableRange().end, 100.0f);
}

TEST (MadModTest, BadBlocksStaySafeAndAllocateNothing)
{
    ModulationRig<P> rig;
    rig.set (P::resModIndex, 100.0f);
    // Processes ordinary audio before the allocation count begins, so work done on first use is
    // not counted.
    rig.run (noise (4096));

    // A non-finite block comes out silent; the next one is clean again.
    for (float bad : { std::nanf (""), INFINITY })
    {
        auto block = noise (512);
        // One bad sample in the second channel is enough: the magnitude below spans both channels
        // and must be 0 for the whole block.
        block.setSample (1, 100, bad);
        rig.process (block);
        EXPECT_EQ (block.getMagnitude (0, 512), 0.0f);
        for (int i = 0; i <= P::lfoPhaseIndex; ++i)
            EXPECT_TRUE (std::isfinite (rig.param (i).getPlainValue())) << i;
        auto next = noise (512);
        rig.process (next);
        EXPECT_TRUE (std::isfinite (next.getMagnitude (0, 512)));
        EXPECT_GT (next.getMagnitude (0, 512), 0.0f);
    }

    rondivo::test::ScopedAllocationCounter allocations;
    for (auto [channels, n] : { std::pair { 2, 0 }, { 2, 1 }, { 2, 441 }, { 2, 4096 }, { 4, 512 }, { 1, 300 } })
    {
        // The buffer has at least one sample even for n = 0, so the empty view below still gets
        // real channel pointers.
        juce::AudioBuffer<float> block (channels, juce::jmax (1, n));
        block.clear();
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                block.setSample (c, i, 0.3f * std::sin (0.05f * (float) (i + c)));
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), channels, 0, n);
        rig.process (view);
        if (n > 0)
            EXPECT_TRUE (std::isfinite (view.getMagnitude (0, n))) << channels << " " << n;
    }
    EXPECT_EQ (allocations.count(), 0u);
}

TEST (MadModTest, AutomatorsMoveOnceABlockAndChannelsPastTheSecondStayUntouched)
{
    // The unit's own block pass modulates its targets piece by piece; a parameter's automator
    // still advances by the block's length only, whether the block runs whole or in pieces.
    ModulationRig<P> rig;
    auto& automator = rig.param (P::lfoAmpModIndex).getOrCreateAutomator();
    automator.setAutomating (true);
    // Gets the automator running before its angle is measured.
    rig.run (noise (512));

    for (int n : { 512, 300, 2048 })
    {
        auto block = noise (n);
        const float before = automator.waveGenerator.angle;
        rig.process (block);
        const float step = automator.waveGenerator.angle - before;
        // A stopped generator would have both a step and an expected step of 0 and pass the next
        // check, so the increment must be positive.
        ASSERT_GT (automator.waveGenerator.angleDelta, 0.0f);
        // The angle may wrap during a block. The remainder by two pi removes whole turns, so a
        // wrapped and an unwrapped step both come out near 0.
        EXPECT_NEAR (std::remainder (step - automator.waveGenerator.angleDelta * (float) n, juce::MathConstants<float>::twoPi), 0.0f, 1.0e-4f) << n;
    }

    juce::AudioBuffer<float> four (4, 512);
    // Each channel gets its own frequency, so a channel copied over another would show up.
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 512; ++i)
            four.setSample (c, i, 0.25f * std::sin (0.01f * (float) (i * (c + 1))));
    // process() works in place, so the input is copied first.
    const juce::AudioBuffer<float> in (four);
    rig.process (four);
    for (int c = 2; c < 4; ++c)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (four.getSample (c, i), in.getSample (c, i)) << "channel " << c << " sample " << i;
    // Shows that the first pair really was processed; a unit that did nothing would also leave
    // channels 2 and 3 untouched.
    EXPECT_GT (std::abs (four.getSample (0, 400) - in.getSample (0, 400)) + std::abs (four.getSample (1, 400) - in.getSample (1, 400)), 0.0f);
}
