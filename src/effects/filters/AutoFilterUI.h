#pragma once

#include "effects/filters/BrickWallChart.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/QV_IconComboBox.h"
#include "ui/style/QV_Slider.h"
#include "ui/style/WaveGeneratorGraph.h"

#include <memory>
#include <vector>

class AutoFilterProcessor;

/** The auto filter's own editor ("tt filter control", 500 x 312): the response chart with the
    resonance and cutoff sliders along its left and bottom edges, and on the right the LFO
    sliders and the Mix slider; above the LFO sliders the LFO's wave graph, whose handle moves the
    LFO's rate (across) and depth (up).

    Message thread only; the filter must outlive the editor. */
class AutoFilterUI : public ColorShiftingComponent,
                     private juce::ChangeListener
{
public:
    static constexpr int editorWidth = 500, editorHeight = 312;
    /** Thickness of the slider strips around the chart and the LFO area. */
    static constexpr int strip = 15;

    explicit AutoFilterUI (AutoFilterProcessor* processor);
    ~AutoFilterUI() override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    /** Names and labels the sliders after their parameters and brings the type selector in step
        with the filter. */
    void refreshUI();

    /** Where the LFO's wave graph goes (its bounds once laid out). */
    juce::Rectangle<int> getLfoArea() const noexcept { return lfoArea; }

    /** Non-zero selects the narrow arrangement for embedding editors: the chart on top with
        "Res" beside it and "Freq" under it, then the LFO's rate and depth in one row and its
        warp, phase and "Mix" in another; the wave graph is left out. */
    juce::uint8 alternativeLayout = 0;

    AutoFilterProcessor* const processor;
    std::unique_ptr<BrickWallChart> chart;
    std::unique_ptr<WaveGeneratorGraph> lfoGraph;
    QV_IconComboBox typeSelector { "Filter Type" };
    std::vector<std::unique_ptr<QV_Slider>> sliders;

private:
    void layOutNarrow();
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    juce::Rectangle<int> lfoArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoFilterUI)
};
