#pragma once

#include "effects/dynamics/CompressorProcessor.h"
#include "effects/filters/GraphicEQProcessor.h"
#include "framework/InternalPlugin.h"
#include "realtime/Biquad.h"

#include <array>

/** "Vovozad": a colouring stage of a 31-band graphic equaliser, a switchable saturation (tanh
    scaled to keep full scale, then the cubic soft clip) and a switchable 8 kHz low-pass.

    It also carries a compressor that is configured, saved and loaded with the unit but takes
    no part in the sound. A new unit starts switched off. Parameters are read once per block, so
    parameter changes need no reaction of their own. */
class VovozadProcessor : public InternalPlugin
{
public:
    static constexpr INTERNAL_PLUGIN_TYPE typeCode = 38;

    enum ParamIndex { enabledIndex = 0, mixIndex, useLimiterIndex, qIndex, filterMixIndex, firstBandIndex, numParams = firstBandIndex + GraphicEQProcessor::numBands };

    /** The low-pass corner, held below 0.49 of the rate (lower rates cannot carry it). */
    static constexpr double lowPassHz = 8000.0;
    static constexpr double maxLowPassShare = 0.49;

    VovozadProcessor();
    ~VovozadProcessor() override;

    const juce::String getName() const override { return "Vovozad"; }
    void releaseResources() override {}
    bool hasEditor() const override { return true; }
    void* getPlatformSpecificData() override { return nullptr; }
    /** Hands the play head to the compressor and the equaliser (and so to their members). */
    void setPlayHead (juce::AudioPlayHead* playHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;
    void forEachMember (const std::function<void (InternalPlugin&)>& visit) override { visit (compressor); visit (equaliser); }

    /** The saturation stage for one sample. */
    static float saturate (float x) noexcept;
    /** The Butterworth low-pass (bilinear, Q = 1/sqrt 2) the unit runs at a rate. */
    static BiquadCoefficients lowPassFor (double sampleRate) noexcept;

    GraphicEQProcessor equaliser;
    CompressorProcessor compressor;

    /** Left and right low-pass; they pass audio unchanged until the first prepare. */
    std::array<TransposedBiquad, 2> lowPass;
    bool lowPassActive = false;

private:
    void processPiece (juce::AudioBuffer<float>& buffer, int start, int n, juce::MidiBuffer& midi);

    juce::AudioBuffer<float> workBuffer;
    int pieceCapacity = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VovozadProcessor)
};
