// How a QV_Slider draws itself: large or small knob, horizontal or vertical fader, level bars.

#include "ui/style/QV_Slider.h"

#include "ui/style/DisplayInfo.h"
#include "ui/style/PaintHelpers.h"
#include "ui/style/SkinColours.h"

#include <cmath>

namespace
{
using juce::Colour;
namespace Colours = juce::Colours;

constexpr float pi = juce::MathConstants<float>::pi;
/** Knob travel runs from 7:30 through the top to 4:30. */
constexpr float startAngle = 5.0f * pi / 4.0f, travelAngle = 3.0f * pi / 2.0f;

/** Half width of the knob's pointer wedge, in radians. */
constexpr float largePointerHalf = 0.09f, smallPointerHalf = 0.05f;

float angleOf (float x) { return startAngle + x * travelAngle; }

/** A standing fader's cap: a fifth of the fader's height, at least 10 px. */
float verticalCapHeight (float faderHeight) { return juce::jmax (10.0f, faderHeight / 5.0f); }

// Builds a ring piece inside the square area. inner is the hole's size as a proportion of the
// outer circle, so 0.6 leaves a band from 0.6 to 1.0 of the radius.
juce::Path segment (juce::Rectangle<float> area, float from, float to, float inner)
{
    juce::Path p;
    // Sorting the ends lets callers pass them in either order: the arcs from the live value or the
    // modulation base to the pointer can run both ways.
    if (from > to)
        std::swap (from, to);
    p.addPieSegment (area, from, to, inner);
    return p;
}

juce::Rectangle<float> squareAround (juce::Point<float> centre, float d)
{
    return juce::Rectangle<float> (d, d).withCentre (centre);
}

/** A gradient whose ends may coincide (a value of 0): JUCE needs them apart. */
juce::ColourGradient linear (Colour a, juce::Point<float> p0, Colour b, juce::Point<float> p1)
{
    if (p0.getDistanceFrom (p1) < 0.5f)
        p1 = p0 + juce::Point<float> (0.5f, 0.0f);
    return juce::ColourGradient (a, p0, b, p1, false);
}

juce::ColourGradient radial (Colour a, juce::Point<float> p0, Colour b, juce::Point<float> p1)
{
    // In a radial gradient the distance between the points is the radius, so coinciding points
    // would give a radius of 0. Moving the second one diagonally leaves about 0.7 px and keeps the
    // centre in place.
    if (p0.getDistanceFrom (p1) < 0.5f)
        p1 = p0 + juce::Point<float> (0.5f, 0.5f);
    return juce::ColourGradient (a, p0, b, p1, true);
}
} // namespace

//==============================================================================
float QV_Slider::liveProportion() const
{
    // The shared value is dereferenced unchecked: paint calls this only after hasSharedValue has
    // passed, and another caller must make the same test first.
    auto* shared = param->getSharedValue();
    const float p = param->getNormalisableRange().convertTo0to1 (shared->value.load());
    // The pointer is mirrored for an inverted parameter: keep the live value beside it.
    return param->invertedFlag ? 1.0f - p : p;
}

// Tells where the slider's centre lies in the user area, as -1..1 on each axis with 0 in the
// middle. The knob painters shift their caps by it, so knobs near a screen edge seem to lean
// outwards. In an area 1920 px wide starting at 0, a centre at x = 1440 gives (1440 - 960) / 960 =
// 0.5.
juce::Point<float> QV_Slider::screenOffset() const
{
    const auto area = DisplayInfo::getUserAreaFor (*this);
    const auto centre = DisplayInfo::getScreenCentre (*this).toFloat();
    const auto areaCentre = area.toFloat().getCentre();
    // The lower bound of 1 keeps an empty area from causing a division by zero below.
    const float halfW = juce::jmax (1.0f, (float) area.getWidth() / 2.0f);
    const float halfH = juce::jmax (1.0f, (float) area.getHeight() / 2.0f);
    return { juce::jlimit (-1.0f, 1.0f, (centre.x - areaCentre.x) / halfW),
             juce::jlimit (-1.0f, 1.0f, (centre.y - areaCentre.y) / halfH) };
}

