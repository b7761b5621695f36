/*
 * Shows the tremolo's parameters as sliders around the LFO's wave graph. Sliders are found by the
 * unit's ParamIndex, and the size is set last so that resized meets finished children.
 */
#include "effects/modulation/TremoloUI.h"

#include "effects/modulation/EditorParts.h"
#include "effects/modulation/Tremolo.h"

namespace
{
constexpr int rowHeight = 20, barWidth = 20, sideInset = 25, graphGap = 5;
} // namespace

TremoloUI::TremoloUI (TremoloProcessor* unitToEdit)
    : unit (unitToEdit), graph (&unitToEdit->lfo.generator)
{
    EditorParts::addSliderPerParameter (*this, *unit, sliders);
    addAndMakeVisible (graph);
    EditorParts::bindToLfo (graph, unit->lfo);

    setTooltip (tooltip);
    setSize (editorWidth, editorHeight);
}

TremoloUI::~TremoloUI()
{
    // Declared before the graph, the sliders would otherwise be destroyed after it.
    sliders.clear();
}

void TremoloUI::resized()
{
    const int w = getWidth(), h = getHeight();
    auto place = [this] (int index, juce::Rectangle<int> area)
    {
        if (auto* s = sliders[index])
        {
            s->setBounds (area);
            s->showLabels();
        }
    };

    place (TremoloProcessor::skewIndex, { 20, 0, w / 2 - sideInset, rowHeight });
    place (TremoloProcessor::mixIndex, { w / 2 + sideInset, 0, w / 2 - sideInset, rowHeight });
    // 45 is sideInset plus rowHeight: at height 150 the bar and graph are 105 high and end at 130,
    // leaving 20 for "Freq".
    place (TremoloProcessor::depthIndex, { 0, sideInset, barWidth, h - 45 });
    graph.setBounds (barWidth, sideInset, w - graphGap - barWidth, h - 45);
    place (TremoloProcessor::freqIndex, { graph.getX(), graph.getBottom(), graph.getWidth(), rowHeight });
}
