#pragma once

#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/SharedTimer.h"

/** The small skin panel of "Change Colors": hue, saturation and brightness of the skin's seed.
    Every change rebuilds the process-wide palette at once and repaints the editor; nothing is
    undone on closing. Closes (deletes itself) once it and its children have lost the focus they
    held, or at a press outside it: a panel whose window was not active when it opened never
    gets the focus, and must not vanish before the user has seen it. Message thread only. */
class ColorShifter : public ColorShiftingComponent,
                     public juce::Slider::Listener,
                     private SharedTimer,
                     public juce::DeletedAtShutdown
{
public:
    ColorShifter();
    ~ColorShifter() override;

    void sliderValueChanged (juce::Slider*) override;
    void mouseDrag (const juce::MouseEvent&) override { applyColours(); }
    void resized() override;
    void paint (juce::Graphics&) override;
    /** Closes the panel when the focus it held has gone elsewhere. Public for tests. */
    void timerCallback() override;
    /** Removes the panel from its parent and deletes it. */
    void close();

    /** (largest - smallest RGB component) / largest; 0 for black. */
    static float saturationOf (juce::Colour c);
    /** Rebuilds the skin from the sliders and repaints the window. */
    void applyColours();

    static constexpr int panelSize = 150;
    static constexpr int focusPollMs = 100;
    static constexpr double maxSat = 0.33, maxContrast = 0.25;
    static constexpr double minBrightness = 0.05, maxBrightness = 0.65, midBrightness = 0.25;

    juce::Slider colourSlider, contrastSlider, saturationSlider, brightnessSlider;

private:
    /** Hears every press on the desktop: one outside the panel closes it. */
    struct OutsidePressWatcher : public juce::MouseListener
    {
        explicit OutsidePressWatcher (ColorShifter& p) : panel (p) {}
        void mouseDown (const juce::MouseEvent&) override;
        ColorShifter& panel;
    };

    OutsidePressWatcher outsidePresses { *this };
    bool hadFocus = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorShifter)
};
