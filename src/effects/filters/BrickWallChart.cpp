/*
 * Draws a filter's magnitude response and turns mouse positions into cutoff and resonance. Presses
 * and drags write the two parameters, and painting reads them back for the handle while the curve
 * comes from a fresh copy of the design, so the chart stores no values itself. A timer repaints it
 * while the filter is enabled; otherwise it relies on change messages and its owners. The type
 * selector maps its entries to filter types through a pair of inverse functions that leave out one
 * type.
 */
#include "effects/filters/BrickWallChart.h"

#include "effects/filters/AutoFilter.h"
#include "ui/style/LitBevel.h"
#include "ui/style/PaintHelpers.h"
#include "ui/style/SkinColours.h"
#include "ui/style/StyleSheet.h"

#include <cmath>

namespace
{
/** Charts smaller than this draw nothing of their own. */
constexpr int minimumSize = 20, minimumHandleSize = 9;
/** The response is fitted inside these insets, and stroked inside the deeper ones. */
constexpr float fitInset = 4.0f, strokeInset = 8.0f;
constexpr float strokeWidth = 1.3f;
/** The analyser lies this far inside the chart's edges. */
constexpr int analyserInset = 3;
/** Smallest extent of the response's bounds before fitting. */
constexpr float smallestExtent = 0.001f;
/** The type selector's icons: the skin's last seven. */
constexpr int firstTypeIcon = 76, numTypeIcons = 7;
/** The selector's place: its size and distance from the top right corner. */
constexpr int selectorWidth = 40, selectorHeight = 20, selectorMargin = 2;
/** Fades of the selector (ms): in on entering, out on leaving, around a drag. */
constexpr int fadeInMs = 250, fadeOutMs = 1000, dragFadeMs = 500;
/** Handle: the dot's diameter and the ring's outer and inner diameters. */
constexpr float dotDiameter = 10.0f, ringOuter = 11.3f, ringInner = 8.7f;

/** Maps a path's bounds onto an area, larger y upwards. */
juce::AffineTransform fitFlipped (juce::Rectangle<float> bounds, juce::Rectangle<float> area)
{
    // The smallest extent keeps the divisions finite for a path without width or height. The
    // lowest y lands on the area's bottom edge and the highest on its top, because the scale is
    // negative and the origin is then moved to the bottom.
    const float bw = juce::jmax (bounds.getWidth(), smallestExtent), bh = juce::jmax (bounds.getHeight(), smallestExtent);
    return juce::AffineTransform::translation (-bounds.getX(), -bounds.getY())
        .scaled (area.getWidth() / bw, -area.getHeight() / bh)
        .translated (area.getX(), area.getBottom());
}
} // namespace

BrickWallChart::BrickWallChart (AutoFilterProcessor* p)
    : processor (p),
      freqParam (p->getControlParameter (AutoFilterProcessor::freqIndex)),
      resParam (p->getControlParameter (AutoFilterProcessor::resIndex)),
      analyserView (std::make_unique<FFTGraphView> (&p->analyser))
{
    addAndMakeVisible (*analyserView);
    addTypeIcons (typeSelector);
    addChildComponent (typeSelector);
    typeSelector.addChangeListener (this);
    startTimer (timerIntervalMs);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    processor->addChangeListener (this);
    setOpaque (true);
    setWantsKeyboardFocus (false);
}

BrickWallChart::~BrickWallChart()
{
    typeSelector.removeChangeListener (this);
    processor->removeChangeListener (this);
    stopTimer();
}

// Types above 2 move down one place to close the gap left by the missing band-pass: 1 and 2 give
// entries 0 and 1, 4 gives 2 and 8 gives 6. Type 0, held while the filter is constructed, gives
// -1.
int BrickWallChart::entryForType (int type) noexcept
{
    if (type == FilterType::bandPass1)
        return -1;
    const int r = type > 2 ? type - 1 : type;
    return r < 1 ? -1 : r - 1;
}

// Inverse of `entryForType`: entry 1 is type 2, and entry 2 skips to type 4. Change both together.
int BrickWallChart::typeForEntry (int entry) noexcept
{
    return entry < 2 ? entry + 1 : entry + 2;
}

// Entries are read by position, so the order of the skin's icons has to match `entryForType`.
// Without a style sheet no icons are added.
void BrickWallChart::addTypeIcons (QV_IconComboBox& selector)
{
    if (auto* sheet = StyleSheet::get())
        for (int i = 0; i < numTypeIcons; ++i)
            if (auto* icon = sheet->getIcon (firstTypeIcon + i))
                selector.addIconItem (*icon);
}

