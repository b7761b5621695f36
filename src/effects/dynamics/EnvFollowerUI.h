#pragma once

#include "effects/dynamics/EnvGraphScale.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/QV_Slider.h"
#include "ui/style/SharedTimer.h"

class EnvFollowerProcessor;
class MidiParam;

/** The history of an envelope follower: its input level (lower two thirds) and its envelope
    (upper third) over the last 300 points, with the threshold as a line. With a dB parameter
    attached, the level trace is floored 15 dB below it and a press or drag sets it (top edge is
    the top of its range). Drains the follower's display queues and repaints every 40 ms. */
class EnvGraph : public ColorShiftingComponent,
                 private SharedTimer
{
public:
    static constexpr int historyLength = EnvGraphScale::historyLength;
    static constexpr int frameMs = 40;

    /** `threshold` may be null: then the floor is -100 dB and the mouse does nothing. */
    EnvGraph (EnvFollowerProcessor* follower, MidiParam* threshold);
    ~EnvGraph() override;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override { setFromMouse (e); }
    void mouseDrag (const juce::MouseEvent& e) override { setFromMouse (e); }

    /** Takes what the follower queued since the last call into the histories. */
    void drainQueues();
    /** The floor of the level trace (dB). */
    float getFloor() const noexcept;

    juce::Array<float> levelHistory, envelopeHistory;
    int levelWritePos = 0, envelopeWritePos = 0;

    void timerCallback() override { repaint(); }

private:
    void setFromMouse (const juce::MouseEvent& e);
    void buildPaths (float floorDb);

    EnvFollowerProcessor* follower;
    MidiParam* threshold;
    juce::Path levelPath, envelopePath;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvGraph)
};

/** The envelope follower's editor: the graph over the top half and one knob per parameter in
    equal columns below it. */
class EnvFollowerUI : public ColorShiftingComponent
{
public:
    explicit EnvFollowerUI (EnvFollowerProcessor* processor);
    ~EnvFollowerUI() override;

    void resized() override;

    juce::OwnedArray<QV_Slider> sliders;
    EnvGraph graph;
    EnvFollowerProcessor* processor;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvFollowerUI)
};
