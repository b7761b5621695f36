/*
 * Runs the reverb through its whole surface: the parameter table and its mapping to juce::Reverb
 * settings, the dry and wet sum, freezing, recovery from non-finite samples, unusual block shapes,
 * the editor's layout and allocation. The audio tests mostly set controls through a ModulationRig,
 * run a generated signal in blocks and measure what comes back. The rig processes in place, so a
 * block handed to it holds the output afterwards. Expected levels rest on a dry gain of 0.66 at
 * the initial mix.
 */
#include "effects/modulation/Reverb.h"
#include "effects/modulation/Reverb_Editor.h"

#include "effects/modulation/ModulationRig.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using rondivo::test::ModulationRig;
using rondivo::test::impulseAt;
using rondivo::test::signalOf;

namespace
{
/** Index of the first sample of a channel at or after `from` whose magnitude is above `floor`. */
int firstAbove (const juce::AudioBuffer<float>& b, int channel, int from, float floor = 0.0f)
{
    // With the default floor of 0 any non-zero sample counts, so this finds the exact sample at
    // which a silent stretch ends.
    for (int i = from; i < b.getNumSamples(); ++i)
        if (std::abs (b.getSample (channel, i)) > floor)
            return i;
    // No test expects an onset of -1, so a room that never answers fails the comparison.
    return -1;
}

// Values lie between -0.5 and 0.5. The same seed gives the same signal on each run, and the
// channels differ because one generator fills them one after the other.
juce::AudioBuffer<float> noise (int channels, int length, int seed = 7)
{
    juce::Random random (seed);
    return signalOf (channels, length, [&random] (int, int) { return random.nextFloat() - 0.5f; });
}

// Measures channel 0 only. Silence reads as -300 dB instead of minus infinity, which keeps
// differences between two readings finite.
float rmsDb (const juce::AudioBuffer<float>& b, int from, int n)
{
    return juce::Decibels::gainToDecibels (b.getRMSLevel (0, from, n), -300.0f);
}
} // namespace

