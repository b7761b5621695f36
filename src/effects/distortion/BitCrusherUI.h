#pragma once

#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/QV_Slider.h"

#include <memory>

class BitCrusherProcessor;
class BrickWallChart;
class Goniometer;
class WaveGeneratorGraph;

/** The bit crusher's panel: "Bits" and "Rate Redux" on the left, the goniometer of the output
    (an XY pad on "Noise" and "Spread") in the middle, and on the right the noise filter's chart
    and its LFO under the "Noise Mode" header and its button. "Enabled", "Noise Mode" and the
    filter's own "Enabled" and "Mix" copies get no area. */
class BitCrusherUI : public ColorShiftingComponent,
                     public juce::ChangeListener,
                     public juce::Button::Listener
{
public:
    static constexpr int defaultWidth = 450, defaultHeight = 250;
    static constexpr int stripSize = 15;
    static constexpr int buttonWidth = 40, buttonHeight = 25;

    explicit BitCrusherUI (BitCrusherProcessor* processor);
    ~BitCrusherUI() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    /** The noise button sets "Noise Mode" when its state differs. */
    void buttonClicked (juce::Button* button) override;
    /** After a scene load: the LFO shape and the button follow the unit. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** The header strip over the filter chart, between the goniometer and the button. */
    juce::Rectangle<int> headerArea() const;

    BitCrusherProcessor* processor;
    juce::OwnedArray<QV_Slider> sliders;
    std::unique_ptr<BrickWallChart> filterChart;
    std::unique_ptr<WaveGeneratorGraph> lfoGraph;
    std::unique_ptr<Goniometer> scope;
    juce::DrawableButton noiseButton { "noise", juce::DrawableButton::ImageOnButtonBackground };

private:
    void showNoiseMode();
};
