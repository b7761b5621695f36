// The Standalone app keeps the device the user chose: a saved device that does not open stays the
// choice and is told (which device, why) while another plays; a device that goes away while it
// plays is told within a few turns of its last block, closed without closing its driver under a
// read, and taken back at the first try after it returns. Driven turn by turn, as the app's timer
// does, on stand-in devices whose driver goes away the ways real ones do.

#include "framework/AudioDevices.h"
#include "framework/ChosenAudioDevice.h"
#include "framework/DeliveredChannels.h"
#include "framework/StandInAudioDevice.h"
#include "support/BlockCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace
{
using rondivo::test::waitFor;

/** A device manager whose own kinds of device are a stand-in type, as an app's ALSA type is: the
    app's take-over wraps it by making it anew. The type made last is the one in use. */
class StandInManager : public juce::AudioDeviceManager
{
public:
    explicit StandInManager (bool stalledFromTheStart) : stalled (stalledFromTheStart) {}

    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& list) override
    {
        made = new StandInAudioDeviceType (2);
        if (stalled)
            made->stall();
        list.add (made);
    }

    StandInAudioDeviceType* made = nullptr;

private:
    const bool stalled;
};

/** The app's devices as the app starts them: JUCE's wrapper opens its manager from a setup that
    opens nothing, then the app takes the manager over once its window is up, opening the saved
    setup (falling back as JUCE's manager does). Taken back as the app quits. */
struct AppDevices
{
    AppDevices (const juce::XmlElement* saved, bool stalledFromTheStart = false) : manager (stalledFromTheStart)
    {
        manager.initialise (2, 2, setupThatOpensNoDevice().get(), true);
        const AppChannels channels { 2, 2 };
        keeper = takeOverAppDevices (manager, nullptr, saved, &channels);
        manager.addAudioCallback (&counter);
    }

    ~AppDevices()
    {
        manager.removeAudioCallback (&counter);
        AudioDevices::lend (nullptr);
        keeper.reset();
        StandInAudioDeviceType::releaseHungReads();
    }

    StandInManager manager;
    rondivo::test::BlockCounter counter;
    std::unique_ptr<ChosenAudioDevice> keeper;
};

bool moreBlocks (AppDevices& app, int more = 2)
{
    const int from = app.counter.blocks.load();
    return waitFor ([&] { return app.counter.blocks.load() >= from + more; });
}

std::unique_ptr<juce::XmlElement> savedSetup (const juce::String& deviceName)
{
    auto xml = std::make_unique<juce::XmlElement> ("DEVICESETUP");
    xml->setAttribute ("deviceType", StandInAudioDeviceType::typeName);
    xml->setAttribute ("audioOutputDeviceName", deviceName);
    xml->setAttribute ("audioInputDeviceName", deviceName);
    xml->setAttribute ("audioDeviceRate", 44100.0);
    xml->setAttribute ("audioDeviceBufferSize", 256);
    xml->setAttribute ("audioDeviceInChans", "11");
    xml->setAttribute ("audioDeviceOutChans", "11");
    return xml;
}

juce::String chosenName (const juce::AudioDeviceManager& manager)
{
    const auto xml = manager.createStateXml();
    return xml != nullptr ? xml->getStringAttribute ("audioOutputDeviceName") : juce::String();
}

juce::String openName (juce::AudioDeviceManager& manager)
{
    auto* device = manager.getCurrentAudioDevice();
    return device != nullptr ? device->getName() : juce::String();
}

/** Looks at the device turn after turn until the condition holds; how many turns it took, or -1
    when it did not within `most`. */
int turnsUntil (ChosenAudioDevice& keeper, int most, const std::function<bool()>& condition)
{
    for (int turn = 1; turn <= most; ++turn)
    {
        keeper.check();
        if (condition())
            return turn;
    }
    return -1;
}

} // namespace

