// The shared button face, border and shine.

#include "ui/style/PaintHelpers.h"
#include "ui/style/StyleSheet.h"
#include "support/PaintProbe.h"

#include <gtest/gtest.h>

using rondivo::test::paintInto;
using rondivo::test::paintedPixels;
using rondivo::test::samePixels;

namespace
{
// Paints a button face or a border into an off-screen image and judges it by counted, sampled or
// compared pixels, while label masking is checked on plain strings. Fixture tests shape one
// component through its size, properties, colour or enabled state and then paint it afresh, so a
// picture shows the state at the moment of that call.
struct Face : public ::testing::Test
{
    Face() { box.setLookAndFeel (&skin); }
    // The component points at the skin without owning it, so the link is cut before either member
    // is destroyed.
    ~Face() override { box.setLookAndFeel (nullptr); }

    juce::Image button (bool on)
    {
        return paintInto (box.getWidth(), box.getHeight(), [&] (juce::Graphics& g) { paintAsButton (g, box, false, false, on); });
    }

    StyleSheet skin;
    juce::Component box;
};
} // namespace

TEST_F (Face, ButtonsBelowTenPixelsAndBordersBelowEightDrawNothing)
{
    box.setSize (9, 40);
    EXPECT_EQ (paintedPixels (button (true)), 0);
    box.setSize (10, 40);
    EXPECT_GT (paintedPixels (button (true)), 0);

    auto border = [this] { return paintInto (box.getWidth(), box.getHeight(), [this] (juce::Graphics& g) { paintBorder (g, &box); }); };
    box.setSize (7, 40);
    EXPECT_EQ (paintedPixels (border()), 0);
    // The height alone also stops a border: 40 x 7 stays empty just as 7 x 40 does, and 8 x 8
    // meets both limits.
    box.setSize (40, 7);
    EXPECT_EQ (paintedPixels (border()), 0);
    box.setSize (8, 8);
    EXPECT_GT (paintedPixels (border()), 0);
}

TEST_F (Face, AlwaysOnLightsTheFaceWhateverItsValue)
{
    box.setSize (60, 30);
    const auto lit = button (true);
    EXPECT_FALSE (samePixels (lit, button (false)));

    // Even set to false the property lights the face, because its presence is what counts.
    box.getProperties().set ("alwaysOn", false);
    EXPECT_TRUE (samePixels (button (false), lit));
}

TEST_F (Face, SquarePropertyGivesSquareCorners)
{
    box.setSize (60, 40);
    // Pixel (1, 1) lies outside a rounded corner, so alpha 0 means round and anything above means
    // the fill reaches it.
    const auto cornerAlpha = [this] { return button (true).getPixelAt (1, 1).getAlpha(); };

    EXPECT_EQ (cornerAlpha(), 0);
    // Unlike alwaysOn, this property counts by its value: false keeps the corners round.
    box.getProperties().set ("square", false);
    EXPECT_EQ (cornerAlpha(), 0);
    box.getProperties().set ("square", true);
    EXPECT_GT (cornerAlpha(), 0);
}

TEST_F (Face, ADisabledButtonIsDarker)
{
    box.setSize (60, 40);
    box.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff406080));
    const auto enabled = button (false).getPixelAt (30, 20);
    box.setEnabled (false);
    const auto disabled = button (false).getPixelAt (30, 20);
    EXPECT_LT (disabled.getBrightness(), enabled.getBrightness());
}

TEST (PasswordMask, MasksEveryTextButItsPlaceholders)
{
    struct Case { const char* name; juce::String text; juce::String shown; };
    // Stars are counted per character, not per byte: the accented letter takes two bytes in UTF-8,
    // yet its text gives six. That literal is split because the c after \xa9 would be read as
    // another hex digit.
    const Case cases[] = {
        { "password box", "secret", "******" },
        { "password box", juce::String (juce::CharPointer_UTF8 ("s\xc3\xa9" "cret")), "******" },
        { "Password Box", "MyPassword1", "***********" },
        { "password box", "Password", "Password" },
        { "password box", "password (confirm)", "password (confirm)" },
        { "password box", "", "" },
        { "user name", "secret", "secret" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (maskedLabelText (c.name, c.text), c.shown) << c.name << " / " << c.text;
}
