// Sheets of the modulation screens, drawn after their units have run: the automation panel, the
// LFO unit's editor, the auto filter's editor with its LFO graph, and the Gain effect's knob.

#include "Sheets.h"

#include "effects/GainProcessor.h"
#include "effects/filters/AutoFilter.h"
#include "effects/modulation/LFOUI.h"
#include "effects/modulation/WaveGenProcessor.h"
#include "ui/editor/AutomationControl.h"

namespace
{
/** A second of silence: enough for automators and generators to move. */
void runForASecond (InternalPlugin& unit)
{
    runUnit (unit, 1.0);
}

juce::Image automationPanelSheet()
{
    WaveGenProcessor unit;
    unit.parameterSections.add ({ 0, 1, "Rate and level" });
    AutomationControl panel;
    panel.linkToAP (&unit);
    AutomationList::myMenuCallback (WaveGenProcessor::ampIndex + 1, &panel.automationList);
    AutomationList::myMenuCallback (WaveGenProcessor::warpIndex + 1, &panel.automationList);
    panel.refreshUI();
    if (auto* automator = panel.automationList.getSelectedAutomator())
    {
        automator->rateValue->storeAndNotify (0.25f);
        automator->depthValue->storeAndNotify (80.0f);
    }
    runForASecond (unit);

    auto image = snapshot (panel);
    panel.linkToAP (nullptr);
    return image;
}
/** The unit's own editor content after a second of running. */
juce::Image unitEditorSheet (InternalPlugin& unit)
{
    runForASecond (unit);
    std::unique_ptr<juce::Component> content (unit.createNativeUI());
    return snapshot (*content);
}

juce::Image lfoEditorSheet()
{
    WaveGenProcessor lfo;
    lfo.generator.setWaveType (WaveGenerator::triangle);
    lfo.getControlParameter (WaveGenProcessor::freqIndex)->setParamValue (4.0f);
    lfo.getControlParameter (WaveGenProcessor::ampIndex)->setParamValue (70.0f);
    return unitEditorSheet (lfo);
}

juce::Image autoFilterEditorSheet()
{
    AutoFilterProcessor filter;
    filter.lfo.generator.setWaveType (WaveGenerator::risingSaw);
    filter.getControlParameter (AutoFilterProcessor::lfoFreqIndex)->setValueNotifyingHost (0.8f);
    filter.getControlParameter (AutoFilterProcessor::lfoAmpIndex)->setValueNotifyingHost (0.6f);
    return unitEditorSheet (filter);
}

juce::Image gainEditorSheet()
{
    std::unique_ptr<InternalPlugin> gain (InternalPlugin::CreatePluginInstance (GainProcessor::typeCode));
    return unitEditorSheet (*gain);
}
} // namespace

std::vector<Sheet> modulationSheets()
{
    return {
        { "automation-panel.png", [] { return automationPanelSheet(); } },
        { "lfo-editor.png", [] { return lfoEditorSheet(); } },
        { "auto-filter-editor.png", [] { return autoFilterEditorSheet(); } },
        { "gain-editor.png", [] { return gainEditorSheet(); } },
    };
}
