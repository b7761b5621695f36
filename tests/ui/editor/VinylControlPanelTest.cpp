// The vinyl control panel on a real processor: the type box drives the deck's timecode reader,
// the input pairs follow the device, and "Advanced" grows the panel inside its window.

#include "framework/AudioDevices.h"
#include "framework/DeliveredChannels.h"
#include "framework/StandInAudioDevice.h"
#include "framework/UnitPanels.h"
#include "processor/ProcessorFixture.h"
#include "processor/TimecodeReader.h"
#include "processor/VinylAdaptor.h"
#include "support/PaintProbe.h"
#include "ui/ClippedControls.h"
#include "support/KeptUnitSettings.h"
#include "ui/editor/AP_Editor.h"
#include "ui/editor/RondivoEditor.h"
#include "ui/editor/Screen.h"
#include "ui/editor/SettingsWindow.h"
#include "ui/editor/vinylControlPanel.h"
#include "ui/style/DisplayInfo.h"
#include "ui/style/StyleSheet.h"

#include <thread>

namespace
{
class VinylPanelTest : public rondivo::test::ProcessorFixture
{
protected:
    void SetUp() override
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
        ProcessorFixture::SetUp();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        adaptor().setTimecodeType (0);
        adaptor().enabled = false;
    }

    void TearDown() override
    {
        panel.reset();
        ProcessorFixture::TearDown();
    }

    VinylAdaptor& adaptor() { return *deck().vinylAdaptor; }
    TimecodeReader& reader() { return *adaptor().timecodeReader; }

    RV_VinylControlPanel& open()
    {
        panel = std::make_unique<RV_VinylControlPanel> (*processor);
        DisplayInfo::centreWithSize (*panel, RV_VinylControlPanel::openingWidth, RV_VinylControlPanel::openingHeight);
        panel->refreshUI();
        return *panel;
    }

    void chooseType (int itemId) { panel->typeBox.setSelectedId (itemId, juce::sendNotificationSync); }

    juce::AudioProcessor::WrapperType wrapper = juce::AudioProcessor::wrapperType_Undefined;
    DisplayInfo::ScopedOverride display { juce::Array<juce::Rectangle<int>> { juce::Rectangle<int> (0, 0, 1920, 1080) } };
    std::unique_ptr<RV_VinylControlPanel> panel;
};

class VinylPanelInStandalone : public VinylPanelTest
{
protected:
    void SetUp() override
    {
        wrapper = juce::AudioProcessor::wrapperType_Standalone;
        VinylPanelTest::SetUp();
    }
};

/** The Standalone app as it quits: its window deletes the editor, then the app deletes the
    processor; overlays still open go only at the app's shutdown, after both. */
class VinylPanelAsTheAppQuits : public VinylPanelInStandalone
{
protected:
    /** The editor's effects rack grows the deck's chains, which the units store. */
    rondivo::test::KeptUnitSettings kept;
};

class VinylPanelInPlugin : public VinylPanelTest
{
protected:
    void SetUp() override
    {
        wrapper = juce::AudioProcessor::wrapperType_VST3;
        VinylPanelTest::SetUp();
    }
};
} // namespace

TEST_F (VinylPanelTest, TypeBoxSetsTheReaderAndTheEnabledFlag)
{
    struct Case { int itemId; int code; float pilot; bool active; };
    const Case cases[] = {
        { 6, 5, -1000.0f, true }, // "serato"
        { 4, 3, -3000.0f, true }, // "traktor MKII"
        { 2, 1, 1200.0f, true },  // "ms pinky"
        { 8, 7, 3000.0f, true },  // "mixvibes CDJ"
        { 1, 0, 0.0f, false },    // "none"
    };
    open();
    for (const auto& c : cases)
    {
        chooseType (c.itemId);
        EXPECT_EQ (reader().getTimecodeType(), c.code) << c.itemId;
        EXPECT_EQ (reader().getPilot(), c.pilot) << c.itemId;
        EXPECT_EQ (reader().isActive(), c.active) << c.itemId;
        EXPECT_EQ (adaptor().enabled.load(), c.active) << c.itemId;
        // Without a wrapper the program picks its own device: the pair box shows with a type.
        EXPECT_EQ (panel->pairBox.isVisible(), c.active) << c.itemId;
        EXPECT_EQ (panel->audioButton.isVisible(), c.active) << c.itemId;
    }
    EXPECT_EQ (panel->typeBox.getText(), "none");
}

