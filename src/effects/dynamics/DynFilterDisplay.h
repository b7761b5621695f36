#pragma once

#include "effects/dynamics/DynFilterResponse.h"
#include "params/MidiParam.h"
#include "ui/style/SharedTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class DynFilterProcessor;
class FFTGraphView;

/** The dynamic filter's response over the spectrum of its output, with a ring handle that sets
    two parameters at once: across the one the panel chose for frequency, up the one for gain or
    resonance. The curve is rebuilt every 50 ms from a copy of the design, so the audio thread is
    never held up by it.

    Message thread only; the processor and both parameters must outlive the display. */
class DynFilterDisplay : public juce::Component,
                         private SharedTimer
{
public:
    /** How often the curve is rebuilt. */
    static constexpr int frameMs = 50;
    /** The handle ring: outer and inner diameters. */
    static constexpr float ringOuter = 11.0f, ringInner = 9.0f;

    explicit DynFilterDisplay (DynFilterProcessor* processor);
    ~DynFilterDisplay() override;

    /** Rebuilds the curve for the display's width from the installed design. */
    void update();

    void resized() override;
    void paintOverChildren (juce::Graphics& g) override;
    /** A click takes its position as it is; a drag is pinned to the display. */
    void mouseDown (const juce::MouseEvent& e) override { moveHandle (e, false); }
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent&) override {}

    const DynFilterResponse& getResponse() const noexcept { return response; }
    FFTGraphView& getSpectrumView() const noexcept { return *spectrumView; }

    /** Where the handle's ring is centred. */
    juce::Point<float> handleCentre() const noexcept;

    /** Set by the panel: the parameters the handle moves across and up (either may be null). */
    MidiParam* xParam = nullptr;
    MidiParam* yParam = nullptr;

    void timerCallback() override;

private:
    void moveHandle (const juce::MouseEvent& e, bool clamp);

    DynFilterProcessor* const processor;
    DynFilterResponse response;
    std::unique_ptr<FFTGraphView> spectrumView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynFilterDisplay)
};
