/*
 * Splits the input into three bands, compresses each one and blends their sum with the same bands
 * summed uncompressed. The constructor publishes the members' parameters as linked views, so the
 * settings live in the members that use them. Preparation sizes the work buffers, and their length
 * then sets the largest piece processed at once. Each block sets the mix ramp's target once, and
 * its pieces advance that ramp in turn.
 */
#include "effects/dynamics/MBandCompressorProcessor.h"

#include "effects/dynamics/MBandCompressorUI.h"

#include <cmath>

namespace
{
/** Mix moves glide over 10 ms so that they do not click. */
constexpr double mixRampSeconds = 0.01;

/** The compressor parameter behind each place of a band group, in group order. */
constexpr int groupSources[MBandCompressorProcessor::bandGroupSize] {
    CompressorProcessor::thresholdIndex, CompressorProcessor::ratioIndex, CompressorProcessor::attackIndex,
    CompressorProcessor::releaseIndex, CompressorProcessor::lookaheadIndex, CompressorProcessor::windowIndex,
    CompressorProcessor::postGainIndex, CompressorProcessor::kneeIndex
};
// Paired by position with groupSources, and both must keep the order of BandParam: place 6, for
// example, is gainOffset, named "Gain" here and backed by postGainIndex.
const char* const groupNames[MBandCompressorProcessor::bandGroupSize] {
    "Threshold", "Ratio", "Attack", "Release", "Lookahead", "Window", "Gain", "Knee"
};
} // namespace

MBandCompressorProcessor::MBandCompressorProcessor()
    : InternalPlugin (stereoEffectBuses())
{
    pluginType = typeCode;

    // The members keep the settings they were built with.
    for (InternalPlugin* member : { (InternalPlugin*) &hiBand, (InternalPlugin*) &midBand, (InternalPlugin*) &loBand, (InternalPlugin*) &crossover })
        member->loadDefaultPresetOnStart = false;

    // The three mix views link to this one parameter, so reading one of them is enough to know the
    // mix. They are added first because ParamIndex puts the band groups after them.
    auto* mix = crossover.getControlParameter (MultiBandEQProcessor::mixIndex);
    for (const char* name : { "Lo Mix", "Mid Mix", "Hi Mix" })
        addParam (new MidiParam (name, *mix))->setName (name);

    const std::pair<const char*, CompressorProcessor*> bands[] { { "Lo", &loBand }, { "Mid", &midBand }, { "Hi", &hiBand } };
    for (const auto& [prefix, band] : bands)
        for (int k = 0; k < bandGroupSize; ++k)
        {
            // ParamIndex expects place k of band b (Lo 0, Mid 1, Hi 2) at 3 + 8 * b + k, so "Mid
            // Ratio" is 3 + 8 + 1 = 12.
            const auto name = juce::String (prefix) + " " + groupNames[k];
            addParam (new MidiParam (name, *band->getControlParameter (groupSources[k])))->setName (name);
        }

    initParams();
}

MBandCompressorProcessor::~MBandCompressorProcessor()
{
    // A load job writes the members' values: it must end before they go.
    finishLoadSaveWorker();
}

void MBandCompressorProcessor::setPlayHead (juce::AudioPlayHead* playHead)
{
    if (playHead == nullptr)
        return;

    InternalPlugin::setPlayHead (playHead);
    for (InternalPlugin* member : { (InternalPlugin*) &hiBand, (InternalPlugin*) &midBand, (InternalPlugin*) &loBand, (InternalPlugin*) &crossover })
        member->setPlayHead (playHead);
}

void MBandCompressorProcessor::resizeWork (int length)
{
    for (auto* work : { &workBufferA, &workBufferB, &uncompressedSum })
        if (work->getNumChannels() != 2 || work->getNumSamples() != length)
            work->setSize (2, length);
}

void MBandCompressorProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    // At least 1, so that processing has a piece length to step by. The bands are prepared for
    // this same length, the longest piece they receive.
    const int length = juce::jmax (1, blockSize);
    resizeWork (length);

    for (auto* band : { &hiBand, &midBand, &loBand })
        band->prepareToPlay (sampleRate, length);
    crossover.prepareToPlay (sampleRate, length);

    const auto& edges = MultiBandEQProcessor::crossoverFrequencies;
    splitter.prepare (sampleRate, edges.front(), edges.back());
    // This gives 480 samples at 48 kHz. The jump then starts the ramp at the current mix, so
    // playback does not open with a glide.
    mixRamp.setLength (sampleRate > 0.0 ? (int) (sampleRate * mixRampSeconds) : 0);
    mixRamp.jumpTo (mixShare());
}

float MBandCompressorProcessor::mixShare() const noexcept
{
    const float v = const_cast<MBandCompressorProcessor*> (this)->getControlParameter (loMixIndex)->getValue();
    // NaN would pass through the limit, so a non-finite value counts as fully wet.
    return std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : 1.0f;
}

void MBandCompressorProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (enabledParam.getPlainValue() == 0.0f)
        return;

    const int n = buffer.getNumSamples();
    const int channels = juce::jmin (2, buffer.getNumChannels());
    const int piece = workBufferA.getNumSamples();
    if (n <= 0 || channels <= 0 || piece <= 0)
        return;

    mixRamp.setTarget (mixShare());

    // Blocks longer than prepared run in pieces, so nothing grows on the audio thread.
    for (int start = 0; start < n; start += piece)
        processPiece (buffer, start, juce::jmin (piece, n - start), channels);
}

void MBandCompressorProcessor::processPiece (juce::AudioBuffer<float>& buffer, int start, int n, int channels)
{
    float* high[2] {}, *low[2] {}, *mid[2] {};
    for (int c = 0; c < channels; ++c)
    {
        high[c] = buffer.getWritePointer (c, start);
        low[c] = workBufferA.getWritePointer (c);
        mid[c] = workBufferB.getWritePointer (c);
        // The high band overwrites the input in the caller's buffer, so the plain input is gone
        // there after this call.
        splitter.process (c, high[c], low[c], mid[c], high[c], n);

        // Summed now because the compressors below work on the three bands in place.
        float* sum = uncompressedSum.getWritePointer (c);
        juce::FloatVectorOperations::add (sum, low[c], mid[c], n);
        juce::FloatVectorOperations::add (sum, high[c], n);
    }

    juce::AudioBuffer<float> lowView (low, channels, n), midView (mid, channels, n), highView (high, channels, n);
    const std::pair<CompressorProcessor*, juce::AudioBuffer<float>*> runs[] { { &loBand, &lowView }, { &midBand, &midView }, { &hiBand, &highView } };
    for (const auto& [band, view] : runs)
    {
        // Cleared for each band so that events left by one do not reach the next.
        memberMidi.clear();
        band->processBlock (*view, memberMidi);
    }

    const float wetStart = mixRamp.current;
    mixRamp.skip (n);
    const float wetEnd = mixRamp.current;

    for (int c = 0; c < channels; ++c)
    {
        juce::FloatVectorOperations::add (high[c], low[c], n);
        juce::FloatVectorOperations::add (high[c], mid[c], n);
        if (wetStart == 1.0f && wetEnd == 1.0f)
            continue;
        buffer.applyGainRamp (c, start, n, wetStart, wetEnd);
        // The two gains add to 1 at both ends: a wet share going from 0.5 to 0.6 takes the
        // uncompressed sum from 0.5 to 0.4.
        buffer.addFromWithRamp (c, start, uncompressedSum.getReadPointer (c), n, 1.0f - wetStart, 1.0f - wetEnd);
    }
}

juce::Component* MBandCompressorProcessor::createNativeUI()
{
    return new MBandCompressorUI (this);
}
