/*
 * Distorts a block in pieces no longer than the prepared block size. The constructor builds the
 * parameter list, partly from parameters of the embedded equaliser and compressor.
 * prepareToPlay_internal sizes the work buffers, and blocks pass unchanged until it has run. For a
 * block, readTargets turns the parameters into target levels; processPiece then ramps from the
 * last levels used to these targets, works in the three work buffers and copies the result back
 * over the caller's samples.
 */
#include "effects/distortion/Overdrive.h"

#include "effects/distortion/DistortionBlocks.h"
#include "effects/distortion/EmbeddedCompressor.h"
#include "effects/distortion/OverdriveUI.h"
#include "params/ParamShaping.h"
#include "processor/MixLaws.h"

#include <cmath>

namespace
{
/** The harmonic voices leave a steady offset; this high-pass takes it away. */
constexpr double offsetCutoffHz = 5.0;
/** "Fatten" sits at 25 % half way along its travel. */
constexpr float fattenMiddle = 25.0f;
constexpr float maxGainDb = 24.0f;
} // namespace

// The addParam calls must keep the order of ParamIndex, because later code finds the parameters by
// those numbers: "Pre Gain" is added third and preGainIndex is 2. shapePreGain already relies on
// this, so it can run only after that parameter is added.
OverdriveProcessor::OverdriveProcessor()
    : InternalPlugin (stereoEffectBuses())
{
    if (enabledParam.getPlainValue() != 0.0f)
        enabledParam.setParamValue (0.0f);
    pluginType = typeCode;

    addParam (new MidiParam (enabledParam));
    addParam (new MidiParam (mixParam));
    mixParam.getSharedValue()->getActiveProps().defaultValue = 1.0f;
    mixParam.setParamValue (mixParam.getSharedValue()->getFullRange().end);

    addParam (new MidiParam ("Pre Gain", { 0.0f, 1.0f }));
    shapePreGain();
    shapeParam (*addParam (new MidiParam ("Fatten", { 0.0f, 1.0f })), 0.0f, 100.0f, 0.0f, "%", fattenMiddle);
    for (const char* name : { "Dist B", "Dist C", "Dist D", "Dist E" })
        shapeParam (*addParam (new MidiParam (name, { 0.0f, 1.0f })), 0.0f, 100.0f, 0.0f, "%");

    const std::pair<int, const char*> bands[] { { MultiBandEQProcessor::lowIndex, "Lo" }, { MultiBandEQProcessor::midIndex, "Mid" },
                                                { MultiBandEQProcessor::midHiIndex, "Mid-Hi" }, { MultiBandEQProcessor::hiIndex, "Hi" } };
    for (const auto& [index, name] : bands)
        addParam (new MidiParam (*equaliser.getControlParameter (index)))->setName (name);
    addParam (new MidiParam (*compressor.getControlParameter (CompressorProcessor::thresholdIndex)))->setName ("Threshold");
    addParam (new MidiParam (*compressor.getControlParameter (CompressorProcessor::ratioIndex)))->setName ("Ratio");

    shapeParam (*addParam (new MidiParam ("Gain", { 0.0f, 1.0f })), 0.0f, maxGainDb, 0.0f, "dB");

    // Pairs the shapers with "Dist B" to "Dist E" in the order readTargets reads their levels: k =
    // 0 has the lowest order and belongs to "Dist B".
    for (int k = 0; k < numVoices; ++k)
        shapers[(size_t) k].setOrder (ChebyshevWaveShaper::minOrder + k);

    // The members keep the settings given here.
    equaliser.loadDefaultPresetOnStart = false;
    compressor.loadDefaultPresetOnStart = false;
    keepEmbeddedCompressorSettings (compressor);

    initParams();
}

OverdriveProcessor::~OverdriveProcessor()
{
    // A load job writes the members' values: it must end before they go.
    finishLoadSaveWorker();
}

void OverdriveProcessor::shapePreGain()
{
    auto* p = getControlParameter (preGainIndex);
    p->setUnits ("dB");
    auto& props = p->getSharedValue()->getActiveProps();
    const juce::NormalisableRange<float> range (minPreGainDb, maxPreGainDb, 0.0f, skewForMiddle (minPreGainDb, maxPreGainDb, 0.0f), false);
    props.fullRange = range;
    props.currentRange = range;
    // 0 dB: a reset never lands on a loud boost.
    setDefaultPlain (props, 0.0f);
    // The value may date from another range. A finite one is pulled to the nearer end, so 30 dB
    // becomes 24 dB, and a non-finite one becomes 0 dB.
    const float v = p->getPlainValue();
    if (! std::isfinite (v) || v < minPreGainDb || v > maxPreGainDb)
        p->setParamValue (std::isfinite (v) ? juce::jlimit (minPreGainDb, maxPreGainDb, v) : 0.0f);
}