// Derives the three colours that the form painters read from the fields, so it has to run before
// them in each paint. The steps build on one another: base colours first, then hover or disabled,
// and the learn tint last so that it shows in either state. It tests hasSharedValue itself because
// paint calls it before its own test.
void QV_Slider::computeColours()
{
    const auto c20 = findColour (skinColour20);
    const int m = juce::jmax (c20.getRed(), c20.getGreen(), c20.getBlue());
    // The strongest channel of the skin colour sets the working brightness: 0 gives 0.65, 255
    // gives 0.85. Even a black skin colour therefore yields a visible fill.
    const float L = juce::jlimit (0.65f, 0.85f, 0.65f + 0.2f * (float) m / 255.0f);

    Colour base = c20;
    // White stands for "no accent", which is also the result when there is no shared value; the
    // fill then comes from the skin colour alone.
    const auto accent = hasSharedValue() ? param->getSharedValue()->accentColour : Colours::white;
    if (accent != Colours::white)
    {
        fillColour = c20.interpolatedWith (accent, 0.5f).withBrightness (L).withSaturation (0.75f);
        // The shade takes only a quarter of the accent where the fill takes half, and the deep
        // colour below takes none.
        base = c20.interpolatedWith (accent, 0.25f);
    }
    else
    {
        fillColour = c20.withBrightness (L);
    }
    shadeColour = base.withBrightness (0.5f * L);
    deepColour = c20.withBrightness (0.15f * L);

    const bool enabled = isEnabledWithParents (*this);
    // Passing true counts the mouse over child components as hovering too. A disabled slider gets
    // no hover highlight.
    if (enabled && isMouseOverOrDragging (true))
        for (auto* c : { &fillColour, &shadeColour, &deepColour })
            *c = c->withMultipliedBrightness (1.3f);
    if (! enabled)
        for (auto* c : { &fillColour, &shadeColour, &deepColour })
            *c = c->withAlpha ((juce::uint8) 0x80);

    if (hasSharedValue() && param->learnArmed)
    {
        // Orange shows that the parameter already has a mapping while learn waits, green that it
        // has none yet.
        const auto glowColour = param->getNumMappings() > 0 ? Colours::orange : Colours::green;
        for (auto* c : { &fillColour, &shadeColour, &deepColour })
            *c = c->interpolatedWith (glowColour, 0.3f);
    }
}

void QV_Slider::paint (juce::Graphics& g)
{
    refreshColors();
    const int w = getWidth(), h = getHeight();
    if (w < 5 || h < 5)
        return;

    computeColours();
    if (! hasSharedValue())
    {
        // Without a shared value only a half-transparent plate is drawn. Returning here is what
        // allows everything below to dereference the shared value.
        g.setColour (findColour (skinColour34).withAlpha ((juce::uint8) 0x80));
        g.fillRect (2, 2, w - 4, h - 4);
        return;
    }

    // p is the live value, moved by LFO or modulation, while pointer further down is the
    // parameter's own value. Faders show only p, knobs show both, and the bars fetch the two
    // values themselves.
    const float p = liveProportion();
    switch (getForm())
    {
        case Form::horizontalBar: paint_bar_horizontal (g); return;
        case Form::verticalBar: paint_bar_vertical (g); return;
        case Form::horizontalFader: paintHorizontalFader (g, p); return;
        case Form::verticalFader: paintVerticalFader (g, p); return;
        case Form::largeKnob:
        case Form::smallKnob: break;
    }

    const float pointer = param->getValue();
    // A NaN or infinite value would end up in the path angles, so the knob is left undrawn.
    if (! std::isfinite (pointer))
        return;
    const auto centre = getKnobCentre();
    const float r = getKnobRadius();
    if (r <= 0.0f)
        return;
    // Both knob forms arrive here and the radius alone picks the painter, not the Form value.
    if (r < 12.0f)
        paintSmallKnob (g, centre, r, pointer, p);
    else
        paintLargeKnob (g, centre, r, pointer, p);
}

