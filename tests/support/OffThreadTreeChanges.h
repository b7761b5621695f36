#pragma once

// A unit's trees ("meta" and "state") tell their listeners of every change, and JUCE's tree
// listener lists are walked unguarded: two threads changing one unit's trees at once leave a list
// pointing into a stack frame that has ended. Such changes are made on the message thread or
// under the unit's own trees lock; a load on any other thread otherwise only reads.

#include "framework/InternalPlugin.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <memory>
#include <thread>
#include <vector>

namespace rondivo::test
{
/** Notes every change made to the trees the watched units hold (whichever trees those are at the
    time) away from the message thread by a thread that does not hold the unit's trees lock. A unit
    replacing the tree it holds changes no tree and is not noted. Watch only while no other thread
    changes the units; stop before they go. */
class OffThreadTreeChanges
{
public:
    OffThreadTreeChanges() = default;
    ~OffThreadTreeChanges() { stopWatching(); }

    void watch (InternalPlugin& unit) { ears.push_back (std::make_unique<Ear> (*this, unit)); }
    void stopWatching() { ears.clear(); }

    /** What changed unguarded off the message thread, one line per kind of change. */
    juce::StringArray changes() const
    {
        const juce::ScopedLock sl (lock);
        return seen;
    }

private:
    /** True when the calling thread holds `treesLock`: another thread cannot take it then. (Held by
        a third thread at that moment, it reads as held here: a change can go unnoted, never be
        noted wrongly.) */
    static bool heldHere (const juce::CriticalSection& treesLock)
    {
        bool takenElsewhere = false;
        std::thread ([&] {
            if (treesLock.tryEnter())
            {
                takenElsewhere = true;
                treesLock.exit();
            }
        }).join();
        return ! takenElsewhere;
    }

    struct Ear : private juce::ValueTree::Listener
    {
        Ear (OffThreadTreeChanges& o, InternalPlugin& u) : owner (o), unit (u)
        {
            unit.meta.addListener (this);
            unit.state.addListener (this);
        }
        ~Ear() override
        {
            unit.meta.removeListener (this);
            unit.state.removeListener (this);
        }

        void note (const juce::ValueTree& tree, const juce::String& what)
        {
            if (juce::MessageManager::existsAndIsCurrentThread() || heldHere (unit.getTreesLock()))
                return;
            auto* thread = juce::Thread::getCurrentThread();
            const auto where = thread != nullptr ? "thread \"" + thread->getThreadName() + "\"" : juce::String ("a thread JUCE does not know");
            const juce::ScopedLock sl (owner.lock);
            owner.seen.addIfNotAlreadyThere (unit.getName() + "'s \"" + tree.getType().toString() + "\" " + what + " on " + where);
        }

        void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override
        {
            note (tree, "property \"" + property.toString() + "\" set");
        }
        void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override
        {
            note (parent, "child \"" + child.getType().toString() + "\" added");
        }
        void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int) override
        {
            note (parent, "child \"" + child.getType().toString() + "\" removed");
        }
        void valueTreeChildOrderChanged (juce::ValueTree& parent, int, int) override { note (parent, "children reordered"); }
        void valueTreeParentChanged (juce::ValueTree& tree) override { note (tree, "moved to another parent or let go of by it"); }
        void valueTreeRedirected (juce::ValueTree&) override {}

        OffThreadTreeChanges& owner;
        InternalPlugin& unit;
    };

    std::vector<std::unique_ptr<Ear>> ears;
    juce::CriticalSection lock;
    juce::StringArray seen;
};
} // namespace rondivo::test
