#include "effects/modulation/RingMod.h"

#include "effects/EmbeddedUnit.h"
#include "effects/modulation/ModulatedDelay.h"
#include "effects/modulation/RingModUI.h"

namespace
{
/** The carrier's "Freq" in measures: 1/256 .. 2 per cycle, a quarter at mid travel. */
constexpr float shortestCycle = 1.0f / 256.0f, longestCycle = 2.0f, cycleSkew = 0.3311369f, initialCycle = 1.0f;
constexpr int allSemitones = 4095;
constexpr float quietestCarrierDb = -80.0f;
constexpr int carrierOvertoneDepth = 8;

/** Member settings a fresh ring modulator starts from (normalised unless said). */
constexpr float flangerFeedbackStart = 0.2f, flangerDepthStart = 0.03f, flangerSpreadPlain = 1.0f;
constexpr float filterResPlain = 1.2f, chorusDepthStart = 0.66f;

/** A section's parameter under a name of its own, shown with that name too. */
MidiParam* addSectionCopy (InternalPlugin& owner, const juce::String& id, MidiParam& source)
{
    auto* copy = owner.addParam (new MidiParam (id, source));
    copy->setName (id);
    return copy;
}

/** A view of the first `channels` channels of a buffer from `start` on, n samples (no allocation). */
juce::AudioBuffer<float> viewOf (juce::AudioBuffer<float>& b, int channels, int start, int n)
{
    return juce::AudioBuffer<float> (b.getArrayOfWritePointers(), channels, start, n);
}
} // namespace

RingModProcessor::RingModProcessor()
    : InternalPlugin (stereoEffectBuses())
{
    pluginType = typeCode;
    carrierBuffer.setSize (2, initialBufferLength);
    work.setSize (2, initialBufferLength);
    carrierBuffer.clear();
    work.clear();
    configureCarrier();

    addParam (new MidiParam (enabledParam));
    addParam (new MidiParam (mixParam));
    for (int i : { WaveGenProcessor::freqIndex, WaveGenProcessor::warpIndex, WaveGenProcessor::phaseIndex,
                   WaveGenProcessor::toneIndex, WaveGenProcessor::toneDepthIndex })
        addParam (new MidiParam (*carrier.getControlParameter (i)));

    addSectionCopy (*this, "Flanger Enable", flanger.enabledParam);
    addSectionCopy (*this, "Flanger Mix", *flanger.getControlParameter (FlangerProcessor::mixIndex));
    addSectionCopy (*this, "Flanger F", *flanger.getControlParameter (FlangerProcessor::freqIndex));
    addSectionCopy (*this, "Flanger Feedback", *flanger.getControlParameter (FlangerProcessor::feedbackIndex));
    addSectionCopy (*this, "Chorus Enable", chorus.enabledParam);
    addSectionCopy (*this, "Chorus Mix", *chorus.getControlParameter (ChorusProcessor::mixIndex));
    addSectionCopy (*this, "Chorus F", *chorus.getControlParameter (ChorusProcessor::freqIndex));
    addSectionCopy (*this, "Chorus Depth", *chorus.getControlParameter (ChorusProcessor::depthIndex));
    addSectionCopy (*this, "Filter Enable", filter.enabledParam);
    addSectionCopy (*this, "Filter Mix", *filter.getControlParameter (AutoFilterProcessor::mixIndex));
    addSectionCopy (*this, "Filter F", *filter.getControlParameter (AutoFilterProcessor::freqIndex));
    addSectionCopy (*this, "Filter Res", *filter.getControlParameter (AutoFilterProcessor::resIndex));

    flanger.getControlParameter (FlangerProcessor::mixIndex)->setValue (1.0f);
    flanger.getControlParameter (FlangerProcessor::feedbackIndex)->setValue (flangerFeedbackStart);
    flanger.getControlParameter (FlangerProcessor::depthIndex)->setValue (flangerDepthStart);
    flanger.getControlParameter (FlangerProcessor::spreadIndex)->setParamValue (flangerSpreadPlain);
    filter.getControlParameter (AutoFilterProcessor::mixIndex)->setValue (1.0f);
    filter.getControlParameter (AutoFilterProcessor::resIndex)->setParamValue (filterResPlain);
    chorus.getControlParameter (ChorusProcessor::stereoIndex)->setParamValue (1.0f);
    chorus.parameterValueChanged (ChorusProcessor::stereoIndex, 1.0f);
    chorus.getControlParameter (ChorusProcessor::depthIndex)->setValue (chorusDepthStart);

    // Only the ring modulator loads a default preset; its sections start switched off.
    for (InternalPlugin* section : { (InternalPlugin*) &flanger, (InternalPlugin*) &chorus, (InternalPlugin*) &filter })
    {
        section->loadDefaultPresetOnStart = false;
        section->enabledParam.setParamValue (0.0f);
    }

    scopeQueue.setTotalSize (scopeQueueSize);
    initParams();
}

RingModProcessor::~RingModProcessor()
{
    finishLoadSaveWorker();
}

