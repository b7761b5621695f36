// Devices whose capture opens more channels than asked for, as ALSA's JACK plug-in devices do,
// played the way the Standalone app plays its processor: the callback must get as many inputs as
// the device reports active, the chosen pairs must reach the processor's input buses in order,
// and the input must go on, off and on again while the audio runs.

#include "framework/DeliveredChannels.h"
#include "framework/StandInAudioDevice.h"
#include "support/BareProcessor.h"
#include "support/BlockCounter.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <vector>

namespace
{
/** The processor's buses as the app's processor has them: "Vinyl In", "Out", "Live In", each
    stereo, with 2 to 4 channels allowed on the main buses. It notes the first sample of each of
    its first four input channels. */
class BusProbe : public rondivo::test::BareProcessor<juce::AudioProcessor>
{
public:
    BusProbe()
        : BareProcessor (BusesProperties()
                                    .withInput ("Vinyl In", juce::AudioChannelSet::stereo(), true)
                                    .withOutput ("Out", juce::AudioChannelSet::stereo(), true)
                                    .withInput ("Live In", juce::AudioChannelSet::stereo(), true))
    {
    }

    bool isBusesLayoutSupported (const BusesLayout& layout) const override
    {
        if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
            return false;
        auto fits = [] (const juce::AudioChannelSet& set) { return set.size() >= 2 && set.size() <= 4; };
        return fits (layout.getMainInputChannelSet()) && fits (layout.getMainOutputChannelSet());
    }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        for (int c = 0; c < (int) seen.size(); ++c)
            seen[(size_t) c] = c < juce::jmin (buffer.getNumChannels(), getTotalNumInputChannels()) ? buffer.getSample (c, 0) : 0.0f;
        ++blocks;
    }

    const juce::String getName() const override { return "probe"; }
    bool producesMidi() const override { return false; }
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    std::array<std::atomic<float>, 4> seen {};
    std::atomic<int> blocks { 0 };
};

/** What JUCE's Standalone wrapper does with a device: when it starts it sizes its list of input
    channels by the device's count of active inputs, every block it copies that many channel
    pointers from the driver's list, hands silence instead while the input is off, and plays the
    processor through JUCE's player. A block that brings a different count is only counted here:
    the wrapper would read past the driver's list. */
class AppWrapperModel : public juce::AudioIODeviceCallback
{
public:
    explicit AppWrapperModel (juce::AudioProcessor& processor)
    {
        processor.disableNonMainBuses();
        player.setProcessor (&processor);
    }

    ~AppWrapperModel() override { player.setProcessor (nullptr); }

    void audioDeviceAboutToStart (juce::AudioIODevice* device) override
    {
        stored.assign ((size_t) device->getActiveInputChannels().countNumberOfSetBits(), nullptr);
        silence.setSize ((int) stored.size(), device->getCurrentBufferSizeSamples());
        silence.clear();
        player.audioDeviceAboutToStart (device);
    }

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override
    {
        if (numInputs != (int) stored.size())
        {
            ++miscounted;
            for (int c = 0; c < numOutputs; ++c)
                juce::FloatVectorOperations::clear (outputs[c], numSamples);
            return;
        }
        for (size_t c = 0; c < stored.size(); ++c)
            stored[c] = inputOff ? silence.getReadPointer ((int) c) : inputs[c];
        player.audioDeviceIOCallbackWithContext (stored.data(), (int) stored.size(), outputs, numOutputs, numSamples, context);
    }

    void audioDeviceStopped() override
    {
        player.audioDeviceStopped();
        ++stops;
    }

    std::atomic<bool> inputOff { true };
    std::atomic<int> miscounted { 0 }, stops { 0 };

private:
    juce::AudioProcessorPlayer player;
    std::vector<const float*> stored;
    juce::AudioBuffer<float> silence;
};

using rondivo::test::waitFor;

/** Waits until the probe has played two more blocks: one may have started before the change. */
bool twoMoreBlocks (BusProbe& probe)
{
    const int from = probe.blocks.load();
    return waitFor ([&] { return probe.blocks.load() >= from + 2; });
}

juce::BigInteger channelsOf (std::initializer_list<int> pairs)
{
    juce::BigInteger bits;
    for (int k : pairs)
        bits.setRange (2 * k, 2, true);
    return bits;
}

float markOf (int c) { return StandInAudioDeviceType::markOf (c); }
} // namespace

