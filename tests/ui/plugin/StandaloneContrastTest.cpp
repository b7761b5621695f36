// The built Standalone app's window read off the screen of its X server, in the skin it starts
// with and at both ends of the skin panel's brightness: the signs on its title bar and every text
// of its frame and header (the CPU figure, the preset box with and without a preset, the header's
// captions), the names written on the deck screen's buttons (the "Touch" button's also while held
// down), and of the deck screen's lower row (the focused item's name, the faders' names, a
// player's clip name) must stand out from what lies around them as the screen shows it, overlays
// and all; so must the main menu's icons, and in the settings dialog the channel lists' ticks and
// the highlighted entry of a box's list. Texts to 4.5:1, signs and icons to 3:1.
// Where each lies is asked of the same editor (and dialog) built here; what it looks like is read
// from the app.

#include "framework/StandInAudioDevice.h"
#include "processor/PluginProcessor.h"
#include "sampler/SamplePlayer.h"
#include "support/AppUnderOpenbox.h"
#include "support/KeptUnitSettings.h"
#include "support/ScreenGrab.h"
#include "support/TestSupport.h"
#include "ui/deck/SamplePlayerUI.h"
#include "ui/deck/SamplerPad.h"
#include "ui/deck/ScratchAndSlicer.h"
#include "ui/deck/WaveformViewer.h"
#include "ui/editor/AP_Editor.h"
#include "ui/editor/AudioSettingsLayout.h"
#include "ui/editor/CPU_Monitor.h"
#include "ui/editor/ColorShifter.h"
#include "ui/style/CustomMenuItem.h"
#include "ui/style/NameAndValueLabel.h"
#include "ui/style/PresetsComboBox.h"
#include "ui/style/QV_Button.h"
#include "ui/style/StyleSheet.h"
#include "ui/style/TextContrast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <vector>

#ifdef RONDIVO_PLUGIN_STANDALONE

