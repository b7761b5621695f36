// Icon menu rows, the icon selector and its wave-shape form, and the plain combo box.

#include "ui/style/CustomMenuItem.h"
#include "ui/style/QV_ComboBox.h"
#include "ui/style/QV_IconComboBox.h"
#include "ui/style/SkinColours.h"
#include "ui/style/StyleSheet.h"
#include "framework/MySharedData.h"
#include "support/PaintProbe.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace rondivo::test;

namespace
{
// Checks the icon menu rows and the selector boxes without opening a menu. Components are painted
// straight into images, and pixels are compared with fixed spots or with a second component that
// differs in one respect. Menu choices are simulated by passing result numbers to the selector's
// static callback, then letting the queued change messages run. The tests share one skin, so a
// test that rebuilds its colours has to put the defaults back.
struct Selectors : public ::testing::Test
{
    juce::SharedResourcePointer<MySharedData> shared;  // the skin
    // Initialised after the shared data above, which has to exist before the skin is fetched and
    // dereferenced.
    StyleSheet& skin = *StyleSheet::get();

    // Filled and stroked in white, so that the restyling done by a selector box shows up against
    // it.
    static juce::DrawablePath square()
    {
        juce::DrawablePath icon;
        juce::Path p;
        p.addRectangle (0.0f, 0.0f, 10.0f, 10.0f);
        icon.setPath (p);
        icon.setFill (juce::Colours::white);
        icon.setStrokeFill (juce::Colours::white);
        return icon;
    }

    struct ChangeCounter : juce::ChangeListener
    {
        // Change messages arrive asynchronously, so the count is only meaningful after messages
        // have been pumped.
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    };
};

/** Keeps whatever size it is given, so the paint rules can be probed at any size. */
struct UnclampedIconBox : QV_IconComboBox
{
    UnclampedIconBox() : QV_IconComboBox ("probe") {}
    // Leaves out the base's height limit, which would turn 14 x 20 into 14 x 7.
    void resized() override {}
};

juce::Image paintOf (juce::Component& c)
{
    // Calls paint() directly, so no window is needed and child components are not drawn.
    return paintInto (c.getWidth(), c.getHeight(), [&] (juce::Graphics& g) { c.paint (g); });
}
} // namespace

TEST_F (Selectors, MenuRowsCopyTheIconAndDrawItStretchedOrBesideTheirText)
{
    const auto icon = square();
    CustomMenuItem bare (&icon, {}, 0), labelled (&icon, "Invert", 0), selected (&icon, "Invert", 2);
    EXPECT_FALSE (bare.isSelected());
    EXPECT_TRUE (selected.isSelected()) << "any non-zero third argument selects";
    EXPECT_EQ (bare.getIcon().getPath().getBounds(), icon.getPath().getBounds());
    EXPECT_EQ (bare.getIcon().getStrokeType().getStrokeThickness(), 1.0f);

    int w = 0, h = 0;
    bare.getIdealSize (w, h);
    EXPECT_EQ (w, 100);
    EXPECT_EQ (h, 25);

    for (auto* item : { &bare, &labelled, &selected })
        item->setSize (100, 25);
    // The row is 25 px high, so an icon kept to its square ends by x = 25. Column 80 is therefore
    // inked only by a stretched icon or by a selected row's backing.
    const auto stretched = paintOf (bare), beside = paintOf (labelled);
    EXPECT_GT (stretched.getPixelAt (80, 12).getAlpha(), 0) << "without a text the icon fills the row";
    EXPECT_EQ (beside.getPixelAt (80, 12).getAlpha(), 0) << "with a text the icon keeps to its square";
    EXPECT_GT (beside.getPixelAt (12, 12).getAlpha(), 0);
    EXPECT_EQ (beside.getPixelAt (3, 12).getAlpha(), 0);
    EXPECT_GT (paintOf (selected).getPixelAt (80, 12).getAlpha(), 0) << "a selected row is backed";

    // A null icon is allowed; the row then draws its text alone.
    CustomMenuItem noIcon (nullptr, "text only", 0);
    noIcon.setSize (100, 25);
    EXPECT_GT (paintedPixels (paintOf (noIcon)), 0);
}

TEST_F (Selectors, ALongMenuRowTextWidensTheRowInsteadOfReachingItsEdge)
{
    const auto icon = square();
    CustomMenuItem item (&icon, "Change Colors", 0), wide (&icon, "Change Colors", 0);
    int w = 0, h = 0;
    item.getIdealSize (w, h);
    EXPECT_EQ (h, 25);
    item.setSize (w, h);
    // The same row with space to spare serves as the reference for unshortened text.
    wide.setSize (400, h);

    const auto asked = paintOf (item), roomy = paintOf (wide);
    // Stays at -1 if nothing is drawn, which fails the first check after the loop.
    int lastInk = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            if (asked.getPixelAt (x, y).getAlpha() > 0)
                lastInk = juce::jmax (lastInk, x);
            ASSERT_EQ (asked.getPixelAt (x, y), roomy.getPixelAt (x, y)) << "the text is whole, not shortened, at " << x << ", " << y;
        }
    // The icon keeps to the first h columns, so ink beyond them must come from the text.
    EXPECT_GT (lastInk, h) << "the text is drawn";
    EXPECT_LT (lastInk, w - 2 - 4) << "it ends well inside the highlight, which ends 2 px before the row's edge";
}

