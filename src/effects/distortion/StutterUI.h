#pragma once

#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/QV_Slider.h"
#include "ui/style/SharedTimer.h"

class StutterProcessor;

/** The stutter's panel (700 x 250): the measure viewer across the upper half, the "Gate" and
    "Dynamics" toggles and a row of knobs (Size, Window, Freq, Move, Position, Fade) below.
    Message thread only; the processor outlives the panel. */
class StutterUI : public ColorShiftingComponent,
                  public juce::Value::Listener,
                  public juce::Button::Listener
{
public:
    static constexpr int defaultWidth = 700, defaultHeight = 250;
    static constexpr int knobSize = 80, firstKnobX = 150;

    /** The last recorded measure as a level picture mirrored about the centre line, with the
        grain, the play cursor and the window grid over it. A press or drag picks the grain's
        place (across) and size (up: longer); in Live mode the stutter runs while it is held. */
    class MeasureViewer : public ColorShiftingComponent,
                          private SharedTimer,
                          private juce::ChangeListener
    {
    public:
        static constexpr int frameMs = 50;

        explicit MeasureViewer (StutterProcessor& processor);
        ~MeasureViewer() override;

        void paint (juce::Graphics& g) override;
        void resized() override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;

        /** Draws what was recorded since the last tick (the timer's work). */
        void drawNewColumns();

        juce::Image image;
        /** Ring position drawn up to. */
        int drawnPosition = 0;

    private:
        void timerCallback() override { drawNewColumns(); }
        void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }
        void setFromMouse (juce::Point<float> p);
        /** Position (0 .. 1) for a click at a share of the width: the place under the pointer,
            held inside the last window of the measure at the right end. */
        float positionForClick (float share) const;
        float columnLevel (int column, int samplesPerColumn, int measure) const;

        StutterProcessor& processor;
        juce::Point<float> lastPoint;
    };

    explicit StutterUI (StutterProcessor* processor);
    ~StutterUI() override;

    void paint (juce::Graphics&) override {}
    void resized() override;
    void valueChanged (juce::Value&) override {}
    void buttonClicked (juce::Button*) override {}

    StutterProcessor* const processor;
    juce::OwnedArray<QV_Slider> sliders;
    MeasureViewer viewer;
    juce::TextButton gateButton { "Gate" }, dynamicsButton { "Dynamics" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StutterUI)
};
