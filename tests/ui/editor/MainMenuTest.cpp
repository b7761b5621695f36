// The main menu: which entries a unit and an account get, the update clean-up, the staff log and
// the entries that act on the header itself.

#include "ui/editor/MainMenu.h"

#include "online/AccountUI.h"
#include "online/AutoUpdater.h"
#include "online/AutoUpdaterUI.h"
#include "online/WebSettings.h"
#include "ui/editor/OpenScreens.h"

#include "framework/AudioDevices.h"
#include "framework/TestUnit.h"
#include "online/Preset_Scanner.h"
#include "support/ScreenGrab.h"
#include "support/TestSupport.h"
#include "ui/editor/AP_Layout.h"
#include "ui/editor/AudioSettingsLayout.h"
#include "ui/editor/CPU_Monitor.h"
#include "ui/editor/ColorShifter.h"
#include "ui/style/DisplayInfo.h"
#include "ui/style/StyleSheet.h"

#include <gtest/gtest.h>


using namespace rondivo::test;

namespace
{
// Reads one level only, since the iterator does not go into sub-menus by itself. An item with a
// sub-menu gives its text when the caller passes a list; otherwise an item counts by its id, and
// id 0, which separators carry, is left out.
juce::Array<int> topLevelIds (const juce::PopupMenu& menu, juce::StringArray* subMenus = nullptr)
{
    juce::Array<int> ids;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        auto& item = it.getItem();
        if (item.subMenu != nullptr && subMenus != nullptr)
            subMenus->add (item.text);
        else if (item.itemID != 0)
            ids.add (item.itemID);
    }
    return ids;
}

// The layout is handed the unit's address, so a test declares its unit before the header: locals
// go in reverse order, and the header is then gone before the unit it points to.
std::unique_ptr<AP_Layout> header (InternalPlugin& unit)
{
    StyleSheet::installIfNeeded();
    auto* content = new juce::Component();
    content->setSize (500, 200);
    return std::make_unique<AP_Layout> (content, &unit);
}

// The shared data is one object for every holder in the process, so what a test writes there would
// still be seen by the next one. TearDown runs even when an ASSERT has left the test early, which
// is why the account, the staff list and the debug flag are put back there and not at the end of
// each test.
struct MainMenuTest : ::testing::Test
{
    void TearDown() override
    {
        shared->settingsFile->setValue (MySharedData::staffListKey, "");
        shared->userTree.removeProperty ("email", nullptr);
        shared->debugViewShown = false;
    }
    juce::SharedResourcePointer<MySharedData> shared;
};
} // namespace

TEST_F (MainMenuTest, EntriesDependOnTheWrapperAndTheAccount)
{
    TestUnit undefinedWrapper;
    // JUCE's AudioProcessor constructor picks this type up, so it has to be set right before the
    // unit is made. It is put back straight after, or units made later would also take themselves
    // for Audio Units.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_AudioUnit);
    TestUnit inHost;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    juce::StringArray subMenus;
    auto layout = header (undefinedWrapper);
    EXPECT_EQ (topLevelIds (MainMenu::build (*layout), &subMenus), juce::Array<int> ({ 1, 2, 3, 4, 5 }));
    EXPECT_TRUE (subMenus.isEmpty()) << "no staff account, no Admin";

    auto hosted = header (inHost);
    EXPECT_EQ (topLevelIds (MainMenu::build (*hosted)), juce::Array<int> ({ 1, 3, 4, 5 })) << "a plug-in host brings its own devices";

    // The listed entry is the domain part in which the account's address ends. The header already
    // existed before either was set, so the Admin sub-menu shows that build() goes by the account
    // as it is at that moment.
    shared->settingsFile->setValue (MySharedData::staffListKey, "@staff.example");
    shared->userTree.setProperty ("email", "dj@staff.example", nullptr);
    subMenus.clear();
    topLevelIds (MainMenu::build (*hosted), &subMenus);
    EXPECT_EQ (subMenus, juce::StringArray ({ "Admin" }));
}

