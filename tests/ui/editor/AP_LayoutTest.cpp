// The header strip, the CPU meter and the loading veil on test units.

#include "ui/editor/AP_Layout.h"
#include "library/PresetSavePanel.h"
#include "ui/editor/OpenScreens.h"
#include "ui/editor/CPU_Monitor.h"
#include "support/RepaintCounter.h"
#include "ui/editor/NotificationScreen.h"
#include "ui/editor/PresetQuickLaunch.h"

#include "framework/TestUnit.h"
#include "support/PaintProbe.h"
#include "ui/style/PresetsComboBox.h"
#include "ui/style/QV_Button.h"
#include "ui/style/SkinColours.h"
#include "ui/style/StyleSheet.h"
#include "ui/style/TextContrast.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace rondivo::test;

namespace
{
/** A unit whose loading state the test sets. */
class LoadingUnit : public TestUnit
{
public:
    // Reads a plain field, so a test can start or end loading between two ticks of the veil
    // without any real loading.
    bool isLoading() const override { return loading; }
    bool loading = false;
};

// The content is given its size before the layout is built, because the layout works out its own
// from it: 400 x 200 gives 408 x 234, being a margin of 4 on both sides, a content top of 26 and
// two margins below. The unit is passed by address and has to outlive the layout, so tests declare
// it first.
std::unique_ptr<AP_Layout> makeLayout (InternalPlugin& unit, int contentW = 400, int contentH = 200)
{
    StyleSheet::installIfNeeded();
    auto* content = new juce::Component();
    content->setSize (contentW, contentH);
    return std::make_unique<AP_Layout> (content, &unit);
}

// Scale 1 makes one image pixel equal one component pixel, so tests can use layout coordinates to
// pick pixels.
juce::Image snapshot (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

/** Sum of channel differences of one pixel in two images. */
int distance (const juce::Image& a, const juce::Image& b, int x, int y)
{
    // Alpha is left out. The result runs from 0 for equal colours to 765 between black and white,
    // so a larger value means a stronger veil.
    const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
    return std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) + std::abs (p.getBlue() - q.getBlue());
}
} // namespace

// The right-hand controls are placed from the right edge and the rest from the left. For a width
// of 408 the menu button starts at 386 and the meter at 332, ending 4 pixels before it. On the
// left the picker runs from 62 to 162, where the next button follows without a gap.
TEST (AP_Layout, HeaderRowAndContentPlacement)
{
    TestUnit unit;
    auto layout = makeLayout (unit);
    const int w = layout->getWidth();
    EXPECT_EQ (w, 400 + 2 * AP_Layout::margin);
    EXPECT_EQ (layout->getHeight(), AP_Layout::contentTop + 200 + AP_Layout::margin * 2);
    EXPECT_EQ (layout->menuButton.getBounds(), juce::Rectangle<int> (w - 4 - 18, 4, 18, 18));
    EXPECT_EQ (layout->cpuMonitor->getBounds(), juce::Rectangle<int> (w - 4 - 18 - 54, 4, 50, 18));
    EXPECT_EQ (layout->enableButton->getBounds(), juce::Rectangle<int> (4, 4, 18, 18));
    EXPECT_EQ (layout->liveButton->getBounds(), juce::Rectangle<int> (22, 4, 18, 18));
    EXPECT_EQ (layout->prevButton.getX(), 44);
    EXPECT_EQ (layout->presetPicker->getBounds(), juce::Rectangle<int> (62, 4, 100, 18));
    EXPECT_EQ (layout->nextButton.getX(), 162);
    EXPECT_EQ (layout->saveButton.getX(), 184);
    EXPECT_EQ (layout->browseButton.getX(), 202);
    EXPECT_EQ (layout->nextButton.getTooltip(), "Next Preset");
    EXPECT_EQ (layout->getContent()->getPosition(), juce::Point<int> (4, 26));

    layout->nextButton.triggerClick();
    layout->prevButton.triggerClick();
    // Both clicks are only posted by triggerClick(), so the counters stay at 0 until the loop has
    // run.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    EXPECT_EQ (unit.nextPresetCalls, 1);
    EXPECT_EQ (unit.prevPresetCalls, 1);
}

