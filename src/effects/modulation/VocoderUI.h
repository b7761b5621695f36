#pragma once

#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/QV_Slider.h"

class Vocoder;

/** The vocoder's editor (400 x 200): its "Pitch Shift" knob. Message thread only; the unit
    outlives the editor. */
class VocoderUI : public ColorShiftingComponent,
                  public juce::ChangeListener
{
public:
    explicit VocoderUI (Vocoder* unit);
    ~VocoderUI() override;

    void paint (juce::Graphics&) override {}
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { resized(); }

    static constexpr int editorWidth = 400, editorHeight = 200;

    Vocoder* unit;
    juce::OwnedArray<QV_Slider> sliders;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VocoderUI)
};
