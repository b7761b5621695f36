/*
 * Checks a tremolo that runs on its own LFO: which controls the two share, what gain a constant
 * input receives, how extra channels and non-finite samples are treated, and where the editor puts
 * its parts. The first test makes the unit through the plugin registry; the others each build
 * their own ModulationRig, so no LFO phase or parameter value carries over between tests. Audio
 * tests set the depth first and then run blocks of ones through the rig.
 */
#include "effects/modulation/Tremolo.h"
#include "effects/modulation/TremoloUI.h"

#include "effects/modulation/ModulationRig.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using rondivo::test::ModulationRig;
using rondivo::test::signalOf;

namespace
{
// With an input of constant 1 and the mix at its default of 100 %, each output sample is the gain
// itself, so the tests can compare samples with gain values directly.
juce::AudioBuffer<float> ones (int channels, int length)
{
    return signalOf (channels, length, [] (int, int) { return 1.0f; });
}
} // namespace

TEST (TremoloTest, ParametersRegistryNameAndScene)
{
    std::unique_ptr<InternalPlugin> made (InternalPlugin::CreatePluginInstance (34));
    // The cast only borrows the object; `made` stays the owner and deletes it at the end of the
    // test.
    auto* tremolo = dynamic_cast<TremoloProcessor*> (made.get());
    ASSERT_NE (tremolo, nullptr);
    EXPECT_EQ (tremolo->getName(), "Tremolo");
    EXPECT_EQ (tremolo->enabledParam.getPlainValue(), 1.0f);

    rondivo::test::expectParams (*tremolo, {
        { "Mix", "Mix", "%", 0.0f, 100.0f, 100.0f },
        { "Amp", "Depth", "%", 0.0f, 100.0f, 8.0f },
        { "Freq", "Freq", "meas", 1.0f / 256.0f, 0.5f, 0.1f },
        { "Warp", "Skew", "%", -100.0f, 100.0f, 0.0f },
    });
    // "Depth", "Freq" and "Skew" are the LFO's own controls; "Freq" has a quarter at mid travel.
    const std::pair<int, int> copies[] { { TremoloProcessor::depthIndex, WaveGenProcessor::ampIndex },
                                         { TremoloProcessor::freqIndex, WaveGenProcessor::freqIndex },
                                         { TremoloProcessor::skewIndex, WaveGenProcessor::warpIndex } };
    // This compares the shared values themselves, not the numbers they hold: two equal but
    // separate values would fail, because a change to one would not reach the other.
    for (auto [own, lfoIndex] : copies)
        EXPECT_EQ (tremolo->getControlParameter (own)->getSharedValue(), tremolo->lfo.getControlParameter (lfoIndex)->getSharedValue());
    // A straight-line range from 1/256 to 0.5 would give about 0.252 here, which is outside the
    // tolerance of 0.001, so the check also proves that the range is curved.
    EXPECT_NEAR (tremolo->getControlParameter (TremoloProcessor::freqIndex)->convertFrom0to1 (0.5f), 0.25f, 1.0e-3f);
    EXPECT_FALSE (tremolo->lfo.generator.stereo);

    juce::ValueTree scene ("scene");
    tremolo->saveScene (scene);
    EXPECT_TRUE (scene.getChildWithName ("LFO").isValid());
}

TEST (TremoloTest, TheGainFollowsTheDepthLaw)
{
    // Freq 0.1 measure at 120 bpm 4/4: 8820 samples per cycle. The first block ramps the LFO's
    // gain up, so the law is read from the second block on.
    constexpr int period = 8820, length = 4 * period;
    // With the depth d as a fraction, the expected centre is 0.5 * (1 - d) and the swing 0.354 *
    // d. Depth 8 gives 0.5 * 0.92 = 0.46 and 0.354 * 0.08 = 0.02832; depth 100 moves the centre to
    // 0, so the gain goes negative for half of the cycle.
    struct Case { float depth; float centre; float swing; };
    for (auto c : { Case { 0.0f, 0.5f, 0.0f }, Case { 8.0f, 0.46f, 0.02832f }, Case { 100.0f, 0.0f, 0.354f } })
    {
        ModulationRig<TremoloProcessor> rig;
        rig.set (TremoloProcessor::depthIndex, c.depth);
        const auto out = rig.run (ones (2, length));

        // Both start far outside the possible gains, so the first sample read replaces them.
        float low = 1.0e9f, high = -1.0e9f;
        for (int i = 512; i < length; ++i)
        {
            ASSERT_EQ (out.getSample (0, i), out.getSample (1, i)) << c.depth << " at " << i;
            low = juce::jmin (low, out.getSample (0, i));
            high = juce::jmax (high, out.getSample (0, i));
        }
        // Without depth the LFO adds nothing and the gain must be exactly 0.5, hence no tolerance.
        // The period checks below would say nothing about a constant.
        if (c.depth == 0.0f)
        {
            EXPECT_EQ (low, 0.5f);
            EXPECT_EQ (high, 0.5f);
            continue;
        }
        EXPECT_NEAR ((high + low) / 2.0f, c.centre, 1.0e-3f) << c.depth;
        EXPECT_NEAR ((high - low) / 2.0f, c.swing, 2.0e-3f) << c.depth;

        // A sine of the bar-locked period: the same a period later, opposite half a period later.
        for (int i = period; i < period + 2000; i += 97)
        {
            // Taking the centre off leaves the LFO part alone, which flips its sign after half a
            // period: around 0.46, a gain of 0.48 must be near 0.44 after 4410 samples.
            EXPECT_NEAR (out.getSample (0, i + period) - c.centre, out.getSample (0, i) - c.centre, 2.0e-3f) << c.depth;
            EXPECT_NEAR (out.getSample (0, i + period / 2) - c.centre, c.centre - out.getSample (0, i), 2.0e-3f) << c.depth;
        }
    }
}

