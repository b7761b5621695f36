/*
 * Builds, places and titles the overdrive's controls. The constructor makes one slider for each
 * registered parameter in index order, so a parameter index is also a slider index, which resized
 * relies on. paint draws the titles into the strips that resized leaves free above the scope, the
 * equaliser panel and the curve. The panel keeps pointers into the processor, which must outlive
 * it.
 */
#include "effects/distortion/OverdriveUI.h"

#include "effects/distortion/Overdrive.h"
#include "effects/dynamics/DynamicsCurveGraph.h"
#include "ui/style/SectionPainting.h"

namespace
{
using P = OverdriveProcessor;
/** Strip widths of the faders beside the scope and the curve. */
constexpr int inputFaderWidth = 20, stripWidth = 15;
/** The knob row shares the scope's width among this many knob widths (five knobs, gaps of 0.2). */
constexpr float knobRowUnits = 5.2f;
} // namespace

OverdriveUI::OverdriveUI (OverdriveProcessor* p) : processor (p), scope (p)
{
    for (int i = 0; i < processor->getNumRegisteredParams(); ++i)
    {
        auto* slider = sliders.add (new QV_Slider (processor->getControlParameter (i)));
        slider->displayStyle = QV_Slider::knobStyle;
        slider->alwaysKnob = i >= P::fattenIndex && i <= P::distEIndex;
        addAndMakeVisible (slider);
    }

    addAndMakeVisible (scope);
    compressorGraph = std::make_unique<DynamicsCurveGraph> (&processor->compressor);
    addAndMakeVisible (*compressorGraph);
    // The panel takes ownership of the returned component. It may be null, so later uses check it.
    equaliserPanel.reset (processor->equaliser.createNativeUI());
    if (equaliserPanel != nullptr)
        addAndMakeVisible (*equaliserPanel);

    // Setting the size calls resized, which uses compressorGraph unchecked, so this comes after
    // the children exist.
    setSize (defaultWidth, defaultHeight);
}

// Defined here because deleting the graph through its unique_ptr needs the full type, which the
// header only forward-declares.
OverdriveUI::~OverdriveUI()
{
    equaliserPanel.reset();
    compressorGraph.reset();
}

void OverdriveUI::resized()
{
    const float W = (float) getWidth(), H = (float) getHeight();
    auto slider = [this] (int index) -> QV_Slider* { return index < sliders.size() ? sliders[index] : nullptr; };
    auto place = [&] (int index, juce::Rectangle<float> r) {
        if (auto* s = slider (index))
            s->setBounds (r.toNearestInt());
    };

    place (P::preGainIndex, { 0.0f, 0.0f, (float) inputFaderWidth, H });

    const juce::Rectangle<float> scopeArea { inputFaderWidth + 4.0f, 12.0f, 0.4f * W, 0.6f * H - 12.0f };
    scope.setBounds (scopeArea.toNearestInt());

    const float knobTop = 0.6f * H + 4.0f;
    // At a width of 700 the row is 280 wide and a knob about 53.8. Only "Fatten" has a gap after
    // it; the last knob ends at 4.2 + 1 = 5.2 units, the scope's right edge.
    const float knob = 0.4f * W / knobRowUnits;
    const float offsets[] { 0.0f, 1.2f, 2.2f, 3.2f, 4.2f };
    for (int k = 0; k < 5; ++k)
        place (P::fattenIndex + k, { scopeArea.getX() + offsets[k] * knob, knobTop, knob, H - knobTop });

    const juce::Rectangle<float> eqArea { scopeArea.getRight() + 4.0f, 12.0f, 0.2f * W, H - 17.0f };
    if (equaliserPanel != nullptr)
        equaliserPanel->setBounds (eqArea.toNearestInt());

    // The gap of 24 holds the threshold fader, and the 40 kept at the right hold gain and mix (5 +
    // 15 + 2 + 15 = 37). At a width of 700 the graph runs from 472 to 660.
    const float graphX = eqArea.getRight() + 24.0f;
    const juce::Rectangle<float> graphArea { graphX, 12.0f, juce::jmax (0.0f, W - 40.0f - graphX), H - 32.0f };
    compressorGraph->setBounds (graphArea.toNearestInt());

    place (P::thresholdIndex, { graphArea.getX() - 2.0f - stripWidth, graphArea.getY(), (float) stripWidth, graphArea.getHeight() });
    place (P::ratioIndex, { graphArea.getX(), graphArea.getBottom(), graphArea.getWidth(), (float) stripWidth });
    const juce::Rectangle<float> gainArea { graphArea.getRight() + 5.0f, graphArea.getY(), (float) stripWidth, graphArea.getHeight() };
    place (P::gainIndex, gainArea);
    place (P::mixIndex, { gainArea.getRight() + 2.0f, graphArea.getY(), (float) stripWidth, graphArea.getHeight() });

    // "Enabled" and the band-gain copies have no place: the equaliser panel plays the bands.
    for (int index : { (int) P::enabledIndex, (int) P::lowIndex, (int) P::midIndex, (int) P::midHiIndex, (int) P::hiIndex })
        place (index, {});
}

void OverdriveUI::paint (juce::Graphics& g)
{
    // The areas start at y = 12, so a strip of 10 fits above them.
    auto titleOver = [] (const juce::Component* c) {
        return c->getBounds().toFloat().withY ((float) (c->getY() - titleHeight)).withHeight ((float) titleHeight);
    };
    paintHeader (g, *this, "Distortion", titleOver (&scope));
    if (equaliserPanel != nullptr)
        paintHeader (g, *this, "Equalizer", titleOver (equaliserPanel.get()));
    paintHeader (g, *this, "Compressor", titleOver (compressorGraph.get()));
}
