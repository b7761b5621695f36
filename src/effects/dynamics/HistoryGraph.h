#pragma once

#include "effects/dynamics/HistoryGraphData.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/SharedTimer.h"

class CompressorProcessor;

/** The scrolling picture of the compressor's detector level, output level and gain (channel 0),
    one column per history point, newest at the right, over a background with a dark band at
    the threshold. Hovering shows the values under the mouse, dragging sets Threshold, and the
    corner control sets how many points the processor makes per second. */
class HistoryGraph : public ColorShiftingComponent,
                     private SharedTimer
{
public:
    static constexpr int frameMs = 40;

    explicit HistoryGraph (CompressorProcessor* processor);
    ~HistoryGraph() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDrag (const juce::MouseEvent& e) override;
    /** Draws the columns the processor has made since the last frame; once the whole picture
        shows the same column (levels held still, as at silence) nothing is repainted. */
    void timerCallback() override;

    /** Dragging it right or up makes the history scroll faster. */
    class ZoomButton : public juce::Component
    {
    public:
        explicit ZoomButton (CompressorProcessor& p) : processor (p) {}
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;

        CompressorProcessor& processor;
        float rateAtPress = 0.0f;
    };

    HistoryGraphData data;
    juce::Image historyImage;
    ZoomButton zoomButton;

private:
    void advance (int columns);
    void paintHover (juce::Graphics& g);

    CompressorProcessor* processor;
    /** Columns drawn since the values or the threshold last changed. */
    int steadyColumns = 0;
    float shownThreshold = -1.0f;
};
