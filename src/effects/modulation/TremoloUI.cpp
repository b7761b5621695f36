#include "effects/modulation/TremoloUI.h"

#include "effects/modulation/Tremolo.h"

namespace
{
constexpr int rowHeight = 20, barWidth = 20, sideInset = 25, graphGap = 5;
} // namespace

TremoloUI::TremoloUI (TremoloProcessor* unitToEdit)
    : unit (unitToEdit), graph (&unitToEdit->lfo.generator)
{
    const int registered = unit->getNumRegisteredParams();
    for (int i = 0; i < registered; ++i)
        addAndMakeVisible (sliders.add (new QV_Slider (unit->getControlParameter (i))));

    addAndMakeVisible (graph);
    graph.setParams (unit->lfo.getControlParameter (WaveGenProcessor::freqIndex),
                     unit->lfo.getControlParameter (WaveGenProcessor::ampIndex));
    graph.refreshUI();

    setTooltip (tooltip);
    setSize (editorWidth, editorHeight);
}

TremoloUI::~TremoloUI()
{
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
    place (TremoloProcessor::depthIndex, { 0, sideInset, barWidth, h - 45 });
    graph.setBounds (barWidth, sideInset, w - graphGap - barWidth, h - 45);
    place (TremoloProcessor::freqIndex, { graph.getX(), graph.getBottom(), graph.getWidth(), rowHeight });
}
