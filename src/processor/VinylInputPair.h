#pragma once

#include "framework/AudioDevices.h"
#include "framework/MySharedData.h"

#include <juce_audio_devices/juce_audio_devices.h>

class VinylAdaptor;

/** The pair of the Standalone app's audio inputs that the DJ chose for the timecode vinyl.

    The choice is a pair of the device's own inputs (pair k: its channels 2k and 2k+1, "3 & 4"
    for k = 1), kept in the app's settings, so that it outlives every reopening of the device (a
    new buffer size, the device coming back) and comes back at the next start. The deck's
    adaptor reads the processor channel that carries the pair: the app hands the processor the
    device's active inputs in order, so that channel is worked out again whenever the device
    opens or changes. While the device lacks the pair (fewer channels, or the pair switched off)
    the adaptor reads the first pair; the choice stays, and is read again once the device has it.

    It follows the device manager the app lends (AudioDevices), from the lending to the taking
    back, and keeps the choice in the settings lent with it. Message thread only. */
class VinylInputPair : private juce::ChangeListener,
                       private AudioDevices::Borrower
{
public:
    explicit VinylInputPair (VinylAdaptor& adaptor);
    ~VinylInputPair() override;

    /** The DJ chose the device's pair k: kept, and read as soon as the device has it. */
    void choose (int devicePair);
    /** The device's pair chosen last (0, the first pair, until one is chosen). */
    int chosen() const noexcept { return choice; }

    /** Points the adaptor at the chosen pair if the device in use has it on, else at the first
        pair; with no device open, at the pair's own channels. */
    void apply();

    /** The processor's input channel that carries the first channel of the device's pair k: the
        device hands over only its active channels, in order, so the pairs below the chosen one
        that are not active take no place. Without a device (an empty mask) the pair's own first
        channel. */
    static int processorChannelOf (const juce::BigInteger& active, int devicePair);

    /** Where the app's settings keep the choice. */
    static constexpr const char* settingsKey = "vinylInputPair";
    /** The highest pair a stored choice may name; anything else read is taken as the first pair. */
    static constexpr int highestPair = 127;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { apply(); }
    void devicesLent (juce::AudioDeviceManager& lent) override;
    void devicesTakenBack (juce::AudioDeviceManager& going) override;
    void follow (juce::AudioDeviceManager& lent);

    VinylAdaptor& adaptor;
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::AudioDeviceManager* devices = nullptr;
    int choice = 0;
};
