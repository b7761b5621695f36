#pragma once

#include "framework/MySharedData.h"
#include "params/MidiParam.h"
#include "params/WaveGenerator.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/QV_IconComboBox.h"
#include "ui/style/SharedTimer.h"
#include "ui/style/ShownState.h"

#include <functional>

/** The scrolling display of a WaveGenerator: its recent output as a filled, stroked trace moving
    left, a handle for two parameters (horizontal = rate, vertical = depth) that the mouse drags,
    a shape selector that fades in while the mouse is over the graph, the kit's glare and the lit
    bevel.

    The generator and the two parameters are not owned. An owner whose generator can go away
    before the graph (an automator of another unit) gives setGenerator() a check that tells
    whether it still exists: the graph asks it before every paint, tick and press and lets go of
    the generator and the parameters once it says no. Message thread only; the only data that
    crosses from the audio thread is the generator's display queue, read here alone. */
class WaveGeneratorGraph : public ColorShiftingComponent,
                           public SharedTimer,
                           public juce::ChangeListener
{
public:
    explicit WaveGeneratorGraph (WaveGenerator* generatorToShow);
    ~WaveGeneratorGraph() override;

    /** Shows another generator (null: none). stillExists, when given, is asked before each use. */
    void setGenerator (WaveGenerator* generatorToShow, std::function<bool()> stillExists = {});
    /** The parameters the handle shows and sets; both are set together (null: no handle). */
    void setParams (MidiParam* rate, MidiParam* depth);

    /** Brings the shape selector in line with the generator's shape; the selector then sends
        its change message. */
    void refreshUI();

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Values drawn across the image's width. */
    static constexpr int historyLength = 512;
    /** Fewer waiting values than this are left for the next paint (no scroll for a trickle). */
    static constexpr int minValuesToScroll = 11;
    static constexpr int frameMs = 50;
    /** Fades of the shape selector: in on entering, out and back in around a press, out on leaving. */
    static constexpr int fadeInMs = 250, pressFadeMs = 500, leaveFadeMs = 1000;
    /** Below this size in either direction the graph draws no handle and keeps its image. */
    static constexpr int minHandleSize = 10;

    WaveGenerator* generator = nullptr;
    juce::Image waveImage { juce::Image::ARGB, 400, 20, true };
    /** Image y of the last drawn point: where the next stretch of trace starts. */
    float lastY = 0.0f;
    MidiParam* rateParam = nullptr;
    MidiParam* depthParam = nullptr;
    WaveformComboBox shapeSelector { "wave" };
    /** The selector fades out while the mouse is pressed on the graph. */
    bool hideSelectorWhilePressed = true;
    /** Circular store of drained display values. */
    juce::Array<float> history;
    /** Index in history for the next drained values. */
    int writePos = 0;

private:
    /** Lets go of a generator whose owner has gone; true when a generator is still shown. */
    bool checkGenerator();
    void scrollAndTrace();
    void paintHandle (juce::Graphics&);
    void setFromMouse (juce::Point<float> position);

    std::function<bool()> generatorExists;
    /** The handle's place as last painted. */
    ShownState shownHandle;
    juce::ComponentAnimator animator;
    juce::SharedResourcePointer<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGeneratorGraph)
};
