#include "effects/modulation/RingMod.h"

#include "effects/modulation/ModulationRig.h"
#include "framework/ValueTreeFiles.h"
#include "support/KeptUnitSettings.h"
#include "support/PreviousReleaseFiles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using rondivo::test::ModulationRig;
using rondivo::test::signalOf;

namespace
{
juce::AudioBuffer<float> ones (int channels, int length)
{
    return signalOf (channels, length, [] (int, int) { return 1.0f; });
}

juce::AudioBuffer<float> noise (int channels, int n, int seed = 1)
{
    juce::Random random (seed);
    return signalOf (channels, n, [&random] (int, int) { return random.nextFloat() - 0.5f; });
}

float normalised (InternalPlugin& unit, int index)
{
    return unit.getControlParameter (index)->getValue();
}
} // namespace

TEST (RingModTest, ParametersSectionsAndScene)
{
    std::unique_ptr<InternalPlugin> made (InternalPlugin::CreatePluginInstance (32));
    auto* ring = dynamic_cast<RingModProcessor*> (made.get());
    ASSERT_NE (ring, nullptr);
    EXPECT_EQ (ring->getName(), "RingMod");
    ASSERT_EQ (ring->getNumRegisteredParams(), 19);

    const char* sectionIds[] { "FlangerEnable", "FlangerMix", "FlangerF", "FlangerFeedback", "ChorusEnable", "ChorusMix",
                               "ChorusF", "ChorusDepth", "FilterEnable", "FilterMix", "FilterF", "FilterRes" };
    const char* sectionNames[] { "Flanger Enable", "Flanger Mix", "Flanger F", "Flanger Feedback", "Chorus Enable", "Chorus Mix",
                                 "Chorus F", "Chorus Depth", "Filter Enable", "Filter Mix", "Filter F", "Filter Res" };
    for (int i = 0; i < 12; ++i)
    {
        auto* p = ring->getControlParameter (7 + i);
        EXPECT_EQ (p->getName (100), sectionNames[i]);
        EXPECT_EQ (p->learnerId.toString(), sectionIds[i]);
    }
    EXPECT_EQ (ring->getControlParameter (2)->getSharedValue(), ring->carrier.getControlParameter (WaveGenProcessor::freqIndex)->getSharedValue());
    EXPECT_EQ (ring->getControlParameter (2)->getLabel(), "meas");
    EXPECT_FLOAT_EQ (ring->getControlParameter (2)->getPlainValue(), 1.0f);
    EXPECT_EQ (ring->carrier.getControlParameter (WaveGenProcessor::ampIndex)->getLabel(), "dB");
    EXPECT_TRUE (ring->carrier.generator.stereo);

    // Built settings of the sections, all three off.
    EXPECT_NEAR (normalised (ring->flanger, FlangerProcessor::feedbackIndex), 0.2f, 1.0e-5f);
    EXPECT_NEAR (normalised (ring->flanger, FlangerProcessor::depthIndex), 0.03f, 1.0e-5f);
    EXPECT_NEAR (normalised (ring->flanger, FlangerProcessor::mixIndex), 1.0f, 1.0e-5f);
    EXPECT_NEAR (normalised (ring->chorus, ChorusProcessor::depthIndex), 0.66f, 1.0e-5f);
    EXPECT_EQ (ring->chorus.getControlParameter (ChorusProcessor::stereoIndex)->getPlainValue(), 1.0f);
    EXPECT_FLOAT_EQ (ring->filter.getControlParameter (AutoFilterProcessor::resIndex)->getPlainValue(), 1.2f);
    for (InternalPlugin* section : { (InternalPlugin*) &ring->flanger, (InternalPlugin*) &ring->chorus, (InternalPlugin*) &ring->filter })
    {
        EXPECT_EQ (section->enabledParam.getPlainValue(), 0.0f);
        EXPECT_FALSE (section->loadDefaultPresetOnStart);
    }

    juce::ValueTree scene ("scene");
    ring->saveScene (scene);
    for (auto* child : { "LFO", "Flanger", "Chorus", "AutoFilter" })
        EXPECT_TRUE (scene.getChildWithName (child).isValid()) << child;
}

