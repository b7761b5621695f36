#include "effects/distortion/Vovozad.h"

#include "effects/EmbeddedUnit.h"
#include "effects/distortion/DistortionBlocks.h"
#include "effects/distortion/EmbeddedCompressor.h"
#include "effects/distortion/VovozadUI.h"
#include "params/ParamShaping.h"
#include "processor/MixLaws.h"

#include <cmath>

namespace
{
/** Filter states this small are taken as silence. */
constexpr double flushLevel = 1.0e-8;

void makeSwitch (MidiParam& p, const juce::String& shownAs, float initial, juce::Colour accent)
{
    p.setName (shownAs);
    p.pvo->integersOnly = true;
    p.buttonMode = 1;
    p.pvo->accentColour = accent;
    p.pvo->getActiveProps().defaultValue = initial;
    p.setParamValue (initial);
}
} // namespace

VovozadProcessor::VovozadProcessor()
    : InternalPlugin (stereoEffectBuses())
{
    pluginType = typeCode;
    if (enabledParam.getPlainValue() != 0.0f)
        enabledParam.setParamValue (0.0f);

    addParam (new MidiParam (enabledParam));
    addParam (new MidiParam (mixParam));
    mixParam.getSharedValue()->getActiveProps().defaultValue = 1.0f;

    makeSwitch (*addParam (new MidiParam ("Use Limiter", { 0.0f, 1.0f })), "Limit", 0.0f, juce::Colours::teal.withBrightness (0.5f));
    addParam (new MidiParam (*equaliser.getControlParameter (GraphicEQProcessor::qIndex)));
    makeSwitch (*addParam (new MidiParam ("Filter Mix", { 0.0f, 1.0f })), "Filter", 1.0f, juce::Colours::purple.withBrightness (0.3f));
    for (int k = 0; k < GraphicEQProcessor::numBands; ++k)
        addParam (new MidiParam (*equaliser.getControlParameter (GraphicEQProcessor::firstBandIndex + k)));

    // The members keep the settings given here.
    equaliser.loadDefaultPresetOnStart = false;
    compressor.loadDefaultPresetOnStart = false;
    keepEmbeddedCompressorSettings (compressor);
    setPlainIfDifferent (*compressor.getControlParameter (CompressorProcessor::autoMakeupIndex), 1.0f);

    initParams();
}

VovozadProcessor::~VovozadProcessor()
{
    // A load job writes the members' values: it must end before they go.
    finishLoadSaveWorker();
}

float VovozadProcessor::saturate (float x) noexcept
{
    return MixLaws::softClip (MixLaws::saturate (x));
}

BiquadCoefficients VovozadProcessor::lowPassFor (double sampleRate) noexcept
{
    if (! (sampleRate > 0.0))
        return BiquadCoefficients::identity();

    const double corner = std::min (lowPassHz, maxLowPassShare * sampleRate);
    const double n = 1.0 / std::tan (juce::MathConstants<double>::pi * corner / sampleRate);
    const double root2 = std::sqrt (2.0);
    const double c = 1.0 / (1.0 + root2 * n + n * n);
    BiquadCoefficients b;
    b.b0 = c;
    b.b1 = 2.0 * c;
    b.b2 = c;
    b.a1 = 2.0 * c * (1.0 - n * n);
    b.a2 = c * (1.0 - root2 * n + n * n);
    return b;
}

void VovozadProcessor::setPlayHead (juce::AudioPlayHead* playHead)
{
    if (playHead == nullptr)
        return;
    InternalPlugin::setPlayHead (playHead);
    compressor.setPlayHead (playHead);
    equaliser.setPlayHead (playHead);
}

void VovozadProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    pieceCapacity = juce::jmax (1, blockSize);
    workBuffer.setSize (2, pieceCapacity, true, true, true);

    compressor.prepareToPlay (sampleRate, pieceCapacity);
    equaliser.prepareToPlay (sampleRate, pieceCapacity);

    const auto design = lowPassFor (sampleRate);
    for (auto& f : lowPass)
        f.setCoefficients (design);
    lowPassActive = true;
}

void VovozadProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    if (n <= 0 || buffer.getNumChannels() <= 0 || pieceCapacity <= 0)
        return;

    juce::ScopedNoDenormals noDenormals;

    // A non-finite sample would stay in the equaliser and the low-pass: the block goes out
    // silent instead and the next one starts clean.
    if (! DistortionBlocks::allFinite (buffer))
    {
        buffer.clear();
        for (auto& f : lowPass)
            f.clear();
        return;
    }

    for (int start = 0; start < n; start += pieceCapacity)
        processPiece (buffer, start, juce::jmin (pieceCapacity, n - start), midi);
}

void VovozadProcessor::processPiece (juce::AudioBuffer<float>& buffer, int start, int n, juce::MidiBuffer& midi)
{
    const bool saturation = getControlParameter (useLimiterIndex)->getValue() != 0.0f;
    const bool filtering = getControlParameter (filterMixIndex)->getValue() != 0.0f;
    const int channels = buffer.getNumChannels();

    // A stereo block is worked on in place; a mono one runs as a centred stereo one.
    const bool inPlace = channels >= 2;
    juce::AudioBuffer<float> work (inPlace ? buffer.getArrayOfWritePointers() : workBuffer.getArrayOfWritePointers(), 2,
                                   inPlace ? start : 0, n);
    if (! inPlace)
        for (int c = 0; c < 2; ++c)
            work.copyFrom (c, 0, buffer, 0, start, n);

    // The equaliser is part of this unit: its own frame meters and guards the block.
    processEmbeddedUnit (equaliser, work, midi);

    // Both channels in one pass: the low-pass is a chain of dependent steps per channel, and
    // two chains side by side take little longer than one.
    float* left = work.getWritePointer (0);
    float* right = work.getWritePointer (1);
    if (saturation)
        for (int i = 0; i < n; ++i)
        {
            left[i] = saturate (left[i]);
            right[i] = saturate (right[i]);
        }

    if (filtering && lowPassActive)
    {
        auto& l = lowPass[0];
        auto& r = lowPass[1];
        for (int i = 0; i < n; ++i)
        {
            left[i] = (float) l.process ((double) left[i]);
            right[i] = (float) r.process ((double) right[i]);
        }
        for (auto* f : { &l, &r })
        {
            if (std::abs (f->s1) < flushLevel) f->s1 = 0.0;
            if (std::abs (f->s2) < flushLevel) f->s2 = 0.0;
        }
    }

    if (! inPlace)
        buffer.copyFrom (0, start, work, 0, 0, n);
}

juce::Component* VovozadProcessor::createNativeUI()
{
    return new VovozadProcessorUI (*this);
}

void VovozadProcessor::saveScene (juce::ValueTree tree)
{
    compressor.saveToTree (tree);
    equaliser.saveToTree (tree);
}

void VovozadProcessor::loadScene (juce::ValueTree tree)
{
    compressor.loadFromTree (tree);
    equaliser.loadFromTree (tree);
}
