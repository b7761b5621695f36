// The Standalone app's own audio holder (JUCE's, with the app's processor from the plug-in's entry)
// run in this process on a stand-in device of four marked inputs, taken over as the app takes it
// over once its window is up: the vinyl input pair the DJ chose stays through every reopening of
// the device and comes back at the next start; a device with fewer inputs reads the first pair
// and the chosen one again once it has it; a saved device that no longer exists stays the saved
// choice and the app's strip says which and why.

#include "framework/AudioDevices.h"
#include "framework/ChosenAudioDevice.h"
#include "framework/DeliveredChannels.h"
#include "framework/StandInAudioDevice.h"
#include "processor/PluginProcessor.h"
#include "processor/Turntable.h"
#include "processor/VinylAdaptor.h"
#include "processor/VinylInputPair.h"
#include "support/BlockCounter.h"
#include "support/TestSupport.h"
#include "ui/editor/NoDeviceBanner.h"
#include "ui/editor/vinylControlPanel.h"
#include "ui/style/StyleSheet.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

// The app wrapper's header names JUCE's classes without their namespace, as JUCE's own app code does.
using namespace juce;
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
/** The timecode pair the deck's decoder reads, told by its levels: the stand-in's input c carries
    (c + 1) / 16, so the pair from channel 2k reads a left-to-right ratio of (2k + 1) / (2k + 2). */
float ratioOfPair (int devicePair) { return (float) (2 * devicePair + 1) / (float) (2 * devicePair + 2); }

/** The app: JUCE's holder made on the app's settings as the app makes it (opening no device), its
    devices taken over as the app does. */
class App
{
public:
    explicit App (juce::PropertiesFile& settings)
    {
        {
            const SettingsOpeningNoDevice openingNothing (settings);
            holder = std::make_unique<juce::StandalonePluginHolder> (&settings, false);
        }
        if (devices().getCurrentAudioDevice() != nullptr)
            throw std::runtime_error ("JUCE's holder opened a device of a driver's own type");
        const auto saved = settings.getXmlValue ("audioSetup");
        const AppChannels channels { holder->getNumInputChannels(), holder->getNumOutputChannels() };
        keeper = takeOverAppDevices (holder->deviceManager, &settings, saved.get(), &channels);
        devices().addAudioCallback (&counter);
    }

    /** As the app quits: the window's holder goes (processor first, then the devices). */
    ~App()
    {
        devices().removeAudioCallback (&counter);
        holder.reset();
        keeper.reset();
    }

    RondivoProcessor& processor() { return *dynamic_cast<RondivoProcessor*> (holder->processor.get()); }
    VinylAdaptor& adaptor() { return *processor().firstDeck()->vinylAdaptor; }
    juce::AudioDeviceManager& devices() { return holder->deviceManager; }

    StandInAudioDeviceType& standIn()
    {
        for (auto* type : devices().getAvailableDeviceTypes())
            if (auto* wrapped = dynamic_cast<DeliveredChannelsDeviceType*> (type); wrapped != nullptr && type->getTypeName() == StandInAudioDeviceType::typeName)
                return dynamic_cast<StandInAudioDeviceType&> (wrapped->wrappedType());
        throw std::runtime_error ("no stand-in device");
    }

    /** Whether the decoder comes to read the device's pair, told by the levels of blocks that
        came after the call (the levels of earlier blocks stay until the next one). */
    bool readsPair (int devicePair)
    {
        const int from = counter.blocks.load();
        return rondivo::test::pumpUntil ([&]
        {
            const float left = adaptor().inputNode.outputRms[0], right = adaptor().inputNode.outputRms[1];
            return counter.blocks.load() >= from + 2 && right > 0.0f && std::abs (left / right - ratioOfPair (devicePair)) < 0.01f;
        }, 60000);
    }

    juce::String pairRead()
    {
        const float left = adaptor().inputNode.outputRms[0], right = adaptor().inputNode.outputRms[1];
        return "levels " + juce::String (left) + " / " + juce::String (right) + ", channel " + juce::String (adaptor().inputChannel.load());
    }

    std::unique_ptr<juce::StandalonePluginHolder> holder;
    std::unique_ptr<ChosenAudioDevice> keeper;
    rondivo::test::BlockCounter counter;
};

class StandaloneDevices : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StyleSheet::installIfNeeded();
        wrapperBefore = juce::PluginHostType::jucePlugInClientCurrentWrapperType;
        ::setenv (StandInAudioDeviceType::environmentVariable, "4 marked", 1);
        juce::PropertiesFile::Options options;
        options.applicationName = "Rondivo";
        options.millisecondsBeforeSaving = -1;
        settings = std::make_unique<juce::PropertiesFile> (folder.get().getChildFile ("Rondivo.settings"), options);
        settings->setValue ("shouldMuteInput", false);
    }

    void TearDown() override
    {
        ::unsetenv (StandInAudioDeviceType::environmentVariable);
        settings.reset();
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = wrapperBefore;
    }

    void saveSetup (const juce::String& deviceName, const juce::String& inputs)
    {
        juce::XmlElement setup ("DEVICESETUP");
        setup.setAttribute ("deviceType", StandInAudioDeviceType::typeName);
        setup.setAttribute ("audioOutputDeviceName", deviceName);
        setup.setAttribute ("audioInputDeviceName", deviceName);
        setup.setAttribute ("audioDeviceRate", 44100.0);
        setup.setAttribute ("audioDeviceBufferSize", 512);
        setup.setAttribute ("audioDeviceInChans", inputs);
        setup.setAttribute ("audioDeviceOutChans", "11");
        settings->setValue ("audioSetup", &setup);
    }

    rondivo::test::TempFolder folder;
    std::unique_ptr<juce::PropertiesFile> settings;
    juce::AudioProcessor::WrapperType wrapperBefore = juce::AudioProcessor::wrapperType_Undefined;
};
} // namespace

