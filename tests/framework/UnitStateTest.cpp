/*
 * Sends a small unit's state through host blobs, parent trees, worker jobs and the master's
 * settings file, and checks what arrives on the other side. A parameter's save scope decides which
 * of those routes carries its value, so the tests give the scopes different values and look for
 * the ones that must stay behind. The test thread is the message thread: posted work runs only
 * while a test pumps messages. Tests of worker jobs therefore settle the unit before they read it,
 * while tests of calls that must finish at once read it without pumping. A gate inside the unit
 * can hold a worker job open, so that the busy state can be seen.
 */
#include "framework/InternalPlugin.h"
#include "framework/ValueTreeFiles.h"
#include "framework/globals.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace
{
// A unit with one parameter per save scope and a part of its own in the unit tree.
class ScopedUnit : public InternalPlugin
{
public:
    // Indices 0 to 2 equal the parameters' save scopes and the trigger comes at 3. The tests use
    // these as plain numbers, so a parameter added in front would shift them all.
    ScopedUnit()
        : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                           .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
        for (int scope = 0; scope < 3; ++scope)
        {
            // Scope 0 goes into session and preset trees, scope 1 into session trees only, and
            // scope 2 into neither: that one travels in the settings file.
            auto* p = addParam (new MidiParam ("scope" + juce::String (scope), juce::NormalisableRange<float> (0.0f, 1.0f)));
            p->saveScope = scope;
        }
        // A momentary trigger, as the master's "Play n": scene loads pass it over.
        auto* trigger = addParam (new MidiParam ("trigger", juce::NormalisableRange<float> (0.0f, 1.0f)));
        // The trigger's realTimePoints show the host state test whether a restore was taken for a
        // press.
        trigger->isMeta = true;
        trigger->getSharedValue()->realTimeEnabled = true;
        initParams();
    }

    // The space matters: the unit tree's type drops it, while the settings file is named with it.
    const juce::String getName() const override { return "Sample Player"; }
    void prepareToPlay_internal (double, int) override {}
    void processBlock_internal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::Component* createNativeUI() override { return nullptr; }

    // Stands for the data a real unit keeps besides its parameters; it lands as a property of the
    // unit tree, so it must survive both the binary and the XML form.
    void saveScene (juce::ValueTree tree) override { tree.setProperty ("ownPart", ownPart, nullptr); }
    void loadScene (juce::ValueTree tree) override
    {
        // At 0 the wait returns at once. A test that sets 5000 keeps the job here until it signals
        // the gate, or for five seconds at the longest, so a missing signal cannot hang the run.
        gate.wait (holdLoadsMs);
        // A tree without the property gives -1, which differs from both the initial 0 and the 7
        // that the round trip uses.
        ownPart = tree.getProperty ("ownPart", -1);
    }
    // Writes nothing: it counts the call and reports saveWrites as the outcome, which lets a test
    // play a failed save. Despite its name, holdLoadsMs holds saves as well.
    bool saveCurrentPreset() override
    {
        gate.wait (holdLoadsMs);
        ++saves;
        return saveWrites;
    }

    float value (int scope) { return getControlParameter (scope)->pvo->value; }
    void setValues (float v0, float v1, float v2)
    {
        getControlParameter (0)->setParamValue (v0);
        getControlParameter (1)->setParamValue (v1);
        getControlParameter (2)->setParamValue (v2);
    }

    int ownPart = 0;
    int holdLoadsMs = 0;
    // Resets itself after releasing one wait, so a second held job needs a signal of its own.
    juce::WaitableEvent gate;
    std::atomic<int> saves { 0 };
    bool saveWrites = true;
};

// Lets posted requests reach the worker first, as a unit asked too early would look idle before
// its job had even begun. False means that the worker was still busy after five seconds, and then
// the values read next prove nothing.
bool settle (InternalPlugin& unit)
{
    rondivo::test::pumpMessages (20);
    const bool idle = unit.waitForLoadSaveIdle (5000);
    // What the worker's last job hands to the message thread lands there.
    rondivo::test::pumpMessages (20);
    return idle;
}

