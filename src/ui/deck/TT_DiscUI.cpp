#include "ui/deck/TT_DiscUI.h"

#include "params/MidiParam.h"
#include "processor/Turntable.h"
#include "sampler/PlayerSounding.h"
#include "ui/style/SkinColours.h"

#include <cmath>

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;
/** Colour shift of the platter: a little more saturated and bluer than its panel. */
constexpr float platterSaturation = 1.2f;
constexpr float platterHueOffset = 0.1f;
constexpr float rimThickness = 2.0f;
constexpr float markerThickness = 4.0f;
constexpr float centreDot = 4.0f;
/** Hue turns of the ring's strokes and of its outline against the rim colour. */
constexpr float strokeHue = 0.2f, outlineHue = 0.1f;
/** The ring fades towards the platter's centre to this alpha. */
constexpr juce::uint8 ringFadeAlpha = 0x1A;
constexpr juce::uint8 markerAlpha = 0xCC;
constexpr float brighter = 1.2f;

juce::Colour rotated (juce::Colour c, float turns)
{
    return c.withRotatedHue (turns);
}

bool isVisibleArea (const juce::Path& p)
{
    const auto b = p.getBounds();
    return b.getWidth() > 0.0f && b.getHeight() > 0.0f;
}
} // namespace

TT_DiscUI::TT_DiscUI (Turntable* deckToShow)
    : deck (deckToShow), scratcher (std::make_unique<MouseScratcher> (deckToShow))
{
    saturationMultiplier = platterSaturation;
    hueOffset = platterHueOffset;
    startTimer (repaintMs);
}

TT_DiscUI::~TT_DiscUI()
{
    stopTimer();
    scratcher.reset();
}

void TT_DiscUI::setTurntable (Turntable* newDeck)
{
    if (newDeck == deck)
        return;
    // A hand still on the old deck lets go, so that deck does not stay held.
    if (scratcher->active)
        scratcher->release();
    deck = newDeck;
    scratcher->turntable = newDeck;
    scratcher->deck = newDeck != nullptr ? &newDeck->deckLink : nullptr;
    scratcher->active = false;
    shown.forget();
    scratcher->scratchSpeed = 0.0;
}

double TT_DiscUI::dragPosition (const juce::MouseEvent& e) const
{
    auto* sensitivity = deck->param (Turntable::sensitivityIndex);
    // The stored position in the range, not the host view (mirrored for an inverted control).
    const float s = sensitivity != nullptr ? sensitivity->convertTo0to1 (sensitivity->getPlainValue()) : 1.0f;
    const auto offset = e.getOffsetFromDragStart().toFloat();
    return (double) (float) MouseScratcher::platterScratchValue (offset, s);
}

void TT_DiscUI::mouseDown (const juce::MouseEvent& e)
{
    if (deck == nullptr || e.originalComponent != this)
        return;
    scratcher->press (dragPosition (e));
}

void TT_DiscUI::mouseDrag (const juce::MouseEvent& e)
{
    if (deck != nullptr)
        scratcher->drag (dragPosition (e));
}

void TT_DiscUI::mouseUp (const juce::MouseEvent&)
{
    if (deck != nullptr)
        scratcher->release();
}

void TT_DiscUI::timerCallback()
{
    bool sounding = false;
    if (deck != nullptr)
        for (auto* player : deck->linkedPlayers)
            sounding = sounding || (player != nullptr && player->linkedTurntable == deck && isPlayerSounding (*player));
    const bool moved = shown.update ({ deck != nullptr ? (double) deck->barPhase.load() : 0.0, (double) (deck != nullptr && deck->getPlayHead() != nullptr) });
    if (moved || sounding || (deck != nullptr && ! ringComplete))
        repaint();
}

void TT_DiscUI::paint (juce::Graphics& g)
{
    refreshColors();

    const int w = getWidth(), h = getHeight();
    const float d = (float) (juce::jmin (w, h) - 2);
    const auto centre = juce::Point<float> ((float) w, (float) h) * 0.5f;
    const auto plate = juce::Rectangle<float> (d, d).withCentre (centre);
    const auto rim = findColour (skinColour20);

    g.setColour (findColour (skinColour00));
    g.fillEllipse (plate);
    g.setColour (rim);
    g.drawEllipse (plate, rimThickness);

    const float angle = deck != nullptr ? deck->barPhase.load() * twoPi : 0.0f;
    if (deck != nullptr)
        paintRing (g, angle);

    g.setColour (rim.withMultipliedBrightness (brighter).withAlpha (markerAlpha));
    g.drawLine ({ centre, centre + juce::Point<float> (-std::sin (angle), std::cos (angle)) * (d / 2.0f) }, markerThickness);

    g.setColour (rim);
    g.fillEllipse ((float) (w - 4) / 2.0f, (float) (h - 4) / 2.0f, centreDot, centreDot);
}

void TT_DiscUI::paintRing (juce::Graphics& g, float angle)
{
    const int w = getWidth(), h = getHeight();
    const int n = pointsPerPixel * w;
    if (n <= 0 || h <= 0)
        return;

    ringComplete = deck->updateArray (n, ringMeasures);
    const auto& overview = deck->overviewArray;
    if (overview.size() < (size_t) n)
        return;
    ring.assign (overview.begin(), overview.begin() + n);

    const float bigR = (float) juce::jmin (9 * h / 10, 9 * w / 10);
    const float r0 = bigR / 4.0f;
    const juce::Point<float> c ((float) (w / 2), (float) (h / 2));
    const int firstShown = (int) (1.5 * w); // the middle quarter of the overview

    innerEdge.clear();
    outline.clear();
    juce::Point<float> underMarker = c;
    for (int i = 0; i < n; ++i)
    {
        const int index = juce::jlimit (0, n - 1, i / pointsPerPixel + firstShown);
        const float v = ring[(size_t) index];
        const float theta = std::fmod (twoPi * (float) i / (float) n + angle - juce::MathConstants<float>::halfPi, twoPi);
        const juce::Point<float> u (std::cos (theta), std::sin (theta));
        const auto inner = c + u * (r0 * (1.0f - v));
        const auto outer = c + u * (r0 + 1.0f + r0 * v);

        if (i == 0)
        {
            innerEdge.startNewSubPath (inner);
            outline.startNewSubPath (outer);
        }
        else
        {
            innerEdge.lineTo (inner);
            outline.lineTo (outer);
        }
        if (i == n / 2)
            underMarker = outer;
    }

    // The radial strokes lie closer together than a pixel even at the rim, so together they
    // cover the band between the inner and the outer edge: filling that band draws the same
    // picture at a fraction of the cost of rasterising every stroke.
    band.clear();
    band.addPath (outline);
    band.closeSubPath();
    band.addPath (innerEdge);
    band.closeSubPath();
    band.setUsingNonZeroWinding (false);

    const auto c1 = rotated (findColour (skinColour20), strokeHue);
    juce::ColourGradient fade (c1, underMarker, c1.withAlpha (ringFadeAlpha), c, true);
    g.setGradientFill (fade);
    if (isVisibleArea (band))
        g.fillPath (band);

    fade.setColour (0, rotated (c1, outlineHue).withMultipliedBrightness (brighter));
    g.setGradientFill (fade);
    if (isVisibleArea (outline))
        g.strokePath (outline, juce::PathStrokeType (1.0f));
}
