#pragma once

#include "realtime/LockFreeQueue.h"
#include "framework/MySharedData.h"
#include "params/MidiParam.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/TraceStroke.h"
#include "ui/style/SharedTimer.h"

#include <memory>

/** The stereo scope of the effect editors: the left channel against the right (Lissajous
    picture) as a glowing trace in an image whose older traces fade, rotate and zoom a little
    each tick. The drift of rotation, zoom and fade changes during the first beat of each host bar.
    With two parameters bound (xParam, yParam) it is also an XY pad with a ring at their values.

    Threads: the owner's audio thread pushes equal numbers of samples into both queues; the
    scope's timer on the message thread is their only reader. Painting and the mouse run on the
    message thread. The queues must outlive the scope. */
class Goniometer : public ColorShiftingComponent,
                   public SharedTimer
{
public:
    Goniometer (LockFreeQueue* left, LockFreeQueue* right);
    ~Goniometer() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    /** Starts the random walk of its look over from a seed, so that the same signal draws the
        same pictures each time (pictures and tests). */
    void seedDrift (juce::int64 seed) { random.setSeed (seed); }
    void mouseUp (const juce::MouseEvent& e) override;

    /** The point a left/right sample pair lands on in an image of width x height. */
    static juce::Point<int> pointFor (float left, float right, int width, int height) noexcept;
    /** The level of a pair, 0 (silence, -100 dB) .. 1 (0 dB). */
    static float levelOf (float left, float right) noexcept;

    static constexpr int tickMs = 50;
    /** Fewer waiting samples than this are left for a later tick. */
    static constexpr int minSamplesToDraw = 20;
    /** Room of the sample arrays before any larger batch. */
    static constexpr int initialArraySize = 200;
    static constexpr int initialImageSize = 400;
    /** Smaller layouts keep the image they have. */
    static constexpr int minImageSize = 100;
    static constexpr float traceWidth = 2.4f;
    static constexpr float ringOuterDiameter = 11.2f, ringInnerDiameter = 8.8f;

    LockFreeQueue* leftQueue;
    LockFreeQueue* rightQueue;
    juce::Array<float> leftSamples, rightSamples;
    juce::Image trail { juce::Image::ARGB, initialImageSize, initialImageSize, true };

    float zoom = 1.05f;
    float rotation = 0.0f;
    float fade = 0.75f;
    float averageLevel = 0.0f;

    /** The parameters the pad sets (horizontal, vertical); null unless the owner binds both. */
    MidiParam* xParam = nullptr;
    MidiParam* yParam = nullptr;

private:
    void driftWithTheBar();
    void drawSamples (int n);
    void foldBack();
    void setFromMouse (juce::Point<float> position);
    /** The colour the caption's area shows under the caption: the trail over the well. */
    juce::Colour groundUnderCaption (juce::Rectangle<int> area) const;
    bool isPad() const noexcept { return xParam != nullptr && yParam != nullptr; }

    /** Scratch copy of the trail for the fold-back, kept between ticks. */
    juce::Image scratch;
    juce::Array<juce::Point<float>> tracePoints;
    TraceStroke stroke;
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::Random random;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Goniometer)
};
