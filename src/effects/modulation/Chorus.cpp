/*
 * Thickens the input with a delayed copy whose delay time keeps wavering. Preparing sizes the ring
 * and the wet buffer; each block is then cut into pieces that pass through one fixed chain: input
 * into the ring, LFO wave scaled to sample offsets, ring read around the centre delay, steps
 * smoothed, dry and wet mixed. The write position moves on only after the read, so writing and
 * reading share one piece start. The values for the editor are published last.
 */
#include "effects/modulation/Chorus.h"

#include "effects/modulation/ChorusUI.h"
#include "effects/modulation/ModulationParams.h"

#include <cmath>

namespace
{
constexpr float shortestDelayMs = 10.0f, longestDelayMs = 40.0f, initialDelayMs = 25.0f;
/** "Freq" in measures: 1/8 .. 2 measures per cycle, half a measure at mid travel. */
constexpr float shortestCycle = 0.125f, longestCycle = 2.0f, cycleSkew = 0.430677f, initialCycle = 0.25f;
constexpr float initialDepth = 50.0f;
} // namespace

ChorusProcessor::ChorusProcessor()
    : InternalPlugin (stereoEffectBuses())
{
    pluginType = typeCode;
    wet.setSize (2, initialWetLength);
    wet.clear();
    ring.setSize (2, initialRingLength);
    ring.clear();

    // The LFO stays a sine; its right channel carries the negated wave and its steps are ours.
    lfo.generator.stereo = true;
    lfo.generator.blepMode = 1;

    // The order of these additions must match ParamIndex, because processPiece and
    // parameterValueChanged fetch parameters by those indices.
    addParam (new MidiParam ("Mix", mixParam));

    // The skew follows from log(0.5) / log((0.5 - 0.125) / 1.875) = 0.430677, which puts half a
    // measure at mid travel.
    ModulationParams::addLfoRate (*this, lfo, shortestCycle, longestCycle, cycleSkew, initialCycle);
    ModulationParams::addRanged (*this, "Delay", shortestDelayMs, longestDelayMs, "ms", initialDelayMs);
    auto* depth = ModulationParams::addLfoCopy (*this, lfo, WaveGenProcessor::ampIndex, "Depth");
    depth->setQProps (QuantizeType::unquantised, { 0.0f, 100.0f });
    depth->setUnits ("%");
    depth->setParamValue (initialDepth);

    auto* stereo = addParam (new MidiParam ("Stereo", juce::NormalisableRange<float> (0.0f, 1.0f)));
    stereo->getSharedValue()->integersOnly = true;
    stereo->buttonMode = 1;

    initParams();
}

ChorusProcessor::~ChorusProcessor()
{
    // Must happen here, while lfo still exists, since saveScene and loadScene both use it.
    finishLoadSaveWorker();
}

//==============================================================================
void ChorusProcessor::setPlayHead (juce::AudioPlayHead* head)
{
    if (head != nullptr && head != getPlayHead())
        InternalPlugin::setPlayHead (head);
    lfo.setPlayHead (head);
}

void ChorusProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    preparedLength = juce::jmax (1, blockSize);
    setPlayConfigDetails (2, 2, sampleRate, preparedLength);

    if (wet.getNumChannels() != 2 || wet.getNumSamples() != preparedLength)
        wet.setSize (2, preparedLength);
    // One second of samples, 48000 at 48 kHz, is ample for the longest delay of 40 ms plus a swing
    // of at most 10 ms.
    const int ringLength = juce::jmax (1, (int) sampleRate);
    if (ring.getNumChannels() != 2 || ring.getNumSamples() != ringLength)
        ring.setSize (2, ringLength);
    if (! wet.hasBeenCleared())
        wet.clear();
    if (! ring.hasBeenCleared())
        ring.clear();
    shownRingLength = ring.getNumSamples();

    lfo.prepareToPlay (sampleRate, preparedLength);
}

double ChorusProcessor::masterRate() const noexcept
{
    // Delay times are converted with the shared rate; the rate given to prepare serves only while
    // the shared one is not positive.
    const double shared = sharedData->getSampleRate();
    return shared > 0.0 ? shared : getSampleRate();
}

void ChorusProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // A disabled unit leaves the buffer untouched and also stops feeding the ring and advancing
    // the write position.
    if (enabledParam.getSharedValue() == nullptr || enabledParam.getPlainValue() == 0.0f)
        return;

    const juce::ScopedNoDenormals noDenormals;
    runFinitePieces (buffer, preparedLength, [&] (int start, int n) { processPiece (buffer, start, n); });
}

void ChorusProcessor::processPiece (juce::AudioBuffer<float>& buffer, int start, int n) noexcept
{
    const double fs = masterRate();
    const int ringLength = ring.getNumSamples();
    const int channels = juce::jmin (buffer.getNumChannels(), 2);

    auto* delay = getControlParameter (delayIndex);
    auto* depth = getControlParameter (depthIndex);
    const auto& depthValue = *depth->getSharedValue();
    const double centre = std::trunc (delay->getPlainValue() / 1000.0 * fs);
    const double depthNormalised = depthValue.getFullRange().convertTo0to1 (depthValue.value);
    // Depth scales the lowest selectable delay, not the current one: with a range from 10 ms, half
    // depth at 48 kHz gives 240 samples.
    const double depthLimit = delay->getSharedValue()->getCurrentRange().start * depthNormalised / 1000.0 * fs;
    // At 10 ms and full depth, centre and limit are both 480, so the swing becomes 479 and a wave
    // within plus or minus 1 leaves at least one sample of delay.
    const double swing = centre > depthLimit ? depthLimit : centre - 1.0;

    wet.clear (0, n);

    // The position survives a new prepare, so it can lie beyond a ring that became shorter; the
    // copy is then skipped and the modulo below brings it back in range.
    if (writePosition >= 0 && writePosition < ringLength)
        for (int c = 0; c < channels; ++c)
        {
            const float* in = buffer.getReadPointer (c, start);
            // With 48000 samples, position 47900 and a piece of 512, the first 100 go to the end
            // and the other 412 to the start.
            const int first = juce::jmin (n, ringLength - writePosition);
            ring.copyFrom (c, writePosition, in, first);
            for (int done = first; done < n; done += ringLength)
                ring.copyFrom (c, 0, in + done, juce::jmin (ringLength, n - done));
        }

    lfo.processInternal (n);
    auto& offsets = lfo.outputBuffer;
    // Scaled in place, turning the wave into offsets in samples for the read below.
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::multiply (offsets.getWritePointer (c), (float) swing, n);

    delayRead.read (resampler, ring, writePosition, centre, offsets.getArrayOfWritePointers(), wet, n);

    const double lfoHz = ModulationParams::lfoHz (lfo.generator);
    bandLimiter.process (lfo.generator, WetStepBandLimiter::timeScaleFor (lfoHz, fs), wet, n);

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        float* out = buffer.getWritePointer (c, start);
        juce::FloatVectorOperations::multiply (out, dryGain, n);
        // Channels past the second get the dry gain but no wet signal.
        if (c < 2)
            juce::FloatVectorOperations::addWithMultiply (out, wet.getReadPointer (c), wetGain, n);
    }

    writePosition = ringLength > 0 ? (writePosition + n) % ringLength : 0;
    shownWritePosition = writePosition;
    shownCentreDelay = (float) delayRead.previousCentre;
    shownLeftOffset = (float) delayRead.previousOffset[0];
}

//==============================================================================
void ChorusProcessor::parameterValueChanged (int index, float)
{
    if (index == stereoIndex)
    {
        auto* stereo = getControlParameter (stereoIndex);
        lfo.generator.stereo = stereo != nullptr && stereo->getSharedValue() != nullptr && stereo->getPlainValue() != 0.0f;
    }
}

juce::Component* ChorusProcessor::createNativeUI()
{
    return new ChorusUI (this);
}

void ChorusProcessor::saveScene (juce::ValueTree tree)
{
    lfo.saveToTree (tree);
}

void ChorusProcessor::loadScene (juce::ValueTree tree)
{
    lfo.loadFromTree (tree);
}
