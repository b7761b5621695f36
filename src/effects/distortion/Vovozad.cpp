#include "effects/distortion/Vovozad.h"

#include "effects/EmbeddedUnit.h"
#include "effects/distortion/DistortionBlocks.h"
#include "effects/distortion/EmbeddedCompressor.h"
#include "effects/distortion/VovozadUI.h"
#include "params/ParamShaping.h"
#include "processor/MixLaws.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
 #include <emmintrin.h>
 #define ROND_VOVOZAD_SSE2 1
#else
 #define ROND_VOVOZAD_SSE2 0
#endif

namespace
{
/** Filter states this small are taken as silence. */
constexpr double flushLevel = 1.0e-8;

/** From here on the scaled tanh lies beyond the clip's knee (it crosses it near 0.5589): the
    stage gives full scale, so tanh is only ever needed inside. */
constexpr float saturationEdge = 0.6f;

/** tanh on +-saturationEdge as x + x^3 (c3 + c5 x^2 + ... + c11 x^8), fitted over that interval:
    within 1e-8 of it, below float resolution. */
constexpr float c3 = -0.33333330332731547f, c5 = 0.13332915366987453f, c7 = -0.053873948848643334f,
                c9 = 0.02111095904951479f, c11 = -0.0062691197196497293f;

/** The saturation stage, softClip (saturate (x)), without the library tanh and without branches:
    the input is held to +-saturationEdge, tanh is the polynomial above, and the clip's two outer
    cases are a max and a min with constants (the cubic stays inside +-0.89 on this interval).
    Exactly odd; within 2.4e-7 of the library-tanh form for every float. The vector path below
    does the same operations in the same order, so both give the same bits. */
float saturateSample (float x) noexcept
{
    constexpr float knee = MixLaws::clipKnee;
    const float a = std::min (std::max (x, -saturationEdge), saturationEdge);
    const float z = a * a;
    const float y = (a + a * z * (c3 + z * (c5 + z * (c7 + z * (c9 + z * c11))))) * MixLaws::saturationScale;
    const float cubic = (y - y * y * y / 3.0f) / knee;
    const float atLeast = y > knee ? 1.0f : -2.0f, atMost = y < -knee ? -1.0f : 2.0f;
    return std::min (std::max (cubic, atLeast), atMost);
}

/** The stage over a channel, four samples at a time where the processor has SSE2. */
void saturateBlock (float* x, int n) noexcept
{
    int i = 0;
#if ROND_VOVOZAD_SSE2
    const auto all = [] (float v) { return _mm_set1_ps (v); };
    const auto pick = [] (__m128 mask, __m128 yes, __m128 no) { return _mm_or_ps (_mm_and_ps (mask, yes), _mm_andnot_ps (mask, no)); };
    const __m128 edge = all (saturationEdge), knee = all (MixLaws::clipKnee), three = all (3.0f);
    for (; i + 4 <= n; i += 4)
    {
        const __m128 a = _mm_min_ps (_mm_max_ps (_mm_loadu_ps (x + i), _mm_sub_ps (_mm_setzero_ps(), edge)), edge);
        const __m128 z = _mm_mul_ps (a, a);
        __m128 p = _mm_add_ps (all (c9), _mm_mul_ps (z, all (c11)));
        p = _mm_add_ps (all (c7), _mm_mul_ps (z, p));
        p = _mm_add_ps (all (c5), _mm_mul_ps (z, p));
        p = _mm_add_ps (all (c3), _mm_mul_ps (z, p));
        const __m128 y = _mm_mul_ps (_mm_add_ps (a, _mm_mul_ps (_mm_mul_ps (a, z), p)), all (MixLaws::saturationScale));
        const __m128 cubed = _mm_div_ps (_mm_mul_ps (_mm_mul_ps (y, y), y), three);
        const __m128 cubic = _mm_div_ps (_mm_sub_ps (y, cubed), knee);
        const __m128 atLeast = pick (_mm_cmpgt_ps (y, knee), all (1.0f), all (-2.0f));
        const __m128 atMost = pick (_mm_cmplt_ps (y, _mm_sub_ps (_mm_setzero_ps(), knee)), all (-1.0f), all (2.0f));
        _mm_storeu_ps (x + i, _mm_min_ps (_mm_max_ps (cubic, atLeast), atMost));
    }
#endif
    for (; i < n; ++i)
        x[i] = saturateSample (x[i]);
}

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
    return saturateSample (x);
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

    float* left = work.getWritePointer (0);
    float* right = work.getWritePointer (1);
    if (saturation)
    {
        saturateBlock (left, n);
        saturateBlock (right, n);
    }

    // Both channels in one pass: the low-pass is a chain of dependent steps per channel, and
    // two chains side by side take little longer than one.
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
