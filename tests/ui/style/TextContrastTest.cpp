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
    const auto dark = juce::Colour (0xff101010), light = juce::Colour (0xfff0f0f0);
    EXPECT_EQ (readableOnAll (juce::Colours::white, { dark }, probe), juce::Colours::white);
    // White fails on the light ground: a palette colour stands in, the one that reads better on the worse ground.
    const auto chosen = readableOnAll (juce::Colours::white, { dark, light }, probe);
    EXPECT_NE (chosen, juce::Colours::white);
    const auto other = chosen == skin.findColour (skinColour06) ? skin.findColour (skinColour00) : skin.findColour (skinColour06);
    EXPECT_GE (juce::jmin (contrastRatio (chosen, dark), contrastRatio (chosen, light)),
               juce::jmin (contrastRatio (other, dark), contrastRatio (other, light)));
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