TEST_F (VinylPanelTest, ReopeningShowsTheReadersCurrentType)
{
    open();
    chooseType (6);
    panel.reset();

    open();
    EXPECT_EQ (panel->typeBox.getSelectedId(), 6);
    EXPECT_EQ (panel->typeBox.getText(), "serato");

    // A change made elsewhere (settings load) shows at the next device message.
    adaptor().setTimecodeType (3);
    panel->changeListenerCallback (shared->getDeviceManager());
    EXPECT_EQ (panel->typeBox.getText(), "traktor MKII");
}

TEST (VinylPanelPairs, PairsComeFromChannelNamesAndTheActiveMask)
{
    struct Case
    {
        juce::StringArray names;
        int activeMask;
        std::vector<std::pair<juce::String, bool>> expected;
    };
    const Case cases[] = {
        { { "A", "B", "C" }, 0b111, { { "A & B", true }, { "C & ", false } } },
        { { "1", "2", "3", "4" }, 0b1011, { { "1 & 2", true }, { "3 & 4", false } } },
        { { "1", "2", "3", "4" }, 0b1111, { { "1 & 2", true }, { "3 & 4", true } } },
        { { "Mono" }, 0b1, { { "Mono & ", false } } },
        { {}, 0, {} },
    };
    for (const auto& c : cases)
    {
        juce::BigInteger mask;
        mask = c.activeMask;
        const auto pairs = RV_VinylControlPanel::inputPairs (c.names, mask);
        ASSERT_EQ (pairs.size(), c.expected.size()) << c.names.joinIntoString (",");
        for (size_t k = 0; k < pairs.size(); ++k)
        {
            EXPECT_EQ (pairs[k].name, c.expected[k].first);
            EXPECT_EQ (pairs[k].available, c.expected[k].second) << pairs[k].name;
        }
    }
}

TEST_F (VinylPanelTest, ChoosingAPairSetsTheFirstInputChannel)
{
    open();
    chooseType (6);
    // No sound card here: the box gets the items a six-channel device would give.
    for (int k = 1; k <= 3; ++k)
        panel->pairBox.addItem ("pair " + juce::String (k), k);

    panel->pairBox.setSelectedItemIndex (2, juce::sendNotificationSync);
    EXPECT_EQ (adaptor().inputChannel.load(), 4);
    panel->pairBox.setSelectedItemIndex (0, juce::sendNotificationSync);
    EXPECT_EQ (adaptor().inputChannel.load(), 0);
}

