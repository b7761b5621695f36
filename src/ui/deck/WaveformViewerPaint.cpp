// How the waveform viewer draws itself: the loudness outline built from the clip's overview,
// the measure grid, the play head with its tail and glow, the messages shown while there is no
// clip, the compact bar of very low panels and the lit edges.
#include "ui/deck/WaveformViewer.h"

#include "processor/Turntable.h"
#include "ui/deck/WaveNavigator.h"
#include "ui/style/LitBevel.h"
#include "ui/style/SkinColours.h"
#include "ui/style/TextContrast.h"

#include <cmath>

namespace
{
/** The outline's scale: -60 dB lies on the centre line, +3 dB on the edge. */
constexpr float floorDb = -60.0f, rangeDb = 63.0f, silenceDb = -100.0f;
/** Overview cells averaged beyond k / r, so neighbouring columns overlap a little. */
constexpr int overlapCells = 3;
/** Column colours: saturation and brightness grow with the level, the hue turns with quietness. */
constexpr float baseSaturation = 0.3f, levelSaturation = 0.2f, baseBrightness = 0.05f, levelBrightness = 0.5f;
constexpr float quietHueTurn = 0.1f;
/** The edge colour: the raised surface colour turned and washed out. */
constexpr float edgeHueTurn = 0.1f, edgeSaturation = 0.33f;
/** Measure bands: a faint white at each measure's start, fading out just before the next. */
constexpr juce::uint8 gridAlpha = 13;
// The gap is a share of the panel's width, not of a measure: on a 500 px panel the fade ends 5 px
// before the next band.
constexpr float gridFadeGap = 0.01f;
/** Measures drawn at most; longer synced lengths show this many bands. */
constexpr int maxGridMeasures = 512;
constexpr float outlineStroke = 1.5f;
constexpr float messageFontSize = 11.0f, titleFontSize = 12.0f;
constexpr int titleHeight = 20, titleInset = 5, titlePlateMargin = 3;
/** The download pie's square. */
constexpr float pieSize = 40.0f;
/** Compact bar geometry and the dot's share of the height. */
constexpr float barInset = 5.0f, barHeight = 4.0f, dotShare = 0.75f;
/** Play head: tail pixels per unit of playback rate, the glow reaches further back. */
constexpr float tailPerRate = 10.0f, tailReach = 2.0f, glowReach = 5.0f;
constexpr juce::uint8 headAlpha = 102;
constexpr float headLineWidth = 2.0f, thinTail = 2.0f;
constexpr float hoverFrame = 2.0f;

// Zero, negative and NaN levels all fail the comparison and count as silence, so log10 never sees
// them. A level of 0.1 gives -20 dB; very small levels stop at -100 dB.
float dbOf (float level)
{
    return level > 0.0f ? juce::jmax (silenceDb, 20.0f * std::log10 (level)) : silenceDb;
}

juce::Colour halfOpacity (juce::Colour c)
{
    return c.withMultipliedAlpha (0.5f);
}
} // namespace

//==============================================================================
float WaveformViewer::levelToHeight (float level)
{
    // An infinite level would otherwise clamp to full height; it is drawn as silence instead.
    if (! std::isfinite (level))
        return 0.0f;
    // Full scale (1.0, 0 dB) gives 60 / 63 = 0.95, leaving headroom below the edge; 0.1 (-20 dB)
    // gives 40 / 63 = 0.63. Levels at or below -60 dB lie flat on the centre line.
    return juce::jlimit (0.0f, 1.0f, (dbOf (level) - floorDb) / rangeDb);
}

float WaveformViewer::columnLevel (const juce::Array<float>& cells, float cellSamples, int k, int s)
{
    // Written as a negated comparison so that a NaN cell size is turned away as well as zero and
    // negative ones, before the divisions below.
    if (! (cellSamples > 0.0f) || k < 1)
        return 0.0f;
    // With k = 1000 and 400 samples per cell this is 2 + 3 = 5 cells; from s = 1000 they are cells
    // 2 to 6, since the start 2.5 is truncated for each index.
    const int n = (int) ((float) k / cellSamples) + overlapCells;
    const float first = (float) s / cellSamples;
    float sum = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const int index = (int) ((float) i + first);
        if (index >= 0 && index < cells.size())
            sum += cells.getUnchecked (index);
    }
    // Cells outside the array add nothing to the sum but still count in n, so the outline sinks
    // towards the end of the clip as if silence followed.
    return sum / (float) n;
}

