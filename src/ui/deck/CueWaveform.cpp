/*
 * Lets the user pick either a spot on the waveform or an existing cue marker, and turns that
 * choice into edits of the player's cue list. A press sets selectedPosition (in samples) or
 * selectedCue (a slot index) and puts the other back to -1; updateButtons() enables add and remove
 * from these two. The cue list holds fractions of the clip length, with -1 for a free slot.
 * Drawing runs separately: the timer compares a snapshot of the player and view and asks for a
 * repaint, and paint() reads the live state again.
 */
#include "ui/deck/CueWaveform.h"

#include "ui/deck/WaveNavigator.h"
#include "ui/style/SkinColours.h"

#include <cmath>

namespace
{
/** Outline stroke and the line drawn along the middle when the strip is wide enough for it. */
constexpr float outlineThickness = 1.2f;
constexpr int minMiddleLineWidth = 12;
/** The play head's trail and glow reach this many times the playing rate behind it. */
constexpr float rateToPixels = 10.0f;
constexpr float trailReach = 2.0f, glowReach = 5.0f;
/** The head's tint turns with the rate, and away from yellow-green as the envelope closes. */
constexpr float hueperRatePixel = 1.0f / 200.0f, closedEnvelopeHue = 0.3f;
constexpr juce::uint8 headAlpha = 0x66;
} // namespace

CueWaveform::CueWaveform (SamplePlayer* p) : WaveformViewer (p)
{
    addButton.setColour (juce::TextButton::buttonColourId, findColour (skinColour05));
    addButton.setColour (juce::TextButton::buttonOnColourId, findColour (skinColour05));
    removeButton.setColour (juce::TextButton::buttonColourId, findColour (skinColour06));
    removeButton.setColour (juce::TextButton::buttonOnColourId, findColour (skinColour06));
    for (auto* b : { &addButton, &removeButton })
    {
        addAndMakeVisible (b);
        b->addListener (this);
    }
    setName ("Cues");
    setWantsKeyboardFocus (true);
    addMouseListener (&markerPresses, true);
    updateButtons();
}

CueWaveform::~CueWaveform()
{
    removeMouseListener (&markerPresses);
    for (auto* b : { &addButton, &removeButton })
        b->removeListener (this);
}

// Gives an empty identity when there is no player, no clip, a clip still loading or one without
// samples. Callers test the clip pointer, and once it is set they can divide by the length. File
// and length go along with the address because a later clip may be allocated at the same address.
CueWaveform::ClipIdentity CueWaveform::currentClip() const
{
    auto* p = player.get();
    if (p == nullptr || p->clip == nullptr || p->clip->isLoading())
        return {};
    const int length = p->clip->getNumSamples();
    if (length <= 0)
        return {};
    return { p->clip.get(), p->clip->getClipFile(), length };
}

//==============================================================================
void CueWaveform::mouseDown (const juce::MouseEvent& e)
{
    const auto clip = currentClip();
    if (clip.clip == nullptr)
        return;

    if (e.originalComponent == this)
    {
        const float x = e.getEventRelativeTo (this).position.x;
        const float length = (float) clip.length;
        // With 100000 samples, a view starting at 0.25 with length 0.5 and a width of 400, a press
        // at x = 100 gives 100000 * (0.25 * 0.5 + 0.25) = 37500.
        const float position = length * (x / (float) juce::jmax (1, getWidth()) * viewLength + viewStart);
        selectedPosition = std::isfinite (position) ? juce::jlimit (0.0f, length, position) : 0.0f;
        selectedCue = -1;
        selectionClip = clip;
    }
    else
    {
        const auto& markers = getCueMarkers();
        int picked = -1;
        // A press may land on a part inside a marker, hence the isParentOf() test. Marker i has to
        // stand for cue slot i, because the index found here is later used on the cue list.
        for (int i = 0; i < markers.size() && picked < 0; ++i)
            if (markers[i] == e.originalComponent || markers[i]->isParentOf (e.originalComponent))
                picked = i;
        // A press on a child that is not a marker keeps the selection, which a click on add or
        // remove still needs.
        if (picked < 0)
            return;
        selectedCue = picked;
        selectedPosition = -1.0f;
    }
    updateButtons();
    repaint();
}