// A setting of 0 gives exponent 1 (no change), 0.5 gives 1/2 and 1 gives 1/3. Smaller exponents
// lift quiet samples more: at 1/2, a sample of 0.25 becomes 0.5.
float OverdriveProcessor::fattenExponent (float normalised) noexcept
{
    return 1.0f / (2.0f * juce::jlimit (0.0f, 1.0f, normalised) + 1.0f);
}

void OverdriveProcessor::setPlayHead (juce::AudioPlayHead* playHead)
{
    // A null play head is ignored, so the unit and its two members keep the one they had.
    if (playHead == nullptr)
        return;
    InternalPlugin::setPlayHead (playHead);
    compressor.setPlayHead (playHead);
    equaliser.setPlayHead (playHead);
}

void OverdriveProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    // The work buffers and shapers are sized for this many samples, and processBlock_internal cuts
    // longer blocks to fit. The minimum of 1 keeps its loop advancing.
    pieceCapacity = juce::jmax (1, blockSize);
    for (auto* work : { &shaperBuffer, &harmonicSum, &mainBuffer })
        work->setSize (2, pieceCapacity, false, true, true);

    compressor.prepareToPlay (sampleRate, pieceCapacity);
    equaliser.prepareToPlay (sampleRate, pieceCapacity);

    for (auto& shaper : shapers)
        shaper.prepare (pieceCapacity);

    const auto highPass = juce::dsp::IIR::Coefficients<float>::makeHighPass (sampleRate, offsetCutoffHz, 1.0 / std::sqrt (2.0));
    for (auto& filter : offsetFilters)
    {
        // Both channels share one set of coefficients, but each filter keeps its own state.
        filter.coefficients = highPass;
        filter.reset();
    }

    // The first block starts at the present settings rather than gliding in from unity.
    readTargets();
    lastPreGain = preGainTarget;
    lastGain = gainTarget;
    lastVoiceLevels = voiceTargets;
}

void OverdriveProcessor::readTargets() noexcept
{
    auto plain = [this] (int i) { return getControlParameter (i)->getPlainValue(); };
    preGainTarget = DistortionBlocks::gainForDb (plain (preGainIndex), minPreGainDb);
    gainTarget = DistortionBlocks::gainForDb (plain (gainIndex), minPreGainDb);
    exponent = fattenExponent (getControlParameter (fattenIndex)->getValue());
    for (int k = 0; k < numVoices; ++k)
    {
        // The voice parameters are percentages, so 40 becomes 0.4. A non-finite level counts as
        // silent, or it would pass through the sum into the offset filters.
        const float level = plain (distBIndex + k) / 100.0f;
        voiceTargets[(size_t) k] = std::isfinite (level) ? juce::jlimit (0.0f, 1.0f, level) : 0.0f;
    }
}

void OverdriveProcessor::resetStates()
{
    for (auto& shaper : shapers)
        shaper.reset();
    for (auto& filter : offsetFilters)
        filter.reset();
}

void OverdriveProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Bypass leaves the last levels as they were, so the first piece after it ramps from those.
    if (enabledParam.getPlainValue() == 0.0f)
        return;

    const int n = buffer.getNumSamples();
    if (n <= 0 || buffer.getNumChannels() <= 0 || pieceCapacity <= 0)
        return;

    juce::ScopedNoDenormals noDenormals;

    // A non-finite sample would stay in every filter: the block goes out silent instead and
    // the next one starts clean.
    if (! DistortionBlocks::allFinite (buffer))
    {
        buffer.clear();
        resetStates();
        return;
    }

    readTargets();

    // With a capacity of 512, a block of 1200 runs as 512, 512 and 176 samples. The targets stay
    // fixed within a block, so the ramps take place in the first piece and the later ones run at
    // steady levels.
    for (int start = 0; start < n; start += pieceCapacity)
        processPiece (buffer, start, juce::jmin (pieceCapacity, n - start), midi);
}

