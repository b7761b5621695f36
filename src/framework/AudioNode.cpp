/*
 * Turns volume, pan and mute into a left and a right gain, ramps a block by them and meters
 * levels. calculateCurrentVolume() only sets the ramps' targets; an apply call then moves the
 * ramps and multiplies the samples, and a measuring call updates the meters. Work on the stage's
 * own buffer starts by refreshing the block and ramp lengths from the shared block size and sample
 * rate. Solo is stored and mapped to MIDI here but has no effect on the gains.
 */
#include "framework/AudioNode.h"

#include "framework/BlockLevels.h"
#include "params/ParamShaping.h"

#include "ui/style/StyleSheet.h"

#include <cmath>

namespace
{
/** Decibels at or below this count as silence in the pan law and the volume. */
constexpr double silenceDb = -100.0;

/** Pan is kept off the very ends so the -3 dB law stays finite. */
constexpr double panLimitLow = 0.01, panLimitHigh = 0.99;

/** Gain ramps last 10 ms. */
constexpr double rampSeconds = 0.01;

/** Rise-at-once meters fall by these shares per block. */
constexpr float nodeRmsKeep = 0.96f;
// These are the shares kept, not lost: with 0.8 a peak of 1 reads 0.8 after one silent block and
// 0.64 after two.
constexpr double nodePeakKeep = 0.8, sharedKeep = 0.95;

/** Levels below these floors snap to 0, so a silent meter reads exactly 0. */
constexpr float rmsFloor = 1.0e-8f;
constexpr double peakFloor = 1.0e-5;

/** The stage's buffer before the host tells a block size. */
constexpr int initialBufferLength = 512;

// Exactly -100 dB already gives 0. The bottom of Volume, -80 dB, is still a gain of 0.0001 and not
// silence.
double dbToGain (double db) noexcept { return db > silenceDb ? std::pow (10.0, db / 20.0) : 0.0; }

/** A level that is not a number or beyond full scale reads as full scale. */
float clampLevel (float level) noexcept
{
    // Tested before the limit, because a NaN fails every comparison and would pass through jlimit
    // unchanged.
    if (! std::isfinite (level))
        return 1.0f;
    return juce::jlimit (0.0f, 1.0f, level);
}

/** The RMS level and the peak of one channel, each clamped as a level. */
struct ChannelReading
{
    float rms = 0.0f, peak = 0.0f;
};

ChannelReading readChannel (const juce::AudioBuffer<float>& buffer, int channel, int numSamples) noexcept
{
    // A buffer flagged as cleared reads as zero without scanning its samples.
    if (numSamples <= 0 || buffer.hasBeenCleared())
        return {};
    const auto levels = BlockLevels::rmsAndPeak (buffer.getReadPointer (channel), numSamples);
    return { clampLevel ((float) levels.rms), clampLevel (levels.peak) };
}

/** Rise at once, else fall by the shared 5 % per block; snaps to 0 below the floor. */
float sharedBallistic (float stored, float measured) noexcept
{
    if (measured > stored)
        return measured;
    // Stored 1.0 and measured 0.2 give 0.95 + 0.01 = 0.96. The floor ends the decay, which would
    // otherwise only creep towards 0.
    const double next = (double) stored * sharedKeep + (double) measured * (1.0 - sharedKeep);
    return next < peakFloor ? 0.0f : (float) next;
}

/** The plain value of a parameter through the range in force, mapped to 0..1. */
double normalisedPlain (const MidiParam& param)
{
    const auto& pvo = *param.pvo;
    return (double) pvo.getActiveProps().fullRange.convertTo0to1 (pvo.value);
}

void setUpRange (MidiParam& param, float start, float end, float skew, const juce::String& units)
{
    auto& props = param.pvo->getActiveProps();
    props.fullRange.start = props.currentRange.start = start;
    props.fullRange.end = props.currentRange.end = end;
    param.setRange (start, end);
    // The skew is the exponent on the linear proportion: 0 dB in -80..6 lies at 80/86, and its
    // fourth power is about 0.75.
    props.fullRange.skew = skew;
    param.setUnits (units);
}

void startAtZero (MidiParam& param, float defaultPlain)
{
    if (param.pvo->value != 0.0f)
        param.setParamValue (0.0f);

    setDefaultPlain (param.pvo->getActiveProps(), defaultPlain);
}
} // namespace