void CueWaveform::buttonClicked (juce::Button* b)
{
    auto* p = player.get();
    if (p == nullptr)
        return;

    if (b == &addButton && selectedPosition >= 0.0f)
    {
        const auto clip = currentClip();
        if (clip.clip != nullptr && ! (clip == selectionClip))
        {
            // Picked on a clip that has been replaced since: the position means nothing now.
            selectedPosition = -1.0f;
        }
        else if (clip.clip != nullptr)
        {
            // The first free slot is taken. When none is left, indexOf() gives -1, nothing is
            // stored and the picked position stays selected. Sample 37500 of 100000 is stored as
            // 0.375, and the new cue becomes the selected one.
            const int free = p->cuePoints.indexOf (-1.0f);
            const float cue = selectedPosition / (float) clip.length;
            if (free >= 0 && std::isfinite (cue))
            {
                p->cuePoints.set (free, juce::jlimit (0.0f, 1.0f, cue));
                selectedPosition = -1.0f;
                selectedCue = free;
            }
        }
    }
    else if (b == &removeButton && selectedCue >= 0)
    {
        // The slot is emptied, not taken out of the list, so the other cues keep their numbers.
        // The list may have become shorter since the marker was picked.
        if (selectedCue < p->cuePoints.size())
            p->cuePoints.set (selectedCue, -1.0f);
        selectedCue = -1;
    }
    // The size is unchanged; this refreshes the buttons' enabled state and the marker places.
    resized();
}

void CueWaveform::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    WaveformViewer::changeListenerCallback (source);
    const auto clip = currentClip();
    // While a clip is loading its identity is empty and the position is kept; it is dropped once a
    // loaded clip turns out to be a different one.
    if (selectedPosition >= 0.0f && clip.clip != nullptr && ! (clip == selectionClip))
    {
        selectedPosition = -1.0f;
        updateButtons();
    }
}

//==============================================================================
void CueWaveform::resized()
{
    if (player.get() == nullptr)
        return;

    loadButton.setVisible (false);
    const int w = getWidth(), h = getHeight();
    if (auto* navigator = getNavigator())
        navigator->setBounds (1, 3 * h / 4, w - 2, h / 4);

    const bool buttonsShow = h >= buttonsHeight;
    addButton.setVisible (buttonsShow);
    removeButton.setVisible (buttonsShow);
    addButton.setBounds (w - 2 * buttonSize - buttonMargin, buttonMargin, buttonSize, buttonSize);
    removeButton.setBounds (w - buttonSize - buttonMargin, buttonMargin, buttonSize, buttonSize);
    updateButtons();
    placeMarkers();
}

void CueWaveform::updateButtons()
{
    addButton.setEnabled (selectedPosition != -1.0f);
    removeButton.setEnabled (selectedCue != -1);
}

void CueWaveform::placeMarkers()
{
    const auto& markers = getCueMarkers();
    for (int i = markers.size(); --i >= 0;)
        markers[i]->checkLocation (viewStart, viewLength);
}

//==============================================================================
float CueWaveform::levelHeight (float level) noexcept
{
    // Written as a negation so that NaN gives 0 as well. Above that the scale is logarithmic: each
    // doubling of the level adds 1 / octaveSpan, within 0 to 1.
    if (! (level > 0.0f))
        return 0.0f;
    return juce::jlimit (0.0f, 1.0f, (std::log2 (level) - lowestOctave) / octaveSpan);
}

void CueWaveform::timerCallback()
{
    auto* p = player.get();
    if (p == nullptr)
    {
        if (shown.update ({}))
            repaint();
        return;
    }
    const auto* clip = p->clip.get();
    const bool loading = clip != nullptr && clip->isLoading();
    // Holds what the picture depends on and can change without a message. Something new that
    // paint() reads belongs here too, or the display goes stale. The flags are packed into one
    // number, so recording while looping gives 1 + 8 = 9.
    if (shown.update ({ (double) p->shifter.playPosition, (double) p->shifter.writePosition, (double) p->currentRate,
                        (double) p->shifter.envelope.currentValue.load(), (double) p->getClipLength(),
                        (double) ((p->recording.load() ? 1 : 0) | (isLive() ? 2 : 0) | (loading ? 4 : 0) | (p->isLooping() ? 8 : 0)
                                  | (isSounding (*p) ? 16 : 0)),
                        clip != nullptr ? (double) clip->cacheResolution : 0.0, (double) viewStart, (double) viewLength }))
        repaint();
}