void BrickWallChart::showType (QV_IconComboBox& selector, int type)
{
    const int entry = entryForType (type);
    // Stopping when the entry already matches ends the round trip: the message sent below reaches
    // a listener that calls `createFilter`, and a refresh that follows finds nothing left to
    // change. A type without an entry leaves the last selection standing.
    if (entry < 0 || entry == selector.selectedIndex)
        return;
    selector.selectedIndex = entry;
    selector.repaint();
    selector.sendChangeMessage();
}

void BrickWallChart::refreshUI()
{
    showType (typeSelector, processor->filterType.load());
    repaint();
}

void BrickWallChart::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &typeSelector)
        processor->createFilter (typeForEntry (typeSelector.selectedIndex));
    else
        refreshUI();
}

void BrickWallChart::timerCallback()
{
    // While the filter is off, the curve is redrawn only on request.
    if (processor->getControlParameter (AutoFilterProcessor::enabledIndex)->getPlainValue() != 0.0f)
        repaint();
}

void BrickWallChart::resized()
{
    analyserView->setBounds (getLocalBounds().reduced (analyserInset));
    typeSelector.setBounds (getWidth() - selectorWidth - selectorMargin, selectorMargin, selectorWidth, selectorHeight);
}

// Starts from fully transparent each time. The target bounds are the current ones, so only the
// alpha moves, and it moves on the component itself, which is why other handlers can test for an
// alpha of 1.
void BrickWallChart::fadeSelectorIn (int milliseconds)
{
    typeSelector.setAlpha (0.0f);
    typeSelector.setVisible (true);
    animator.animateComponent (&typeSelector, typeSelector.getBounds(), 1.0f, milliseconds, false, 1.0, 1.0);
}

// JUCE fades a proxy image and hides the real component at once, so `isVisible` is already false
// while the fade is still to be seen.
void BrickWallChart::fadeSelectorOut (int milliseconds)
{
    if (typeSelector.isVisible())
        animator.fadeOut (&typeSelector, milliseconds);
    typeSelector.setVisible (false);
}

void BrickWallChart::mouseEnter (const juce::MouseEvent&)
{
    typeSelector.toFront (false);
    if (typeSelector.isVisible() && typeSelector.getAlpha() >= 1.0f)
        return;
    fadeSelectorIn (fadeInMs);
}

void BrickWallChart::mouseExit (const juce::MouseEvent&)
{
    // Moving onto the selector, a child, also counts as leaving the chart; without this test it
    // would vanish just as the mouse reached it.
    if (isMouseOverOrDragging (true))
        return;
    fadeSelectorOut (fadeOutMs);
}

juce::Path BrickWallChart::buildResponse (int width) const
{
    juce::Path response;
    const int n = width - 2 * analyserInset;
    // One copy serves the whole curve, so all points belong to the same set of values even if the
    // parameters move meanwhile.
    const auto design = processor->getDesignCopy();
    const double rate = design.getSampleRate();
    for (int i = 0; i < n; ++i)
    {
        const float x = (float) i / (float) n;
        // The parameter's own mapping gives the frequency, so the curve shares its horizontal
        // scale with the handle and the mouse. `response` takes the frequency as a share of the
        // sample rate.
        const double hz = freqParam->convertFrom0to1 (x);
        const auto m = (float) std::abs (design.response (hz / rate));
        // A single non-number would spoil the path's bounds and the fit computed from them.
        if (std::isnan (m))
        {
            response.clear();
            break;
        }
        if (i == 0)
            response.startNewSubPath (x, m);
        else
            response.lineTo (x, m);
    }
    // A sub-path without a line widens the bounds but draws nothing. A curve between 0.9 and 1.1
    // thus fills a fifth of the height instead of all of it, while a peak of 3 still stretches the
    // scale. The x of 1 completes the width, as the loop ends just short of it.
    response.startNewSubPath (1.0f, 0.5f);
    response.startNewSubPath (1.0f, 1.5f);
    return response;
}