// The content alone would make the layout too narrow for its header: 150 pixels give 158, which
// would put the menu button at 136, inside the picker's 62 to 162. The layout has to widen for its
// own controls and for extra items, while the content keeps its size.
TEST (AP_Layout, NarrowContentWidensTheLayoutSoNoHeaderControlsOverlap)
{
    struct Case { int contentWidth; juce::Array<int> itemWidths; };
    for (const auto& c : { Case { 150, {} }, Case { 150, { 60, 20, 40 } }, Case { 40, { 90 } }, Case { 900, { 60 } } })
    {
        TestUnit unit;
        auto layout = makeLayout (unit, c.contentWidth, 120);
        juce::OwnedArray<juce::Component> items;
        for (int width : c.itemWidths)
        {
            auto* item = items.add (new juce::Component());
            item->setSize (width, 18);
            layout->addAndMakeVisible (item);
            layout->headerItems.add (item);
        }
        // The items were put into headerItems directly, so the layout is asked here to place them
        // and to find its new width.
        layout->resized();

        juce::Array<juce::Component*> header { layout->enableButton.get(), layout->liveButton.get(), &layout->prevButton,
                                               layout->presetPicker.get(), &layout->nextButton, &layout->saveButton,
                                               &layout->browseButton, &layout->favoritesButton, layout->cpuMonitor.get(),
                                               &layout->menuButton };
        header.addArray (items.begin(), items.size());
        const auto area = layout->getLocalBounds();
        // Each pair is compared once, since j starts behind i. With three extra items there are 13
        // controls and so 78 pairs.
        for (int i = 0; i < header.size(); ++i)
        {
            const auto a = header[i]->getBounds();
            EXPECT_TRUE (area.contains (a)) << "content " << c.contentWidth << ": control " << i << " lies outside the layout";
            for (int j = i + 1; j < header.size(); ++j)
                EXPECT_FALSE (a.intersects (header[j]->getBounds())) << "content " << c.contentWidth << ": controls " << i << " and " << j << " overlap";
        }
        EXPECT_EQ (layout->getContent()->getBounds(), juce::Rectangle<int> (4, 26, c.contentWidth, 120)) << "the content keeps its size";
        if (c.contentWidth == 900)
            EXPECT_EQ (layout->getWidth(), 908) << "a wide content sets the width as before";
        // The OwnedArray owns the items, not the layout, so they are taken out of it before the
        // array deletes them at the end of the round.
        for (auto* item : items)
            layout->removeChildComponent (item);
    }
}

// JUCE hands the wrapper type to a processor through a static setting that its constructor reads.
// It has to be set just before the unit is made and put back right after, or later units in the
// process would count as standalone too.
TEST (AP_Layout, StandaloneWrapperStartsThePresetRowAtTheEdge)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    TestUnit unit;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    auto layout = makeLayout (unit);
    EXPECT_TRUE (layout->headerWithoutEnable());
    // Without the enable and Live buttons the preset row moves from 44 to the edge at 4. The
    // buttons still exist as objects, but they must not be children of the layout.
    EXPECT_EQ (layout->prevButton.getX(), 4);
    EXPECT_FALSE (layout->enableButton->isShowing() || layout->enableButton->getParentComponent() == layout.get());
    EXPECT_EQ (layout->liveButton->getParentComponent(), nullptr);
}