void RingModProcessor::configureCarrier()
{
    auto& g = carrier.generator;
    g.setWaveType (WaveGenerator::sine);
    g.stereo = true; // the right carrier channel is the left one negated
    g.blepOvertoneDepth = carrierOvertoneDepth;
    carrier.getControlParameter (WaveGenProcessor::toneDepthIndex)->setParamValue ((float) carrierOvertoneDepth);

    auto* freq = carrier.getControlParameter (WaveGenProcessor::freqIndex);
    auto& freqValue = *freq->getSharedValue();
    freqValue.setPitchQuant (allSemitones);
    freqValue.getActiveProps().fullRange.skew = 1.0f;
    juce::NormalisableRange<float> measures (shortestCycle, longestCycle);
    measures.skew = cycleSkew;
    freq->setQProps (QuantizeType::beat, measures);
    freqValue.setBeatQuant (BeatQuantizations::straight);
    freq->setParamValue (initialCycle);

    // The carrier at full level: "Amp" in decibels is read as a gain.
    auto* amp = carrier.getControlParameter (WaveGenProcessor::ampIndex);
    amp->setQProps (QuantizeType::unquantised, { quietestCarrierDb, 0.0f });
    amp->setRange (quietestCarrierDb, 0.0f);
    amp->setUnits ("dB");
    amp->setParamValue (0.0f);
}

//==============================================================================
void RingModProcessor::setPlayHead (juce::AudioPlayHead* head)
{
    if (head == nullptr)
        return;
    if (head != getPlayHead())
        InternalPlugin::setPlayHead (head);
    for (InternalPlugin* member : { (InternalPlugin*) &carrier, (InternalPlugin*) &filter, (InternalPlugin*) &flanger,
                                    (InternalPlugin*) &chorus })
        if (head != member->getPlayHead())
            member->setPlayHead (head);
}

void RingModProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    preparedLength = juce::jmax (1, blockSize);
    setPlayConfigDetails (2, 2, sampleRate, preparedLength);
    filter.prepareToPlay (sampleRate, preparedLength);
    for (auto* b : { &carrierBuffer, &work })
        if (b->getNumChannels() != 2 || b->getNumSamples() != preparedLength)
            b->setSize (2, preparedLength);
    carrier.prepareToPlay (sampleRate, preparedLength);
    flanger.prepareToPlay (sampleRate, preparedLength);
    chorus.prepareToPlay (sampleRate, preparedLength);
}

void RingModProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    runFinitePieces (buffer, preparedLength, [&] (int start, int n) { processPiece (buffer, start, n); });
}

void RingModProcessor::processPiece (juce::AudioBuffer<float>& buffer, int start, int n) noexcept
{
    const int channels = juce::jmin (buffer.getNumChannels(), 2);

    // The carrier is this unit's own oscillator: the frame around this block already meters,
    // keeps the dry signal and guards loading, so the carrier runs without a frame of its own,
    // its parameters' automation and modulation moved as its frame would move them.
    auto carrierBlock = viewOf (carrierBuffer, 2, 0, n);
    if (carrier.getPlayHead() != nullptr && carrier.getSampleRate() > 0.0)
    {
        carrier.processMidiAndAutomation (n, noMidi);
        carrier.processInternal (n);
        for (int c = 0; c < 2; ++c)
            carrierBlock.copyFrom (c, 0, carrier.outputBuffer, c, 0, n);
    }
    else
    {
        carrierBlock.clear();
    }

    auto workBlock = viewOf (work, channels, 0, n);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::multiply (workBlock.getWritePointer (c), buffer.getReadPointer (c, start),
                                               carrierBlock.getReadPointer (c), n);

    for (InternalPlugin* section : { (InternalPlugin*) &flanger, (InternalPlugin*) &chorus, (InternalPlugin*) &filter })
    {
        if (section->enabledParam.getPlainValue() == 0.0f)
            continue;
        // The sections are parts of this unit: its own frame meters and guards the block.
        processEmbeddedUnitMixed (*section, workBlock, noMidi);
    }

    feedScope (n);

    for (int c = 0; c < channels; ++c)
        buffer.copyFrom (c, start, workBlock, c, 0, n);
}

void RingModProcessor::feedScope (int n) noexcept
{
    // Gathered and queued a batch at a time: each queue write is a fenced store.
    constexpr int batch = 32;
    float values[batch];
    int count = 0;
    const float* carrierLeft = carrierBuffer.getReadPointer (0);
    const float* result = work.getReadPointer (0);
    for (int p = scopeCounter; p + scopeStep <= n; p += scopeStep)
    {
        values[count++] = carrierLeft[p] + result[p];
        if (count == batch)
        {
            scopeQueue.writeTo (values, count);
            count = 0;
        }
    }
    scopeQueue.writeTo (values, count);
    scopeCounter = (scopeCounter + n) % scopeStep;
}

//==============================================================================
juce::Component* RingModProcessor::createNativeUI()
{
    return new RingModUI (this);
}

void RingModProcessor::saveScene (juce::ValueTree tree)
{
    carrier.saveToTree (tree);
    flanger.saveToTree (tree);
    chorus.saveToTree (tree);
    filter.saveToTree (tree);
}

void RingModProcessor::loadScene (juce::ValueTree tree)
{
    carrier.loadFromTree (tree);
    flanger.loadFromTree (tree);
    chorus.loadFromTree (tree);
    filter.loadFromTree (tree);

    // A loaded section may have switched its rate between units: show the whole of the new range.
    for (int i : { (int) flangerFreqIndex, (int) chorusFreqIndex })
    {
        auto* p = getControlParameter (i);
        const auto& full = p->getSharedValue()->getFullRange();
        p->setRange (full.start, full.end);
    }
    sendChangeMessage();
}