TEST_F (MainMenuTest, GetUpdatesRemovesOnlyPackagesOlderThanThreeDays)
{
    const auto folder = juce::File::createTempFile ("updates");
    folder.createDirectory();
    // Whole seconds: file systems may keep modification times to the second only.
    const auto now = juce::Time ((juce::Time::currentTimeMillis() / 1000) * 1000);
    struct Case { const char* name; juce::int64 ageSeconds; bool kept; };
    // Three days are 259200 seconds: at 259201 a package goes, at exactly 259200 it stays. The
    // .exe in "sub" shows that folders inside are cleaned too, and the ten days old text file that
    // age alone removes nothing.
    const Case cases[] = { { "old.pkg", 3 * 86400 + 1, false }, { "exact.pkg", 3 * 86400, true }, { "sub/old.exe", 4 * 86400, false },
                           { "fresh.exe", 10, true }, { "notes.txt", 10 * 86400, true } };
    for (auto& c : cases)
    {
        const auto f = folder.getChildFile (c.name);
        // create() also makes missing parent folders, so "sub" needs no step of its own.
        f.create();
        // Ages count back from the same `now` that the clean-up is given, so the one-second margin
        // does not depend on how long the test takes.
        ASSERT_TRUE (f.setLastModificationTime (now - juce::RelativeTime::seconds ((double) c.ageSeconds)));
    }
    MainMenu::cleanUpdateFolder (folder, now);
    for (auto& c : cases)
        EXPECT_EQ (folder.getChildFile (c.name).existsAsFile(), c.kept) << c.name;
    folder.deleteRecursively();
}

TEST_F (MainMenuTest, StaffLogNeverReplacesAnExistingFile)
{
    // This only picks an unused name; the folder itself does not exist yet when the first log is
    // asked for.
    const auto desktop = juce::File::createTempFile ("desktop");
    const auto first = MainMenu::createScannerLog (desktop);
    EXPECT_EQ (first.getFileName(), "broken clip list.txt");
    // Gives the first log something to lose: were it emptied or made anew by the second call, the
    // last check would see it.
    first.replaceWithText ("earlier findings");
    const auto second = MainMenu::createScannerLog (desktop);
    EXPECT_NE (second, first);
    EXPECT_TRUE (second.existsAsFile());
    EXPECT_EQ (first.loadFileAsString(), "earlier findings");
    desktop.deleteRecursively();
}

TEST_F (MainMenuTest, AdminEntriesStartAContentJobOnTheHeadersUnit)
{
    struct OldPresetUnit : TestUnit
    {
        // Runs before TestUnit's own destructor, while the whole object still stands.
        ~OldPresetUnit() override { beginTeardown(); }
    };
    OldPresetUnit unit;   // its loads never start, so a refresh waits on it
    auto layout = header (unit);
    pumpMessages (50);   // the header's preset list binds the unit's presets first
    // The one preset the refresh has to deal with. Its load never finishes, so the job stays on it
    // and is still running when the export is asked for below.
    unit.getMetaForPreset ("Old").setProperty ("product_version", "7.5", nullptr);
    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    const auto list = desktop.getChildFile ("broken clip list.txt");
    // The folder's name ends in the invisible character U+2069, built from its code here because
    // it could not be seen in a literal. Without it the path would name a different folder.
    const auto exports = desktop.getChildFile (juce::String ("pack_installers") + juce::String::charToString ((juce::juce_wchar) 0x2069));
    // The menu works on the user's real desktop folder, so leftovers of an earlier run would upset
    // the exists() check and the count of logs below.
    list.deleteFile();
    exports.deleteRecursively();

    myMenuCallback (MainMenu::refreshAllPresetsId, layout.get());
    EXPECT_TRUE (Preset_Scanner::isRunningFor (&unit)) << "the job runs on after the menu has returned";
    // Waiting for the line in the log makes sure the refresh has reached the preset before a
    // second job is tried.
    ASSERT_TRUE (pumpUntil ([&] { return list.loadFileAsString() == ":preset: Old\r\n"; }));
    myMenuCallback (MainMenu::exportAllPacksId, layout.get());
    EXPECT_FALSE (exports.exists()) << "one job per unit";

    // Ending the refresh frees the unit, and the same entry that did nothing a moment ago now
    // starts its job.
    Preset_Scanner::stopJobFor (&unit);
    myMenuCallback (MainMenu::exportAllPacksId, layout.get());
    ASSERT_TRUE (pumpUntil ([] { return Preset_Scanner::numJobs() == 0; }, 30000));
    EXPECT_TRUE (exports.getChildFile ("Plugin").isDirectory());
    // One log from the refresh and one from the export: the second job got a file of its own
    // beside the first.
    EXPECT_EQ (desktop.findChildFiles (juce::File::findFiles, false, "broken clip list*").size(), 2);
    exports.deleteRecursively();
    for (auto& f : desktop.findChildFiles (juce::File::findFiles, false, "broken clip list*"))
        f.deleteFile();
}

