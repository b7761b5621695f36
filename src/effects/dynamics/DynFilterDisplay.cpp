/*
 * Draws the filter's curve and handle over the spectrum and turns mouse positions into parameter
 * values. Each timer tick rebuilds the curve from the unit's design and repaints; the handle is
 * placed from the two parameters at paint time. A drag therefore moves the ring at once, while the
 * curve follows at the next tick.
 */
#include "effects/dynamics/DynFilterDisplay.h"

#include "effects/dynamics/DynFilterProcessor.h"
#include "effects/filters/FFTGraphView.h"
#include "ui/style/PaintHelpers.h"
#include "ui/style/SkinColours.h"

namespace
{
// An axis without a parameter reads as 0, so the handle can still be placed.
float normalisedValueOf (const MidiParam* p) noexcept
{
    return p != nullptr ? p->getValue() : 0.0f;
}
} // namespace

DynFilterDisplay::DynFilterDisplay (DynFilterProcessor* p) : processor (p)
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    spectrumView = std::make_unique<FFTGraphView> (&processor->analyser);
    addAndMakeVisible (*spectrumView);
    startTimer (frameMs);
}

DynFilterDisplay::~DynFilterDisplay()
{
    stopTimer();
}

void DynFilterDisplay::timerCallback()
{
    update();
    repaint();
}

void DynFilterDisplay::update()
{
    response.update (processor->getDesign(), getWidth());
}

void DynFilterDisplay::resized()
{
    spectrumView->setBounds (getLocalBounds());
}

juce::Point<float> DynFilterDisplay::handleCentre() const noexcept
{
    return DynFilterResponse::handleCentre (normalisedValueOf (xParam), normalisedValueOf (yParam),
                                            (float) getWidth(), (float) getHeight());
}

// The spectrum view fills the whole component, so anything drawn in paint() would lie beneath it.
void DynFilterDisplay::paintOverChildren (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto transform = response.getTransform (w, h);

    // Unity gain, so a boost or a cut reads at a glance.
    juce::Point<float> unity (0.0f, 1.0f);
    // Gain 1 goes through the curve's own transform, which keeps the line aligned with it at any
    // size.
    unity.applyTransform (transform);
    g.setColour (juce::Colours::darkgreen);
    g.fillRect (1, (int) unity.y, getWidth() - 2, 1);

    g.setColour (juce::Colours::goldenrod);
    // JUCE applies the transform before stroking, so the line stays one pixel thick however the
    // path is scaled.
    g.strokePath (response.getPath(), juce::PathStrokeType (1.0f), transform);

    g.setColour (findColour (skinColour06));
    g.drawRect (getLocalBounds(), 1);

    g.setColour (juce::Colours::orangered);
    g.fillPath (ringPath (handleCentre(), ringOuter, ringInner));
}

void DynFilterDisplay::mouseDrag (const juce::MouseEvent& e)
{
    moveHandle (e, true);
    repaint();
}

void DynFilterDisplay::moveHandle (const juce::MouseEvent& e, bool clamp)
{
    const auto v = DynFilterResponse::valuesAt (e.position, (float) getWidth(), (float) getHeight(), clamp);
    // Each axis is checked separately, so a single bound parameter still moves.
    if (xParam != nullptr)
        xParam->updateValue (v.x, true, 0.0);
    if (yParam != nullptr)
        yParam->updateValue (v.y, true, 0.0);
}