namespace
{
using namespace rondivo::test;

/** How a text or a sign reads on the screen: the colour most of its area shows (its ground) and
    the pixel that stands out most from it (the core of its strokes). */
struct Reading
{
    juce::Colour ground, ink;
    double ratio = 1.0;
};

Reading readingOf (const juce::Image& picture, juce::Rectangle<int> area)
{
    Reading r;
    area = area.getIntersection (picture.getBounds());
    std::map<juce::uint32, int> counts;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            ++counts[picture.getPixelAt (x, y).getARGB()];
    int most = 0;
    for (const auto& [argb, count] : counts)
        if (count > most)
        {
            most = count;
            r.ground = juce::Colour (argb);
        }
    for (const auto& [argb, count] : counts)
        if (const auto ratio = contrastRatio (juce::Colour (argb), r.ground); ratio > r.ratio)
        {
            r.ratio = ratio;
            r.ink = juce::Colour (argb);
        }
    return r;
}

/** Where the deck screen's lower row writes the focused item's name, in the layout at its own
    size: up the row's left edge. */
const juce::Rectangle<int> focusedItemName { 6, 225, 14, 70 };

/** Something to read on the window, where it lies in the window's pixels. */
struct Spot
{
    juce::String what;
    juce::Rectangle<int> area;
    double atLeast;
};

/** The text of a component, inside the component: the inner part of its bounds, clear of its
    outline. */
juce::Rectangle<int> textAreaOf (juce::Component& c, juce::Component& layout, int inset)
{
    return layout.getLocalArea (&c, c.getLocalBounds()).reduced (inset) + juce::Point<int> (frame.getLeft(), frame.getTop());
}

template <typename Type>
void collect (juce::Component& root, std::vector<Type*>& found)
{
    if (auto* c = dynamic_cast<Type*> (&root); c != nullptr && c->isVisible())
        found.push_back (c);
    for (auto* child : root.getChildren())
        if (child->isVisible())
            collect (*child, found);
}

/** The window's picture once it has held still over two reads, but for the live area (the CPU
    figure, which follows the machine's load). */
juce::Image stillPicture (AppUnderOpenbox& app, unsigned long window, juce::Rectangle<int> live)
{
    auto withoutLive = [live] (const juce::Image& picture)
    {
        auto copy = picture.createCopy();
        copy.clear (live);
        return copy;
    };
    juce::Image picture, previous;
    for (int poll = 0; poll < generousPolls && ! (picture.isValid() && previous.isValid()
                                                   && rondivo::test::changeBetween (withoutLive (previous), withoutLive (picture)).pixels == 0); ++poll)
    {
        previous = picture;
        juce::Thread::sleep (pollMs);
        picture = app.screen().grab (app.screen().bounds (window));
    }
    return picture;
}

/** An area of the screen once it has held still over two reads. */
juce::Image stillArea (AppUnderOpenbox& app, juce::Rectangle<int> area)
{
    juce::Image picture, previous;
    for (int poll = 0; poll < generousPolls && ! (picture.isValid() && previous.isValid()
                                                   && rondivo::test::changeBetween (previous, picture).pixels == 0); ++poll)
    {
        previous = picture;
        juce::Thread::sleep (pollMs);
        picture = app.screen().grab (area);
    }
    return picture;
}

/** Where a window of the app's other than those given shows on the screen, once one that fits
    does; empty when none comes. */
juce::Rectangle<int> otherWindow (AppUnderOpenbox& app, std::initializer_list<unsigned long> known,
                                  std::function<bool (juce::Rectangle<int>)> fits)
{
    for (int poll = 0; poll < generousPolls; ++poll)
    {
        for (const auto& [id, title] : app.appWindows())
            if (std::find (known.begin(), known.end(), id) == known.end())
                if (const auto b = app.screen().bounds (id); ! b.isEmpty() && fits (b))
                    return b;
        juce::Thread::sleep (pollMs);
    }
    return {};
}

unsigned long windowAt (AppUnderOpenbox& app, juce::Rectangle<int> bounds)
{
    for (const auto& [id, title] : app.appWindows())
        if (app.screen().bounds (id) == bounds)
            return id;
    return 0;
}

/** The settings dialog as the app shows it on its stand-in device, built here to learn where its
    lists and boxes lie. */
struct SettingsDialogLayout
{
    SettingsDialogLayout()
    {
        devices.createAudioDeviceTypes (types);
        for (auto* t : types)
            devices.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (t));
        types.clearQuick (false);
        devices.addAudioDeviceType (std::make_unique<StandInAudioDeviceType>());
        devices.setCurrentAudioDeviceType (StandInAudioDeviceType::typeName, true);
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.outputDeviceName = setup.inputDeviceName = StandInAudioDeviceType::deviceName;
        setup.inputChannels.setRange (0, 2, true);
        setup.outputChannels.setRange (0, 2, true);
        devices.setAudioDeviceSetup (setup, true);
        panel = std::make_unique<AudioSettingsLayout> (&devices);
        panel->setSize (AudioSettingsLayout::panelWidth, AudioSettingsLayout::panelHeight);
    }

    ~SettingsDialogLayout()
    {
        panel.reset();
        devices.closeAudioDevice();
    }

    juce::AudioDeviceManager devices;
    juce::OwnedArray<juce::AudioIODeviceType> types;
    std::unique_ptr<AudioSettingsLayout> panel;
};
} // namespace