TEST (RingModTest, WithTheSectionsOffTheOutputIsTheInputTimesTheCarrier)
{
    // One carrier cycle per bar: 88200 samples at 120 bpm 4/4; left 0.708 sin, right its negative.
    ModulationRig<RingModProcessor> rig;
    constexpr int bar = 88200;
    const auto out = rig.run (ones (2, 3 * bar));

    float high = 0.0f;
    std::vector<int> rises; // upward zero crossings of the left channel
    for (int i = 512; i < 3 * bar; ++i)
    {
        ASSERT_NEAR (out.getSample (1, i), -out.getSample (0, i), 1.0e-6f) << i;
        high = juce::jmax (high, out.getSample (0, i));
        if (out.getSample (0, i - 1) < 0.0f && out.getSample (0, i) >= 0.0f)
            rises.push_back (i);
    }
    EXPECT_NEAR (high, 0.708f, 2.0e-3f);

    // The oscillator accumulates its phase in single precision: a slow carrier may wander by a
    // few samples in a bar, never by a whole fraction of a cycle.
    ASSERT_GE (rises.size(), 2u);
    EXPECT_NEAR (rises[1] - rises[0], bar, bar / 1000);

    // Between the crossings the wave is a sine: a quarter cycle on it peaks, half a cycle on it crosses down.
    const double period = rises[1] - rises[0];
    for (double part = 0.05; part < 1.0; part += 0.1)
    {
        const int i = rises[0] + (int) std::lround (part * period);
        EXPECT_NEAR (out.getSample (0, i), 0.708 * std::sin (juce::MathConstants<double>::twoPi * part), 3.0e-3) << part;
    }

    // A mono buffer: channel 0 alone, modulated the same way.
    auto mono = ones (1, 512);
    rig.process (mono);
    EXPECT_GT (std::abs (mono.getSample (0, 100)), 0.0f);
    EXPECT_LT (std::abs (mono.getSample (0, 100)), 0.71f);
}

TEST (RingModTest, ASectionSwitchedOnAtNoMixLeavesTheSignal)
{
    ModulationRig<RingModProcessor> plain, flanged;
    flanged.set (RingModProcessor::flangerEnableIndex, 1.0f);
    flanged.set (RingModProcessor::flangerMixIndex, 0.0f);

    const auto signal = noise (2, 8192);
    const auto a = plain.run (signal);
    const auto b = flanged.run (signal);

    // Only the flanger's output stage (volume at centre pan) is left on the signal.
    const float gains[] { flanged.unit.flanger.outputNode.leftGain.current, flanged.unit.flanger.outputNode.rightGain.current };
    EXPECT_NEAR (gains[0], 0.708f, 1.0e-3f);
    for (int c = 0; c < 2; ++c)
        for (int i = 1024; i < 8192; ++i)
            ASSERT_NEAR (b.getSample (c, i), gains[c] * a.getSample (c, i), 1.0e-5f) << c << " " << i;

    // Full wet, the flanger is heard.
    flanged.set (RingModProcessor::flangerMixIndex, 100.0f);
    const auto c = flanged.run (signal);
    const auto d = plain.run (signal);
    float difference = 0.0f;
    for (int i = 1024; i < 8192; ++i)
        difference = juce::jmax (difference, std::abs (c.getSample (0, i) - d.getSample (0, i)));
    EXPECT_GT (difference, 0.01f);
}

