#include "effects/filters/GraphicEQUI.h"

#include "effects/filters/FFTGraphView.h"
#include "effects/filters/GraphicEQProcessor.h"
#include "ui/style/BarsBesideViewport.h"
#include "ui/style/DisplayInfo.h"
#include "ui/style/PaintHelpers.h"
#include "ui/style/SkinColours.h"

namespace
{
/** Hue the bars turn through from the left edge of the panel to the right. */
constexpr float hueSpread = 0.15f;
/** Hue and brightness the bar's colour gains with its level. */
constexpr float hueByLevel = 0.1f, baseBrightness = 0.5f;
constexpr juce::uint8 fillAlpha = 0x26, outlineAlpha = 0xb2;
constexpr float outlineSaturation = 0.5f;
constexpr float panelCorner = 4.0f;
} // namespace

GraphicEQUI::EQSlider::EQSlider (MidiParam* parameter) : QV_Slider (parameter)
{
    // The panel plays the bars as one curve: a row showing the panel beside other controls
    // first shows those.
    BarsBesideViewport::markAsPartOfGraph (*this);
}

void GraphicEQUI::EQSlider::paint (juce::Graphics& g)
{
    if (getWidth() < minimumSize || getHeight() < minimumSize)
        return;
    if (auto* l = getLabel())
        l->setVisible (false);

    const float w = (float) getWidth(), h = (float) getHeight();
    const float p = juce::jlimit (0.0f, 1.0f, getMidiParam()->getValue());
    const float top = juce::jlimit (0.0f, h - 2.0f, h * (1.0f - p));

    const float across = getParentComponent() != nullptr ? (float) getParentWidth()
                                                         : (float) DisplayInfo::getMainUserArea().getWidth();
    const float hue = hueSpread * (float) getX() / juce::jmax (1.0f, across);
    const auto c = findColour (skinColour02).withBrightness (baseBrightness + (1.0f - baseBrightness) * p)
                                            .withRotatedHue (hueByLevel * p + hue);

    const juce::Rectangle<float> bar (1.0f, top, w - 2.0f, h - top - 1.0f);
    g.setColour (c.withAlpha (fillAlpha));
    g.fillRect (bar);
    g.setColour (c.withSaturation (outlineSaturation).withAlpha (outlineAlpha));
    g.drawRect (bar, 1.0f);
}

//==============================================================================
GraphicEQUI::GraphicEQUI (GraphicEQProcessor& p) : processor (p)
{
    for (int k = 0; k < GraphicEQProcessor::numBands; ++k)
    {
        auto bar = std::make_unique<EQSlider> (processor.getControlParameter (GraphicEQProcessor::firstBandIndex + k));
        if (auto* l = bar->getLabel())
            l->setVisible (false);
        addAndMakeVisible (*bar);
        bars.push_back (std::move (bar));
    }

    spectrumView = std::make_unique<FFTGraphView> (&processor.analyser);
    addAndMakeVisible (*spectrumView);
    // Each spectrum frame replaces the last: the bars stay readable under it.
    spectrumView->fadeFactor = 0.0f;

    // Presses and drags on the bars and the spectrum reach the panel.
    removeMouseListener (this);
    addMouseListener (this, true);

    setSize (defaultWidth, defaultHeight);
}

GraphicEQUI::~GraphicEQUI()
{
    removeMouseListener (this);
    spectrumView.reset();
    bars.clear();
}

void GraphicEQUI::resized()
{
    spectrumView->setBounds (inset, inset, getWidth() - 2 * inset, getHeight() - 2 * inset);
    const float step = (float) (getWidth() - 2 * inset) / (float) GraphicEQProcessor::numBands;
    for (int k = 0; k < GraphicEQProcessor::numBands; ++k)
        bars[(size_t) k]->setBounds ((int) ((float) k * step + (float) inset), inset, (int) step, getHeight() - 2 * inset);
}

int GraphicEQUI::bandAt (float x) const noexcept
{
    const float span = (float) juce::jmax (1, getWidth() - 2 * inset);
    const int k = (int) ((float) GraphicEQProcessor::numBands * (x - (float) inset) / span);
    return juce::jlimit (0, GraphicEQProcessor::numBands - 1, k);
}

void GraphicEQUI::handleMouse (const juce::MouseEvent& e)
{
    const auto position = e.getEventRelativeTo (this).position;
    const float v = juce::jlimit (0.0f, 1.0f, 1.0f - position.y / (float) juce::jmax (1, getHeight()));
    if (auto* gain = processor.getControlParameter (GraphicEQProcessor::firstBandIndex + bandAt (position.x)))
        gain->updateValue (v, true, 0.0);
}

void GraphicEQUI::paint (juce::Graphics& g)
{
    refreshColors();
    // The panel face: a rounded well with the kit's outline.
    g.setColour (findColour (skinColour34));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), panelCorner);
    paintBorder (g, this);
}
