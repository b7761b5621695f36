#pragma once

#include "framework/AudioDevices.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

/** Keeps the audio device the user chose playing in the Standalone app, and says why when it
    does not.

    The choice is what the device manager holds as chosen (the saved setup it started from, or
    what the user picked since); it is never replaced by a device the app falls back to. Looked at
    every turnMs on the message thread:
    - the chosen device plays when it is open and hands over blocks;
    - open but silent for silentTurns turns (its driver reports an error, or its server or card
      has gone without a word, as a JACK server does under ALSA's JACK plug-in), it has gone away:
      trouble() says so at once, and after closeAfterTurns it is closed, so that it can be opened
      anew;
    - not open (it did not open at the start and the manager fell back to another device or to
      none, or it was closed as gone), it is tried again at once and then every turnsBetweenTries
      turns, and taken back as soon as it opens. While another device plays meanwhile, the chosen
      one is first opened on its own, so that a try that fails leaves the other playing.
    Lent to AudioDevices as the app's keeper, and let go when the manager is taken back. */
class ChosenAudioDevice : private juce::Timer,
                          private juce::AudioIODeviceCallback,
                          private AudioDevices::Borrower
{
public:
    explicit ChosenAudioDevice (juce::AudioDeviceManager& manager);
    ~ChosenAudioDevice() override;

    /** Which chosen device does not play, and why, in words for the user; empty while it plays
        or when none was chosen. */
    juce::String trouble() const { return troubleText; }

    /** One look at the device: what the timer does every turnMs. Public for tests. */
    void check();

    /** Until it returns true, each look first calls this (the rest of the app's take-over of the
        manager, which waits for the open device's thread), and nothing closes or opens a device
        meanwhile: the device the manager has open plays on as it is. */
    void finishTakingOver (std::function<bool()> tryToFinish) { takeOver = std::move (tryToFinish); }
    bool takingOver() const { return takeOver != nullptr; }

    static constexpr int turnMs = 100;
    /** Turns without a block before the device counts as gone. */
    static constexpr int silentTurns = 4;
    /** Turns without a block before a gone device is closed; a hiccup shorter than this only shows
        in the strip. */
    static constexpr int closeAfterTurns = 20;
    /** Turns between tries to open the chosen device while it does not play. */
    static constexpr int turnsBetweenTries = 20;
    /** How long the app's start waits for the device open before the take-over to hand over a
        block, before it goes on and asks again at later looks. */
    static constexpr int firstLeaveMs = 1000;
    /** How long the manager's end waits for the same, when the take-over never finished. */
    static constexpr int quitLeaveMs = 5000;

private:
    /** The device the choice names. */
    struct Choice
    {
        juce::String type, input, output;
        juce::String name() const { return output.isNotEmpty() ? output : input; }
        bool operator== (const Choice& other) const { return type == other.type && input == other.input && output == other.output; }
    };

    std::unique_ptr<juce::XmlElement> chosenSetup() const;
    static Choice choiceOf (const juce::XmlElement& setup);
    bool isOpen (const Choice& choice) const;
    /** Opens the chosen device again; empty when it plays, else why not. */
    juce::String tryToOpen (const juce::XmlElement& setup, const Choice& choice);
    /** Opens the chosen device on its own and closes it again; empty when it opened, else why not. */
    juce::String openAlone (const juce::XmlElement& setup, const Choice& choice);
    juce::AudioIODeviceType* typeNamed (const juce::String& name) const;

    void timerCallback() override { check(); }
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}
    void devicesTakenBack (juce::AudioDeviceManager& going) override;

    juce::AudioDeviceManager* manager;
    std::atomic<juce::uint32> blocks { 0 };
    juce::uint32 blocksSeen = 0;
    int silent = 0, turnsToTry = 0;
    /** The choice looked at last, and whether it has played since it was chosen. */
    Choice watched;
    bool played = false;
    juce::String troubleText;
    std::function<bool()> takeOver;
};

/** A setup (JUCE's "DEVICESETUP" form) from which a manager opens no device and falls back to
    none: what the app's wrapper is given to open its manager from, so that the app's first real
    opening is the take-over's (takeOverAppDevices with firstOpen). */
std::unique_ptr<juce::XmlElement> setupThatOpensNoDevice();

/** While it lives, the audio setup saved in the app's settings ("audioSetup") reads as
    setupThatOpensNoDevice(), so that JUCE's Standalone holder made meanwhile opens no device; it
    then puts back exactly what was stored (the same text, or no entry). Nothing may save the
    settings meanwhile: made and ended within one message-loop turn. */
class SettingsOpeningNoDevice
{
public:
    explicit SettingsOpeningNoDevice (juce::PropertySet& settings);
    ~SettingsOpeningNoDevice();

    static constexpr const char* key = "audioSetup";

private:
    juce::PropertySet& settings;
    const bool hadSetup;
    const juce::String storedSetup;

    SettingsOpeningNoDevice (const SettingsOpeningNoDevice&) = delete;
    SettingsOpeningNoDevice& operator= (const SettingsOpeningNoDevice&) = delete;
};

/** The channels the app's processor takes each way, for the manager's first opening. */
struct AppChannels
{
    int inputs = 0, outputs = 0;
};

/** What the Standalone app does with its device manager once its window is up: wraps its device
    types (reportDeliveredChannelsOnly), opens the stand-in device where the environment asks,
    lends the manager and the app's settings to the panels, and keeps the chosen device playing.
    savedSetup is the setup the app saved (JUCE's "DEVICESETUP" form), or none.

    With firstOpen, the manager was left with no device open: the saved device (or, with none
    saved, the default one) is opened only once the types are wrapped, as the manager's own
    opening from a setup does (falling back to the default device when it does not open, the saved
    one staying the choice). Then no device the app ever opens is one whose driver closes the
    unsafe way. Without it, a device found open is taken over as it is (closed and opened again
    wrapped, once its thread has left its loop), and savedSetup is the setup it was opened from.

    Returns the keeper, lent until the manager is taken back. Message thread only. */
std::unique_ptr<ChosenAudioDevice> takeOverAppDevices (juce::AudioDeviceManager& manager, juce::PropertySet* settings,
                                                       const juce::XmlElement* savedSetup,
                                                       const AppChannels* firstOpen = nullptr);