// A cache at least as fine as the view needs is kept. One at 500 samples per entry serves a view
// of 1000 per pixel but is computed again for 200. If the computation yields no resolution, the
// old cache stays in place.
void CueWaveform::ensureOverview (AudioClip& clip, int samplesPerPixel)
{
    const float r = clip.cacheResolution;
    if (r > 0.0f && r <= (float) samplesPerPixel)
        return;
    // Computed aside and swapped in: the audio block never waits for this.
    auto overview = clip.computeOverview ((float) samplesPerPixel);
    if (overview.resolution > 0.0f)
        clip.installOverview (overview);
}

juce::Path CueWaveform::levelShape (SamplePlayer& p, int length, float w, float h)
{
    const float mid = (float) ((int) h / 2);
    juce::Path shape;
    shape.startNewSubPath (w, mid);

    // At least one sample per pixel: a short clip or a deep zoom shows fewer samples than pixels.
    const int F = juce::jmax (1, (int) ((double) length * viewLength / w));
    auto& clip = *p.clip;
    ensureOverview (clip, F);
    const float E = clip.cacheResolution;

    if (E > 0.0f)
    {
        // Runs right to left along the upper half, from the middle of the right edge to the middle
        // of the left; the lower half is a flipped copy added afterwards.
        for (int x = (int) w - 2; x >= 1; --x)
        {
            int H = (int) ((double) length * ((double) x / w * viewLength + viewStart));
            float a = 0.0f;
            if (H >= 0 && H <= length)
            {
                if (E != (float) F)
                    H -= H % F;
                a = columnLevel (clip.leftCache, E, F, H);
            }
            // A skipped column adds no point, so the outline runs straight between its neighbours.
            // Columns outside the clip keep level 0 and lie on the middle line.
            if (! std::isfinite (a) || a > largestLevel)
                continue;
            shape.lineTo ((float) x, mid - levelHeight (a) * mid);
        }
    }
    shape.lineTo (0.0f, mid);

    auto mirror = shape;
    mirror.applyTransform (juce::AffineTransform::verticalFlip (h));
    shape.addPath (mirror);
    // Shrinks the shape so that x = 0 lands on margin and x = w on w - margin, and likewise for
    // the height.
    shape.applyTransform (juce::AffineTransform::scale ((w - 2.0f * margin) / w, (h - 2.0f * margin) / h)
                              .translated (margin, margin));
    return shape;
}

void CueWaveform::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w < minWidth)
        return;

    auto* p = player.get();
    const auto clip = currentClip();
    if (h < thinHeight)
    {
        paintThin (g, p, clip.length, w, h);
        return;
    }

    refreshColors();
    g.fillAll (findColour (skinColour00));
    g.fillAll (juce::Colours::black);

    if (p == nullptr || clip.clip == nullptr)
    {
        hideCueMarkers();
        paintEdges (g);
        return;
    }

    // Done on each full paint too, because a moved view leads to a repaint but not to resized().
    placeMarkers();
    const float fw = (float) w, fh = (float) h;
    const auto shape = levelShape (*p, clip.length, fw, fh);
    g.setColour (findColour (skinColour01));
    g.fillPath (shape);
    if (w > minMiddleLineWidth)
        g.fillRect (4, h / 2, w - 12, 1);
    g.setColour (findColour (skinColour20));
    g.strokePath (shape, juce::PathStrokeType (outlineThickness));

    const int start = (int) (viewStart * (float) clip.length);
    const int end = (int) ((float) clip.length * viewLength + (float) start);
    // The play head and the selection line both divide by end - start, so an empty range skips
    // them.
    if (end > start)
    {
        if (isSounding (*p) || p->recording.load())
            paintPlayHead (g, *p, shape, start, end, fw, fh);

        // Position 37500 in a view from 25000 to 75000 gives 0.25. With the view at the clip's
        // start, an unset position of -1 gives a negative ratio and no line.
        const float r = (selectedPosition - (float) start) / (float) (end - start);
        if (r > 0.0f && r < 1.0f && h >= minMarkHeight)
        {
            g.setColour (findColour (skinColour05));
            g.fillRect ((int) (r * fw), markInset, 1, h - 2 * markInset);
        }
    }

    if (addButton.isVisible())
    {
        g.setColour (findColour (skinColour00));
        // One rectangle backs both buttons, since resized() puts them edge to edge.
        g.fillRect (addButton.getX() - 1, addButton.getY() - 1, 2 * addButton.getWidth() + 2, addButton.getHeight() + 2);
    }
    paintEdges (g);
}