TEST (ReverbTest, RegistryParametersAndSettings)
{
    std::unique_ptr<InternalPlugin> made (InternalPlugin::CreatePluginInstance (10));
    auto* reverb = dynamic_cast<ReverbProcessor*> (made.get());
    ASSERT_NE (reverb, nullptr);
    EXPECT_EQ (reverb->getName(), "Reverb");
    EXPECT_EQ (reverb->enabledParam.getPlainValue(), 0.0f) << "created bypassed";
    EXPECT_EQ (reverb->inputFilter.enabledParam.getPlainValue(), 1.0f) << "the input is filtered from the start";
    EXPECT_FALSE (reverb->inputFilter.loadDefaultPresetOnStart);

    // The initial mix is taken from the unit itself, so that row checks the id, name, unit and
    // range but not the starting value.
    rondivo::test::expectParams (*reverb, {
        { "Mix", "Mix", "%", 0.0f, 100.0f, reverb->mixParam.getPlainValue() },
        { "PreDelay", "PreDelay", "ms", 0.0f, 200.0f, 0.0f },
        { "Size", "Size", "%", 0.0f, 100.0f, 50.0f },
        { "Damping", "Damping", "%", 0.0f, 100.0f, 50.0f },
        { "Width", "Width", "%", 0.0f, 100.0f, 50.0f },
        { "Freeze", "Freeze", "", 0.0f, 1.0f, 0.0f },
    });
    // Control 0 has to be the same value as mixParam, not a second one that could drift from it.
    EXPECT_EQ (reverb->getControlParameter (0)->getSharedValue(), reverb->mixParam.getSharedValue());
    auto* preDelay = reverb->getControlParameter (ReverbProcessor::preDelayIndex);
    // The range is skewed: a linear 0 to 200 ms would give 100 ms at half travel.
    EXPECT_NEAR (preDelay->convertFrom0to1 (0.5f), 15.0f, 0.01f) << "15 ms at mid travel";
    // The normalised default is separate from the starting value, which the table above expects to
    // be 0 ms.
    EXPECT_FLOAT_EQ (preDelay->getDefaultValue(), 0.2f);

    // The initial values reach the room at once, fully wet.
    auto s = reverb->pendingSettings();
    EXPECT_FLOAT_EQ (s.roomSize, 0.5f);
    EXPECT_FLOAT_EQ (s.width, 0.5f);
    EXPECT_FLOAT_EQ (s.wetLevel, 1.0f);
    // The room itself adds no dry signal; the dry share is mixed in outside it, so a level here
    // would count the input twice.
    EXPECT_FLOAT_EQ (s.dryLevel, 0.0f);

    // The member pointer names the one setting each control should move, so a single loop covers
    // them all.
    struct Case { int index; float plain; float juce::Reverb::Parameters::*field; float expected; };
    const Case cases[] {
        { ReverbProcessor::sizeIndex, 100.0f, &juce::Reverb::Parameters::roomSize, 1.0f },
        { ReverbProcessor::sizeIndex, 0.0f, &juce::Reverb::Parameters::roomSize, 0.0f },
        { ReverbProcessor::dampingIndex, 25.0f, &juce::Reverb::Parameters::damping, 0.25f },
        { ReverbProcessor::widthIndex, 100.0f, &juce::Reverb::Parameters::width, 1.0f },
        { ReverbProcessor::freezeIndex, 1.0f, &juce::Reverb::Parameters::freezeMode, 1.0f },
        { ReverbProcessor::freezeIndex, 0.0f, &juce::Reverb::Parameters::freezeMode, 0.0f },
    };
    for (const auto& c : cases)
    {
        reverb->getControlParameter (c.index)->setParamValue (c.plain);
        // The value passed is 0 whatever the control holds, so the setting must come from the
        // parameter itself: Damping at 25 still has to give 0.25.
        reverb->parameterValueChanged (c.index, 0.0f);
        EXPECT_FLOAT_EQ (reverb->pendingSettings().*(c.field), c.expected) << c.index << " at " << c.plain;
    }
    // Parameters without a reverb setting leave it alone.
    const auto before = reverb->pendingSettings().roomSize;
    reverb->parameterValueChanged (ReverbProcessor::preDelayIndex, 1.0f);
    // An index that belongs to no parameter must be ignored.
    reverb->parameterValueChanged (-1, 1.0f);
    EXPECT_EQ (reverb->pendingSettings().roomSize, before);
}

TEST (ReverbTest, TheOutputIsTwoThirdsDryPlusAThirdOfTheDelayedRoom)
{
    // The onset is the pre-delay in samples plus the scaled comb. 100 ms at 44.1 kHz adds 4410 to
    // 1116; at 96 kHz the comb is 1116 x 96000 / 44100 = 2429, and at 8 kHz it is 202. The
    // tolerance of one sample allows for rounding.
    struct Case { double rate; float preDelayMs; int onset; int tolerance; };
    // The first comb of the room is 1116 samples long at 44.1 kHz and scales with the rate.
    const Case cases[] {
        { 44100.0, 0.0f, 1116, 0 },
        { 44100.0, 100.0f, 1116 + 4410, 1 },
        { 44100.0, 200.0f, 1116 + 8820, 1 },
        { 96000.0, 0.0f, 2429, 1 },
        { 8000.0, 0.0f, 202, 1 },
    };
    for (const auto& c : cases)
    {
        ModulationRig<ReverbProcessor> rig (512, c.rate);
        rig.set (ReverbProcessor::preDelayIndex, c.preDelayMs);
        // Leaves 4096 samples beyond the expected onset, so a late answer is reported with its
        // position.
        const int length = c.onset + 4096;
        const auto in = impulseAt (0, length);
        const auto out = rig.run (in);

        for (int ch = 0; ch < 2; ++ch)
        {
            // Exactly 0.66 x the input until the room answers: no dry part inside the wet path.
            EXPECT_EQ (out.getSample (ch, 0), 0.66f) << c.rate << " " << c.preDelayMs;
            // Starts at 1 to step over the dry impulse at sample 0.
            const int onset = firstAbove (out, ch, 1);
            EXPECT_NEAR (onset, c.onset, c.tolerance) << c.rate << " " << c.preDelayMs << " channel " << ch;
        }
    }
}

