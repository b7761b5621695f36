#pragma once

#include "effects/dynamics/ChanceSequenceUI.h"
#include "effects/filters/BrickWallChart.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/LevelIndicators.h"
#include "ui/style/QV_Slider.h"
#include "ui/style/WaveGeneratorGraph.h"
#include "ui/style/SharedTimer.h"

#include <memory>

class GlitchProcessor;

/** The recorded measure of a glitch machine: its level envelope mirrored about the centre line,
    the current slice (the rest darkened) and the read head. Reads only the processor's display
    values, never its ring. Repaints every 100 ms. */
class StutterViewer : public ColorShiftingComponent,
                      private SharedTimer
{
public:
    static constexpr int frameMs = 100;

    explicit StutterViewer (GlitchProcessor& processor);
    ~StutterViewer() override;

    void paint (juce::Graphics& g) override;

    /** Envelope height (share of the half height) of an RMS level: -54 dB gives 0, full scale 0.6. */
    static float levelFor (float rms) noexcept;

private:
    void timerCallback() override { repaint(); }

    GlitchProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StutterViewer)
};

/** The glitch machine's panel (720 x 300): the viewer over the step chances, the grain and pitch
    knobs, the "Thru" and "Glitches" meters with their faders, and the wet filter's chart and LFO
    graph with their strip sliders. Message thread only; the processor outlives it. */
class GlitchMachineUI : public ColorShiftingComponent,
                        public juce::SettableTooltipClient,
                        private juce::ChangeListener
{
public:
    static constexpr int defaultWidth = 720, defaultHeight = 300;

    explicit GlitchMachineUI (GlitchProcessor* processor);
    ~GlitchMachineUI() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    GlitchProcessor* const processor;
    StutterViewer viewer;
    ChanceSequenceUI chanceEditor;
    /** One per parameter, in parameter order. */
    juce::OwnedArray<QV_Slider> sliders;
    AudioLevelIndicator dryMeter, wetMeter;
    std::unique_ptr<BrickWallChart> chart;
    std::unique_ptr<WaveGeneratorGraph> lfoGraph;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}
    void showChartOverlay();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlitchMachineUI)
};
