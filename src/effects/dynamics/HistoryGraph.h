#pragma once

#include "effects/dynamics/HistoryGraphData.h"
#include "ui/style/ColorShiftingComponent.h"

class CompressorProcessor;

/** The scrolling picture of the compressor's detector level, output level and gain (channel 0),
    one column per history point, newest at the right, over a background with a dark band at
    the threshold. Hovering shows the values under the mouse, dragging sets Threshold, and the
    corner control sets how many points the processor makes per second. */
class HistoryGraph : public ColorShiftingComponent,
                     private juce::Timer
{
public:
    static constexpr int frameMs = 40;

    explicit HistoryGraph (CompressorProcessor* processor);
    ~HistoryGraph() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void timerCallback() override { repaint(); }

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
};
