// Sheets of the modulation screens: the automation panel on a unit whose automators have run.

#include "Sheets.h"

#include "effects/modulation/WaveGenProcessor.h"
#include "ui/editor/AutomationControl.h"

namespace
{
struct StillHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return PositionInfo {}; }
};

/** Runs a unit for a second at 48 kHz on silence, so its automators and generators move. */
void runForASecond (InternalPlugin& unit)
{
    constexpr double rate = 48000.0;
    constexpr int block = 480;
    StillHead head;
    unit.prepareToPlay (rate, block);
    unit.setPlayHead (&head);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int n = 0; n < (int) rate; n += block)
    {
        buffer.clear();
        unit.processBlock (buffer, midi);
    }
    unit.setPlayHead (nullptr);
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
} // namespace

std::vector<Sheet> modulationSheets()
{
    return {
        { "automation-panel.png", [] { return automationPanelSheet(); } },
    };
}
