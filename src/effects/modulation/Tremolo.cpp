#include "effects/modulation/Tremolo.h"

#include "effects/modulation/ModulatedDelay.h"
#include "effects/modulation/ModulationParams.h"
#include "effects/modulation/TremoloUI.h"
#include "params/ParamShaping.h"

namespace
{
/** "Freq" in measures: 1/256 .. 1/2 measure per cycle, a quarter at mid travel; ten cycles a bar
    at first. */
constexpr float shortestCycle = 1.0f / 256.0f, longestCycle = 0.5f, cycleSkew = 0.9887238f, initialCycle = 0.1f;
constexpr float initialDepth = 8.0f;
} // namespace

TremoloProcessor::TremoloProcessor()
    : InternalPlugin (stereoEffectBuses())
{
    pluginType = typeCode;
    if (enabledParam.getPlainValue() != 1.0f)
        enabledParam.setParamValue (1.0f);

    // A sine on both channels alike, band-limiting its own edges should the shape change.
    lfo.generator.setWaveType (WaveGenerator::sine);
    lfo.generator.stereo = false;
    lfo.generator.blepMode = 0;

    addParam (new MidiParam ("Mix", mixParam));
    auto* depth = ModulationParams::addLfoCopy (*this, lfo, WaveGenProcessor::ampIndex, "Depth");
    depth->setParamValue (initialDepth);
    setDefaultPlain (depth->getSharedValue()->getActiveProps(), initialDepth);
    // A tenth of a measure lies off the beat grid, which would snap it to an eighth: stored as is.
    ModulationParams::addLfoRate (*this, lfo, shortestCycle, longestCycle, cycleSkew, initialCycle)->getSharedValue()->value = initialCycle;
    ModulationParams::addLfoCopy (*this, lfo, WaveGenProcessor::warpIndex, "Skew");

    initParams();
}

TremoloProcessor::~TremoloProcessor()
{
    finishLoadSaveWorker();
}

void TremoloProcessor::setPlayHead (juce::AudioPlayHead* head)
{
    ModulationParams::setPlayHeads (*this, lfo, head);
}

void TremoloProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    preparedLength = juce::jmax (1, blockSize);
    setPlayConfigDetails (2, 2, sampleRate, preparedLength);
    lfo.prepareToPlay (sampleRate, preparedLength);
}

void TremoloProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    ModulationParams::lendPlayHead (*this, lfo);
    runFinitePieces (buffer, preparedLength, [&] (int start, int n) { processPiece (buffer, start, n); });
}

void TremoloProcessor::processPiece (juce::AudioBuffer<float>& buffer, int start, int n) noexcept
{
    lfo.processInternal (n);

    const auto& depthValue = *getControlParameter (depthIndex)->getSharedValue();
    const float depth = depthValue.getFullRange().convertTo0to1 (depthValue.value);

    const int channels = juce::jmin (buffer.getNumChannels(), 2);
    for (int c = 0; c < channels; ++c)
    {
        // g = 0.5 (lfo + 1 - d), built in the LFO's own buffer, which the next block rewrites.
        float* gain = lfo.outputBuffer.getWritePointer (c);
        juce::FloatVectorOperations::add (gain, 1.0f - depth, n);
        juce::FloatVectorOperations::multiply (gain, 0.5f, n);
        juce::FloatVectorOperations::multiply (buffer.getWritePointer (c, start), gain, n);
    }
}

juce::Component* TremoloProcessor::createNativeUI()
{
    return new TremoloUI (this);
}

void TremoloProcessor::saveScene (juce::ValueTree tree)
{
    lfo.saveToTree (tree);
}

void TremoloProcessor::loadScene (juce::ValueTree tree)
{
    lfo.loadFromTree (tree);
}
