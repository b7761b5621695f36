/*
 * Binds incoming notes and controllers to a control and keeps those bindings both in a list for
 * matching and in a settings tree for saving. processMidi() runs over each block: an armed learner
 * hands the first usable event to the message thread, where finishLearning() stores it through
 * mapMidiCommand(), while other events go to matchEvent(), which reports a value through
 * onMidiMatched(). mapLock guards the list and the tree together; the audio side only tries for it
 * and skips the block when it is taken. The menu functions at the end arm the learner or clear its
 * map.
 */
#include "params/MidiLearner.h"
#include "params/SettingsValuesPass.h"
#include "realtime/MessageThreadCheck.h"

namespace
{
constexpr int pitchWheelScale = 127 * 127; // the top of the wheel reads slightly above 1
constexpr int menuIdAddTrigger = 221;
constexpr int menuIdClearShortcuts = 222;
constexpr int firstMappingMenuId = 3;
const juce::Identifier midiMapId { "midiMap" };
const juce::Identifier mapEntryId { "mapEntry" };

// The range takes in note-offs (0x80 to 0x8f) as well as note-ons, so a release also reaches the
// mapping of its note.
bool isNoteStatus (int status) noexcept { return status >= 0x80 && status <= 0x9f; }
bool isControllerStatus (int status) noexcept { return status >= 0xb0 && status <= 0xbf; }

juce::String reducedToIdentifierCharacters (const juce::String& text)
{
    return text.retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_");
}

bool isValidLearnerId (const juce::String& id)
{
    return id.isNotEmpty()
        && id.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-:#@$%");
}

// These names are stored in the settings tree and compared again in loadMap(), so both places must
// change together. Note-offs are stored as "NoteOn" too.
juce::String typeNameOf (const juce::MidiMessage& m)
{
    const int status = m.getRawDataSize() > 0 ? m.getRawData()[0] : 0;
    if (isNoteStatus (status)) return "NoteOn";
    if (isControllerStatus (status)) return "Control";
    if (status >= 0xc0 && status <= 0xcf) return "Program";
    if (status >= 0xe0 && status <= 0xef) return "PitchWheel";
    return {};
}

std::function<void (const juce::String&)>& noticeHandler()
{
    static std::function<void (const juce::String&)> handler;
    return handler;
}

// Constant-initialised, so a display installed by another file's static initialiser is never
// overwritten; a plain atomic pointer, so the audio thread may read it.
std::atomic<MidiLearner::NoticeDisplay> noticeDisplay { nullptr };
} // namespace

//==============================================================================
MidiMessageParsed::MidiMessageParsed (const juce::MidiMessage& m, juce::String device)
    : deviceName (std::move (device)), message (m)
{
    // The scale depends on the kind: velocity 100 is kept as 0.787, while controllers and programs
    // keep their raw number. loadMap() relies on this when it multiplies a note's value by 127
    // again.
    if (m.isNoteOn())
        learnedValue = (float) m.getVelocity() * (1.0f / 127.0f);
    else if (m.isController())
        learnedValue = (float) m.getControllerValue();
    else if (m.isPitchWheel())
        learnedValue = getNormalisedPitch (m);
    else if (m.isProgramChange())
        learnedValue = (float) m.getProgramChangeNumber();
}

// The high seven bits are in the second data byte: the centre position 64, 0 gives 8192 / 16129 =
// 0.508, and the top gives 16383 / 16129 = 1.016.
float MidiMessageParsed::getNormalisedPitch (const juce::MidiMessage& m) noexcept
{
    const auto* d = m.getRawData();
    return (float) (d[2] * 128 + d[1]) / (float) pitchWheelScale;
}

bool MidiMessageParsed::isEqualTo (const juce::MidiMessage& m, bool exact) const noexcept
{
    const int size = message.getRawDataSize();
    if (size != m.getRawDataSize() || size == 0)
        return false;

    const auto* a = message.getRawData();
    const auto* b = m.getRawData();

    // Notes are the same when channel and note number agree, even for an exact comparison: a
    // note-off for note 60 equals a note-on for note 60 at velocity 100.
    if (isNoteStatus (a[0]) && isNoteStatus (b[0]))
        return size >= 2 && (a[0] & 0x0f) == (b[0] & 0x0f) && a[1] == b[1];

    // An inexact comparison stops after status and first data byte, so controller 7 at value 20
    // matches controller 7 learned at value 100.
    const int n = exact ? size : std::min (2, size);
    return std::equal (a, a + n, b);
}