void OverdriveProcessor::processPiece (juce::AudioBuffer<float>& buffer, int start, int n, juce::MidiBuffer& midi)
{
    const int channels = buffer.getNumChannels();

    // Pre-gain on every channel, ramped from the last piece's value.
    for (int c = 0; c < channels; ++c)
        buffer.applyGainRamp (c, start, n, lastPreGain, preGainTarget);
    lastPreGain = preGainTarget;

    // Views of n samples over the prepared buffers, so n must not exceed pieceCapacity.
    juce::AudioBuffer<float> main (mainBuffer.getArrayOfWritePointers(), 2, n);
    juce::AudioBuffer<float> sum (harmonicSum.getArrayOfWritePointers(), 2, n);
    juce::AudioBuffer<float> voice (shaperBuffer.getArrayOfWritePointers(), 2, n);

    // A mono block is shaped as a centred stereo one.
    for (int c = 0; c < 2; ++c)
        main.copyFrom (c, 0, buffer, juce::jmin (c, channels - 1), start, n);

    for (int c = 0; c < 2; ++c)
    {
        float* x = main.getWritePointer (c);
        // The sign is handled apart because std::pow gives NaN for a negative base with a
        // fractional exponent. At exponent 1/2, -0.25 becomes -0.5.
        if (exponent != 1.0f)
            for (int i = 0; i < n; ++i)
                x[i] = x[i] > 0.0f ? std::pow (x[i], exponent) : -std::pow (std::abs (x[i]), exponent);
        for (int i = 0; i < n; ++i)
            x[i] = MixLaws::softClip (x[i]);
    }

    sum.clear();
    for (int k = 0; k < numVoices; ++k)
    {
        // A level going from 0.5 to 0 is still rendered and fades out over this piece; the voice
        // is skipped from the next piece on.
        const float from = lastVoiceLevels[(size_t) k], to = voiceTargets[(size_t) k];
        lastVoiceLevels[(size_t) k] = to;
        if (from == 0.0f && to == 0.0f)
            continue; // a silent voice costs nothing

        // The shaper works in place, so it gets a copy: main must stay unchanged for the next
        // voice and for the final sum.
        for (int c = 0; c < 2; ++c)
            voice.copyFrom (c, 0, main, c, 0, n);
        shapers[(size_t) k].processBlock (voice);
        for (int c = 0; c < 2; ++c)
            sum.addFromWithRamp (c, 0, voice.getReadPointer (c), n, from, to);
    }

    // The offset filters run on silence too, so a voice switched off fades out with their tail.
    for (int c = 0; c < 2; ++c)
    {
        // The high-pass comes before the clip, so that a steady offset does not push the signal
        // towards one side of the clip.
        float* s = sum.getWritePointer (c);
        auto& filter = offsetFilters[(size_t) c];
        for (int i = 0; i < n; ++i)
            s[i] = MixLaws::softClip (filter.processSample (s[i]));
        main.addFrom (c, 0, s, n);
    }

    equaliser.processBlock (main, midi);
    compressor.processBlock (main, midi);

    for (int c = 0; c < 2; ++c)
        main.applyGainRamp (c, 0, n, lastGain, gainTarget);
    lastGain = gainTarget;

    // feedScope reads mainBuffer, the memory behind main, so it must run after the output gain and
    // before the next piece overwrites it.
    feedScope (n);

    for (int c = 0; c < juce::jmin (2, channels); ++c)
        buffer.copyFrom (c, start, main, c, 0, n);
}

void OverdriveProcessor::feedScope (int n) noexcept
{
    const float* left = mainBuffer.getReadPointer (0);
    const float* right = mainBuffer.getReadPointer (1);
    // The returned phase goes back in with the next call, so the spacing of the scope's samples
    // carries on across pieces.
    scopePhase = DistortionBlocks::feedDecimated (scopePhase, n, scopeDecimation, [&] (int i) {
        scopeQueue.push (0.5f * (left[i] + right[i]));
    });
}

juce::Component* OverdriveProcessor::createNativeUI()
{
    return new OverdriveUI (this);
}

void OverdriveProcessor::saveScene (juce::ValueTree tree)
{
    compressor.saveToTree (tree);
    equaliser.saveToTree (tree);
}

void OverdriveProcessor::loadScene (juce::ValueTree tree)
{
    compressor.loadFromTree (tree);
    equaliser.loadFromTree (tree);
    shapePreGain();
}