// Three pictures of the same layout are compared: enabled, disabled, and disabled with Live on.
// The rows at 2, 12 and 20 lie in the header above the content's top at 26 and must be equal;
// those at 30, 120 and 220 lie under the veil.
TEST (AP_Layout, DisabledUnitIsVeiledBelowTheHeaderRow)
{
    TestUnit unit;
    auto layout = makeLayout (unit);
    const auto enabled = snapshot (*layout);

    unit.enabledParam.setParamValue (0.0f);
    const auto veiled = snapshot (*layout);
    unit.liveParam.setParamValue (1.0f);
    const auto liveVeiled = snapshot (*layout);

    const int x = layout->getWidth() / 2;
    for (int y : { 2, 12, 20 })
        EXPECT_EQ (enabled.getPixelAt (x, y), veiled.getPixelAt (x, y)) << "header row stays clear at y " << y;
    for (int y : { 30, 120, 220 })
    {
        SCOPED_TRACE (y);
        // A veil at 75 % over a bright background darkens it more than one at 35 %.
        EXPECT_NE (enabled.getPixelAt (x, y), veiled.getPixelAt (x, y));
        // Being different is not enough: the veil with Live on must change the picture less than
        // the plain one, and the next check makes sure that it is still there at all.
        EXPECT_GT (distance (enabled, veiled, x, y), distance (enabled, liveVeiled, x, y));
        EXPECT_GT (distance (enabled, liveVeiled, x, y), 0);
    }
}

TEST (CPU_Monitor, RisesAtOnceAndDecaysByFivePercent)
{
    struct Step { float raw; const char* text; float shown; };
    const Step steps[] = { { 0.2f, "20%", 0.2f }, { 0.8f, "80%", 0.8f }, { 0.2f, "77%", 0.77f }, { 0.2f, "74%", 0.7415f },
                           { 1.5f, "100%", 1.0f }, { -3.0f, "80%", 0.8f } };
    float displayed = 0.0f;
    for (auto& s : steps)
    {
        displayed = CPU_Monitor::nextShownLoad (displayed, s.raw);
        EXPECT_NEAR (displayed, s.shown, 1.0e-4f) << s.text;
        // The text cuts the fraction off instead of rounding; 0.7415 reads as 74%.
        EXPECT_EQ (juce::String ((int) (displayed * 100.0f)) + "%", s.text);
    }
}

TEST (CPU_Monitor, PaintsAFullRedBarOverloadedAndOnlyTheBackgroundForNaN)
{
    StyleSheet::installIfNeeded();
    TestUnit unit;
    CPU_Monitor meter (&unit);
    meter.setSize (50, 18);

    unit.cpuLoad = 1.5f;
    // Painting itself moves the figure on, so the displayed load is read after the picture has
    // been taken.
    auto image = snapshot (meter);
    EXPECT_FLOAT_EQ (meter.getDisplayedLoad(), 1.0f);
    const auto bar = image.getPixelAt (46, 3);
    EXPECT_EQ (bar, juce::Colours::red) << "full, opaque and red at the right end";

    // A figure that is not a number must not enter the falling average, as each later value would
    // then be NaN too. The meter keeps its last figure and paints neither bar nor text until a
    // usable load arrives.
    unit.cpuLoad = std::numeric_limits<float>::quiet_NaN();
    image = snapshot (meter);
    EXPECT_FLOAT_EQ (meter.getDisplayedLoad(), 1.0f) << "NaN keeps the figure";
    // The expected colour is painted through the same image path instead of being taken from the
    // skin directly, so both sides have gone through the same conversion. The pixel compared is at
    // the centre, where a full bar or the text would show.
    const auto background = paintInto (50, 18, [&] (juce::Graphics& g) { g.fillAll (meter.findColour (skinColour34)); });
    EXPECT_EQ (image.getPixelAt (25, 9), background.getPixelAt (25, 9)) << "no bar, no text";
}