//==============================================================================
/** Carries a message learned on the audio thread over to the message thread. */
class MidiLearner::LearnHandOver : public juce::AsyncUpdater
{
public:
    explicit LearnHandOver (MidiLearner& o) : owner (o) {}
    // A pending update would otherwise call into an owner that is being destroyed.
    ~LearnHandOver() override { cancelPendingUpdate(); }
    void handleAsyncUpdate() override { owner.finishLearning(); }

private:
    MidiLearner& owner;
};

MidiLearner::MidiLearner()
    : learnHandOver (std::make_unique<LearnHandOver> (*this))
{
}

MidiLearner::~MidiLearner()
{
    // The hand-over goes first, while the members finishLearning() uses still exist. Clearing the
    // master reference then makes the weak pointer held by an open menu read as null.
    learnHandOver.reset();
    masterReference.clear();
}

void MidiLearner::onMidiMatched (float, double) {}

int MidiLearner::getMidiValue() { return 0; }

void MidiLearner::setName (juce::String name)
{
    displayName = name;
    const auto reduced = reducedToIdentifierCharacters (name);
    // The name supplies the id only while none has been set: "Attack Slope" gives "AttackSlope".
    // Later renames leave the id alone, so the stored map is still found under it.
    if (reduced.isNotEmpty() && learnerId == juce::Identifier ("none"))
        learnerId = reduced;
}

void MidiLearner::setId (juce::String id)
{
    const auto reduced = reducedToIdentifierCharacters (id);
    if (reduced.isEmpty())
        return;

    learnerId = reduced;
    // The unreduced text becomes the display name: the id "Filter 1" is stored as "Filter1" but
    // shown as "Filter 1".
    if (displayName.isEmpty() || displayName == "none")
        setName (id);
}

//==============================================================================
void MidiLearner::mapNextMidi()
{
    // Stays set until processMidi() takes a note or controller event, or until the map is cleared
    // or a mapping is stored.
    learnArmed = true;
    showNotice (" Waiting for Midi ");
    sendChangeMessage();
}

void MidiLearner::clearMap()
{
    {
        // List and tree are emptied under one lock, so a later loadMap() of the same tree does not
        // bring the mappings back.
        const juce::ScopedLock sl (mapLock);
        mappings.clear();
        auto map = settingsTree.getOrCreateChildWithName (learnerId, nullptr).getOrCreateChildWithName (midiMapId, nullptr);
        for (int i = map.getNumChildren(); --i >= 0;)
            map.removeChild (i, nullptr);
    }

    learnArmed = false;
}

void MidiLearner::mapMidiCommand (MidiMessageParsed& m)
{
    {
        const juce::ScopedLock sl (mapLock);
        mappings.add (new MidiMessageParsed (m));

        auto map = settingsTree.getOrCreateChildWithName (learnerId, nullptr).getOrCreateChildWithName (midiMapId, nullptr);
        juce::ValueTree entry (mapEntryId);

        const auto& msg = m.message;
        const int status = msg.getRawDataSize() > 0 ? msg.getRawData()[0] : 0;
        const int number = msg.getRawDataSize() > 1 ? msg.getRawData()[1] : 0;

        entry.setProperty ("device", m.deviceName, nullptr);
        entry.setProperty ("type", typeNameOf (msg), nullptr);
        // Channels are stored from 1 to 16: status 0x93 gives 4. System messages have no channel
        // and store 0.
        entry.setProperty ("channel", status < 0xf0 ? (status & 0x0f) + 1 : 0, nullptr);
        entry.setProperty ("number", number, nullptr);
        entry.setProperty ("midiValueNormalized", (double) m.learnedValue, nullptr);
        entry.setProperty ("deviceMode", (int) m.deviceMode, nullptr);
        entry.setProperty ("fine", m.fine, nullptr);

        if (isControllerStatus (status))
        {
            entry.setProperty ("controllerNumber", number, nullptr);
            entry.setProperty ("controllerValue", msg.getControllerValue(), nullptr);
        }

        // The newest entry goes first in the tree but last in the list. A reload follows the
        // tree's order, and matchEvent() stops at the first match.
        map.addChild (entry, 0, nullptr);
    }

    // Also ends a wait in progress when a mapping is stored by a direct call.
    learnArmed = false;
    sendChangeMessage();
}

