#pragma once

#include "effects/distortion/AmpOscScope.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/QV_Slider.h"

#include <memory>

class OverdriveProcessor;
class DynamicsCurveGraph;

/** The overdrive's panel: the input fader, the amp scope over the fatten and voice knobs
    ("Distortion"), the equaliser's own panel ("Equalizer") and the compressor's transfer curve
    with its threshold, ratio, output gain and mix ("Compressor"). The band-gain copies and
    "Enabled" get no area: the equaliser panel plays the bands. */
class OverdriveUI : public ColorShiftingComponent
{
public:
    static constexpr int defaultWidth = 700, defaultHeight = 220;
    /** Height of a section title strip. */
    static constexpr int titleHeight = 10;

    explicit OverdriveUI (OverdriveProcessor* processor);
    ~OverdriveUI() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    OverdriveProcessor* processor;
    juce::OwnedArray<QV_Slider> sliders;
    AmpOscScope scope;
    std::unique_ptr<DynamicsCurveGraph> compressorGraph;
    std::unique_ptr<juce::Component> equaliserPanel;
};
