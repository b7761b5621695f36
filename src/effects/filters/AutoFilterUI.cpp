/*
 * Assembles the auto filter's editor from one slider per registered parameter, a response chart
 * and a graph of the LFO's wave. Picking a type goes from the selector through
 * `changeListenerCallback` to `createFilter`, and change messages from the processor come back the
 * same way into `refreshUI`. Layout has two forms, chosen by `alternativeLayout` each time
 * `resized` runs. Both find sliders by parameter index, so `sliders` has to keep the order in
 * which the processor registered its parameters.
 */
#include "effects/filters/AutoFilterUI.h"

#include "effects/filters/AutoFilter.h"

namespace
{
/** The editor is first laid out at this height, then at its own. */
constexpr int firstLayoutHeight = 250;
} // namespace

AutoFilterUI::AutoFilterUI (AutoFilterProcessor* p)
    : ColorShiftingComponent ("tt filter control"),
      processor (p)
{
    // Position i in `sliders` is parameter i, which lets the layout code look a slider up by its
    // `ParamIndex`.
    for (int i = 0; i < processor->getNumRegisteredParams(); ++i)
    {
        sliders.push_back (std::make_unique<QV_Slider> (processor->getControlParameter (i)));
        addAndMakeVisible (*sliders.back());
    }

    chart = std::make_unique<BrickWallChart> (processor);
    addAndMakeVisible (*chart);
    chart->typeSelector.setVisible (true);
    chart->typeSelector.toFront (false);
    chart->hideSelectorWhileDragging = true;
    chart->refreshUI();

    // Added without being shown: this selector gets bounds in both layouts but stays hidden until
    // someone makes it visible. The chart has a selector of its own.
    BrickWallChart::addTypeIcons (typeSelector);
    typeSelector.addChangeListener (this);
    addChildComponent (typeSelector);

    // The graph's handle drives the LFO unit's own "Freq" and "Amp", the values behind the
    // filter's "LFO Freq" and "LFO %".
    auto& lfo = processor->lfo;
    lfoGraph = std::make_unique<WaveGeneratorGraph> (&lfo.generator);
    lfoGraph->setParams (lfo.getControlParameter (WaveGenProcessor::freqIndex), lfo.getControlParameter (WaveGenProcessor::ampIndex));
    addAndMakeVisible (*lfoGraph);
    lfoGraph->refreshUI();
    lfoGraph->shapeSelector.setVisible (true);
    lfoGraph->hideSelectorWhilePressed = true;

    processor->addChangeListener (this);
    // `setSize` calls `resized`, which places the chart, the graph and the sliders, so all of them
    // have to exist by now. `alternativeLayout` is still 0 here; an owner that changes it needs
    // another layout pass afterwards.
    setSize (editorWidth, firstLayoutHeight);
    refreshUI();
    setSize (editorWidth, editorHeight);
}

// The processor outlives the editor and would otherwise keep a dangling listener pointer.
AutoFilterUI::~AutoFilterUI()
{
    typeSelector.removeChangeListener (this);
    processor->removeChangeListener (this);
}

void AutoFilterUI::refreshUI()
{
    for (size_t i = 0; i < sliders.size(); ++i)
    {
        sliders[i]->setName (processor->getControlParameter ((int) i)->getName (100));
        sliders[i]->showLabels();
    }
    lfoGraph->refreshUI();
    BrickWallChart::showType (typeSelector, processor->filterType.load());
}

void AutoFilterUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &typeSelector)
    {
        processor->createFilter (BrickWallChart::typeForEntry (typeSelector.selectedIndex));
        refreshUI();
        refreshUI();
        // The chart's timer repaints only while the filter is enabled, so a new type is drawn from
        // here even when it is off.
        chart->repaint();
        return;
    }
    refreshUI();
}