// Paints from back to front: track, value arc, range and movement arcs, shadow, cap, pointer. Each
// layer partly covers the earlier ones, so the order decides what stays visible.
void QV_Slider::paintLargeKnob (juce::Graphics& g, juce::Point<float> centre, float r, float pointer, float p)
{
    const float d = 2.0f * r, w = (float) getWidth(), h = (float) getHeight();
    const auto knob = squareAround (centre, d);
    const auto inset = knob.reduced (d / 20.0f);
    const float pointerAngle = angleOf (pointer);
    auto* shared = param->getSharedValue();

    // Track.
    const auto wellColour = findColour (skinColour34).withAlpha ((juce::uint8) 0xb2);
    // The track takes on more of the fill colour as the live value rises: 10 % at p = 0, 70 % at p
    // = 1.
    const auto mid = wellColour.interpolatedWith (fillColour, 0.1f + 0.6f * p);
    auto track = radial (mid, centre, wellColour, centre + juce::Point<float> (0.75f * r, 0.75f * r));
    track.addColour (0.5, mid);
    g.setGradientFill (track);
    g.fillPath (segment (knob, startAngle, startAngle + travelAngle, 0.6f));

    // Value arc.
    g.setColour (fillColour.withBrightness (0.5f + 0.5f * p));
    // The inset square has a radius of 0.9 r, so this arc covers 0.72 r to 0.9 r and leaves the
    // track visible on both sides.
    g.fillPath (segment (inset, startAngle, pointerAngle, 0.8f));

    // Narrowed range.
    const auto& full = shared->getFullRange();
    const auto& current = shared->getCurrentRange();
    if (current.start != full.start || current.end != full.end)
    {
        g.setColour (Colours::yellow.withAlpha ((juce::uint8) 0x4c));
        // Both limits go through the full range, so the arc sits on the scale of the whole travel.
        // With a linear full range of 0..10 narrowed to 2..5, it runs from proportion 0.2 to 0.5,
        // that is from 279° to the top.
        g.fillPath (segment (inset, angleOf (full.convertTo0to1 (current.start)), angleOf (full.convertTo0to1 (current.end)), 0.8f));
    }

    if (param->isAutomating())
    {
        g.setColour (fillColour.withAlpha ((juce::uint8) 0xbf));
        // Spans the gap between the live value and the pointer, so its length shows how far the
        // value has been moved.
        g.fillPath (segment (knob, angleOf (p), pointerAngle, 0.6f));
    }
    if (param->isModulating())
    {
        g.setColour (fillColour.withSaturation (0.5f).withBrightness (0.7f));
        // modBase goes straight into angleOf, so it is read as a 0..1 proportion and not as a
        // plain value.
        g.fillPath (segment (knob, angleOf (param->modBase.load()), pointerAngle, 0.6f));
    }

    // Drop shadow.
    const auto shadow = deepColour.withAlpha (1.0f).withRotatedHue (0.1f).withSaturation (1.0f).withMultipliedBrightness (0.5f);
    const auto shadowStart = centre + juce::Point<float> (r / 5.0f, r / 5.0f);
    // Keeps the end of the fade within the component: it lies at least 7.5 px plus r / 5 above the
    // lower edge, and at least r / 5 inside half the width.
    const float s = juce::jmin (h - 7.5f - centre.y - r / 5.0f, w / 2.0f - r / 5.0f);
    g.setGradientFill (radial (shadow.withBrightness (0.0f), shadowStart, shadow.withAlpha (0.0f),
                               centre + juce::Point<float> (s, s)));
    // Fills the whole component with the gradient, which is fully transparent beyond its radius.
    // It must come before the cap, which would otherwise be darkened as well.
    g.fillAll();

    // Cap.
    const auto cap = knob.reduced (d / 6.0f);
    auto body = linear (shadeColour, { 0.0f, 0.0f }, deepColour, { p * w, 0.0f });
    // The deep colour is reached before the gradient's end, and later as the value grows: the stop
    // is at 0.2 for p = 0 and 0.99 for p = 1. At p = 0.5 it is 0.595 of half the width, about 0.3
    // w.
    body.addColour (juce::jlimit (0.0, 1.0, 0.2 + 0.79 * p), deepColour);
    g.setGradientFill (body);
    g.fillEllipse (cap);

    g.setGradientFill (linear (shadeColour.withMultipliedBrightness (0.7f + 0.4f * p), { 0.0f, 0.0f },
                               shadeColour.withMultipliedBrightness (0.7f + 0.7f * p), { w, 0.0f }));
    g.fillPath (segment (cap, startAngle, pointerAngle, 0.1f));

    const auto n = screenOffset();
    // Only the top face moves, by up to 4.5 px sideways and 3 px vertically; the cap body beneath
    // stays centred, which gives the impression of depth.
    const auto top = cap.translated (4.5f * n.x, 3.0f * n.y);
    g.setColour (shadeColour);
    g.fillEllipse (top);

    g.setGradientFill (radial (fillColour, top.getTopLeft(), deepColour.withAlpha ((juce::uint8) 0x80),
                               { 0.6f * w + 3.0f * n.x, 0.6f * h + 2.0f * n.y }));
    g.fillPath (segment (top, 0.0f, 2.0f * pi, 0.85f));

    g.setColour (fillColour.withMultipliedSaturation (0.5f));
    // Drawn last so that nothing covers it. The wedge is 0.18 rad wide (about 10°) and reaches
    // from half the top's radius to its rim.
    g.fillPath (segment (top, pointerAngle - largePointerHalf, pointerAngle + largePointerHalf, 0.5f));
}

