#pragma once

#include "framework/AudioDevices.h"
#include "framework/MySharedData.h"

#include <juce_audio_utils/juce_audio_utils.h>

/** The standard device selector, tinted like its parent: colours set on it are passed down to
    its rows so the panel follows the skin. */
class QV_AudioDevSelector : public juce::AudioDeviceSelectorComponent
{
public:
    using juce::AudioDeviceSelectorComponent::AudioDeviceSelectorComponent;
    void colourChanged() override;
};

/** "Audio & Midi": audio and MIDI device choice on the device manager that plays the audio
    (0-16 channels each way, stereo pairs, MIDI in and out). A panel on a lent manager closes
    when the manager is taken back. Message thread only. */
class AudioSettingsLayout : public juce::Component,
                            private AudioDevices::Borrower
{
public:
    explicit AudioSettingsLayout (juce::AudioDeviceManager* manager);
    ~AudioSettingsLayout() override;
    void resized() override;

    static constexpr int maxChannels = 16;
    static constexpr int panelWidth = 400, panelHeight = 500;

    std::unique_ptr<QV_AudioDevSelector> selector;
    juce::AudioDeviceManager& deviceManager;
    juce::SharedResourcePointer<MySharedData> sharedData;

private:
    void devicesTakenBack (juce::AudioDeviceManager& going) override;
};