TEST (ChosenAudioDevice, TheAppsStartOpensOneDeviceWrappedAndClosesNoneWhateverWasSaved)
{
    // A driver's close can wait on a lock its library holds elsewhere (a JACK client's close under
    // ALSA's JACK plug-in, while the server still handles the client's start): the app's start
    // must never close a device on the message thread. Here every close of an open device waits
    // until let go; a watchdog lets it go after a minute, which only ends a hang.
    struct Case
    {
        const char* how;
        const char* savedName; // none: nothing saved
        const char* chosen;    // what the manager holds as chosen afterwards
    };
    for (const auto c : { Case { "the saved device is there", StandInAudioDeviceType::deviceName, StandInAudioDeviceType::deviceName },
                          Case { "the saved device is gone", "DJ4 of last night", "DJ4 of last night" },
                          Case { "nothing saved", nullptr, "" } })
    {
        const auto saved = c.savedName != nullptr ? savedSetup (c.savedName) : nullptr;
        StandInManager manager (false);
        manager.initialise (2, 2, setupThatOpensNoDevice().get(), true);
        ASSERT_EQ (manager.getCurrentAudioDevice(), nullptr) << c.how << ": JUCE's wrapper opened a device of the driver's own type";
        const int closesBefore = StandInAudioDeviceType::closes();
        StandInAudioDeviceType::holdCloses (true);

        std::atomic<bool> started { false }, letGo { false };
        std::thread watchdog ([&]
        {
            const auto end = juce::Time::getMillisecondCounter() + 60000u;
            while (! started.load() && juce::Time::getMillisecondCounter() < end)
                juce::Thread::sleep (5);
            if (! started.load())
            {
                letGo = true;
                StandInAudioDeviceType::holdCloses (false);
            }
        });
        const AppChannels channels { 2, 2 };
        auto keeper = takeOverAppDevices (manager, nullptr, saved.get(), &channels);
        started = true;
        watchdog.join();
        StandInAudioDeviceType::holdCloses (false);

        EXPECT_FALSE (letGo.load()) << c.how << ": the start waited on a driver's close";
        EXPECT_EQ (StandInAudioDeviceType::closes(), closesBefore) << c.how << ": a device was closed at the start";
        auto* device = manager.getCurrentAudioDevice();
        ASSERT_NE (device, nullptr) << c.how;
        EXPECT_TRUE (DeliveredChannelsDeviceType::isWrapped (device)) << c.how;
        EXPECT_EQ (device->getName(), StandInAudioDeviceType::deviceName) << c.how;
        EXPECT_EQ (chosenName (manager), c.chosen) << c.how << ": the choice saved at the quit";
        EXPECT_FALSE (keeper->takingOver()) << c.how;

        rondivo::test::BlockCounter counter;
        manager.addAudioCallback (&counter);
        EXPECT_TRUE (waitFor ([&] { return counter.blocks.load() >= 2; })) << c.how << ": the device plays";
        manager.removeAudioCallback (&counter);
        AudioDevices::lend (nullptr);
        keeper.reset();
    }
}

TEST (ChosenAudioDevice, ASavedDeviceThatIsGoneStaysTheChoiceAndIsToldWhileAnotherPlays)
{
    // The app's settings name a device that is no longer there: the manager falls back to the
    // device it can open.
    const auto saved = savedSetup ("DJ4 of last night");
    AppDevices app (saved.get());
    auto& manager = app.manager;
    ASSERT_EQ (openName (manager), StandInAudioDeviceType::deviceName) << "the manager fell back";
    ASSERT_TRUE (DeliveredChannelsDeviceType::isWrapped (manager.getCurrentAudioDevice()));

    // What the app saves as it quits is still the user's choice, not the device it fell back to.
    EXPECT_EQ (chosenName (manager), "DJ4 of last night");

    app.keeper->check();
    const auto told = AudioDevices::trouble();
    EXPECT_TRUE (told.contains ("\"DJ4 of last night\"")) << told;
    EXPECT_TRUE (told.contains ("did not open")) << told;
    EXPECT_TRUE (told.contains ("No such device")) << told;
    EXPECT_EQ (openName (manager), StandInAudioDeviceType::deviceName) << "the device that plays meanwhile keeps playing";

    // Tries go on every so many turns, and leave the other device playing.
    for (int turn = 0; turn < 2 * ChosenAudioDevice::turnsBetweenTries; ++turn)
        app.keeper->check();
    EXPECT_EQ (openName (manager), StandInAudioDeviceType::deviceName);
    EXPECT_EQ (chosenName (manager), "DJ4 of last night");

    // The user picks a device: that is the choice from now on, and nothing is told.
    auto setup = manager.getAudioDeviceSetup();
    setup.bufferSize = setup.bufferSize == 256 ? 512 : 256;
    ASSERT_TRUE (manager.setAudioDeviceSetup (setup, true).isEmpty());
    app.keeper->check();
    EXPECT_EQ (chosenName (manager), StandInAudioDeviceType::deviceName);
    EXPECT_TRUE (AudioDevices::trouble().isEmpty()) << AudioDevices::trouble();
}

