#pragma once

#include "effects/filters/FFTGraphView.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/QV_IconComboBox.h"
#include "ui/style/SharedTimer.h"

class AutoFilterProcessor;
class MidiParam;

/** The interactive response chart of an auto filter: the magnitude response of its design over
    the live spectrum of its analyser, with the cutoff and resonance as a dot, and a small type
    selector that fades in while the mouse is over the chart. Pressing or dragging anywhere sets
    the cutoff (horizontally) and the resonance (vertically), through the parameters' normal
    update path, inside a gesture.

    The chart evaluates its own copy of the design, never the one the audio thread runs.
    Message thread only; the filter must outlive the chart. */
class BrickWallChart : public ColorShiftingComponent,
                       private SharedTimer,
                       private juce::ChangeListener
{
public:
    /** Repaint interval while the filter is enabled. */
    static constexpr int timerIntervalMs = 50;

    explicit BrickWallChart (AutoFilterProcessor* processor);
    ~BrickWallChart() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void focusLost (FocusChangeType cause) override;

    /** Brings the type selector in step with the filter's type and repaints. */
    void refreshUI();

    /** Puts a selector on the entry of a filter type, when the type has one and the selector
        shows another: selects it, repaints it and lets it send its change message. */
    static void showType (QV_IconComboBox& selector, int type);
    /** Gives a selector the seven type icons of the skin. */
    static void addTypeIcons (QV_IconComboBox& selector);

    /** The response curve for a chart of width w (points of (x 0..1, magnitude)); empty when
        a magnitude is not a number. Before fitting: the isolated points (1, 0.5) and (1, 1.5)
        make the scale span at least magnitudes 0.5 to 1.5. */
    juce::Path buildResponse (int width) const;

    /** Selector entry (0-based) of a filter type, or -1 when the type has none of its own
        (type 3, the constant-skirt band-pass, is never shown as another type). */
    static int entryForType (int type) noexcept;
    /** Filter type of a selector entry. */
    static int typeForEntry (int entry) noexcept;

    AutoFilterProcessor* const processor;
    MidiParam* freqParam;
    MidiParam* resParam;
    std::unique_ptr<FFTGraphView> analyserView;
    QV_IconComboBox typeSelector { "Filter Type" };
    /** When true, a press hides the type selector until the release (set by owners). */
    bool hideSelectorWhileDragging = false;

private:
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void setFromPosition (juce::Point<float> position, bool clampVertically);
    void endGestures();
    void paintHandle (juce::Graphics& g);
    void fadeSelectorIn (int milliseconds);
    void fadeSelectorOut (int milliseconds);

    juce::ComponentAnimator animator;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrickWallChart)
};
