#pragma once

#include "framework/MySharedData.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/ShownState.h"
#include "ui/style/SharedTimer.h"

#include <atomic>
#include <memory>

class AudioNode;
class InternalPlugin;
class MidiParam;
class QV_Slider;

/** The stereo level meter: two vertical bars coloured from green through yellow and orange to
    red, each with a falling hold mark, optionally under a vertical fader for the gain of the
    stage it measures. It reads the levels the audio thread leaves in an output stage (or any two
    floats) without locking, and repaints every 40 ms. Message thread only. */
class AudioLevelIndicator : public ColorShiftingComponent,
                            public SharedTimer
{
public:
    /** Meters a stage's output levels (output true) or its input levels, with a fader on the
        stage's "Volume" whose range becomes the meter's scale. */
    AudioLevelIndicator (AudioNode* node, juce::String name, bool output);
    /** Meters two floats (linear 0..1) that must outlive the meter; no fader. */
    AudioLevelIndicator (float* left, float* right);
    ~AudioLevelIndicator() override;

    /** Re-points the meter at another stage (or none) and puts its "Volume" on the fader. */
    void setAudioNode (AudioNode* node, bool output);
    /** Re-points the meter at two floats; the fader stays. */
    void setSources (const float* left, const float* right);
    /** Re-points the meter at two levels the audio thread keeps in atomics. */
    void setSources (const std::atomic<float>* left, const std::atomic<float>* right);

    /** Puts a fader for the parameter over the meter (replacing any earlier one); its default
        becomes the 0 position of its range, and with takeRange its range the meter's scale. */
    void addSliderParam (MidiParam* parameter, bool takeRange);
    QV_Slider* getFader() const noexcept { return fader.get(); }
    AudioNode* getAudioNode() const noexcept { return node; }

    void paint (juce::Graphics&) override;
    void resized() override;
    /** Repaints when the level or a hold mark moves by a visible amount. */
    void timerCallback() override;

    /** The proportion of the height a linear level fills on this meter's scale (0 for levels
        of 0, below or not a number). */
    float proportionFor (float level) const;

    /** Meters narrower or lower than this show no fader. */
    static constexpr int minFaderWidth = 11, minFaderHeight = 31;
    /** Repaint period. */
    static constexpr int refreshMs = 40;
    /** Share of the gap to the current level a hold mark falls per paint. */
    static constexpr float holdFall = 0.1f;

    /** The scale in decibels. */
    float floorDb = -80.0f, ceilingDb = 0.0f;
    /** Owners clear it to keep a meter without its fader. */
    bool showFader = true;
    /** Hold marks as proportions 0..1. */
    float heldLeft = 0.0f, heldRight = 0.0f;

private:
    struct Source
    {
        const float* plain = nullptr;
        const std::atomic<float>* shared = nullptr;
        float read() const noexcept;
    };

    void paintChannel (juce::Graphics&, float level, float& held, float x);

    Source left, right;
    AudioNode* node = nullptr;
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::ColourGradient gradient;
    std::unique_ptr<QV_Slider> fader;
    ShownState shown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioLevelIndicator)
};

/** The MIDI activity light: a column of yellow dots lit from the bottom by a unit's MIDI
    activity (0..1). Repaints every 66 ms while the activity is at least 0.05. */
class MidiLevelIndicator : public ColorShiftingComponent,
                           public SharedTimer
{
public:
    /** Shows the unit's MIDI activity of an input (0: what entered the block). */
    explicit MidiLevelIndicator (InternalPlugin* source, int channelIndex = 0);
    /** Shows any activity level (tests, other sources); it must outlive the light. */
    explicit MidiLevelIndicator (const std::atomic<float>* level);
    ~MidiLevelIndicator() override;

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    /** Number of dots at the current size (height / width, 4..12). */
    int getNumDots() const;
    /** The activity shown, 0..1. */
    float getActivity() const;
    /** Stops reading the source (it is going): the light stays dark. */
    void letSourceGo() noexcept;

    static constexpr int refreshMs = 66;
    /** Below this activity the light stops repainting. */
    static constexpr float quietLevel = 0.05f;

private:
    const std::atomic<float>* level = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiLevelIndicator)
};
