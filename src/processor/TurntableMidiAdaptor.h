#pragma once

#include "framework/MySharedData.h"
#include "processor/DeckLink.h"
#include "realtime/Biquad.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>
#include <vector>

class MidiParam;
class Turntable;

/** A queued change of the platter speed, timed in samples from the current block start. */
struct PlatterEvent
{
    double time = 0.0;
    float speed = 0.0f;
    float weight = 1.0f;
};

/** Turns the MIDI of a DJ controller's jog wheel into the deck's platter speed.

    Per block it updates the deck's touch state and leaves platterOffsets holding, per sample,
    the platter speed minus the deck's play speed; while platterActive is set the deck adds
    them to its speed. Three tracking modes: 0 relative ticks ("Tick Forward" / "Tick Back"
    messages timed against each other), 1 an absolute jog counter, 2 the preset of one
    controller (touch notes, a jog controller and a 14-bit platter position).

    processMidi runs on the audio thread and never allocates once prepared; learning and
    device selection are finished on the message thread. */
class TurntableMidiAdaptor : public juce::ChangeListener, private juce::AsyncUpdater
{
public:
    /** The platter of a deck: drives the controls the deck hands out (its deckLink). A null
        deck gives an adaptor that steers nothing. */
    explicit TurntableMidiAdaptor (Turntable* owner);
    /** deck must outlive the adaptor; its null controls read as 0. */
    explicit TurntableMidiAdaptor (const DeckLink& deck);
    ~TurntableMidiAdaptor() override;

    /** The deck's prepare step: whole-number sample rate, a 5 ms speed ramp, speed 0. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** Reads one block of MIDI and leaves exactly numSamples values in platterOffsets. */
    void processMidi (juce::MidiBuffer& midi, int numSamples);

    /** True when the platter's speed has settled with nothing queued and no tick learning
        armed (whose time-out the blocks count). Audio thread. */
    bool isSettled() const noexcept;

    /** Listens to the named MIDI input directly ("all..." for every input); message thread. */
    void listenToDevice (juce::String name);

    /** Redesigns the control filter from "Freq" and "BW"; any thread. */
    void rebuildControlFilter();

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Opens the preset controller's MIDI output, when present, to echo the touch lamp
        (the deck does this for accounts on the staff list). Message thread. */
    void openLampOutput();

    /** Arms tick learning of "Tick Forward" (or "Tick Back") now. */
    void armLearning (bool forward);

    /** The millisecond counter learning is timed with; tests replace it. */
    std::function<juce::int64()> milliseconds = [] { return (juce::int64) juce::Time::getMillisecondCounter(); };

    //==============================================================================
    const juce::MidiMessage presetTouchA { 0x91, 0x07, 0x7F };
    const juce::MidiMessage presetTouchB { 0x92, 0x07, 0x7F };
    const juce::MidiMessage presetJog { 0xB2, 0x09, 0x01 };
    int jogDelta = 1;
    int lastPitchBend = 0;
    int samplesSinceJog = 0;
    int previousInterval = 0;
    int previousJogDelta = 1;
    bool steadyInterval = true;
    std::unique_ptr<juce::MidiOutput> lampOutput;
    std::atomic<int> midiTouchMode { 0 };
    std::atomic<float> lastControllerValue { 0.0f }; // the jog reference; the set-up panel resets it
    float carriedSamples = 0.0f;
    juce::SharedResourcePointer<MySharedData> sharedData;
    const DeckLink& deck;
    Turntable* turntable = nullptr; ///< the owning deck, when built by one
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> platterSpeed;
    double lastEventTime = -1.0;
    bool forwardDirection = true;
    double sampleRate = 0.0;
    std::vector<PlatterEvent> pendingEvents; // oldest first
    std::vector<float> platterOffsets;
    std::unique_ptr<MidiParam> sensitivity, friction; // linked copies of the deck's controls
    std::atomic<bool> learnForward { false }, learnBack { false };
    std::atomic<juce::int64> learnStartTime { 0 };
    juce::String preferredDevice { "all" };
    bool lampOn = false;
    std::atomic<bool> useControl { true };
    std::unique_ptr<MidiParam> freqParam, bwParam; // "Freq" and "BW" of the control filter

    /** Texts shown when tick learning ends. */
    static constexpr const char* learnedPrefix = "Success, mapped ";
    static constexpr const char* learnTimeoutText = "No Messages Recieved - Try Again";
    /** The controller whose preset mode 2 follows. */
    static constexpr const char* presetControllerName = "DJControl Inpulse T7";

private:
    enum class Hit { none, forward, back };

    void setSpeedTarget (float speed) noexcept;
    void queue (double time, float speed) noexcept;
    float playSpeed() const noexcept;
    void engage();
    void learnTicks (juce::MidiBuffer& midi);
    void trackTicks (juce::MidiBuffer& midi, int numSamples, float play);
    void trackCounter (juce::MidiBuffer& midi, int numSamples);
    void trackPreset (juce::MidiBuffer& midi, int numSamples);
    void pickUpControlFilter() noexcept;
    void handleAsyncUpdate() override;

    // The control filter's design is made on any thread and picked up by the audio thread.
    juce::SpinLock designLock;
    TransposedBiquad pendingDesign;
    std::atomic<bool> designChanged { false };
    TransposedBiquad controlFilter;
    bool controlFilterActive = false;

    // A learnt tick message or a learning time-out, for the message thread.
    juce::SpinLock learnLock;
    juce::MidiMessage learntMessage;
    bool learntForward = true;
    std::atomic<bool> learntPending { false }, timeoutPending { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (TurntableMidiAdaptor)
    JUCE_DECLARE_NON_COPYABLE (TurntableMidiAdaptor)
};
