#include "framework/ChosenAudioDevice.h"

#include "framework/DeliveredChannels.h"
#include "framework/StandInAudioDevice.h"

namespace
{
/** A driver's error as one short clause, so that the strip's one line holds it with the device's
    name: JUCE's errors run to several lines and sentences. */
constexpr int longestReason = 60;

juce::String clause (juce::String text)
{
    text = text.upToFirstOccurrenceOf ("\n", false, false).trim();
    while (text.endsWithChar ('.') || text.endsWithChar ('!'))
        text = text.dropLastCharacters (1).trimEnd();
    if (text.length() > longestReason)
        text = text.substring (0, longestReason).trimEnd() + "...";
    return text.isNotEmpty() ? text : juce::String ("it gave no reason");
}

juce::String seconds (int turns)
{
    return juce::String ((double) turns * ChosenAudioDevice::turnMs / 1000.0, 1).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}

juce::String wentAway (const juce::String& name, const juce::String& why)
{
    return "Audio device \"" + name + "\" went away (" + clause (why) + "); taken back when it returns.";
}

juce::String didNotOpen (const juce::String& name, const juce::String& why)
{
    return "Audio device \"" + name + "\" did not open (" + clause (why) + "); tried again every "
           + seconds (ChosenAudioDevice::turnsBetweenTries) + " s.";
}
} // namespace

ChosenAudioDevice::ChosenAudioDevice (juce::AudioDeviceManager& managerToKeep) : manager (&managerToKeep)
{
    manager->addAudioCallback (this);
    AudioDevices::addBorrower (*this);
    startTimer (turnMs);
}

ChosenAudioDevice::~ChosenAudioDevice()
{
    stopTimer();
    AudioDevices::removeBorrower (*this);
    AudioDevices::forgetKeeper (this);
    if (manager != nullptr)
        manager->removeAudioCallback (this);
}

void ChosenAudioDevice::devicesTakenBack (juce::AudioDeviceManager& going)
{
    if (&going != manager)
        return;
    stopTimer();
    // The manager is about to close a device it opened before the take-over, the way that can
    // close a driver under its thread's read or write: that thread is first told to end its loop,
    // and a device whose thread does not answer is kept rather than closed.
    letTheOpenDeviceGoWithoutClosingItsDriver (going, quitLeaveMs);
    takeOver = nullptr;
    manager->removeAudioCallback (this);
    manager = nullptr;
    troubleText.clear();
}

void ChosenAudioDevice::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                                         int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    // The manager adds what every callback but its first writes into the outputs.
    for (int c = 0; c < numOutputs; ++c)
        if (outputs[c] != nullptr)
            juce::FloatVectorOperations::clear (outputs[c], numSamples);
    blocks.fetch_add (1, std::memory_order_relaxed);
}

std::unique_ptr<juce::XmlElement> ChosenAudioDevice::chosenSetup() const
{
    return manager != nullptr ? manager->createStateXml() : nullptr;
}

ChosenAudioDevice::Choice ChosenAudioDevice::choiceOf (const juce::XmlElement& setup)
{
    const auto named = AudioDevices::setupFrom (setup);
    return { setup.getStringAttribute ("deviceType"), named.inputDeviceName, named.outputDeviceName };
}

bool ChosenAudioDevice::isOpen (const Choice& choice) const
{
    if (manager->getCurrentAudioDevice() == nullptr || manager->getCurrentAudioDeviceType() != choice.type)
        return false;
    const auto setup = manager->getAudioDeviceSetup();
    return setup.inputDeviceName == choice.input && setup.outputDeviceName == choice.output;
}

juce::AudioIODeviceType* ChosenAudioDevice::typeNamed (const juce::String& name) const
{
    for (auto* type : manager->getAvailableDeviceTypes())
        if (type->getTypeName() == name)
            return type;
    return nullptr;
}