void WaveformViewer::rebuildColours()
{
    edgeColour = findColour (skinColour01).withRotatedHue (edgeHueTurn).withMultipliedBrightness (1.0f)
                     .withMultipliedSaturation (edgeSaturation);
    const float w = (float) getWidth(), mid = (float) getHeight() / 2.0f;
    // The gradient runs from the right edge (position 0) to the left edge (position 1).
    // RebuildPath replaces the colour stops but keeps these end points, so this has to run again
    // when the panel's width changes.
    waveGradient = juce::ColourGradient (edgeColour, w, mid, edgeColour, 0.0f, mid, false);
}

float WaveformViewer::navigatorHeight() const
{
    return navigator != nullptr && navigator->isVisible() ? (float) navigator->getHeight() : 0.0f;
}

void WaveformViewer::ensureOverview (AudioClip& clip, int samplesPerColumn)
{
    const float r = clip.cacheResolution;
    // An overview at least as fine as the columns is reused, because columnLevel can average
    // several cells. Cells of 200 samples serve 500 samples per column, but zooming in to 50 per
    // column computes a new one. A resolution of 0 means there is none yet.
    if (r != 0.0f && r <= (float) samplesPerColumn)
        return;
    // Computed aside and swapped in: the audio block never finds the clip locked by this.
    auto overview = clip.computeOverview ((float) samplesPerColumn);
    // A computation that yields no resolution is dropped, and the clip keeps the overview it had.
    if (overview.resolution > 0.0f)
        clip.installOverview (overview);
}

//==============================================================================
void WaveformViewer::RebuildPath()
{
    const int w = getWidth(), h = getHeight();
    // Leaves before the path is cleared, so a panel that is too small keeps its previous outline.
    if (w < minPathWidth || h < minHeight)
        return;
    wavePath.clear();
    // A hidden panel is left with an empty path, which is what makes paint() build the outline
    // once the panel shows.
    if (! isShowing())
        return;

    const float fw = (float) w, fh = (float) h, mid = fh / 2.0f;
    // A path with nothing but a starting point still counts as empty, so after the early returns
    // below paint() tries again on its next call.
    wavePath.startNewSubPath (fw, mid);

    auto* p = player.get();
    const int length = clipLength();
    const double visible = (double) length * viewLength;
    // Without a usable clip the length is 0, so this also returns before the clip is dereferenced
    // below.
    if (p == nullptr || visible < minVisibleSamples)
        return;

    // At least one sample per column: a short clip on a wide panel must not ask for cells of 0.
    const int k = juce::jmax (1, (int) (visible / w));
    auto& clip = *p->clip;
    ensureOverview (clip, k);
    // Read only after ensureOverview, which may have swapped in an overview with another cell
    // size.
    const float r = clip.cacheResolution;
    if (! (r > 0.0f))
        return;

    waveGradient.clearColours();
    waveGradient.addColour (0.0, edgeColour);
    waveGradient.addColour (1.0, edgeColour);
    const bool redden = p->recording.load() || isLive();

    auto firstSample = [&] (int x)
    {
        // With 480000 samples, a view starting at 0.25 and 0.5 long, column 200 of 400 maps to
        // 480000 * (0.25 + 0.25) = 240000.
        int s = (int) ((double) length * (viewStart + viewLength * (double) x / w));
        if (s < 0 || s > length)
            return -1;
        // Starts snap to multiples of k (1234 becomes 1200 for k = 100), so at one zoom level the
        // columns average the same groups of cells wherever the view begins. When a cell spans
        // exactly one column, the truncation in columnLevel does this already.
        if ((float) k != r)
            s -= s % k;
        return s;
    };
    auto levelAt = [&] (const juce::Array<float>& cells, int x)
    {
        const int s = firstSample (x);
        return s < 0 ? 0.0f : columnLevel (cells, r, k, s);
    };

    // The upper half, from the left channel, is traced from right to left. That continues from the
    // path's starting point and adds the gradient stops in rising order.
    for (int x = w - 2; x >= 1; --x)
    {
        const float level = levelAt (clip.leftCache, x);
        // Brightness falls off towards both sides: 1 in the middle column, 0.5 at x = 100 of 400,
        // and near 0 at the edges.
        const float fade = 1.0f - 2.0f * (float) (int) std::abs ((float) x - fw / 2.0f) / fw;
        auto colour = edgeColour.withSaturation (baseSaturation + levelSaturation * level)
                          .withBrightness (baseBrightness + levelBrightness * level)
                          .withRotatedHue (quietHueTurn * (1.0f - level))
                          .withMultipliedBrightness (fade);
        if (redden)
            colour = colour.interpolatedWith (juce::Colours::red, 0.5f);
        // Mirrored because the gradient starts at the right edge: x = 100 of 400 is stop 0.75.
        waveGradient.addColour (juce::jlimit (0.0, 1.0, 1.0 - (double) x / w), colour);
        wavePath.lineTo ((float) x, mid - levelToHeight (level) * mid);
    }
    // The lower half comes back from left to right with the right channel, so the two halves
    // enclose one fillable shape. The gradient stops come from the left channel alone.
    for (int x = 2; x <= w - 1; ++x)
        wavePath.lineTo ((float) x, mid + levelToHeight (levelAt (clip.rightCache, x)) * mid);
    wavePath.closeSubPath();

    const float nh = navigatorHeight();
    const float sx = (fw - 2.0f * outlineInset) / fw;
    const float sy = (fh - 2.0f * outlineInset - nh / 2.0f) / fh;
    // The shift makes room for the navigator: with a 50 px strip on a 200 px panel the centre line
    // moves from 100 to 75, the middle of the space above the strip.
    wavePath.applyTransform (juce::AffineTransform::scale (sx, sy).translated (outlineInset, outlineInset - nh / 4.0f));
}

