#pragma once

#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/SettlingPicture.h"
#include "ui/style/SharedTimer.h"

#include <array>
#include <memory>

class OverdriveProcessor;

/** The overdrive's oscilloscope: its decimated output drawn as a sweeping trace into an image
    that keeps fading, drifting copies of earlier traces. Loud output fades the trail faster and
    draws the trace brighter, more saturated and turned in hue. While the output stays the same
    (silence) the trail fades to the steady trace and then nothing is repainted.

    Message thread only; the only reader of the overdrive's scope queue. */
class AmpOscScope : public ColorShiftingComponent,
                    public SharedTimer
{
public:
    static constexpr int historyLength = 300;
    static constexpr int tickMs = 50;
    /** Smaller layouts keep drawing into the image they have. */
    static constexpr int minImageSide = 50;

    explicit AmpOscScope (OverdriveProcessor* processor);
    ~AmpOscScope() override;

    void timerCallback() override;
    void resized() override;
    void paint (juce::Graphics& g) override;

    /** The trail's fade factor per paint for a glow and a level. */
    static float fadeFor (float glow, float level) noexcept;

    juce::Image trail { juce::Image::ARGB, 500, 100, true };
    float driftX = 0.0f, driftY = 0.0f;
    float glow = 0.8f;
    float wander = 0.0f;
    std::array<float, historyLength> history {};
    int writeIndex = 0;

private:
    void drainQueue();

    /** The trace as last looked at. */
    std::array<float, historyLength> shownHistory {};
    /** The trail fades at least to 0.9 a paint: 60 paints take a full-alpha copy below one step. */
    SettlingPicture settling { 60 };

    std::unique_ptr<juce::Graphics> trailContext;
    OverdriveProcessor* processor;
    juce::Random random;
    juce::Path trace;
};
