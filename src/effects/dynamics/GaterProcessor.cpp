#include "effects/dynamics/GaterProcessor.h"

#include "effects/dynamics/GaterMachineUI.h"

#include <cmath>

namespace
{
/** The stage's pan law takes 3 dB off each side at centre; the gate makes it up so that an open
    gate passes at unity. */
const float centrePanMakeUp = std::pow (10.0f, 3.0f / 20.0f);
} // namespace

GaterProcessor::GaterProcessor()
    : InternalPlugin (stereoEffectBuses())
{
    pluginType = typeCode;

    // The gate always runs fully wet.
    if (mixParam.getValue() != 1.0f)
        mixParam.updateValue (1.0f, true, 0.0);

    addParam (new MidiParam (envelope.attackParam));
    addParam (new MidiParam (envelope.releaseParam));

    // Attack leads straight to the sustain level (0 dB, full level): open is open.
    envelope.decayEnabled = false;
    envelope.sendChangeMessage();

    const auto& volume = *outputNode.volumeParam->getSharedValue();
    unityPosition = volume.getFullRange().convertTo0to1 (0.0f);
    outputNode.gainFactor = centrePanMakeUp;

    lastPosition = 0.0f;
    initParams();
}

GaterProcessor::~GaterProcessor()
{
    finishLoadSaveWorker();
}

void GaterProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    envelope.setSampleRate ((int) sampleRate);
    // The stage grows to the shared block size on its own; growing it here keeps that off the
    // audio thread.
    outputNode.prepare (juce::jmax (blockSize, sharedData->getBlockSize()));
}

float GaterProcessor::volumePositionFor (float level) const noexcept
{
    const float l = std::isfinite (level) ? juce::jlimit (0.0f, 1.0f, level) : 0.0f;
    return l * unityPosition;
}

std::optional<double> GaterProcessor::hostQuarterNotes() const
{
    const auto ppq = sharedData->playHead.getStoredPosition().getPpqPosition();
    if (! ppq.hasValue() || ! std::isfinite (*ppq))
        return std::nullopt;
    return *ppq;
}

void GaterProcessor::decide (int step, int previousStep)
{
    if (step == previousStep)
        return;

    if (sequencer.drawStep (step))
        envelope.noteOn (true);
    else
        envelope.noteOff();
}

void GaterProcessor::applyLevel (juce::AudioBuffer<float>& buffer, float level)
{
    auto& volume = *outputNode.volumeParam->getSharedValue();
    volume.storeAndNotify (volume.getFullRange().convertFrom0to1 (volumePositionFor (level)));

    outputNode.calculateCurrentVolume();
    outputNode.applyCurrentVolumeTo (buffer);
}

void GaterProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Only a change goes through the update path: it posts notifications.
    if (mixParam.getValue() != 1.0f)
        mixParam.updateValue (1.0f, true, 0.0);

    const auto position = hostQuarterNotes();
    const int step = position ? ProbabilitySequencer::stepAt (*position) : 0;
    decide (step, ProbabilitySequencer::stepAt ((double) lastPosition));
    lastPosition = position ? (float) *position : 0.0f;

    envelope.refreshFromParameters();
    const float level = envelope.getValueAfter (buffer.getNumSamples());
    applyLevel (buffer, level);
}

juce::Component* GaterProcessor::createNativeUI()
{
    return new GaterMachineUI (this);
}