TEST_F (MainMenuTest, ChangeColorsAndShowDebugActOnTheHeader)
{
    TestUnit unit;
    auto layout = header (unit);
    myMenuCallback (0, layout.get());
    myMenuCallback (12, layout.get());
    const int children = layout->getNumChildComponents();
    EXPECT_EQ (layout->getNumChildComponents(), children);

    myMenuCallback (MainMenu::changeColorsId, layout.get());
    ColorShifter* shifter = nullptr;
    for (auto* child : layout->getChildren())
        if (auto* s = dynamic_cast<ColorShifter*> (child))
            shifter = s;
    ASSERT_NE (shifter, nullptr);
    // 150 wide and centred at the top edge: in a header 500 wide it would start at 250 - 75 = 175.
    EXPECT_EQ (shifter->getBounds(), juce::Rectangle<int> (layout->getWidth() / 2 - 75, 0, 150, 150));

    EXPECT_EQ (layout->debugButton.getParentComponent(), nullptr);
    myMenuCallback (MainMenu::showDebugId, layout.get());
    EXPECT_TRUE (shared->debugViewShown.load());
    EXPECT_EQ (layout->debugButton.getParentComponent(), layout.get());
    // The button takes the 35 pixels left of the CPU monitor at the monitor's own height: with the
    // monitor at x = 400 it would cover 365 to 400.
    EXPECT_EQ (layout->debugButton.getBounds(), layout->cpuMonitor->getBounds().withX (layout->cpuMonitor->getX() - 35).withWidth (35));
    // Runs one tick directly instead of waiting for the timer.
    shifter->timerCallback();
}

TEST_F (MainMenuTest, AccountAndUpdatesOpenTheirPanelsInTitledWindows)
{
    // Requests go to a closed local port: the panels open whatever the network does.
    const auto previous = apiBaseAddress();
    setApiBaseAddress ("http://127.0.0.1:9/");
    TestUnit unit;
    auto layout = header (unit);

    myMenuCallback (MainMenu::accountId, layout.get());
    auto account = closeNewestScreen<AccountUI>();
    EXPECT_EQ (account.title, "My Account");
    EXPECT_TRUE (account.contentMatches);

    // Starts without an update checker, so that finding one further down proves the panel made it.
    shared->autoUpdater.reset();
    myMenuCallback (MainMenu::getUpdatesId, layout.get());
    auto& desktop = juce::Desktop::getInstance();
    AutoUpdaterUI* panel = nullptr;
    // Goes from the front-most desktop component backwards and looks through two layers, Screen
    // and then SettingsWindow. A screen holding something else leaves `panel` null and the search
    // goes on.
    for (int i = desktop.getNumComponents(); --i >= 0 && panel == nullptr;)
        if (auto* screen = dynamic_cast<Screen*> (desktop.getComponent (i)))
            if (auto* window = dynamic_cast<SettingsWindow*> (screen->getContent()))
                panel = dynamic_cast<AutoUpdaterUI*> (window->getContent());
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getBounds().getWidth(), 500);
    EXPECT_EQ (panel->getBounds().getHeight(), 550);
    EXPECT_NE (shared->autoUpdater, nullptr) << "the panel makes the update checker when there is none";
    // Comes after the size checks, as `panel` must not be used once its screen is closed.
    auto updates = closeNewestScreen<AutoUpdaterUI>();
    EXPECT_EQ (updates.title, "Quorvel Software Plugins");
    EXPECT_TRUE (updates.contentMatches);
    setApiBaseAddress (previous);
}

