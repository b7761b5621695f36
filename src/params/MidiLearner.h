#pragma once

#include "framework/MySharedData.h"
#include "params/MidiGlowEffect.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>

/** An empty system-exclusive message (F0 F7), the message of a mapping that learned nothing.
    It is built from a real pointer: copying zero bytes from null is still undefined. */
inline juce::MidiMessage emptySysExMessage()
{
    static constexpr juce::uint8 noData = 0;
    return juce::MidiMessage::createSysExMessage (&noData, 0);
}

/** One learned MIDI mapping: the message, the device it came from and its normalised value. */
struct MidiMessageParsed
{
    MidiMessageParsed() = default;
    MidiMessageParsed (const juce::MidiMessage& m, juce::String device);

    /** Match rule: equal sizes; notes match on channel and note number (press and release
        alike); anything else on its first two bytes, or on all of them when exact. */
    bool isEqualTo (const juce::MidiMessage& m, bool exact) const noexcept;

    /** Pitch-wheel position scaled by 1/16129 (so the top of the wheel reads about 1.0157). */
    static float getNormalisedPitch (const juce::MidiMessage& m) noexcept;

    juce::String deviceName;
    juce::MidiMessage message { emptySysExMessage() };
    juce::int32 deviceMode = 0;
    float learnedValue = 0.0f;
    float lastReceivedValue = -1.0f;
    bool fine = false;
};

/** The learned MIDI mappings of one parameter, their matching and their stored map.

    Threads: processMidi runs on the audio thread and only ever try-locks the mappings; when
    another thread is clearing or loading the map it skips the block. A message learned on
    the audio thread is stored and announced from the message thread, so the audio thread
    neither allocates nor touches the settings tree.
*/
class MidiLearner : public juce::ChangeBroadcaster
{
public:
    MidiLearner();
    ~MidiLearner() override;

    /** Called for every matched event with its normalised value; empty here. */
    virtual void onMidiMatched (float value, double samplePosition);
    /** The control's value as a 7-bit MIDI number; 0 here. */
    virtual int getMidiValue();
    virtual void incrementEncoder() {}
    virtual void decrementEncoder() {}

    /** Sets the display name; while the id is still "none" the id follows the name. */
    void setName (juce::String name);
    /** Sets the id from text reduced to A-Z, a-z, 0-9 and '_'; an empty result changes nothing. */
    void setId (juce::String id);

    /** Arms learning: the next note or controller event is mapped. */
    void mapNextMidi();
    /** Forgets every mapping and empties the stored map. */
    void clearMap();
    /** Adds a mapping and stores it at the front of the map record. Not for the audio thread. */
    void mapMidiCommand (MidiMessageParsed& m);
    /** Adopts a settings child and adds the mappings stored in it; duplicates are skipped. */
    void loadMap (juce::ValueTree tree);
    /** Writes the map this learner holds into `tree` (the child loadMap would adopt) and adopts
        it, so that later learning lands there too. A learner that learned, cleared or loaded
        nothing leaves a map already stored there as it is; one that keeps its map in `tree`
        already changes nothing. Not for the audio thread. */
    void saveMap (juce::ValueTree tree);
    /** Keeps a copy of the stored map this learner holds in a tree of its own, so that nothing
        later written where it read the map changes it; the next saveMap writes it wherever the
        control then belongs. For controls that change places (an effect moved to another slot),
        whose old place the next one to stand there writes over. Not for the audio thread. */
    void detachMap();
    /** Forgets every mapping without touching the stored map, which stays where it is for
        whoever adopts it next; later learning starts a record of the learner's own. */
    void forgetMappings();

    /** Matches one block of incoming MIDI against the mappings (audio thread).
        currentValue is the parameter's normalised value, or -1 when the caller has none. */
    void processMidi (juce::MidiBuffer& in, juce::MidiBuffer& out, juce::String device, float currentValue);

    /** Normalised value of a message: velocity or controller / 127, pitch wheel / 16129,
        program number unscaled, anything else 0. */
    static float getNormalizedValue (const juce::MidiMessage& m);

    /** Handles a click on a learnable widget: re-announces an armed learn, or opens the learn
        menu on a popup click. Returns true when it handled the click. */
    bool displayMenuIfAppropriate (juce::Component* target);
    /** The same for a click whose modifier keys are known (a widget's mouse event): a right
        button or ctrl makes it a popup click. */
    bool displayMenuIfAppropriate (juce::Component* target, const juce::ModifierKeys& clickMods);
    juce::PopupMenu getMidiLearnMenu();

    int getNumMappings() const;
    /** A copy of mapping i (an empty record for a bad index). */
    MidiMessageParsed getMapping (int i) const;
    juce::ValueTree getSettingsTree() const;

    /** Replaces the message window for notices raised on the message thread (tests capture them
        here); an empty handler brings the message window back. Message thread. */
    static void setNoticeHandler (std::function<void (const juce::String&)> handler);
    /** Shows a notice through the installed display: on the message thread the handler above
        takes it first; any other thread goes straight to the display, which must return at once
        without waiting. With no display installed the notice is dropped. */
    static void showNotice (const juce::String& text);

    /** A screen for notices, callable from any thread (the audio thread included). */
    using NoticeDisplay = void (*) (const juce::String&);
    /** Installs the screen that shows notices; the editor layer's message window installs itself
        when the program starts. nullptr drops notices. Any thread; returns the one it replaced. */
    static NoticeDisplay setNoticeDisplay (NoticeDisplay display) noexcept;

    std::atomic<bool> learnArmed { false };
    MidiGlowEffect glowEffect;
    /** Keeps the process-wide shared data alive; source of the shared sample rate. */
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::OwnedArray<MidiMessageParsed> mappings;
    float lastValue = -1.0f;
    juce::Identifier learnerId { "none" };
    /** The id older files kept this learner's records under when that was not learnerId (linked
        copies were once stored under their source's display name): a scene or settings file
        without a record under learnerId is read from there (see MidiParam). */
    juce::Identifier formerMapId;
    juce::String displayName { "none" };
    /** Written by settings loads on the unit's worker while the message thread reads values. */
    std::atomic<bool> invertedFlag { false };
    bool skipMidiProcessing = false;

    /** Guards mappings and the settings tree between the audio thread and the others. */
    mutable juce::CriticalSection mapLock;

private:
    class LearnHandOver;
    void matchEvent (const juce::MidiMessage& event, const juce::String& device, int samplePosition);
    void finishLearning();
    juce::PopupMenu buildLearnMenu (bool greenMappings);

    juce::ValueTree settingsTree { "settings" };
    MidiMessageParsed pendingLearn;
    std::atomic<bool> learnPending { false };
    std::unique_ptr<LearnHandOver> learnHandOver;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiLearner)
    JUCE_DECLARE_NON_COPYABLE (MidiLearner)
};

/** Result handler of the learn menu: 221 arms learning, 222 clears the map. */
void myMenuCallback (int result, MidiLearner* learner);
