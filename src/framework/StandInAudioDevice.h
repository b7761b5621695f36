#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/** An audio device type for machines without a sound card, used to measure and test the app with
    its audio running: its one device asks its callback for a block every block period in real
    time, as a sound card's driver would, hands it silent inputs and drops what it returns.

    The Standalone app offers it only when started with RONDIVO_STAND_IN_AUDIO set in its
    environment (see useStandInAudioIfAsked); a performer never sees it. */
class StandInAudioDeviceType : public juce::AudioIODeviceType
{
public:
    static constexpr const char* typeName = "Stand-in";
    static constexpr const char* deviceName = "Silent device";
    /** The environment variable that makes the app open the stand-in device. */
    static constexpr const char* environmentVariable = "RONDIVO_STAND_IN_AUDIO";

    StandInAudioDeviceType();

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames = false) const override;
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;
};

/** Adds the stand-in type to the manager and opens its device when the environment asks for it
    (RONDIVO_STAND_IN_AUDIO set and not empty); true when it did. Message thread only. */
bool useStandInAudioIfAsked (juce::AudioDeviceManager& manager);
