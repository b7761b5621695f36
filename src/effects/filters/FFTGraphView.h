#pragma once
#include "ui/style/SharedTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class FFTProcessor;

/** The spectrum of an `FFTProcessor` as a glowing curve that leaves a fading trail: each paint
    draws the newest curve into an off-screen image, fades what is there and shifts it a few
    pixels right and up, so past spectra drift away; when blocks stop arriving the trail turns
    grey and fades out. Takes no mouse input.

    Message thread only. The view is the analyser's queue's single reader; the processor must
    outlive it. */
class FFTGraphView : public juce::Component,
                     private SharedTimer
{
public:
    /** Repaint interval. */
    static constexpr int timerIntervalMs = 50;
    /** Blocks within this time keep the view active. */
    static constexpr juce::uint32 activeWindowMs = 100;
    /** Drawing strength: full, and the steps it rises and falls per tick. */
    static constexpr float maximumLevel = 100.0f, riseStep = 10.0f, fallStep = 5.0f;
    /** Magnitude (log10 (1 + sum)) drawn at the top edge. */
    static constexpr float topMagnitude = 4.0f;

    explicit FFTGraphView (FFTProcessor* processor);
    ~FFTGraphView() override;

    void lookAndFeelChanged() override { resized(); }
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** One timer step, whether or not the view is showing (the timer runs it only while it is).
        It repaints while blocks arrive and until the trail has faded out after them. */
    void tick();
    /** Paints after which a trail drawn at full opacity has faded out at this fade factor. */
    static int paintsToFadeOut (float fadeFactor) noexcept;

    /** The colour the curve's gradient turns around for a well colour (skinColour34). */
    static juce::Colour gradientBase (juce::Colour well);

    /** How far each paint shifts the trail right (dx) and up (dy) for a view size. */
    static juce::Point<int> trailShift (int width, int height) noexcept;

    FFTProcessor* const processor;
    juce::Image image;
    juce::Path curve;
    juce::ColourGradient gradient;
    float level = 0.0f;
    /** Share of the trail's opacity kept per paint (0 shows only the newest curve). */
    float fadeFactor = 0.85f;
    bool active = false;
    /** Repaints still needed for the trail to fade out once the level is down. */
    int fadePaintsLeft = 0;

private:
    void timerCallback() override;
    void buildCurve (int points);
    void drawCurve();

    std::unique_ptr<juce::Graphics> context;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTGraphView)
};
