// The skin's drawing of JUCE's standard widgets.

#include "ui/style/PaintHelpers.h"
#include "ui/style/SkinColours.h"
#include "ui/style/StyleSheet.h"
#include "ui/style/TextContrast.h"
#include "support/PaintProbe.h"

#include <gtest/gtest.h>

using rondivo::test::paintInto;
using rondivo::test::paintedPixels;
using rondivo::test::samePixels;

namespace
{
// GoogleTest builds a new fixture for each test, so a palette rebuilt in one test does not reach
// the next.
struct Drawing : public ::testing::Test
{
    StyleSheet skin;
};

// Calls the skin's drawLabel directly, so the image holds what that method paints and nothing from
// the component's own painting. The name is a parameter because the skin decides by it whether to
// mask the text.
juce::Image labelImage (StyleSheet& skin, const juce::String& name, const juce::String& text)
{
    juce::Label label (name, text);
    label.setLookAndFeel (&skin);
    label.setSize (120, 24);
    auto image = paintInto (120, 24, [&] (juce::Graphics& g) { skin.drawLabel (g, label); });
    label.setLookAndFeel (nullptr);
    return image;
}
} // namespace

TEST_F (Drawing, FixedMeasures)
{
    EXPECT_EQ (skin.getDefaultScrollbarWidth(), 10);
    // The title is the part before the underscore with a capital first letter, so "user_name" and
    // "User_Name" both give "User". Without an underscore the whole word is kept, and an empty
    // name stays empty.
    EXPECT_EQ (StyleSheet::columnTitle ("user_name"), "User");
    EXPECT_EQ (StyleSheet::columnTitle ("User_Name"), "User");
    EXPECT_EQ (StyleSheet::columnTitle ("price"), "Price");
    EXPECT_EQ (StyleSheet::columnTitle (""), "");
}

TEST_F (Drawing, SmallTextButtonsShowNoText)
{
    juce::TextButton button ("Hello");
    button.setLookAndFeel (&skin);
    // Reads the button's size when called, so each setSize below takes effect in the next image.
    auto text = [&] { return paintInto (button.getWidth(), button.getHeight(),
                                        [&] (juce::Graphics& g) { skin.drawButtonText (g, button, false, false); }); };
    // A side of 11 pixels is enough to drop the text, whichever side it is and however long the
    // other one. The case of 60 by 30 shows that the text is drawn at all.
    button.setSize (11, 40);
    EXPECT_EQ (paintedPixels (text()), 0);
    button.setSize (40, 11);
    EXPECT_EQ (paintedPixels (text()), 0);
    button.setSize (60, 30);
    EXPECT_GT (paintedPixels (text()), 0);
    button.setLookAndFeel (nullptr);
}

TEST_F (Drawing, PasswordLabelsShowAsterisks)
{
    // The reference is an ordinary label whose text is six asterisks. A masked six-letter password
    // must give the same pixels.
    const auto stars = labelImage (skin, "name", "******");
    EXPECT_GT (paintedPixels (stars), 0);
    EXPECT_TRUE (samePixels (labelImage (skin, "password box", "secret"), stars));
    // The accented letter takes two bytes in UTF-8, so the text has seven bytes but six
    // characters; six asterisks show that characters are counted. The literal is split because the
    // c that follows is a hex digit and would be read as part of the escape.
    EXPECT_TRUE (samePixels (labelImage (skin, "password box", juce::CharPointer_UTF8 ("s\xc3\xa9" "cret")), stars));
    // Under a name that does not ask for masking the same word must stay readable, or the equal
    // images above would prove nothing.
    EXPECT_FALSE (samePixels (labelImage (skin, "name", "secret"), stars));
    // At a width of 9 pixels the label is left blank, whatever its text.
    EXPECT_EQ (paintedPixels (paintInto (9, 24, [&] (juce::Graphics& g)
    {
        juce::Label narrow ("n", "text");
        narrow.setSize (9, 24);
        skin.drawLabel (g, narrow);
    })), 0);
}

TEST_F (Drawing, LowComboBoxesDrawFillAndArrowsButNoBorder)
{
    juce::ComboBox box;
    box.setLookAndFeel (&skin);
    auto paintBox = [&] (int h)
    {
        box.setSize (100, h);
        return paintInto (100, h, [&] (juce::Graphics& g) { skin.drawComboBox (g, 100, h, false, 0, 0, 0, 0, box); });
    };
    // The cast picks the overload that takes alpha as a byte, 0xa8 being 168 of 255; a float
    // argument would be read as a proportion from 0 to 1.
    const auto fill = skin.findColour (skinColour34).withAlpha ((juce::uint8) 0xa8);

    // Pixels go through premultiplied storage: allow a step of rounding.
    auto isFill = [&] (juce::Colour c)
    {
        return std::abs (c.getRed() - fill.getRed()) <= 1 && std::abs (c.getGreen() - fill.getGreen()) <= 1
            && std::abs (c.getBlue() - fill.getBlue()) <= 1 && std::abs (c.getAlpha() - fill.getAlpha()) <= 1;
    };

    // Pixel (50, 0) lies halfway along the top edge, where a border would show. Pixel (96, 2) lies
    // near the right end, where the up arrow is.
    const auto low = paintBox (7);
    EXPECT_TRUE (isFill (low.getPixelAt (50, 0))) << "the top row is fill only";
    EXPECT_FALSE (isFill (low.getPixelAt (96, 2))) << "the up arrow is drawn";

    const auto tall = paintBox (8);
    EXPECT_FALSE (isFill (tall.getPixelAt (50, 0))) << "from 8 px the border is drawn";
    box.setLookAndFeel (nullptr);
}