// Shows the pointer only: the live proportion is left unnamed, and the range, automation and
// modulation arcs of the large knob are not drawn at this size.
void QV_Slider::paintSmallKnob (juce::Graphics& g, juce::Point<float> centre, float r, float pointer, float)
{
    const float d = 2.0f * r, w = (float) getWidth(), h = (float) getHeight();
    const auto knob = squareAround (centre, d);
    const float pointerAngle = angleOf (pointer);

    const auto ring = deepColour.withBrightness (0.05f).withAlpha (1.0f);
    g.setGradientFill (radial (ring, { 0.7f * w, 0.7f * h }, ring.withAlpha (0.0f), { w, h }));
    g.fillPath (segment (knob, 0.0f, 2.0f * pi, 0.7f));

    const auto disc = knob.reduced (d / 4.0f);
    g.setGradientFill (radial (deepColour.withBrightness (0.35f), { 0.0f, 0.0f }, deepColour.withBrightness (0.01f), { w, h }));
    g.fillEllipse (disc);

    const auto n = screenOffset();
    const auto cap = disc.translated (4.0f * n.x, 3.0f * n.y);
    g.setColour (deepColour);
    g.fillEllipse (cap);

    g.setGradientFill (radial (shadeColour.withMultipliedBrightness (1.33f), cap.getTopLeft(), shadeColour.withAlpha (0.0f),
                               juce::Point<float> (0.6f * w + 4.0f * n.x, 0.6f * h + 3.0f * n.y)));
    g.fillPath (segment (cap, 0.0f, 2.0f * pi, 0.85f));

    g.setColour (fillColour);
    g.fillPath (segment (cap, pointerAngle - smallPointerHalf, pointerAngle + smallPointerHalf, 0.5f));
}

//==============================================================================
void QV_Slider::paintHorizontalFader (juce::Graphics& g, float p)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // Undoes the mirroring of liveProportion, so the cap follows the unmirrored value: 0.2 on an
    // inverted parameter arrives as p = 0.8 and becomes 0.2 again.
    const float v = param->invertedFlag ? 1.0f - p : p;
    const auto c00 = findColour (skinColour00), c01 = findColour (skinColour01);
    const auto c20 = findColour (skinColour20), c34 = findColour (skinColour34);

    const auto track = faderTrack();
    g.setColour (c34.withAlpha ((juce::uint8) 0xbf));
    g.fillRoundedRectangle (track, 5.0f);
    g.setGradientFill (linear (c00, { 0.0f, track.getY() }, c01, { 0.0f, track.getBottom() }));
    g.drawRoundedRectangle (track, 5.0f, 1.0f);

    // Centres the 12 px cap on the value and stops it at both ends. With w = 100, v = 0.5 gives x
    // = 44, v = 0.03 gives 0 and v = 1 gives 88, so the cap ends exactly at the right edge.
    const float x = v * w < 6.0f ? 0.0f : juce::jmin (w - 6.0f, v * w) - 6.0f;
    const juce::Rectangle<float> thumb (x, 1.0f, 12.0f, h - 2.0f);
    g.setColour (c00);
    g.fillRoundedRectangle (thumb, 5.0f);
    g.setGradientFill (linear (c20, { 0.0f, thumb.getY() }, c34, { 0.0f, thumb.getBottom() }));
    g.drawRoundedRectangle (thumb, 5.0f, 1.0f);
    // The same gradient reversed, one pixel further in, gives the cap a bevelled edge.
    g.setGradientFill (linear (c34, { 0.0f, thumb.getY() }, c20, { 0.0f, thumb.getBottom() }));
    g.drawRoundedRectangle ({ x + 1.0f, 2.0f, 10.0f, h - 4.0f }, 4.0f, 1.0f);
}