void ChosenAudioDevice::check()
{
    if (manager == nullptr)
        return;

    if (takeOver != nullptr)
    {
        if (! takeOver())
        {
            // The device opened before the take-over has not handed over a block since it was
            // asked to: it is left alone (closing it could free what its thread still writes),
            // and the strip says so once it stays silent.
            const auto now = blocks.load();
            silent = now != blocksSeen ? 0 : silent + 1;
            blocksSeen = now;
            troubleText.clear();
            if (silent >= silentTurns)
                if (auto* device = manager->getCurrentAudioDevice())
                    troubleText = wentAway (device->getName(), "silent for " + seconds (silent) + " s");
            return;
        }
        takeOver = nullptr;
        silent = 0;
        blocksSeen = blocks.load();
        troubleText.clear();
    }

    const auto setup = chosenSetup();
    const auto choice = setup != nullptr ? choiceOf (*setup) : Choice();
    if (choice.input.isEmpty() && choice.output.isEmpty())
    {
        // Nothing chosen (or "none"): the app's strip says that no device is open, if none is.
        watched = {};
        played = false;
        troubleText.clear();
        return;
    }
    if (! (choice == watched))
    {
        // A new choice: what was told of the last one no longer holds. It plays already (blocks
        // came since the last look), or is tried at once.
        watched = choice;
        played = false;
        silent = 0;
        turnsToTry = 0;
        troubleText.clear();
    }

    if (isOpen (choice))
    {
        auto* device = manager->getCurrentAudioDevice();
        const auto now = blocks.load();
        const bool failed = ! device->isPlaying() && device->getLastError().isNotEmpty();
        if (now != blocksSeen && ! failed)
        {
            blocksSeen = now;
            silent = 0;
            played = true;
            troubleText.clear();
            return;
        }
        if (++silent >= silentTurns || failed)
            troubleText = wentAway (choice.name(), failed ? device->getLastError()
                                                          : "silent for " + seconds (silentTurns) + " s");
        if (silent >= closeAfterTurns || (failed && silent >= silentTurns))
        {
            // Closed so that it can be opened anew once it is back. A driver whose thread sits in
            // a read it never leaves is kept, not closed (see DeliveredChannelsDeviceType).
            manager->closeAudioDevice();
            manager->sendChangeMessage();
            played = true;
            silent = 0;
            turnsToTry = turnsBetweenTries;
        }
        return;
    }

    if (turnsToTry > 0)
    {
        --turnsToTry;
        return;
    }
    turnsToTry = turnsBetweenTries;
    const auto why = tryToOpen (*setup, choice);
    if (why.isEmpty())
    {
        silent = 0;
        blocksSeen = blocks.load();
        return;
    }
    troubleText = played ? wentAway (choice.name(), why) : didNotOpen (choice.name(), why);
}

juce::String ChosenAudioDevice::openAlone (const juce::XmlElement& setup, const Choice& choice)
{
    auto* type = typeNamed (choice.type);
    if (type == nullptr)
        return "no driver of the kind \"" + choice.type + "\" is here";
    for (const auto isInput : { false, true })
    {
        const auto& name = isInput ? choice.input : choice.output;
        if (name.isNotEmpty() && ! type->getDeviceNames (isInput).contains (name))
            return "No such device: " + name;
    }
    std::unique_ptr<juce::AudioIODevice> device (type->createDevice (choice.output, choice.input));
    if (device == nullptr)
        return "it could not be made";
    if (device->getInputChannelNames().isEmpty() && device->getOutputChannelNames().isEmpty())
        return "no channels: is its driver or server running?";

    auto wanted = AudioDevices::setupFrom (setup);
    if (wanted.useDefaultInputChannels)
        wanted.inputChannels.setRange (0, juce::jmin (2, device->getInputChannelNames().size()), true);
    if (wanted.useDefaultOutputChannels)
        wanted.outputChannels.setRange (0, juce::jmin (2, device->getOutputChannelNames().size()), true);
    const auto rates = device->getAvailableSampleRates();
    const double rate = rates.contains (wanted.sampleRate) ? wanted.sampleRate : 0.0;
    const int bufferSize = device->getAvailableBufferSizes().contains (wanted.bufferSize) ? wanted.bufferSize : device->getDefaultBufferSize();
    auto why = device->open (wanted.inputChannels, wanted.outputChannels, rate, bufferSize);
    device->close();
    return why;
}