/** Counts the changes to a tree's shared object, by the thread they are told on. */
struct ThreadOfChanges : juce::ValueTree::Listener
{
    // Only property changes are counted; added or removed children go unnoticed. The counters are
    // atomic because the calls may come from several threads at once.
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override
    {
        ++(juce::MessageManager::getInstance()->isThisTheMessageThread() ? onMessageThread : elsewhere);
    }
    std::atomic<int> onMessageThread { 0 }, elsewhere { 0 };
};

// Wraps the tree's XML text as a four-byte tag, a four-byte length and the text with its closing
// null, which the length includes: 100 bytes of text give a length of 101 and a blob of 109 bytes.
juce::MemoryBlock xmlBlob (const juce::ValueTree& tree)
{
    const auto text = tree.toXmlString();
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt ((int) text.getNumBytesAsUTF8() + 1);
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8() + 1);
    return out.getMemoryBlock();
}
} // namespace

// The tests below look for this id as the type of the unit's tree and as its child name under a
// parent.
TEST (UnitState, PlugIdIsTheNameReducedToIdentifierCharacters)
{
    ScopedUnit unit;
    EXPECT_EQ (unit.getPlugID().toString(), "SamplePlayer");
}

// SaveVar's flag chooses between a tree for a session and one for a preset. The "session" child is
// present only in the first, and scope 1 follows it.
TEST (UnitState, UnitTreeHoldsScopesByTheRule)
{
    ScopedUnit unit;
    const auto withSession = unit.SaveVar (true);
    const auto withoutSession = unit.SaveVar (false);

    EXPECT_EQ (withSession.getType().toString(), "SamplePlayer");
    EXPECT_TRUE (withSession.getChildWithName ("session").isValid());
    EXPECT_FALSE (withoutSession.getChildWithName ("session").isValid());
    EXPECT_TRUE (withSession.getChildWithName ("intPlugEnabled").isValid());

    struct Case { const char* record; bool inSession, inPreset; };
    const Case cases[] = { { "scope0", true, true }, { "scope1", true, false }, { "scope2", false, false } };
    for (const auto& c : cases)
    {
        EXPECT_EQ (withSession.getChildWithName (c.record).isValid(), c.inSession) << c.record;
        EXPECT_EQ (withoutSession.getChildWithName (c.record).isValid(), c.inPreset) << c.record;
    }
}

TEST (UnitState, HostBlobRestoresSessionScopeAndTheUnitsOwnPart)
{
    ScopedUnit source;
    // Quarters are exact in a float, and each differs from the zeros set in the target, so a value
    // that was not restored cannot pass for one that was.
    source.setValues (0.25f, 0.5f, 0.75f);
    source.ownPart = 7;
    juce::MemoryBlock blob;
    source.getStateInformation (blob);

    juce::MemoryOutputStream expected;
    source.SaveVar (true).writeToStream (expected);
    EXPECT_EQ (blob.getSize(), expected.getDataSize()) << "the blob holds exactly the tree's bytes";

    struct Case { const char* form; juce::MemoryBlock data; };
    // Both forms carry the same tree, but XML turns the numbers into text, so this also checks
    // that they are read back as numbers.
    const Case cases[] = { { "binary", blob }, { "VC2! xml", xmlBlob (source.SaveVar (true)) } };
    for (const auto& c : cases)
    {
        ScopedUnit target;
        target.setValues (0.0f, 0.0f, 0.0f);
        target.setStateInformation (c.data.getData(), (int) c.data.getSize());
        ASSERT_TRUE (settle (target)) << c.form;
        EXPECT_FLOAT_EQ (target.value (0), 0.25f) << c.form;
        EXPECT_FLOAT_EQ (target.value (1), 0.5f) << c.form;
        EXPECT_FLOAT_EQ (target.value (2), 0.0f) << c.form << ": settings scope never comes from a state";
        EXPECT_EQ (target.ownPart, 7) << c.form;
        EXPECT_TRUE (target.stateReceived.load()) << c.form;
    }
}

