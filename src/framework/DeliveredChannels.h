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

    /** The type it wraps. */
    juce::AudioIODeviceType& wrappedType() const noexcept { return *inner; }

    /** True for a device this type made. */
    static bool isWrapped (const juce::AudioIODevice* device);

    /** How many drivers have been kept rather than closed, in this process: a device closes its
        driver only once the driver's thread has left its loop, and keeps for good a driver whose
        thread sits in a read that does not come back within a second (its server or card gone),
        where closing it would free what that thread still reads. */
    static int keptDrivers();

private:
    void audioDeviceListChanged() override;

    std::unique_ptr<juce::AudioIODeviceType> inner;
};

/** Replaces the manager's device types by wrapped ones of the same names (fresh ones, made as
    the manager makes its own), and opens the device that was open again through its wrapped type,
    with the same setup. The setup the manager was opened from (JUCE's "DEVICESETUP" form), when
    given and naming the open device, tells which input channels were asked for: the manager's
    own setup holds all those the driver opened. Types the manager cannot make again stay as they
    are. Returns true when every type is wrapped.

    The open device is closed only once its thread has been told, from inside one of its blocks,
    to end its loop (JUCE closes a driver under a thread that sits in a read or write). When no
    block comes within waitMs, nothing changes: the device plays on unwrapped, and a later call
    (takeOverWaitsForTheOpenDevice then tells) asks again without waiting anew from the start.
    Message thread only. */
bool reportDeliveredChannelsOnly (juce::AudioDeviceManager& manager, const juce::XmlElement* savedSetup = nullptr,
                                  int waitMs = 5000);

/** True while reportDeliveredChannelsOnly waits for the thread of the manager's open device to
    hand over a block. Message thread only. */
bool takeOverWaitsForTheOpenDevice (juce::AudioDeviceManager& manager);

/** Before a manager closes a device its types did not wrap (as it ends): tells the device's
    thread, from inside a block, to end its loop, waiting at most waitMs for the block. True when
    it was told (or the device is wrapped, or none is open), after which the manager closes no
    driver under a read or write. Message thread only. */
bool letTheOpenDeviceLeaveItsDriver (juce::AudioDeviceManager& manager, int waitMs);

/** As a manager ends (the app quits): letTheOpenDeviceLeaveItsDriver, and when the thread of its
    open device did not answer within waitMs, that device is taken from the manager without being
    closed, stopped calling anyone, and kept for the process's life (counted by keptDrivers), so
    that the manager's end closes no driver under a read or write. True when the thread answered
    (or no device or a wrapped one is open). Message thread only. */
bool letTheOpenDeviceGoWithoutClosingItsDriver (juce::AudioDeviceManager& manager, int waitMs);
