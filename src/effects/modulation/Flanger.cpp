/*
 * Builds the flanger's parameters, splits each block into pieces the delay was prepared for, and
 * mixes each piece from dry and wet. The order within a piece matters because the steps share
 * delay.wet: the sweep fills it, the band limiter works on it, the feedback is stored, the stereo
 * image is widened, and the result goes to the scope and the output. Parameters are read by index,
 * so the constructor must add them in the order of ParamIndex.
 */
#include "effects/modulation/Flanger.h"

#include "effects/modulation/FlangerUI.h"
#include "effects/modulation/ModulationParams.h"

namespace
{
constexpr float shortestDepthMs = 0.025f, longestDepthMs = 10.0f, initialDepthMs = 8.0f;
constexpr float longestFeedback = 50.0f, initialFeedback = 5.0f;
/** "Freq" in measures: 1/64 .. 4 measures per cycle, half a measure at mid travel. */
constexpr float shortestCycle = 1.0f / 64.0f, longestCycle = 4.0f, cycleSkew = 0.32893f, initialCycle = 1.0f;
constexpr float widestSpread = 200.0f, initialSpread = 150.0f;
/** A reset returns "Spread" to 100 %: the wet signal's own image. */
constexpr float spreadDefaultPosition = 0.5f;
} // namespace

FlangerProcessor::FlangerProcessor()
    : InternalPlugin (stereoEffectBuses())
{
    pluginType = typeCode;
    if (enabledParam.getPlainValue() != 1.0f)
        enabledParam.setParamValue (1.0f);

    lfo.generator.setWaveType (WaveGenerator::sine);
    lfo.generator.stereo = true;
    lfo.generator.blepMode = 1;

    addParam (new MidiParam ("Mix", mixParam))->setParamValue (100.0f);

    auto* depth = ModulationParams::addLfoCopy (*this, lfo, WaveGenProcessor::ampIndex, "Depth");
    depth->setQProps (QuantizeType::unquantised, { shortestDepthMs, longestDepthMs });
    depth->setUnits ("ms");
    depth->setParamValue (initialDepthMs);

    ModulationParams::addRanged (*this, "Feedback", 0.0f, longestFeedback, "%", initialFeedback);
    ModulationParams::addLfoRate (*this, lfo, shortestCycle, longestCycle, cycleSkew, initialCycle);
    ModulationParams::addLfoCopy (*this, lfo, WaveGenProcessor::warpIndex, "Warp");
    // A new unit opens at 150 %, while the default below is a position from 0 to 1: 0.5 of the 0
    // to 200 range is 100 %.
    auto* spread = ModulationParams::addRanged (*this, "Spread", 0.0f, widestSpread, "%", initialSpread);
    spread->getSharedValue()->getActiveProps().defaultValue = spreadDefaultPosition;

    scope.left.setTotalSize (scopeQueueSize);
    scope.right.setTotalSize (scopeQueueSize);
    initParams();
}

FlangerProcessor::~FlangerProcessor()
{
    finishLoadSaveWorker();
}

//==============================================================================
void FlangerProcessor::setPlayHead (juce::AudioPlayHead* head)
{
    ModulationParams::setPlayHeads (*this, lfo, head);
}

void FlangerProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, juce::jmax (1, blockSize));
    // The delay must be prepared before the LFO, which is given the length the delay reports; the
    // same length limits the pieces in processBlock_internal.
    delay.prepare (sampleRate, blockSize, ModulationParams::currentMeasure (*this));
    bandLimiter.clear();
    lfo.prepareToPlay (sampleRate, delay.getPreparedLength());
}

void FlangerProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    // Read once, so the pieces of a long block share one measure.
    const int measure = ModulationParams::currentMeasure (*this);
    ModulationParams::lendPlayHead (*this, lfo);

    runFinitePieces (buffer, delay.getPreparedLength(), [&] (int start, int n) { processPiece (buffer, start, n, measure); });
}

void FlangerProcessor::processPiece (juce::AudioBuffer<float>& buffer, int start, int n, int measure) noexcept
{
    const double fsMaster = sharedData->getSampleRate();
    delay.followMeasure (measure);

    // Percent becomes a gain: the top setting of 50 gives 0.5, which keeps the feedback below 1.
    const double feedback = getControlParameter (feedbackIndex)->getPlainValue() / 100.0;
    const double depthMs = getControlParameter (depthIndex)->getPlainValue();
    const float spread = getControlParameter (spreadIndex)->getPlainValue() / widestSpread;

    // Milliseconds become samples: 8 ms at 48000 Hz is 8 * 48000 / 1000 = 384.
    delay.sweep (lfo, buffer, start, n, depthMs * fsMaster / 1000.0);

    auto& wet = delay.wet;
    bandLimiter.process (lfo.generator, WetStepBandLimiter::timeScaleFor (ModulationParams::lfoHz (lfo.generator), getSampleRate()),
                         wet, n);
    // Stored before the widening below, so Spread does not build up with each pass through the
    // delay.
    delay.storeFeedback (feedback, n);
    // Spread was divided by 200, so the factor is 1.0 at 100 % and 1.5 at 150 %.
    spreadStereo (wet, n, 2.0f * spread);
    delay.advance (n);
    scope.push (wet.getReadPointer (0), wet.getReadPointer (1), n);

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        float* out = buffer.getWritePointer (c, start);
        juce::FloatVectorOperations::multiply (out, dryGain, n);
        // Wet is read for two channels only; a third channel onwards keeps just its scaled dry
        // signal.
        if (c < 2)
            juce::FloatVectorOperations::addWithMultiply (out, wet.getReadPointer (c), wetGain, n);
    }
}

//==============================================================================
juce::Component* FlangerProcessor::createNativeUI()
{
    return new FlangerUI (this);
}

void FlangerProcessor::saveScene (juce::ValueTree tree)
{
    lfo.saveToTree (tree);
}

void FlangerProcessor::loadScene (juce::ValueTree tree)
{
    lfo.loadFromTree (tree);
}