// A unit inside a master takes its preset values from the parent's tree. Scope 1 stays at the
// target's 0.0 although the source held 0.5, because the session part does not count here.
TEST (UnitState, ParentTreeRestoresOnlyPresetScope)
{
    ScopedUnit source;
    source.setValues (0.25f, 0.5f, 0.75f);
    juce::ValueTree parent ("Master");
    parent.appendChild (source.SaveVar (true), nullptr);  // a tree that even carries a session

    ScopedUnit target;
    target.setValues (0.0f, 0.0f, 0.0f);
    target.loadFromTree (parent);
    ASSERT_TRUE (settle (target));
    EXPECT_FLOAT_EQ (target.value (0), 0.25f);
    EXPECT_FLOAT_EQ (target.value (1), 0.0f);
    EXPECT_FALSE (target.state.getChildWithName ("session").isValid()) << "the session part is dropped";
    // Tree handles share one object, so dropping the session in place would also have removed it
    // from the parent. The load has to work on a copy.
    EXPECT_TRUE (parent.getChild (0).getChildWithName ("session").isValid()) << "the parent's tree is left as it was";
    EXPECT_FALSE (target.state.getParent().isValid()) << "the unit holds a tree of its own";

    // saveToTree puts the unit first in its parent.
    juce::ValueTree other ("Master");
    // With "Deck" already there, finding the unit at index 0 shows that it was inserted in front
    // and not appended.
    other.appendChild (juce::ValueTree ("Deck"), nullptr);
    target.saveToTree (other);
    EXPECT_EQ (other.getChild (0).getType().toString(), "SamplePlayer");
}

TEST (UnitState, BadBlobsLoadNothingButCountAsAState)
{
    // Arrays of single characters, so that sizeof gives exactly the bytes listed, with no closing
    // null. The short one ends one byte before its four-byte length would be complete.
    const char vc2Short[] = { 'V', 'C', '2', '!', 1, 0, 0 };
    const char vc2BadXml[] = { 'V', 'C', '2', '!', 4, 0, 0, 0, '<', 'a', 'b', 'c' };
    struct Case { const char* what; juce::MemoryBlock data; };
    // The last case is a well-formed tree with a scope0 record that this unit would know; only its
    // type "Deck" is wrong. If the type went unchecked, value 0 would become 0.9 instead of
    // staying at 0.1.
    const Case cases[] = {
        { "garbage", juce::MemoryBlock ("\x05\xff\xff\xff\x7fgarbage", 12) },
        { "short VC2!", juce::MemoryBlock (vc2Short, sizeof (vc2Short)) },
        { "VC2! with broken xml", juce::MemoryBlock (vc2BadXml, sizeof (vc2BadXml)) },
        { "empty", juce::MemoryBlock() },
        { "truncated", [] { ScopedUnit other; juce::MemoryBlock b; other.getStateInformation (b); b.setSize (b.getSize() / 2); return b; }() },
        { "another unit's", [] { juce::MemoryBlock b; juce::MemoryOutputStream out (b, false); juce::ValueTree other ("Deck"); other.appendChild (juce::ValueTree ("scope0").setProperty ("value", 0.9, nullptr), nullptr); other.writeToStream (out); return b; }() },
    };
    for (const auto& c : cases)
    {
        ScopedUnit unit;
        unit.setValues (0.1f, 0.2f, 0.3f);
        // Comparing whole blobs also catches a change to a record or property that the value
        // checks below do not name.
        juce::MemoryBlock before;
        unit.getStateInformation (before);
        unit.setStateInformation (c.data.getData(), (int) c.data.getSize());
        ASSERT_TRUE (settle (unit)) << c.what;
        juce::MemoryBlock after;
        unit.getStateInformation (after);
        EXPECT_EQ (after, before) << c.what << ": the state is unchanged";
        EXPECT_TRUE (unit.stateReceived.load()) << c.what << ": no default preset after a bad state";
        EXPECT_FLOAT_EQ (unit.value (0), 0.1f) << c.what;
        EXPECT_FLOAT_EQ (unit.value (1), 0.2f) << c.what;
    }
}

