#pragma once

#include "ui/style/QV_Slider.h"

class Turntable;

/** The deck's "Play Speed" slider over a glowing vertical bar showing the deck's current speed:
    downwards from the middle when faster than normal, upwards when slower. Otherwise the standard
    slider. Message thread only. */
class PlaySpeedControl : public QV_Slider
{
public:
    /** Binds the deck's "Play Speed" (the placeholder when the deck has none). */
    explicit PlaySpeedControl (Turntable& deck);

    void paint (juce::Graphics&) override;
    /** Repaints: the glow follows the deck's speed. */
    /** Repaints when the deck's speed or an automated value has changed. */
    void timerCallback() override;

    static constexpr int repaintMs = 100;

private:
    void paintGlow (juce::Graphics&);

    Turntable& deck;
    ShownState speedShown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaySpeedControl)
};