//==============================================================================
void WaveformViewer::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w < minPaintWidth || h < minHeight)
        return;
    refreshColors();

    // Only an empty path is rebuilt here. A change of clip or visible range does not show until
    // RebuildPath is called for it.
    if (isShowing() && wavePath.isEmpty())
        RebuildPath();

    auto* p = player.get();
    if (h <= compactHeight)
    {
        paintCompact (g, p);
        return;
    }

    g.fillAll (findColour (skinColour34));

    if (p == nullptr || clipLength() <= 0)
    {
        if (p != nullptr && p->webClient.isDownloading())
        {
            // Progress is in percent: 25 gives a quarter turn.
            const float turn = juce::MathConstants<float>::twoPi * (float) p->webClient.downloadProgress.load() / 100.0f;
            juce::Path pie;
            pie.addPieSegment ((float) w / 2.0f - pieSize / 2.0f, (float) h / 2.0f - pieSize / 2.0f, pieSize, pieSize, 0.0f, turn, 0.0f);
            g.setColour (findColour (skinColour06));
            g.fillPath (pie);
        }
        else if (p != nullptr && (p->isLoading() || p->isSaving()))
        {
            paintMessage (g, "... loading ...");
        }
        else
        {
            paintMessage (g, "drop audio here");
        }
        // The markers are components of their own and would otherwise stay on top of the message.
        hideCueMarkers();
        paintEdges (g);
        return;
    }

    // The order is the stacking: the title's plate covers the wave, the play head crosses both,
    // and the edges come last.
    paintBackground (g, *p);
    paintOutline (g);
    paintTitle (g, *p);
    paintPlayHead (g, *p);
    paintEdges (g);
}

void WaveformViewer::hideCueMarkers()
{
    for (auto* marker : cueMarkers)
        marker->setVisible (false);
}

void WaveformViewer::paintCompact (juce::Graphics& g, SamplePlayer* p)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour (juce::Colours::grey);
    g.fillRoundedRectangle (barInset, h / 2.0f - barHeight / 2.0f, w - 2.0f * barInset, barHeight, barHeight / 2.0f);

    float progress = 0.0f;
    const int length = clipLength();
    // The dot rests at the left end unless the player is sounding.
    if (p != nullptr && length > 0 && isSounding (*p))
        progress = juce::jlimit (0.0f, 1.0f, (float) (int) p->shifter.playPosition / (float) length);
    const float d = dotShare * h;
    g.setColour (juce::Colours::white);
    // The dot travels over w - d rather than w, so it stays inside the panel at full progress.
    g.fillEllipse ((w - d) * progress, h / 2.0f - d / 2.0f, d, d);
}