// The two states disagree in every parameter, the trigger included: pressed in the second,
// released in the first. What remains after both calls therefore tells which one was applied last.
TEST (UnitState, HostStateIsAppliedBeforeSetStateInformationReturns)
{
    ScopedUnit first, second;
    first.setValues (0.25f, 0.5f, 0.75f);
    first.getControlParameter (3)->setParamValue (0.0f);
    second.setValues (0.6f, 0.7f, 0.8f);
    second.getControlParameter (3)->setParamValue (1.0f);
    juce::MemoryBlock firstBlob, secondBlob;
    first.getStateInformation (firstBlob);
    second.getStateInformation (secondBlob);

    // Each case reads straight after the call: no message-loop turn, no waiting for a worker.
    struct Case { const char* thread; bool onMessageThread; };
    for (const auto c : { Case { "message thread", true }, Case { "host thread", false } })
    {
        ScopedUnit unit;
        unit.setValues (0.1f, 0.1f, 0.1f);
        unit.getControlParameter (3)->setParamValue (1.0f);
        // Cleared after the trigger was set, so that points found later can only come from the
        // restores.
        unit.getControlParameter (3)->getSharedValue()->realTimePoints.clear();
        auto restoreBoth = [&]
        {
            // Set twice in a row: the second state is the one that stays.
            unit.setStateInformation (secondBlob.getData(), (int) secondBlob.getSize());
            unit.setStateInformation (firstBlob.getData(), (int) firstBlob.getSize());
        };
        // In the host thread case, join blocks the message thread until both calls have returned.
        // A restore that waited for the message loop would hang here.
        if (c.onMessageThread)
            restoreBoth();
        else
            std::thread (restoreBoth).join();

        EXPECT_FLOAT_EQ (unit.value (0), 0.25f) << c.thread;
        EXPECT_FLOAT_EQ (unit.value (1), 0.5f) << c.thread;
        EXPECT_FLOAT_EQ (unit.value (3), 0.0f) << c.thread << ": a trigger saved released reads released";
        EXPECT_EQ (unit.getControlParameter (3)->getSharedValue()->realTimePoints.size(), 0) << c.thread << ": restoring it presses nothing";
        juce::MemoryBlock again;
        unit.getStateInformation (again);
        // The bytes match although this unit's scope 2 holds 0.1 and the first unit's 0.75,
        // because that scope is not part of the blob.
        EXPECT_EQ (again, firstBlob) << c.thread << ": saving right after a load gives the loaded bytes";

        // Nothing posted by either call may undo the state later.
        ASSERT_TRUE (settle (unit)) << c.thread;
        EXPECT_FLOAT_EQ (unit.value (0), 0.25f) << c.thread;
        unit.getStateInformation (again);
        EXPECT_EQ (again, firstBlob) << c.thread << ": and so does a save once everything has settled";
    }
}

TEST (UnitState, UnitIsLoadingWhileTheWorkerAppliesAState)
{
    ScopedUnit source;
    juce::MemoryBlock blob;
    source.getStateInformation (blob);

    // Presets are loaded this way; a host's state is applied at once instead.
    ScopedUnit unit;
    // Set before the load is requested, so the worker finds the gate closed when it reaches
    // loadScene.
    unit.holdLoadsMs = 5000;
    unit.setStateFromData (blob.getData(), (int) blob.getSize(), true);
    ASSERT_TRUE (rondivo::test::pumpUntil ([&] { return unit.isLoading(); }));
    // A timeout of 0 only asks for the present state: the held load must make it answer false.
    EXPECT_FALSE (unit.waitForLoadSaveIdle (0));
    unit.gate.signal();
    EXPECT_TRUE (unit.waitForLoadSaveIdle (5000));
    EXPECT_FALSE (unit.isLoading());
}

