#pragma once

#include "ui/style/ShownState.h"
#include "ui/style/SharedTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

class MidiParam;

/** A bar growing from the centre to the right while the deck plays faster than normal and to the
    left while it plays slower or backwards. Reads the deck's "FreqShift" on a timer; writes
    nothing. Message thread only. */
class FreqBarDisplay : public juce::Component,
                       private SharedTimer
{
public:
    /** speed: the deck's "FreqShift" (may be null: then the bar shows a stopped deck). */
    explicit FreqBarDisplay (MidiParam* speed);
    ~FreqBarDisplay() override;

    void paint (juce::Graphics&) override;
    /** Repaints when the speed has changed. */
    void timerCallback() override;

    /** The bar's length in sixths of the width for a speed (1 = normal gives 0). */
    static float barFactor (float speed) noexcept;

    static constexpr int repaintMs = 66;
    static constexpr float barThickness = 10.0f;

private:
    MidiParam* speed;
    ShownState shown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FreqBarDisplay)
};