TEST (ReverbTest, FreezeHoldsTheTailWhileOtherwiseItDies)
{
    const int second = 44100;
    struct Case { float freeze; float maxDropDb; float minDropDb; };
    // Frozen, the level may move by at most 1 dB either way between the two readings. Unfrozen, it
    // must fall by at least 20 dB, and 1000 stands for no upper limit.
    for (auto c : { Case { 1.0f, 1.0f, -1.0f }, Case { 0.0f, 1000.0f, 20.0f } })
    {
        ModulationRig<ReverbProcessor> rig;
        rig.set (ReverbProcessor::sizeIndex, 80.0f);
        // The room is filled before freezing because a frozen juce::Reverb takes in no new input
        // and would have nothing to hold.
        rig.run (noise (2, second));
        rig.set (ReverbProcessor::freezeIndex, c.freeze);
        const auto tail = rig.run (signalOf (2, 3 * second, [] (int, int) { return 0.0f; }));
        // Two windows of 100 ms, half a second and two seconds into the silence, so the drop is
        // measured over 1.5 seconds.
        const float atHalf = rmsDb (tail, second / 2, 4410);
        const float atTwo = rmsDb (tail, 2 * second, 4410);
        // Without this an empty room would pass the frozen case: both windows would read -300 dB,
        // a drop of 0.
        EXPECT_GT (atHalf, -60.0f) << c.freeze;
        EXPECT_LE (atHalf - atTwo, c.maxDropDb) << "freeze " << c.freeze;
        EXPECT_GE (atHalf - atTwo, c.minDropDb) << "freeze " << c.freeze;
    }
}

TEST (ReverbTest, BadBlocksComeOutSilentAndLeaveNothingBehind)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case { int channel; float value; };
    // The bad sample sits on one channel only, yet both channels have to come out silent.
    for (auto c : { Case { 0, nan }, Case { 1, nan }, Case { 0, inf }, Case { 1, -inf } })
    {
        ModulationRig<ReverbProcessor> rig;
        // Fills the unit with signal first, so that the silence checked at the end shows its state
        // was really cleared.
        rig.run (noise (2, 8192));
        auto bad = noise (2, 512);
        bad.setSample (c.channel, 100, c.value);
        rig.process (bad);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (bad.getMagnitude (ch, 0, 512), 0.0f) << c.channel << " " << c.value;

        // The room, the ring and the filter were emptied: silence in gives silence out.
        const auto after = rig.run (signalOf (2, 8192, [] (int, int) { return 0.0f; }));
        EXPECT_EQ (after.getMagnitude (0, 8192), 0.0f) << c.channel << " " << c.value;
    }
}

TEST (ReverbTest, FiniteInputThatOverflowsTheRoomNeverPutsNonFiniteSamplesOut)
{
    // Near the float ceiling every sample is finite on the way in, but the room's sums are not:
    // the check on the way out has to catch them, on every channel, before the host sees them.
    for (int channels : { 2, 4 })
    {
        ModulationRig<ReverbProcessor> rig;
        int silenced = 0;
        for (int b = 0; b < 40; ++b)
        {
            // The largest float is about 3.4e38, so adding just two of these samples already
            // overflows.
            auto block = signalOf (channels, 512, [] (int, int) { return 3.0e38f; });
            rig.process (block);
            bool allSilent = true;
            for (int ch = 0; ch < channels; ++ch)
            {
                ASSERT_TRUE (std::isfinite (block.getMagnitude (ch, 0, 512))) << channels << " channels, block " << b << ", channel " << ch;
                allSilent = allSilent && block.getMagnitude (ch, 0, 512) == 0.0f;
            }
            // The dry share alone would make the block loud, so a wholly silent one can only come
            // from the replacement. Counting them shows that the overflow really happened.
            silenced += allSilent ? 1 : 0;
        }
        EXPECT_GT (silenced, 0) << "the room overflowed and the block was replaced by silence";
        // Overflowed values must not stay in the room, or they would sound again once the input is
        // quiet.
        const auto after = rig.run (signalOf (channels, 8192, [] (int, int) { return 0.0f; }));
        EXPECT_EQ (after.getMagnitude (0, 8192), 0.0f) << channels;
    }
}

