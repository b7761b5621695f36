#pragma once

#include "framework/MySharedData.h"
#include "ui/style/SharedTimer.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** A strip over the Standalone app's deck screen while no audio device is open: it says that
    nothing plays without one and opens "Audio & Midi", where one is chosen. While the device the
    user chose does not play (it did not open, or went away), it says which device and why, and
    what the app does about it (AudioDevices::trouble), whatever else plays meanwhile. With a
    device open but the app's audio input kept off (so that speakers cannot feed back into it), it
    says so and turns the input on. It asks the device manager, the keeper and the input switch
    the app lends four times a second and changes (and repaints) only when the answer does.
    Its text is drawn on its own ground, which it names to the skin, so it reads in every skin.
    Message thread only. */
class NoDeviceBanner : public juce::Component,
                       private SharedTimer
{
public:
    NoDeviceBanner();
    ~NoDeviceBanner() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Shows the banner exactly while no audio device is open, the chosen one does not play, or
        the input is kept off. Public for tests. */
    void refresh();
    /** True when the app lends an input switch and it keeps the input off. */
    static bool isInputOff();
    /** True when the manager has an open audio device. */
    static bool hasOpenDevice (const juce::AudioDeviceManager* manager);
    /** The strip's colour: the skin's ground tinted towards a warning amber. */
    juce::Colour groundColour() const;

    juce::Label message { "no device", noDeviceText };
    juce::TextButton audioMidiButton { "Audio & Midi" };
    juce::TextButton inputOnButton { "Turn Input On" };

    static constexpr const char* noDeviceText = "No audio device is open: nothing plays until one is chosen.";
    static constexpr const char* inputOffText = "Audio input is off, so the speakers cannot feed back into it.";

    static constexpr int height = 24;
    /** How often the device manager is asked. */
    static constexpr int pollMs = 250;

private:
    void timerCallback() override { refresh(); }
    void lookAndFeelChanged() override;

    juce::SharedResourcePointer<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoDeviceBanner)
};
