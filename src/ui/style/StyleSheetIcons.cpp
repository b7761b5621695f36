// The skin's 83 icons. Paths live in small nominal boxes; users fit them into their own bounds,
// so only shapes and proportions matter. Icons coloured from the palette follow every rebuild.

#include "ui/style/StyleSheet.h"

#include <cmath>
#include <optional>

namespace
{
using juce::Colour;
namespace Colours = juce::Colours;
using juce::Path;

/** Width of the quads that stand for single lines: thin, so the fill reads as a core line. */
constexpr float lineCore = 0.5f;

// Adds a closed four-cornered quad, not an open stroke, so the line shows under a fill as well as
// an outline. An outline is centred on the quad's edges: with thickness 5, the 0.5 core becomes a
// bar about 5.5 wide that also reaches 2.5 past both ends.
void line (Path& p, float x1, float y1, float x2, float y2)
{
    p.addLineSegment ({ x1, y1, x2, y2 }, lineCore);
}

/** Sets an icon's path and, where given, its outline colour, fill and outline thickness. */
struct IconStyle
{
    // An empty optional means "leave the drawable's current value alone", which differs from
    // passing a transparent colour. FillType rather than Colour lets gradients through as well.
    std::optional<juce::FillType> stroke, fill;
    std::optional<float> thickness;
};

// Applies just the parts of the style that are set and then replaces the path. Because the icons
// are rebuilt in place, a part left empty keeps its value from before the call, including one set
// by an earlier build.
void setIcon (juce::DrawablePath& icon, const Path& path, IconStyle style)
{
    if (style.stroke)
        icon.setStrokeFill (*style.stroke);
    if (style.fill)
        icon.setFill (*style.fill);
    if (style.thickness)
        icon.setStrokeThickness (*style.thickness);
    icon.setPath (path);
}

// Sets all three parts. Pass transparentBlack as the fill to get an outline with nothing inside.
IconStyle st (Colour stroke, Colour fill, float thickness) { return { stroke, fill, thickness }; }
// Leaves the fill untouched. That suits shapes made of `line` quads, where the outline is painted
// over the thin core and hides whatever colour the fill has.
IconStyle stroked (Colour stroke, float thickness) { return { stroke, std::nullopt, thickness }; }
// Changes the path alone; colours and thickness stay as the drawable already holds them.
IconStyle plain() { return {}; }

// Takes alpha as 0 to 255, so 0x80 is about half and 0x4c about 30 percent. The cast selects the
// byte overload, since a plain int would be ambiguous with the float one; values outside the range
// would wrap.
Colour withAlpha (Colour c, int alpha) { return c.withAlpha ((juce::uint8) alpha); }

//==============================================================================
Path powerSymbol()
{
    Path p;
    // Angles run clockwise from twelve o'clock, so starting at 0.6 and stopping 0.6 short of a
    // full turn leaves a gap of 1.2 radians, about 69 degrees, centred on the top where the
    // vertical bar sits.
    p.addCentredArc (10.0f, 10.0f, 10.0f, 10.0f, 0.0f, 0.6f, juce::MathConstants<float>::twoPi - 0.6f, true);
    line (p, 10.0f, 0.0f, 10.0f, 10.0f);
    return p;
}

Path bolt()
{
    Path p;
    p.startNewSubPath (5.0f, 0.0f);
    // The first entry names its type so that the list deduces Point<float>; the braced pairs after
    // it then convert. The same pattern is used in the other outlines built from point lists.
    for (auto pt : { juce::Point<float> (0, 11), { 6, 11 }, { 2, 25 }, { 12, 8 }, { 8, 8 }, { 10, 0 } })
        p.lineTo (pt);
    p.closeSubPath();
    return p;
}

Path circle (float size)
{
    Path p;
    p.addEllipse (0.0f, 0.0f, size, size);
    return p;
}

Path layers()
{
    Path p;
    p.addQuadrilateral (10, 0, 0, 5, 10, 10, 20, 5);
    // Two open chevrons repeat the lower edges of the diamond, 5 units apart: y = 10 gives (0,10),
    // (10,15), (20,10). They read as sheets lying beneath the top one.
    for (float y : { 10.0f, 15.0f })
    {
        line (p, 0, y, 10, y + 5);
        line (p, 10, y + 5, 20, y);
    }
    return p;
}

Path playTriangle()
{
    Path p;
    p.addTriangle (0, 0, 0, 40, 35, 20);
    return p;
}

Path pauseBars()
{
    Path p;
    line (p, 5, 0, 5, 20);
    line (p, 15, 0, 15, 20);
    return p;
}

Path download()
{
    Path p;
    line (p, 10, 0, 10, 10);
    line (p, 10, 10, 7, 7);
    line (p, 10, 10, 13, 7);
    line (p, 5, 12, 15, 12);
    return p;
}

Path square (float size)
{
    Path p;
    p.addRectangle (0.0f, 0.0f, size, size);
    return p;
}

// Adds a bar at x = 35, exactly where the triangle's tip ends, so the two touch.
Path playToEnd()
{
    auto p = playTriangle();
    line (p, 35, 0, 35, 40);
    return p;
}

// Not an exact mirror of `playToEnd`: the tip stops at x = 5, leaving a gap before the bar at x =
// 0, and the shape is 40 wide instead of 35.
Path backToStart()
{
    Path p;
    p.addTriangle (40, 0, 40, 40, 5, 20);
    line (p, 0, 0, 0, 40);
    return p;
}

Path tray (bool arrowDown)
{
    Path p;
    line (p, 0, 7, 0, 10);
    line (p, 0, 10, 10, 10);
    line (p, 10, 10, 10, 7);
    line (p, 5, 0, 5, 7);
    // The shaft spans y = 0 to 7 in both cases; the direction only moves the arrowhead. Down puts
    // the tip at 7 with barbs at 5, up puts the tip at 0 with barbs at 2, so the barbs trail the
    // tip by 2 either way.
    const float tip = arrowDown ? 7.0f : 0.0f, barb = arrowDown ? 5.0f : 2.0f;
    line (p, 5, tip, 3, barb);
    line (p, 5, tip, 7, barb);
    return p;
}

Path folder()
{
    Path p;
    p.startNewSubPath (0, 3);
    for (auto pt : { juce::Point<float> (3, 0), { 8, 0 }, { 11, 3 }, { 20, 3 }, { 20, 20 }, { 0, 20 } })
        p.lineTo (pt);
    p.closeSubPath();
    return p;
}

Path network()
{
    Path p;
    // The points are top-left corners, not centres. With a diameter of 5, the left node's right
    // edge is at (5, 12.5) and the other two have left edges at (20, 2.5) and (20, 22.5), which is
    // where the connecting lines meet them.
    for (auto c : { juce::Point<float> (0, 10), { 20, 0 }, { 20, 20 } })
        p.addEllipse (c.x, c.y, 5, 5);
    line (p, 5, 12.5f, 20, 2.5f);
    line (p, 5, 12.5f, 20, 22.5f);
    return p;
}

Path cross (float size)
{
    Path p;
    line (p, 0, 0, size, size);
    line (p, 0, size, size, 0);
    return p;
}

// A full ring with two arrowheads laid over it, both pointing clockwise. The heads stick out by 3
// on either side, so the bounds run from x = -3 to 23 and the ring is not what determines the
// fitted width.
Path circularArrows()
{
    Path p;
    p.addEllipse (0, 0, 20, 20);
    p.addTriangle (17, 8, 23, 8, 20, 13);  // right side, pointing down
    p.addTriangle (-3, 12, 3, 12, 0, 7);   // left side, pointing up
    return p;
}

Path target()
{
    Path p;
    // Subtracting half the diameter keeps the rings concentric on (6, 6): d = 12 starts at 0, d =
    // 9 at 1.5, d = 6 at 3 and d = 3 at 4.5.
    for (float d : { 12.0f, 9.0f, 6.0f, 3.0f })
        p.addEllipse (6 - d / 2, 6 - d / 2, d, d);
    return p;
}

Path noEntry()
{
    Path p;
    p.addEllipse (0, 0, 20, 20);
    line (p, 5, 15, 15, 5);
    return p;
}

// Built from three separate quads instead of one closed triangle, so a fill colours the edges and
// never the interior.
Path ramp()
{
    Path p;
    line (p, 0, 0, 0, 20);
    line (p, 0, 20, 20, 20);
    line (p, 0, 0, 20, 20);
    return p;
}

// Two opposed arrows with a single barb each, on the outer side. The upper barb reaches y = -3, so
// the bounds start above zero.
Path swap()
{
    Path p;
    line (p, 0, 5, 20, 5);
    line (p, 20, 5, 16, 8);
    line (p, 20, 0, 0, 0);
    line (p, 0, 0, 4, -3);
    return p;
}

Path chevrons (bool right, float width)
{
    Path p;
    const float half = width / 2;
    for (float x0 : { 0.0f, half })
    {
        // Each chevron is half the width, and the second starts where the first ends. Width 20
        // pointing right gives back and tip at 0 and 10, then 10 and 20; width 17 pointing left
        // gives 8.5 and 0, then 17 and 8.5.
        const float back = right ? x0 : x0 + half, tip = right ? x0 + half : x0;
        line (p, back, 0, tip, 10);
        line (p, tip, 10, back, 20);
    }
    return p;
}

Path window()
{
    Path p;
    p.addRectangle (0, 0, 20, 20);
    p.addRectangle (5, 5, 10, 10);
    return p;
}

Path list()
{
    Path p;
    for (float y : { 0.0f, 10.0f, 20.0f })
    {
        // A bullet just one unit long; the thick outline the list icons use swells it into a dot.
        line (p, 0, y, 1, y);
        line (p, 10, y, 25, y);
    }
    return p;
}

Path menuBars()
{
    Path p;
    // Bars are centred on y, so the first spans -2 to 2 and the bounds begin at -2.
    for (float y : { 0.0f, 10.0f, 20.0f })
        p.addRectangle (0, y - 2, 25, 4);
    return p;
}

// Three squares, each shifted by (4, -4) from the one before. They share one path and so one fill
// pass, which means a translucent fill does not get darker where they overlap.
Path copies()
{
    Path p;
    p.addRectangle (0, 10, 20, 20);
    p.addRectangle (4, 6, 20, 20);
    p.addRectangle (8, 2, 20, 20);
    return p;
}

// `to` ends the shaft and `tip` ends the head; they are separate so that the shaft can stop at or
// just inside the head's base rather than poking through the point.
Path arrow (juce::Point<float> from, juce::Point<float> to, juce::Point<float> tip,
            juce::Point<float> barbA, juce::Point<float> barbB)
{
    Path p;
    line (p, from.x, from.y, to.x, to.y);
    p.addTriangle (tip, barbA, barbB);
    return p;
}

Path house()
{
    Path p;
    p.startNewSubPath (10, 0);
    for (auto pt : { juce::Point<float> (4, 6), { 5, 6 }, { 5, 15 }, { 15, 15 }, { 15, 6 }, { 16, 6 } })
        p.lineTo (pt);
    p.closeSubPath();
    return p;
}

Path star()
{
    Path p;
    // Centred on the origin, so the bounds extend into negative coordinates. The seven points
    // alternate between radius 10 and radius 4, the first pointing straight up.
    p.addStar ({}, 7, 4.0f, 10.0f, 0.0f);
    return p;
}

Path keyboard()
{
    Path p;
    for (float x : { 0.0f, 8.0f, 16.0f })
        p.addRectangle (x, 0, 8, 15);
    // Short keys are 4 wide and straddle the joins between the long ones: the join at 8 gives a
    // key from 6 to 10.
    for (float x : { 8.0f, 16.0f })
        p.addRectangle (x - 2, 0, 4, 9);
    return p;
}

Path speaker()
{
    Path p;
    p.startNewSubPath (1, 3);
    for (auto pt : { juce::Point<float> (0, 3), { 0, 7 }, { 1, 7 }, { 6, 10 }, { 6, 0 } })
        p.lineTo (pt);
    p.closeSubPath();
    return p;
}

Path grid()
{
    Path p;
    p.addRoundedRectangle (0, 0, 15, 15, 2);
    for (float v : { 5.0f, 10.0f })
    {
        line (p, v, 0, v, 15);
        line (p, 0, v, 15, v);
    }
    return p;
}

// The plus spans just 5 to 15. A sub-path start with nothing drawn after it still extends the
// path's bounds, so without the two corner points a user fitting the icon would scale the plus up
// to about twice its intended size.
Path plusInBox()
{
    Path p;
    line (p, 10, 5, 10, 15);
    line (p, 5, 10, 15, 10);
    // Invisible corners force the nominal box to 20 x 20.
    p.startNewSubPath (0, 0);
    p.startNewSubPath (20, 20);
    return p;
}

Path document()
{
    Path p;
    p.startNewSubPath (0, 0);
    for (auto pt : { juce::Point<float> (7, 0), { 10, 3 }, { 10, 12 }, { 0, 12 } })
        p.lineTo (pt);
    p.closeSubPath();
    // These two lines complete the folded corner, whose diagonal from (7, 0) to (10, 3) is already
    // part of the page outline.
    line (p, 7, 0, 7, 3);
    line (p, 7, 3, 10, 3);
    return p;
}

Path padlock()
{
    Path p;
    p.addRoundedRectangle (0, 8, 20, 14, 2);
    // The shackle is left open, so no outline is drawn across its base at y = 8. A fill still
    // covers the area it encloses.
    p.startNewSubPath (2, 8);
    p.quadraticTo (2, 0, 10, 0);
    p.quadraticTo (18, 0, 18, 8);
    return p;
}

// Turns the "$" glyph of the given typeface into a path. The baseline is at y = 0, so most of the
// glyph has negative y; height 25 sets just the nominal scale, which fitting removes again.
Path dollar (juce::Typeface::Ptr face)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (juce::Font (face).withHeight (25.0f), "$", 0.0f, 0.0f);
    Path p;
    glyphs.createPath (p);
    return p;
}

