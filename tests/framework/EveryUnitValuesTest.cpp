// Every value of every unit the factory makes comes back from the files the unit writes (a host's
// state and a preset), compared control by control together with the output stage's; and from
// the files the previous release wrote for it.

#include "framework/InternalPlugin.h"
#include "framework/PresetFiles.h"
#include "framework/globals.h"
#include "support/PreviousReleaseFiles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace rondivo::test;

namespace
{
constexpr int highestTypeCode = 64;

/** A position of its own for control i, spread over the travel away from both ends. */
float positionFor (int i)
{
    const double f = 0.37 + 0.6180339887 * (double) i;
    return (float) (0.05 + 0.9 * (f - std::floor (f)));
}

/** The plain values of a unit's controls by index, then its output stage's "Volume" and "Pan". */
std::vector<float> valuesOf (InternalPlugin& unit)
{
    std::vector<float> values;
    for (int i = 0; i < unit.getNumParams(); ++i)
        values.push_back (unit.getControlParameter (i)->getPlainValue());
    values.push_back (unit.outputNode.volumeParam->getPlainValue());
    values.push_back (unit.outputNode.panParam->getPlainValue());
    return values;
}

juce::String nameOf (InternalPlugin& unit, int index)
{
    if (index >= unit.getNumParams())
        return index == unit.getNumParams() ? "output Volume" : "output Pan";
    auto* p = unit.getControlParameter (index);
    return juce::String (index) + " \"" + p->getName (100) + "\" (" + p->learnerId.toString() + ")";
}

float toleranceFor (InternalPlugin& unit, int index)
{
    auto* p = index < unit.getNumParams() ? unit.getControlParameter (index)
                                          : (index == unit.getNumParams() ? unit.outputNode.volumeParam.get()
                                                                          : unit.outputNode.panParam.get());
    const auto& range = p->getNormalisableRange();
    return 1.0e-4f * std::abs (range.end - range.start) + 1.0e-6f;
}

/** Sets every control (meta controls aside: loads pass them over) and the output stage to
    positions of their own, as a person would; returns where they all stand then. */
std::vector<float> setEveryValue (InternalPlugin& unit)
{
    for (int i = 0; i < unit.getNumParams(); ++i)
        if (auto* p = unit.getControlParameter (i); ! p->isMetaParameter())
            p->updateValue (positionFor (i), true, 0.0);
    unit.outputNode.volumeParam->updateValue (0.31f, true, 0.0);
    unit.outputNode.panParam->updateValue (0.17f, true, 0.0);
    settle (unit);
    return valuesOf (unit);
}

/** Counts and reports the controls of `loaded` that do not stand where `expected` says. */
int expectValues (InternalPlugin& loaded, const std::vector<float>& expected, const char* how)
{
    const auto got = valuesOf (loaded);
    EXPECT_EQ (got.size(), expected.size()) << loaded.getName() << " " << how;
    int wrong = 0;
    for (size_t i = 0; i < std::min (got.size(), expected.size()); ++i)
    {
        const bool meta = (int) i < loaded.getNumParams() && loaded.getControlParameter ((int) i)->isMetaParameter();
        if (meta || std::abs (got[i] - expected[i]) <= toleranceFor (loaded, (int) i))
            continue;
        ++wrong;
        ADD_FAILURE() << loaded.getName() << ", " << how << ": control " << nameOf (loaded, (int) i) << " came back as "
                      << got[i] << ", saved as " << expected[i];
    }
    return wrong;
}

std::unique_ptr<InternalPlugin> freshUnit (int code)
{
    std::unique_ptr<InternalPlugin> unit (InternalPlugin::CreatePluginInstance (code));
    if (unit != nullptr)
        settle (*unit);
    return unit;
}

/** A stored state as a preset load takes it: without its session part. */
juce::MemoryBlock withoutSession (const juce::MemoryBlock& blob)
{
    auto tree = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
    tree.removeChild (tree.getChildWithName ("session"), nullptr);
    juce::MemoryBlock result;
    juce::MemoryOutputStream out (result, false);
    tree.writeToStream (out);
    out.flush();
    result.setSize (out.getDataSize());
    return result;
}

/** Puts a preset file where the unit finds it by name and loads it. */
void loadPresetFile (InternalPlugin& unit, const juce::File& file, const juce::String& name)
{
    const auto target = unit.getUnitPresetFolder().getChildFile ("User").getChildFile (name + ".fx");
    target.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.copyFileTo (target));
    unit.loadPreset (name);
    ASSERT_TRUE (settle (unit)) << unit.getName();
}
} // namespace

TEST (EveryUnitsValues, ComeBackFromItsHostStateAndItsPreset)
{
    int units = 0;
    for (int code = 0; code <= highestTypeCode; ++code)
    {
        auto unit = freshUnit (code);
        if (unit == nullptr)
            continue;
        ++units;
        const auto saved = setEveryValue (*unit);

        juce::MemoryBlock state;
        unit->getStateInformation (state);
        auto fromState = freshUnit (code);
        fromState->setStateInformation (state.getData(), (int) state.getSize());
        ASSERT_TRUE (settle (*fromState));
        expectValues (*fromState, saved, "host state");

        unit->clearMetaAndState();
        unit->meta.setProperty ("name", "Every Value", nullptr);
        ASSERT_TRUE (unit->saveCurrentPreset()) << unit->getName();
        const auto written = unit->getUnitPresetFolder().getChildFile ("User").getChildFile ("Every Value.fx");
        auto fromPreset = freshUnit (code);
        loadPresetFile (*fromPreset, written, "Every Value");
        expectValues (*fromPreset, saved, "preset");

        unit->getUnitPresetFolder().deleteRecursively();
    }
    EXPECT_EQ (units, 27);
}

