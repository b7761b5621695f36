#pragma once

#include "ui/style/ColorShiftingComponent.h"

#include <array>
#include <memory>

class FFTGraphView;
class MultiBandEQProcessor;
class QV_Slider;

/** The crossover band equaliser's panel, "Three Band EQ": the spectrum of the equalised output
    with the band response curve behind it, and one slider per band gain underneath. "Freq Lo"
    and "Freq Hi" have no control here. */
class MultiBandEQ_UI : public ColorShiftingComponent
{
public:
    static constexpr int defaultWidth = 450, defaultHeight = 150;
    /** Share of the height the spectrum takes; the sliders share the rest. */
    static constexpr float spectrumShare = 0.6f;

    explicit MultiBandEQ_UI (MultiBandEQProcessor& processor);
    ~MultiBandEQ_UI() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The response curve mapped into the panel; empty before the unit was prepared. */
    juce::Path curvePath() const;

    /** Sliders in member order: Hi, Mid, Mid Hi, Low (parameters 4, 2, 3, 1). */
    QV_Slider& getSlider (int member) const noexcept { return *sliders[(size_t) member]; }
    FFTGraphView& getSpectrumView() const noexcept { return *spectrumView; }

private:
    MultiBandEQProcessor& processor;
    std::array<std::unique_ptr<QV_Slider>, 4> sliders;
    std::unique_ptr<FFTGraphView> spectrumView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiBandEQ_UI)
};