Path tick()
{
    Path p;
    line (p, 0, 5, 5, 10);
    line (p, 5, 10, 10, 0);
    return p;
}

Path magnifier (bool withPlus)
{
    Path p;
    p.addEllipse (0, 0, 10, 10);
    // The handle starts on the rim: (8.5, 8.5) is about 4.95 from the centre at (5, 5), and the
    // radius is 5.
    line (p, 8.5f, 8.5f, 15, 15);
    if (withPlus)
    {
        line (p, 5, 2.5f, 5, 7.5f);
        line (p, 2.5f, 5, 7.5f, 5);
    }
    return p;
}

Path camera()
{
    Path p;
    p.startNewSubPath (0, 0);
    // This outline runs anticlockwise on screen while addEllipse runs clockwise. Under the path's
    // default non-zero winding the two cancel, so the lens becomes a hole. Reversing the point
    // order would fill it in, and the lens would vanish in an icon that relies on its fill.
    for (auto pt : { juce::Point<float> (0, 30), { 50, 30 }, { 50, 0 }, { 40, 0 }, { 35, -10 }, { 15, -10 }, { 10, 0 } })
        p.lineTo (pt);
    p.closeSubPath();
    p.addEllipse (15, 5, 20, 20);
    return p;
}

Path pouch()
{
    Path p;
    p.startNewSubPath (5, 20);
    p.quadraticTo (0, 15, 3.5f, 11);
    p.quadraticTo (10, 5, 17, 9.5f);
    p.quadraticTo (22, 14, 20.5f, 20);
    p.closeSubPath();
    return p;
}

