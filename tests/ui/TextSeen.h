#pragma once

// What text a component draws, as it lands on screen: how small its letters come out and whether
// a text was cut short with an ellipsis.

#include <juce_gui_basics/juce_gui_basics.h>

#include <limits>
#include <map>

namespace rondivo::test
{
/** Text as it lands on screen: each glyph's capital height after every transform, and runs of
    three dots, which is how a text too long for its box is cut short. */
class TextRecorder : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    explicit TextRecorder (const juce::Image& target) : LowLevelGraphicsSoftwareRenderer (target) {}

    void drawGlyph (int glyph, const juce::AffineTransform& t) override
    {
        record (glyph, t);
        LowLevelGraphicsSoftwareRenderer::drawGlyph (glyph, t);
    }

    float smallestCap = std::numeric_limits<float>::max();
    int ellipses = 0;

private:
    void record (int glyph, const juce::AffineTransform& t)
    {
        const auto& font = stack->font;
        auto typeface = font.getTypefacePtr();
        if (typeface == nullptr || stack->clip == nullptr)
            return;
        const float h = font.getHeight();
        const auto toDevice = stack->transform.getTransformWith (juce::AffineTransform::scale (h * font.getHorizontalScale(), h).followedBy (t));

        juce::Path outline;
        typeface->getOutlineForGlyph (glyph, outline);
        const auto box = outline.getBoundsTransformed (toDevice);
        if (box.isEmpty() || box.getIntersection (stack->clip->getClipBounds().toFloat()).isEmpty())
            return;   // a blank, or text nobody sees

        const auto& marks = marksOf (font);
        if (glyph != marks.dot)
        {
            // Measured along the glyph's own upright, so that text turned on its side counts the same.
            juce::Path capital;
            typeface->getOutlineForGlyph (marks.capital, capital);
            const auto b = capital.getBounds();
            const auto top = juce::Point<float> (0.0f, b.getY()).transformedBy (toDevice);
            const auto bottom = juce::Point<float> (0.0f, b.getBottom()).transformedBy (toDevice);
            smallestCap = juce::jmin (smallestCap, top.getDistanceFrom (bottom));
            dotsInARow = 0;
        }
        else if (++dotsInARow == 3)
        {
            ++ellipses;
        }
    }

    struct Marks { int capital = -1, dot = -1; };
    const Marks& marksOf (const juce::Font& font)
    {
        const auto key = font.getTypefaceName() + font.getTypefaceStyle();
        auto found = marks.find (key);
        if (found != marks.end())
            return found->second;
        juce::Array<int> glyphs;
        juce::Array<float> xs;
        font.getGlyphPositions ("H.", glyphs, xs);
        Marks m;
        if (glyphs.size() >= 2)
            m = { glyphs[0], glyphs[1] };
        return marks.emplace (key, m).first->second;
    }

    std::map<juce::String, Marks> marks;
    int dotsInARow = 0;
};

/** The height of a capital H of a font, in pixels. */
inline float capHeightOf (const juce::Font& font)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, "H", 0.0f, 0.0f);
    juce::Path outline;
    glyphs.createPath (outline);
    return outline.getBounds().getHeight();
}

struct TextSeen { float smallestCap; int ellipses; };

/** Paints a component with its children and reports its text as it lands on the image. */
inline TextSeen textOf (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    TextRecorder text (image);
    {
        juce::Graphics g (text);
        c.paintEntireComponent (g, true);
    }
    return { text.smallestCap, text.ellipses };
}

} // namespace rondivo::test
