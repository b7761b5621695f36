#pragma once

#include "framework/InternalPlugin.h"
#include "framework/MeasureEnvelope.h"
#include "framework/MeasureRing.h"
#include "framework/SkipFader.h"
#include "realtime/LinearRamp.h"
#include "realtime/Resampler.h"

#include <atomic>
#include <vector>

/** A tempo-synced grain repeater. The input of the last host measure is recorded, in phase with
    the host, into a ring one measure long; while the unit is on, a grain cut from that ring loops
    at a chosen speed, in place of the input ("Gate") or on top of it. The grain's start snaps to a
    window grid, may walk by whole grain lengths on every pass ("Move"), and every re-cut hands
    the old grain's tail to a skip fader so nothing clicks.

    Threads: the grain, the skip fader and the smoothers belong to the audio thread. Changes made
    elsewhere (Position, Fade, Live-mode Enabled, the editor's "Gate" and "Dynamics") are picked up
    by the next block, which compares what it last acted on. The rings are sized in preparation
    and grow only through a hand-over built off the audio thread. Editors read display values
    (positions, the ring's envelope), never the rings. */
class StutterProcessor : public InternalPlugin
{
public:
    static constexpr INTERNAL_PLUGIN_TYPE typeCode = 49;
    /** The level-matching gain never rises above this (+24 dB). */
    static constexpr float maxMatchGain = 15.848932f;
    /** A requested start this far into its window snaps to the next window. */
    static constexpr double snapForward = 0.8;

    enum ParamIndex { enabledIndex = 0, mixIndex, sizeIndex, windowIndex, freqIndex, moveIndex, positionIndex, fadeIndex, numParams };

    StutterProcessor();
    ~StutterProcessor() override;

    const juce::String getName() const override { return "Stutter"; }
    void releaseResources() override {}
    bool hasEditor() const override { return true; }
    void* getPlatformSpecificData() override { return nullptr; }
    void setPlayHead (juce::AudioPlayHead* head) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree) override {}

    /** The host measure in samples (held at a minute). */
    int hostMeasureLength() const;
    /** Grain length in samples: Size in measures of the ring's measure, or in ms. */
    double getRelGrainLength() const;
    /** Window length in samples, the same from Window. */
    double getWinLength() const;
    /** Playback speed Freq asks for: 2^(semitones / 12), or per cent / 100. */
    float speedTargetFromFreq() const;
    /** Grain buffer length for the current grain length and speed. */
    int grainBufferLength() const;

    //==============================================================================
    // Set by the editor (message thread), acted on by the next block.
    std::atomic<bool> gateOn { false }, dynamicsOn { false };
    /** Asks the next block to set the input-gain target back to 1 (the Gate switched on). */
    std::atomic<bool> inputGainResetRequested { false };

    // For displays (any thread).
    MeasureEnvelope envelope;
    std::atomic<int> writePosition { 0 }, grainStart { 0 };
    std::atomic<float> grainReadPosition { 0.0f }, speedTarget { 1.0f };
    /** Samples in the ring (its measure). */
    std::atomic<int> measureLength { 44100 };

    // Audio thread state, readable by tests after a block.
    float getInputGainTarget() const noexcept { return inputGain.target; }
    float getMatchGainTarget() const noexcept { return matchGain.target; }
    int getGrainLength() const noexcept { return grainLength; }
    /** Cuts a grain at a ring position (-1: the write position), snapped to the window grid;
        nothing when the position lies inside the current grain. Audio thread. */
    void startGrain (int position);

private:
    void rebuildGrain (bool withTail);
    void renderGrain (juce::AudioBuffer<float>& buffer, int start, int n);
    void fillSource (int from, int destStart, int count);
    void pickUpRequests();
    void applyRamp (juce::AudioBuffer<float>& buffer, LinearRamp& ramp);
    static float levelOf (const juce::AudioBuffer<float>& buffer) noexcept;

    // A new tempo empties the ring: it swaps in a spare silenced over the blocks before.
    MeasureRing ring { 2, MeasureRing::Spare::kept };
    /** The grain's samples, cut from the ring (at most a ring's length: a longer grain repeats
        them); its edge fades are applied as it is read. */
    MeasureRing grain { 2 };
    juce::AudioBuffer<float> sourceBlock, workBuffer;
    std::vector<float> speeds;
    SkipFader fader;
    LiveResampler resampler;
    LinearRamp speed { 1.0f }, inputGain { 1.0f }, matchGain { 1.0f };
    int pieceCapacity = 0;
    /** Virtual grain length (the grain buffer's length) and its edge fade. */
    int grainLength = 0, fadeLength = 1;
    bool grainReady = false;
    float lastSpeed = 0.0f;
    double rate = 44100.0;

    // What the blocks last acted on.
    float seenPosition = 0.0f, seenFade = 0.0f, seenEnabled = 1.0f;
    bool seenGate = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StutterProcessor)
};
