#pragma once

#include "framework/MySharedData.h"
#include "params/MidiParam.h"
#include "realtime/LockFreeQueue.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/TraceStroke.h"
#include "ui/style/SharedTimer.h"

/** The ring modulator's scope: the queued values (carrier plus result) traced around a turning
    circle into a 600 x 600 canvas that, every frame, fades, turns and zooms into itself, so old
    traces leave spiralling trails. The drift of colour, fade, zoom and turn moves only during
    the first beat of each bar while the host plays. With a horizontal parameter bound it is also
    a pad on two parameters, with a marker at their values.

    Threads: the ring modulator's audio thread fills the queue; the scope's paint on the message
    thread is its only reader. The queue must outlive the scope. */
class CircleScope : public ColorShiftingComponent,
                    public SharedTimer
{
public:
    explicit CircleScope (LockFreeQueue& queue);
    ~CircleScope() override;

    void paint (juce::Graphics& g) override;
    void timerCallback() override { repaint(); }
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    /** Starts the random walk of its look over from a seed, so that the same signal draws the
        same pictures each time (pictures and tests). */
    void seedDrift (juce::int64 seed) { random.setSeed (seed); }

    static constexpr int canvasSize = 600, frameMs = 40, displaySize = 512;
    /** Fewer waiting values than this draw no trace. */
    static constexpr int minValuesToTrace = 10;
    /** Below this size in either direction only the border is drawn. */
    static constexpr int minSize = 20;

    LockFreeQueue& queue;
    /** The pad's parameters (horizontal, vertical); the pad works once horizontal is set. */
    MidiParam* xParam = nullptr;
    MidiParam* yParam = nullptr;

    juce::Image canvas { juce::Image::ARGB, canvasSize, canvasSize, true };
    juce::Colour colour { juce::Colours::darkblue };
    float display[displaySize] {};
    float angle = 0.0f;
    juce::Point<float> lastPoint;
    juce::AffineTransform transform;
    float hueRate = 0.0f, saturation = 0.3f, rotation = 0.03f, fade = 0.75f, zoom = 0.03f, spin = 0.2f;

private:
    /** The random walk of fade, hue rate, saturation (leaning with y), zoom and turn. */
    void drift (float y);
    /** The trace of m queued values, bending each point towards where last frame's transform
        moved it (also left in tracedPoints). */
    juce::Path trace (int m);
    /** Fades the canvas and folds a turned, zoomed copy of it back in. */
    void feedBack();
    void strokeTrace (const juce::Path& path, juce::Point<float> oldLast);
    void setFromMouse (juce::Point<float> position);

    juce::Image copy;
    /** The points of the current trace, kept so no frame allocates for them. */
    juce::Array<juce::Point<float>> tracedPoints;
    TraceStroke stroke;
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::Random random;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CircleScope)
};
