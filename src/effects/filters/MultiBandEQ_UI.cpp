/*
 * Lays out a four-band equaliser panel: the analyser's spectrum on top, a row of gain sliders
 * below it, and a response curve that the panel strokes itself. Each slider is bound straight to a
 * processor parameter, so no gain passes through the panel's own code. Painting reads the latest
 * curve from the processor and scales it afresh, so the panel caches none of it.
 */
#include "effects/filters/MultiBandEQ_UI.h"

#include "effects/filters/FFTGraphView.h"
#include "effects/filters/MultiBandEQProcessor.h"
#include "ui/style/LitBevel.h"
#include "ui/style/PaintHelpers.h"
#include "ui/style/QV_Slider.h"
#include "ui/style/SkinColours.h"

namespace
{
/** The parameters of the sliders in member order: Hi, Mid, Mid Hi, Low. */
constexpr int sliderParams[] { MultiBandEQProcessor::hiIndex, MultiBandEQProcessor::midIndex,
                               MultiBandEQProcessor::midHiIndex, MultiBandEQProcessor::lowIndex };
/** Member index of the slider in each column, left to right: Low, Mid, Mid Hi, Hi. */
constexpr int columnMembers[] { 3, 1, 2, 0 };
/** The curve keeps this margin inside the panel. */
constexpr float curveMargin = 10.0f;
/** A curve flatter than this still spans the full height (the empty sub-paths see to it). */
constexpr float minCurveHeight = 0.01f;
constexpr float curveThickness = 2.0f;
} // namespace

MultiBandEQ_UI::MultiBandEQ_UI (MultiBandEQProcessor& p) : processor (p)
{
    // Member order is not screen order: the leftmost column shows member 3, which sliderParams
    // ties to lowIndex. A change to one table needs a matching change to the other.
    for (size_t m = 0; m < sliders.size(); ++m)
        sliders[m] = std::make_unique<QV_Slider> (processor.getControlParameter (sliderParams[m]));

    setName ("Three Band EQ");
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    addMouseListener (this, false);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    spectrumView = std::make_unique<FFTGraphView> (&processor.analyser);
    addAndMakeVisible (*spectrumView);

    for (int member : columnMembers)
        addAndMakeVisible (*sliders[(size_t) member]);

    // Must come after the children exist, because the size change runs resized(), which
    // dereferences the spectrum view and every slider.
    setSize (defaultWidth, defaultHeight);
}

MultiBandEQ_UI::~MultiBandEQ_UI()
{
    removeMouseListener (this);
    spectrumView.reset();
    for (auto it = sliders.rbegin(); it != sliders.rend(); ++it)
        it->reset();
}

void MultiBandEQ_UI::resized()
{
    const auto area = getLocalBounds().toFloat();
    // Rounds outward, so neighbours may share a pixel but leave no gap: at width 450 the first
    // column covers 0 to 113 and the second starts at 112.
    auto proportion = [&area] (float x, float y, float w, float h) {
        return juce::Rectangle<float> (area.getWidth() * x, area.getHeight() * y, area.getWidth() * w, area.getHeight() * h)
            .getSmallestIntegerContainer();
    };
    spectrumView->setBounds (proportion (0.0f, 0.0f, 1.0f, spectrumShare));
    for (int column = 0; column < 4; ++column)
        sliders[(size_t) columnMembers[column]]->setBounds (proportion (0.25f * (float) column, spectrumShare, 0.25f, 1.0f - spectrumShare));
}

juce::Path MultiBandEQ_UI::curvePath() const
{
    std::array<float, MultiBandEQProcessor::curvePoints> curve {};
    const int n = processor.getResponseCurve (curve);
    juce::Path path;
    if (n <= 0)
        return path;

    // Screen y grows downwards, so levels are flipped: 1 lands at y 0 and silence at y 1.
    path.startNewSubPath (0.0f, 1.0f - curve[0]);
    for (int k = 1; k < n; ++k)
        path.lineTo ((float) k, 1.0f - curve[(size_t) k]);
    // Keeps the vertical range 0..1 inside the bounds, so a flat curve is drawn too.
    path.startNewSubPath (0.0f, 0.0f);
    path.startNewSubPath (0.0f, 1.0f);

    const auto b = path.getBounds();
    if (! (b.getHeight() > minCurveHeight && b.getWidth() > 1.0f))
        return {};

    // Fits the curve into the panel's upper half. At height 200, a peak of 2 gives bounds from -1
    // to 1, so sy is 45 and the curve runs from y 10 to 100.
    const float sx = ((float) getWidth() - 2.0f * curveMargin) / b.getWidth();
    const float sy = ((float) (getHeight() / 2) - curveMargin) / b.getHeight();
    path.applyTransform (juce::AffineTransform::scale (sx, sy).translated (curveMargin - b.getX() * sx, curveMargin - b.getY() * sy));
    return path;
}

void MultiBandEQ_UI::paint (juce::Graphics& g)
{
    refreshColors();
    const auto spectrum = spectrumView->getBounds();
    g.setColour (findColour (skinColour34));
    g.fillRect (spectrum);

    const auto curve = curvePath();
    if (! curve.isEmpty())
    {
        g.setColour (juce::Colours::grey);
        g.strokePath (curve, juce::PathStrokeType (curveThickness));
    }

    // The curve is in panel coordinates, so the origin moves to the spectrum's corner only after
    // it is stroked.
    juce::Graphics::ScopedSaveState state (g);
    g.setOrigin (spectrum.getPosition());
    paintShine (g, spectrumView.get());
    LitBevel::paint (g, *spectrumView);
}