TEST (ReverbTest, OddBlocksChannelCountsAndRates)
{
    // A block eight times longer than prepared gives what eight prepared blocks give.
    const auto in = noise (2, 8192);
    // Both rigs are prepared for 512 samples; one gets sixteen such blocks, the other two of 4096.
    ModulationRig<ReverbProcessor> pieces, whole;
    const auto a = pieces.run (in, 512);
    const auto b = whole.run (in, 4096);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_NEAR (a.getSample (ch, i), b.getSample (ch, i), 1.0e-5f) << ch << " at " << i;

    // Empty and one-sample blocks, then four channels (the extra two only get the dry share),
    // then one channel.
    ModulationRig<ReverbProcessor> rig;
    juce::AudioBuffer<float> empty (2, 0);
    rig.process (empty);
    auto one = signalOf (2, 1, [] (int, int) { return 0.5f; });
    rig.process (one);
    // 0.66 x 0.5, since the room is still silent one sample in.
    EXPECT_EQ (one.getSample (0, 0), 0.33f);
    // The different level on channel 3 would show up if the extra channels were swapped or summed:
    // 0.66 x 1 and 0.66 x 0.25 = 0.165 are expected.
    auto four = signalOf (4, 512, [] (int c, int) { return c == 3 ? 1.0f : 0.25f; });
    rig.process (four);
    EXPECT_EQ (four.getSample (3, 300), 0.66f);
    EXPECT_EQ (four.getSample (2, 300), 0.165f);
    auto mono = noise (1, 4096);
    // Processing overwrites the block, so the input is kept for taking the dry share out again
    // below.
    const auto monoIn = mono;
    rig.process (mono);
    EXPECT_TRUE (std::isfinite (mono.getMagnitude (0, 4096)));
    // What is left after subtracting the dry share is the room; sample 4000 lies well past its
    // first comb at 1116.
    EXPECT_GT (std::abs (mono.getSample (0, 4000) - 0.66f * monoIn.getSample (0, 4000)), 0.0f) << "the room answers a mono input";

    // Rates move: the ring always covers the longest pre-delay plus a block.
    for (double rate : { 8000.0, 192000.0, 44100.0 })
    {
        rig.reprepare (rate, 4096);
        // At 192 kHz that is 38400 + 4096 = 42496 samples, so a ring sized for the earlier 8 kHz
        // would be far too short.
        EXPECT_GE (rig.unit.getRingLength(), (int) (0.2 * rate) + 4096) << rate;
        rig.set (ReverbProcessor::preDelayIndex, 200.0f);
        const auto out = rig.run (noise (2, 16384), 4096);
        EXPECT_TRUE (std::isfinite (out.getMagnitude (0, 16384))) << rate;
    }
}