TEST (StandaloneContrast, TheWindowsSignsAndTextsReadOnTheScreenInEverySkin)
{
    rondivo::test::KeptUnitSettings keptSettings;
    // The editor the app shows, built here to learn where everything lies, and a preset of it
    // for the app to load.
    // Made as the app wrapper makes it, so the header leaves out what the app's leaves out.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto made = std::make_unique<RondivoProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_EQ (made->wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    auto& master = *made;
    master.setAsMasterProcessor();
    master.initParams();
    ASSERT_TRUE (master.waitForLoadSaveIdle (5000));
    const auto startSeed = StyleSheet::get()->findColour (skinColour22);

    // A clip in the first player, kept with the preset: the player's row shows its name.
    rondivo::test::TempFolder clipFolder;
    const auto clipFile = clipFolder / "untitled.wav";
    {
        juce::AudioBuffer<float> tone (2, 44100);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                tone.setSample (c, i, 0.3f * std::sin (0.05f * (float) i));
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            new juce::FileOutputStream (clipFile), 44100.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples()));
    }
    auto& firstPlayer = *master.player (0);
    firstPlayer.loadAudio (clipFile);
    ASSERT_TRUE (rondivo::test::pumpUntil ([&] { return firstPlayer.isClipUsable() && firstPlayer.clip->getClipFile() == clipFile; }, 20000));
    const juce::String presetName ("Warm Up");
    master.getPresetMetaData().setProperty ("name", presetName, nullptr);
    ASSERT_TRUE (master.saveCurrentPreset());
    const auto saved = master.getUnitPresetFolder().findChildFiles (juce::File::findFiles, true, "*.fx");
    ASSERT_EQ (saved.size(), 1);
    // Kept aside: other tests of the program must not find it among the unit's presets.
    rondivo::test::TempFolder presetCopy;
    const auto presetFile = presetCopy.get().getChildFile (saved[0].getFileName());
    ASSERT_TRUE (saved[0].moveFileTo (presetFile));

    std::unique_ptr<AP_Editor> editor (dynamic_cast<AP_Editor*> (master.createEditor()));
    ASSERT_NE (editor, nullptr);
    auto& layout = editor->layout;
    // The app's window at its first size shows the layout at its own size.
    const juce::Point<int> windowSize (layout.getWidth() + frame.getLeftAndRight(), layout.getHeight() + frame.getTopAndBottom());

    std::vector<Spot> spots;
    spots.push_back ({ "the CPU figure", textAreaOf (*layout.cpuMonitor, layout, 2), minTitleContrast });
    spots.push_back ({ "the header's \"Options\" button", juce::Rectangle<int> (8, 6, 60, frame.getTop() - 4 - 8).reduced (3), minTitleContrast });
    // The focused item's name runs up the lower row's left edge, where the row paints it.
    spots.push_back ({ "the focused item's name", focusedItemName + juce::Point<int> (frame.getLeft(), frame.getTop()), minTitleContrast });
    std::vector<NameAndValueLabel*> faderNames;
    collect (layout, faderNames);
    const juce::Rectangle<int> windowArea (windowSize.x, windowSize.y);
    // The faders the first size of the window shows (the rest lie in rows and tabs out of sight).
    for (auto* name : faderNames)
        if (const auto area = textAreaOf (*name, layout, 0); windowArea.contains (area))
            spots.push_back ({ "the name of the fader " + name->getName(), area, minTitleContrast });
    ASSERT_TRUE (std::any_of (spots.begin(), spots.end(), [] (const Spot& s) { return s.what.startsWith ("the name of the fader"); }));
    // The header's captions ("Control" before the control switches, "Automation").
    std::vector<juce::Label*> labels;
    collect (layout, labels);
    int captions = 0;
    for (auto* label : labels)
        if (const auto area = textAreaOf (*label, layout, 2); (label->getName() == "Control" || label->getName() == "Automation")
                                                               && windowArea.contains (area))
        {
            spots.push_back ({ "the header's \"" + label->getName() + "\"", area, minTitleContrast });
            ++captions;
        }
    ASSERT_GT (captions, 0);
    const Spot presetBox { "the preset box", textAreaOf (*layout.presetPicker, layout, 3).withTrimmedRight (16), minTitleContrast };
    const auto nextButton = textAreaOf (layout.nextButton, layout, 0).getCentre();
    const auto menuButton = textAreaOf (layout.menuButton, layout, 0).getCentre();

    // The deck's scratching screen, as its group button in the focused item's controls brings it
    // up: the names its buttons carry in place of an icon, each drawn in its parameter's own
    // colour; the "Touch" button's is read again while it is held down.
    std::vector<juce::TextButton*> groups;
    collect (layout, groups);
    std::vector<juce::Point<int>> scratchingButtons;
    for (auto* g : groups)
        if (g->getButtonText() == "Scratching")
        {
            scratchingButtons.push_back (textAreaOf (*g, layout, 0).getCentre());
            g->triggerClick();
            break;
        }
    ASSERT_FALSE (scratchingButtons.empty());
    const auto scratchingButton = scratchingButtons.front();
    std::vector<Spot> deckSpots;
    juce::Point<int> touchButton;
    ASSERT_TRUE (rondivo::test::pumpUntil ([&] {
        std::vector<tt_ScratchControl*> scratch;
        collect (layout, scratch);
        return ! scratch.empty();
    }, 10000)) << "the deck's screen never showed";
    std::vector<QV_Button*> buttons;
    collect (layout, buttons);
    for (auto* button : buttons)
    {
        auto* shared = button->getMidiParam()->getSharedValue();
        const auto area = textAreaOf (*button, layout, 2);
        if (shared == nullptr || ! shared->iconPath.isEmpty() || ! windowArea.contains (area) || button->getWidth() <= 9 || button->getHeight() <= 9)
            continue;
        const auto name = button->getMidiParam()->getName (10);
        deckSpots.push_back ({ "the button \"" + name + "\"", area, minTitleContrast });
        if (name == "Touch")
            touchButton = area.getCentre();
    }
    ASSERT_NE (touchButton, juce::Point<int>()) << "the \"Touch\" button is not on the deck's screen at the window's first size";
    const auto touchSpot = std::find_if (deckSpots.begin(), deckSpots.end(), [] (const Spot& s) { return s.what == "the button \"Touch\""; });
    const Spot touchHeld { "the button \"Touch\" held down", touchSpot->area, minTitleContrast };

    // The first player's pad, and its clip's name where the player's row shows it once the pad
    // has taken the focus.
    std::vector<SamplerPad*> pads;
    collect (layout, pads);
    ASSERT_FALSE (pads.empty());
    const auto firstPad = textAreaOf (*pads.front(), layout, 0).getCentre();
    firstPlayer.focus();
    WaveformViewer* clipView = nullptr;
    ASSERT_TRUE (rondivo::test::pumpUntil ([&] {
        std::vector<SamplePlayerUI*> rows;
        collect (layout, rows);
        clipView = rows.empty() ? nullptr : &rows.front()->getWaveform();
        return clipView != nullptr && clipView->isVisible();
    }, 10000)) << "the first player's row never showed";
    // The name runs from the view's bottom-left corner: "untitled" is about 50 pixels long.
    const Spot clipName { "the first player's clip name \"untitled\"",
                          layout.getLocalArea (clipView, juce::Rectangle<int> (3, clipView->getHeight() - 20, 60, 20))
                              + juce::Point<int> (frame.getLeft(), frame.getTop()),
                          minTitleContrast };
    ASSERT_TRUE (windowArea.contains (clipName.area)) << clipName.area.toString();

    // Where the settings dialog shows its channel lists' first tick boxes and its sample rate box.
    SettingsDialogLayout dialog;
    std::vector<juce::ListBox*> lists;
    collect (*dialog.panel, lists);
    std::vector<Spot> ticks;
    for (auto* list : lists)
        if (auto* model = list->getModel(); model != nullptr && model->getNumRows() > 0)
        {
            const int row = list->getRowHeight();
            const auto firstRow = dialog.panel->getLocalArea (list, list->getRowPosition (0, true));
            ticks.push_back ({ "the settings dialog's tick in the list at " + juce::String (firstRow.getY()),
                              firstRow.withWidth (row + 2).reduced (1), minSignContrast });
        }
    ASSERT_GE (ticks.size(), 2u) << "the output and input channel lists";
    std::vector<juce::ComboBox*> boxes;
    collect (*dialog.panel, boxes);
    auto rateBox = std::find_if (boxes.begin(), boxes.end(), [] (auto* b) { return b->getText().endsWith ("Hz"); });
    ASSERT_NE (rateBox, boxes.end());
    const auto rateBoxCentre = dialog.panel->getLocalArea (*rateBox, (*rateBox)->getLocalBounds()).getCentre();
    const int rateEntry = (*rateBox)->getSelectedItemIndex(), rateRowHeight = (*rateBox)->getHeight();
    ASSERT_GE (rateEntry, 0);

    // The title bar's signs where the app wrapper's window puts them.
    juce::DocumentWindow titleBar ("Rondivo", juce::Colours::black, juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, false);
    titleBar.setUsingNativeTitleBar (false);
    titleBar.setResizable (true, false);
    titleBar.setSize (windowSize.x, windowSize.y);
    for (auto* sign : { titleBar.getMinimiseButton(), titleBar.getCloseButton() })
    {
        ASSERT_NE (sign, nullptr);
        spots.push_back ({ "the title bar's " + sign->getName() + " sign", sign->getBounds(), minTitleContrast });
    }
    editor.reset();

    struct Look { const char* name; juce::Colour seed; };
    const Look looks[] = {
        { "the skin it starts with", startSeed },
        { "the darkest brightness", juce::Colour::fromHSV (startSeed.getHue(), 1.0f, (float) ColorShifter::minBrightness, 1.0f) },
        { "the lightest brightness", juce::Colour::fromHSV (startSeed.getHue(), 1.0f, (float) ColorShifter::maxBrightness, 1.0f) },
    };
    for (const auto& look : looks)
    {
        SCOPED_TRACE (look.name);
        rondivo::test::TempFolder home;
        // The skin as the skin panel leaves it: the seed at full saturation, no contrast.
        ASSERT_TRUE (saveUserSettings (home.get(), { { "UISeedColor", AP_Editor::formatSeedColour (look.seed) }, { "sat", 1.0 },
                                                     { "contrast", 0.0 }, { "useGL", false } }));
        const auto preset = home.get().getChildFile (".config/Quorvel Software/Presets/Rondivo/User").getChildFile (presetFile.getFileName());
        preset.getParentDirectory().createDirectory();
        ASSERT_TRUE (presetFile.copyFileTo (preset));
        // A running audio device, so the CPU figure is the one the app measures.
        AppUnderOpenbox app (home.get(), "1920x1080", { "RONDIVO_STAND_IN_AUDIO=1" });
        const auto window = app.waitForWindow();
        ASSERT_NE (window, 0ul) << "the app never showed its window: " << app.log();
        for (int poll = 0; poll < generousPolls && app.screen().bounds (window).getBottomRight() - app.screen().bounds (window).getPosition() != windowSize; ++poll)
            juce::Thread::sleep (pollMs);
        ASSERT_EQ (app.screen().bounds (window).getWidth(), windowSize.x);

        const auto live = spots.front().area.expanded (2);
        auto picture = stillPicture (app, window, live);
        ASSERT_TRUE (picture.isValid());
        auto check = [&] (const Spot& spot, const juce::Image& shown)
        {
            const auto r = readingOf (shown, spot.area);
            EXPECT_GE (r.ratio, spot.atLeast) << spot.what << " at " << spot.area.toString() << ": " << r.ink.toDisplayString (false)
                                              << " on " << r.ground.toDisplayString (false);
        };
        for (const auto& spot : spots)
            check (spot, picture);
        check ({ presetBox.what + " with no preset", presetBox.area, presetBox.atLeast }, picture);

        // The deck's scratching screen, brought up by its group button.
        const auto windowOrigin = app.screen().bounds (window).getPosition();
        const auto scratchingAt = windowOrigin + scratchingButton;
        ASSERT_TRUE (app.xdotool ({ "mousemove", "--sync", juce::String (scratchingAt.x), juce::String (scratchingAt.y), "click", "1",
                                    "mousemove", "--sync", juce::String (scratchingAt.x), juce::String (scratchingAt.y + 300) }));
        juce::Image deckScreen;
        for (int poll = 0; poll < generousPolls && ! deckScreen.isValid(); ++poll)
        {
            juce::Thread::sleep (pollMs);
            const auto shown = stillPicture (app, window, live);
            if (rondivo::test::changeBetween (picture.getClippedImage (touchHeld.area).createCopy(),
                                              shown.getClippedImage (touchHeld.area).createCopy()).pixels > 0)
                deckScreen = shown;
        }
        ASSERT_TRUE (deckScreen.isValid()) << "the deck's screen never showed";
        for (const auto& spot : deckSpots)
            check (spot, deckScreen);

        // The "Touch" button held down: lit, in its pressed face.
        const auto touchAt = windowOrigin + touchButton;
        ASSERT_TRUE (app.xdotool ({ "mousemove", "--sync", juce::String (touchAt.x), juce::String (touchAt.y), "mousedown", "1" }));
        juce::Image held;
        for (int poll = 0; poll < generousPolls && ! held.isValid(); ++poll)
        {
            juce::Thread::sleep (pollMs);
            const auto shown = stillPicture (app, window, live);
            if (rondivo::test::changeBetween (deckScreen.getClippedImage (touchHeld.area).createCopy(),
                                              shown.getClippedImage (touchHeld.area).createCopy()).pixels > 0)
                held = shown;
        }
        ASSERT_TRUE (app.xdotool ({ "mouseup", "1", "mousemove", "--sync", juce::String (touchAt.x), juce::String (touchAt.y + 300) }));
        ASSERT_TRUE (held.isValid()) << "the \"Touch\" button never showed itself held down";
        check (touchHeld, held);

        // The next preset: the only one there is.
        const auto at = app.screen().bounds (window).getPosition() + nextButton;
        ASSERT_TRUE (app.xdotool ({ "mousemove", "--sync", juce::String (at.x), juce::String (at.y), "click", "1",
                                    "mousemove", "--sync", juce::String (at.x), juce::String (at.y + 200) }));
        juce::Image loaded;
        const auto emptyBox = picture.getClippedImage (presetBox.area).createCopy();
        for (int poll = 0; poll < generousPolls && ! loaded.isValid(); ++poll)
        {
            juce::Thread::sleep (pollMs);
            const auto shown = stillPicture (app, window, live);
            if (rondivo::test::changeBetween (emptyBox, shown.getClippedImage (presetBox.area).createCopy()).pixels > 0)
                loaded = shown;
        }
        ASSERT_TRUE (loaded.isValid()) << "the preset box never showed the preset";
        check ({ presetBox.what + " showing \"" + presetName + "\"", presetBox.area, presetBox.atLeast }, loaded);

        // The first player's row, its clip's name.
        const auto origin = app.screen().bounds (window).getPosition();
        ASSERT_TRUE (app.xdotool ({ "mousemove", "--sync", juce::String (origin.x + firstPad.x), juce::String (origin.y + firstPad.y), "click", "1",
                                    "mousemove", "--sync", juce::String (origin.x + firstPad.x), juce::String (origin.y + firstPad.y + 300) }));
        juce::Image withRow;
        for (int poll = 0; poll < generousPolls && ! withRow.isValid(); ++poll)
        {
            juce::Thread::sleep (pollMs);
            const auto shown = stillPicture (app, window, live);
            if (rondivo::test::changeBetween (loaded.getClippedImage (clipName.area).createCopy(),
                                              shown.getClippedImage (clipName.area).createCopy()).pixels > 0)
                withRow = shown;
        }
        ASSERT_TRUE (withRow.isValid()) << "the first player's row never showed";
        check (clipName, stillPicture (app, window, live));

        // The main menu: each row's icon against the menu's ground.
        ASSERT_TRUE (app.xdotool ({ "mousemove", "--sync", juce::String (origin.x + menuButton.x), juce::String (origin.y + menuButton.y), "click", "1" }));
        const auto menu = otherWindow (app, { window }, [] (juce::Rectangle<int> b) { return b.getHeight() >= 5 * CustomMenuItem::idealHeight && b.getWidth() < 400; });
        ASSERT_FALSE (menu.isEmpty()) << "the main menu never showed";
        // Off the rows, so that none is highlighted.
        ASSERT_TRUE (app.xdotool ({ "mousemove", "--sync", juce::String (menu.getX() - 40), juce::String (menu.getBottom() + 40) }));
        const auto menuPicture = stillArea (app, menu);
        constexpr int menuBorder = 2, iconInset = 6, iconSide = CustomMenuItem::idealHeight - 12;
        const char* rows[] = { "My Account", "Audio & Midi", "Change Colors", "Automation", "Get Updates" };
        for (int r = 0; r < 5; ++r)
        {
            const juce::Rectangle<int> icon (menuBorder + iconInset, menuBorder + r * CustomMenuItem::idealHeight + iconInset, iconSide, iconSide);
            check ({ juce::String ("the main menu's icon of \"") + rows[r] + "\"", icon.expanded (3), minSignContrast }, menuPicture);
        }

        // The settings dialog: its channel lists' ticks, and a highlighted entry of a box's list.
        const juce::Point<int> audioRow (menu.getX() + menu.getWidth() / 2, menu.getY() + menuBorder + CustomMenuItem::idealHeight * 3 / 2);
        ASSERT_TRUE (app.xdotool ({ "mousemove", "--sync", juce::String (audioRow.x), juce::String (audioRow.y), "click", "1" }));
        const auto shown = otherWindow (app, { window }, [] (juce::Rectangle<int> b) {
            return b.getWidth() >= AudioSettingsLayout::panelWidth && b.getHeight() >= AudioSettingsLayout::panelHeight;
        });
        ASSERT_FALSE (shown.isEmpty()) << "the settings dialog never showed";
        // The panel sits in the dialog's frame as the app's own window sits in its frame: the same
        // border on the sides and at the bottom, the title bar above.
        const int side = (shown.getWidth() - AudioSettingsLayout::panelWidth) / 2;
        const juce::Point<int> panelAt (side, shown.getHeight() - side - AudioSettingsLayout::panelHeight);
        const auto dialogPicture = stillArea (app, shown);
        for (const auto& tick : ticks)
            check ({ tick.what, tick.area + panelAt, tick.atLeast }, dialogPicture);

        const auto rateAt = shown.getPosition() + panelAt + rateBoxCentre;
        ASSERT_TRUE (app.xdotool ({ "mousemove", "--sync", juce::String (rateAt.x), juce::String (rateAt.y), "click", "1" }));
        const auto dialogWindow = windowAt (app, shown);
        // The box's list opens under it (a tooltip would lie elsewhere).
        const auto list = otherWindow (app, { window, dialogWindow }, [rateAt] (juce::Rectangle<int> b) {
            return b.getX() <= rateAt.x && b.getRight() >= rateAt.x && std::abs (b.getY() - rateAt.y) < 60 && b.getHeight() >= 20;
        });
        ASSERT_FALSE (list.isEmpty()) << "the sample rate box's list never showed";
        // The list opens with the box's entry highlighted, its rows as high as the box.
        const juce::Rectangle<int> entry (menuBorder, menuBorder + rateEntry * rateRowHeight, list.getWidth() - 2 * menuBorder, rateRowHeight);
        check ({ "the highlighted entry of the sample rate box's list", entry.reduced (1), minTitleContrast }, stillArea (app, list));
        ASSERT_TRUE (app.xdotool ({ "key", "Escape" }));
    }
}

#endif