void CueWaveform::paintThin (juce::Graphics& g, SamplePlayer* p, int length, int w, int h)
{
    g.setColour (findColour (skinColour20));
    g.fillRect (0, h / 2, w, 1);
    g.fillRect (0, 0, 1, h);
    g.fillRect (w - 1, 0, 1, h);

    float progress = 0.0f;
    // When nothing sounds, progress stays 0 and the marker rests at the left edge.
    if (p != nullptr && length > 0 && isSounding (*p))
        progress = juce::jlimit (0.0f, 1.0f, (float) (int) p->shifter.playPosition / (float) length);
    g.setColour (findColour (skinColour05));
    g.fillRect ((int) ((float) w * progress), 0, 1, h);
}

void CueWaveform::paintPlayHead (juce::Graphics& g, SamplePlayer& p, const juce::Path& shape, int start, int end,
                                 float w, float h)
{
    const bool recording = p.recording.load();
    const float position = recording ? p.shifter.writePosition : p.shifter.playPosition;
    // The negated test also turns away a NaN position.
    if (! (position >= (float) start && position <= (float) end))
        return;

    const float x = (position - (float) start) / (float) (end - start) * w;
    // K keeps the sign of the rate. Rate 1 gives K = 10, a trail of 20 pixels and a glow of 50 to
    // the left of the head; at rate -1 both lie to its right.
    const float K = rateToPixels * (std::isfinite (p.currentRate) ? p.currentRate : 0.0f);
    const bool live = isLive();
    const bool hot = recording || live;
    const float envelope = juce::jlimit (0.0f, 1.0f, (float) p.shifter.envelope.currentValue.load());
    const float A = (p.isLooping() || hot) ? 1.0f : (std::isfinite (envelope) ? envelope : 0.0f);

    auto head = hot ? juce::Colours::red : juce::Colours::yellowgreen.withRotatedHue (K * hueperRatePixel).withAlpha (headAlpha);
    // A half-open envelope, A = 0.5, turns the hue by 0.15 and halves the alpha; a looping,
    // recording or live player has A = 1 and keeps its tint.
    head = head.withRotatedHue ((1.0f - A) * closedEnvelopeHue).withMultipliedAlpha (A);
    // A head that stands still has no trail, and both gradients would start and end at the same
    // point.
    if (K == 0.0f)
        return;

    // The trail and the glow lie on the side the head comes from and end at the head.
    auto behind = [&] (float reach) { return juce::Rectangle<float>::leftTopRightBottom (juce::jmin (x - reach * K, x), 0.0f,
                                                                                        juce::jmax (x - reach * K, x), h); };
    g.setGradientFill (juce::ColourGradient (head.withAlpha (0.0f), x - trailReach * K, 0.0f, head, x, 0.0f, false));
    g.fillRect (behind (trailReach));

    const auto glow = (hot ? juce::Colours::orangered : juce::Colours::blanchedalmond).withAlpha (A);
    // Restores the clip region on return, as paint() still draws the selection line, button
    // backing and edges. Within the clip the glow fills just the waveform's shape.
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (behind (glowReach).getSmallestIntegerContainer());
    g.setGradientFill (juce::ColourGradient (glow.withAlpha (0.0f), x - glowReach * K, 0.0f, glow, x, 0.0f, false));
    g.fillPath (shape);
}
