#include "effects/dynamics/EnvFollowerProcessor.h"

#include "effects/dynamics/EnvFollowerUI.h"
#include "framework/BlockLevels.h"

#include <cmath>

namespace
{
constexpr float thresholdMinDb = -100.0f, thresholdMaxDb = -6.0f;
/** A new follower opens at -40 dB. */
constexpr float initialThresholdDb = -40.0f;
/** Puts -40 dB at the middle of the knob's travel: (60 / 94) ^ skew = 0.5. */
const float thresholdSkew = (float) (std::log (0.5) / std::log ((initialThresholdDb - thresholdMinDb)
                                                                 / (thresholdMaxDb - thresholdMinDb)));

/** RMS of a channel; a block holding non-numbers reads as silence. */
float rms (const juce::AudioBuffer<float>& buffer, int channel, int n) noexcept
{
    const double level = BlockLevels::rms (buffer.getReadPointer (channel), n);
    return std::isfinite (level) ? (float) level : 0.0f;
}
} // namespace

EnvFollowerProcessor::EnvFollowerProcessor()
    : InternalPlugin (stereoEffectBuses())
{
    pluginType = typeCode;

    enabledParam.setParamValue (0.0f);

    auto* mode = addParam (new MidiParam ("Mode", juce::NormalisableRange<float> (0.0f, 1.0f)));
    mode->buttonMode = 1;
    mode->setUnits ({});

    auto* threshold = addParam (new MidiParam ("Threshold", juce::NormalisableRange<float> (0.0f, 1.0f)));
    shapeThreshold (*threshold);
    threshold->getSharedValue()->getActiveProps().defaultValue = 0.5f;
    threshold->setParamValue (initialThresholdDb);

    for (auto* source : { &envelope.attackParam, &envelope.decayParam, &envelope.sustainParam,
                          &envelope.releaseParam, &envelope.attackSlope, &envelope.releaseSlope })
        addParam (new MidiParam (*source));

    switchSustainToPercent();
    initParams();
}

void EnvFollowerProcessor::shapeThreshold (MidiParam& threshold)
{
    threshold.setUnits ("dB");
    threshold.setRange (thresholdMinDb, thresholdMaxDb);
    auto& props = threshold.getSharedValue()->getActiveProps();
    props.fullRange.symmetricSkew = false;
    props.fullRange.skew = thresholdSkew;
}

EnvFollowerProcessor::~EnvFollowerProcessor()
{
    finishLoadSaveWorker();
}

void EnvFollowerProcessor::switchSustainToPercent()
{
    // The envelope's sustain is a level in dB; here it reads as a share of full level. Its present
    // level carries over (0 dB becomes 100 %), so a new follower holds while the input stays loud.
    auto& sustain = envelope.sustainParam;
    const float db = sustain.getPlainValue();
    const float share = db > floorDb ? std::pow (10.0f, db / 20.0f) : 0.0f;

    sustain.setQProps (QuantizeType::unquantised, juce::NormalisableRange<float> (0.0f, 100.0f));
    sustain.setUnits ("%");
    sustain.getSharedValue()->getActiveProps().defaultValue = 1.0f;
    sustain.setParamValue (juce::jlimit (0.0f, 100.0f, 100.0f * share));

    // Re-reads the units and the level now rather than one message-loop turn later.
    envelope.changeListenerCallback (&sustain);
}

void EnvFollowerProcessor::prepareToPlay_internal (double sampleRate, int)
{
    envelope.setSampleRate ((int) sampleRate);
}

float EnvFollowerProcessor::combinedLevelDb (float left, float right) noexcept
{
    const double x = 0.5 * (double) left + 0.5 * (double) right;
    if (! (x > 0.0) || ! std::isfinite (x))
        return floorDb;
    return (float) juce::jmax ((double) floorDb, 20.0 * std::log10 (x));
}

void EnvFollowerProcessor::measure (const juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    const int c = buffer.getNumChannels();
    const bool hasSignal = c >= 1 && ! buffer.hasBeenCleared();

    // A mono block keeps the last right level: the pair stays comparable across layouts.
    inputLevel[0] = hasSignal ? rms (buffer, 0, n) : 0.0f;
    if (c >= 2)
        inputLevel[1] = hasSignal ? rms (buffer, 1, n) : 0.0f;

    previousEnvelopeValue[0] = envelopeValue[0];
    if (c >= 2)
        previousEnvelopeValue[1] = envelopeValue[1];
}

void EnvFollowerProcessor::gate (float levelDb, float thresholdDb)
{
    if (levelDb == thresholdDb)
        return;

    // An envelope that has fully released starts over from rest.
    if (envelope.currentValue.load() <= 0.0 && envelope.state.load() != ADSR_Generator::attack)
    {
        envelope.gate = false;
        envelope.state = ADSR_Generator::idle;
    }

    const bool running = envelope.gate.load() && envelope.state.load() != ADSR_Generator::release;

    if (levelDb > thresholdDb)
    {
        // Attack, decay and sustain run on undisturbed; a release is taken back from where it is.
        if (! running)
            envelope.noteOn (false);
    }
    else if (running)
    {
        envelope.noteOff();
    }
}

void EnvFollowerProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // An empty block says nothing about the level: it must not release the envelope.
    if (buffer.getNumSamples() <= 0)
    {
        envelopeValue[0] = envelopeValue[1] = envelope.getValueAfter (0);
        return;
    }

    measure (buffer);

    const auto* threshold = getControlParameter (thresholdIndex);
    const float thresholdDb = threshold != nullptr ? threshold->getPlainValue() : 0.0f;
    lastLevelDb = combinedLevelDb (inputLevel[0], inputLevel[1]);

    envelope.refreshFromParameters();
    gate (lastLevelDb, thresholdDb);

    const float value = envelope.getValueAfter (buffer.getNumSamples());
    envelopeValue[0] = envelopeValue[1] = value;

    levelQueue.push (lastLevelDb);
    envelopeQueue.push (value);
}

void EnvFollowerProcessor::parameterValueChanged (int index, float value)
{
    InternalPlugin::parameterValueChanged (index, value);

    if (sharedData->getSampleRate() != 0.0)
        sendChangeMessage();
}

juce::Component* EnvFollowerProcessor::createNativeUI()
{
    return new EnvFollowerUI (this);
}