TEST (CPU_Monitor, ALoadThatFellAndStaysFallsToNothingOnTheScreen)
{
    // The unit's device went away: its load fell to 0 and stays there. The meter is painted only
    // when it asks for a repaint, as on a screen.
    StyleSheet::installIfNeeded();
    TestUnit unit;
    CPU_Monitor meter (&unit);
    meter.setSize (50, 18);
    // JUCE ignores repaint requests of an invisible component, so without this the counter would
    // stay at 0 and nothing would be painted.
    meter.setVisible (true);
    int repaints = 0;
    // The component takes ownership of the counter, which raises repaints when the meter asks to
    // be redrawn; the meter therefore goes before the variable it counts in.
    meter.setCachedComponentImage (new RepaintCounter (repaints));
    int painted = 0;
    // One look is a refresh, followed by a paint if a repaint was asked for since the last one.
    // The count is noted before painting, so a request made during the paint is served by the next
    // look and not lost.
    auto look = [&]
    {
        meter.refresh();
        if (repaints == painted)
            return;
        painted = repaints;
        paintInto (50, 18, [&] (juce::Graphics& g) { meter.paint (g); });
    };

    unit.cpuLoad = 0.3f;
    look();
    ASSERT_FLOAT_EQ (meter.getDisplayedLoad(), 0.3f);
    unit.cpuLoad = 0.0f;
    // A second of looks takes 5 % a look off: after 30 s the figure is far below half a percent.
    for (int i = 0; i < 300; ++i)
        look();
    EXPECT_LT (meter.getDisplayedLoad(), 0.005f) << "the figure stopped falling";
}

TEST (CPU_Monitor, TheFigureReadsOnTheBarAndOnTheEmptyWellInBothSkins)
{
    // Light loads put the figure on the empty well, heavy ones on the bar (green to red).
    struct Case { float load; bool onBar; };
    const Case cases[] { { 0.05f, false }, { 0.2f, false }, { 0.9f, true }, { 1.0f, true } };
    // A sheet of the test's own is rebuilt for both seeds, so the installed one that other tests
    // rely on keeps its colours. It is declared before the meters that use it.
    StyleSheet skin;
    TestUnit unit;
    for (auto seed : { StyleSheet::defaultSeed(), juce::Colours::skyblue.withBrightness (0.7f) })
        for (const auto& c : cases)
        {
            skin.buildColors (seed, StyleSheet::defaultSat, StyleSheet::defaultContrast);
            unit.cpuLoad = c.load;
            CPU_Monitor meter (&unit);   // a new meter starts from nothing and rises at once
            meter.setLookAndFeel (&skin);
            meter.setSize (50, 18);
            const auto image = paintInto (50, 18, [&] (juce::Graphics& g) { meter.paintEntireComponent (g, false); });
            meter.setLookAndFeel (nullptr);
            ASSERT_FLOAT_EQ (meter.getDisplayedLoad(), c.load);
            // The ground beside the figure: the bar's start, or the well's end.
            const auto ground = image.getPixelAt (c.onBar ? 3 : 46, 9);
            const auto plain = paintInto (50, 18, [&] (juce::Graphics& g) { g.fillAll (ground); });
            EXPECT_GE (textContrast (image, plain, { 12, 3, 26, 12 }), minTextContrast)
                << c.load << (skin.isDark() ? " dark" : " light");
        }
}

// The timer callback is called by hand, so each state is seen after exactly one tick. The veil
// follows the unit's loading flag at the tick, not at the moment the flag changes, and its phase
// moves on only while it loads.
TEST (NotificationScreen, ShowsWhileLoadingHidesWhenDoneAndPassesClicks)
{
    auto unit = std::make_unique<LoadingUnit>();
    auto layout = makeLayout (*unit);
    auto& veil = *layout->notificationScreen;
    EXPECT_EQ (veil.getParentComponent(), layout.get());
    EXPECT_FALSE (veil.isVisible());

    veil.timerCallback();
    EXPECT_FALSE (veil.isVisible()) << "idle: stays hidden";
    EXPECT_EQ (veil.getPhase(), 0);

    unit->loading = true;
    veil.timerCallback();
    EXPECT_TRUE (veil.isVisible());
    EXPECT_EQ (veil.getPhase(), 1);
    const auto image = snapshot (*layout);
    EXPECT_EQ (veil.getWidth(), layout->getWidth()) << "covers the whole editor";

    // Clicks reach the header controls under the veil.
    layout->setVisible (true);
    const auto centre = layout->prevButton.getBounds().getCentre();
    // The veil lies over the header, so it has to decline the hit for the button underneath to be
    // found. The layout is made visible first because getComponentAt() finds nothing in an
    // invisible component.
    EXPECT_EQ (layout->getComponentAt (centre), &layout->prevButton);

    unit->loading = false;
    veil.timerCallback();
    EXPECT_FALSE (veil.isVisible());

    // A unit deleted while the veil shows leaves it inert.
    unit->loading = true;
    veil.timerCallback();
    // The layout is destroyed here with its veil still showing; the unit goes after it, at the end
    // of the test.
    layout.reset();
}

