#pragma once

#include "effects/filters/FFTProcessor.h"
#include "effects/filters/FilterDesign.h"
#include "effects/filters/FilterParamMailbox.h"
#include "effects/filters/SmoothedFilter.h"
#include "framework/InternalPlugin.h"
#include "realtime/RealtimeHandover.h"
#include "effects/modulation/WaveGenProcessor.h"

#include <atomic>

/** A resonant RBJ biquad (nine types) whose cutoff a built-in LFO sweeps and an owner's
    external modulation pushes; the filtered signal feeds a spectrum analyser for the editor.

    It is the "AutoFilter" effect (type 2) and the filter section that other effects embed (the
    compressor's detector, delay lines, the modulation filter...): owners write
    `externalModulation` before each block and run it through `processBlock`.

    Threads: the audio thread never waits. A new design (`createFilter`, message or load thread)
    is built whole and handed over through a `RealtimeHandover`; parameter values reach the
    running design through a lock-free mailbox, from whichever thread moves them; the chart
    evaluates its own copy (`getDesignCopy`). `filterLock` only keeps two design changes off
    the audio thread from interleaving. */
class AutoFilterProcessor : public InternalPlugin
{
public:
    /** Type code of the effect. */
    static constexpr INTERNAL_PLUGIN_TYPE typeCode = 2;
    /** Samples a parameter change of the design takes to arrive. */
    static constexpr int glideSamples = SmoothedFilter::defaultGlideSamples;
    /** The cutoff is sent to the design only when it moved by more than this (Hz). */
    static constexpr float cutoffResolution = 0.01f;
    /** Share of the cutoff's travel that the LFO at full depth sweeps either way. */
    static constexpr double lfoSweep = 0.3;
    /** Q range a design change takes from "Res". */
    static constexpr float minQ = 0.05f, maxQ = 15.0f;

    enum ParamIndex
    {
        enabledIndex = 0,
        mixIndex = 1,
        freqIndex = 2,
        resIndex = 3,
        lfoFreqIndex = 4,
        lfoAmpIndex = 5,
        lfoWarpIndex = 6,
        lfoPhaseIndex = 7
    };

    AutoFilterProcessor();
    ~AutoFilterProcessor() override;

    const juce::String getName() const override { return "AutoFilter"; }
    void releaseResources() override {}
    bool hasEditor() const override { return true; }
    void* getPlatformSpecificData() override { return nullptr; }
    /** Clears the running design's state (at the start of the next block). */
    void reset() override;
    /** A null play head is ignored; another one is handed to the LFO and the analyser too. */
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void parameterValueChanged (int index, float normalisedValue) override;
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;
    void forEachMember (const std::function<void (InternalPlugin&)>& visit) override { visit (lfo); }

    /** Replaces the design by the RBJ type (1..9) and re-applies "Freq" and "Res" (as Q); any
        other type is remembered but keeps the current design. The second argument is not read.
        Not for the audio thread. */
    void createFilter (int type, int unused = 0);

    /** A copy of the design with the values last sent to it, for displays. */
    FilterDesign getDesignCopy() const;

    /** The cutoff (Hz) for a normalised "Freq", an LFO depth 0..1, a wave value -1..1 and an
        external modulation. */
    double cutoffFor (double freqNormalised, double depth, double wave, double external) const;

    /** RBJ type 1..9; 0 while constructing. */
    std::atomic<int> filterType { 0 };
    /** Written by an owner before its block; added to the normalised cutoff at half weight. */
    std::atomic<float> externalModulation { 0.0f };
    /** Cutoff (Hz) last sent by the block routine. Audio thread. */
    float lastCutoff = 0.0f;
    /** Tempo the LFO's increment was last computed for. Audio thread. */
    double lastTempo = 0.0;
    /** Serialises design changes; the audio thread never takes it. */
    juce::CriticalSection filterLock;

    /** Owners that show no spectrum switch the analyser off. */
    std::atomic<bool> runAnalyser { true };
    FFTProcessor analyser;
    WaveGenProcessor lfo;

private:
    /** Recomputes the LFO's increment when the host tempo changed. */
    void followTempo() noexcept;
    /** Advances the LFO over the block and sends the cutoff it gives when it moved. */
    void sweepCutoff (int numSamples) noexcept;
    void filterChunk (SmoothedFilter& f, juce::AudioBuffer<float>& buffer, int start, int count, juce::MidiBuffer& midi) noexcept;
    /** Starts a glide of the running design to a set of values (as SmoothedFilter::setParams). */
    void glideTo (SmoothedFilter& f, const FilterParamValues& values) noexcept;
    /** Runs the design's glide on by some samples and redesigns at the point reached. */
    void stepGlide (SmoothedFilter& f, int samples) noexcept;
    /** Filters the work area's channels in place, redesigning along the glide. */
    void processGliding (SmoothedFilter& f, float* const* channels, int count) noexcept;
    double sharedRate() const { return sharedData->getSampleRate(); }

    RealtimeHandover<SmoothedFilter> filter;
    FilterParamMailbox mailbox;
    /** The work area: the block's first two channels are filtered and analysed here, in pieces
        of its length. */
    juce::AudioBuffer<float> workBuffer;

    // Audio thread only.
    SmoothedFilter* running = nullptr;
    std::uint32_t seenVersion = 0;
    FilterParamValues collected {};
    /** The design's glide: its own filter jumps to every set it is given, and this moves it over
        `glideSamples` in steps no finer than the move needs. A sweep that moves the cutoff a
        little every block then costs a redesign a block or fewer, not one every few samples. */
    struct Glide
    {
        FilterParamValues from {}, to {};
        /** Logarithm of to / from for values that glide geometrically, else 0. */
        FilterParamValues logRatio {};
        int left = 0;   ///< samples of the glide still to run
        int stride = 0; ///< samples between redesigns
    } glide;
    std::atomic<bool> resetPending { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoFilterProcessor)
};
