/*
 * Turns the input into a fully wet, LFO-swept delay signal. Each block reads the measure and lends
 * the LFO the play head, then runs in pieces no longer than the prepared length. A piece reads its
 * controls, sweeps the delay into a wet buffer, stores the feedback, widens the result, moves the
 * delay on and overwrites the input. The delay and the LFO share one prepared length, which ties
 * their buffers together.
 */
#include "effects/modulation/Vibrato.h"

#include "effects/modulation/ModulationParams.h"
#include "effects/modulation/VibratoUI.h"

namespace
{
constexpr float shortestDepthMs = 0.05f, longestDepthMs = 10.0f, unquantisedDepthMs = 5.0f;
/** "Depth" in measures: 1/256 .. 1/2, a quarter at mid travel. */
constexpr float shortestDepthMeasure = 1.0f / 256.0f, longestDepthMeasure = 0.5f, depthMeasureSkew = 0.988724f,
                initialDepthMeasure = 0.25f;
// Percent, divided by 100 in processPiece: at most half of the signal is fed back.
constexpr float longestFeedback = 50.0f, initialFeedback = 5.0f;
/** "Freq" in measures: 1/64 .. 2 measures per cycle, linear. */
constexpr float shortestCycle = 1.0f / 64.0f, longestCycle = 2.0f, initialCycle = 0.25f;
constexpr float widestSpread = 200.0f, initialSpread = 150.0f;
} // namespace

// The order of registration must match ParamIndex, Mix as 0 to Spread as 5, because processPiece
// and the shared editor look parameters up by number.
VibratoProcessor::VibratoProcessor()
    : InternalPlugin (stereoEffectBuses())
{
    pluginType = typeCode;
    if (enabledParam.getPlainValue() != 1.0f)
        enabledParam.setParamValue (1.0f);

    // Both channels sweep together, and the LFO band-limits its own steps.
    lfo.generator.setWaveType (WaveGenerator::sine);
    lfo.generator.stereo = false;

    addParam (new MidiParam ("Mix", mixParam));

    auto* depth = ModulationParams::addRanged (*this, "Depth", shortestDepthMs, longestDepthMs, "ms", unquantisedDepthMs);
    juce::NormalisableRange<float> measures (shortestDepthMeasure, longestDepthMeasure);
    // Puts a quarter at mid travel: 0.5 to the power 1 / 0.988724 is about 0.496, and 1/256 +
    // 0.496 x 0.496 is about 0.25.
    measures.skew = depthMeasureSkew;
    depth->setQProps (QuantizeType::beat, measures);
    depth->getSharedValue()->setBeatQuant (BeatQuantizations::common);
    // Set after the beat range is in place, since 0.25 is meant in measures and not in the
    // milliseconds the parameter was added with.
    depth->setParamValue (initialDepthMeasure);

    ModulationParams::addRanged (*this, "Feedback", 0.0f, longestFeedback, "%", initialFeedback);
    ModulationParams::addLfoRate (*this, lfo, shortestCycle, longestCycle, 1.0f, initialCycle);
    ModulationParams::addLfoCopy (*this, lfo, WaveGenProcessor::warpIndex, "Skew");
    ModulationParams::addRanged (*this, "Spread", 0.0f, widestSpread, "%", initialSpread);

    initParams();
}

VibratoProcessor::~VibratoProcessor()
{
    // Called here, while the LFO and this class's scene overrides still exist; in the base
    // destructor both would be gone.
    finishLoadSaveWorker();
}

//==============================================================================
void VibratoProcessor::setPlayHead (juce::AudioPlayHead* head)
{
    ModulationParams::setPlayHeads (*this, lfo, head);
}

void VibratoProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, juce::jmax (1, blockSize));
    // The delay goes first, because its prepared length sizes the LFO and later limits the pieces.
    delay.prepare (sampleRate, blockSize, ModulationParams::currentMeasure (*this));
    lfo.prepareToPlay (sampleRate, delay.getPreparedLength());
}

void VibratoProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    // Read once, so all pieces of a block work with the same measure.
    const int measure = ModulationParams::currentMeasure (*this);
    ModulationParams::lendPlayHead (*this, lfo);

    runFinitePieces (buffer, delay.getPreparedLength(), [&] (int start, int n) { processPiece (buffer, start, n, measure); });
}

void VibratoProcessor::processPiece (juce::AudioBuffer<float>& buffer, int start, int n, int measure) noexcept
{
    delay.followMeasure (measure);

    const double feedback = getControlParameter (feedbackIndex)->getPlainValue() / 100.0;
    // A "Depth" in measures is read as milliseconds too: the stored presets sound as they did.
    const double depthMs = getControlParameter (depthIndex)->getPlainValue();
    const float spread = getControlParameter (spreadIndex)->getPlainValue() / 100.0f;

    // Converts milliseconds to samples: a depth of 0.25 at 48000 Hz gives 0.25 x 48000 / 1000 =
    // 12.
    delay.sweep (lfo, buffer, start, n, depthMs * getSampleRate() / 1000.0);

    auto& wet = delay.wet;
    // Stored while the wet signal is still unwidened; after spreadStereo the widening would build
    // up with each pass through the loop. The delay advances only when this piece is done with it.
    delay.storeFeedback (feedback, n);
    spreadStereo (wet, n, spread);
    delay.advance (n);

    // The vibrato's own output is all wet.
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        buffer.copyFrom (c, start, wet, c % 2, 0, n);

    // Follows the copy, so the scope sees the wet output. A mono buffer hands over null for the
    // right channel.
    scope.push (buffer.getReadPointer (0, start), buffer.getNumChannels() > 1 ? buffer.getReadPointer (1, start) : nullptr, n);
}

//==============================================================================
juce::Component* VibratoProcessor::createNativeUI()
{
    return new VibratoUI (this);
}

// Hands the tree to the embedded LFO; loadScene reads it back the same way, so the two must stay
// in step.
void VibratoProcessor::saveScene (juce::ValueTree tree)
{
    lfo.saveToTree (tree);
}

void VibratoProcessor::loadScene (juce::ValueTree tree)
{
    lfo.loadFromTree (tree);
}