juce::String ChosenAudioDevice::tryToOpen (const juce::XmlElement& setup, const Choice& choice)
{
    // Another device plays meanwhile (the one the manager fell back to): it keeps playing unless
    // the chosen one opens.
    if (manager->getCurrentAudioDevice() != nullptr)
        if (auto why = openAlone (setup, choice); why.isNotEmpty())
            return why;

    if (manager->getCurrentAudioDeviceType() != choice.type)
    {
        if (typeNamed (choice.type) == nullptr)
            return "no driver of the kind \"" + choice.type + "\" is here";
        // With no device open the manager changes its kind at once, without the pause it makes
        // after closing one.
        manager->closeAudioDevice();
        manager->setCurrentAudioDeviceType (choice.type, false);
    }
    // Opened as the choice it is, not chosen anew: the saved setup stays exactly as it was.
    auto why = manager->setAudioDeviceSetup (AudioDevices::setupFrom (setup, manager->getAudioDeviceSetup()), false);
    if (why.isEmpty() && ! isOpen (choice))
        why = "it did not open";
    if (why.isEmpty())
        return {};
    if (auto* device = manager->getCurrentAudioDevice(); device == nullptr)
        if (auto* type = typeNamed (choice.type))
            if (std::unique_ptr<juce::AudioIODevice> probe (type->createDevice (choice.output, choice.input));
                probe != nullptr && probe->getInputChannelNames().isEmpty() && probe->getOutputChannelNames().isEmpty())
                return "no channels: is its driver or server running?";
    return why;
}

std::unique_ptr<juce::XmlElement> setupThatOpensNoDevice()
{
    // Both names empty: the manager closes what it has and reports no error, so it falls back to
    // nothing either.
    auto xml = std::make_unique<juce::XmlElement> ("DEVICESETUP");
    xml->setAttribute ("audioOutputDeviceName", juce::String());
    xml->setAttribute ("audioInputDeviceName", juce::String());
    return xml;
}

SettingsOpeningNoDevice::SettingsOpeningNoDevice (juce::PropertySet& settingsToUse)
    : settings (settingsToUse), hadSetup (settingsToUse.containsKey (key)), storedSetup (settingsToUse.getValue (key))
{
    const auto nothing = setupThatOpensNoDevice();
    settings.setValue (key, nothing.get());
}

SettingsOpeningNoDevice::~SettingsOpeningNoDevice()
{
    if (hadSetup)
        settings.setValue (key, storedSetup);
    else
        settings.removeValue (key);
}

std::unique_ptr<ChosenAudioDevice> takeOverAppDevices (juce::AudioDeviceManager& manager, juce::PropertySet* settings,
                                                       const juce::XmlElement* savedSetup, const AppChannels* firstOpen)
{
    if (firstOpen != nullptr && manager.getCurrentAudioDevice() == nullptr)
    {
        // Nothing is open, so nothing is closed: the types are wrapped before anything opens.
        reportDeliveredChannelsOnly (manager, nullptr, 0);
        // A saved stand-in device opens as itself, not as the default device it would fall back to.
        addStandInTypeIfAsked (manager);
        if (savedSetup != nullptr)
            manager.initialise (firstOpen->inputs, firstOpen->outputs, savedSetup, true);
        else
            manager.initialiseWithDefaultDevices (firstOpen->inputs, firstOpen->outputs);
    }

    // Before the input can be switched on: the app's wrapper trusts a device's count of active inputs.
    // The device open now may not hand over a block for a while (its driver stalls under load):
    // the take-over then waits for it at the keeper's later looks, without closing it.
    std::shared_ptr<const juce::XmlElement> saved (savedSetup != nullptr ? new juce::XmlElement (*savedSetup) : nullptr);
    auto finish = [&manager, saved] (int waitMs)
    {
        reportDeliveredChannelsOnly (manager, saved.get(), waitMs);
        if (takeOverWaitsForTheOpenDevice (manager))
            return false;
        useStandInAudioIfAsked (manager, saved.get());
        return true;
    };
    const bool finished = finish (ChosenAudioDevice::firstLeaveMs);
    AudioDevices::lendSettings (settings);
    AudioDevices::lend (&manager);
    auto keeper = std::make_unique<ChosenAudioDevice> (manager);
    if (! finished)
        keeper->finishTakingOver ([finish] { return finish (0); });
    AudioDevices::lendKeeper (keeper.get());
    return keeper;
}
