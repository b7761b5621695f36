#include "effects/modulation/MadMod.h"

#include "effects/EmbeddedUnit.h"
#include "effects/modulation/MadModUI.h"
#include "effects/modulation/ModulatedDelay.h"
#include "realtime/MessageThreadCheck.h"

#include <cmath>

namespace
{
/** A depth parameter: -100 .. 100 %, returning to 0 % on reset. */
MidiParam* addDepth (InternalPlugin& owner, const char* id, float initialNormalised)
{
    auto* p = owner.addParam (new MidiParam (id, juce::NormalisableRange<float> (0.0f, 1.0f)));
    p->setRange (-100.0f, 100.0f);
    p->setUnits ("%");
    p->getSharedValue()->getActiveProps().defaultValue = 0.5f;
    p->setValue (initialNormalised);
    return p;
}

MidiParam* addCopy (InternalPlugin& owner, const char* id, const char* shown, MidiParam& source)
{
    auto* p = owner.addParam (new MidiParam (id, source));
    p->setName (shown);
    return p;
}

const juce::String triggerModeName ("Trigger Mode"), trackModeName ("Track Mode");

/** A fresh MadMod opens its depths on "Mix" and "Freq" half way (50 %). */
constexpr float halfPositiveDepth = 0.75f;
} // namespace

MadModProcessor::MadModProcessor()
    : InternalPlugin (stereoEffectBuses())
{
    pluginType = typeCode;

    enabledParam.setParamValue (0.0f); // bypassed until the user switches it on
    follower.enabledParam.setParamValue (1.0f);
    filter.enabledParam.setParamValue (1.0f);

    mixParam.linkToParam (filter.getControlParameter (AutoFilterProcessor::mixIndex), true);
    addParam (new MidiParam (mixParam));
    mixParam.setValue (1.0f);

    for (int i = EnvFollowerProcessor::modeIndex; i <= EnvFollowerProcessor::releaseSlopeIndex; ++i)
        addParam (new MidiParam (*follower.getControlParameter (i)));
    auto* mode = getControlParameter (modeIndex);
    mode->altColour = true;
    mode->getSharedValue()->accentColour = juce::Colours::green;

    addDepth (*this, "Mix Mod", halfPositiveDepth);
    addDepth (*this, "Freq Mod", halfPositiveDepth);
    addDepth (*this, "Res Mod", 0.5f);
    addDepth (*this, "LFO F Mod", 0.5f);
    addDepth (*this, "LFO Amp Mod", 0.5f);

    addCopy (*this, "Base", "Freq", *filter.getControlParameter (AutoFilterProcessor::freqIndex));
    addCopy (*this, "Res", "Res", *filter.getControlParameter (AutoFilterProcessor::resIndex));
    addCopy (*this, "Freq", "LFO Freq", *filter.getControlParameter (AutoFilterProcessor::lfoFreqIndex));
    addCopy (*this, "Amp", "LFO %", *filter.getControlParameter (AutoFilterProcessor::lfoAmpIndex));
    addCopy (*this, "Skew", "Warp", *filter.getControlParameter (AutoFilterProcessor::lfoWarpIndex));
    addCopy (*this, "Phase", "Phase", *filter.getControlParameter (AutoFilterProcessor::lfoPhaseIndex));

    applyMode (mode->getPlainValue() != 0.0f);
    nameMode();
    initParams();
}

MadModProcessor::~MadModProcessor()
{
    modeNamer.cancelPendingUpdate();
    finishLoadSaveWorker();
}

//==============================================================================
void MadModProcessor::applyMode (bool trigger)
{
    follower.envelope.decayEnabled = trigger;
    follower.envelope.sendChangeMessage();
    for (int i : { (int) decayIndex, (int) sustainIndex })
        if (auto* p = getControlParameter (i))
            p->setEnabled (trigger);
}

void MadModProcessor::nameMode()
{
    if (auto* mode = getControlParameter (modeIndex))
        mode->setName (mode->getPlainValue() != 0.0f ? triggerModeName : trackModeName);
    sendChangeMessage();
}

void MadModProcessor::parameterValueChanged (int index, float normalisedValue)
{
    InternalPlugin::parameterValueChanged (index, normalisedValue);

    if (index == modeIndex)
    {
        applyMode (normalisedValue != 0.0f);
        // A name is text: it changes on the message thread only.
        if (isMessageThread())
            nameMode();
        else
            modeNamer.triggerAsyncUpdate();
    }
    sendChangeMessage();
}