TEST (UnitState, SaveRequestsWhileBusyAreQueuedAndFailedSavesStayDirty)
{
    ScopedUnit unit;
    unit.holdLoadsMs = 5000;
    unit.setDirty (true);
    unit.saveRequest.sendChangeMessage();
    // Change messages are merged while they wait for delivery. Two requests sent before the first
    // was delivered would arrive as one, and the count below would be 1 instead of 2.
    ASSERT_TRUE (rondivo::test::pumpUntil ([&] { return unit.isSaving(); }));
    unit.saveRequest.sendChangeMessage();  // arrives while the first save runs
    // Delivers the second request while the first save is still held at the gate; otherwise it
    // would not meet a busy unit.
    rondivo::test::pumpMessages (20);
    // Lowered before the signal, because the one signal frees only the first save. The queued one
    // would otherwise wait out its own five seconds.
    unit.holdLoadsMs = 0;
    unit.gate.signal();
    ASSERT_TRUE (settle (unit));
    EXPECT_EQ (unit.saves.load(), 2);
    EXPECT_FALSE (unit.isDirty());

    unit.saveWrites = false;
    unit.setDirty (true);
    unit.saveRequest.sendChangeMessage();
    ASSERT_TRUE (settle (unit));
    EXPECT_EQ (unit.saves.load(), 3);
    EXPECT_TRUE (unit.isDirty()) << "a save that wrote nothing leaves the unit dirty";
}

TEST (UnitState, TheWorkersLoadsAndSavesChangeTheUnitsTreesOnlyOnTheMessageThread)
{
    ScopedUnit source;
    source.setValues (0.2f, 0.4f, 0.6f);
    juce::MemoryBlock blob;
    source.getStateInformation (blob);

    ScopedUnit unit;
    unit.setStateFromData (blob.getData(), (int) blob.getSize(), true);
    ThreadOfChanges changes;
    // Listeners belong to the handle they were added to. These local handles share the unit's
    // present trees and stay on them even if the unit's members are pointed at others. They are
    // attached before any message is pumped, so the changes made as the load completes are seen.
    auto meta = unit.meta, state = unit.state;
    meta.addListener (&changes);
    state.addListener (&changes);
    ASSERT_TRUE (settle (unit));
    EXPECT_FLOAT_EQ (unit.value (0), 0.2f);

    unit.setDirty (true);
    unit.saveRequest.sendChangeMessage();
    ASSERT_TRUE (settle (unit));
    EXPECT_EQ (unit.saves.load(), 1);
    EXPECT_FALSE (unit.isDirty());
    // Shows that the listeners did hear something; without it, a count of zero elsewhere could
    // simply mean that nothing was watched.
    EXPECT_GT (changes.onMessageThread.load(), 0);
    EXPECT_EQ (changes.elsewhere.load(), 0) << "the worker walked the trees' listener lists";

    meta.removeListener (&changes);
    state.removeListener (&changes);
}