void BrickWallChart::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w < minimumSize || h < minimumSize)
        return;

    auto response = buildResponse (w);
    const auto bounds = response.getBounds();
    response.applyTransform (fitFlipped (bounds, { fitInset, fitInset, w - 2 * fitInset, h - 2 * fitInset }));

    refreshColors();
    const auto well = findColour (skinColour34);
    g.fillAll (well);

    // The second fit squeezes the already flipped curve into the deeper inset, leaving room for
    // the stroke's thickness.
    auto stroke = response;
    stroke.applyTransform (juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                               .getTransformToFit (stroke.getBounds(), { strokeInset, strokeInset, w - 2 * strokeInset, h - 2 * strokeInset }));
    // Moves the background's brightness by half the range, wrapping at 1, so the curve stands out
    // on any skin: 0.2 becomes 0.7 and 0.8 becomes 0.3.
    const float b = (float) juce::jmax (well.getRed(), well.getGreen(), well.getBlue()) / 255.0f;
    const auto c = well.withBrightness (std::fmod (0.5f + b, 1.0f));
    juce::ColourGradient gradient (c, w / 2.0f, h / 2.0f, c.withRotatedHue (0.2f).withAlpha ((juce::uint8) 0x33), 0.0f, 0.0f, true);
    gradient.addColour (0.7, c.withAlpha ((juce::uint8) 0xcc));
    g.setGradientFill (gradient);
    g.strokePath (stroke, juce::PathStrokeType (strokeWidth, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    paintShine (g, this);
    paintHandle (g);
    LitBevel::paint (g, *this);
}

void BrickWallChart::paintHandle (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w <= minimumHandleSize || h <= minimumHandleSize)
        return;

    const juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (1, 1, w - 2, h - 2);
    // Inverse of `setFromPosition`: on a 200 x 100 chart a cutoff of 0.25 and a resonance of 0.8
    // put the dot at (50, 20).
    const float f = freqParam->getValue(), r = resParam->getValue();
    const juce::Point<float> p (f * (float) w, (float) h - r * (float) h);
    const auto accent = findColour (skinColour05);

    g.setColour (accent.withAlpha ((juce::uint8) 0x99));
    g.fillEllipse (juce::Rectangle<float> (dotDiameter, dotDiameter).withCentre (p));

    juce::Path ring;
    ring.addEllipse (juce::Rectangle<float> (ringOuter, ringOuter).withCentre (p));
    ring.addEllipse (juce::Rectangle<float> (ringInner, ringInner).withCentre (p));
    // Even-odd filling leaves the inner ellipse open, giving a ring (11.3 - 8.7) / 2 = 1.3 thick.
    ring.setUsingNonZeroWinding (false);
    g.setColour (accent.withAlpha (1.0f));
    g.fillPath (ring);
}

// Resonance grows upwards while y grows downwards, hence 1 - y. The size is held to at least 1 so
// that an empty chart doesn't divide by zero.
void BrickWallChart::setFromPosition (juce::Point<float> position, bool clampVertically)
{
    const float x = juce::jlimit (0.0f, 1.0f, position.x / (float) juce::jmax (1, getWidth()));
    float y = position.y / (float) juce::jmax (1, getHeight());
    if (clampVertically)
        y = juce::jlimit (0.0f, 1.0f, y);
    freqParam->updateValue (x, true, 0.0);
    resParam->updateValue (1.0f - y, true, 0.0);
}

void BrickWallChart::mouseDown (const juce::MouseEvent& e)
{
    dragging = true;
    // Both gestures open before the first value is written, so the press itself belongs to them.
    freqParam->startGesture();
    resParam->startGesture();
    setFromPosition (e.position, false);
    if (hideSelectorWhileDragging)
        fadeSelectorOut (dragFadeMs);
}

void BrickWallChart::mouseDrag (const juce::MouseEvent& e)
{
    // A drag may leave the chart, so here y is clamped too.
    setFromPosition (e.position, true);
}

void BrickWallChart::mouseUp (const juce::MouseEvent&)
{
    if (hideSelectorWhileDragging && ! (typeSelector.isVisible() && typeSelector.getAlpha() >= 1.0f))
        fadeSelectorIn (dragFadeMs);
    endGestures();
}

// Losing focus in mid-drag closes the gestures early; the release that follows then finds nothing
// to end.
void BrickWallChart::focusLost (FocusChangeType)
{
    endGestures();
}

// The flag pairs each start with one end, whichever of release or focus loss comes first.
void BrickWallChart::endGestures()
{
    if (! dragging)
        return;
    dragging = false;
    freqParam->endGesture();
    resParam->endGesture();
}
