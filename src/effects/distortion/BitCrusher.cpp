/*
 * Crushes the block, adds filtered noise and sets the stereo width. Parameters are read once per
 * block into members; the block is then cut into pieces no longer than the prepared buffers. Each
 * piece is worked on in crushedBuffer: quantise and hold, add the noise that has passed through
 * the nested filter, spread, feed the scopes, copy back. Hold position, held values and scope
 * phase outlive the piece, so a cut does not restart them. The filter needs its sample rate and
 * play head from this unit before it runs.
 */
#include "effects/distortion/BitCrusher.h"

#include "effects/distortion/BitCrusherUI.h"
#include "effects/distortion/DistortionBlocks.h"
#include "params/ParamShaping.h"

#include <cmath>

namespace
{
constexpr float minNoiseDb = -100.0f;
constexpr float noiseMiddleDb = -30.0f, bitsMiddle = 8.0f, holdMiddle = 10.0f;
constexpr float maxSpread = 200.0f, initialSpread = 150.0f;
/** Box-Muller needs a first draw above 0; smaller ones are drawn again. */
constexpr float smallestDraw = 1.17549435e-38f;
} // namespace

BitCrusherProcessor::BitCrusherProcessor()
    : InternalPlugin (stereoEffectBuses())
{
    pluginType = typeCode;

    addParam (new MidiParam (enabledParam));
    addParam (new MidiParam (mixParam));
    // Mix starts at the top of its range, while its default position is the middle.
    mixParam.setParamValue (mixParam.getSharedValue()->getFullRange().end);
    mixParam.getSharedValue()->getActiveProps().defaultValue = 0.5f;

    auto* noise = addParam (new MidiParam ("Noise", { 0.0f, 1.0f }));
    shapeParam (*noise, minNoiseDb, 0.0f, -60.0f, "dB", noiseMiddleDb);
    setDefaultPlain (noise->pvo->getActiveProps(), noiseMiddleDb);

    auto* bits = addParam (new MidiParam ("Bits", { 0.0f, 1.0f }));
    bits->pvo->integersOnly = true;
    shapeParam (*bits, minBits, maxBits, minBits, "", bitsMiddle);
    setDefaultPlain (bits->pvo->getActiveProps(), bitsMiddle);

    auto* rate = addParam (new MidiParam ("Rate Reduction", { 0.0f, 1.0f }));
    rate->pvo->integersOnly = true;
    shapeParam (*rate, minHold, maxHold, minHold, "", holdMiddle);
    rate->setName ("Rate Redux");

    auto* mode = addParam (new MidiParam ("Noise Mode", { 0.0f, 1.0f }));
    mode->pvo->integersOnly = true;
    mode->buttonMode = 1;
    shapeParam (*mode, 0.0f, 1.0f, 1.0f, "");

    // The order of adding must match ParamIndex: the filter's parameters start at index 6, and
    // Spread lands on 14 only if the filter registers eight of them.
    for (int i = 0; i < filter.getNumRegisteredParams(); ++i)
    {
        auto* source = filter.getControlParameter (i);
        const auto name = "Filter " + source->getName (100);
        addParam (new MidiParam (name, *source))->setName (name);
    }
    parameterSections.add ({ filterMixIndex, filterPhaseIndex, "Filter" });

    auto* spreadParam = addParam (new MidiParam ("Spread", { 0.0f, 1.0f }));
    shapeParam (*spreadParam, 0.0f, maxSpread, initialSpread, "%");
    spreadParam->pvo->getActiveProps().defaultValue = 0.0f;

    noiseBuffer.clear();
    crushedBuffer.clear();
    filter.loadDefaultPresetOnStart = false;
    leftScope.setTotalSize (scopeSlots);
    rightScope.setTotalSize (scopeSlots);

    initParams();
}

BitCrusherProcessor::~BitCrusherProcessor()
{
    // A load job writes the filter's values: it must end before it goes.
    finishLoadSaveWorker();
}

float BitCrusherProcessor::quantise (float x, float stepSize) noexcept
{
    // std::fmod keeps the sign of x, which makes the cut go towards zero: with a step of 0.25, 0.7
    // gives 0.5 and -0.7 gives -0.5.
    return x - std::fmod (x, stepSize);
}

// A null play head is ignored, so unit and filter both keep the one they had.
void BitCrusherProcessor::setPlayHead (juce::AudioPlayHead* playHead)
{
    if (playHead == nullptr)
        return;
    InternalPlugin::setPlayHead (playHead);
    filter.setPlayHead (playHead);
}

void BitCrusherProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    // At least 1, because the piece loop advances by this number and would not end at 0.
    pieceCapacity = juce::jmax (1, blockSize);
    filter.prepareToPlay (sampleRate, pieceCapacity);
    for (auto* b : { &noiseBuffer, &crushedBuffer })
    {
        if (b->getNumSamples() != pieceCapacity || b->getNumChannels() != 2)
            b->setSize (2, pieceCapacity, false, true, true);
        b->clear();
    }
}

void BitCrusherProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Before a sample rate is known the block passes through untouched.
    if (sharedData->getSampleRate() == 0.0)
        return;

    const int n = buffer.getNumSamples();
    if (n <= 0 || buffer.getNumChannels() <= 0)
        return;

    juce::ScopedNoDenormals noDenormals;

    // A non-finite sample would reach the noise filter through the noise mode: the block goes
    // out silent instead and the filter stays clean.
    if (! DistortionBlocks::allFinite (buffer))
    {
        buffer.clear();
        return;
    }

    auto plain = [this] (int i) { return getControlParameter (i)->getPlainValue(); };
    const float bits = juce::jlimit (minBits, maxBits, std::floor (plain (bitsIndex)));
    // jlimit lets a NaN through, since its comparisons are false, hence the check after it. 8.7
    // bits are floored to 8 and give a step of 1/256; the fallback of 2 bits gives 0.25.
    step = 1.0f / std::exp2 (std::isfinite (bits) ? bits : minBits);
    const float holdValue = plain (rateReductionIndex);
    // Checked before the cast, as turning a NaN into an int is undefined. The cast drops any
    // fraction.
    hold = std::isfinite (holdValue) ? (int) juce::jlimit (minHold, maxHold, holdValue) : 1;
    noiseGain = juce::jlimit (0.0f, 1.0f, DistortionBlocks::gainForDb (plain (noiseIndex), minNoiseDb));
    noiseFollows = plain (noiseModeIndex) != 0.0f;
    // Works from the knob's 0..1 position, not its percentage: 0 gives width 0 (mono), 0.5 gives 1
    // (unchanged) and 1 gives 2 (twice the side signal).
    width = 2.0f * juce::jlimit (0.0f, 1.0f, getControlParameter (spreadIndex)->getValue());

    // A block longer than prepared is done in parts: 1200 samples with room for 512 run as 512,
    // 512 and 176.
    for (int start = 0; start < n; start += pieceCapacity)
        processPiece (buffer, start, juce::jmin (pieceCapacity, n - start), midi);
}

void BitCrusherProcessor::processPiece (juce::AudioBuffer<float>& buffer, int start, int n, juce::MidiBuffer& midi)
{
    const int channels = buffer.getNumChannels();
    // A mono block runs as a centred stereo one.
    for (int c = 0; c < 2; ++c)
        crushedBuffer.copyFrom (c, 0, buffer, juce::jmin (c, channels - 1), start, n);

    crush (n);

    // A view of noiseBuffer, not a copy: it has exactly n samples, so the noise maker and the
    // filter handle this piece's length and not the whole capacity.
    juce::AudioBuffer<float> noise (noiseBuffer.getArrayOfWritePointers(), 2, n);
    makeNoise (noise, noiseGain);
    // Multiplied before the filter, so the noise is shaped by the crushed signal and silence adds
    // no new noise, though the filter still runs and can ring out.
    if (noiseFollows)
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::multiply (noise.getWritePointer (c), crushedBuffer.getReadPointer (c), n);

    filter.processBlock (noise, midi);

    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::add (crushedBuffer.getWritePointer (c), noise.getReadPointer (c), n);

    spread (n, width);

    const float* left = crushedBuffer.getReadPointer (0);
    const float* right = crushedBuffer.getReadPointer (1);
    // The returned phase goes back in with the next piece, so the count to ten carries on across
    // pieces and blocks.
    scopePhase = DistortionBlocks::feedDecimated (scopePhase, n, scopeDecimation, [&] (int i) {
        leftScope.push (left[i]);
        rightScope.push (right[i]);
    });

    // A mono block gets the left channel; channels after the second stay as they came.
    for (int c = 0; c < juce::jmin (2, channels); ++c)
        buffer.copyFrom (c, start, crushedBuffer, c, 0, n);
}