Path box()
{
    Path p;
    // The front face; the lines that follow add the receding top and right side, sharing its
    // corners at (0, 0), (14, 3) and (14, 20).
    p.addQuadrilateral (0, 0, 0, 17, 14, 20, 14, 3);
    line (p, 0, 0, 3, 0);
    line (p, 3, 0, 18, 3);
    line (p, 18, 3, 18, 17);
    line (p, 18, 17, 14, 20);
    line (p, 14, 3, 18, 3);
    return p;
}

Path person()
{
    Path p;
    p.addEllipse (3, 1, 6, 7);
    p.startNewSubPath (0, 16);
    p.quadraticTo (6, 6, 10, 16);
    p.closeSubPath();
    return p;
}

// An open polyline: a steep rise to the peak at x = 2.5, a fall to half height, a level stretch
// from 6 to 10, then a slope back to the base. Left open, it gets no outline along the bottom.
Path envelope()
{
    Path p;
    p.startNewSubPath (0, 10);
    for (auto pt : { juce::Point<float> (2.5f, 0), { 6, 5 }, { 10, 5 }, { 15, 10 } })
        p.lineTo (pt);
    return p;
}

Path mixer()
{
    Path p;
    const float xs[] = { 5, 12, 19, 26 }, knobs[] = { 5, 13, 8, 10 };
    for (int i = 0; i < 4; ++i)
    {
        line (p, xs[i], 0, xs[i], 15);
        // The handle is centred on its track and on the knob position: 13 gives a rectangle from y
        // = 12 to 14.
        p.addRectangle (xs[i] - 2, knobs[i] - 1, 4, 2);
    }
    return p;
}