TEST_F (VinylPanelTest, WithoutACurrentDeviceThePairBoxIsEmptyAndDeviceMessagesAreSafe)
{
    open();
    chooseType (6);
    ASSERT_EQ (shared->getDeviceManager()->getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (panel->pairBox.getNumItems(), 0);
    adaptor().inputChannel = 6; // left over from another device
    panel->changeListenerCallback (shared->getDeviceManager());
    EXPECT_EQ (panel->pairBox.getNumItems(), 0);
    EXPECT_EQ (adaptor().inputChannel.load(), 6) << "refreshing never rewrites the choice";
}

TEST_F (VinylPanelInStandalone, ReadsTheDevicesThatPlayUntilTheyAreTakenBackAsTheProcessorGoes)
{
    juce::AudioDeviceManager appDevices;
    AudioDevices::lend (&appDevices);
    open();
    EXPECT_EQ (panel->devices, &appDevices);
    AudioDevices::lend (nullptr);
    EXPECT_EQ (panel->devices, nullptr) << "the panel lets go of devices taken back";
    panel->changeListenerCallback (&appDevices);
    EXPECT_EQ (panel->pairBox.getNumItems(), 0);

    // The app's processor goes while the app's devices still live, and takes them back.
    panel.reset();
    AudioDevices::lend (&appDevices);
    processor.reset();
    EXPECT_FALSE (AudioDevices::isLent());
}

TEST_F (VinylPanelInStandalone, APairChosenOnADeviceWithPairsOffReadsTheProcessorChannelsThatCarryIt)
{
    // An eight-input device with its third and fourth pairs on: the app's processor gets those
    // four channels, in order, as its channels 0 to 3.
    juce::AudioDeviceManager appDevices;
    appDevices.addAudioDeviceType (std::make_unique<DeliveredChannelsDeviceType> (std::make_unique<StandInAudioDeviceType> (8)));
    appDevices.setCurrentAudioDeviceType (StandInAudioDeviceType::typeName, true);
    auto setup = appDevices.getAudioDeviceSetup();
    setup.inputDeviceName = setup.outputDeviceName = StandInAudioDeviceType::deviceName;
    setup.useDefaultInputChannels = false;
    setup.inputChannels.clear();
    setup.inputChannels.setRange (4, 4, true);
    ASSERT_TRUE (appDevices.setAudioDeviceSetup (setup, true).isEmpty());
    AudioDevices::lend (&appDevices);

    open();
    chooseType (6);
    ASSERT_EQ (panel->pairBox.getNumItems(), 4);
    EXPECT_FALSE (panel->pairBox.isItemEnabled (2));
    EXPECT_TRUE (panel->pairBox.isItemEnabled (3));

    struct Case { int item; int channel; };
    for (const auto c : { Case { 3, 2 }, Case { 2, 0 }, Case { 3, 2 } })
    {
        panel->pairBox.setSelectedItemIndex (c.item, juce::sendNotificationSync);
        EXPECT_EQ (adaptor().inputChannel.load(), c.channel) << "pair " << c.item + 1;
        panel->refreshUI();
        EXPECT_EQ (panel->pairBox.getSelectedItemIndex(), c.item) << "shown again as chosen";
    }

    panel.reset();
    AudioDevices::lend (nullptr);
    appDevices.closeAudioDevice();
}

TEST_F (VinylPanelAsTheAppQuits, PanelsLeftOpenCloseOrLetGoBeforeTheProcessorGoes)
{
    juce::AudioDeviceManager appDevices;
    AudioDevices::lend (&appDevices);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    auto* frame = dynamic_cast<AP_Editor*> (editor.get());
    ASSERT_NE (frame, nullptr);
    auto* screen = dynamic_cast<RondivoEditor*> (frame->layout.getContent());
    ASSERT_NE (screen, nullptr);

    // One panel opened by the editor's "Vinyl" button in its own overlay, one owned elsewhere.
    const int screensBefore = Screen::liveCount();
    screen->buttonClicked (&screen->vinylButton);
    ASSERT_EQ (Screen::liveCount(), screensBefore + 1);
    ASSERT_EQ (UnitPanels::count (*processor), 1);
    open();
    ASSERT_EQ (UnitPanels::count (*processor), 2);

    editor.reset();
    processor.reset();

    EXPECT_EQ (Screen::liveCount(), screensBefore) << "the overlay closed with its panel as the processor went";
    EXPECT_FALSE (AudioDevices::isLent());
    EXPECT_FALSE (panel->isEnabled());
    EXPECT_EQ (panel->setupLayout, nullptr) << "the decoder's controls read the gone deck";
    // What a late device message or a box change would do never reaches the processor.
    panel->refreshUI();
    panel->typeBox.setSelectedId (3, juce::sendNotificationSync);
    panel->changeListenerCallback (&appDevices);
    panel.reset(); // closing no longer signals the processor
}

TEST_F (VinylPanelInPlugin, PluginNeverShowsThePairBoxAndNamesChannelsOneAndTwo)
{
    open();
    EXPECT_FALSE (panel->choosesInputs());
    for (int id : { 6, 1, 4 })
    {
        chooseType (id);
        panel->resized();
        EXPECT_FALSE (panel->pairBox.isVisible()) << id;
        EXPECT_FALSE (panel->audioButton.isVisible()) << id;
    }
    EXPECT_TRUE (panel->helpText().contains ("channels 1 & 2"));

    // The audio button does nothing in a plug-in: the host owns the device.
    const int screens = Screen::liveCount();
    panel->buttonClicked (&panel->audioButton);
    EXPECT_EQ (Screen::liveCount(), screens);
}

TEST_F (VinylPanelTest, StandaloneHelpAsksForTheInputChannels)
{
    open();
    EXPECT_TRUE (panel->choosesInputs());
    EXPECT_TRUE (panel->helpText().contains ("input channels below"));
}

TEST_F (VinylPanelTest, AdvancedGrowsThePanelAndItsWindowWithTheSwitchInPlace)
{
    auto* p = RV_VinylControlPanel::show (*processor);
    auto* window = dynamic_cast<SettingsWindow*> (p->getParentComponent());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getTitle(), "Vinyl Control");

    struct Step { bool on; int h; };
    for (const auto& s : { Step { false, 220 }, Step { true, 270 }, Step { false, 220 } })
    {
        p->advancedButton.setToggleState (s.on, juce::sendNotificationSync);
        EXPECT_EQ (p->getBounds(), juce::Rectangle<int> (10, 30, 500, s.h)) << s.on;
        EXPECT_EQ (window->getWidth(), 520) << s.on;
        EXPECT_EQ (window->getHeight(), s.h + 40) << s.on;
        EXPECT_EQ (p->advancedButton.getBounds(), juce::Rectangle<int> (20, 196, 70, 20)) << s.on;
        ASSERT_NE (p->setupLayout, nullptr);
        EXPECT_EQ (p->setupLayout->getBounds(), juce::Rectangle<int> (4, 30, 492, 240)) << "as far down as the grown panel";
    }

    // Closing tells the main editor so its "Vinyl" button can follow.
    struct Listener : juce::ChangeListener
    {
        int calls = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
    } listener;
    processor->addChangeListener (&listener);
    delete window->getParentComponent();
    processor->dispatchPendingMessages();
    EXPECT_EQ (listener.calls, 1);
    processor->removeChangeListener (&listener);
}