void MidiLearner::loadMap (juce::ValueTree tree)
{
    if (! isValidLearnerId (learnerId.toString()))
        return;

    const juce::ScopedLock sl (mapLock);
    // A ValueTree is a handle to shared data, so mappings learned from now on are written straight
    // into the caller's tree.
    settingsTree = tree;

    auto entries = settingsTree.getOrCreateChildWithName (learnerId, nullptr).getOrCreateChildWithName (midiMapId, nullptr);

    // Entries are added to the mappings already in the list, which is not emptied first. Stored
    // numbers are clamped or masked to the MIDI range before a message is built from them.
    for (const auto& entry : entries)
    {
        MidiMessageParsed record;
        record.deviceName = entry.getProperty ("device").toString();
        record.learnedValue = (float) (double) entry.getProperty ("midiValueNormalized", 0.0);
        record.deviceMode = (juce::int32) (int) entry.getProperty ("deviceMode", 0);

        const auto type = entry.getProperty ("type").toString();
        // A stored or missing channel of 0 becomes channel 1.
        const int channel = juce::jlimit (1, 16, (int) entry.getProperty ("channel", 0));
        const int number = (int) entry.getProperty ("number", 0) & 0x7f;
        const int controllerValue = (int) entry.getProperty ("controllerValue", 0) & 0x7f;

        if (type == "NoteOn")
        {
            const int velocity = juce::jlimit (0, 127, juce::roundToInt (record.learnedValue * 127.0f));
            record.message = juce::MidiMessage::noteOn (channel, number, (juce::uint8) velocity);
        }
        else if (type == "Control")
        {
            record.message = juce::MidiMessage::controllerEvent (channel, number, controllerValue);
        }
        else if (type == "Program")
        {
            record.message = juce::MidiMessage::programChange (channel, number);
        }
        else if (type == "PitchWheel")
        {
            // Reverses getNormalisedPitch(): 0.508 was 8192 / 16129, which rounds back to 8192 and
            // gives a high byte of 64. The low byte comes from the stored number.
            const int wheel = juce::roundToInt (record.learnedValue * (float) pitchWheelScale);
            record.message = juce::MidiMessage ((int) (0xe0 | (channel - 1)), number, (wheel >> 7) & 0x7f);
        }

        // A mapping without a device name covers the same message from any device. This check
        // keeps a second load of one tree from doubling its notes and controllers.
        bool duplicate = false;
        for (auto* existing : mappings)
            if (existing->isEqualTo (record.message, false)
                && (existing->deviceName.isEmpty() || existing->deviceName == record.deviceName))
                duplicate = true;

        if (duplicate)
            continue;

        record.fine = (bool) entry.getProperty ("fine", false);
        mappings.add (new MidiMessageParsed (record));
    }
}

void MidiLearner::saveMap (juce::ValueTree tree)
{
    // While a settings values pass runs, nothing is written and the learner stays with its present
    // tree.
    if (! tree.isValid() || ! isValidLearnerId (learnerId.toString()) || SettingsValuesPass::isRunning())
        return;

    const juce::ScopedLock sl (mapLock);
    // The same underlying tree already holds this map, since mapMidiCommand() writes into it
    // directly.
    if (settingsTree == tree)
        return;

    const auto own = settingsTree.getChildWithName (learnerId).getChildWithName (midiMapId);
    if (own.isValid())
    {
        // In place of an older map, where it stood, so the rest of the record keeps its order.
        auto holder = tree.getOrCreateChildWithName (learnerId, nullptr);
        // Without an older map the index is -1, which makes addChild() append.
        const int at = holder.indexOf (holder.getChildWithName (midiMapId));
        if (at >= 0)
            holder.removeChild (at, nullptr);
        // A tree node can have only one parent, so the map is copied and the former tree keeps its
        // own.
        holder.addChild (own.createCopy(), at, nullptr);
    }
    settingsTree = tree;
}

void MidiLearner::detachMap()
{
    // Moves the learner to a private tree holding a copy of its map alone. Later changes no longer
    // reach the former tree, and the mappings in use stay as they are.
    const juce::ScopedLock sl (mapLock);
    juce::ValueTree own ("settings");
    if (const auto map = settingsTree.getChildWithName (learnerId).getChildWithName (midiMapId); map.isValid())
        own.getOrCreateChildWithName (learnerId, nullptr).appendChild (map.createCopy(), nullptr);
    settingsTree = own;
}

