#pragma once

#include "effects/filters/AutoFilter.h"
#include "framework/InternalPlugin.h"
#include "realtime/LockFreeQueue.h"

#include <array>

/** "BitCrusher": quantises every sample towards zero to a power-of-two step ("Bits"), holds
    samples to lower the rate ("Rate Reduction"), adds Gaussian noise filtered by a nested auto
    filter (following the crushed signal in "Noise Mode"), then narrows or widens the stereo
    image ("Spread"). Every tenth output sample of each channel goes to the goniometer's queues.

    The noise comes from one generator per unit that runs on from block to block, and the hold
    runs on across blocks, so the sound does not depend on the host's block size. Parameters are
    read once per block, so parameter changes need no reaction of their own. */
class BitCrusherProcessor : public InternalPlugin
{
public:
    static constexpr INTERNAL_PLUGIN_TYPE typeCode = 17;

    enum ParamIndex
    {
        enabledIndex = 0, mixIndex, noiseIndex, bitsIndex, rateReductionIndex, noiseModeIndex,
        filterEnabledIndex, filterMixIndex, filterFreqIndex, filterResIndex, filterLfoFreqIndex,
        filterLfoAmpIndex, filterWarpIndex, filterPhaseIndex, spreadIndex, numParams
    };

    static constexpr float minBits = 2.0f, maxBits = 24.0f;
    static constexpr float minHold = 1.0f, maxHold = 200.0f;
    static constexpr int scopeDecimation = 10;
    static constexpr int scopeSlots = 1000;
    /** Buffer length before the first prepare. */
    static constexpr int initialBlock = 512;

    BitCrusherProcessor();
    ~BitCrusherProcessor() override;

    const juce::String getName() const override { return "BitCrusher"; }
    void releaseResources() override {}
    bool hasEditor() const override { return true; }
    void* getPlatformSpecificData() override { return nullptr; }
    /** A host bypass passes the buffer as it came. */
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    void processBlockBypassed (juce::AudioBuffer<double>&, juce::MidiBuffer&) override {}
    /** Hands the play head to the nested filter (and so to its LFO and analyser). */
    void setPlayHead (juce::AudioPlayHead* playHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createNativeUI() override;
    /** The filter's tree from the child "filter", then "Bits" and "Rate Reduction" back to their
        own ranges whatever the scene held. */
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;
    void forEachMember (const std::function<void (InternalPlugin&)>& visit) override { visit (filter); }

    /** x cut towards zero to a multiple of step. */
    static float quantise (float x, float step) noexcept;

    /** Starts the noise over from a seed, so that it comes out the same each time (pictures and
        tests). Call it while no block is being processed. */
    void seedNoise (juce::int64 seed) noexcept { noiseGenerator.setSeed (seed); }

    AutoFilterProcessor filter;
    LockFreeQueue leftScope, rightScope;
    int scopePhase = 0;

private:
    void processPiece (juce::AudioBuffer<float>& buffer, int start, int n, juce::MidiBuffer& midi);
    void crush (int n) noexcept;
    void makeNoise (juce::AudioBuffer<float>& noise, float gain) noexcept;
    void spread (int n, float width) noexcept;
    void restoreRanges();

    juce::AudioBuffer<float> noiseBuffer { 2, initialBlock }, crushedBuffer { 2, initialBlock };
    int pieceCapacity = initialBlock;

    juce::Random noiseGenerator;
    /** Place in the current hold group, and the value each channel holds. */
    int holdPosition = 0;
    std::array<float, 2> heldValue {};

    // Read once per block.
    float step = 0.25f, noiseGain = 0.0f, width = 1.5f;
    int hold = 1;
    bool noiseFollows = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BitCrusherProcessor)
};