TEST_F (VinylPanelTest, EveryControlShowsWholeOrNotAtAll)
{
    // The filter row shows while the panel is grown and hides while the panel would cut it off.
    auto* p = RV_VinylControlPanel::show (*processor);
    ASSERT_NE (p->setupLayout, nullptr);
    auto& layout = *p->setupLayout;
    juce::Component* const filterRow[] { &layout.noiseFilterButton, &layout.sharpnessKnob, &layout.controlFilterButton,
                                         &layout.freqKnob, &layout.bwKnob };
    for (const bool advanced : { false, true, false })
    {
        p->advancedButton.setToggleState (advanced, juce::sendNotificationSync);
        EXPECT_EQ (rondivo::test::clippedControls (*p), juce::StringArray()) << advanced;
        for (auto* c : filterRow)
            EXPECT_EQ (c->isVisible(), advanced) << advanced << " " << c->getName();
        for (auto* c : std::initializer_list<juce::Component*> { &layout.gainKnob, &layout.cutoffKnob, &p->typeBox, &p->advancedButton })
            EXPECT_TRUE (c->isVisible()) << advanced << " " << c->getName();
    }
    delete p->getParentComponent()->getParentComponent(); // the overlay, with its window and panel
}

TEST_F (VinylPanelTest, TypeChangesWhileBlocksRunNeverStallTheBlock)
{
    open();
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> b (4, 256);
        juce::MidiBuffer m;
        while (running)
        {
            b.clear();
            processor->processBlock (b, m);
            ++blocks;
        }
    });

    for (int i = 0; i < 200; ++i)
        chooseType (1 + i % RV_VinylControlPanel::numTypes);
    chooseType (6);
    // The block keeps running while the panel works: it only tries the adaptor's lock.
    const int before = blocks.load();
    EXPECT_TRUE (rondivo::test::pumpUntil ([&] { return blocks.load() > before + 5; }));
    running = false;
    audio.join();
    EXPECT_EQ (reader().getTimecodeType(), 5);
    EXPECT_TRUE (adaptor().enabled.load());
}

TEST_F (VinylPanelTest, PanelPaintsItsCaptionAndHelp)
{
    StyleSheet skin;
    auto& p = open();
    p.setLookAndFeel (&skin);
    const auto image = rondivo::test::paintInto (p.getWidth(), p.getHeight(), [&] (juce::Graphics& g) { p.paint (g); });
    // Text above the type box (the "Vinyl Type" caption) and in the help area.
    int caption = 0, help = 0;
    for (int y = 95; y < 120; ++y)
        for (int x = 20; x < 140; ++x)
            caption += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    for (int y = 15; y < 90; ++y)
        for (int x = 20; x < 200; ++x)
            help += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    EXPECT_GT (caption, 20);
    EXPECT_GT (help, 100);
    p.setLookAndFeel (nullptr);
}
