// A window's own title bar in the skin: its title and the button the Standalone app's window
// carries on it read at a glance in every skin the skin panel can make.

#include "ui/editor/ColorShifter.h"
#include "ui/style/StyleSheet.h"
#include "ui/style/TextContrast.h"

#include <gtest/gtest.h>

namespace
{
/** Each glyph's ink against the mean of what was painted under it just before it. */
class InkRecorder : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    explicit InkRecorder (const juce::Image& target) : LowLevelGraphicsSoftwareRenderer (target), image (target) {}

    void drawGlyph (int glyph, const juce::AffineTransform& t) override
    {
        record (glyph, t);
        LowLevelGraphicsSoftwareRenderer::drawGlyph (glyph, t);
    }

    double worst = 21.0;
    juce::Colour worstInk, worstGround;
    int glyphs = 0;

private:
    void record (int glyph, const juce::AffineTransform& t)
    {
        const auto& font = stack->font;
        auto typeface = font.getTypefacePtr();
        if (typeface == nullptr || stack->clip == nullptr || ! stack->fillType.isColour())
            return;
        const float h = font.getHeight();
        const auto toDevice = stack->transform.getTransformWith (
            juce::AffineTransform::scale (h * font.getHorizontalScale(), h).followedBy (t));
        juce::Path outline;
        typeface->getOutlineForGlyph (glyph, outline);
        const auto box = outline.getBoundsTransformed (toDevice).getSmallestIntegerContainer()
                             .getIntersection (stack->clip->getClipBounds())
                             .getIntersection (image.getBounds());
        if (box.isEmpty())
            return;   // a blank, or a glyph nobody sees

        double r = 0.0, g = 0.0, b = 0.0;
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                r += c.getRed();
                g += c.getGreen();
                b += c.getBlue();
            }
        const double n = (double) box.getWidth() * box.getHeight();
        const juce::Colour ground ((juce::uint8) juce::roundToInt (r / n), (juce::uint8) juce::roundToInt (g / n),
                                   (juce::uint8) juce::roundToInt (b / n));
        const auto ink = stack->fillType.colour.withMultipliedAlpha (stack->fillType.getOpacity());
        const double ratio = contrastRatio (ground.overlaidWith (ink), ground);
        ++glyphs;
        if (ratio < worst)
        {
            worst = ratio;
            worstInk = ink;
            worstGround = ground;
        }
    }

    juce::Image image;
};

/** The Standalone app's window as JUCE's app wrapper builds it: title, minimise and close
    buttons, and its "Options" button where the wrapper puts it. */
struct AppWindow : public juce::DocumentWindow
{
    explicit AppWindow (juce::LookAndFeel& skin)
        : juce::DocumentWindow ("Rondivo", juce::Colours::black, minimiseButton | closeButton, false)
    {
        setLookAndFeel (&skin);
        setUsingNativeTitleBar (false);
        juce::Component::addAndMakeVisible (options);
        setSize (400, 120);
    }
    ~AppWindow() override { setLookAndFeel (nullptr); }

    void resized() override
    {
        juce::DocumentWindow::resized();
        options.setBounds (8, 6, 60, getTitleBarHeight() - 8);
    }

    juce::TextButton options { "Options" };
};

struct Skin
{
    juce::String name;
    juce::Colour seed;
};

/** The start-up skin, the light skin the contrast check draws, and both ends of the skin panel's
    brightness at hues round the wheel. */
std::vector<Skin> skins()
{
    std::vector<Skin> all { { "dark", StyleSheet::defaultSeed() }, { "light", juce::Colours::skyblue.withBrightness (0.7f) } };
    for (float hue : { 0.0f, 0.15f, 0.33f, 0.5f, 0.6f, 0.8f })
        for (double brightness : { ColorShifter::minBrightness, ColorShifter::maxBrightness })
            all.push_back ({ "hue " + juce::String (hue) + " brightness " + juce::String (brightness),
                             juce::Colour::fromHSV (hue, 1.0f, (float) brightness, 1.0f) });
    return all;
}
} // namespace

TEST (WindowTitleBar, ItsTitleAndOptionsButtonReadAtFourAndAHalfToOneInEverySkin)
{
    StyleSheet skin;
    const int titleAndOptionsGlyphs = juce::String ("RondivoOptions").length();
    for (const auto& s : skins())
        for (bool hovered : { false, true })
        {
            skin.buildColors (s.seed, StyleSheet::defaultSat, StyleSheet::defaultContrast);
            AppWindow window (skin);
            window.options.setState (hovered ? juce::Button::buttonOver : juce::Button::buttonNormal);
            juce::Image image (juce::Image::ARGB, window.getWidth(), window.getHeight(), true);
            InkRecorder recorder (image);
            {
                juce::Graphics g (recorder);
                window.paintEntireComponent (g, true);
            }
            const auto where = s.name + (hovered ? ", Options hovered" : "");
            EXPECT_GE (recorder.glyphs, titleAndOptionsGlyphs) << where;
            EXPECT_GE (recorder.worst, minTitleContrast)
                << where << ": " << recorder.worstInk.toDisplayString (true) << " on " << recorder.worstGround.toDisplayString (false);
        }
}

TEST (WindowTitleBar, ItsButtonsAndTitleSitOnTheBarsOwnColour)
{
    // The bar follows the skin: in a light skin it is not the dark ground of JUCE's own scheme.
    StyleSheet skin;
    for (const auto& s : skins())
    {
        skin.buildColors (s.seed, StyleSheet::defaultSat, StyleSheet::defaultContrast);
        AppWindow window (skin);
        juce::Image image (juce::Image::ARGB, window.getWidth(), window.getHeight(), true);
        {
            juce::Graphics g (image);
            window.paintEntireComponent (g, true);
        }
        const auto bar = StyleSheet::titleBarColour (window);
        const auto area = window.getTitleBarArea();
        // A spot between the title and the buttons, and one on the close button beside its cross.
        EXPECT_EQ (image.getPixelAt (area.getX() + 80, area.getY() + 2), bar) << s.name;
        EXPECT_EQ (image.getPixelAt (area.getRight() - 3, area.getY() + 2), bar) << s.name;
    }
}