// Each block destroys its unit before the next begins, so what one master saves on leaving is on
// disk when the next one loads. The order of the blocks matters.
TEST (UnitState, MasterSettingsFileRoundTrip)
{
    rondivo::test::TempFolder folder;
    const auto savedUser = appDir, savedSystem = sysAppDir;
    // Must come before mapsDir is read, as the folders follow from these roots. The old roots are
    // put back at the end because other tests in the same process share them.
    setMakerFolderRoots (folder.get(), savedSystem);
    const auto file = mapsDir.getChildFile ("Sample Player");

    {
        ScopedUnit unit;
        unit.saveSettings();
        EXPECT_FALSE (file.exists()) << "no pluginName yet: nothing is written";
    }

    // A folder of the unit's name is left as it is: the unit works without writing its settings.
    file.getChildFile ("notes.txt").create();
    {
        ScopedUnit master;
        master.setAsMasterProcessor();
        ASSERT_TRUE (settle (master));
        // Gives the save at the end of this block a change to write, which then meets the folder
        // standing where the file should go.
        master.favorites.set (3, "Delay");
    }
    EXPECT_TRUE (file.getChildFile ("notes.txt").existsAsFile());
    // Clears the path so that the next master can create its file there.
    file.deleteRecursively();

    {
        ScopedUnit master;
        master.loadSettingsIfNeeded();
        EXPECT_FALSE (master.settings.hasProperty ("loaded")) << "only the master loads settings";

        master.setAsMasterProcessor();
        ASSERT_TRUE (settle (master));
        EXPECT_EQ (master.settings.getProperty ("pluginName").toString(), "Sample Player");
        master.favorites.set (3, "Delay");
        master.armToRec = true;
        // Neither a session nor a preset carries scope 2, so finding 0.75 after the restart proves
        // that it came through the settings file.
        master.getControlParameter (2)->setParamValue (0.75f);
    }   // the master saves its settings when it goes

    ASSERT_TRUE (file.existsAsFile());
    const auto saved = ValueTreeFiles::readBinaryFile (file);
    ASSERT_TRUE (saved.isValid());
    EXPECT_EQ (saved.getProperty ("pluginName").toString(), "Sample Player");
    EXPECT_TRUE ((bool) saved.getProperty ("armToRec"));
    // All ten slots are written, although only number 3 was set.
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE (saved.hasProperty ("favorite" + juce::String (i))) << i;
    EXPECT_EQ (saved.getProperty ("favorite3").toString(), "Delay");
    EXPECT_TRUE (saved.getChildWithName ("live").isValid());

    {
        ScopedUnit restarted;
        restarted.setAsMasterProcessor();
        ASSERT_TRUE (settle (restarted));
        EXPECT_TRUE (restarted.armToRec);
        EXPECT_EQ (restarted.favorites[3], "Delay");
        EXPECT_FLOAT_EQ (restarted.value (2), 0.75f) << "settings scope comes from the settings file";
    }

    // A corrupt file gives fresh settings and is kept aside.
    file.replaceWithText ("\x01garbage");
    {
        ScopedUnit master;
        master.setAsMasterProcessor();
        ASSERT_TRUE (settle (master));
        // The file held true before it was overwritten, so false here means that the settings
        // started afresh.
        EXPECT_FALSE (master.armToRec);
        EXPECT_TRUE (file.getSiblingFile ("Sample Player.bad").existsAsFile());
    }
    setMakerFolderRoots (savedUser, savedSystem);
}

TEST (UnitState, SavingIntoAParentNeverWaitsForTheMessageThread)
{
    // A host tearing the processor down on the message thread waits for a save running
    // elsewhere; that save must not wait for the message thread in turn.
    ScopedUnit unit;
    unit.setValues (0.25f, 0.5f, 0.75f);
    juce::ValueTree parent ("Master");
    auto saving = std::async (std::launch::async, [&] { unit.saveToTree (parent); });
    // Nothing pumps messages during these five seconds, so the test thread plays the blocked
    // message thread.
    const bool finished = saving.wait_for (std::chrono::seconds (5)) == std::future_status::ready;
    EXPECT_TRUE (finished) << "the save waited for the blocked message thread";
    // The future of std::async waits for its task when destroyed. If the save does need the
    // message thread, pumping here lets it finish, so the test fails instead of hanging.
    if (! finished)
        rondivo::test::pumpUntil ([&] { return saving.wait_for (std::chrono::seconds (0)) == std::future_status::ready; }, 10000);
    EXPECT_NEAR ((double) parent.getChildWithName ("SamplePlayer").getChildWithName ("scope0")["value"], 0.25, 1.0e-6);
}
