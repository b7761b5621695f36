#pragma once

#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/QV_Slider.h"
#include "ui/style/SharedTimer.h"

#include <array>

class ADSR_Generator;

/** An envelope drawn as one curve: the attack, decay, sustain and release take widths in
    proportion to their times, the phase the envelope is in is traced over it with a glow at the
    current position, and vertical drags bend the slopes or move the sustain level (the times are
    set on the knobs, not here). Repaints every 50 ms and on the envelope's change messages.
    The generator must outlive the graph. Message thread only. */
class ADSR_GenGraph : public ColorShiftingComponent,
                      public juce::ChangeListener,
                      public SharedTimer
{
public:
    enum Segment { none = 0, attackSegment, decaySegment, sustainSegment, releaseSegment };

    explicit ADSR_GenGraph (ADSR_Generator* generator);
    ~ADSR_GenGraph() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override {}
    void paint (juce::Graphics&) override;
    void resized() override {}
    void timerCallback() override { repaint(); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }

    /** Widths of the attack, decay, sustain and release as fractions of the width, as the last
        paint laid them out (all 0 when the envelope has no length). */
    std::array<float, 4> segmentWidths {};
    /** Normalised "Attack Slope", "Decay Slope", "Sustain" and "Release Slope" at mouse-down. */
    std::array<float, 4> dragStartValues {};
    /** The segment the pointer last moved over; drags bend this one. */
    int grabbedSegment = none;

    /** The glow the last paint drew at the envelope's position: radius 0 when none. */
    struct Glow
    {
        juce::Point<float> centre;
        float radius = 0.0f;
    };
    Glow lastGlow;

    /** Pixels of drag for a whole normalised range. */
    static constexpr float dragPixelsPerRange = 100.0f;
    /** The sustain's share of the width while the decay runs; the three timed phases share the rest. */
    static constexpr float sustainWidth = 0.2f;
    static constexpr int refreshMs = 50;

private:
    struct Shape;
    Shape layOut (float w, float h);
    void paintOutline (juce::Graphics&, const Shape&, float w, float h);
    void paintHighlight (juce::Graphics&, const Shape&, float w, float h);
    void paintGrabbedBand (juce::Graphics&, float w, float h);

    ADSR_Generator* generator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSR_GenGraph)
};

/** The envelope panel: the graph above knobs for "Attack", "Decay", "Sustain" and "Release".
    "Decay" and "Sustain" grey out while the envelope skips its decay (from its next change
    message on). The generator must outlive the panel. Message thread only. */
class ADSR_ControlUI : public ColorShiftingComponent,
                       public juce::ChangeListener
{
public:
    explicit ADSR_ControlUI (ADSR_Generator* generator);
    ~ADSR_ControlUI() override;

    void paint (juce::Graphics&) override {}
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    juce::OwnedArray<QV_Slider> knobs;
    ADSR_GenGraph graph;

private:
    ADSR_Generator* generator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSR_ControlUI)
};
