// The equaliser and filter panels on running units: noise through a drawn curve, as a host
// shows them.

#include "Sheets.h"

#include "effects/dynamics/DynAutoFilterUI.h"
#include "effects/dynamics/DynFilterProcessor.h"

#include "effects/filters/FFTGraphView.h"
#include "effects/filters/GraphicEQProcessor.h"
#include "effects/filters/GraphicEQUI.h"
#include "effects/filters/MultiBandEQProcessor.h"
#include "effects/filters/MultiBandEQ_UI.h"
#include "effects/filters/ParaEQControls.h"
#include "effects/filters/ParametricEQProcessor.h"

#include <cmath>

namespace
{
/** Prepares a unit and runs a second of noise through it. */
void runNoise (InternalPlugin& unit)
{
    unit.setPlayHead (&unit.sharedData->playHead);
    unit.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (5);
    for (int b = 0; b < 94; ++b)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                block.setSample (c, i, 0.3f * (random.nextFloat() * 2.0f - 1.0f));
        unit.processBlock (block, midi);
    }
}

/** Lets a spectrum view take in what its analyser has queued. */
void settle (FFTGraphView& view)
{
    for (int t = 0; t < 12; ++t)
        view.tick();
}

juce::Image graphicSheet()
{
    GraphicEQProcessor eq;
    // A smile: bass and treble up, the middle scooped.
    for (int k = 0; k < GraphicEQProcessor::numBands; ++k)
    {
        const float x = (float) k / (float) (GraphicEQProcessor::numBands - 1) * 2.0f - 1.0f;
        eq.getControlParameter (GraphicEQProcessor::firstBandIndex + k)->setParamValue (12.0f * x * x - 6.0f);
    }
    runNoise (eq);
    GraphicEQUI panel (eq);
    settle (panel.getSpectrumView());
    return editorSnapshot (panel, 2.0f);
}

juce::Image threeBandSheet()
{
    MultiBandEQProcessor eq;
    eq.getControlParameter (MultiBandEQProcessor::lowIndex)->setParamValue (4.0f);
    eq.getControlParameter (MultiBandEQProcessor::midIndex)->setParamValue (-20.0f);
    runNoise (eq);
    MultiBandEQ_UI panel (eq);
    settle (panel.getSpectrumView());
    return editorSnapshot (panel, 2.0f);
}
/** Knob labels show their names again, as a second after the last change. */
void showNames (juce::OwnedArray<QV_Slider>& sliders)
{
    for (auto* s : sliders)
        if (auto* label = s->getLabel())
            label->showName();
}

/** Sets a control and sends it on to the design at once (hosts hear of it through the
    message loop, which this program does not run). */
void setControl (DynFilterProcessor& unit, int index, float plain)
{
    unit.getControlParameter (index)->setParamValue (plain);
    unit.applyControl (index);
}

/** The dynamic filter's panel with a design picked from its menus (family 0: the unit's own). */
juce::Image dynamicFilterSheet (int family, int type, float gainDb)
{
    DynFilterProcessor unit;
    unit.prepareToPlay (48000.0, 512);
    DynAutoFilterUI panel (&unit);
    if (family != 0)
    {
        panel.familyBox.setSelectedId (family, juce::sendNotificationSync);
        panel.typeBox.setSelectedId (type, juce::sendNotificationSync);
    }
    setControl (unit, DynFilterProcessor::freqIndex, 1000.0f);
    setControl (unit, DynFilterProcessor::gainIndex, gainDb);
    runNoise (unit);
    panel.refreshUI();
    panel.display->update();
    showNames (panel.sliders);
    settle (panel.display->getSpectrumView());
    return editorSnapshot (panel, 2.0f);
}

juce::Image parametricSheet()
{
    ParametricEQProcessor eq;
    // Bass up, a dip in the low mids, a lift at the top.
    const float gains[] { 9.0f, -10.0f, 3.0f, 6.0f };
    for (int b = 0; b < ParametricEQProcessor::numBands; ++b)
    {
        auto& band = eq.getBand (b);
        band.getControlParameter (DynFilterProcessor::gainIndex)->setParamValue (gains[b]);
        band.applyControl (DynFilterProcessor::gainIndex);
    }
    runNoise (eq);
    ParaEQControls panel (&eq);
    // The second band picked from the selector, as after a press on its row.
    panel.selector.selectedIndex = 1;
    panel.changeListenerCallback (&panel.selector);
    panel.graph.update();
    showNames (panel.sliders);
    settle (panel.graph.getSpectrumView());
    return editorSnapshot (panel, 2.0f);
}
} // namespace

std::vector<Sheet> equaliserSheets()
{
    return {
        { "equaliser_graphic.png", graphicSheet },
        { "equaliser_three_band.png", threeBandSheet },
        { "dynamic_filter.png", [] { return dynamicFilterSheet (0, 0, 0.0f); } },
        { "dynamic_filter_low_shelf.png", [] { return dynamicFilterSheet (1, FilterType::lowShelf, 12.0f); } },
        { "equaliser_parametric.png", parametricSheet },
    };
}