// Quantises in place and, from a hold of 2 up, repeats one sample for the whole group: with a hold
// of 3, inputs a b c d come out as a a a d. Both channels share the position, so they take new
// values together.
void BitCrusherProcessor::crush (int n) noexcept
{
    float* x[2] { crushedBuffer.getWritePointer (0), crushedBuffer.getWritePointer (1) };
    if (hold < 2)
    {
        for (auto* channel : x)
            for (int i = 0; i < n; ++i)
                channel[i] = quantise (channel[i], step);
        // Holding starts with a fresh sample when it is next switched on, not with an old held
        // value.
        holdPosition = 0;
        return;
    }

    // The hold may have been lowered since the last piece. At position 50 with a new hold of 10,
    // the equality test below would not be met and the old value would stay on.
    if (holdPosition >= hold)
        holdPosition = 0;
    for (int i = 0; i < n; ++i)
    {
        if (holdPosition == 0)
            for (int c = 0; c < 2; ++c)
                heldValue[(size_t) c] = quantise (x[c][i], step);
        for (int c = 0; c < 2; ++c)
            x[c][i] = heldValue[(size_t) c];
        if (++holdPosition == hold)
            holdPosition = 0;
    }
}

// Fills both channels with the same Gaussian noise, its standard deviation equal to gain. At gain
// 0 the buffer is cleared and the generator does not advance.
void BitCrusherProcessor::makeNoise (juce::AudioBuffer<float>& noise, float gain) noexcept
{
    const int n = noise.getNumSamples();
    if (gain <= 0.0f)
    {
        noise.clear();
        return;
    }

    float* left = noise.getWritePointer (0);
    for (int i = 0; i < n; i += 2)
    {
        float u1, u2;
        do
        {
            u1 = noiseGenerator.nextFloat();
            u2 = noiseGenerator.nextFloat();
        } while (u1 <= smallestDraw);

        // Two uniform draws give two normal values, one from the cosine and one from the sine,
        // hence the step of 2. With an odd length the last sine value has no place and is dropped.
        const float r = std::sqrt (-2.0f * std::log (u1));
        const float angle = juce::MathConstants<float>::twoPi * u2;
        left[i] = gain * r * std::cos (angle);
        if (i + 1 < n)
            left[i + 1] = gain * r * std::sin (angle);
    }
    noise.copyFrom (1, 0, left, n);
}

void BitCrusherProcessor::spread (int n, float w) noexcept
{
    // At 100 % the image is left exactly as it is.
    if (w == 1.0f)
        return;

    float* left = crushedBuffer.getWritePointer (0);
    float* right = crushedBuffer.getWritePointer (1);
    for (int i = 0; i < n; ++i)
    {
        // With left 1, right 0 and w = 2, mid is 0.5 and side -0.5, giving 1.5 and -0.5; w = 0
        // puts 0.5 on both sides. Widening can thus raise peaks.
        const float mid = 0.5f * (left[i] + right[i]);
        const float side = 0.5f * (right[i] - left[i]);
        left[i] = mid - w * side;
        right[i] = mid + w * side;
    }
}

juce::Component* BitCrusherProcessor::createNativeUI()
{
    return new BitCrusherUI (this);
}

void BitCrusherProcessor::saveScene (juce::ValueTree tree)
{
    // Saving again into the same tree reuses the child, so no second "filter" appears.
    auto child = tree.getOrCreateChildWithName ("filter", nullptr);
    filter.saveToTree (child);
}

// Puts the ranges back first, then reads the value and corrects it if needed: 30 bits become 24,
// and a value that is not finite becomes the lowest allowed.
void BitCrusherProcessor::restoreRanges()
{
    struct Kept { int index; float lo, hi, middle; };
    const Kept kept[] { { bitsIndex, minBits, maxBits, bitsMiddle }, { rateReductionIndex, minHold, maxHold, holdMiddle } };
    for (const auto& k : kept)
    {
        auto* p = getControlParameter (k.index);
        auto& props = p->pvo->getActiveProps();
        props.fullRange = juce::NormalisableRange<float> (k.lo, k.hi, 0.0f, skewForMiddle (k.lo, k.hi, k.middle), false);
        props.currentRange = props.fullRange;
        const float v = p->getPlainValue();
        if (! std::isfinite (v) || v < k.lo || v > k.hi)
            p->setParamValue (std::isfinite (v) ? juce::jlimit (k.lo, k.hi, v) : k.lo);
    }
}

void BitCrusherProcessor::loadScene (juce::ValueTree tree)
{
    auto child = tree.getChildWithName ("filter");
    filter.loadFromTree (child);
    // Ranges are put right before listeners are told, so they find the corrected values.
    restoreRanges();
    sendChangeMessage();
}