TEST (ChosenAudioDevice, ASavedDeviceWhoseDriverDoesNotAnswerAtTheStartIsTakenWhenItDoes)
{
    // The JACK client could not start as the app started: the saved device did not open, nor did
    // anything else.
    const auto saved = savedSetup (StandInAudioDeviceType::deviceName);
    AppDevices app (saved.get(), true);
    auto& manager = app.manager;
    ASSERT_EQ (manager.getCurrentAudioDevice(), nullptr);

    app.keeper->check();
    EXPECT_TRUE (AudioDevices::trouble().contains ("did not open (" + juce::String (StandInAudioDeviceType::stalledError) + ")"))
        << AudioDevices::trouble();
    EXPECT_EQ (chosenName (manager), StandInAudioDeviceType::deviceName);

    // The driver answers again: taken at the next try, and nothing is told any more.
    manager.made->plugBackIn();
    const int turns = turnsUntil (*app.keeper, ChosenAudioDevice::turnsBetweenTries + 1,
                                  [&] { return manager.getCurrentAudioDevice() != nullptr; });
    EXPECT_GT (turns, 0) << "never taken back";
    EXPECT_TRUE (moreBlocks (app));
    app.keeper->check();
    EXPECT_TRUE (AudioDevices::trouble().isEmpty()) << AudioDevices::trouble();
}

TEST (ChosenAudioDevice, ADeviceThatGoesAwayWhilePlayingIsToldAtOnceAndTakenBackWhenItReturns)
{
    struct Case
    {
        const char* how;
        bool silently; // as a JACK server going away under ALSA's JACK plug-in: no word, reads hang
    };
    for (const auto c : { Case { "stalled", true }, Case { "unplugged", false } })
    {
        const auto saved = savedSetup (StandInAudioDeviceType::deviceName);
        AppDevices app (saved.get());
        auto& manager = app.manager;
        auto& keeper = *app.keeper;
        ASSERT_TRUE (moreBlocks (app)) << c.how;
        keeper.check();
        ASSERT_TRUE (AudioDevices::trouble().isEmpty()) << c.how << ": " << AudioDevices::trouble();
        const int closedUnderReads = StandInAudioDeviceType::readsAfterClose();

        if (c.silently)
        {
            manager.made->stall();
            ASSERT_TRUE (waitFor ([] { return StandInAudioDeviceType::hungReads() > 0; })) << c.how;
            // A block may have come since the last turn; from the next one on, none can.
            keeper.check();
            const int told = turnsUntil (keeper, ChosenAudioDevice::silentTurns, [] { return AudioDevices::trouble().isNotEmpty(); });
            EXPECT_GE (told, ChosenAudioDevice::silentTurns - 1) << c.how << ": told before the device counts as gone";
            EXPECT_LE (told, ChosenAudioDevice::silentTurns) << c.how << ": not told on the turn the device counts as gone";
            // Closed a few turns on, so that it can be opened anew; its driver, whose thread
            // still sits in a read, is kept rather than closed under it.
            const int closed = turnsUntil (keeper, ChosenAudioDevice::closeAfterTurns, [&] { return manager.getCurrentAudioDevice() == nullptr; });
            EXPECT_GT (closed, 0) << c.how << ": never closed";
        }
        else
        {
            manager.made->unplug();
            EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr) << c.how << ": the manager closes a device its type lists no more";
            keeper.check();
        }
        const auto told = AudioDevices::trouble();
        EXPECT_TRUE (told.contains ("\"" + juce::String (StandInAudioDeviceType::deviceName) + "\" went away")) << c.how << ": " << told;
        EXPECT_TRUE (told.contains ("taken back when it returns")) << c.how << ": " << told;
        EXPECT_EQ (StandInAudioDeviceType::readsAfterClose(), closedUnderReads) << c.how << ": a driver was closed under its read";

        // Tries while it is away change nothing.
        for (int turn = 0; turn < ChosenAudioDevice::turnsBetweenTries + 1; ++turn)
            keeper.check();
        EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr) << c.how;
        EXPECT_EQ (chosenName (manager), StandInAudioDeviceType::deviceName) << c.how;

        // Back: taken at the next try, and it plays.
        manager.made->plugBackIn();
        const int back = turnsUntil (keeper, ChosenAudioDevice::turnsBetweenTries + 1, [&] { return manager.getCurrentAudioDevice() != nullptr; });
        EXPECT_GT (back, 0) << c.how << ": never taken back";
        EXPECT_TRUE (moreBlocks (app)) << c.how;
        keeper.check();
        EXPECT_TRUE (AudioDevices::trouble().isEmpty()) << c.how << ": " << AudioDevices::trouble();
        EXPECT_EQ (chosenName (manager), StandInAudioDeviceType::deviceName) << c.how;
    }
}