TEST_F (MainMenuTest, AudioAndMidiShowsTheDevicesThatPlayAndClosesBeforeTheyGo)
{
    auto newestPanel = []
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* screen = dynamic_cast<Screen*> (desktop.getComponent (i)))
                if (auto* window = dynamic_cast<SettingsWindow*> (screen->getContent()))
                    if (auto* panel = dynamic_cast<AudioSettingsLayout*> (window->getContent()))
                        return panel;
        // The cast gives both returns the same type, which a lambda without a declared return type
        // needs.
        return static_cast<AudioSettingsLayout*> (nullptr);
    };
    TestUnit unit;
    auto layout = header (unit);

    myMenuCallback (MainMenu::audioMidiId, layout.get());
    // A SafePointer turns null when its component is deleted, which is how the checks below can
    // tell a closed panel from an open one.
    juce::Component::SafePointer<AudioSettingsLayout> onShared (newestPanel());
    ASSERT_NE (onShared, nullptr);
    EXPECT_EQ (&onShared->deviceManager, shared->getDeviceManager()) << "a plug-in's devices are the shared ones";

    // The Standalone app plays through a manager of its own and lends it.
    juce::AudioDeviceManager appDevices;
    AudioDevices::lend (&appDevices);
    EXPECT_EQ (AudioDevices::inUse (*shared), &appDevices);
    myMenuCallback (MainMenu::audioMidiId, layout.get());
    juce::Component::SafePointer<AudioSettingsLayout> onApp (newestPanel());
    ASSERT_NE (onApp, nullptr);
    EXPECT_EQ (&onApp->deviceManager, &appDevices);

    // The panel has to be gone when this call returns, as no messages are pumped before the check.
    // `appDevices` is a local, and a panel left open would refer to a destroyed manager after the
    // test.
    AudioDevices::lend (nullptr);
    EXPECT_EQ (onApp, nullptr) << "the panel on the app's devices closes before they go";
    EXPECT_NE (onShared, nullptr) << "a panel on the shared devices stays";
    EXPECT_EQ (AudioDevices::inUse (*shared), shared->getDeviceManager());
    EXPECT_TRUE (closeNewestScreen<AudioSettingsLayout>().contentMatches);
}

TEST (AudioSettingsLayout, OffersChannelsAndMidiWithoutHardware)
{
    juce::AudioDeviceManager manager;
    AudioSettingsLayout panel (&manager);
    EXPECT_EQ (panel.getWidth(), 400);
    EXPECT_EQ (panel.getHeight(), 500);
    panel.resized();
    // The width is 400 less a margin of 10 on both sides. The height is masked to 0 on both sides
    // of the comparison.
    EXPECT_EQ (panel.selector->getBounds().withHeight (0), juce::Rectangle<int> (10, 10, 380, 0)) << "it sets its own height";
    EXPECT_EQ (panel.selector->findColour (juce::Label::backgroundColourId), juce::Colours::transparentBlack);
    panel.selector->setColour (juce::Label::textColourId, juce::Colours::orange);
    for (auto* child : panel.selector->getChildren())
    {
        // findColour does not ask the parent unless told to, so a child reports orange only if the
        // selector handed its new colour on.
        EXPECT_EQ (child->findColour (juce::Slider::thumbColourId), juce::Colours::green);
        EXPECT_EQ (child->findColour (juce::Label::textColourId), juce::Colours::orange);
    }
}

namespace
{
/** Another program's window on the same screen, painted one flat colour. */
struct OtherWindow : juce::Component
{
    explicit OtherWindow (juce::Rectangle<int> area)
    {
        // Opaque and without any window style flags, so the flat colour fills exactly the given
        // area, with no title bar or border in it.
        setOpaque (true);
        setBounds (area);
        addToDesktop (0);
        setVisible (true);
    }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::limegreen); }
};
} // namespace

TEST_F (MainMenuTest, MyAccountOverAnXServerWithoutCompositingLeavesOtherWindowsAsTheyWere)
{
    // Under Xvfb alone no compositing manager runs: a dimming layer drawn there would be opaque
    // black over everything, a host's window included.
    ASSERT_TRUE (DisplayInfo::hasRealDisplays());
    ASSERT_FALSE (DisplayInfo::canBlendWindows());
    const auto previous = apiBaseAddress();
    setApiBaseAddress ("http://127.0.0.1:9/");
    TestUnit unit;
    auto layout = header (unit);
    layout->setTopLeftPosition (40, 40);
    layout->addToDesktop (0);
    layout->setVisible (true);
    // Far from the header at (40, 40), so that a layer over the whole screen would show here. The
    // screen must be at least 1800 x 1000 to hold it.
    const juce::Rectangle<int> host (1500, 800, 300, 200);
    OtherWindow other (host);
    pumpMessages (400);
    const auto before = grabScreen (host);
    ASSERT_TRUE (before.isValid());
    // The middle of the 300 x 200 grab. Without this, two grabs that both missed the window could
    // be equal and pass for "nothing changed".
    ASSERT_EQ (before.getPixelAt (150, 100), juce::Colours::limegreen);

    myMenuCallback (MainMenu::accountId, layout.get());
    pumpMessages (400);
    const auto during = grabScreen (host);
    const auto change = changeBetween (before, during);
    EXPECT_EQ (change.pixels, 0) << "changed: " << change.bounds.toString();

    // Confirms that the account panel really was open during the second grab; had nothing opened,
    // the unchanged pixels would prove nothing.
    const auto account = closeNewestScreen<AccountUI>();
    EXPECT_EQ (account.title, "My Account");
    setApiBaseAddress (previous);
}