void QV_Slider::paintVerticalFader (juce::Graphics& g, float p)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    if (h < 10.0f)
        return;
    // Measured from the top, and also free of the inversion: an unmirrored value of 0.2 gives 0.8
    // whether or not the parameter is inverted.
    const float v = param->invertedFlag ? p : 1.0f - p;
    const auto c00 = findColour (skinColour00), c20 = findColour (skinColour20), c34 = findColour (skinColour34);

    const auto track = faderTrack();
    g.setColour (c34.withAlpha ((juce::uint8) 0xbf));
    g.fillRoundedRectangle (track, 5.0f);
    const float b = (float) juce::jmax (c34.getRed(), c34.getGreen(), c34.getBlue()) / 255.0f;
    // Wraps a brightness above 1 round to the dark end, so a bright groove still gets a visible
    // outline: b = 0.9 gives 0.1 and 0.4, b = 0.2 gives 0.4 and 0.7.
    auto frac = [] (float x) { return x - std::floor (x); };
    g.setGradientFill (linear (c34.withBrightness (frac (b + 0.2f)), track.getTopLeft(),
                               c34.withBrightness (frac (b + 0.5f)), track.getBottomRight()));
    g.drawRoundedRectangle (track, 3.0f, 1.3f);

    const float t = verticalCapHeight (h);
    const float above = labelStripBottom();
    // y is the cap's centre, held so that the cap stays 1 px clear of the label strip and of the
    // lower edge. With h = 100, t = 20 and a strip of 12, it stays within 23..89. The inner jmax
    // keeps the limits in order on a very low fader: at h = 10 they would be 6 and 4.
    const float y = juce::jlimit (above + 1.0f + t / 2.0f, juce::jmax (above + 1.0f + t / 2.0f, h - 1.0f - t / 2.0f), v * h);
    const juce::Rectangle<float> thumb (1.0f, y - t / 2.0f, w - 2.0f, t);
    const float corner = (h - 4.0f) / 3.0f;
    g.setGradientFill (linear (deepColour.withAlpha ((juce::uint8) 0xb2), { 0.0f, thumb.getY() },
                               c00.withAlpha ((juce::uint8) 0xb2), { 0.0f, thumb.getBottom() }));
    g.fillRoundedRectangle (thumb, corner);
    g.setGradientFill (linear (c20, { 0.0f, thumb.getY() }, c34, { 0.0f, thumb.getBottom() }));
    g.drawRoundedRectangle (thumb, corner, 1.0f);
    g.setGradientFill (linear (c34, { 0.0f, thumb.getY() }, c20, { 0.0f, thumb.getBottom() }));
    g.drawRoundedRectangle ({ 2.0f, y - t / 2.0f + 1.0f, w - 4.0f, t - 2.0f }, corner, 1.0f);
}

float QV_Slider::labelStripBottom() const
{
    // The value label keeps its strip at the top; where there is room the cap stops below it and
    // the track starts below it, so neither hides the label nor does the label's text lie across
    // the track's outline.
    const float h = (float) getHeight();
    // A label counts only when it is visible and sits at the very top; anywhere else it takes no
    // space from the fader.
    const float labelBottom = label != nullptr && label->isVisible() && label->getY() == 0 ? (float) label->getBottom() : 0.0f;
    // The strip is kept only if a whole cap with 1 px margins still fits below it, which is also
    // what keeps the cap limits in paintVerticalFader in order. With a strip of 12, h = 40 leaves
    // 26 px for a 10 px cap and keeps it; h = 20 leaves 6 and gives 0.
    return h - labelBottom - 2.0f >= verticalCapHeight (h) ? labelBottom : 0.0f;
}

