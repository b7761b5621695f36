// The sampler pad's drawing: body, rim, download ring, level overview, icon and staff marker.

#include "ui/deck/SamplerPad.h"

#include "sampler/BarArithmetic.h"
#include "ui/deck/PlayerStateIcon.h"
#include "ui/style/DisplayInfo.h"
#include "ui/style/PaintHelpers.h"
#include "ui/style/SkinColours.h"

#include <cmath>

namespace
{
constexpr float corner = 4.0f;
/** Brightness lift of a hovered pad, and of the icon's fill while the pointer is in the zone. */
constexpr float hoverLift = 1.3f, zoneLift = 1.6f;
/** Share of gold mixed into the pad under a drag and again while it is focused. */
constexpr float goldTint = 0.6f;
constexpr float rimThickness = 1.5f;
/** The ring's inner radius as a share of its outer one. */
constexpr float ringInnerProportion = 0.75f;
/** Levels: the floor, and the span from it to 0 dB over the overview's height. */
constexpr float silenceDb = -100.0f, overviewSpanDb = 60.0f;
/** Cache entries summed per point beyond the stride's own, so the outline does not flicker. */
constexpr float overlapEntries = 3.0f;
/** One overview point every this many pixels. */
constexpr int pointSpacing = 2;
constexpr float overviewStroke = 1.7f;
constexpr juce::uint8 overviewFadeAlpha = 0x0d;
/** Weight of red on a recording (or passing-through) pad's overview. */
constexpr float recordingRed = 0.9f;
/** A skin of at least this brightness in skinColour21 is light. */
constexpr float lightSkinBrightness = 0.5f;
constexpr float iconStroke = 4.0f;
constexpr float staffMarkFontHeight = 15.0f;

/** The level of both channels of one overview entry. */
float entryLevel (const AudioClip& clip, int index) noexcept
{
    const float l = clip.leftCache[index], r = clip.rightCache[index];
    return std::sqrt (0.5f * (l * l + r * r));
}
} // namespace

//==============================================================================
void SamplerPad::paint (juce::Graphics& g)
{
    auto* p = player.get();
    if (p == nullptr)
        return;

    auto colour = p->getStateColour();
    refreshColors();
    if (isMouseOver (false))
        colour = colour.withMultipliedBrightness (hoverLift);

    paintBody (g, colour);

    const bool focused = isPlayerFocused();
    if (dragOver)
        colour = colour.interpolatedWith (juce::Colours::gold, goldTint);
    if (focused)
        colour = colour.interpolatedWith (juce::Colours::gold, goldTint);

    paintRim (g, colour);

    if (! paintDownloadRing (g, colour))
    {
        if (p->isLoaded())
            paintOverview (g, colour, focused);
        else
            overview.clear();
        paintIcon (g, colour);
    }

    paintStaffMarker (g);
    paintShine (g, this);
}

void SamplerPad::paintBody (juce::Graphics& g, juce::Colour p)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    juce::Point<float> centre (w / 2.0f, h / 2.0f);

    // Lit from the centre of the screen: the gradient's centre leans towards it.
    const auto monitor = DisplayInfo::getUserAreaFor (*this);
    const auto onScreen = DisplayInfo::getScreenCentre (*this).toFloat();
    const auto towards = monitor.getCentre().toFloat() - onScreen;
    const int d = (int) towards.getDistanceFromOrigin();
    if (d > 0 && monitor.getWidth() > 0)
        centre += towards / towards.getDistanceFromOrigin() * (w * (float) d / (float) monitor.getWidth());

    g.setGradientFill (juce::ColourGradient (p.withMultipliedBrightness (0.8f), centre,
                                             p.withMultipliedBrightness (0.4f).withRotatedHue (0.1f),
                                             centre + juce::Point<float> (w / 2.0f, h / 2.0f), true));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), corner);
}

void SamplerPad::paintRim (juce::Graphics& g, juce::Colour p)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setGradientFill (juce::ColourGradient (p, w / 2.0f, h / 2.0f,
                                             p.withMultipliedBrightness (1.5f).withRotatedHue (0.1f), w, h, true));
    g.drawRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, corner, rimThickness);
}