void WaveformViewer::paintMessage (juce::Graphics& g, const juce::String& text)
{
    g.setColour (captionColour (*this));
    g.setFont (juce::Font (messageFontSize, juce::Font::italic));
    const int h = getHeight();
    g.drawText (text, 0, h / 2, getWidth(), h / 2, juce::Justification::centred, true);
}

void WaveformViewer::paintBackground (juce::Graphics& g, SamplePlayer& p)
{
    if (isTrack())
    {
        g.fillAll (juce::Colours::black);
        return;
    }

    const auto c = p.recording.load() || isLive() ? juce::Colours::darkred : juce::Colours::white.withAlpha (gridAlpha);
    juce::ColourGradient grid (c, 0.0f, 0.0f, juce::Colours::transparentBlack, (float) getWidth(), 0.0f, false);
    const float m = p.valueOf (SamplePlayer::syncedLengthIndex);
    if (std::isfinite (m))
    {
        // The limit is applied before the cast, so a huge length cannot overflow the int.
        const int measures = (int) juce::jmin ((float) maxGridMeasures, std::ceil (m));
        // Band 0 is the gradient's own first colour. For m = 2.5 the loop adds bands at 0.4 and
        // 0.8, each preceded by a transparent stop 0.01 earlier that makes its start a sharp step.
        for (int i = 1; i < measures && (float) i < m; ++i)
        {
            grid.addColour (juce::jmax (0.0, (double) i / m - gridFadeGap), juce::Colours::transparentBlack);
            grid.addColour ((double) i / m, c);
        }
    }
    g.setGradientFill (grid);
    g.fillAll();
}