AudioNode::AudioNode()
{
    volumeParam = std::make_unique<MidiParam> ("Volume", juce::NormalisableRange<float> (0.0f, 1.0f));
    panParam = std::make_unique<MidiParam> ("Pan", juce::NormalisableRange<float> (0.0f, 1.0f));
    soloParam = std::make_unique<MidiParam> ("Solo", juce::NormalisableRange<float> (0.0f, 1.0f));
    muteParam = std::make_unique<MidiParam> ("Mute", juce::NormalisableRange<float> (0.0f, 1.0f));

    // Volume: -80..+6 dB with a skew that puts 0 dB at about three quarters of the travel.
    setUpRange (*volumeParam, -80.0f, 6.0f, 4.0f, "dB");
    setUpRange (*panParam, -100.0f, 100.0f, 1.0f, "%");

    startAtZero (*volumeParam, 0.0f);
    startAtZero (*panParam, 0.0f);
    startAtZero (*soloParam, 0.0f);
    startAtZero (*muteParam, 0.0f);

    auto& skin = StyleSheet::installIfNeeded();
    muteParam->pvo->setIconPath (skin.skinIcon29.getPath());
    muteParam->pvo->accentColour = skin.findColour (skinColour28);
    soloParam->pvo->accentColour = skin.findColour (skinColour29);

    soloParam->setName ("S");
    soloParam->buttonMode = 1;
    muteParam->buttonMode = 1;

    // Gives the buffer its two channels at once, so the stage can be used before an owner prepares
    // it.
    prepare (initialBufferLength);
}

AudioNode::~AudioNode()
{
    soloParam.reset();
    muteParam.reset();
    panParam.reset();
    volumeParam.reset();
}

// Only ever grows: asking for 256 samples after 512 keeps 512, and blockLength then says 512 as
// well. Existing samples are kept and added ones are cleared.
void AudioNode::prepare (int maximumBlockSize)
{
    if (nodeBuffer.getNumSamples() < maximumBlockSize || nodeBuffer.getNumChannels() != 2)
        nodeBuffer.setSize (2, juce::jmax (maximumBlockSize, nodeBuffer.getNumSamples()), true, true, true);
    blockLength = nodeBuffer.getNumSamples();
}

double AudioNode::sharedSampleRate() const noexcept { return sharedData->getSampleRate(); }
int AudioNode::sharedBlockSize() const noexcept { return sharedData->getBlockSize(); }

// The rate is cut to a whole number first; 48000 gives 480. A rate of 0 gives length 0, with which
// a gain jumps to its target.
int AudioNode::rampLengthFor (double sampleRate) noexcept
{
    return (int) std::floor (std::trunc (sampleRate) * rampSeconds);
}

void AudioNode::setGainTarget (LinearRamp& gain, float newTarget) noexcept
{
    gain.setTarget (newTarget);
}

void AudioNode::advanceGain (LinearRamp& gain, int numSamples) noexcept
{
    gain.skip (numSamples);
}

void AudioNode::prepareBlock()
{
    // Grows only when a host block outgrew the prepared size; after that the audio thread
    // reuses the same memory.
    const int wanted = sharedBlockSize();
    if (nodeBuffer.getNumSamples() < wanted)
        nodeBuffer.setSize (2, wanted, true, true, true);

    // This is the buffer's length, which can exceed the shared block size because the stage does
    // not shrink the buffer.
    blockLength = nodeBuffer.getNumSamples();

    // Writing the length directly keeps a ramp in progress running to its target.
    const int ramp = rampLengthFor (sharedSampleRate());
    leftGain.length = ramp;
    rightGain.length = ramp;
}

void AudioNode::calculateCurrentVolume()
{
    prepareBlock();

    // Muting changes the targets and not the current gains, so the sound fades out along the ramp
    // instead of clicking. Either the owner's flag or the parameter is enough.
    if (muted || (muteParam->pvo != nullptr && muteParam->pvo->value != 0.0f))
    {
        setGainTarget (leftGain, 0.0f);
        setGainTarget (rightGain, 0.0f);
        return;
    }

    const double p = juce::jlimit (panLimitLow, panLimitHigh, normalisedPlain (*panParam));
    // At centre p is 0.5 and both sides get 3 - 3/0.5 = -3 dB. At p = 0.25 the left gets 3 - 4 =
    // -1 dB and the right 3 - 12 = -9 dB. At the low limit the right falls to -297 dB, which
    // dbToGain() turns into 0.
    const double left = dbToGain (3.0 - 3.0 / (1.0 - p));
    const double right = dbToGain (3.0 - 3.0 / p);

    const double volume = volumeParam->pvo != nullptr ? dbToGain ((double) volumeParam->pvo->value) : 1.0;

    // With centre pan, 0 dB volume and a gainFactor of 1, each side aims for about 0.708.
    setGainTarget (leftGain, (float) (left * volume * (double) gainFactor));
    setGainTarget (rightGain, (float) (volume * right * (double) gainFactor));
}

