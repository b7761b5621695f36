#pragma once

#include "effects/filters/AutoFilter.h"
#include "framework/InternalPlugin.h"

#include <array>
#include <atomic>
#include <memory>

/** A stereo echo with two independent lines. Each line writes the input into its own ring of ten
    seconds, reads it back one tempo-synced delay time (plus an offset) later, feeds the unfiltered
    echo back into the ring, runs the echo through its own swept band-pass (an embedded auto
    filter), sums it to mono and pans it. "Dry" scales the input; the echoes go on top, with "Wet"
    applied twice (once with the line gain, once on the output).

    Threads: the delay times are converted to samples on whichever thread moves Time or Offset (or
    at a tempo change in the block) and stored atomically; everything else belongs to the audio
    thread, which never allocates after preparation: blocks longer than the prepared size run in
    pieces of that size. */
class DelayProcessor : public InternalPlugin
{
public:
    static constexpr INTERNAL_PLUGIN_TYPE typeCode = 4;
    static constexpr int numLines = 2;
    /** Parameters per line, from lineBase (line) on. */
    static constexpr int lineParamCount = 9;
    /** Ring length in seconds. */
    static constexpr double ringSeconds = 10.0;
    /** A line whose gain times "Wet" is below this stands still. */
    static constexpr float silentLineGain = 0.00001f;
    /** A gap between blocks longer than this (wall clock) empties the rings. */
    static constexpr juce::uint32 gapMs = 500;
    /** Shortest period a "Hz" time gives (seconds): a frequency below 0.1 Hz counts as 0.1 Hz. */
    static constexpr double lowestHz = 0.1;

    enum ParamIndex { enabledIndex = 0, wetIndex = 1, dryIndex = 2 };
    enum LineParam { gainParam = 0, feedbackParam, timeParam, offsetParam, panParam, sweepParam, resParam, lfoFreqParam, lfoAmtParam };
    static constexpr int lineBase (int line) noexcept { return 3 + lineParamCount * line; }
    static constexpr int numParams = 3 + numLines * lineParamCount;

    /** One echo line: its filter, ring, work area, positions and the gains it ramps from. */
    class DelayLine
    {
    public:
        DelayLine();

        AutoFilterProcessor filter;
        float previousFeedback = 0.0f;
        /** Delay time and offset in samples, written by any thread that moves Time or Offset. */
        std::atomic<double> delayTime { 1000.0 }, offset { 0.0 };
        /** Audio thread: the delay time the last block read at; raised to the block length. */
        double previousDelayTime = 1000.0;
        double effectiveDelayTime = 1000.0;
        juce::AudioBuffer<float> ring, work;
        int writePosition = 0;
        std::array<double, 2> previousOutputGain {};
        /** Time and Offset as the block last converted them. Audio thread. */
        struct Seen { float value = -1.0f; int form = -1; };
        std::array<Seen, 2> seenTimes {};
        /** The ring holds nothing but silence. */
        bool ringClear = true;
    };

    DelayProcessor();
    ~DelayProcessor() override;

    const juce::String getName() const override { return "Delay"; }
    void releaseResources() override {}
    double getTailLengthSeconds() const override { return ringSeconds; }
    bool hasEditor() const override { return true; }
    void* getPlatformSpecificData() override { return nullptr; }
    void setPlayHead (juce::AudioPlayHead* head) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void parameterValueChanged (int index, float value) override;
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;
    void forEachMember (const std::function<void (InternalPlugin&)>& visit) override
    {
        for (auto& line : lines)
            visit (line->filter);
    }

    /** Converts both lines' Time and Offset to samples at the current tempo, metre and rate. */
    void recalculateDelayTimes();

    /** Samples for a time value in its parameter's units ("meas", "Hz", "sec", else ms). */
    double timeToSamples (const MidiParam& param) const;

    MidiParam* lineParam (int line, LineParam which) { return getControlParameter (lineBase (line) + which); }
    DelayLine& getLine (int line) noexcept { return *lines[(size_t) line]; }

    /** Ring length in samples (0 before preparation). */
    int getRingLength() const noexcept { return lines[0]->ring.getNumSamples(); }
    /** The tempo the times were last computed for. */
    double getTempo() const noexcept { return tempo; }

private:
    void processPiece (juce::AudioBuffer<float>& piece);
    void processLine (DelayLine& line, juce::AudioBuffer<float>& piece, float wet);
    void clearRings() noexcept;
    /** True (once) when a Time or Offset value or form changed since the last block. */
    bool timesMoved() noexcept;
    void guardOutput (juce::AudioBuffer<float>& buffer);
    double sampleRateForTimes() const;

    std::array<std::unique_ptr<DelayLine>, numLines> lines;
    float previousDry = 0.0f;
    double tempo = 120.0;
    juce::uint32 lastBlockMs = 0;
    int pieceCapacity = 0;
    std::atomic<double> preparedRate { 0.0 };
    juce::MidiBuffer noMidi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayProcessor)
};