TEST (RingModTest, TheScopeTakesOneValuePerSixteenSamples)
{
    ModulationRig<RingModProcessor> rig;
    float values[RingModProcessor::scopeQueueSize];
    rig.unit.scopeQueue.readFrom (values, RingModProcessor::scopeQueueSize);

    struct Step { int pushed; int counter; };
    // From 8 the last whole step starts at 72: 88 + 16 runs past the block.
    for (auto step : { Step { 6, 4 }, Step { 6, 8 }, Step { 5, 12 } })
    {
        auto block = ones (2, 100);
        rig.process (block);
        EXPECT_EQ (rig.unit.scopeQueue.getNumReady(), step.pushed);
        EXPECT_EQ (rig.unit.scopeCounter, step.counter);
        rig.unit.scopeQueue.readFrom (values, RingModProcessor::scopeQueueSize);
    }

    // Each value is the left carrier plus the left result: with a constant 1 input, twice the carrier.
    auto block = ones (2, 512);
    rig.process (block);
    const int ready = rig.unit.scopeQueue.readFrom (values, RingModProcessor::scopeQueueSize);
    EXPECT_EQ (ready, 31); // positions 12, 28, ... 492
    EXPECT_NEAR (values[5], 2.0f * block.getSample (0, 12 + 5 * 16), 1.0e-6f);

    // A long piece queues more values than one write carries: none lost, none out of order.
    rig.reprepare (44100.0, 2048);
    const int first = rig.unit.scopeCounter;
    auto longBlock = ones (2, 2048);
    rig.process (longBlock);
    const int expected = (2048 - 16 - first) / 16 + 1;
    ASSERT_EQ (rig.unit.scopeQueue.readFrom (values, RingModProcessor::scopeQueueSize), expected);
    for (int k = 0; k < expected; ++k)
        ASSERT_NEAR (values[k], 2.0f * longBlock.getSample (0, first + 16 * k), 1.0e-6f) << "value " << k;
}

TEST (RingModTest, ALoadKeepsTheSectionRatesWholeRanges)
{
    ModulationRig<RingModProcessor> rig;
    auto* flangerF = rig.unit.getControlParameter (RingModProcessor::flangerFreqIndex);
    flangerF->setRange (0.5f, 1.0f);
    juce::ValueTree scene ("scene");
    rig.unit.saveScene (scene);
    rig.unit.loadScene (scene);
    const auto& full = flangerF->getSharedValue()->getFullRange();
    EXPECT_EQ (flangerF->getNormalisableRange().start, full.start);
    EXPECT_EQ (flangerF->getNormalisableRange().end, full.end);
}

TEST (RingModTest, WithEverySectionOnNoBlockAllocatesAfterTheFirst)
{
    ModulationRig<RingModProcessor> rig;
    for (int i : { RingModProcessor::flangerEnableIndex, RingModProcessor::chorusEnableIndex, RingModProcessor::filterEnableIndex })
        rig.set (i, 1.0f);
    rig.run (noise (2, 4096));

    rondivo::test::ScopedAllocationCounter allocations;
    for (int n : { 1, 2, 3, 64, 441, 511, 512, 513, 1000, 4096 })
    {
        auto block = noise (2, n, n);
        rig.process (block);
        EXPECT_TRUE (std::isfinite (block.getMagnitude (0, n))) << n;
    }
    EXPECT_EQ (allocations.count(), 0u);
}

TEST (RingModTest, ToneDepthShowsTheCarrierDepthAndAReloadKeepsIt)
{
    // The control starts inside its range at the depth the carrier uses, and a save and reload
    // brings back that same depth, on the control and in the carrier.
    std::unique_ptr<InternalPlugin> made (InternalPlugin::CreatePluginInstance (32));
    auto* ring = dynamic_cast<RingModProcessor*> (made.get());
    ASSERT_NE (ring, nullptr);
    auto* depth = ring->getControlParameter (6);
    ASSERT_EQ (depth->getName (100), "Tone Depth");
    EXPECT_EQ (depth->getPlainValue(), 8.0f);
    EXPECT_GT (depth->getValue(), 0.0f);
    EXPECT_EQ (ring->carrier.generator.blepOvertoneDepth, 8.0f);

    juce::MemoryBlock state;
    ring->getStateInformation (state);
    std::unique_ptr<InternalPlugin> other (InternalPlugin::CreatePluginInstance (32));
    auto* reloaded = dynamic_cast<RingModProcessor*> (other.get());
    ASSERT_NE (reloaded, nullptr);
    reloaded->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (reloaded->getControlParameter (6)->getPlainValue(), 8.0f);
    EXPECT_EQ (reloaded->carrier.generator.blepOvertoneDepth, 8.0f);

    // The LFO unit alone starts at its generator's depth too.
    WaveGenProcessor lfo;
    EXPECT_EQ (lfo.getControlParameter (WaveGenProcessor::toneDepthIndex)->getPlainValue(), lfo.generator.blepOvertoneDepth.load());
}

