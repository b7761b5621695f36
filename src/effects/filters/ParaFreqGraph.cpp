#include "effects/filters/ParaFreqGraph.h"

#include "effects/filters/FFTGraphView.h"
#include "effects/filters/ParaFreqGraphGeometry.h"
#include "effects/filters/ParametricEQProcessor.h"
#include "ui/style/PaintHelpers.h"
#include "ui/style/SkinColours.h"
#include "ui/style/TextContrast.h"

namespace
{
namespace G = ParaFreqGraphGeometry;
using Peq = ParametricEQProcessor;

/** Grid lines lie this share of the way from the background to the line colour: faint on a dark
    skin and on a light one alike. */
constexpr float gridStrength = 0.3f;
/** Dimmed lines keep this share of their red, green and blue. */
constexpr float dimmedShare = 5.0f / 7.0f;
/** The band rings: outer and inner diameters. */
constexpr float ringOuter = 13.0f, ringInner = 11.0f;
constexpr float labelFontHeight = 10.0f;
/** Grid labels sit this far right of their line, inside this box. */
constexpr int gridLabelOffset = 2, gridLabelWidth = 20, gridLabelHeight = 10, gridLabelBottom = 12;
/** The highest grid line, Hz. */
constexpr double gridTop = 20000.0;

/** 10, 20 … 90, 100, 200 … 900, 1000 … 9000, 10000, 20000: one line per step of each decade. */
double nextGridFrequency (double f)
{
    const double step = f < 100.0 ? 10.0 : f < 1000.0 ? 100.0 : f < 10000.0 ? 1000.0 : 10000.0;
    return f + step;
}

juce::String gridLabel (double f)
{
    if (f == 100.0) return "100";
    if (f == 1000.0) return "1k";
    if (f == 10000.0) return "10k";
    return {};
}
} // namespace

ParaFreqGraph::ParaFreqGraph (ParametricEQProcessor* p) : processor (p)
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    spectrumView = std::make_unique<FFTGraphView> (&processor->analyser);
    addAndMakeVisible (*spectrumView);
    startTimer (frameMs);
}

ParaFreqGraph::~ParaFreqGraph()
{
    stopTimer();
}

void ParaFreqGraph::timerCallback()
{
    update();
    repaint();
}

void ParaFreqGraph::resized()
{
    spectrumView->setBounds (getLocalBounds());
    update();
}

void ParaFreqGraph::setSelectedBand (int band)
{
    selectedBand = band >= 0 && band < Peq::numBands ? band : -1;
    repaint();
}

bool ParaFreqGraph::unitEnabled() const noexcept
{
    return processor->enabledParam.getPlainValue() != 0.0f;
}

juce::Colour ParaFreqGraph::dimmed (juce::Colour c)
{
    auto scale = [] (juce::uint8 v) { return (juce::uint8) juce::roundToInt ((float) v * dimmedShare); };
    return juce::Colour (scale (c.getRed()), scale (c.getGreen()), scale (c.getBlue()), c.getAlpha());
}

juce::Colour ParaFreqGraph::lineColour() const
{
    const auto c = findColour (skinColour06);
    return unitEnabled() ? c : dimmed (c);
}

float ParaFreqGraph::xForFrequency (double hz) const noexcept
{
    return (float) getWidth() * (float) filterParamInfo (FilterParamKind::frequency).toControlValue (hz);
}

juce::Point<float> ParaFreqGraph::handleCentre (int band) const noexcept
{
    const auto v = G::handleOf (processor->getBand (band));
    return { (float) getWidth() * v.x, (float) getHeight() * (1.0f - v.y) };
}

