// Colour shifting: hue by distance from the display's centre, brightness compounding per level.

#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/DisplayInfo.h"
#include "ui/style/StyleSheet.h"

#include <gtest/gtest.h>

namespace
{
// Pins down how refreshColors() derives a component's colours, and how DisplayInfo picks a display
// area. The fixture replaces the displays with a single 1920 x 1080 area and hangs a skinned root
// at its origin, so a child's position is also its place on the display. A test places components,
// calls refreshColors() by hand, then reads hueShift or the resulting colours. The destructor
// takes the skin off the root while both still exist.
struct Shifting : public ::testing::Test
{
    Shifting()
    {
        root.setLookAndFeel (&skin);
        root.setBounds (0, 0, 1920, 1080);
    }
    ~Shifting() override { root.setLookAndFeel (nullptr); }

    // Declared first, so it is in force before the skin and root are built and ends after them.
    DisplayInfo::ScopedOverride display { juce::Array<juce::Rectangle<int>> { juce::Rectangle<int> (0, 0, 1920, 1080) } };
    StyleSheet skin;
    juce::Component root;
};
} // namespace

TEST_F (Shifting, HueShiftGrowsWithTheDistanceFromTheDisplayCentre)
{
    ColorShiftingComponent c;
    root.addAndMakeVisible (c);

    // A 100 px square centred on (960, 540) has distance 0, so only the constant part of the shift
    // is left.
    c.setBounds (960 - 50, 540 - 50, 100, 100);
    c.refreshColors();
    EXPECT_NEAR (c.hueShift, 0.02f, 1.0e-6f);

    // The centre is now 640 px to the right, which adds 0.05 to the 0.02.
    c.setBounds (960 + 640 - 50, 540 - 50, 100, 100);
    c.refreshColors();
    EXPECT_NEAR (c.hueShift, 0.07f, 1.0e-6f);

    // The offset replaces the 0.02 seen at the centre: 0.05 - 0.1 = -0.05, not 0.07 - 0.1. A
    // negative shift is kept as it is.
    c.hueOffset = -0.1f;
    c.refreshColors();
    EXPECT_NEAR (c.hueShift, -0.05f, 1.0e-6f);
}

TEST_F (Shifting, TintCompoundsDownAChainOfRefreshingComponents)
{
    ColorShiftingComponent parent, child, plainChild;
    juce::Component plainParent;
    root.addAndMakeVisible (parent);
    root.addAndMakeVisible (plainParent);
    parent.addAndMakeVisible (child);
    plainParent.addAndMakeVisible (plainChild);
    for (auto* c : std::initializer_list<juce::Component*> { &parent, &plainParent })
        c->setBounds (910, 490, 100, 100);
    child.setBounds (0, 0, 100, 100);
    plainChild.setBounds (0, 0, 100, 100);

    // Parent before child: the child starts from the colours its parent has at that moment.
    parent.refreshColors();
    child.refreshColors();
    plainChild.refreshColors();

    // With a palette brightness of 0.8 the parent gets 0.76 and the child 0.722, while the child
    // of a plain component stays at 0.76.
    const float palette = skin.findColour (skinColour20).getBrightness();
    EXPECT_NEAR (parent.findColour (skinColour20).getBrightness(), palette * 0.95f, 0.01f);
    EXPECT_NEAR (child.findColour (skinColour20).getBrightness(), palette * 0.95f * 0.95f, 0.01f);
    EXPECT_NEAR (plainChild.findColour (skinColour20).getBrightness(), palette * 0.95f, 0.01f);

    // Painting twice in place changes nothing; a palette rebuild reaches the next refresh.
    const auto once = child.findColour (skinColour06);
    parent.refreshColors();
    child.refreshColors();
    EXPECT_EQ (child.findColour (skinColour06), once);
    skin.buildColors (juce::Colours::orange.withBrightness (0.3f), 0.2f, 0.0f);
    parent.refreshColors();
    child.refreshColors();
    EXPECT_NE (child.findColour (skinColour06), once);
}

TEST_F (Shifting, EveryShiftedIdIsOverriddenAndAParentlessComponentStartsFromTheSkin)
{
    ColorShiftingComponent orphan;
    orphan.setLookAndFeel (&skin);
    orphan.setBounds (910, 490, 100, 100);
    orphan.refreshColors();
    EXPECT_EQ (ColorShiftingComponent::shiftedColourIds().size(), 13);
    // isColourSpecified() looks at the component's own colours only, whereas findColour() would
    // also succeed through the skin.
    for (int id : ColorShiftingComponent::shiftedColourIds())
        EXPECT_TRUE (orphan.isColourSpecified (id)) << id;
    EXPECT_NEAR (orphan.findColour (skinColour01).getBrightness(),
                 skin.findColour (skinColour01).getBrightness() * 0.95f, 0.01f);
    orphan.setLookAndFeel (nullptr);
}

TEST (DisplayInfo, OverridesComeAndGoAndAreasAreChosenByOverlap)
{
    const auto before = DisplayInfo::getUserAreas();
    {
        DisplayInfo::ScopedOverride two (juce::Array<juce::Rectangle<int>> { juce::Rectangle<int> (0, 0, 1000, 800), juce::Rectangle<int> (1000, 0, 1600, 900) });
        EXPECT_EQ (DisplayInfo::getMainUserArea(), juce::Rectangle<int> (0, 0, 1000, 800));
        // The rectangle spans x 900 to 1200: 100 px lie on the first area and 200 px on the
        // second, so the second wins.
        EXPECT_EQ (DisplayInfo::getUserAreaFor (juce::Rectangle<int> (900, 10, 300, 100)),
                   juce::Rectangle<int> (1000, 0, 1600, 900));
        EXPECT_EQ (DisplayInfo::getUserAreaFor (juce::Rectangle<int> (-500, -500, 10, 10)),
                   juce::Rectangle<int> (0, 0, 1000, 800)) << "off every display: the nearest";
        EXPECT_FALSE (DisplayInfo::hasRealDisplays());
    }
    EXPECT_EQ (DisplayInfo::getUserAreas(), before);
    EXPECT_FALSE (before.isEmpty());
}
