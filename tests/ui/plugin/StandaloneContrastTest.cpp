// The built Standalone app's window read off the screen of its X server, in the skin it starts
// with and at both ends of the skin panel's brightness: the signs on its title bar and every text
// of its frame and header (the CPU figure, the preset box with and without a preset) and of the
// deck screen's lower row (the focused item's name, the faders' names) must stand out from what
// lies around them as the screen shows it, overlays and all.
// Where each lies is asked of the same editor built here; what it looks like is read from the app.

#include "processor/PluginProcessor.h"
#include "support/AppUnderOpenbox.h"
#include "support/KeptUnitSettings.h"
#include "support/ScreenGrab.h"
#include "support/TestSupport.h"
#include "ui/editor/AP_Editor.h"
#include "ui/editor/CPU_Monitor.h"
#include "ui/editor/ColorShifter.h"
#include "ui/style/NameAndValueLabel.h"
#include "ui/style/PresetsComboBox.h"
#include "ui/style/StyleSheet.h"
#include "ui/style/TextContrast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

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
    const Spot presetBox { "the preset box", textAreaOf (*layout.presetPicker, layout, 3).withTrimmedRight (16), minTitleContrast };
    const auto nextButton = textAreaOf (layout.nextButton, layout, 0).getCentre();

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
    }
}

#endif