// The veil has to notice that its unit is gone, not call it. A tick then changes neither
// visibility nor phase, which stays at the 1 of the first tick, and painting leaves the image
// empty although the veil still counts as visible.
TEST (NotificationScreen, GoneUnitLeavesTheVeilUnchanged)
{
    auto unit = std::make_unique<LoadingUnit>();
    unit->loading = true;
    NotificationScreen veil (unit.get());
    veil.timerCallback();
    ASSERT_TRUE (veil.isVisible());
    unit.reset();
    veil.timerCallback();
    EXPECT_TRUE (veil.isVisible());
    EXPECT_EQ (veil.getPhase(), 1);
    const auto image = paintInto (100, 100, [&] (juce::Graphics& g) { veil.paint (g); });
    EXPECT_EQ (paintedPixels (image), 0);
}

// The width is 18 plus 98 pixels times the share done, so 50 % gives 18 + 49 = 67. A percentage
// outside 0 to 100 is held to the nearer end, which keeps the fill inside its frame.
TEST (NotificationScreen, ProgressFillGrowsFrom18To116Pixels)
{
    struct Case { int percent, width; };
    for (auto c : { Case { 0, 18 }, Case { 50, 67 }, Case { 100, 116 }, Case { -10, 18 }, Case { 250, 116 } })
        EXPECT_EQ (NotificationScreen::progressFillWidth (c.percent), c.width) << c.percent;
}

// Showing the bar pushes the content from 26 to 64 and makes the layout 38 higher, from 234 to
// 272, so the content loses no room. The bar ends at 60, 4 pixels above the content. The second
// click must restore both figures exactly, or the layout would creep with each use.
TEST (AP_Layout, FavouritesStarShowsTheQuickLaunchBarAndMovesTheContent)
{
    TestUnit unit;
    auto layout = makeLayout (unit, 600, 200);
    const int w = layout->getWidth();
    const int h = layout->getHeight();
    EXPECT_FALSE (layout->quickLaunch->isVisible());

    layout->favoritesButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    EXPECT_TRUE (layout->quickLaunch->isVisible());
    EXPECT_EQ (layout->quickLaunch->getBounds(), juce::Rectangle<int> (4, 25, w - 8, 35));
    EXPECT_EQ (layout->getContent()->getY(), 64);
    EXPECT_EQ (layout->getHeight(), h + 38);

    layout->favoritesButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    EXPECT_FALSE (layout->quickLaunch->isVisible());
    EXPECT_EQ (layout->getContent()->getY(), 26);
    EXPECT_EQ (layout->getHeight(), h);
}

TEST (AP_Layout, SaveButtonOpensTheSavePanel)
{
    TestUnit unit;
    auto layout = makeLayout (unit);
    // The handler is called directly, so the panel is open when it returns and no message loop is
    // needed. Closing it again on the next line keeps the screen from staying open for later
    // tests.
    layout->buttonClicked (&layout->saveButton);
    const auto opened = closeNewestScreen<PresetSavePanel>();
    EXPECT_EQ (opened.title, "Save Preset");
    EXPECT_TRUE (opened.contentMatches);
}