TEST_F (Drawing, ComboBoxTextAndHintStandOutFromTheWellInTheDarkAndTheLightSkin)
{
    struct Case { const char* what; bool chosen, enabled; };
    const Case cases[] { { "a choice", true, true }, { "the hint", false, true }, { "the hint of a box out of use", false, false } };
    // At brightness 0.7 the sky blue's largest channel is about 178, beyond the 128 from which the
    // palette counts a seed as light.
    for (auto seed : { StyleSheet::defaultSeed(), juce::Colours::skyblue.withBrightness (0.7f) })
        for (const auto& c : cases)
        {
            skin.buildColors (seed, StyleSheet::defaultSat, StyleSheet::defaultContrast);
            juce::ComboBox box;
            box.setLookAndFeel (&skin);
            box.addItem ("serato", 1);
            box.setEnabled (c.enabled);
            box.setSize (140, 24);
            const auto back = skin.findColour (skinColour00);
            auto paint = [&] (bool withText)
            {
                // Either the choice or the hint is shown, never both. In the image without text
                // the id is 0 and the hint is empty, so the two images differ by the text alone.
                box.setSelectedId (withText && c.chosen ? 1 : 0, juce::dontSendNotification);
                box.setTextWhenNothingSelected (withText && ! c.chosen ? "presets" : "");
                return paintInto (140, 24, [&] (juce::Graphics& g)
                {
                    // The well is partly transparent, so the skin's background goes under it
                    // first; otherwise the contrast would be measured against an empty image.
                    g.fillAll (back);
                    box.paintEntireComponent (g, false);
                });
            };
            const auto withText = paint (true), without = paint (false);
            // The area runs from 4 to 80 of the 140 pixels, where the text begins, and keeps clear
            // of the arrows at the right.
            EXPECT_GE (rondivo::test::textContrast (withText, without, { 4, 4, 76, 16 }), minTextContrast)
                << c.what << ", " << (skin.isDark() ? "dark" : "light");
            box.setLookAndFeel (nullptr);
        }
}

TEST_F (Drawing, DrawableButtonIconsFollowTheSkin)
{
    juce::DrawableButton button ("icon", juce::DrawableButton::ImageFitted);
    button.setLookAndFeel (&skin);
    // The button makes its own copy of the icon, and that copy is what the skin recolours. The
    // test therefore looks at getNormalImage() and not at skinIcon08.
    button.setImages (&skin.skinIcon08);
    button.setSize (40, 40);
    auto* image = dynamic_cast<juce::DrawableShape*> (button.getNormalImage());
    ASSERT_NE (image, nullptr);

    // The returned image is not needed: drawing is what sets the stroke's colour and thickness, so
    // it has to come before they are read.
    paintInto (40, 40, [&] (juce::Graphics& g) { skin.drawDrawableButton (g, button, false, false); });
    const auto offStroke = image->getStrokeFill().colour;
    EXPECT_EQ (image->getStrokeType().getStrokeThickness(), 1.5f);

    button.setToggleState (true, juce::dontSendNotification);
    paintInto (40, 40, [&] (juce::Graphics& g) { skin.drawDrawableButton (g, button, false, false); });
    EXPECT_NE (image->getStrokeFill().colour, offStroke) << "an icon is brighter while on";
    button.setLookAndFeel (nullptr);
}