TEST (ReverbTest, TheEditorShowsKnobsFilterAndMixButNeverFreeze)
{
    ModulationRig<ReverbProcessor> rig;
    std::unique_ptr<juce::Component> content (rig.unit.createNativeUI());
    auto* editor = dynamic_cast<Reverb_Editor*> (content.get());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 400, 200));

    ASSERT_EQ (editor->sliders.size(), 5) << "every control but \"Freeze\"";
    struct Place { int index; juce::Rectangle<int> bounds; const char* name; };
    const Place places[] {
        { ReverbProcessor::sizeIndex, { 0, 0, 100, 100 }, "Size" },
        { ReverbProcessor::widthIndex, { 0, 100, 100, 100 }, "Width" },
        { ReverbProcessor::dampingIndex, { 100, 0, 100, 100 }, "Damping" },
        { ReverbProcessor::preDelayIndex, { 100, 100, 100, 100 }, "PreDelay" },
        { ReverbProcessor::mixIndex, { 376, 0, 20, 200 }, "Mix" },
    };
    for (const auto& p : places)
    {
        // Sliders are found by parameter index, which still works with one control left out
        // because "Freeze" is registered last.
        auto* slider = editor->sliders[p.index];
        EXPECT_EQ (slider->getBounds(), p.bounds) << p.name;
        EXPECT_EQ (slider->getName(), p.name);
        EXPECT_TRUE (slider->isVisible()) << p.name;
        // The knob must hold the unit's own parameter, so that turning it moves the sound.
        EXPECT_EQ (slider->getMidiParam(), rig.unit.getControlParameter (p.index));
    }

    ASSERT_NE (editor->filterPanel, nullptr);
    EXPECT_EQ (editor->filterPanel->processor, &rig.unit.inputFilter);
    EXPECT_EQ (editor->filterPanel->getBounds(), juce::Rectangle<int> (204, 0, 168, 200));
    EXPECT_EQ (editor->filterPanel->alternativeLayout, 1);
    EXPECT_TRUE (editor->filterPanel->isVisible());
    // The narrow arrangement keeps every filter control inside the panel and leaves no graph.
    for (auto& s : editor->filterPanel->sliders)
        EXPECT_TRUE (editor->filterPanel->getLocalBounds().contains (s->getBounds())) << s->getMidiParam()->getParameterID();
    EXPECT_FALSE (editor->filterPanel->lfoGraph->isVisible());
    EXPECT_TRUE (editor->filterPanel->getLocalBounds().contains (editor->filterPanel->chart->getBounds()));

    // Taller than its own size (an effect row in a large window): the knobs stop growing where
    // they would squeeze the filter panel, and sit centred in the height.
    editor->setSize (400, 324);
    EXPECT_EQ (editor->filterPanel->getBounds(), juce::Rectangle<int> (204, 0, 168, 324));
    // The two rows of knobs stay 200 high, so they start at (324 - 200) / 2 = 62.
    EXPECT_EQ (editor->sliders[ReverbProcessor::sizeIndex]->getBounds(), juce::Rectangle<int> (0, 62, 100, 100));
    for (auto& s : editor->filterPanel->sliders)
        EXPECT_TRUE (editor->filterPanel->getLocalBounds().contains (s->getBounds())) << s->getMidiParam()->getParameterID();
    editor->setSize (400, 200);

    // Each pass shows the button by force and then resizes, which must hide it again. The size
    // differs between passes because JUCE calls resized only when the size changes.
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_FALSE (editor->freezeButton.isVisible());
        editor->freezeButton.setVisible (true);
        editor->setSize (500 + 10 * i, 240);
    }
    EXPECT_FALSE (editor->freezeButton.isVisible());
}

TEST (ReverbTest, BlocksAllocateNothingOnceRunning)
{
    ModulationRig<ReverbProcessor> rig;
    // A second of noise gets any first-use allocation over with before counting starts.
    rig.run (noise (2, 44100));
    rig.set (ReverbProcessor::sizeIndex, 70.0f);
    // The block and the MIDI buffer are built ahead of the counter so that their own memory is not
    // counted.
    auto block = noise (2, 512);
    juce::MidiBuffer midi;
    rondivo::test::ScopedAllocationCounter counter;
    for (int i = 0; i < 50; ++i)
    {
        // Damping moves before each block, so the count also covers taking over new settings while
        // running.
        rig.unit.getControlParameter (ReverbProcessor::dampingIndex)->setParamValue ((float) i);
        rig.unit.parameterValueChanged (ReverbProcessor::dampingIndex, 0.0f);
        rig.unit.processBlock (block, midi);
    }
    EXPECT_EQ (counter.count(), 0u);
}
