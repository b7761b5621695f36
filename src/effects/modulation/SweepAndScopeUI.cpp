/*
 * Binds a unit's parameters, LFO and two scope queues to one shared layout. Sliders are added in
 * registration order, so SliderIndex holds only for units that register their parameters in that
 * same order. The constructor sets no size; resized derives the layout from whatever size the
 * editor is given.
 */
#include "effects/modulation/SweepAndScopeUI.h"

#include "framework/InternalPlugin.h"

SweepAndScopeUI::SweepAndScopeUI (InternalPlugin& unit, WaveGenerator& lfo, LockFreeQueue& left, LockFreeQueue& right,
                                  MidiParam* graphRate, MidiParam* graphDepth)
    : graph (&lfo), goniometer (&left, &right)
{
    addAndMakeVisible (graph);
    graph.setParams (graphRate, graphDepth);
    graph.refreshUI();

    addAndMakeVisible (goniometer);
    goniometer.xParam = unit.getControlParameter (feedbackSlider);
    goniometer.yParam = unit.getControlParameter (spreadSlider);

    const int registered = unit.getNumRegisteredParams();
    for (int i = 0; i < registered; ++i)
        addAndMakeVisible (sliders.add (new QV_Slider (unit.getControlParameter (i))));
}

SweepAndScopeUI::~SweepAndScopeUI()
{
    // The array is declared before the graph and the goniometer, so without this the sliders would
    // be destroyed after them.
    sliders.clear();
}

void SweepAndScopeUI::resized()
{
    const int w = getWidth(), h = getHeight();
    // Leaves the top inset and one row below: a height of 200 gives 155, ending at 180 with 20
    // left for "Freq" and "Feedback".
    const int bodyHeight = h - sideInset - topRowHeight;
    auto place = [this] (int index, juce::Rectangle<int> area)
    {
        if (auto* s = sliders[index])
        {
            s->setBounds (area);
            s->showLabels();
        }
    };

    place (warpSlider, { stripWidth, 0, w / 2 - sideInset, topRowHeight });
    place (mixSlider, { w / 2 + sideInset, 0, w / 2 - sideInset, topRowHeight });
    place (depthSlider, { 0, sideInset, stripWidth, bodyHeight });

    const int graphX = stripWidth;
    // Keeps the graph in the left half: at width 400 it is 175 wide and ends at 195, the spread
    // strip starts at 205 and the goniometer fills 225 to 400.
    const int graphWidth = w / 2 - graphX - graphGap;
    graph.setBounds (graphX, sideInset, graphWidth, bodyHeight);
    place (freqSlider, { graphX, graph.getBottom(), graphWidth, topRowHeight });

    const int spreadX = graph.getRight() + stripGap;
    place (spreadSlider, { spreadX, sideInset, stripWidth, bodyHeight });

    const int scopeX = spreadX + stripWidth;
    goniometer.setBounds (scopeX, sideInset, w - scopeX, bodyHeight);
    place (feedbackSlider, { scopeX, goniometer.getBottom(), w - scopeX, topRowHeight });
}
