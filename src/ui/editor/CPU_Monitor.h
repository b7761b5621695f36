#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;

/** The header's load meter: a bar and a percentage of how much of real time the unit's block
    processing takes. Reads the unit's atomic load without a lock; a rise shows at once, a fall
    decays by 5 % per repaint so short dips do not flicker. Message thread only. */
class CPU_Monitor : public juce::Component,
                    private juce::Timer
{
public:
    /** The unit outlives the meter (the editor never outlives its unit). */
    explicit CPU_Monitor (InternalPlugin* unit);
    ~CPU_Monitor() override;

    void paint (juce::Graphics&) override;

    /** The load shown by the last paint, 0..1. */
    float getDisplayedLoad() const noexcept { return displayedLoad; }
    /** The load to show next (non-finite: background only). */
    static float nextShownLoad (float displayed, float raw) noexcept;

    /** Repaint rate: ten times a second is smooth enough for a load figure. */
    static constexpr int refreshIntervalMs = 100;
    /** Share of the previous figure kept on a falling load per repaint. */
    static constexpr double decayKeep = 0.95;

private:
    void timerCallback() override { repaint(); }

    InternalPlugin* unit;
    float displayedLoad = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CPU_Monitor)
};