TEST (DeliveredChannels, EveryPairOfDevicesOfTwoToEightInputsReachesTheBusesAsTheInputGoesOnOffAndOn)
{
    struct Case { int inputs; std::vector<std::vector<int>> choices; };
    // One pair at a time, each of the device's pairs; then two pairs, for "Vinyl In" and "Live In".
    const Case cases[] = {
        { 2, { { 0 } } },
        { 4, { { 0 }, { 1 }, { 0, 1 } } },
        { 6, { { 0 }, { 1 }, { 2 }, { 2, 0 } } },
        { 8, { { 0 }, { 1 }, { 2 }, { 3 }, { 1, 3 } } },
    };

    for (const auto& c : cases)
    {
        // The manager goes first, stopping its device before what it calls back goes.
        BusProbe probe;
        AppWrapperModel app (probe);
        juce::AudioDeviceManager manager;
        manager.addAudioDeviceType (std::make_unique<DeliveredChannelsDeviceType> (std::make_unique<StandInAudioDeviceType> (c.inputs, true)));
        manager.setCurrentAudioDeviceType (StandInAudioDeviceType::typeName, true);
        manager.addAudioCallback (&app);

        for (const auto& pairs : c.choices)
        {
            std::vector<int> sorted (pairs.begin(), pairs.end());
            std::sort (sorted.begin(), sorted.end());
            const auto what = juce::String (c.inputs) + " inputs, pairs from " + juce::String (2 * sorted[0] + 1);
            const auto asked = sorted.size() == 1 ? channelsOf ({ sorted[0] }) : channelsOf ({ sorted[0], sorted[1] });

            // The device is chosen while the input is on.
            app.inputOff = false;
            auto setup = manager.getAudioDeviceSetup();
            setup.inputDeviceName = setup.outputDeviceName = StandInAudioDeviceType::deviceName;
            setup.useDefaultInputChannels = false;
            setup.inputChannels = asked;
            ASSERT_TRUE (manager.setAudioDeviceSetup (setup, true).isEmpty()) << what;
            ASSERT_NE (manager.getCurrentAudioDevice(), nullptr) << what;

            // What the selector shows: the channels the device carries, no more.
            EXPECT_EQ (manager.getAudioDeviceSetup().inputChannels, asked) << what << ": " << manager.getAudioDeviceSetup().inputChannels.toString (2);

            for (const bool off : { false, true, false })
            {
                app.inputOff = off;
                ASSERT_TRUE (twoMoreBlocks (probe)) << what;
                // The pairs in the device's order: the first feeds "Vinyl In", the second "Live In".
                for (size_t p = 0; p < 2; ++p)
                    for (int side = 0; side < 2; ++side)
                    {
                        const float expected = off || p >= sorted.size() ? 0.0f : markOf (2 * sorted[p] + side);
                        EXPECT_EQ (probe.seen[2 * p + (size_t) side].load(), expected)
                            << what << (off ? ", input off" : ", input on") << ": processor channel " << 2 * p + (size_t) side;
                    }
            }
        }
        EXPECT_EQ (app.miscounted.load(), 0) << c.inputs << " inputs: blocks with another count of inputs than the device reported";
    }
}

TEST (DeliveredChannels, OneInputAnUnpluggedDeviceAndAnInputOnBeforeAnyDeviceAreSafe)
{
    BusProbe probe;
    AppWrapperModel app (probe);
    juce::AudioDeviceManager manager;
    auto* type = new StandInAudioDeviceType (1, true);
    manager.addAudioDeviceType (std::make_unique<DeliveredChannelsDeviceType> (std::unique_ptr<juce::AudioIODeviceType> (type)));
    manager.addAudioCallback (&app);

    // The input is on before there is any device to take it from.
    app.inputOff = false;
    EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (probe.blocks.load(), 0);

    // A device with one input, asked for a pair as the app asks: its one channel reaches the
    // processor's first channel, the second reads silence.
    manager.setCurrentAudioDeviceType (StandInAudioDeviceType::typeName, true);
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    auto setup = manager.getAudioDeviceSetup();
    setup.inputDeviceName = setup.outputDeviceName = StandInAudioDeviceType::deviceName;
    setup.useDefaultInputChannels = false;
    setup.inputChannels = channelsOf ({ 0 });
    ASSERT_TRUE (manager.setAudioDeviceSetup (setup, true).isEmpty());
    EXPECT_EQ (manager.getAudioDeviceSetup().inputChannels, juce::BigInteger (1));
    ASSERT_TRUE (twoMoreBlocks (probe));
    EXPECT_EQ (probe.seen[0].load(), markOf (0));
    EXPECT_EQ (probe.seen[1].load(), 0.0f);

    // The device goes while the input is on: the app is told it stopped, and nothing more comes.
    const int stopsBefore = app.stops.load();
    type->unplug();
    EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (app.stops.load(), stopsBefore + 1);
    const int blocksAfter = probe.blocks.load();
    juce::Thread::sleep (20);
    EXPECT_EQ (probe.blocks.load(), blocksAfter);
    EXPECT_EQ (app.miscounted.load(), 0);
}

