#pragma once

#include "effects/dynamics/CompressorProcessor.h"
#include "effects/filters/MultiBandEQProcessor.h"
#include "effects/filters/ThreeBandSplitter.h"
#include "realtime/LinearRamp.h"

/** A three-band compressor: the input is split at the crossover's 300 and 2200 Hz into bands
    that add back to the input's magnitude, each band runs through a whole compressor, and the
    compressed bands are summed. One mix value (shown three times, "Lo Mix", "Mid Mix",
    "Hi Mix") weighs the compressed sum against the uncompressed one.

    Its 27 parameters are linked views of the members' own: the mix, then per band (Lo, Mid,
    Hi) Threshold, Ratio, Attack, Release, Lookahead, Window, Gain and Knee. Each view has an id
    of its own ("Lo Threshold", ...), so the three bands keep separate records in saved states
    and MIDI maps. */
class MBandCompressorProcessor : public InternalPlugin
{
public:
    static constexpr INTERNAL_PLUGIN_TYPE typeCode = 3;
    static constexpr int numMixParams = 3;
    /** Parameters per band; the editor derives its rows from it. */
    static constexpr int bandGroupSize = 8;

    enum ParamIndex
    {
        loMixIndex = 0, midMixIndex, hiMixIndex,
        loThresholdIndex = numMixParams,
        midThresholdIndex = loThresholdIndex + bandGroupSize,
        hiThresholdIndex = midThresholdIndex + bandGroupSize,
        numParams = hiThresholdIndex + bandGroupSize
    };
    /** Offsets inside a band group. */
    enum BandParam { thresholdOffset = 0, ratioOffset, attackOffset, releaseOffset, lookaheadOffset,
                     windowOffset, gainOffset, kneeOffset };

    MBandCompressorProcessor();
    ~MBandCompressorProcessor() override;

    const juce::String getName() const override { return "Multiband Compressor"; }
    void releaseResources() override {}
    bool hasEditor() const override { return true; }
    void* getPlatformSpecificData() override { return nullptr; }
    /** Hands the play head to every member (and through them to their nested units). */
    void setPlayHead (juce::AudioPlayHead* playHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree) override {}
    void saveScene (juce::ValueTree) override {}

    /** The wet share (0..1) the mix parameters ask for. */
    float mixShare() const noexcept;

    CompressorProcessor hiBand, midBand, loBand;
    /** Its crossover frequencies place the band edges and its "Mix" is the unit's mix value. */
    MultiBandEQProcessor crossover;
    /** The low and the mid band of the piece being processed (the high band is split in place). */
    juce::AudioBuffer<float> workBufferA, workBufferB;

private:
    void processPiece (juce::AudioBuffer<float>& buffer, int start, int numSamples, int numChannels);
    void resizeWork (int length);

    ThreeBandSplitter splitter;
    /** The bands' sum before compression: the input through the crossover's all-pass, which
        the mix weighs against (the plain input would notch the crossovers at partial mix). */
    juce::AudioBuffer<float> uncompressedSum;
    LinearRamp mixRamp;
    juce::MidiBuffer memberMidi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MBandCompressorProcessor)
};
