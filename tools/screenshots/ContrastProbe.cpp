#include "ContrastProbe.h"

#include "ui/style/TextContrast.h"

#include <cmath>
#include <map>

namespace
{
ContrastProbe* liveProbe = nullptr;

/** Which character each glyph of a typeface stands for, for the characters text on these screens uses. */
juce::String characterOf (juce::Typeface& typeface, int glyph)
{
    static std::map<juce::Typeface*, std::map<int, juce::juce_wchar>> tables;
    auto& table = tables[&typeface];
    if (table.empty())
    {
        juce::String all;
        for (juce::juce_wchar c = 32; c < 127; ++c)
            all += juce::String::charToString (c);
        all += juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x9e\xe2\x88\x92\xe2\x80\xa6\xc2\xb0"));   // infinity, minus, ellipsis, degree
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        typeface.getGlyphPositions (all, glyphs, offsets);
        for (int i = 0; i < glyphs.size() && i < all.length(); ++i)
            table.emplace (glyphs[i], all[i]);
    }
    const auto found = table.find (glyph);
    return found != table.end() ? juce::String::charToString (found->second) : juce::String ("?");
}
} // namespace

/** The software renderer with a look at each glyph before it is drawn. */
class ContrastRenderer : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    ContrastRenderer (const juce::Image& target, ContrastProbe& p) : LowLevelGraphicsSoftwareRenderer (target), image (target), probe (p) {}
    ~ContrastRenderer() override { flush(); }

    void drawGlyph (int glyph, const juce::AffineTransform& t) override
    {
        measure (glyph, t);
        LowLevelGraphicsSoftwareRenderer::drawGlyph (glyph, t);
    }

    // A see-through component paints into a layer of its own, blended onto what lies under it
    // when it ends: its text is judged on the layer as it will show over the image below.
    void beginTransparencyLayer (float opacity) override
    {
        flush();
        const auto origin = stack->clip != nullptr ? stack->clip->getClipBounds().getPosition() : juce::Point<int>();
        LowLevelGraphicsSoftwareRenderer::beginTransparencyLayer (opacity);
        layers.push_back ({ stack->image, origin, opacity });
    }

    void endTransparencyLayer() override
    {
        flush();
        LowLevelGraphicsSoftwareRenderer::endTransparencyLayer();
        if (! layers.empty())
            layers.pop_back();
    }

private:
    struct Layer
    {
        juce::Image image;
        juce::Point<int> origin;   // of the layer, in the coordinates of the one below
        float opacity;
    };

    /** The colour at a point of the innermost layer as it will show on the finished image. */
    juce::Colour seenAt (int x, int y) const
    {
        juce::Point<int> p (x, y);
        for (const auto& layer : layers)
            p += layer.origin;
        auto colour = image.getPixelAt (p.x, p.y);
        for (const auto& layer : layers)
        {
            p -= layer.origin;
            const auto above = layer.image.getPixelAt (p.x, p.y);
            colour = colour.overlaidWith (above.withMultipliedAlpha (layer.opacity));
        }
        return colour;
    }

    float layerOpacity() const
    {
        float o = 1.0f;
        for (const auto& layer : layers)
            o *= layer.opacity;
        return o;
    }

    struct Run
    {
        juce::String text;
        juce::Colour ink;
        float baseline = 0.0f, right = 0.0f;
        double r = 0.0, g = 0.0, b = 0.0;
        int pixels = 0;
        juce::Rectangle<int> area;
    };

    void measure (int glyph, const juce::AffineTransform& t)
    {
        if (stack->clip == nullptr || ! stack->fillType.isColour())
            return;
        const auto& font = stack->font;
        auto typeface = font.getTypefacePtr();
        if (typeface == nullptr)
            return;

        juce::Path outline;
        typeface->getOutlineForGlyph (glyph, outline);
        const float h = font.getHeight();
        const auto toDevice = stack->transform.getTransformWith (juce::AffineTransform::scale (h * font.getHorizontalScale(), h).followedBy (t));
        const auto box = outline.getBoundsTransformed (toDevice).getSmallestIntegerContainer()
                             .getIntersection (stack->image.getBounds())
                             .getIntersection (stack->clip->getClipBounds());
        const auto character = characterOf (*typeface, glyph);
        if (box.isEmpty())
            return;   // a blank, or text nobody can see

        // A colour fill's opacity is its colour's alpha: it is applied once.
        const auto ink = stack->fillType.colour.withMultipliedAlpha (layerOpacity());

        const bool sameRun = run.text.isNotEmpty() && run.ink == ink && std::abs (run.baseline - (float) box.getBottom()) < h
                             && (float) box.getX() >= run.right - h && (float) box.getX() <= run.right + 2.0f * h;
        if (! sameRun)
            flush();

        // The ground: what was painted under the glyph before it.
        // Only where the glyph can land: text split between two colours by clipping is measured
        // part by part.
        const int step = juce::jmax (1, (int) std::sqrt ((double) box.getWidth() * box.getHeight() / 200.0));
        for (int y = box.getY(); y < box.getBottom(); y += step)
            for (int x = box.getX(); x < box.getRight(); x += step)
            {
                if (! stack->clip->clipRegionIntersects ({ x, y, 1, 1 }))
                    continue;
                const auto c = seenAt (x, y);
                run.r += c.getRed();
                run.g += c.getGreen();
                run.b += c.getBlue();
                ++run.pixels;
            }
        run.text += character;
        run.ink = ink;
        run.baseline = (float) box.getBottom();
        run.right = (float) box.getRight();
        run.area = run.area.isEmpty() ? box : run.area.getUnion (box);
    }

    void flush()
    {
        if (run.text.trim().isNotEmpty() && run.pixels > 0)
        {
            const auto ground = juce::Colour ((juce::uint8) juce::roundToInt (run.r / run.pixels), (juce::uint8) juce::roundToInt (run.g / run.pixels),
                                              (juce::uint8) juce::roundToInt (run.b / run.pixels));
            const auto seen = ground.overlaidWith (run.ink);
            const double r = ContrastProbe::ratio (seen, ground);
            if (r < probe.minimum)
                probe.findings.push_back ({ run.text.trim(), run.ink, ground, r, run.area });
        }
        run = Run();
    }

    juce::Image image;
    ContrastProbe& probe;
    Run run;
    std::vector<Layer> layers;
};

ContrastProbe::ContrastProbe (double minimumRatio) : minimum (minimumRatio)
{
    liveProbe = this;
}

ContrastProbe::~ContrastProbe()
{
    liveProbe = nullptr;
}

ContrastProbe* ContrastProbe::active()
{
    return liveProbe;
}

void ContrastProbe::paint (juce::Component& component, juce::Image& image, float scale, juce::Colour background)
{
    ContrastRenderer renderer (image, *this);
    juce::Graphics g (renderer);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.fillAll (background);
    component.paintEntireComponent (g, true);
}

std::vector<ContrastFinding> ContrastProbe::takeFindings()
{
    return std::exchange (findings, {});
}

double ContrastProbe::ratio (juce::Colour a, juce::Colour b)
{
    return contrastRatio (a, b);
}
