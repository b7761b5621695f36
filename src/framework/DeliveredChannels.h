#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

/** A device type whose devices tell as active only the input channels their callbacks carry.

    Some drivers open more capture channels than asked for (ALSA opens a card whose capture has a
    fixed width, such as its JACK plug-in's devices, with all its channels) and report them all as
    active, while their callbacks carry only the channels asked for. A callback that trusts the
    report, as JUCE's Standalone wrapper does when it sizes its channel list, then reads channel
    pointers past the end of the driver's list and the app dies in its audio thread. Wrapped here,
    the device reports the channels it was asked for that the driver has open, and its callback
    gets exactly as many input and output channels as the device reports, whatever the driver
    hands over: missing inputs read silence, missing outputs are written somewhere harmless, and
    outputs it did not tell of are cleared.

    It wraps another type and takes its name, so that saved device setups keep finding it. */
class DeliveredChannelsDeviceType : public juce::AudioIODeviceType,
                                    private juce::AudioIODeviceType::Listener
{
public:
    explicit DeliveredChannelsDeviceType (std::unique_ptr<juce::AudioIODeviceType> typeToWrap);
    ~DeliveredChannelsDeviceType() override;

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames = false) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override;
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

    /** True for a device this type made. */
    static bool isWrapped (const juce::AudioIODevice* device);

private:
    void audioDeviceListChanged() override;

    std::unique_ptr<juce::AudioIODeviceType> inner;
};

/** Replaces the manager's device types by wrapped ones of the same names (fresh ones, made as
    the manager makes its own), and opens the device that was open again through its wrapped type,
    with the same setup. The setup the manager was opened from (JUCE's "DEVICESETUP" form), when
    given and naming the open device, tells which input channels were asked for: the manager's
    own setup holds all those the driver opened. Types the manager cannot make again stay as they
    are. Returns true when every type is wrapped. Message thread only. */
bool reportDeliveredChannelsOnly (juce::AudioDeviceManager& manager, const juce::XmlElement* savedSetup = nullptr);