void AutoFilterUI::resized()
{
    if (alternativeLayout != 0)
    {
        layOutNarrow();
        return;
    }
    // Undoes the hiding done by `layOutNarrow`, in case the arrangement was switched back.
    lfoGraph->setVisible (true);

    const int w = getWidth(), h = getHeight();
    auto slider = [this] (int index) -> QV_Slider* { return index < (int) sliders.size() ? sliders[(size_t) index].get() : nullptr; };

    // At 500 x 312 this is x 15 to 328 and y 0 to 297, which leaves one strip on the left for
    // "Res" and one below for "Freq".
    const juce::Rectangle<int> chartArea (strip, 0, 2 * w / 3 - 20, h - strip);
    chart->setBounds (chartArea);
    typeSelector.setBounds (chartArea.getCentreX() - 50, chartArea.getY() - strip, 100, strip);
    typeSelector.toFront (false);

    if (auto* res = slider (AutoFilterProcessor::resIndex))
        res->setBounds (chartArea.getX() - strip, chartArea.getY(), strip, chartArea.getHeight());
    if (auto* freq = slider (AutoFilterProcessor::freqIndex))
        freq->setBounds (chartArea.getX(), chartArea.getBottom(), chartArea.getWidth(), strip);

    // Leaves a gap of 4 and one strip for the depth slider: 328 + 4 + 15 = 347, so the graph gets
    // 153 x 104 at the editor's own size.
    const int b = chartArea.getRight() + 4 + strip;
    lfoArea = { b, 0, w - b, h / 3 };
    lfoGraph->setBounds (lfoArea);
    if (auto* depth = slider (AutoFilterProcessor::lfoAmpIndex))
        depth->setBounds (b - strip, lfoArea.getY(), strip, lfoArea.getHeight());
    if (auto* rate = slider (AutoFilterProcessor::lfoFreqIndex))
        rate->setBounds (lfoArea.getX(), lfoArea.getBottom(), lfoArea.getWidth(), strip);
    const int half = lfoArea.getWidth() / 2;
    if (auto* warp = slider (AutoFilterProcessor::lfoWarpIndex))
        warp->setBounds (lfoArea.getX(), lfoArea.getBottom() + strip, half, strip);
    if (auto* phase = slider (AutoFilterProcessor::lfoPhaseIndex))
        phase->setBounds (lfoArea.getX() + half, lfoArea.getBottom() + strip, half, strip);
    if (auto* mix = slider (AutoFilterProcessor::mixIndex))
        mix->setBounds (lfoArea.getX() - strip, chartArea.getBottom(), lfoArea.getWidth() + strip, strip);
}

// Stacks everything in one column. The four strips taken off the height are the selector's on top,
// "Freq" under the chart and the two slider rows: at height 200 the chart runs from 15 to 155 and
// the rows start at 170 and 185.
void AutoFilterUI::layOutNarrow()
{
    const int w = getWidth(), h = getHeight();
    auto slider = [this] (int index) -> QV_Slider* { return index < (int) sliders.size() ? sliders[(size_t) index].get() : nullptr; };
    auto place = [&] (int index, juce::Rectangle<int> area) {
        if (auto* s = slider (index))
            s->setBounds (area);
    };

    const juce::Rectangle<int> chartArea (strip, strip, juce::jmax (0, w - strip), juce::jmax (0, h - 4 * strip));
    chart->setBounds (chartArea);
    typeSelector.setBounds (chartArea.getCentreX() - 50, 0, 100, strip);
    typeSelector.toFront (false);
    place (AutoFilterProcessor::resIndex, { 0, chartArea.getY(), strip, chartArea.getHeight() });
    place (AutoFilterProcessor::freqIndex, { chartArea.getX(), chartArea.getBottom(), chartArea.getWidth(), strip });

    // The last slider of each row takes what integer division leaves over: a width of 200 gives
    // thirds of 66, 66 and 68.
    const int row1 = chartArea.getBottom() + strip, row2 = row1 + strip, half = w / 2, third = w / 3;
    place (AutoFilterProcessor::lfoFreqIndex, { 0, row1, half, strip });
    place (AutoFilterProcessor::lfoAmpIndex, { half, row1, w - half, strip });
    place (AutoFilterProcessor::lfoWarpIndex, { 0, row2, third, strip });
    place (AutoFilterProcessor::lfoPhaseIndex, { third, row2, third, strip });
    place (AutoFilterProcessor::mixIndex, { 2 * third, row2, w - 2 * third, strip });

    lfoArea = {};
    lfoGraph->setBounds (lfoArea);
    lfoGraph->setVisible (false);
}