//==============================================================================
void ParaFreqGraph::update()
{
    responsePath.clear();
    const auto levels = G::responseLevels (*processor, getWidth());
    const float w = (float) getWidth(), h = (float) getHeight();
    const int n = (int) levels.size();
    // Column i sits where control value i / n lies, on the same axis as the grid and the rings,
    // so a band's ring marks its corner on the curve.
    for (int i = 0; i < n; ++i)
    {
        const juce::Point<float> point (w * (float) i / (float) n, G::yForLevel (levels[(size_t) i], h));
        if (i == 0)
            responsePath.startNewSubPath (point);
        else
            responsePath.lineTo (point);
    }
    if (n > 0)
        responsePath.startNewSubPath (0.0f, 0.0f);
}

void ParaFreqGraph::paint (juce::Graphics& g)
{
    refreshColors();
    g.fillAll (findColour (skinColour00));
    paintGrid (g);
}

void ParaFreqGraph::paintGrid (juce::Graphics& g)
{
    const auto colour = findColour (skinColour06);
    const auto gridColour = findColour (skinColour00).interpolatedWith (colour, gridStrength);
    const int h = getHeight();
    g.setFont (labelFontHeight);
    for (double f = 10.0; f <= gridTop; f = nextGridFrequency (f))
    {
        const int x = (int) xForFrequency (f);
        g.setColour (gridColour);
        g.fillRect (x, 0, 1, h);
        if (const auto label = gridLabel (f); label.isNotEmpty())
        {
            g.setColour (colour);
            g.drawText (label, x + gridLabelOffset, h - gridLabelBottom, gridLabelWidth, gridLabelHeight,
                        juce::Justification::centredLeft, false);
        }
    }
}

void ParaFreqGraph::paintOverChildren (juce::Graphics& g)
{
    // Over the spectrum, which would otherwise cover the curve.
    g.setColour (unitEnabled() ? juce::Colours::goldenrod : lineColour());
    g.strokePath (responsePath, juce::PathStrokeType (1.0f));

    g.setColour (lineColour());
    g.drawRect (getLocalBounds(), 1);

    paintHandles (g);
}

void ParaFreqGraph::paintHandles (juce::Graphics& g)
{
    const bool enabled = unitEnabled();
    g.setFont (labelFontHeight);
    for (int b = 0; b < Peq::numBands; ++b)
    {
        const auto c = handleCentre (b);
        const auto colour = b == selectedBand ? juce::Colours::orangered
                                              : (enabled ? juce::Colours::darkorange : findColour (skinColour20));
        g.setColour (colour);
        g.fillPath (ringPath (c, ringOuter, ringInner));
        // The number sits on the graph's own ground inside the ring, whatever the spectrum shows.
        const auto ground = findColour (skinColour00);
        g.setColour (ground);
        g.fillEllipse (juce::Rectangle<float> (ringInner, ringInner).withCentre (c));
        g.setColour (readableOn (colour, ground, *this));
        g.drawText (juce::String (b + 1), juce::Rectangle<float> (c.x - 3.0f, c.y - 5.0f, 10.0f, 10.0f),
                    juce::Justification::centredLeft, false);
    }
}

//==============================================================================
void ParaFreqGraph::mouseDown (const juce::MouseEvent& e)
{
    const auto p = G::valuesAt (e.position, (float) getWidth(), (float) getHeight());
    std::vector<juce::Point<float>> handles;
    for (int b = 0; b < Peq::numBands; ++b)
        handles.push_back (G::handleOf (processor->getBand (b)));

    // A press away from every ring lets go of the band; only a hit is announced.
    selectedBand = G::hitTest (handles, p);
    if (selectedBand >= 0)
        sendChangeMessage();
    repaint();
}

void ParaFreqGraph::mouseDrag (const juce::MouseEvent& e)
{
    if (selectedBand < 0)
        return;
    const auto p = G::valuesAt (e.position, (float) getWidth(), (float) getHeight());
    // The unit's own copies of the band's controls, so hosts and learn see the move as the unit's.
    const int first = Peq::paramsPerBand * selectedBand;
    processor->getControlParameter (first)->updateValue (p.x, true, 0.0);
    processor->getControlParameter (first + 1)->updateValue (p.y, true, 0.0);
    repaint();
}
