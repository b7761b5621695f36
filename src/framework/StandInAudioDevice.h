#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

/** An audio device type for machines without a sound card, used to measure and test the app with
    its audio running: its one device asks its callback for a block every block period in real
    time, as a sound card's driver would, hands it silent inputs and drops what it returns.

    Its capture opens whole, as that of ALSA's JACK plug-in devices does: asked for any of its
    input channels it reports them all active, while its callback gets only those asked for.
    Tests give it more inputs, and inputs that each carry a steady level of their own (markOf).

    Its device works as JUCE's ALSA device does: a thread of its own reads the driver from the
    opening to the closing, and calls the callback it was started with (none before start and
    after stop); closing asks that thread to end and, when it has not left a read within 400 ms,
    closes the driver under it. Tests make its driver go away the ways real ones do: unplugged
    (the type lists the device no more and says so), or stalled (the device stays listed, new
    openings fail, and every read of a device already open hangs, as on a JACK server that has
    gone); and plugged back in, possibly with another number of inputs.

    The Standalone app offers it only when started with RONDIVO_STAND_IN_AUDIO set in its
    environment (see useStandInAudioIfAsked); a performer never sees it. */
class StandInAudioDeviceType : public juce::AudioIODeviceType
{
public:
    static constexpr const char* typeName = "Stand-in";
    static constexpr const char* deviceName = "Silent device";
    /** The environment variable that makes the app open the stand-in device; a number from 2 up
        in it is the device's count of inputs (2 otherwise), and "marked" in it marks them. */
    static constexpr const char* environmentVariable = "RONDIVO_STAND_IN_AUDIO";
    /** What opening says while the driver has stalled. */
    static constexpr const char* stalledError = "The stand-in driver does not answer";

    explicit StandInAudioDeviceType (int numInputs = 2, bool markInputs = false);

    /** The steady level input channel c carries when the inputs are marked. */
    static constexpr float markOf (int c) noexcept { return (float) (c + 1) / 16.0f; }

    /** The device goes away, as a sound card pulled out does: the type lists it no more and tells
        its listeners. */
    void unplug();
    /** The driver stops answering without a word, as a JACK server that has gone: the device stays
        listed, opening it fails, and the reads of every device now open hang. */
    void stall();
    /** The device is back (listed, answering), with the given number of inputs (the same as
        before when negative); devices opened before a stall stay hung, as a JACK client of a
        server that has gone does. Tells the type's listeners. */
    void plugBackIn (int numInputs = -1);
    /** While held, closing an open stand-in device waits until let go, as a driver's close that
        waits on a lock its library holds elsewhere. */
    static void holdCloses (bool held);
    /** How many open stand-in devices have been closed, in this process. */
    static int closes();
    /** Makes every hung read fail, as a driver does when its server or card has gone for good:
        their threads end, so that a test leaves none behind. */
    static void releaseHungReads();
    /** Every hung read comes back with a block, as a write that a loaded server held up does at
        last; the reads after it hang again while the driver still does not answer. */
    static void resumeHungReads();
    /** How many hung reads have woken to find their driver closed under them: what, with a real
        driver, reads memory freed as its device closed. */
    static int readsAfterClose();
    /** How many reads hang now. */
    static int hungReads();

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames = false) const override;
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

    /** The driver's state, shared with the devices the type made. */
    struct Driver;

private:
    const bool marked;
    std::shared_ptr<Driver> driver;
};

/** Adds the stand-in type to the manager and opens its device when the environment asks for it
    (RONDIVO_STAND_IN_AUDIO set and not empty; a number from 2 up in it is the device's count of
    inputs, 2 otherwise, and "marked" in it marks them);
    true when it did. A saved setup (JUCE's "DEVICESETUP" form) that names the stand-in device is
    opened as it was saved, and stays the user's choice; otherwise the device opens with its
    defaults, not as a choice. Message thread only. */
bool useStandInAudioIfAsked (juce::AudioDeviceManager& manager, const juce::XmlElement* savedSetup = nullptr);

/** Only adds the stand-in type to the manager (wrapped, once) when the environment asks for it, so
    that a setup naming the stand-in device can open it; true when asked. Message thread only. */
bool addStandInTypeIfAsked (juce::AudioDeviceManager& manager);