TEST (RingModTest, CopiesAreStoredUnderTheirSourceIdsAndOldNamesStillLoad)
{
    // The carrier's "Warp" (shown "Skew") is stored under "Warp"; presets from before kept it
    // under the name it was shown with, and that record is still read.
    std::unique_ptr<InternalPlugin> made (InternalPlugin::CreatePluginInstance (32));
    auto* warp = made->getControlParameter (3);
    ASSERT_EQ (warp->getName (100), "Skew");
    warp->setParamValue (40.0f);
    auto tree = made->SaveVar (false);
    EXPECT_TRUE (tree.getChildWithName ("Warp").isValid());
    EXPECT_FALSE (tree.getChildWithName ("Skew").isValid());
    EXPECT_TRUE (tree.getChildWithName ("intPlugEnabled").isValid());
    EXPECT_FALSE (tree.getChildWithName ("Enabled").isValid());

    auto record = tree.getChildWithName ("Warp");
    tree.removeChild (record, nullptr);
    juce::ValueTree legacy ("Skew");
    legacy.copyPropertiesAndChildrenFrom (record, nullptr);
    tree.appendChild (legacy, nullptr);
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    std::unique_ptr<InternalPlugin> other (InternalPlugin::CreatePluginInstance (32));
    other->setStateInformation (out.getData(), (int) out.getDataSize());
    EXPECT_EQ (other->getControlParameter (3)->getPlainValue(), 40.0f);
}

TEST (RingModTest, MidiLearnedOnACopyUnderItsOldNameStillMoves)
{
    // The carrier's "Warp" copy kept its MIDI map under "Skew", the name it shows, in the settings
    // file the previous release wrote: settings/Skew/Skew/midiMap.
    const rondivo::test::KeptUnitSettings kept;
    const rondivo::test::PreviousReleaseFiles files;
    const auto warpEntry = files.unit (32).getChildWithProperty ("index", 3);
    ASSERT_EQ (warpEntry.getProperty ("id").toString(), "Skew");
    const auto learned = juce::StringArray::fromTokens (warpEntry.getProperty ("learned").toString(), ":", {});
    ASSERT_EQ (learned.size(), 2);

    std::unique_ptr<InternalPlugin> made (InternalPlugin::CreatePluginInstance (32));
    ASSERT_TRUE (files.installSettingsFor (32, made->getName()));
    made->loadSettings();
    auto* warp = made->getControlParameter (3);
    ASSERT_EQ (warp->learnerId.toString(), "Warp");
    ASSERT_EQ (warp->getNumMappings(), 1);

    warp->setValue (0.0f);
    juce::MidiBuffer in, out;
    in.addEvent (juce::MidiMessage::controllerEvent (learned[0].getIntValue(), learned[1].getIntValue(), 127), 0);
    warp->processMidi (in, out, {}, warp->getValue());
    EXPECT_FLOAT_EQ (warp->getValue(), 1.0f);

    // Saved again, the map stands under the copy's id and comes back from there.
    made->saveSettings();
    std::unique_ptr<InternalPlugin> again (InternalPlugin::CreatePluginInstance (32));
    again->loadSettings();
    EXPECT_EQ (again->getControlParameter (3)->getNumMappings(), 1);
    const auto written = ValueTreeFiles::readBinaryFile (mapsDir.getChildFile (made->getName()));
    EXPECT_EQ (written.getChildWithName ("Warp").getChildWithName ("Warp").getChildWithName ("midiMap").getNumChildren(), 1);
}
