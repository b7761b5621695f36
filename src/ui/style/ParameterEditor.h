#pragma once

#include "params/MidiParam.h"
#include "ui/style/MidiMonitor.h"
#include "ui/style/SharedTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A small panel for one parameter: narrows the range the parameter moves over, learns a MIDI
    mapping from a message picked among the recently received ones, and lists the learned
    mappings, where a click toggles a mapping's "fine" flag (for every stored entry of that kind
    and number).

    It holds its parameter weakly: when the parameter goes, the panel hides itself, which closes
    the window around it. Message thread only.
*/
class ParameterEditor : public juce::Component,
                        private SharedTimer
{
public:
    explicit ParameterEditor (MidiParam* parameter);
    ~ParameterEditor() override;

    void resized() override;
    void paint (juce::Graphics&) override {}

    /** Takes the range slider's two thumbs (slider values) as the parameter's current range:
        lower proportion 0..0.99, upper 0.1..1 and above the lower. What the slider's change
        handler does while a mouse button is held on the panel. */
    void applyRange (double lowerThumb, double upperThumb);
    /** Maps the message picked in the monitor (what the "learn" button does). */
    void learnPickedMessage();

    /** The learned mappings: one row per mapping; a click toggles "fine". */
    class MidiMapUI : public juce::Component
    {
    public:
        explicit MidiMapUI (MidiParam* parameter);
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;

        /** Toggles "fine" on every mapping (and stored entry) of the kind and number of mapping row. */
        void toggleFine (int row);

        /** Each mapping's description broken into lines that fit the view's width, in list order. */
        juce::Array<juce::StringArray> rowLines() const;
        /** The mapping row whose lines span height y, or -1 (above the first or below the last). */
        int rowAt (int y) const;

        /** A row's lines lie rowPitch apart, each rowHeight high; the first row starts rowTop down. */
        static constexpr int rowPitch = 22, rowHeight = 20, rowTop = 2;
        /** The rows' text. */
        static juce::Font rowFont();

    private:
        juce::WeakReference<MidiParam> param;
    };

    juce::Slider& getRangeSlider() noexcept { return rangeSlider; }
    juce::TextButton& getLearnButton() noexcept { return learnButton; }
    MidiMonitor& getMonitor() noexcept { return monitor; }
    MidiMapUI& getMapView() noexcept { return mapView; }

    static constexpr int editorWidth = 420, editorHeight = 400;
    /** How often the panel checks that its parameter still exists. */
    static constexpr int parameterCheckMs = 250;

private:
    void timerCallback() override;

    juce::WeakReference<MidiParam> param;
    juce::Slider rangeSlider { juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox };
    juce::TextButton learnButton { "learn" };
    MidiMonitor monitor;
    MidiMapUI mapView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterEditor)
};