void WaveformViewer::paintOutline (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setGradientFill (waveGradient);
    g.fillPath (wavePath);
    if (getWidth() >= 13)
        g.fillRect (outlineInset, h / 2.0f, w - 12.0f, 1.0f);

    const auto centre = edgeColour.withBrightness (0.7f).withSaturation (0.4f);
    g.setGradientFill (juce::ColourGradient (centre, w / 2.0f, h / 2.0f,
                                             centre.withRotatedHue (0.1f).withMultipliedBrightness (0.4f), w / 4.0f, h, true));
    g.strokePath (wavePath, juce::PathStrokeType (outlineStroke, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void WaveformViewer::paintTitle (juce::Graphics& g, SamplePlayer& p)
{
    auto title = p.getTrackTitle();
    if (title.isEmpty())
        title = p.clip->getClipFile().getFileNameWithoutExtension();
    if (title.endsWith ("_p"))
        title = title.dropLastCharacters (2);
    if (title.isEmpty())
        return;

    // The wave runs under the title from near black (a quiet stretch) to mid brightness (a loud
    // one): no ink reads on both, so the name sits on a plate of the view's own ground, and takes
    // the quiet half-opaque ink while that reads clearly on it, else the palette's clearest.
    const auto ground = isTrack() ? juce::Colours::black
                                  : groundUnder (*this).withAlpha (1.0f).overlaidWith (findColour (skinColour34));
    const juce::Font font (titleFontSize, juce::Font::italic);
    const int room = 2 * getWidth() / 3;
    // The plate is as wide as the text, up to two thirds of the panel; longer titles are cut with
    // an ellipsis.
    const int textWidth = juce::jmin (room, (int) std::ceil (font.getStringWidthFloat (title)));
    const juce::Rectangle<int> line (titleInset, getHeight() - titleHeight, room, titleHeight);
    g.setColour (ground);
    g.fillRoundedRectangle (line.withWidth (textWidth).expanded (titlePlateMargin, 0).reduced (0, 2).toFloat(), 3.0f);

    // The half-opaque ink is blended onto the plate first, so the contrast check judges the colour
    // that is really seen.
    const auto quiet = ground.overlaidWith (halfOpacity (findColour (skinColour06)));
    g.setColour (clearlyReadableOnAll (quiet, { ground }, *this));
    g.setFont (font);
    g.drawText (title, line, juce::Justification::centredLeft, true);
}

void WaveformViewer::paintPlayHead (juce::Graphics& g, SamplePlayer& p)
{
    const bool recording = p.recording.load();
    if (! recording && ! isSounding (p))
        return;

    const int length = clipLength();
    // While recording the head follows the write position, and it shows even if the player is not
    // sounding.
    const int pos = recording ? (int) p.shifter.writePosition : (int) p.shifter.playPosition;
    const int s0 = (int) (viewStart * (float) length);
    const int s1 = (int) ((float) s0 + (float) length * viewLength);
    // A head outside the zoomed view is not drawn. The last test also keeps the division below
    // from a zero span.
    if (pos < s0 || pos > s1 || s1 <= s0)
        return;

    const float w = (float) getWidth(), h = (float) getHeight();
    const float x = (float) (pos - s0) / (float) (s1 - s0) * w;

    // At rate 1 this is 10, giving a 20 px tail and a 50 px glow. A linked turntable's scratch
    // value scales it, and a negative result puts both on the right of the head.
    float v = tailPerRate * p.currentRate;
    if (auto* deck = dynamic_cast<Turntable*> (p.linkedTurntable.load()))
        if (auto* speed = deck->param (Turntable::scratchIndex))
            v *= speed->getPlainValue();
    if (! std::isfinite (v))
        v = 0.0f;

    // Loudness of the output: the mean of its channels in dB.
    const auto& levels = p.outputNode.outputRms;
    float meanDb = 0.0f;
    if (levels.size() == 1)
        meanDb = dbOf (levels[0]) / 2.0f;
    else if (levels.size() >= 2)
        meanDb = (dbOf (levels[0]) + dbOf (levels[1])) / 2.0f;
    const float loudness = meanDb <= silenceDb ? 0.0f : juce::jlimit (0.0f, 1.0f, juce::Decibels::decibelsToGain (meanDb, silenceDb - 1.0f));

    const bool hot = recording || isLive();
    float a = 1.0f;
    // Only a short, unlooped clip that is neither recording nor live fades its head with the
    // envelope; otherwise the head keeps full strength.
    if (! hot && ! p.isLooping() && ! isTrack())
        a = juce::jlimit (0.0f, 1.0f, (float) p.shifter.envelope.currentValue.load());

    auto colour = hot ? juce::Colours::red
                      : juce::Colours::yellowgreen.withRotatedHue (v / 200.0f).withMultipliedBrightness (0.4f + 0.6f * loudness)
                            .withAlpha (headAlpha);
    colour = colour.withRotatedHue (0.3f * (1.0f - a)).withMultipliedAlpha (a);

    // The tail trails the head on the side it came from: left going forwards, right in reverse.
    const float tailStart = x - tailReach * v;
    if (std::abs (v) > 0.0f)
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (juce::Rectangle<float> (juce::jmin (tailStart, x), 0.0f, tailReach * std::abs (v), h).getSmallestIntegerContainer());
        g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, tailStart, 0.0f, colour, x, 0.0f, false));
        g.fillRect (juce::jmin (tailStart, x), 0.0f, tailReach * std::abs (v), h);
    }
    // With little or no forward speed the tail is too short to see, so a plain line marks the
    // position. Reverse playback has a negative v and gets the line too.
    if (v < thinTail)
    {
        g.setColour (colour);
        g.fillRect (x - headLineWidth / 2.0f, 0.0f, headLineWidth, h);
    }

    const float glowStart = x - glowReach * v;
    if (std::abs (v) > 0.0f)
    {
        const auto glow = (hot ? juce::Colours::orangered : juce::Colours::blanchedalmond).withAlpha (a);
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (juce::Rectangle<float> (juce::jmin (glowStart, x), 0.0f, glowReach * std::abs (v), h).getSmallestIntegerContainer());
        g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, glowStart, 0.0f, glow, x, 0.0f, false));
        // Filling the outline inside the clipped strip lights only the wave behind the head, not
        // the background around it.
        g.fillPath (wavePath);
    }
}

//==============================================================================
void WaveformViewer::paintEdges (juce::Graphics& g)
{
    LitBevel::paint (g, *this);
    if (dragHover)
    {
        g.setColour (juce::Colours::greenyellow);
        g.drawRect (getLocalBounds().toFloat(), hoverFrame);
        setMouseCursor (juce::MouseCursor::CopyingCursor);
    }
}
