#pragma once

#include "effects/filters/AutoFilterUI.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/QV_Slider.h"

#include <memory>

class ReverbProcessor;

/** The reverb's editor (400 x 200): "Size" over "Width" and "Damping" over "PreDelay" as four
    knobs on the left half, the input filter's own panel (narrow arrangement) beside them and
    "Mix" as a vertical fader on the right. "Freeze" is reached through the host and learned MIDI
    only: its button is laid out but never shown. Message thread only; the unit outlives it. */
class Reverb_Editor : public ColorShiftingComponent
{
public:
    static constexpr int editorWidth = 400, editorHeight = 200;
    /** Names longer than this are cut on the knobs. */
    static constexpr int maxNameLength = 10;

    explicit Reverb_Editor (ReverbProcessor* unit);
    ~Reverb_Editor() override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    ReverbProcessor* const unit;
    juce::OwnedArray<QV_Slider> sliders;
    std::unique_ptr<AutoFilterUI> filterPanel;
    juce::TextButton freezeButton { "Freeze" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Reverb_Editor)
};