// Draws 40 values from the caller's generator and advances it, so the shape depends on the
// generator's state at the time of the call.
Path noise (juce::Random& random)
{
    Path p;
    // nextFloat lies in 0 to 1, so heights fall between -100 and 100.
    p.startNewSubPath (0, random.nextFloat() * 200.0f - 100.0f);
    for (int x = 1; x < 40; ++x)
        p.lineTo ((float) x, random.nextFloat() * 200.0f - 100.0f);
    p.lineTo (41, 0);
    // Stretches the trace to fill 200 x 100 without keeping proportions, so the highest and lowest
    // points touch the edges however the random values fell.
    p.scaleToFit (0, 0, 200, 100, false);
    return p;
}

Path sine()
{
    Path p;
    p.startNewSubPath (0, 0);
    // The last step, i = 19, reaches about 6.57 radians, slightly more than one full cycle. As y
    // grows downwards, the curve dips first.
    for (int i = 1; i < 20; ++i)
        p.lineTo ((float) i, 10.0f * std::sin (0.3456f * (float) i));
    return p;
}

// Walks once round the centre in 20 steps of 18 degrees, alternating between outer and inner
// radius.
Path gear()
{
    Path p;
    constexpr int teeth = 10;
    constexpr float outer = 10.0f, inner = 7.5f;
    for (int i = 0; i < teeth * 2; ++i)
    {
        const float r = (i % 2 == 0) ? outer : inner;
        const float a0 = juce::MathConstants<float>::twoPi * (float) i / (teeth * 2);
        const float a1 = juce::MathConstants<float>::twoPi * (float) (i + 1) / (teeth * 2);
        const juce::Point<float> c (10, 10);
        const auto pa = c.getPointOnCircumference (r, a0), pb = c.getPointOnCircumference (r, a1);
        if (i == 0)
            p.startNewSubPath (pa);
        else
            p.lineTo (pa);
        // `pa` to `pb` is the flat top of a tooth or the floor of a gap. The next step's `pa` has
        // the same angle but the other radius, so the line to it forms the flank; closing the
        // sub-path supplies the last one.
        p.lineTo (pb);
    }
    p.closeSubPath();
    p.addEllipse (7.5f, 7.5f, 5, 5);
    return p;
}