//==============================================================================
void MadModProcessor::setPlayHead (juce::AudioPlayHead* head)
{
    if (head == nullptr)
        return;
    InternalPlugin::setPlayHead (head);
    follower.setPlayHead (head);
    filter.setPlayHead (head); // hands it on to its LFO and analyser
}

void MadModProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    preparedLength = juce::jmax (1, blockSize);
    setPlayConfigDetails (2, 2, sampleRate, preparedLength);
    follower.prepareToPlay (sampleRate, preparedLength);
    filter.prepareToPlay (sampleRate, preparedLength);
}

void MadModProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (sharedData->getSampleRate() == 0.0 || buffer.getNumSamples() == 0)
        return;

    // Denormals are already flushed by the frame that called this.
    runFinitePieces (buffer, preparedLength, [&] (int start, int n)
    {
        // The block's MIDI goes with its first piece only.
        processPiece (buffer, start, n, start == 0 ? midi : noMidi);
    });
}

void MadModProcessor::processPiece (juce::AudioBuffer<float>& buffer, int start, int n, juce::MidiBuffer& midi) noexcept
{
    // The members work in place on a view of the piece (no copy; a third channel on stays untouched).
    const int channels = juce::jmin (2, buffer.getNumChannels());
    juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, start, n);

    // The members are parts of this unit: its own frame meters and guards the block.
    processEmbeddedUnit (follower, block, midi);
    const float e = 0.5f * (std::abs (follower.envelopeValue[0]) + std::abs (follower.envelopeValue[1]));
    envelope = std::isfinite (e) ? e : 0.0f;

    const std::pair<int, int> modulated[] { { mixIndex, mixModIndex }, { resIndex, resModIndex },
                                            { lfoFreqIndex, lfoFreqModIndex }, { lfoAmpIndex, lfoAmpModIndex } };
    for (size_t k = 0; k < std::size (modulated); ++k)
    {
        // The frame has already run this block's MIDI and automators (once: a second pass would
        // run automators at twice their rate); only the new modulation targets move with the piece.
        auto* p = getControlParameter (modulated[k].first);
        p->modDepth = getControlParameter (modulated[k].second)->getPlainValue() / 100.0f;
        modulate (*p, restingAtZero[k], n);
    }
    const float c = getControlParameter (freqModIndex)->getPlainValue() / 100.0f * envelope;
    filter.externalModulation = std::abs (c) < cutoffGate ? 0.0f : 2.0f * c;

    processEmbeddedUnit (filter, block, midi);
}

void MadModProcessor::modulate (MidiParam& p, bool& resting, int n) noexcept
{
    const float target = envelope * p.modDepth;
    const bool settled = p.isModulating() && ! p.modEnding && ! p.modOffset.isRamping();
    if (settled && LinearRamp::approximatelyEqual (target, p.modOffset.target))
    {
        // Nothing would move: setting the same target and advancing a finished ramp only
        // re-stores the value in force. Without depth, the modulation ends instead, so the
        // frame stops applying it every block; the value in force stays the base.
        if (p.modDepth == 0.0f && p.modOffset.target == 0.0f)
        {
            p.endMod (false);
            resting = true;
        }
        return;
    }

    if (! p.isModulating())
    {
        if (resting && p.modDepth == 0.0f)
            return; // at rest at its base, as a depth-0 modulation would leave it
        if (resting)
        {
            // A modulation that ended at rest starts again from its base and ramps, as one
            // left running at an offset of 0 would.
            p.setMod (0.0f);
        }
    }
    resting = false;
    p.setMod (envelope);
    p.advanceModulation (n);
}

//==============================================================================
juce::Component* MadModProcessor::createNativeUI()
{
    return new MadModUI (this);
}

void MadModProcessor::saveScene (juce::ValueTree tree)
{
    filter.saveToTree (tree);
    follower.saveToTree (tree);
}

void MadModProcessor::loadScene (juce::ValueTree tree)
{
    filter.loadFromTree (tree);
    follower.loadFromTree (tree);

    getControlParameter (freqModIndex)->setRange (-100.0f, 100.0f);

    auto& base = getControlParameter (baseIndex)->getSharedValue()->getActiveProps();
    base.fullRange.skew = base.currentRange.skew = baseSkew;
    base.fullRange.symmetricSkew = base.currentRange.symmetricSkew = false;

    EnvFollowerProcessor::shapeThreshold (*getControlParameter (thresholdIndex));
}
