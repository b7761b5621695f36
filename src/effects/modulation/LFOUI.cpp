/*
 * Creates one slider for each registered parameter and ties the wave graph to the unit's
 * generator. The sliders keep parameter order, which resized() uses to lay out the columns.
 */
#include "effects/modulation/LFOUI.h"

#include "effects/modulation/WaveGenProcessor.h"

LFOUI::LFOUI (WaveGenProcessor* unitToEdit)
    : graph (&unitToEdit->generator), unit (unitToEdit)
{
    const int registered = unit->getNumRegisteredParams();
    for (int i = 0; i < registered; ++i)
        addAndMakeVisible (sliders.add (new QV_Slider (unit->getControlParameter (i))));

    addAndMakeVisible (graph);
    if (registered > WaveGenProcessor::ampIndex)
        graph.setParams (unit->getControlParameter (WaveGenProcessor::freqIndex), unit->getControlParameter (WaveGenProcessor::ampIndex));
    for (auto id : shiftedColourIds())
        if (isColourSpecified (id))
            graph.setColour (id, findColour (id));
    graph.refreshUI();
    graph.shapeSelector.setVisible (true);
    graph.hideSelectorWhilePressed = true;

    setSize (editorWidth, editorHeight);
}

LFOUI::~LFOUI()
{
    sliders.clear();
}

void LFOUI::resized()
{
    const int w = getWidth(), h = getHeight(), n = sliders.size();
    graph.setBounds (0, graphTop, w, h / 2);
    // Multiplying before dividing spreads the rounding: with 7 sliders in 300 pixels the columns
    // start at 0, 42, 85 and so on, each 42 wide.
    for (int i = 0; i < n; ++i)
        sliders[i]->setBounds (i * w / n, h / 2, w / n, h / 2);
}