bool SamplerPad::paintDownloadRing (juce::Graphics& g, juce::Colour p)
{
    auto& client = player->webClient;
    const float f = (float) client.downloadProgress.load() / 100.0f;
    if (! (f > 0.0f) || ! client.isDownloading (juce::File()))
        return false;

    const int w = getWidth(), h = getHeight(), m = w / 6;
    juce::Path ring;
    ring.addPieSegment ((float) m, (float) m, (float) (w - 2 * m), (float) (h - 2 * m),
                        0.0f, juce::jmin (f, 1.0f) * juce::MathConstants<float>::twoPi, ringInnerProportion);
    g.setColour (p.withRotatedHue (f * 0.2f + 0.1f));
    g.fillPath (ring);
    return true;
}

//==============================================================================
float SamplerPad::levelAt (int i, float stride, float resolution, int length) const
{
    const auto& clip = *player->clip;
    if (i < 0 || i > length || resolution <= 0.0f)
        return silenceDb;
    if (resolution != stride)
        i -= i % (int) stride;

    const float n = stride / resolution + overlapEntries;
    const int entries = juce::jmin (clip.leftCache.size(), clip.rightCache.size());
    float sum = 0.0f;
    for (int k = 0; (float) k < n; ++k)
    {
        const int index = (int) ((float) k + (float) i / resolution);
        if (index >= 0 && index < entries)
            sum += entryLevel (clip, index) / n;
    }
    return sum > 0.0f ? juce::jmax (silenceDb, 20.0f * std::log10 (sum)) : silenceDb;
}

void SamplerPad::rebuildOverview()
{
    auto* p = player.get();
    overview.clear();
    if (p == nullptr || p->clip == nullptr)
        return;

    const float w = (float) getWidth(), h = (float) getHeight();
    auto& clip = *p->clip;
    const auto position = sharedData->playHead.getStoredPosition();
    const int measure = (int) BarArithmetic::measureLength (sharedData->getSampleRate(), position);
    const double quarter = measure / 4.0;
    const float stride = (float) (int) (quarter / w);
    // A pad wider than a quarter measure in samples would need less than one sample per pixel.
    if (stride < 1.0f || ! (w > 0.0f))
        return;

    const bool loading = clip.isLoading();
    const int length = loading ? 0 : p->getClipLength();
    if (! loading && (clip.cacheResolution <= 0.0f || clip.cacheResolution > stride))
        clip.buildCachedArray (stride);

    overview.startNewSubPath (0.0f, 0.0f);
    overview.startNewSubPath (w, h);

    const double playedAt = std::floor ((double) p->shifter.playPosition);
    const bool looping = p->isLooping();
    {
        // The cache may be swapped by the clip's loader meanwhile: read it under its own lock,
        // which the audio thread only ever try-locks.
        const juce::SpinLock::ScopedLockType sl (clip.overviewLock);
        const float resolution = clip.cacheResolution;
        for (int x = (int) w; x >= 0; x -= pointSpacing)
        {
            int i = (int) (playedAt - quarter / 2.0 + ((double) x / w) * quarter);
            // A loop shows its other end around its seam; an empty loop (recording from
            // nothing, a clip reloading) has no seam to wrap around.
            if (looping && length > 0 && (i < 0 || i >= length))
                i = ((i % length) + length) % length;
            const float db = loading ? silenceDb : levelAt (i, stride, resolution, length);
            const float share = (db + overviewSpanDb) / overviewSpanDb;
            overview.lineTo ((float) x, share < 0.0f ? h : (1.0f - juce::jmin (1.0f, share)) * h);
        }
    }
    overview.lineTo (0.0f, h);

    if (overview.getBounds().getHeight() <= 0.0f)
        return;
    // The silhouette stands on y = 3H/4 (0 dB at H/2), with its reflection, half as tall, below.
    overview.scaleToFit (0.0f, 0.0f, w, h / 4.0f, false);
    auto mirror = overview;
    mirror.applyTransform (juce::AffineTransform::scale (1.0f, -0.5f).translated (0.0f, h / 4.0f + h / 8.0f));
    overview.addPath (mirror);
    overview.applyTransform (juce::AffineTransform::translation (0.0f, h / 2.0f));
}

