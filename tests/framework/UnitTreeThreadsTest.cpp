// A unit's load away from the message thread (on the unit's own worker, or on a host's thread
// restoring a state) reads the trees it loads and changes none of them: the trees' listener lists
// belong to the message thread, and a load that filled in a missing record walked them while the
// message thread swapped or marked the same trees.

#include "framework/InternalEffectRegistry.h"
#include "framework/InternalPlugin.h"
#include "support/OffThreadTreeChanges.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace rondivo::test;

namespace
{
void watchWithMembers (OffThreadTreeChanges& changes, InternalPlugin& unit)
{
    changes.watch (unit);
    unit.forEachMember ([&changes] (InternalPlugin& member) { watchWithMembers (changes, member); });
}

/** Lets the unit's and its members' posted calls and load/save jobs run out. */
bool settleWithMembers (InternalPlugin& unit)
{
    pumpMessages (20);
    bool idle = unit.waitForLoadSaveIdle (10000);
    pumpMessages (20);
    unit.forEachMember ([&idle] (InternalPlugin& member) { idle = settleWithMembers (member) && idle; });
    return idle;
}

juce::MemoryBlock blobOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

/** The unit's state with its properties and only its first record: every other record is absent,
    as in a state an older release wrote before those controls existed. */
juce::ValueTree withOnlyTheFirstRecord (const juce::ValueTree& full)
{
    juce::ValueTree sparse (full.getType());
    sparse.copyPropertiesFrom (full, nullptr);
    sparse.appendChild (full.getChild (0).createCopy(), nullptr);
    return sparse;
}
} // namespace

TEST (UnitTrees, ALoadAwayFromTheMessageThreadChangesNoTreeTheUnitHolds)
{
    int units = 0;
    for (int code = 0; code <= 64; ++code)
    {
        if (! isMadeByFactory (code))
            continue;
        ++units;
        std::unique_ptr<InternalPlugin> unit (InternalPlugin::CreatePluginInstance (code));
        ASSERT_TRUE (settleWithMembers (*unit)) << code;

        juce::MemoryBlock saved;
        unit->getStateInformation (saved);
        const auto full = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
        ASSERT_GT (full.getNumChildren(), 1) << unit->getName();

        struct Case { const char* what; juce::ValueTree tree; };
        for (const auto& c : { Case { "its whole state", full }, Case { "a state holding its first record only", withOnlyTheFirstRecord (full) } })
        {
            const auto what = unit->getName() + ", " + c.what;
            {
                OffThreadTreeChanges changes;
                watchWithMembers (changes, *unit);
                unit->LoadVar (c.tree.createCopy(), false);
                EXPECT_TRUE (settleWithMembers (*unit)) << what;
                changes.stopWatching();
                EXPECT_TRUE (changes.changes().isEmpty()) << what << ", loaded on the unit's worker: "
                                                          << changes.changes().joinIntoString ("; ");
            }
            {
                const auto blob = blobOf (c.tree);
                OffThreadTreeChanges changes;
                watchWithMembers (changes, *unit);
                std::thread host ([&] { unit->setStateInformation (blob.getData(), (int) blob.getSize()); });
                host.join();
                EXPECT_TRUE (settleWithMembers (*unit)) << what;
                changes.stopWatching();
                EXPECT_TRUE (changes.changes().isEmpty()) << what << ", restored on a host's thread: "
                                                          << changes.changes().joinIntoString ("; ");
            }
        }
    }
    EXPECT_EQ (units, 27);
}
