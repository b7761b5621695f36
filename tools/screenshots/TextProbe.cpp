#include "TextProbe.h"

#include "ui/style/QV_Button.h"
#include "ui/style/QV_Slider.h"
#include "ui/style/TextContrast.h"

#include <algorithm>
#include <cxxabi.h>
#include <cstdlib>
#include <cmath>
#include <limits>
#include <map>
#include <set>

namespace
{
TextProbe* liveProbe = nullptr;

/** Pixels a control may seem to reach past its parent by through the rounding of a scaled layout. */
constexpr int roundingSlack = 1;

/** A gap between two glyphs of a run wider than this share of the font's height is a blank. */
constexpr float blankShare = 0.15f;

/** How much shorter than the smallest capitals a text may measure through the rounding of a sheet
    drawn at a scale and measured back in the component's own pixels. */
constexpr float capHeightRounding = 0.02f;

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

/** How tall a typeface's capitals are for a font height of 1: the height of its "H". */
float capHeightOf (juce::Typeface& typeface)
{
    static std::map<juce::Typeface*, float> heights;
    const auto found = heights.find (&typeface);
    if (found != heights.end())
        return found->second;
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    typeface.getGlyphPositions ("H", glyphs, offsets);
    juce::Path outline;
    if (! glyphs.isEmpty())
        typeface.getOutlineForGlyph (glyphs.getFirst(), outline);
    const float height = outline.isEmpty() ? typeface.getAscent() : outline.getBounds().getHeight();
    heights.emplace (&typeface, height);
    return height;
}

/** The pixels a path covers at least half, as an edge table reports them. */
struct CoveredPixels
{
    void setEdgeTableYPos (int newY) { y = newY; }
    void handleEdgeTablePixel (int x, int alpha) { if (alpha >= 128) pixels.push_back ({ x, y }); }
    void handleEdgeTablePixelFull (int x) { pixels.push_back ({ x, y }); }
    void handleEdgeTableLine (int x, int width, int alpha)
    {
        if (alpha >= 128)
            handleEdgeTableLineFull (x, width);
    }
    void handleEdgeTableLineFull (int x, int width)
    {
        for (int i = 0; i < width; ++i)
            pixels.push_back ({ x + i, y });
    }

    int y = 0;
    std::vector<juce::Point<int>> pixels;
};

/** Text shortened to fit ends in three dots (or an ellipsis); one that also starts with dots wears them as a frame. */
bool endsInDots (const juce::String& text)
{
    const auto t = text.trim();
    return (t.endsWith ("...") && ! t.startsWith (".")) || t.containsChar ((juce::juce_wchar) 0x2026);
}

juce::String withoutBlanks (const juce::String& text) { return text.removeCharacters (" \t"); }

/** A glyph as it landed on the sheet. */
struct GlyphMark
{
    juce::String character;
    juce::Rectangle<int> box;   // the whole glyph, in the sheet's pixels
    int inked = 0;              // pixels the glyph covers
    int shown = 0;              // of those, the ones its clip let through
    size_t run = 0;
};

/** A run of glyphs as it landed on the sheet. */
struct RunMark
{
    juce::String text;
    juce::Rectangle<int> area;
    float capHeight = 0.0f;     // in the component's own pixels
    int shown = 0, lost = 0;    // glyph pixels drawn, and those on a ground they do not read on
};
} // namespace

/** The software renderer with a look at each glyph before it is drawn. */
class ProbingRenderer : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    ProbingRenderer (const juce::Image& target, TextProbe& p, float sheetScale)
        : LowLevelGraphicsSoftwareRenderer (target), image (target), probe (p), scale (sheetScale)
    {
    }
    ~ProbingRenderer() override { flush(); }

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

    /** Ends the run of glyphs being gathered. */
    void flush()
    {
        if (run.text.trim().isNotEmpty() && run.pixels > 0)
        {
            const auto ground = juce::Colour ((juce::uint8) juce::roundToInt (run.r / run.pixels), (juce::uint8) juce::roundToInt (run.g / run.pixels),
                                              (juce::uint8) juce::roundToInt (run.b / run.pixels));
            const auto seen = ground.overlaidWith (run.ink);
            const double r = TextProbe::ratio (seen, ground);
            if (r < probe.rules.minimumContrast)
                probe.contrast.push_back ({ run.text.trim(), run.ink, ground, r, run.area });
        }
        if (run.mark.text.isNotEmpty())
            runs.push_back (run.mark);
        run = Run();
    }

    std::vector<GlyphMark> glyphs;
    std::vector<RunMark> runs;