TEST (ChosenAudioDevice, TheDeviceFoundOpenIsLeftAloneWhileItsThreadIsHeldUpAndClosedOnlyOnceItCameBack)
{
    // JUCE's wrapper opened the saved device through the driver's own type; as the app takes its
    // devices over, that device's thread sits in a write a loaded server holds up. However many
    // turns pass, nothing closes it under that write: the take-over finishes once the thread comes
    // back, or, when the app quits first, the manager closes it only after the thread came back;
    // a thread that never comes back (its server hung) keeps its device: it is not closed at all.
    enum class Then { takeOverFinishes, quitAfterItCameBack, quitWhileItIsHeldUp };
    for (const auto then : { Then::takeOverFinishes, Then::quitAfterItCameBack, Then::quitWhileItIsHeldUp })
    {
        const char* how = then == Then::takeOverFinishes      ? "the take-over finishes"
                          : then == Then::quitAfterItCameBack ? "the app quits first"
                                                              : "the app quits while the thread is held up";
        const auto saved = savedSetup (StandInAudioDeviceType::deviceName);
        auto manager = std::make_unique<StandInManager> (false);
        manager->initialise (2, 2, saved.get(), true);
        auto* found = manager->getCurrentAudioDevice();
        ASSERT_NE (found, nullptr) << how;
        ASSERT_FALSE (DeliveredChannelsDeviceType::isWrapped (found)) << how;
        rondivo::test::BlockCounter counter;
        manager->addAudioCallback (&counter);
        ASSERT_TRUE (waitFor ([&] { return counter.blocks.load() >= 2; })) << how;
        manager->made->stall();
        ASSERT_TRUE (waitFor ([] { return StandInAudioDeviceType::hungReads() > 0; })) << how;
        const int readsBefore = StandInAudioDeviceType::readsAfterClose();

        auto keeper = takeOverAppDevices (*manager, nullptr, saved.get());
        EXPECT_TRUE (keeper->takingOver()) << how;
        for (int turn = 0; turn < ChosenAudioDevice::closeAfterTurns + ChosenAudioDevice::turnsBetweenTries; ++turn)
            keeper->check();
        EXPECT_EQ (manager->getCurrentAudioDevice(), found) << how << ": closed under its write";
        EXPECT_TRUE (AudioDevices::trouble().contains ("\"" + juce::String (StandInAudioDeviceType::deviceName) + "\" went away"))
            << how << ": " << AudioDevices::trouble();

        if (then != Then::quitWhileItIsHeldUp)
            StandInAudioDeviceType::resumeHungReads();
        if (then == Then::takeOverFinishes)
        {
            EXPECT_TRUE (waitFor ([&]
            {
                keeper->check();
                return DeliveredChannelsDeviceType::isWrapped (manager->getCurrentAudioDevice());
            })) << how;
            EXPECT_FALSE (keeper->takingOver()) << how;
            const int blocks = counter.blocks.load();
            EXPECT_TRUE (waitFor ([&] { return counter.blocks.load() >= blocks + 2; })) << how << ": the device taken over plays";
            keeper->check();
            EXPECT_TRUE (AudioDevices::trouble().isEmpty()) << how << ": " << AudioDevices::trouble();
            EXPECT_EQ (chosenName (*manager), StandInAudioDeviceType::deviceName) << how;
        }

        // The app quits: the processor takes the manager back, then the manager ends.
        const int keptBefore = DeliveredChannelsDeviceType::keptDrivers();
        AudioDevices::lend (nullptr);
        keeper.reset();
        manager->removeAudioCallback (&counter);
        manager.reset();
        EXPECT_EQ (StandInAudioDeviceType::readsAfterClose(), readsBefore) << how << ": a driver was closed under its read";
        EXPECT_EQ (DeliveredChannelsDeviceType::keptDrivers(), keptBefore + (then == Then::quitWhileItIsHeldUp ? 1 : 0)) << how;
        const int blocksAfter = counter.blocks.load();

        // The held-up read ends at last, as a server gone for good: the device kept is read no
        // more after a close, and calls nothing.
        StandInAudioDeviceType::releaseHungReads();
        EXPECT_TRUE (waitFor ([] { return StandInAudioDeviceType::hungReads() == 0; })) << how;
        EXPECT_EQ (StandInAudioDeviceType::readsAfterClose(), readsBefore) << how;
        EXPECT_EQ (counter.blocks.load(), blocksAfter) << how;
    }
}
