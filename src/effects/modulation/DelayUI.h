#pragma once

#include "effects/filters/BrickWallChart.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/QV_Slider.h"

#include <array>
#include <memory>

class DelayProcessor;

/** The delay's panel (550 x 250): for each line its level, feedback, pan and time sliders over the
    response chart of its filter, with the filter's sweep, resonance and LFO sliders under the
    chart; "Dry" and "Wet" as tall faders on the right. The Enabled and Offset sliders exist but are
    given no area. Message thread only; the delay outlives the panel. */
class DelayUI : public ColorShiftingComponent,
                public juce::Button::Listener,
                private juce::ChangeListener
{
public:
    static constexpr int defaultWidth = 550, defaultHeight = 250;

    explicit DelayUI (DelayProcessor* processor);
    ~DelayUI() override;

    void paint (juce::Graphics&) override {}
    void resized() override;
    void buttonClicked (juce::Button*) override {}

    DelayProcessor* const processor;
    /** One per registered parameter, in parameter order. */
    juce::OwnedArray<QV_Slider> sliders;
    std::array<std::unique_ptr<BrickWallChart>, 2> charts;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { resized(); }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayUI)
};
