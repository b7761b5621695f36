#pragma once

#include "effects/distortion/ChebychevShaper.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/filters/MultiBandEQProcessor.h"
#include "framework/InternalPlugin.h"
#include "realtime/LockFreeQueue.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

/** "Overdrive 5": input gain, a power curve ("Fatten") and a cubic soft clip, plus up to four
    generated harmonics (2nd to 5th, "Dist B" .. "Dist E") from oversampled Chebyshev voices,
    whose offset a 5 Hz high-pass removes; the sum runs through an embedded three-band
    equaliser and an embedded compressor before the output gain.

        out = Gain . Compressor (Equaliser (M + clip (HP5 (sum d_k S_k (M))))),
        M = clip (fatten (PreGain . in))

    Every tenth output sample (the mean of left and right) goes to the amp scope's queue. A new
    unit starts bypassed. Parameters are read once per block, so parameter changes need no
    reaction of their own. */
class OverdriveProcessor : public InternalPlugin
{
public:
    static constexpr INTERNAL_PLUGIN_TYPE typeCode = 18;
    static constexpr int numVoices = 4;

    enum ParamIndex
    {
        enabledIndex = 0, mixIndex, preGainIndex, fattenIndex, distBIndex, distCIndex, distDIndex, distEIndex,
        lowIndex, midIndex, midHiIndex, hiIndex, thresholdIndex, ratioIndex, gainIndex, numParams
    };

    static constexpr float minPreGainDb = -100.0f, maxPreGainDb = 24.0f;
    /** Every tenth sample reaches the scope. */
    static constexpr int scopeDecimation = 10;
    /** Longer than the offset high-pass, the oversampling filters and the equaliser ring, and
        than the amp scope's width of decimated points takes to fill. */
    static constexpr double filterRingSeconds = 1.0;

    OverdriveProcessor();
    ~OverdriveProcessor() override;

    const juce::String getName() const override { return "Overdrive 5"; }
    void releaseResources() override {}
    bool hasEditor() const override { return true; }
    void* getPlatformSpecificData() override { return nullptr; }
    /** Hands the play head to the equaliser and the compressor (and so to their own members). */
    void setPlayHead (juce::AudioPlayHead* playHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    /** Its filters' ringing and the embedded compressor's tail. */
    double getSilentTailSeconds() const override { return filterRingSeconds + compressor.getSilentTailSeconds(); }
    void processSilentBlock (int numSamples) override { compressor.processSilentBlock (numSamples); }
    juce::Component* createNativeUI() override;
    /** The members' trees, then "Pre Gain" back to its own range: a preset never narrows it. */
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;
    void forEachMember (const std::function<void (InternalPlugin&)>& visit) override { visit (compressor); visit (equaliser); }

    /** The fatten curve's exponent for a normalised "Fatten" value: 1 / (2f + 1). */
    static float fattenExponent (float normalised) noexcept;
    /** Gives "Pre Gain" its range, units, skew (0 dB at mid-travel) and default (0 dB). */
    void shapePreGain();

    /** Decimated output for the amp scope; this unit is its only writer. */
    LockFreeQueue scopeQueue;
    int scopePhase = 0;

    std::array<ChebyshevWaveShaper, numVoices> shapers;
    MultiBandEQProcessor equaliser;
    CompressorProcessor compressor;

private:
    void processPiece (juce::AudioBuffer<float>& buffer, int start, int n, juce::MidiBuffer& midi);
    void resetStates();
    void readTargets() noexcept;
    void feedScope (int n) noexcept;

    juce::AudioBuffer<float> shaperBuffer, harmonicSum, mainBuffer;
    std::array<juce::dsp::IIR::Filter<float>, 2> offsetFilters;
    int pieceCapacity = 0;

    /** Gains of the last piece, where the next one's ramps start. */
    float lastPreGain = 1.0f, lastGain = 1.0f;
    std::array<float, numVoices> lastVoiceLevels {};
    /** Levels read for the current block. */
    float preGainTarget = 1.0f, gainTarget = 1.0f, exponent = 1.0f;
    std::array<float, numVoices> voiceTargets {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverdriveProcessor)
};
