#pragma once

#include "framework/AudioNode.h"
#include "ui/style/LevelIndicators.h"
#include "ui/style/QV_Button.h"
#include "ui/style/QV_Slider.h"
#include "ui/style/SharedTimer.h"

#include <memory>

/** The "Mixing Control" of one unit: a 100-px column with the unit's name, its output meter
    carrying the volume fader, a pan knob, a mute button and, when the stage offers solo, a solo
    button, all on the unit's output stage (not owned, must outlive the row).

    The row keeps itself 100 px wide whatever it is given; a width below 80 lays the meter over
    the controls. After construction its text colour settles once to a shade darker than the
    skin's. Message thread only.
*/
class AudioNodeUI : public juce::Component,
                    public juce::Button::Listener,
                    public SharedTimer,
                    public juce::TooltipClient
{
public:
    static constexpr int rowWidth = 100;
    /** Given less than this, the meter covers the controls and the name is hidden. */
    static constexpr int narrowBelow = 80;
    static constexpr int colourStepMs = 100;

    AudioNodeUI (AudioNode* nodeToShow, juce::String name);
    ~AudioNodeUI() override;

    void resized() override;
    void paint (juce::Graphics&) override {}
    void buttonClicked (juce::Button*) override {}
    void timerCallback() override;
    juce::String getTooltip() override
    {
        return "Mixing Control\nThe typical mixing controls for an audio node, see the mixer for more";
    }

    AudioNode* const node;
    std::unique_ptr<QV_Slider> panKnob;
    std::unique_ptr<QV_Button> muteButton, soloButton;
    juce::Label nameLabel { "node label" };
    std::unique_ptr<AudioLevelIndicator> meter;

private:
    void layOut (int width, int height);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioNodeUI)
};
