// Every value of every unit the factory makes comes back from the files the unit writes (a host's
// state and a preset), compared control by control together with the output stage's; and from
// the files the previous release wrote for it. The members a unit loads with its own tree (an
// effect's sections, filters and LFOs) are compared too.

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
int expectValues (InternalPlugin& loaded, const std::vector<float>& expected, const juce::String& how)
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

/** The unit's members and theirs, each before its own (see InternalPlugin::forEachMember). */
std::vector<InternalPlugin*> membersOf (InternalPlugin& unit)
{
    std::vector<InternalPlugin*> all;
    unit.forEachMember ([&all] (InternalPlugin& member)
    {
        all.push_back (&member);
        const auto theirs = membersOf (member);
        all.insert (all.end(), theirs.begin(), theirs.end());
    });
    return all;
}

/** The unit trees nested in a unit tree: every node below it that holds a unit's own
    "Enabled" record, which every unit tree holds and no control's record does. */
int unitTreesBelow (const juce::ValueTree& tree, const juce::Identifier& enabledRecord)
{
    int count = 0;
    for (const auto& child : tree)
        count += (child.getChildWithName (enabledRecord).isValid() ? 1 : 0) + unitTreesBelow (child, enabledRecord);
    return count;
}

/** As settle, for the members' own load/save workers too. */
bool settleWithMembers (InternalPlugin& unit)
{
    bool idle = settle (unit);
    for (auto* member : membersOf (unit))
        idle = member->waitForLoadSaveIdle (10000) && idle;
    pumpMessages (20);
    return idle;
}

/** Compares every member's controls with the same member's of `reference`. */
void expectMembersAsIn (InternalPlugin& unit, InternalPlugin& reference, const juce::String& how)
{
    const auto members = membersOf (unit), referenceMembers = membersOf (reference);
    ASSERT_EQ (members.size(), referenceMembers.size()) << unit.getName();
    for (size_t m = 0; m < members.size(); ++m)
        expectValues (*members[m], valuesOf (*referenceMembers[m]), unit.getName() + "'s member " + members[m]->getName() + ", " + how);
}

/** A host moving every parameter it sees, each to a position of its own (apart from
    setEveryValue's), as hosts do: through the parameter's host setter, telling its listeners. */
void hostMovesEveryParameter (InternalPlugin& unit)
{
    const auto params = unit.getParameters();
    for (int i = 0; i < params.size(); ++i)
        params[i]->setValueNotifyingHost (positionFor (i + 5));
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

/** This release's host state of a unit whose every control, and every control of its members,
    was moved to a position of its own: members first, so that the unit's controls that share a
    member's value decide it. */
juce::MemoryBlock everyValueMoved (int code)
{
    auto unit = freshUnit (code);
    for (auto* member : membersOf (*unit))
        setEveryValue (*member);
    setEveryValue (*unit);
    juce::MemoryBlock state;
    unit->getStateInformation (state);
    return state;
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
    //
    // Still before any of that has run, a host moves every parameter, as hosts do right after
    // restoring a session: nothing of the load may land after that and undo it. The same moves
    // made on a unit that has long finished the same load say where everything must stand.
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
        const struct { const char* what; juce::MemoryBlock blob; bool fromPreviousRelease; } stored[] = {
            { "previous release's host state", files.stateFor (code), true },
            { "previous release's preset", withoutSession (PresetFiles::fromHex (preset.tree["state"].toString())), true },
            { "host state with every member's control moved", everyValueMoved (code), false },
        };

        ++units;
        for (const auto& s : stored)
        {
            ASSERT_GT (s.blob.getSize(), 0u) << code << " " << s.what;
            const juce::String what (s.what);

            // Where everything stands once the load has long ended, and after the host's moves.
            auto reference = freshUnit (code);
            ASSERT_NE (reference, nullptr) << code;
            reference->setStateInformation (s.blob.getData(), (int) s.blob.getSize());
            ASSERT_TRUE (settleWithMembers (*reference)) << reference->getName();
            const auto loadedValues = valuesOf (*reference);
            juce::MemoryBlock loadedState;
            reference->getStateInformation (loadedState);
            EXPECT_EQ (unitTreesBelow (reference->SaveVar (false), reference->enabledParam.learnerId), (int) membersOf (*reference).size())
                << reference->getName() << ": a unit tree it saves belongs to no member it lists";

            // Made and loaded at once, as a host restoring a session does: what the unit set going
            // at its start has not run yet.
            const auto& expectedAtReturn = s.fromPreviousRelease ? expected : loadedValues;
            for (const bool hostMoves : { false, true })
            {
                std::unique_ptr<InternalPlugin> unit (InternalPlugin::CreatePluginInstance (code));
                ASSERT_NE (unit, nullptr) << code;
                unit->setStateInformation (s.blob.getData(), (int) s.blob.getSize());
                expectValues (*unit, expectedAtReturn, what + ", as the load returns");
                expectMembersAsIn (*unit, *reference, what + ", as the load returns");
                juce::MemoryBlock stateAtReturn;
                unit->getStateInformation (stateAtReturn);
                EXPECT_TRUE (stateAtReturn == loadedState)
                    << unit->getName() << ", " << what << ": saved as the load returns, the state differs from the one saved once it has long ended";

                if (! hostMoves)
                {
                    ASSERT_TRUE (settleWithMembers (*unit)) << unit->getName();
                    expectValues (*unit, expectedAtReturn, what + ", once everything held has run");
                    expectMembersAsIn (*unit, *reference, what + ", once everything held has run");
                    continue;
                }
                hostMovesEveryParameter (*unit);
                auto movedLater = freshUnit (code);
                movedLater->setStateInformation (s.blob.getData(), (int) s.blob.getSize());
                ASSERT_TRUE (settleWithMembers (*movedLater)) << movedLater->getName();
                hostMovesEveryParameter (*movedLater);
                ASSERT_TRUE (settleWithMembers (*movedLater)) << movedLater->getName();
                ASSERT_TRUE (settleWithMembers (*unit)) << unit->getName();
                expectValues (*unit, valuesOf (*movedLater), what + ", moved by the host as the load returned, once everything held has run");
                expectMembersAsIn (*unit, *movedLater, what + ", moved by the host as the load returned, once everything held has run");
            }
        }
    }
    EXPECT_EQ (units, 27);
}
