#pragma once

#include "effects/dynamics/DynamicsCurveGraph.h"
#include "effects/dynamics/HistoryGraph.h"
#include "effects/filters/BrickWallChart.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/LevelIndicators.h"
#include "ui/style/QV_Button.h"
#include "ui/style/QV_Slider.h"
#include "ui/style/SharedTimer.h"
#include "ui/style/ShownState.h"

#include <functional>
#include <memory>

class CompressorProcessor;

/** The compressor's editor: level meters that double as the pre- and post-gain faders, the
    mode buttons, a knob per parameter, the transfer curve, the level history, the detector
    equaliser's chart, the input selector, mid/side routing, the output shapers with their lamp
    and three level read-outs. Message thread only; it never owns the processor. */
class CompressorUI : public ColorShiftingComponent,
                     public juce::ChangeListener
{
public:
    static constexpr int defaultWidth = 600, defaultHeight = 500;

    explicit CompressorUI (CompressorProcessor* processor);
    ~CompressorUI() override;

    /** Brings every control that is not a parameter in line with the processor. */
    void refreshUI();
    void changeListenerCallback (juce::ChangeBroadcaster*) override { refreshUI(); }
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** A numeric read-out of a left/right level pair in dB. */
    class RMSLabel : public juce::Component, private SharedTimer
    {
    public:
        using Source = std::function<std::pair<float, float>()>;
        explicit RMSLabel (Source source);
        void paint (juce::Graphics& g) override;
        /** Repaints when a shown figure changes. */
        void timerCallback() override;

        Source source;
        ShownState shown;
    };

    /** Lights up with the level change the output shapers make. */
    class ShaperLED : public juce::Component, private SharedTimer
    {
    public:
        explicit ShaperLED (std::atomic<float>* level);
        void paint (juce::Graphics& g) override;
        /** Repaints when the lamp's brightness changes. */
        void timerCallback() override;

        std::atomic<float>* level;
        ShownState shown;
    };

    CompressorProcessor* processor;
    juce::OwnedArray<QV_Slider> sliders;
    std::unique_ptr<DynamicsCurveGraph> curveGraph;
    HistoryGraph historyGraph;
    AudioLevelIndicator inputMeter, outputMeter;
    QV_Button autoReleaseButton, feedbackButton, peakButton, detectorEqButton, autoMakeupButton;
    juce::TextButton softButton { "Soft" }, tradButton { "Trad" }, tapeButton { "Tape" };
    juce::TextButton compressButton { "Compress" }, expandButton { "Expand" }, upButton { "Up" }, downButton { "Down" };
    juce::TextButton midRowMButton { "M" }, midRowSButton { "S" }, sideRowMButton { "M" }, sideRowSButton { "S" };
    juce::TextButton stereoModeButton;
    ShaperLED shaperLed;
    RMSLabel inLabel, outLabel, grLabel;
    juce::TextButton auditionButton { "audition" };
    QV_Slider ratioStrip, thresholdStrip;
    juce::ComboBox inputSelector;
    std::unique_ptr<BrickWallChart> detectorChart;

private:
    void setMode (int mode);
    void setRouting (std::atomic<int>& row, juce::TextButton& button, int value);
    void layoutFull (int w, int h);
    void layoutCompact (int w, int h);
};