TEST (DeliveredChannels, TheManagersOwnTypesAreWrappedUnderTheirNamesInTheirOrder)
{
    juce::AudioDeviceManager manager;
    juce::StringArray before;
    for (auto* type : manager.getAvailableDeviceTypes())
        before.add (type->getTypeName());
    ASSERT_FALSE (before.isEmpty());

    EXPECT_TRUE (reportDeliveredChannelsOnly (manager));
    juce::StringArray after;
    for (auto* type : manager.getAvailableDeviceTypes())
    {
        after.add (type->getTypeName());
        EXPECT_NE (dynamic_cast<DeliveredChannelsDeviceType*> (type), nullptr) << type->getTypeName();
    }
    EXPECT_EQ (after, before);
    EXPECT_TRUE (reportDeliveredChannelsOnly (manager)) << "a second call changes nothing";
    EXPECT_EQ (manager.getAvailableDeviceTypes().size(), before.size());
}

TEST (DeliveredChannels, ADriverWhoseThreadHangsInAReadIsNeverClosedUnderIt)
{
    // JUCE's ALSA device closes its driver under its own thread when that thread has not left a
    // read within 400 ms; with ALSA's JACK plug-in, after the server went away, that thread still
    // reads what the closing freed. The stand-in driver closes the same way and counts each such
    // read. Every way a device closes or opens again must leave a hung driver alone, while a
    // driver that plays is closed, not kept.
    struct Case
    {
        const char* how;
        bool hung;
        std::function<void (std::unique_ptr<juce::AudioDeviceManager>&)> act;
    };
    const auto quit = [] (std::unique_ptr<juce::AudioDeviceManager>& manager) { manager.reset(); };
    const auto close = [] (std::unique_ptr<juce::AudioDeviceManager>& manager) { manager->closeAudioDevice(); };
    const auto reopen = [] (std::unique_ptr<juce::AudioDeviceManager>& manager)
    {
        auto setup = manager->getAudioDeviceSetup();
        setup.bufferSize = setup.bufferSize == 512 ? 256 : 512;
        manager->setAudioDeviceSetup (setup, true);
    };
    const Case cases[] = {
        { "the app quits", true, quit },
        { "the device is closed", true, close },
        { "the device opens again at another buffer size", true, reopen },
        { "the app quits while the driver plays", false, quit },
        { "the device opens again while the driver plays", false, reopen },
    };

    for (const auto& c : cases)
    {
        auto* type = new StandInAudioDeviceType (2, true);
        auto manager = std::make_unique<juce::AudioDeviceManager>();
        manager->addAudioDeviceType (std::make_unique<DeliveredChannelsDeviceType> (std::unique_ptr<juce::AudioIODeviceType> (type)));
        manager->setCurrentAudioDeviceType (StandInAudioDeviceType::typeName, true);
        ASSERT_NE (manager->getCurrentAudioDevice(), nullptr) << c.how;
        BusProbe probe;
        AppWrapperModel app (probe);
        app.inputOff = false;
        manager->addAudioCallback (&app);
        ASSERT_TRUE (twoMoreBlocks (probe)) << c.how;

        if (c.hung)
        {
            type->stall();
            ASSERT_TRUE (waitFor ([] { return StandInAudioDeviceType::hungReads() > 0; })) << c.how;
        }
        const int readsBefore = StandInAudioDeviceType::readsAfterClose();
        const int keptBefore = DeliveredChannelsDeviceType::keptDrivers();
        c.act (manager);
        if (manager != nullptr)
            manager->removeAudioCallback (&app);
        manager.reset();

        EXPECT_EQ (StandInAudioDeviceType::readsAfterClose(), readsBefore) << c.how << ": the driver was closed under its read";
        EXPECT_EQ (DeliveredChannelsDeviceType::keptDrivers(), keptBefore + (c.hung ? 1 : 0)) << c.how;
        const int blocksAfter = probe.blocks.load();

        // The hung read ends at last, as a driver whose server has gone for good: nothing reads
        // a closed driver then either, and nothing is called any more.
        StandInAudioDeviceType::releaseHungReads();
        EXPECT_TRUE (waitFor ([] { return StandInAudioDeviceType::hungReads() == 0; })) << c.how;
        EXPECT_EQ (StandInAudioDeviceType::readsAfterClose(), readsBefore) << c.how;
        EXPECT_EQ (probe.blocks.load(), blocksAfter) << c.how;
    }
}

