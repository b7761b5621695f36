/*
 * Assembles the MadMod editor from graphs bound directly to the nested follower, filter and LFO,
 * and from sliders bound to the unit's own parameters. The slider list is indexed by ParamIndex in
 * both the constructor and resized(), so its order must match that enum. The graphs hold pointers
 * into the unit, which therefore has to outlive the editor.
 */
#include "effects/modulation/MadModUI.h"

#include "effects/modulation/EditorParts.h"
#include "effects/modulation/MadMod.h"
#include "ui/style/SkinColours.h"

MadModUI::MadModUI (MadModProcessor* unitToEdit)
    : unit (unitToEdit),
      envGraph (&unitToEdit->follower, unitToEdit->getControlParameter (MadModProcessor::thresholdIndex)),
      modeButton (unitToEdit->getControlParameter (MadModProcessor::modeIndex)),
      chart (&unitToEdit->filter),
      adsrGraph (&unitToEdit->follower.envelope),
      lfoGraph (&unitToEdit->filter.lfo.generator)
{
    // Comes first because the loops below and resized() look sliders up by parameter index.
    EditorParts::addSliderPerParameter (*this, *unit, sliders);
    for (int i = MadModProcessor::mixModIndex; i <= MadModProcessor::lfoAmpModIndex; ++i)
        sliders[i]->alwaysKnob = true;

    addAndMakeVisible (envGraph);

    modeButton.setColour (juce::TextButton::buttonColourId, juce::Colours::blue);
    modeButton.setColour (skinColour20, juce::Colours::green);
    modeButton.setTooltip ("Mode\nCause the envelope to track constantly, or trigger full ADSR on crossing threshold");
    addAndMakeVisible (modeButton);

    addAndMakeVisible (chart);
    chart.typeSelector.setVisible (true);
    chart.typeSelector.toFront (false);
    chart.hideSelectorWhileDragging = true;
    chart.refreshUI();
    // The chart draws the nested filter, but its handle gets the unit's own copies of cutoff and
    // resonance, the same indices as the strips placed beside it.
    chart.freqParam = unit->getControlParameter (MadModProcessor::baseIndex);
    chart.resParam = unit->getControlParameter (MadModProcessor::resIndex);

    addAndMakeVisible (adsrGraph);

    addAndMakeVisible (lfoGraph);
    EditorParts::bindToLfo (lfoGraph, unit->filter.lfo);
    lfoGraph.shapeSelector.setVisible (true);

    const std::pair<int, const char*> labels[] { { MadModProcessor::attackIndex, "A" }, { MadModProcessor::decayIndex, "D" },
                                                 { MadModProcessor::sustainIndex, "S" }, { MadModProcessor::releaseIndex, "R" } };
    for (auto [index, label] : labels)
    {
        sliders[index]->setName (label);
        sliders[index]->showLabels();
    }

    // Setting the size calls resized(), which places sliders by index, so they must all exist by
    // now.
    setSize (editorWidth, editorHeight);

    // The mode's name and the greyed "Decay" and "Sustain" follow the present mode.
    auto* mode = unit->getControlParameter (MadModProcessor::modeIndex);
    // Replays the unit's mode reaction with the value it already has; on the message thread the
    // name changes at once instead of through an asynchronous update.
    unit->parameterValueChanged (MadModProcessor::modeIndex, mode->getValue());
}

MadModUI::~MadModUI()
{
    sliders.clear();
}

void MadModUI::resized()
{
    const int w = getWidth(), h = getHeight();
    auto place = [this] (int index, juce::Rectangle<int> area) { sliders[index]->setBounds (area); };

    // Left: the follower's level graph with its threshold strip, the mode button, the envelope curve.
    const int graphHeight = 2 * h / 3;
    envGraph.setBounds (strip, 0, w / 3, graphHeight);
    place (MadModProcessor::thresholdIndex, { 0, 0, strip, graphHeight });
    // The level graph starts one strip in from the left, so its right edge, not its width, is the
    // full width of this column.
    modeButton.setBounds (0, envGraph.getBottom() + gap, envGraph.getRight(), strip);
    modeButton.toFront (false);
    const int adsrTop = modeButton.getBottom();
    // Leaves one strip at the bottom for the four envelope sliders; the clamp stops a low window
    // from giving a negative height.
    adsrGraph.setBounds (0, adsrTop, envGraph.getRight(), juce::jmax (0, h - strip - adsrTop));
    const int quarter = adsrGraph.getWidth() / 4;
    // Relies on attack, decay, sustain and release being consecutive in ParamIndex.
    for (int k = 0; k < 4; ++k)
        place (MadModProcessor::attackIndex + k, { k * quarter, adsrGraph.getBottom(), quarter, strip });

    // The depth column.
    const int depthX = envGraph.getRight() + gap, depthWidth = w / 6, depthHeight = h / 5;
    // The five depths are consecutive too, from "Mix Mod" to "LFO Amp Mod".
    for (int k = 0; k < 5; ++k)
        place (MadModProcessor::mixModIndex + k, { depthX, k * depthHeight, depthWidth, depthHeight });

    // The filter: resonance strip, chart, cutoff strip under it.
    const int resX = depthX + depthWidth + gap;
    // One strip shorter than the level graph, so that the cutoff slider under the chart ends level
    // with that graph's bottom edge.
    place (MadModProcessor::resIndex, { resX, 0, strip, graphHeight - strip });
    const int chartX = resX + strip;
    const int chartWidth = juce::jmax (0, w - 19 - chartX);
    chart.setBounds (chartX, 0, chartWidth, graphHeight - strip);
    place (MadModProcessor::baseIndex, { chartX, chart.getBottom(), chartWidth, strip });

    // The filter LFO: depth strip on its left, rate under it, warp and phase below.
    const int lfoTop = graphHeight + gap;
    const int lfoX = resX + strip;
    // With enough height the graph ends at h - 30 - strip, the rate slider fills the strip below
    // it, and the warp and phase row starts at h - 30.
    lfoGraph.setBounds (lfoX, lfoTop, chartWidth, juce::jmax (0, h - 30 - lfoTop - strip));
    place (MadModProcessor::lfoAmpIndex, { resX, lfoTop, strip, lfoGraph.getHeight() });
    place (MadModProcessor::lfoFreqIndex, { lfoX, lfoGraph.getBottom(), chartWidth, strip });
    place (MadModProcessor::lfoSkewIndex, { lfoX, lfoGraph.getBottom() + strip, chartWidth / 2, strip });
    place (MadModProcessor::lfoPhaseIndex, { lfoX + chartWidth / 2, lfoGraph.getBottom() + strip, chartWidth / 2, strip });

    place (MadModProcessor::mixIndex, { w - strip, 0, strip, h });

    // These sliders exist only to keep the list aligned with ParamIndex; the mode is operated
    // through modeButton.
    for (int hidden : { (int) MadModProcessor::modeIndex, (int) MadModProcessor::attackSlopeIndex, (int) MadModProcessor::releaseSlopeIndex })
    {
        sliders[hidden]->setBounds ({});
        sliders[hidden]->setVisible (false);
    }
}