TEST_F (StandaloneDevices, TheVinylPairStaysThroughEveryReopeningAndComesBackAtTheNextStart)
{
    saveSetup (StandInAudioDeviceType::deviceName, "1111");
    {
        App app (*settings);
        ASSERT_NE (app.devices().getCurrentAudioDevice(), nullptr);

        // The DJ picks a timecode and "In 3 & In 4" on the vinyl panel.
        RV_VinylControlPanel panel (app.processor());
        panel.typeBox.setSelectedId (6, juce::sendNotificationSync);
        panel.refreshUI();
        ASSERT_EQ (panel.pairBox.getNumItems(), 2);
        panel.pairBox.setSelectedItemIndex (1, juce::sendNotificationSync);
        ASSERT_TRUE (app.readsPair (1)) << app.pairRead();

        struct Step
        {
            const char* what;
            std::function<void (App&)> act;
            int inputs;   // of the device after the step
            int readPair; // what the decoder reads then
        };
        const Step steps[] = {
            { "a new buffer size", [] (App& a)
              {
                  auto setup = a.devices().getAudioDeviceSetup();
                  setup.bufferSize = 256;
                  a.devices().setAudioDeviceSetup (setup, true);
              }, 4, 1 },
            { "the device closed and opened again", [] (App& a)
              {
                  a.devices().closeAudioDevice();
                  a.devices().restartLastAudioDevice();
              }, 4, 1 },
            { "the device back with two inputs", [] (App& a)
              {
                  a.standIn().unplug();
                  a.standIn().plugBackIn (2);
              }, 2, 0 },
            { "the device back with four inputs", [] (App& a)
              {
                  a.standIn().unplug();
                  a.standIn().plugBackIn (4);
              }, 4, 1 },
        };
        for (const auto& step : steps)
        {
            step.act (app);
            // The app's keeper takes the device back (its timer runs as messages are pumped).
            ASSERT_TRUE (rondivo::test::pumpUntil ([&]
            {
                auto* device = app.devices().getCurrentAudioDevice();
                return device != nullptr && device->getInputChannelNames().size() == step.inputs;
            }, 60000)) << step.what;
            EXPECT_TRUE (app.readsPair (step.readPair)) << step.what << ": " << app.pairRead();
            EXPECT_EQ (app.processor().vinylInputPair()->chosen(), 1) << step.what;
            panel.refreshUI();
            EXPECT_EQ (panel.pairBox.getSelectedItemIndex(), step.readPair) << step.what << ": the pair the panel shows";
        }
    }
    // Kept with the app's settings, under the device's own pair.
    EXPECT_EQ (settings->getIntValue (VinylInputPair::settingsKey, -1), 1);

    // The next start reads the pair without any choosing.
    App again (*settings);
    again.adaptor().setTimecodeType (5);
    again.adaptor().enabled = true;
    EXPECT_EQ (again.processor().vinylInputPair()->chosen(), 1);
    EXPECT_TRUE (again.readsPair (1)) << again.pairRead();
}

TEST_F (StandaloneDevices, StoredPairsThatNameNoPairReadTheFirst)
{
    // Bad input in the settings file: a pair no device has, a negative one, words.
    saveSetup (StandInAudioDeviceType::deviceName, "1111");
    for (const auto* stored : { "5000", "-3", "left pair" })
    {
        settings->setValue (VinylInputPair::settingsKey, stored);
        App app (*settings);
        app.adaptor().setTimecodeType (5);
        app.adaptor().enabled = true;
        EXPECT_EQ (app.processor().vinylInputPair()->chosen(), 0) << stored;
        EXPECT_TRUE (app.readsPair (0)) << stored << ": " << app.pairRead();
    }
}

TEST_F (StandaloneDevices, ASavedDeviceThatNoLongerExistsStaysTheChoiceAndTheStripSaysWhichAndWhy)
{
    saveSetup ("DJ4 gone since", "11");
    {
        App app (*settings);
        NoDeviceBanner strip;
        ASSERT_TRUE (rondivo::test::pumpUntil ([&] { strip.refresh(); return strip.isVisible() && strip.message.getText().contains ("DJ4 gone since"); }, 60000))
            << strip.message.getText();
        EXPECT_TRUE (strip.message.getText().contains ("did not open (No such device: DJ4 gone since)")) << strip.message.getText();
        EXPECT_TRUE (strip.audioMidiButton.isVisible());
    }
    // The app quits: the saved choice is written back as it was.
    const auto saved = settings->getXmlValue ("audioSetup");
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getStringAttribute ("audioOutputDeviceName"), "DJ4 gone since");
}
