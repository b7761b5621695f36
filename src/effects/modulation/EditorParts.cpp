/*
 * Creates a unit's sliders and ties a wave graph to an LFO's parameters, keeping no state of its
 * own.
 */
#include "effects/modulation/EditorParts.h"

namespace EditorParts
{
void addSliderPerParameter (juce::Component& owner, InternalPlugin& unit, juce::OwnedArray<QV_Slider>& sliders)
{
    const int registered = unit.getNumRegisteredParams();
    // The array owns the sliders; index matches parameter only if it came in empty.
    for (int i = 0; i < registered; ++i)
        owner.addAndMakeVisible (sliders.add (new QV_Slider (unit.getControlParameter (i))));
}

void bindToLfo (WaveGeneratorGraph& graph, WaveGenProcessor& lfo)
{
    graph.setParams (lfo.getControlParameter (WaveGenProcessor::freqIndex), lfo.getControlParameter (WaveGenProcessor::ampIndex));
    graph.refreshUI();
}
} // namespace EditorParts