TEST_F (Selectors, IconBoxesAreNeverHigherThanHalfTheirWidth)
{
    QV_IconComboBox box ("Shape");
    // Half of 120 is 60, so a height of 100 is cut to 60, while the 30 asked for below is under
    // the limit and stays.
    box.setSize (120, 100);
    EXPECT_EQ (box.getHeight(), 60);
    box.setSize (120, 30);
    EXPECT_EQ (box.getHeight(), 30);
    EXPECT_EQ (box.getName(), "Shape");
    EXPECT_EQ (box.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
}

TEST_F (Selectors, TheMenuOffersEveryIconAndOnlyANewChoiceIsAnnounced)
{
    QV_IconComboBox box ("Shape");
    box.setSize (120, 40);
    for (int i = 0; i < 3; ++i)
        box.addIconItem (square());

    // Adding an icon restyles it: a 2 px stroke in a skin colour and no fill, in place of the
    // white of square().
    const auto added = box.getIconItem (0);
    EXPECT_EQ (added->getStrokeType().getStrokeThickness(), 2.0f);
    EXPECT_EQ (added->getStrokeFill().colour, box.findColour (skinColour21).withBrightness (0.8f));
    EXPECT_TRUE (added->getFill().colour.isTransparent());

    const auto menu = box.buildMenu();
    int rows = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // Item ids start at 1 because a popup menu reports 0 when it is dismissed. Id 3 thus
        // stands for index 2.
        EXPECT_EQ (item.itemID, rows + 1);
        EXPECT_EQ (item.text, "title");
        auto* row = dynamic_cast<CustomMenuItem*> (item.customComponent.get());
        ASSERT_NE (row, nullptr);
        EXPECT_TRUE (row->getText().isEmpty());
        EXPECT_FALSE (row->isSelected());
        ++rows;
    }
    EXPECT_EQ (rows, 3);

    ChangeCounter changes;
    box.addChangeListener (&changes);
    struct Case { int result; int expectedIndex; int expectedChanges; };
    // The cases run in order on the same box. The first four must leave index 0 alone, so the last
    // is a real change from 0 to 2.
    const Case cases[] = {
        { 0, 0, 0 },    // dismissed
        { 1, 0, 0 },    // the selected icon again
        { 99, 0, 0 },   // not an item
        { -5, 0, 0 },
        { 3, 2, 1 },
    };
    for (const auto& c : cases)
    {
        changes.count = 0;
        QV_IconComboBox::myMenuCallback (c.result, &box);
        // The announcement is queued, so the count is read only after the message loop has run.
        pumpMessages (20);
        EXPECT_EQ (box.selectedIndex, c.expectedIndex) << c.result;
        EXPECT_EQ (changes.count, c.expectedChanges) << c.result;
    }
    QV_IconComboBox::myMenuCallback (2, nullptr);  // the box went while its menu was open
    // The counter is destroyed before the box, so it has to be unregistered first.
    box.removeChangeListener (&changes);

    // Icons that were added earlier follow a later colour change too: red has brightness 1.0 and
    // is stroked at 0.8.
    box.setColour (skinColour06, juce::Colours::red);
    EXPECT_EQ (box.getIconItem (1)->getStrokeFill().colour, juce::Colours::red.withBrightness (0.8f));
}

TEST_F (Selectors, SmallBoxesDrawLessAndLess)
{
    // The box without icons supplies the picture of the bare background at each size.
    UnclampedIconBox withIcons, empty;
    withIcons.addIconItem (square());

    struct Case { int w, h; const char* expected; };
    const Case cases[] = {
        { 9, 20, "nothing" },
        { 30, 9, "nothing" },
        { 14, 20, "background" },
        { 30, 20, "icon" },
    };
    for (const auto& c : cases)
    {
        withIcons.setSize (c.w, c.h);
        empty.setSize (c.w, c.h);
        const auto drawn = paintOf (withIcons);
        const std::string expected (c.expected);
        if (expected == "nothing")
            EXPECT_EQ (paintedPixels (drawn), 0) << c.w << "x" << c.h;
        else if (expected == "background")
            EXPECT_TRUE (samePixels (drawn, paintOf (empty))) << c.w << "x" << c.h;
        else
            EXPECT_FALSE (samePixels (drawn, paintOf (empty))) << c.w << "x" << c.h;
    }

    withIcons.setSize (30, 20);
    // With one icon only index 0 is valid; a stale index must not reach past the list.
    withIcons.selectedIndex = 5;  // outside the icons: background only
    EXPECT_TRUE (samePixels (paintOf (withIcons), paintOf (empty)));
}

