#pragma once

#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/SettlingPicture.h"
#include "ui/style/SharedTimer.h"
#include "ui/style/ShownState.h"

class CompressorProcessor;

/** The compressor's transfer curve (input across, output up) with the side it acts on shaded,
    a fading trail of the operating point and a bar for the detector level. Dragging sets
    Threshold (vertically) and Ratio (horizontally). It rebuilds the processor's curve on its
    40 ms timer when the curve is out of date, and repaints until the trail has faded after the
    levels last moved. */
class DynamicsCurveGraph : public ColorShiftingComponent,
                           private SharedTimer
{
public:
    static constexpr int frameMs = 40;

    explicit DynamicsCurveGraph (CompressorProcessor* processor);
    ~DynamicsCurveGraph() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void timerCallback() override;

    juce::Image trailImage;

private:
    void dragTo (juce::Point<float> position);
    void paintTrail (juce::Graphics& g, float lowestDb);
    void paintDetectorBar (juce::Graphics& g, float lowestDb);

    CompressorProcessor* processor;
    ShownState shown;
    /** The trail keeps 0.85 of its alpha a paint: 40 paints take a full dot below one step. */
    SettlingPicture settling { 40 };
};