TEST_F (Drawing, DrawableButtonIconsReadOnTheirFaceAndFadeWhenDisabled)
{
    // Both colours are brought to what the eye gets: the ground is made opaque, and a translucent
    // stroke is laid over it before the two are compared. Call it after drawing, which sets the
    // stroke, and with an image that is a DrawableShape.
    auto strokeContrast = [] (juce::DrawableButton& b, juce::Drawable* image)
    {
        const auto ground = buttonGround (b, false, false, false).withAlpha (1.0f);
        const auto stroke = dynamic_cast<juce::DrawableShape*> (image)->getStrokeFill().colour;
        return contrastRatio (ground.overlaidWith (stroke), ground);
    };

    for (auto seed : { StyleSheet::defaultSeed(), juce::Colours::skyblue.withBrightness (0.7f) })
    {
        skin.buildColors (seed, StyleSheet::defaultSat, StyleSheet::defaultContrast);

        // A buy mark, the same icon when disabled (a row already owned).
        juce::DrawableButton buy ("buy", juce::DrawableButton::ImageFitted);
        buy.setLookAndFeel (&skin);
        // The last image is the disabled one. It is the same icon as the normal one, so a lower
        // contrast can only come from fading.
        buy.setImages (&skin.skinIcon58, &skin.skinIcon59, &skin.skinIcon60, &skin.skinIcon58);
        buy.setSize (24, 24);
        paintInto (24, 24, [&] (juce::Graphics& g) { skin.drawDrawableButton (g, buy, false, false); });
        const double enabled = strokeContrast (buy, buy.getNormalImage());
        EXPECT_GE (enabled, minTextContrast) << "seed " << seed.toDisplayString (false);
        buy.setEnabled (false);
        paintInto (24, 24, [&] (juce::Graphics& g) { skin.drawDrawableButton (g, buy, false, false); });
        // The button keeps the image it is showing as its child. After setEnabled (false) that is
        // the disabled copy, which getNormalImage() would not return.
        ASSERT_EQ (buy.getNumChildComponents(), 1);
        EXPECT_LT (strokeContrast (buy, dynamic_cast<juce::Drawable*> (buy.getChildComponent (0))), enabled)
            << "the image shown disabled is fainter, never brighter";
        buy.setLookAndFeel (nullptr);

        // A grey list mark on a gold button over a picture: the gold shows, the mark reads on it.
        juce::DrawableButton view ("view", juce::DrawableButton::ImageOnButtonBackground);
        view.setLookAndFeel (&skin);
        view.setImages (&skin.skinIcon38, nullptr, nullptr, &skin.skinIcon39);
        view.setColour (juce::TextButton::buttonColourId, juce::Colours::gold);
        // With this property set the face must be exactly the button colour, which the comparison
        // with gold below relies on.
        view.getProperties().set (solidFaceProperty, true);
        view.setSize (30, 30);
        paintInto (30, 30, [&] (juce::Graphics& g) { skin.drawDrawableButton (g, view, false, false); });
        EXPECT_EQ (buttonFace (view, false, false, false), juce::Colours::gold);
        EXPECT_GE (strokeContrast (view, view.getNormalImage()), minTextContrast) << "seed " << seed.toDisplayString (false);
        view.setLookAndFeel (nullptr);
    }
}

TEST_F (Drawing, EveryOverrideDrawsWithoutFaultOnTinyAndOddSizes)
{
    juce::ScrollBar bar (true);
    juce::TextEditor editor;
    juce::Slider slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    juce::TableHeaderComponent header;
    // The list's type is spelled out because the four pointers have different types, from which no
    // common one can be deduced.
    for (auto* c : std::initializer_list<juce::Component*> { &bar, &editor, &slider, &header })
        c->setLookAndFeel (&skin);

    // No pixels, a single one, a thin upright strip, a thin flat one and an ordinary square. For
    // most of the calls, returning is all that is asked.
    for (auto size : { juce::Point<int> (0, 0), { 1, 1 }, { 3, 200 }, { 200, 3 }, { 50, 50 } })
    {
        const int w = size.x, h = size.y;
        paintInto (w, h, [&] (juce::Graphics& g)
        {
            skin.drawScrollbar (g, bar, 0, 0, w, h, true, 2, h / 2, false, false);
            // The second call covers the other direction with a thumb of no length, and the mouse
            // both over it and down.
            skin.drawScrollbar (g, bar, 0, 0, w, h, false, 0, 0, true, true);
            skin.fillTextEditorBackground (g, w, h, editor);
            skin.drawTextEditorOutline (g, w, h, editor);
            skin.drawPopupMenuBackground (g, w, h);
            skin.drawPopupMenuSectionHeader (g, { 0, 0, w, h }, "Mapped:");
            slider.setSize (w, h);
            skin.drawLinearSlider (g, 0, 0, w, h, h / 2.0f, 0.0f, (float) h, juce::Slider::LinearVertical, slider);
            skin.drawLinearSlider (g, 0, 0, w, h, w / 2.0f, 0.0f, (float) w, juce::Slider::LinearHorizontal, slider);
            // The two ends come in reversed at small widths: at 0 the lower one is 1 and the upper
            // one -1, at 1 they are 1 and 0.
            skin.drawLinearSlider (g, 0, 0, w, h, w / 2.0f, 1.0f, (float) w - 1, juce::Slider::TwoValueHorizontal, slider);
            skin.drawCornerResizer (g, w, h, false, false);
            skin.drawResizableFrame (g, w, h, juce::BorderSize<int> (0));
            skin.drawResizableFrame (g, w, h, juce::BorderSize<int> (2));
            skin.drawTableHeaderBackground (g, header);
            skin.drawTableHeaderColumn (g, header, "user_name", 1, w, h, false, false, juce::TableHeaderComponent::sortedForwards);
            skin.drawTreeviewPlusMinusBox (g, juce::Rectangle<int> (w, h).toFloat(), {}, true, true);
        });
    }

    // A zero border draws no frame line.
    EXPECT_EQ (paintedPixels (paintInto (40, 40, [&] (juce::Graphics& g)
    {
        skin.drawResizableFrame (g, 40, 40, juce::BorderSize<int> (0));
    })), 0);

    for (auto* c : std::initializer_list<juce::Component*> { &bar, &editor, &slider, &header })
        c->setLookAndFeel (nullptr);
}
