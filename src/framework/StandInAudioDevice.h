#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/** An audio device type for machines without a sound card, used to measure and test the app with
    its audio running: its one device asks its callback for a block every block period in real
    time, as a sound card's driver would, hands it silent inputs and drops what it returns.

    Its capture opens whole, as that of ALSA's JACK plug-in devices does: asked for any of its
    input channels it reports them all active, while its callback gets only those asked for.
    Tests give it more inputs, and inputs that each carry a steady level of their own (markOf).

    The Standalone app offers it only when started with RONDIVO_STAND_IN_AUDIO set in its
    environment (see useStandInAudioIfAsked); a performer never sees it. */
class StandInAudioDeviceType : public juce::AudioIODeviceType
{
public:
    static constexpr const char* typeName = "Stand-in";
    static constexpr const char* deviceName = "Silent device";
    /** The environment variable that makes the app open the stand-in device. */
    static constexpr const char* environmentVariable = "RONDIVO_STAND_IN_AUDIO";

    explicit StandInAudioDeviceType (int numInputs = 2, bool markInputs = false);

    /** The steady level input channel c carries when the inputs are marked. */
    static constexpr float markOf (int c) noexcept { return (float) (c + 1) / 16.0f; }

    /** The device goes away, as a sound card pulled out does: the type lists it no more and tells
        its listeners. */
    void unplug();

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames = false) const override;
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

private:
    const int numInputs;
    const bool marked;
    bool gone = false;
};

/** Adds the stand-in type to the manager and opens its device when the environment asks for it
    (RONDIVO_STAND_IN_AUDIO set and not empty); true when it did. Message thread only. */
bool useStandInAudioIfAsked (juce::AudioDeviceManager& manager);