Path circularArrow()
{
    Path p;
    // Sweeps clockwise from the top to about 5.51 radians, or 316 degrees, leaving a gap at the
    // upper left. The arrowhead sits on the right side of the ring, pointing down along the sweep,
    // not at the arc's end.
    p.addCentredArc (10, 10, 10, 10, 0.0f, 0.0f, juce::MathConstants<float>::halfPi * 3.0f + 0.8f, true);
    p.addTriangle (17, 10, 20, 16, 23, 10);
    return p;
}

Path levelBars()
{
    Path p;
    const float tops[] = { 5, 2, 3, 6 };
    // Bars stand on y = 10 and grow upwards, hence the subtraction: a height of 5 ends at y = 5.
    for (int i = 0; i < 4; ++i)
        line (p, (float) (i * 2), 10, (float) (i * 2), 10 - tops[i]);
    return p;
}

// Level, then a small hump peaking at (12.5, 0), then a steep fall to a floor at y = 30. The curve
// stays open.
Path lowPass()
{
    Path p;
    p.startNewSubPath (0, 7);
    p.lineTo (8, 7);
    p.cubicTo (10, 7, 11, 0, 12.5f, 0);
    p.cubicTo (14, 0, 15, 10, 20, 30);
    p.lineTo (30, 30);
    return p;
}

