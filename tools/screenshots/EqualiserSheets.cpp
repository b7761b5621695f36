// The equaliser panels on running units: noise through a drawn curve, as a host shows them.

#include "Sheets.h"

#include "effects/filters/FFTGraphView.h"
#include "effects/filters/GraphicEQProcessor.h"
#include "effects/filters/GraphicEQUI.h"
#include "effects/filters/MultiBandEQProcessor.h"
#include "effects/filters/MultiBandEQ_UI.h"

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
    return snapshot (panel, 2.0f);
}

juce::Image threeBandSheet()
{
    MultiBandEQProcessor eq;
    eq.getControlParameter (MultiBandEQProcessor::lowIndex)->setParamValue (4.0f);
    eq.getControlParameter (MultiBandEQProcessor::midIndex)->setParamValue (-20.0f);
    runNoise (eq);
    MultiBandEQ_UI panel (eq);
    settle (panel.getSpectrumView());
    return snapshot (panel, 2.0f);
}
} // namespace

std::vector<Sheet> equaliserSheets()
{
    return { { "equaliser_graphic.png", graphicSheet }, { "equaliser_three_band.png", threeBandSheet } };
}