void SamplerPad::paintOverview (juce::Graphics& g, juce::Colour p, bool focused)
{
    auto& pl = *player;
    if (pl.isPlaying() || pl.recording || overview.isEmpty())
        rebuildOverview();
    if (overview.isEmpty())
        return;

    const float w = (float) getWidth(), h = (float) getHeight();
    const auto s = pl.getStateColour();
    const auto b = s.interpolatedWith (s.withBrightness (1.0f), 0.5f);
    const float l = 0.5f * (pl.outputNode.outputRms[0] + pl.outputNode.outputRms[1]);
    const auto j = b.interpolatedWith (juce::Colours::green, l / 3.0f).withBrightness (l * 0.2f + 0.8f);

    auto f = focused ? p.withMultipliedBrightness (0.6f) : j.withMultipliedBrightness (0.4f);
    if (juce::LookAndFeel::getDefaultLookAndFeel().findColour (skinColour21).getBrightness() >= lightSkinBrightness)
        f = j.withMultipliedBrightness (1.3f);
    if (pl.recording || PlayerStateIcon::isPassThroughPlaying (pl))
        f = f.interpolatedWith (juce::Colours::red, recordingRed);

    g.setGradientFill (juce::ColourGradient (f.withBrightness (0.5f - l), w / 2.0f, h / 2.0f,
                                             f.withAlpha (overviewFadeAlpha), w, h / 2.0f, true));
    g.fillPath (overview);
    const auto edge = f.withMultipliedBrightness (1.3f).withRotatedHue (0.1f).withMultipliedSaturation (1.3f);
    g.setGradientFill (juce::ColourGradient (edge, w / 2.0f, h / 2.0f, edge.withAlpha (overviewFadeAlpha), w, h / 2.0f, true));
    g.strokePath (overview, juce::PathStrokeType (overviewStroke, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}

//==============================================================================
int SamplerPad::iconIndex()
{
    auto& p = *player;
    const bool empty = PlayerStateIcon::showsEmpty (p);
    if (! empty && PlayerStateIcon::isPassThroughOneShot (p))
        PlayerStateIcon::markPassThrough (*this);
    return PlayerStateIcon::choose (p, empty, emptyIcon);
}

void SamplerPad::paintIcon (juce::Graphics& g, juce::Colour p)
{
    const int w = getWidth(), h = getHeight();
    auto fillBase = p;
    // Polled: the pointer may be over the zone without the pad hearing of it (a drag elsewhere).
    const auto pointer = getLocalPoint (nullptr, juce::Desktop::getInstance().getMainMouseSource().getScreenPosition());
    if (isInTriggerZone (pointer))
        fillBase = p.withMultipliedBrightness (zoneLift).withMultipliedSaturation (zoneLift).withRotatedHue (0.05f);

    auto icon = PlayerStateIcon::copyIcon (*this, iconIndex());
    const juce::Rectangle<int> area (4, 4, (4 * w) / 10, (4 * h) / 10);
    if (area.isEmpty() || icon->getDrawableBounds().isEmpty())
        return;
    icon->setStrokeFill (p.withMultipliedBrightness (1.5f));
    icon->setStrokeThickness (iconStroke);
    icon->setFill (fillBase.withMultipliedBrightness (0.6f));
    icon->drawWithin (g, area.toFloat(), juce::RectanglePlacement::stretchToFit, 1.0f);
}

void SamplerPad::paintStaffMarker (juce::Graphics& g)
{
    auto& p = *player;
    if (! sharedData->isUserAdmin() || ! p.isLoaded())
        return;
    // Read only: the metadata is the player's, changed under its lock elsewhere.
    if (p.getPresetMetaData().getChildWithName ("asset").hasProperty ("id"))
        return;
    g.setColour (juce::Colours::red);
    g.setFont (juce::Font (staffMarkFontHeight));
    g.drawText ("!", getWidth() - 20, 5, 15, 15, juce::Justification::centred, false);
}