juce::Rectangle<float> QV_Slider::faderTrack() const
{
    const float w = (float) getWidth(), h = (float) getHeight();
    switch (getForm())
    {
        case Form::horizontalFader: return { 2.0f, h / 2.0f - 5.0f, w - 4.0f, 10.0f };
        case Form::verticalFader:
        {
            const float top = labelStripBottom();
            // The groove starts 2 px below the strip and ends 2 px above the lower edge; top is
            // subtracted from the height so that the lower end stays put.
            return { w / 2.0f - 3.0f, top + 2.0f, 6.0f, h - 4.0f - top };
        }
        case Form::horizontalBar:
        case Form::verticalBar:
        case Form::largeKnob:
        case Form::smallKnob: break;
    }
    return {};
}

//==============================================================================
void QV_Slider::paint_bar_horizontal (juce::Graphics& g) { paintBar (g, false); }

void QV_Slider::paint_bar_vertical (juce::Graphics& g) { paintBar (g, true); }

juce::Rectangle<float> QV_Slider::barShape (bool vertical) const
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // At least 1 % is always filled, so a value of 0 still shows a sliver. The parameter's own
    // value is used here, not the live one.
    const float e = juce::jlimit (0.01f, 1.0f, param->getValue());
    // A vertical bar grows upwards from a fixed lower edge. With h = 106 and e = 0.25 it is 25 px
    // tall, starts at y = 78 and ends at 103, 3 px above the edge.
    return vertical ? juce::Rectangle<float> (3.0f, 3.0f + (1.0f - e) * (h - 6.0f), w - 6.0f, e * (h - 6.0f))
                    : juce::Rectangle<float> (3.0f, 3.0f, e * (w - 6.0f), h - 6.0f);
}

juce::Rectangle<float> QV_Slider::barBody() const
{
    const auto form = getForm();
    // Uses the same shape as paintBar, so the reported body matches the drawn one.
    if (form == Form::horizontalBar || form == Form::verticalBar)
        return barShape (form == Form::verticalBar);
    return {};
}

void QV_Slider::paintBar (juce::Graphics& g, bool vertical)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (findColour (skinColour34));
    // Must be clamped exactly as in barShape, or the band below would not meet the end of the bar.
    const float e = juce::jlimit (0.01f, 1.0f, param->getValue());
    const auto bar = barShape (vertical);

    g.setGradientFill (linear (shadeColour.withMultipliedBrightness (0.9f), { 0.0f, (h - 4.0f) * (1.0f - e) }, shadeColour, { 0.0f, h }));
    g.fillRect (bar);
    g.setGradientFill (linear (shadeColour.withMultipliedBrightness (1.1f), { 0.0f, 0.0f }, shadeColour.withMultipliedBrightness (1.3f), { 0.0f, h }));
    g.drawRect (bar, 1.0f);

    // The band between the set value and the live one (LFO, modulation).
    const float p = juce::jlimit (0.01f, 1.0f, liveProportion());
    // Both values share the 0.01 floor, so no band appears while both lie below it.
    if (p != e)
    {
        if (vertical)
        {
            // Measured from the top: both ends mirrored.
            const float lo = 1.0f - juce::jmax (p, e), hi = 1.0f - juce::jmin (p, e);
            // For p = 0.7, e = 0.5 and h = 106, lo is 0.3 and hi 0.5: the band starts at y = 33
            // and is 20 px tall, directly on top of the bar.
            paintBarBand (g, { 3.0f, 3.0f + lo * (h - 6.0f), w - 6.0f, (hi - lo) * (h - 6.0f) }, hi - lo);
        }
        else
        {
            const float lo = juce::jmin (p, e), hi = juce::jmax (p, e);
            paintBarBand (g, { 3.0f + lo * (w - 6.0f), 3.0f, (hi - lo) * (w - 6.0f), h - 6.0f }, hi - lo);
        }
    }
    paintBorder (g, this);
}

void QV_Slider::paintBarBand (juce::Graphics& g, juce::Rectangle<float> band, float span)
{
    // The hue turns further the wider the band: a span of 0.2 shifts it by 0.05 of the colour
    // circle (18°), and a full span would shift it by nearly a quarter.
    const auto colour = fillColour.withSaturation (0.75f).withMultipliedBrightness (0.75f).withRotatedHue (0.25f * span);
    // A fill of about 45 % opacity lets the bar show through, while the 90 % outline keeps the
    // band's ends readable.
    g.setColour (colour.withAlpha ((juce::uint8) 0x73));
    g.fillRect (band);
    g.setColour (colour.withAlpha ((juce::uint8) 0xe6));
    g.drawRect (band, 1.0f);
}