private:
    struct Layer
    {
        juce::Image image;
        juce::Point<int> origin;   // of the layer, in the coordinates of the one below
        float opacity;
    };

    /** Where the innermost layer's origin lies on the sheet. */
    juce::Point<int> layerOffset() const
    {
        juce::Point<int> p;
        for (const auto& layer : layers)
            p += layer.origin;
        return p;
    }

    /** The colour at a point of the innermost layer as it will show on the finished image. */
    juce::Colour seenAt (int x, int y) const
    {
        auto p = juce::Point<int> (x, y) + layerOffset();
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
        juce::Point<float> origin;   // of the last glyph, on the device
        float inkEnd = 0.0f;         // how far along the line the last glyph's ink reaches
        float height = 0.0f;         // of the font, on the device
        double r = 0.0, g = 0.0, b = 0.0;
        int pixels = 0;
        juce::Rectangle<int> area;   // of what shows, in the layer's pixels
        RunMark mark;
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
        if (outline.isEmpty())
            return;   // a blank
        outline.applyTransform (toDevice);
        const auto whole = outline.getBounds().getSmallestIntegerContainer();
        const auto box = whole.getIntersection (stack->image.getBounds()).getIntersection (stack->clip->getClipBounds());
        const auto character = characterOf (*typeface, glyph);

        // A colour fill's opacity is its colour's alpha: it is applied once.
        const auto inkColour = stack->fillType.colour.withMultipliedAlpha (layerOpacity());
        // The glyph's "up" on the sheet: a capital's height in device pixels per unit of font height.
        const float up = juce::Point<float> (0.0f, 0.0f).transformedBy (toDevice).getDistanceFrom (
                             juce::Point<float> (0.0f, 1.0f).transformedBy (toDevice))
                         / juce::jmax (0.001f, h);
        const float deviceHeight = h * up;

        // Glyphs follow each other along their baseline, whichever way the text is turned.
        const auto origin = juce::Point<float>().transformedBy (toDevice);
        const auto forward = juce::Point<float> (1.0f, 0.0f).transformedBy (toDevice) - origin;
        const auto along = forward / juce::jmax (0.001f, forward.getDistanceFromOrigin());
        auto alongOf = [&] (juce::Point<float> p) { return p.x * along.x + p.y * along.y; };
        const auto ink = outline.getBounds();
        float inkStart = std::numeric_limits<float>::max(), inkEnd = std::numeric_limits<float>::lowest();
        for (auto corner : { ink.getTopLeft(), ink.getTopRight(), ink.getBottomLeft(), ink.getBottomRight() })
        {
            inkStart = juce::jmin (inkStart, alongOf (corner));
            inkEnd = juce::jmax (inkEnd, alongOf (corner));
        }
        const auto step = origin - run.origin;
        const float across = std::abs (step.x * along.y - step.y * along.x);
        const bool sameRun = run.text.isNotEmpty() && run.ink == inkColour && std::abs (run.height - deviceHeight) < 0.1f * deviceHeight
                             && across < 0.5f * deviceHeight
                             && inkStart >= run.inkEnd - deviceHeight && inkStart <= run.inkEnd + 2.0f * deviceHeight;
        if (! sameRun)
            flush();
        else if (inkStart - run.inkEnd > blankShare * deviceHeight)
            run.text += " ";   // blanks are never drawn: a gap stands for one

        // The ground: what was painted under the glyph before it.
        // Only where the glyph can land: text split between two colours by clipping is measured
        // part by part.
        if (! box.isEmpty())
        {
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
            run.area = run.area.isEmpty() ? box : run.area.getUnion (box);
        }

        // The glyph's own pixels: how many of them show, and on what.
        GlyphMark mark { character, whole + layerOffset(), 0, 0, runs.size() };
        CoveredPixels covered;
        juce::EdgeTable (whole.expanded (1), outline, {}).iterate (covered);
        if (covered.pixels.empty())
            covered.pixels.push_back (whole.getCentre());   // a dot thinner than a pixel still lands somewhere
        for (auto p : covered.pixels)
        {
            ++mark.inked;
            if (! stack->image.getBounds().contains (p) || ! stack->clip->clipRegionIntersects ({ p.x, p.y, 1, 1 }))
                continue;
            ++mark.shown;
            const auto ground = seenAt (p.x, p.y).withAlpha (1.0f);
            if (TextProbe::ratio (ground.overlaidWith (inkColour), ground) < probe.rules.minimumContrast)
                ++run.mark.lost;
        }
        run.mark.shown += mark.shown;
        glyphs.push_back (mark);

        run.mark.text = run.text + character;
        run.mark.area = run.mark.area.isEmpty() ? mark.box : run.mark.area.getUnion (mark.box);
        run.mark.capHeight = capHeightOf (*typeface) * deviceHeight / scale;
        run.text += character;
        run.ink = inkColour;
        run.origin = origin;
        run.inkEnd = inkEnd;
        run.height = deviceHeight;
    }

    juce::Image image;
    TextProbe& probe;
    const float scale;
    Run run;
    std::vector<Layer> layers;
};

