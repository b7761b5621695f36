#pragma once

#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/QV_Button.h"
#include "ui/style/QV_Slider.h"

#include <memory>

class VovozadProcessor;

/** The saturation unit's panel: the graphic equaliser's own panel, and beside it a column with
    the saturation ("Limit") and low-pass ("Filter") switches over the "Q" and "Mix" knobs. The
    other sliders (the band copies and "Enabled") are never shown: the equaliser panel plays the
    bands. */
class VovozadProcessorUI : public ColorShiftingComponent
{
public:
    static constexpr int defaultWidth = 670, defaultHeight = 280;
    static constexpr int columnWidth = 50;

    explicit VovozadProcessorUI (VovozadProcessor& processor);
    ~VovozadProcessorUI() override;

    void resized() override;

    VovozadProcessor& processor;
    QV_Button limiterButton, filterButton;
    juce::OwnedArray<QV_Slider> sliders;
    std::unique_ptr<juce::Component> equaliserPanel;
};
