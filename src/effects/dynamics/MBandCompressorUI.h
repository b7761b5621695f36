#pragma once

#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/QV_Slider.h"
#include "ui/style/SharedTimer.h"

#include <memory>

class MBandCompressorProcessor;

/** The multiband compressor's band display: one row per band (high at the top, then mid, then
    low), each with a threshold block that reaches from the band's threshold to the right edge
    and darkens sooner for a steeper ratio, and a bar of the band compressor's output level.
    A drag sets the threshold of the row under the mouse; it repaints every 50 ms. */
class BandedAudioLevelIndicators : public ColorShiftingComponent,
                                   private SharedTimer
{
public:
    static constexpr int frameMs = 50;

    explicit BandedAudioLevelIndicators (MBandCompressorProcessor* processor);
    ~BandedAudioLevelIndicators() override;

    void paint (juce::Graphics& g) override;
    void mouseDrag (const juce::MouseEvent& e) override;

    /** The x where a band's level bar ends for a linear level v in a display w wide: -40 dB at
        10, 0 dB at w - 10 (silence lies far to the left). */
    static float levelBarEnd (float v, float width) noexcept;
    /** The bar's colour: green, turning red above half scale. */
    static juce::Colour levelColour (float v) noexcept;

    void timerCallback() override { repaint(); }

private:
    /** The unit's parameter index of a row's Threshold (row 0 is the high band). */
    int thresholdParamOf (int row) const noexcept;

    MBandCompressorProcessor* processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BandedAudioLevelIndicators)
};

/** The multiband compressor's editor: "Mid Mix", "Hi Mix" and "Lo Ratio" knobs on the left and
    the band display beside them. */
class MBandCompressorUI : public ColorShiftingComponent
{
public:
    static constexpr int defaultWidth = 400, defaultHeight = 200;

    explicit MBandCompressorUI (MBandCompressorProcessor* processor);
    ~MBandCompressorUI() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    MBandCompressorProcessor* processor;
    std::unique_ptr<BandedAudioLevelIndicators> display;
    /** Bound to "Mid Mix", "Hi Mix" and "Lo Ratio", top to bottom. */
    juce::OwnedArray<QV_Slider> knobs;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MBandCompressorUI)
};
