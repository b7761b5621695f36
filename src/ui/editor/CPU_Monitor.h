#pragma once
#include "ui/style/SharedTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;

/** The header's load meter: a bar and a percentage of how much of real time the unit's block
    processing takes. Reads the unit's atomic load without a lock; a rise shows at once, a fall
    decays by 5 % per look (ten a second) so short dips do not flicker. Message thread only. */
class CPU_Monitor : public juce::Component,
                    private SharedTimer
{
public:
    /** The unit outlives the meter (the editor never outlives its unit). */
    explicit CPU_Monitor (InternalPlugin* unit);
    ~CPU_Monitor() override;

    void paint (juce::Graphics&) override;

    /** The load shown, 0..1. */
    float getDisplayedLoad() const noexcept { return displayedLoad; }
    /** One look at the unit's load, as the timer takes it ten times a second: the figure falls a
        step at every look, and a repaint is asked only when the whole percent shown would change.
        Public for tests. */
    void refresh();
    /** The load to show next (non-finite: background only). */
    static float nextShownLoad (float displayed, float raw) noexcept;

    /** Poll rate: ten times a second is smooth enough for a load figure. */
    static constexpr int refreshIntervalMs = 100;
    /** Share of the previous figure kept on a falling load per repaint. */
    static constexpr double decayKeep = 0.95;
    /** How far, in percent points, the load must leave the shown whole percent to be repainted. */
    static constexpr float percentHysteresis = 0.5f;

private:
    /** Repaints when the figure, the bar's length or its colour would change: a steady load,
        idle included, costs no repaint. */
    void timerCallback() override { refresh(); }

    InternalPlugin* unit;
    float displayedLoad = 0.0f;
    /** The whole percent of the last repaint the timer asked for: -1 before the first, notANumber
        while the load is not a number. */
    int shownPercent = -1;
    static constexpr int notANumber = -2;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CPU_Monitor)
};