TEST (EveryUnitsValues, ComeBackFromThePreviousReleasesHostStateAndPreset)
{
    // Every value the previous release saved comes back as it was set, except where that release
    // lost it in its own files: the glitch machine kept its replays' "Pan" and its output stage's
    // under one record, written by the output stage last. Such a file holds only the output
    // stage's pan, which both take, as they did when that release read its own file.
    const PreviousReleaseFiles files;
    ASSERT_TRUE (files.manifest.isValid()) << files.folder.getFullPathName();

    int units = 0;
    juce::StringArray lostByThePreviousRelease;
    for (const auto& entry : files.manifest)
    {
        const int code = entry.getProperty ("code");
        auto unit = freshUnit (code);
        ASSERT_NE (unit, nullptr) << code;
        ++units;
        ASSERT_EQ (unit->getNumParams(), (int) entry.getProperty ("params")) << unit->getName();

        std::vector<float> expected;
        for (const auto& param : entry)
        {
            const float set = param.getProperty ("set");
            const float reloaded = param.getProperty ("reloaded");
            const int index = param.getProperty ("index");
            if (std::abs (set - reloaded) > toleranceFor (*unit, index))
                lostByThePreviousRelease.add (unit->getName() + " " + param.getProperty ("id").toString());
            expected.push_back (reloaded);
        }
        expected.push_back (entry.getProperty ("outputVolume"));
        expected.push_back (entry.getProperty ("outputPan"));

        const auto state = files.stateFor (code);
        ASSERT_GT (state.getSize(), 0u) << code;
        auto fromState = freshUnit (code);
        fromState->setStateInformation (state.getData(), (int) state.getSize());
        ASSERT_TRUE (settle (*fromState));
        expectValues (*fromState, expected, "previous release's host state");

        auto fromPreset = freshUnit (code);
        loadPresetFile (*fromPreset, files.fileFor (code, ".fx"), "Previous");
        expectValues (*fromPreset, expected, "previous release's preset");
        fromPreset->getUnitPresetFolder().deleteRecursively();

        // Saved again, the values keep: the glitch machine's two pans now in records of their own.
        const auto loadedValues = valuesOf (*fromState);
        juce::MemoryBlock again;
        fromState->getStateInformation (again);
        auto reloaded = freshUnit (code);
        reloaded->setStateInformation (again.getData(), (int) again.getSize());
        ASSERT_TRUE (settle (*reloaded));
        expectValues (*reloaded, loadedValues, "previous release's host state saved again");
    }
    EXPECT_EQ (units, 27);
    EXPECT_EQ (lostByThePreviousRelease, juce::StringArray ("Glitch Machine Pan"));
}

TEST (EveryUnitsValues, AreAllInPlaceWhenTheLoadReturnsAndStaySo)
{
    // A unit's load is over only once every value it brings is in place: its members' too (the
    // ring modulator's sections, an effect's filters and LFOs). The load runs on this, the message
    // thread, so everything the unit or its members posted meanwhile, and every start-up reaction
    // waiting for a turn of the message loop, is held until the values have been read; then it
    // runs, and must leave them as loaded. A preset is loaded without its session part, so the
    // section switches the ring modulator shares with its sections come back through the
    // sections' own loads alone.
    const PreviousReleaseFiles files;
    ASSERT_TRUE (files.manifest.isValid()) << files.folder.getFullPathName();

    int units = 0;
    for (const auto& entry : files.manifest)
    {
        const int code = entry.getProperty ("code");
        std::vector<float> expected;
        for (const auto& param : entry)
            expected.push_back (param.getProperty ("reloaded"));
        expected.push_back (entry.getProperty ("outputVolume"));
        expected.push_back (entry.getProperty ("outputPan"));

        const auto preset = PresetFiles::read (files.fileFor (code, ".fx"));
        ASSERT_TRUE (preset.tree.isValid()) << code;
        const struct { const char* what; juce::MemoryBlock blob; } stored[] = {
            { "previous release's host state", files.stateFor (code) },
            { "previous release's preset", withoutSession (PresetFiles::fromHex (preset.tree["state"].toString())) },
        };

        ++units;
        for (const auto& s : stored)
        {
            ASSERT_GT (s.blob.getSize(), 0u) << code << " " << s.what;
            // Made and loaded at once, as a host restoring a session does: what the unit set going
            // at its start has not run yet.
            std::unique_ptr<InternalPlugin> unit (InternalPlugin::CreatePluginInstance (code));
            ASSERT_NE (unit, nullptr) << code;
            unit->setStateInformation (s.blob.getData(), (int) s.blob.getSize());
            expectValues (*unit, expected, (juce::String (s.what) + ", as the load returns").toRawUTF8());

            ASSERT_TRUE (settle (*unit));
            expectValues (*unit, expected, (juce::String (s.what) + ", once everything held has run").toRawUTF8());
        }
    }
    EXPECT_EQ (units, 27);
}