void MidiLearner::forgetMappings()
{
    const juce::ScopedLock sl (mapLock);
    // Unlike clearMap(), this leaves the entries in the former tree: the learner only lets go of
    // them.
    mappings.clear();
    settingsTree = juce::ValueTree ("settings");
}

//==============================================================================
void MidiLearner::processMidi (juce::MidiBuffer& in, juce::MidiBuffer&, juce::String device, float currentValue)
{
    // Most blocks bring no MIDI: decided before this learner's own memory is touched.
    if (in.isEmpty() || skipMidiProcessing)
        return;

    // This is the value a fine controller refines, so it has to be current before any event is
    // matched.
    lastValue = currentValue;

    // Never wait for a thread that is loading or clearing the map: skip this block instead.
    const juce::ScopedTryLock sl (mapLock);
    if (! sl.isLocked() || (! learnArmed && mappings.isEmpty()))
        return;

    for (const auto meta : in)
    {
        // Only complete three-byte note and controller messages are considered; system,
        // aftertouch, program, pitch-wheel and malformed events are skipped before any copy.
        if (meta.numBytes != 3)
            continue;

        const int status = meta.data[0];
        if (! isNoteStatus (status) && ! isControllerStatus (status))
            continue;

        const juce::MidiMessage event (meta.data, meta.numBytes, (double) meta.samplePosition);

        // The exchange disarms in the same step, so one event is learned and the rest of the block
        // goes on to matching.
        if (learnArmed.exchange (false))
        {
            // pendingLearn is written only while the flag is down, because finishLearning() may be
            // copying it while the flag is up.
            if (! learnPending.load (std::memory_order_acquire))
            {
                pendingLearn = MidiMessageParsed (event, device);
                // The release store pairs with the acquire load in finishLearning(), so the
                // message thread sees the complete record once it sees the flag.
                learnPending.store (true, std::memory_order_release);
                learnHandOver->triggerAsyncUpdate();
            }
            continue;
        }

        // mapLock is still held here, so onMidiMatched() runs under it and should stay short.
        matchEvent (event, device, meta.samplePosition);
    }
}

void MidiLearner::matchEvent (const juce::MidiMessage& event, const juce::String& device, int samplePosition)
{
    // An empty device name from the caller accepts mappings of any device; otherwise the names
    // must be equal.
    auto deviceMatches = [&device] (const MidiMessageParsed& m) { return device.isEmpty() || m.deviceName == device; };

    // Coarse mappings are tried first and the first match ends the search, so a fine mapping of
    // the same message is reached only when no coarse one fits.
    for (auto* m : mappings)
    {
        if (m->fine || ! deviceMatches (*m) || ! m->isEqualTo (event, false))
            continue;

        // A note-off matches its note's mapping and gives 0, so releasing a key sends the control
        // to the bottom.
        const float v = getNormalizedValue (event);
        m->lastReceivedValue = v;
        // Kept so that a fine controller later in the same block refines this value and not the
        // one the block began with.
        lastValue = v;
        onMidiMatched (v, samplePosition);
        return;
    }

    for (auto* m : mappings)
    {
        if (! deviceMatches (*m) || ! m->isEqualTo (event, false))
            continue;

        const float v = getNormalizedValue (event);
        m->lastReceivedValue = v;

        // The fine controller fills in the coarse step of 1/127 the value stands on. A caller
        // without a current value (-1) refines from the bottom of the range, never below it.
        constexpr float coarseStep = 1.0f / 127.0f;
        const float coarse = juce::jlimit (0.0f, 1.0f, lastValue);
        // With a last value of 0.5, the coarse step is 63 / 127 = 0.4961. A fine controller at 64
        // adds 0.5039 / 127 = 0.0040, giving 0.5000.
        onMidiMatched (v / 127.0f + (coarse - std::fmod (coarse, coarseStep)), samplePosition);
        return;
    }
}

void MidiLearner::finishLearning()
{
    if (! learnPending.load (std::memory_order_acquire))
        return;

    // The record is copied before the flag goes down, since the audio thread may overwrite it from
    // then on.
    auto learned = pendingLearn;
    learnPending.store (false, std::memory_order_release);

    mapMidiCommand (learned);
    showNotice ("Mapped " + learned.deviceName + learned.message.getDescription());
}