// The control points mirror each other about x = 20, so flipping the curve horizontally would
// change nothing.
Path bandPass()
{
    Path p;
    p.startNewSubPath (0, 10);
    p.lineTo (5, 10);
    p.cubicTo (12, 10, 15, 0, 20, 0);
    p.cubicTo (25, 0, 28, 10, 35, 10);
    p.lineTo (40, 10);
    return p;
}

Path stepDown()
{
    Path p;
    p.startNewSubPath (0, 0);
    p.lineTo (10, 0);
    p.cubicTo (11, 0, 11, 10, 12, 10);
    p.lineTo (22, 10);
    return p;
}

Path pulse()
{
    Path p;
    p.startNewSubPath (0, 10);
    for (auto pt : { juce::Point<float> (10, 10), { 12, 0 }, { 15, 0 }, { 17, 10 }, { 27, 10 } })
        p.lineTo (pt);
    return p;
}

// Works on a copy, so the source path can be reused for its own icon.
Path mirrored (const Path& source, juce::AffineTransform t)
{
    auto p = source;
    p.applyTransform (t);
    return p;
}
} // namespace

//==============================================================================
void StyleSheet::buildIcons()
{
    // Palette colours are looked up on each call, so a palette change shows up in the icons after
    // this method runs again.
    const auto c00 = skin (skinColour00), c05 = skin (skinColour05), c06 = skin (skinColour06);
    const auto c20 = skin (skinColour20);
    const auto t = Colours::transparentBlack;

    setIcon (skinIcon00, powerSymbol(), st (Colours::grey, t, 4));
    setIcon (skinIcon01, powerSymbol(), st (Colours::gold, withAlpha (Colours::gold, 0x80), 4));
    setIcon (skinIcon02, bolt(), st (Colours::lightblue, withAlpha (Colours::lightblue, 0x4c), 2));
    setIcon (skinIcon03, circle (45), st (Colours::darkred, withAlpha (Colours::darkred, 0x80), 6));
    setIcon (skinIcon04, circle (45), st (Colours::darkred, Colours::red, 6));
    setIcon (skinIcon05, circle (45), st (Colour (0xffaa0000), t, 8));
    setIcon (skinIcon06, circle (45), st (Colours::red, Colours::blue, 8));
    setIcon (skinIcon07, layers(), st (Colours::darkred, withAlpha (Colours::red, 0x80), 2));
    setIcon (skinIcon08, playTriangle(), st (Colours::green, Colours::darkgreen, 3));
    setIcon (skinIcon09, pauseBars(), st (c06, t, 5));
    setIcon (skinIcon10, playTriangle(), st (Colours::green, Colours::lightgreen, 3));
    setIcon (skinIcon11, playTriangle(), st (Colours::lightgrey, t, 3));
    setIcon (skinIcon12, download(), st (Colours::darkgoldenrod, Colours::goldenrod, 1));
    setIcon (skinIcon13, square (16), st (Colours::blue, Colours::darkblue, 3));
    setIcon (skinIcon14, playToEnd(), st (Colours::green, t, 5));
    setIcon (skinIcon15, backToStart(), st (Colours::green, t, 5));
    setIcon (skinIcon16, square (16), st (Colours::skyblue, Colours::blue, 3));
    setIcon (skinIcon17, tray (false), st (Colours::white, t, 1));
    setIcon (skinIcon18, tray (true), st (Colours::white, t, 1));

    // Adds a plus to a local copy of the folder outline; skinIcon56 uses the plain one.
    auto newFolder = folder();
    line (newFolder, 5, 12, 15, 12);
    line (newFolder, 10, 7, 10, 17);
    setIcon (skinIcon19, newFolder, st (Colours::white, t, 1.5f));

    setIcon (skinIcon20, network(), st (c06, c00, 1));
    setIcon (skinIcon21, cross (25), stroked (c06, 6));
    setIcon (skinIcon22, circularArrows(), st (Colours::darkgreen, t, 3));
    setIcon (skinIcon23, circularArrows(), st (c06, t, 3));
    setIcon (skinIcon24, circularArrows(), st (Colours::yellowgreen, t, 3));
    setIcon (skinIcon25, target(), st (Colours::white, t, 2));
    setIcon (skinIcon26, target(), st (c06, t, 2));
    setIcon (skinIcon27, target(), st (Colours::yellowgreen, t, 2));
    setIcon (skinIcon28, noEntry(), st (c06, t, 4));
    setIcon (skinIcon29, noEntry(), st (Colours::red, t, 3));
    setIcon (skinIcon30, ramp(), stroked (c20, 4));
    setIcon (skinIcon31, ramp(), stroked (Colours::goldenrod, 4));

    // Gradient points are in the path's own coordinates. The arrows reach down to y = 8 of the 20
    // units, so brightness goes from 0.8 to about 0.56 and never gets near 0.2.
    const juce::ColourGradient swapShade (Colours::grey.withBrightness (0.8f), 0, 0,
                                          Colours::grey.withBrightness (0.2f), 0, 20, false);
    setIcon (skinIcon32, swap(), { juce::FillType (swapShade), std::nullopt, 1.0f });

    setIcon (skinIcon33, chevrons (true, 20), stroked (c06, 3));
    setIcon (skinIcon34, chevrons (true, 20), stroked (Colours::lightblue, 3));
    setIcon (skinIcon35, chevrons (false, 17), stroked (c06, 3));
    setIcon (skinIcon36, chevrons (false, 17), stroked (Colours::lightblue, 3));
    setIcon (skinIcon37, window(), st (c06, t, 1));
    setIcon (skinIcon38, list(), st (Colours::grey, t, 4));
    setIcon (skinIcon39, list(), st (Colours::gold, t, 4));
    setIcon (skinIcon40, menuBars(), st (Colours::lightblue, Colours::lightblue, 1.5f));
    setIcon (skinIcon41, copies(), st (Colours::grey, withAlpha (Colours::grey, 0x54), 2));
    setIcon (skinIcon42, copies(), st (Colours::lemonchiffon, withAlpha (Colours::lemonchiffon, 0x80), 2));

    const auto up = arrow ({ 10, 20 }, { 10, 5 }, { 10, 0 }, { 13.5f, 6 }, { 6.5f, 6 });
    // The shaft stops exactly at the head's base here, whereas in `up` it runs one unit into the
    // head.
    const auto down = arrow ({ 10, 0 }, { 10, 15 }, { 10, 20 }, { 13.5f, 15 }, { 6.5f, 15 });
    setIcon (skinIcon43, up, st (Colours::white, t, 5));
    setIcon (skinIcon44, arrow ({ 0, 10 }, { 10, 10 }, { 15, 10 }, { 10, 5 }, { 10, 15 }), st (Colours::white, t, 5));
    setIcon (skinIcon45, up, st (Colours::goldenrod, t, 5));
    setIcon (skinIcon46, down, st (Colours::white, t, 5));
    setIcon (skinIcon47, down, st (Colours::goldenrod, t, 5));
    setIcon (skinIcon48, house(), st (Colours::lightblue, withAlpha (Colours::lightblue, 0x4c), 2));
    setIcon (skinIcon49, house(), st (Colours::gold, withAlpha (Colours::gold, 0x4c), 5));
    setIcon (skinIcon50, star(), st (Colours::lightblue, withAlpha (Colours::lightblue, 0x80), 2));
    setIcon (skinIcon51, keyboard(), st (Colours::lightgreen, t, 1));
    setIcon (skinIcon52, speaker(), st (Colours::salmon, Colours::salmon.withBrightness (0.5f), 1.5f));
    setIcon (skinIcon53, grid(), st (Colours::lightgrey, t, 1));
    setIcon (skinIcon54, plusInBox(), st (c05, c05.withAlpha ((juce::uint8) 0), 0));
    setIcon (skinIcon55, cross (10), st (Colours::lightblue, t, 2));
    setIcon (skinIcon56, folder(), st (Colours::white, t, 1.5f));
    setIcon (skinIcon57, document(), st (Colours::white, t, 1));
    setIcon (skinIcon58, padlock(), st (Colours::gold, withAlpha (Colours::gold, 0x80), 2));
    // Reads the semi-bold typeface, so `typefaces` must be set up before this method runs. The
    // outline thickness is left as it is.
    setIcon (skinIcon59, dollar (typefaces->semiBold), { Colours::green, Colours::green, std::nullopt });
    setIcon (skinIcon60, tick(), { Colours::green, Colours::green, std::nullopt });
    setIcon (skinIcon61, magnifier (false), st (Colours::white, t, 1));
    setIcon (skinIcon62, magnifier (true), st (Colours::white, t, 1));
    setIcon (skinIcon63, camera(), { std::nullopt, Colours::deepskyblue.withSaturation (0.6f), std::nullopt });
    setIcon (skinIcon64, pouch(), st (Colours::beige, withAlpha (Colours::beige, 0x99), 2));
    setIcon (skinIcon65, box(), st (Colours::white, t, 1));
    setIcon (skinIcon66, person(), st (Colours::lightgrey, withAlpha (Colours::grey, 0x80), 1));
    setIcon (skinIcon67, envelope(), st (Colours::orange, t, 1));
    setIcon (skinIcon68, mixer(), st (Colours::lightgrey, t, 2));
    // Takes fresh values from `iconNoise` on each build, and leaves the colours alone.
    setIcon (skinIcon69, noise (iconNoise), plain());
    setIcon (skinIcon70, sine(), st (Colours::white, t, 1));

    // Runs from y = 0 to 10, the exact height of the square, so the full range from red to blue is
    // visible. Fill and outline share it and blend into each other.
    const juce::ColourGradient redToBlue (Colours::red, 0, 0, Colours::blue, 0, 10, false);
    setIcon (skinIcon71, square (10), { juce::FillType (redToBlue), juce::FillType (redToBlue), 2.0f });

    setIcon (skinIcon72, gear(), st (Colours::grey, withAlpha (Colours::grey, 0x99), 1.2f));
    setIcon (skinIcon73, circularArrow(), st (Colours::lightgreen, t, 4));
    setIcon (skinIcon74, levelBars(), plain());
    // skinIcon75 stays empty.

    const auto lp = lowPass(), bp = bandPass(), step = stepDown();
    setIcon (skinIcon76, lp, plain());
    // Negating x moves the curve to -30 to 0. Being off the origin does no harm, because users fit
    // the icon by its bounds.
    setIcon (skinIcon77, mirrored (lp, juce::AffineTransform::scale (-1.0f, 1.0f).translated (0.0f, -20.0f)), plain());
    setIcon (skinIcon78, bp, plain());
    // Flips top to bottom: y becomes 30 - y, so the peak at 0 lands at 30 and the shoulders at 10
    // land at 20, turning the hump into a dip.
    setIcon (skinIcon79, mirrored (bp, juce::AffineTransform::scale (1.0f, -1.0f).translated (0.0f, 30.0f)), plain());
    setIcon (skinIcon80, step, plain());
    // Here y becomes 20 - y: the start moves from 0 to 20 and the end stays at 10, so the step
    // goes up on screen.
    setIcon (skinIcon81, mirrored (step, juce::AffineTransform::scale (1.0f, -1.0f).translated (0.0f, 20.0f)), plain());
    setIcon (skinIcon82, pulse(), plain());
}