TEST (DeliveredChannels, TheDeviceFoundOpenIsNeverClosedUnderAThreadThatSitsInARead)
{
    // JUCE's Standalone wrapper opens the saved device through the driver's own type, before the
    // app wraps the types, and JUCE closes such a device under its thread when that thread sits in
    // a read or write (ALSA's JACK plug-in stalls there under load). The take-over must leave it
    // playing while its thread does not come back, however often it tries, take it over once the
    // thread does, and the manager must end without closing a driver under a read.
    struct ManagerOfStandIns : juce::AudioDeviceManager
    {
        void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override
        {
            auto* type = new StandInAudioDeviceType (2, true);
            if (own == nullptr)
                own = type;
            types.add (type);
        }
        StandInAudioDeviceType* own = nullptr;
    };
    struct Case
    {
        const char* how;
        bool triedAgain; // else the manager ends once the thread has come back
    };
    for (const auto& c : { Case { "the take-over is tried again", true }, Case { "the manager ends", false } })
    {
        auto manager = std::make_unique<ManagerOfStandIns>();
        ASSERT_TRUE (manager->initialise (2, 2, nullptr, true).isEmpty()) << c.how;
        auto* found = manager->getCurrentAudioDevice();
        ASSERT_NE (found, nullptr) << c.how;
        ASSERT_FALSE (DeliveredChannelsDeviceType::isWrapped (found)) << c.how;
        rondivo::test::BlockCounter counter;
        manager->addAudioCallback (&counter);
        ASSERT_TRUE (waitFor ([&counter] { return counter.blocks.load() >= 2; })) << c.how;

        manager->own->stall();
        ASSERT_TRUE (waitFor ([] { return StandInAudioDeviceType::hungReads() > 0; })) << c.how;
        const int readsBefore = StandInAudioDeviceType::readsAfterClose();
        const int keptBefore = DeliveredChannelsDeviceType::keptDrivers();

        // Longer than the driver's own close waits before it closes under the read.
        EXPECT_FALSE (reportDeliveredChannelsOnly (*manager, nullptr, 600)) << c.how;
        for (int turn = 0; turn < 5; ++turn)
            EXPECT_FALSE (reportDeliveredChannelsOnly (*manager, nullptr, 0)) << c.how << ", try " << turn;
        EXPECT_TRUE (takeOverWaitsForTheOpenDevice (*manager)) << c.how;
        EXPECT_EQ (manager->getCurrentAudioDevice(), found) << c.how << ": the device was closed";
        EXPECT_FALSE (letTheOpenDeviceLeaveItsDriver (*manager, 0)) << c.how;
        EXPECT_EQ (StandInAudioDeviceType::hungReads(), 1) << c.how;

        // The read comes back: its block answers the ask, and the thread calls no driver again.
        StandInAudioDeviceType::resumeHungReads();
        if (c.triedAgain)
        {
            EXPECT_TRUE (waitFor ([&manager] { return reportDeliveredChannelsOnly (*manager, nullptr, 0); })) << c.how;
            EXPECT_FALSE (takeOverWaitsForTheOpenDevice (*manager)) << c.how;
            ASSERT_TRUE (DeliveredChannelsDeviceType::isWrapped (manager->getCurrentAudioDevice())) << c.how;
            const int blocks = counter.blocks.load();
            EXPECT_TRUE (waitFor ([&counter, blocks] { return counter.blocks.load() >= blocks + 2; })) << c.how << ": the device taken over plays";
        }
        else
        {
            EXPECT_TRUE (waitFor ([&manager] { return letTheOpenDeviceLeaveItsDriver (*manager, 0); })) << c.how;
        }
        manager->removeAudioCallback (&counter);
        manager.reset();

        EXPECT_EQ (StandInAudioDeviceType::readsAfterClose(), readsBefore) << c.how << ": a driver was closed under its read";
        EXPECT_EQ (DeliveredChannelsDeviceType::keptDrivers(), keptBefore) << c.how << ": no driver had to be kept";
        EXPECT_EQ (StandInAudioDeviceType::hungReads(), 0) << c.how;
    }
}