float MidiLearner::getNormalizedValue (const juce::MidiMessage& m)
{
    // A note-on with velocity 0 counts as a note-off in JUCE and falls through to 0.
    if (m.isNoteOn())
        return (float) m.getVelocity() / 127.0f;
    if (m.isController())
        return (float) m.getControllerValue() / 127.0f;
    if (m.isPitchWheel())
        return MidiMessageParsed::getNormalisedPitch (m);
    // Program numbers are passed on unscaled, so this result can lie far above 1.
    if (m.isProgramChange())
        return (float) m.getProgramChangeNumber();
    return 0.0f;
}

//==============================================================================
int MidiLearner::getNumMappings() const
{
    const juce::ScopedLock sl (mapLock);
    return mappings.size();
}

MidiMessageParsed MidiLearner::getMapping (int i) const
{
    const juce::ScopedLock sl (mapLock);
    // The caller gets a copy, which stays valid when the mapping is removed after the lock is
    // released. An index without a mapping gives a default record.
    if (auto* m = mappings[i])
        return *m;
    return {};
}

juce::ValueTree MidiLearner::getSettingsTree() const
{
    const juce::ScopedLock sl (mapLock);
    // The returned tree shares its data with the learner's own, and the lock no longer covers it
    // once this returns.
    return settingsTree;
}

void MidiLearner::setNoticeHandler (std::function<void (const juce::String&)> handler)
{
    // An empty function removes the handler, and notices go to the display again.
    noticeHandler() = std::move (handler);
}

void MidiLearner::showNotice (const juce::String& text)
{
    // Off the message thread only the display is asked, which hands the text over without waiting;
    // the handler (tests) is only ever read on the message thread.
    if (! isMessageThread())
    {
        if (auto* display = noticeDisplay.load())
            display (text);
        return;
    }

    if (auto& handler = noticeHandler())
        handler (text);
    else if (auto* display = noticeDisplay.load())
        display (text);
}

MidiLearner::NoticeDisplay MidiLearner::setNoticeDisplay (NoticeDisplay display) noexcept
{
    // The former display is returned, so a caller can put it back later.
    return noticeDisplay.exchange (display);
}

//==============================================================================
juce::PopupMenu MidiLearner::getMidiLearnMenu()
{
    return buildLearnMenu (false);
}

juce::PopupMenu MidiLearner::buildLearnMenu (bool greenMappings)
{
    juce::PopupMenu menu;
    menu.addItem (menuIdAddTrigger, "Add Midi Trigger");
    menu.addItem (menuIdClearShortcuts, "Clear Shortcuts");

    const juce::ScopedLock sl (mapLock);
    if (! mappings.isEmpty())
    {
        menu.addSectionHeader ("Mapped:");
        // Counting down lists the newest mapping first. Each item's id is its list index plus 3,
        // which keeps it clear of 0, the result of a dismissed menu.
        for (int i = mappings.size(); --i >= 0;)
        {
            const auto text = mappings[i]->message.getDescription();
            if (greenMappings)
                menu.addColouredItem (i + firstMappingMenuId, text, juce::Colours::green);
            else
                menu.addItem (i + firstMappingMenuId, text);
        }
    }

    return menu;
}

bool MidiLearner::displayMenuIfAppropriate (juce::Component* target)
{
    return displayMenuIfAppropriate (target, juce::ModifierKeys::getCurrentModifiersRealtime());
}

bool MidiLearner::displayMenuIfAppropriate (juce::Component* target, const juce::ModifierKeys& mods)
{
    // While the learner waits, any click repeats the notice and counts as handled, whatever the
    // button, so no second menu opens.
    if (learnArmed)
    {
        showNotice (" Waiting for Midi ");
        sendChangeMessage();
        return true;
    }

    if (! mods.isRightButtonDown() && ! mods.isCtrlDown())
        return false;

    auto menu = buildLearnMenu (true);
    // The menu returns at once and answers later, when the learner may be gone; the weak reference
    // then yields null.
    juce::WeakReference<MidiLearner> weakThis (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (target),
                        [weakThis] (int result) { myMenuCallback (result, weakThis.get()); });
    return true;
}

void myMenuCallback (int result, MidiLearner* learner)
{
    if (learner == nullptr)
        return;

    // Other results, such as 0 for a dismissed menu or the id of a listed mapping, change nothing.
    if (result == menuIdClearShortcuts)
        learner->clearMap();
    else if (result == menuIdAddTrigger)
        learner->mapNextMidi();
}