TEST_F (Selectors, TheWaveSelectorDrawsItsShapesAtItsFirstRealSize)
{
    WaveformComboBox box;
    EXPECT_EQ (box.getNumIcons(), 0);
    box.setSize (0, 0);
    EXPECT_EQ (box.getNumIcons(), 0) << "nothing to draw at size 0";

    // The shapes are made when the box is resized, since their paths depend on its width and
    // height.
    box.setSize (120, 40);
    ASSERT_EQ (box.getNumIcons(), WaveformComboBox::numShapes);
    EXPECT_EQ (box.getIconItem (5)->getPath().getBounds(), skin.skinIcon69.getPath().getBounds())
        << "the random walk is the skin's icon";

    // The path is centred on y = 0 and reaches one full box height either way, so it is 80 units
    // high. It is 119 wide, one less than the box.
    const float h = 40.0f;
    const auto squareBounds = box.getIconItem (4)->getPath().getBounds();
    EXPECT_FLOAT_EQ (squareBounds.getY(), -h);
    EXPECT_FLOAT_EQ (squareBounds.getBottom(), h);
    EXPECT_FLOAT_EQ (squareBounds.getWidth(), 119.0f);

    // Sine and triangle start at the middle; the saws too, running in opposite directions.
    for (int k : { 0, 1, 2, 3 })
    {
        // The first element is the path's start and the second shows which way it leaves. Since y
        // grows downwards, a negative value means upwards: shapes 0 and 2 go up and shape 1 goes
        // down. For shape 3 only the start is checked.
        juce::Path::Iterator it (box.getIconItem (k)->getPath());
        ASSERT_TRUE (it.next());
        EXPECT_NEAR (it.y1, 0.0f, 1e-3f) << k;
        ASSERT_TRUE (it.next());
        if (k == 1)
            EXPECT_GT (it.y1, 0.0f);
        if (k == 2 || k == 0)
            EXPECT_LT (it.y1, 0.0f) << k;
    }

    box.redrawIcons();
    EXPECT_EQ (box.getNumIcons(), WaveformComboBox::numShapes) << "a redraw replaces, never adds";
    box.setSize (240, 40);
    EXPECT_EQ (box.getNumIcons(), WaveformComboBox::numShapes);
}

TEST_F (Selectors, ThePlainComboBoxKeepsItsNameLabelToItself)
{
    QV_ComboBox box ("length");
    box.setSize (100, 24);
    // The constructor's argument goes to the label's text, while the box itself has a fixed name.
    EXPECT_EQ (box.getName(), "LT combobox");
    EXPECT_EQ (box.nameLabel.getName(), "namelabel");
    EXPECT_EQ (box.nameLabel.getText(), "length");
    EXPECT_FALSE (box.nameLabel.isVisible());
    EXPECT_EQ (box.nameLabel.getParentComponent(), nullptr);
    EXPECT_EQ (box.nameLabel.getHeight(), 10);
    EXPECT_TRUE (box.nameLabel.getFont().isItalic());
    EXPECT_FALSE (box.nameLabel.getWantsKeyboardFocus());

    box.setColour (juce::ComboBox::textColourId, juce::Colours::orange);
    // Keeps the loop below from passing on an empty list.
    ASSERT_GT (box.getNumChildComponents(), 0);
    // By default findColour() does not ask the parent, so each child must have been given the
    // colour itself.
    for (auto* child : box.getChildren())
        EXPECT_EQ (child->findColour (juce::ComboBox::textColourId), juce::Colours::orange);
}

TEST_F (Selectors, AMenuRowsTextReadsOnTheMenuHighlightedOrSelectedInBothSkins)
{
    const auto icon = square();
    constexpr int w = 160, h = CustomMenuItem::idealHeight;
    for (auto seed : { StyleSheet::defaultSeed(), juce::Colours::skyblue.withBrightness (0.7f) })
    {
        skin.buildColors (seed, StyleSheet::defaultSat, StyleSheet::defaultContrast);
        for (int selected : { 0, 1 })
            for (bool highlighted : { false, true })
            {
                // The blank row holds a space, not an empty text, which would stretch the icon
                // across the row. The two pictures then differ by the letters alone.
                CustomMenuItem row (&icon, "Invert", selected), blank (&icon, " ", selected);
                auto onTheMenu = [&] (CustomMenuItem& item)
                {
                    item.setSize (w, h);
                    item.setHighlighted (highlighted);
                    // The menu's background is painted first, so the contrast is measured against
                    // what really lies behind the text.
                    return paintInto (w, h, [&] (juce::Graphics& g) {
                        skin.drawPopupMenuBackground (g, w, h);
                        item.paint (g);
                    });
                };
                EXPECT_GE (textContrast (onTheMenu (row), onTheMenu (blank), { 0, 0, w, h }), minTextContrast)
                    << (skin.isDark() ? "dark" : "light") << " skin, " << (selected != 0 ? "selected" : "not selected")
                    << (highlighted ? ", highlighted" : "");
            }
    }
    // The skin is shared and would otherwise carry the last seed into later tests.
    skin.buildColors (StyleSheet::defaultSeed(), StyleSheet::defaultSat, StyleSheet::defaultContrast);
}