//==============================================================================
float TextRules::smallestScreenCapHeight()
{
    auto typeface = juce::Font (smallestTextHeight).getTypefacePtr();
    jassert (typeface != nullptr);
    return typeface != nullptr ? capHeightOf (*typeface) * smallestTextHeight : 0.0f;
}

juce::String LegibilityFinding::nameOf (Kind kind)
{
    switch (kind)
    {
        case Kind::small: return "small";
        case Kind::cut: return "cut";
        case Kind::ellipsis: return "ellipsis";
        case Kind::overlap: return "overlap";
        case Kind::clippedControl: return "clipped control";
        case Kind::twoGrounds: return "two grounds";
    }
    return {};
}

TextProbe::TextProbe (TextRules r) : rules (std::move (r))
{
    liveProbe = this;
}

TextProbe::~TextProbe()
{
    liveProbe = nullptr;
}

TextProbe* TextProbe::active()
{
    return liveProbe;
}

namespace
{
bool isControl (const juce::Component& c)
{
    return dynamic_cast<const juce::Button*> (&c) != nullptr || dynamic_cast<const juce::Slider*> (&c) != nullptr
           || dynamic_cast<const juce::ComboBox*> (&c) != nullptr || dynamic_cast<const juce::Label*> (&c) != nullptr
           || dynamic_cast<const juce::TextEditor*> (&c) != nullptr || dynamic_cast<const QV_Slider*> (&c) != nullptr
           || dynamic_cast<const QV_Button*> (&c) != nullptr;
}

juce::String describe (const juce::Component& c)
{
    if (auto* label = dynamic_cast<const juce::Label*> (&c); label != nullptr && label->getText().isNotEmpty())
        return "label \"" + label->getText() + "\"";
    if (auto* button = dynamic_cast<const juce::Button*> (&c); button != nullptr && button->getButtonText().isNotEmpty())
        return "button \"" + button->getButtonText() + "\"";
    if (c.getName().isNotEmpty())
        return "\"" + c.getName() + "\"";
    int status = 0;
    std::unique_ptr<char, decltype (&std::free)> name (abi::__cxa_demangle (typeid (c).name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && name != nullptr ? juce::String (name.get()) : juce::String (typeid (c).name());
}

/** The part of a component the sheet shows, in the sheet's pixels. */
juce::Rectangle<int> onSheet (juce::Component& root, const juce::Component& c, juce::Rectangle<int> area, float scale)
{
    return (root.getLocalArea (&c, area).toFloat() * scale).getSmallestIntegerContainer();
}

/** A scrolling view on a sheet, in the sheet's pixels: the window it shows and the whole of what it
    holds, which scrolling can bring into that window. */
struct ScrollWindow
{
    juce::Rectangle<int> window, held;

    /** Glyphs cut at the window's edge, or lying wholly beyond it on what the view holds, have been
        scrolled out of sight, not clipped. */
    bool scrolledAway (juce::Rectangle<int> glyph) const
    {
        if (window.contains (glyph))
            return false;
        return window.intersects (glyph) || held.contains (glyph);
    }
};

/** The scrolling views under a component. */
void findScrollWindows (juce::Component& root, juce::Component& c, float scale, std::vector<ScrollWindow>& windows)
{
    if (&c != &root && ! c.isVisible())
        return;   // the sheet's own component is drawn whether or not it is on show
    if (auto* viewport = dynamic_cast<juce::Viewport*> (&c))
    {
        const auto window = onSheet (root, *viewport, viewport->getLocalBounds(), scale);
        auto* held = viewport->getViewedComponent();
        windows.push_back ({ window, held != nullptr ? onSheet (root, *held, held->getLocalBounds(), scale) : window });
    }
    for (auto* child : c.getChildren())
        findScrollWindows (root, *child, scale, windows);
}
} // namespace

void TextProbe::findClippedControls (juce::Component& root, juce::Component& c, const Clip& clip, float scale)
{
    for (auto* child : c.getChildren())
    {
        if (! child->isVisible() || child->getBounds().isEmpty())
            continue;
        // Through the child itself: a transform of its own (a scaled layout) moves what it shows.
        const auto area = root.getLocalArea (child, child->getLocalBounds());
        if (isControl (*child))
        {
            // Cut by a parent that does not scroll, or by a scrolling view in a direction it cannot scroll.
            // A pixel either way is the rounding of a scaled layout.
            const auto shown = area.getIntersection (clip.fixed.expanded (roundingSlack));
            const auto window = clip.window.expanded (roundingSlack);
            const bool cutAcross = area.getX() < window.getX() || area.getRight() > window.getRight();
            const bool cutAlong = area.getY() < window.getY() || area.getBottom() > window.getBottom();
            if (shown != area)
                legibility.push_back ({ LegibilityFinding::Kind::clippedControl, describe (*child), "cut by " + clip.fixedBy,
                                        (area.toFloat() * scale).getSmallestIntegerContainer() });
            else if ((cutAcross && ! clip.scrollsAcross) || (cutAlong && ! clip.scrollsAlong))
                legibility.push_back ({ LegibilityFinding::Kind::clippedControl, describe (*child),
                                        "cut by " + clip.windowBy + ", which does not scroll that way",
                                        (area.toFloat() * scale).getSmallestIntegerContainer() });
        }

        auto inner = clip;
        if (auto* viewport = dynamic_cast<juce::Viewport*> (child))
        {
            // What the view holds may reach past it as far as it scrolls. Its window is the part
            // its scroll bars leave.
            const auto* viewed = viewport->getViewedComponent();
            const auto* holder = viewed != nullptr ? viewed->getParentComponent() : nullptr;
            inner.window = inner.window.getIntersection (holder != nullptr ? root.getLocalArea (holder, holder->getLocalBounds()) : area);
            inner.windowBy = describe (*child);
            inner.scrollsAcross = viewport->canScrollHorizontally();
            inner.scrollsAlong = viewport->canScrollVertically();
            // Neither does what lies beyond the view's parents in the ways it scrolls.
            constexpr int far = 1 << 24;
            if (inner.scrollsAcross)
                inner.fixed = inner.fixed.withLeft (-far).withRight (far);
            if (inner.scrollsAlong)
                inner.fixed = inner.fixed.withTop (-far).withBottom (far);
        }
        else if (const auto* holder = child->findParentComponentOfClass<juce::Viewport>();
                 holder == nullptr || (holder->getViewedComponent() != child && child->getParentComponent() != holder))
        {
            if (area.getIntersection (inner.fixed) != inner.fixed)
                inner.fixedBy = describe (*child);
            inner.fixed = inner.fixed.getIntersection (area);
        }
        findClippedControls (root, *child, inner, scale);
    }
}

void TextProbe::paint (juce::Component& component, juce::Image& image, float scale, juce::Colour background)
{
    findClippedControls (component, component,
                         { component.getLocalBounds(), component.getLocalBounds(), "the sheet's edge", "the sheet's edge", false, false }, scale);
    std::vector<ScrollWindow> scrollWindows;
    findScrollWindows (component, component, scale, scrollWindows);

    std::vector<GlyphMark> glyphs;
    std::vector<RunMark> runs;
    {
        ProbingRenderer renderer (image, *this, scale);
        {
            juce::Graphics g (renderer);
            g.addTransform (juce::AffineTransform::scale (scale));
            g.fillAll (background);
            component.paintEntireComponent (g, true);
        }
        renderer.flush();
        glyphs = std::move (renderer.glyphs);
        runs = std::move (renderer.runs);
    }

    using Kind = LegibilityFinding::Kind;
    std::vector<bool> cut (runs.size(), false);

    // A glyph drawn in parts (each through its own clip, in a colour for the ground under it)
    // is whole when its parts add up.
    std::map<juce::String, std::pair<int, int>> parts;   // inked, shown
    auto keyOf = [] (const GlyphMark& m) { return m.character + "@" + m.box.toString(); };
    for (const auto& m : glyphs)
    {
        auto& [inked, shown] = parts[keyOf (m)];
        inked = juce::jmax (inked, m.inked);
        shown += m.shown;
    }
    for (const auto& m : glyphs)
    {
        const auto& [inked, shown] = parts[keyOf (m)];
        const int missing = inked - shown;
        const bool scrolledAway = std::any_of (scrollWindows.begin(), scrollWindows.end(),
                                               [&] (const auto& w) { return w.scrolledAway (m.box); });
        if (missing >= 2 && (float) missing > 0.1f * (float) inked && ! scrolledAway)
            cut[m.run] = true;
    }

    for (size_t i = 0; i < runs.size(); ++i)
    {
        const auto& run = runs[i];
        const auto text = run.text.trim();
        if (run.shown == 0 || text.isEmpty())
            continue;   // nobody sees it
        if (run.capHeight < rules.minimumCapHeight - capHeightRounding)
            legibility.push_back ({ Kind::small, text, "capitals " + juce::String (run.capHeight, 1) + " px, under "
                                                        + juce::String (rules.minimumCapHeight, 1) + " px",
                                    run.area });
        if (cut[i])
            legibility.push_back ({ Kind::cut, text, "part of it clipped away", run.area });
        if (endsInDots (text) && ! rules.dottedTexts.contains (withoutBlanks (text)))
            legibility.push_back ({ Kind::ellipsis, text, "shortened to fit", run.area });
        const float lostShare = (float) run.lost / (float) run.shown;
        if (lostShare >= rules.lostShare && lostShare <= 1.0f - rules.lostShare)
            legibility.push_back ({ Kind::twoGrounds, text,
                                    juce::String (juce::roundToInt (100.0f * lostShare)) + "% of it on a ground under "
                                        + juce::String (rules.minimumContrast, 1) + ":1",
                                    run.area });
    }

    // Text over text: glyphs of two runs sharing much of their boxes. The same glyph drawn again
    // at (nearly) the same place is a text drawn in parts or with a shadow; small glyphs packed
    // tight share a little of their boxes with their neighbours.
    std::set<std::pair<size_t, size_t>> reported;
    for (size_t a = 0; a < glyphs.size(); ++a)
        for (size_t b = a + 1; b < glyphs.size(); ++b)
        {
            const auto& ga = glyphs[a];
            const auto& gb = glyphs[b];
            if (ga.run == gb.run || ga.shown == 0 || gb.shown == 0 || ! ga.box.intersects (gb.box))
                continue;
            if (ga.character == gb.character && std::abs (ga.box.getX() - gb.box.getX()) <= 2 && std::abs (ga.box.getY() - gb.box.getY()) <= 2)
                continue;
            if (runs[ga.run].text == runs[gb.run].text && runs[ga.run].area == runs[gb.run].area)
                continue;   // one text drawn in parts, each through its own clip
            const auto common = ga.box.getIntersection (gb.box);
            const auto smaller = juce::jmin (ga.box.getWidth() * ga.box.getHeight(), gb.box.getWidth() * gb.box.getHeight());
            if (common.getWidth() * common.getHeight() * 4 < smaller)
                continue;
            if (! reported.insert ({ ga.run, gb.run }).second)
                continue;
            legibility.push_back ({ Kind::overlap, runs[gb.run].text.trim(), "over \"" + runs[ga.run].text.trim() + "\"",
                                    runs[ga.run].area.getUnion (runs[gb.run].area) });
        }
}

std::vector<ContrastFinding> TextProbe::takeContrastFindings()
{
    return std::exchange (contrast, {});
}

std::vector<LegibilityFinding> TextProbe::takeLegibilityFindings()
{
    return std::exchange (legibility, {});
}

double TextProbe::ratio (juce::Colour a, juce::Colour b)
{
    return contrastRatio (a, b);
}