void AudioNode::applyGains (juce::AudioBuffer<float>& buffer, int numSamples)
{
    // Without a sample rate the buffer passes unchanged and the ramps stay where they are.
    if (sharedSampleRate() <= 0.0)
        return;

    // The block gets one straight line from the gain before it to the gain after it, so the next
    // block continues without a step. A 441-sample ramp that ends inside a 512-sample block is
    // therefore spread over all 512.
    const float leftStart = leftGain.current, rightStart = rightGain.current;
    advanceGain (leftGain, numSamples);
    advanceGain (rightGain, numSamples);
    const float leftEnd = leftGain.current, rightEnd = rightGain.current;

    numSamples = juce::jmin (numSamples, buffer.getNumSamples());
    if (numSamples <= 0)
        return;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const bool isLeft = (channel % 2) == 0;
        buffer.applyGainRamp (channel, 0, numSamples, isLeft ? leftStart : rightStart, isLeft ? leftEnd : rightEnd);
    }
}

void AudioNode::applyCurrentVolume()
{
    prepareBlock();
    applyGains (nodeBuffer, blockLength);
}

// Moves the same two ramps as applyCurrentVolume(), so use only one of them per block; a second
// call would advance the fade twice.
void AudioNode::applyCurrentVolumeTo (juce::AudioBuffer<float>& buffer)
{
    prepareBlock();
    applyGains (buffer, buffer.getNumSamples());
}

void AudioNode::calculateOutputLevels()
{
    prepareBlock();

    const int channels = nodeBuffer.getNumChannels();
    outputRms.ensureSize (channels);
    outputPeak.ensureSize (channels);

    // Channels beyond the capacity of ChannelLevels are not metered.
    for (int c = 0; c < juce::jmin (channels, ChannelLevels::capacity); ++c)
    {
        const auto reading = readChannel (nodeBuffer, c, blockLength);
        const float r = reading.rms;
        // Taking the larger value first makes a rise immediate: if r is larger, the mix below is r
        // * 0.96 + r * 0.04 = r. With 0.5 stored and silence measured it falls to 0.48.
        float rms = juce::jmax (outputRms[c], r);
        rms = rms * nodeRmsKeep + r * (1.0f - nodeRmsKeep);
        outputRms.set (c, std::abs (rms) <= rmsFloor ? 0.0f : rms);

        const float m = reading.peak;
        const double peak = (double) juce::jmax (outputPeak[c], m) * nodePeakKeep + (double) m * (1.0 - nodePeakKeep);
        outputPeak.set (c, peak < peakFloor ? 0.0f : (float) peak);
    }
}

void AudioNode::measureLevels (const juce::AudioBuffer<float>& buffer, int numSamples,
                               ChannelLevels& rms, ChannelLevels& peak) noexcept
{
    const int channels = buffer.getNumChannels();
    rms.ensureSize (channels);
    peak.ensureSize (channels);

    // A block of 0 samples reads as silence, so the meters keep falling instead of freezing.
    for (int c = 0; c < juce::jmin (channels, ChannelLevels::capacity); ++c)
    {
        const auto reading = readChannel (buffer, c, numSamples);
        rms.set (c, sharedBallistic (rms[c], reading.rms));
        peak.set (c, sharedBallistic (peak[c], reading.peak));
    }
}

void AudioNode::calculateOutputLevelsFrom (const juce::AudioBuffer<float>* buffer)
{
    // With null the meters keep their last values.
    if (buffer != nullptr)
        measureLevels (*buffer, buffer->getNumSamples(), outputRms, outputPeak);
}

void AudioNode::processMidi (juce::MidiBuffer& incoming, juce::MidiBuffer& outgoing)
{
    // Without incoming messages the parameters are not called and outgoing is left untouched.
    if (incoming.isEmpty())
        return;
    for (auto* param : { volumeParam.get(), panParam.get(), muteParam.get(), soloParam.get() })
        param->processMidi (incoming, outgoing, {}, -1.0f);
}

void AudioNode::loadSettings (juce::ValueTree settings)
{
    for (auto* param : { volumeParam.get(), panParam.get(), muteParam.get(), soloParam.get() })
        param->loadMap (settings);
}

// A ValueTree is a handle to shared data, so what is written through this copy lands in the
// caller's tree; the same holds for saveScene().
void AudioNode::saveSettings (juce::ValueTree settings)
{
    for (auto* param : { volumeParam.get(), panParam.get(), muteParam.get(), soloParam.get() })
        param->saveMap (settings);
}

// Lists the same four parameters as saveScene(); one added to only one of the two lists would not
// survive a save and reload.
void AudioNode::loadScene (juce::ValueTree scene)
{
    for (auto* param : { volumeParam.get(), panParam.get(), muteParam.get(), soloParam.get() })
        param->loadScene (scene);
}

void AudioNode::saveScene (juce::ValueTree scene)
{
    for (auto* param : { volumeParam.get(), panParam.get(), muteParam.get(), soloParam.get() })
        param->saveScene (scene);
}
