// Text colours chosen to stand out from what lies under them.

#include "ui/style/StyleSheet.h"
#include "ui/style/TextContrast.h"

#include <gtest/gtest.h>

namespace
{
struct TextContrast : public ::testing::Test
{
    TextContrast() { probe.setLookAndFeel (&skin); }
    ~TextContrast() override { probe.setLookAndFeel (nullptr); }

    void useSkin (juce::Colour seed) { skin.buildColors (seed, StyleSheet::defaultSat, StyleSheet::defaultContrast); }

    StyleSheet skin;
    juce::Component probe;
};

const juce::Colour lightSeed = juce::Colours::skyblue.withBrightness (0.7f);
} // namespace

TEST_F (TextContrast, WcagRatiosOfKnownPairs)
{
    EXPECT_NEAR (contrastRatio (juce::Colours::black, juce::Colours::white), 21.0, 1e-9);
    EXPECT_NEAR (contrastRatio (juce::Colours::white, juce::Colours::black), 21.0, 1e-9);
    EXPECT_NEAR (contrastRatio (juce::Colours::grey, juce::Colours::grey), 1.0, 1e-9);
    EXPECT_NEAR (contrastRatio (juce::Colour (0xff777777), juce::Colours::white), 4.48, 0.01);
}

TEST_F (TextContrast, ReadableTextKeepsItsColourAndUnreadableTextTakesTheOppositeBrightness)
{
    for (auto seed : { StyleSheet::defaultSeed(), lightSeed })
    {
        useSkin (seed);
        const auto text = skin.findColour (skinColour06), back = skin.findColour (skinColour00);
        EXPECT_EQ (readableOn (text, back, probe), text);
        // Text in the background's own colour: the palette's text colour takes over.
        EXPECT_EQ (readableOn (back, back, probe), text);
        // Text in the text colour laid on itself: the background colour takes over.
        EXPECT_EQ (readableOn (text, text, probe), back);
        // See-through text is judged as it shows.
        EXPECT_NE (readableOn (text.withAlpha ((juce::uint8) 0x20), back, probe), text.withAlpha ((juce::uint8) 0x20));
    }
}

TEST_F (TextContrast, OverSeveralGroundsTheWorstOneDecides)
{
    useSkin (StyleSheet::defaultSeed());
    const auto back = skin.findColour (skinColour00), raised = skin.findColour (skinColour01), text = skin.findColour (skinColour06);
    EXPECT_EQ (readableOnAll (text, { back, raised }, probe), text);
    // The background's colour reads on neither ground: the text colour, which reads on both, stands in.
    EXPECT_EQ (readableOnAll (back, { back, raised }, probe), text);

    // A mid grey that neither palette colour reads on: the better one is pushed to its end until it does.
    const auto mid = juce::Colour (0xff767676);
    const auto pushed = readableOnAll (back, { mid }, probe);
    EXPECT_GE (contrastRatio (pushed, mid), minTextContrast);

    // Black and white grounds at once cannot both be met; the pick is still the best there is.
    const auto black = juce::Colours::black, white = juce::Colours::white;
    const auto chosen = readableOnAll (mid, { black, white }, probe);
    for (auto other : { text, back, mid })
        EXPECT_GE (juce::jmin (contrastRatio (chosen, black), contrastRatio (chosen, white)),
                   juce::jmin (contrastRatio (other, black), contrastRatio (other, white)));
}

TEST_F (TextContrast, WhenTheDarkColourIsAsDarkAsItGoesTheLightOneIsPushedOnInstead)
{
    // A component deep in its panels carries a darkened palette: in the light skin its text
    // colour is near black and its background a dull grey. On a bar's dark slate black reads
    // best of the two yet not well enough, and black can go no further: the grey is lightened.
    useSkin (lightSeed);
    probe.setColour (skinColour00, juce::Colour (0xff5d676b));
    const auto slate = juce::Colour (0xff565861);
    ASSERT_LT (contrastRatio (probe.findColour (skinColour06), slate), minTextContrast);
    ASSERT_LT (contrastRatio (probe.findColour (skinColour00), slate), contrastRatio (probe.findColour (skinColour06), slate));
    const auto chosen = readableOn (probe.findColour (skinColour06), slate, probe);
    EXPECT_GE (contrastRatio (chosen, slate), minTextContrast);
    EXPECT_GT (chosen.getPerceivedBrightness(), slate.getPerceivedBrightness()) << "light text on the dark slate";
    probe.removeColour (skinColour00);
}

TEST_F (TextContrast, DimmedTextIsFainterYetStillReadsOnEveryPanelGround)
{
    for (auto seed : { StyleSheet::defaultSeed(), lightSeed })
    {
        useSkin (seed);
        const auto text = skin.findColour (skinColour06);
        for (int id : { skinColour00, skinColour01, skinColour20, skinColour34 })
        {
            const auto ground = skin.findColour (id);
            const auto dim = dimmedReadableOn (text, ground, probe);
            EXPECT_GE (contrastRatio (dim, ground), minTextContrast) << id;
            EXPECT_LE (contrastRatio (dim, ground), contrastRatio (ground.overlaidWith (readableOn (text, ground, probe)), ground)) << id;
        }
        // Faint (see-through) text of a disabled control is brought up to a readable level.
        const auto ground = skin.findColour (skinColour00);
        EXPECT_GE (contrastRatio (dimmedReadableOn (text.withAlpha ((juce::uint8) 0x40), ground, probe), ground), minTextContrast);
    }
}

TEST_F (TextContrast, APanelsDeclaredGroundReachesTheTextInside)
{
    useSkin (StyleSheet::defaultSeed());
    juce::Component panel, row, label;
    panel.setLookAndFeel (&skin);
    panel.addChildComponent (row);
    row.addChildComponent (label);
    EXPECT_EQ (groundUnder (label), skin.findColour (skinColour00));
    panel.setColour (textGroundColourId, juce::Colours::orange);
    EXPECT_EQ (groundUnder (label), juce::Colours::orange);
    row.setColour (textGroundColourId, juce::Colours::navy);
    EXPECT_EQ (groundUnder (label), juce::Colours::navy) << "the nearest panel decides";
    panel.setLookAndFeel (nullptr);
}