// One rig takes blocks of one, four and then two channels in turn, so the unit has to cope with a
// channel count that changes while it runs.
TEST (TremoloTest, OneChannelIsWorkedAloneAndNonFiniteInputLeavesSilence)
{
    ModulationRig<TremoloProcessor> rig;
    rig.set (TremoloProcessor::depthIndex, 0.0f);
    auto mono = ones (1, 1024);
    rig.process (mono);
    EXPECT_EQ (mono.getSample (0, 1000), 0.5f);

    auto wide = ones (4, 512);
    rig.process (wide);
    EXPECT_EQ (wide.getSample (1, 100), 0.5f);
    EXPECT_EQ (wide.getSample (3, 100), 1.0f); // beyond the stereo pair: untouched

    auto bad = ones (2, 512);
    bad.setSample (1, 3, std::numeric_limits<float>::quiet_NaN());
    rig.process (bad);
    // The NaN is in channel 1 only, yet the magnitude is taken over both channels: one bad sample
    // silences the whole block.
    EXPECT_EQ (bad.getMagnitude (0, 512), 0.0f);
    auto next = ones (2, 512);
    rig.process (next);
    // The block after the bad one is back at the plain gain, so nothing of the NaN may stay in the
    // unit's state.
    EXPECT_EQ (next.getSample (0, 10), 0.5f);
}

TEST (TremoloTest, TheEditorPlacesDepthGraphAndFreq)
{
    ModulationRig<TremoloProcessor> rig;
    std::unique_ptr<juce::Component> editor (rig.unit.createNativeUI());
    auto* ui = dynamic_cast<TremoloUI*> (editor.get());
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getBounds(), juce::Rectangle<int> (0, 0, 250, 150));
    EXPECT_TRUE (ui->getTooltip().startsWith ("Tremolo\n"));
    // An assertion rather than an expectation, because the lines below index the sliders and must
    // not run with fewer of them.
    ASSERT_EQ (ui->sliders.size(), 4);
    EXPECT_EQ (ui->sliders[TremoloProcessor::skewIndex]->getBounds(), juce::Rectangle<int> (20, 0, 100, 20));
    EXPECT_EQ (ui->sliders[TremoloProcessor::mixIndex]->getBounds(), juce::Rectangle<int> (150, 0, 100, 20));
    EXPECT_EQ (ui->sliders[TremoloProcessor::depthIndex]->getBounds(), juce::Rectangle<int> (0, 25, 20, 105));
    // The graph fills the space the sliders leave: it starts at x 20, where the depth slider ends,
    // and ends at y 25 + 105 = 130, where the frequency slider begins.
    EXPECT_EQ (ui->graph.getBounds(), juce::Rectangle<int> (20, 25, 225, 105));
    EXPECT_EQ (ui->sliders[TremoloProcessor::freqIndex]->getBounds(), juce::Rectangle<int> (20, 130, 225, 20));
    // The graph must hold the LFO's own parameter objects, not copies of them or the tremolo's
    // counterparts.
    EXPECT_EQ (ui->graph.rateParam, rig.unit.lfo.getControlParameter (WaveGenProcessor::freqIndex));
    EXPECT_EQ (ui->graph.depthParam, rig.unit.lfo.getControlParameter (WaveGenProcessor::ampIndex));
}
