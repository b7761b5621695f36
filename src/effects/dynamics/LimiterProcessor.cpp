/*
 * Runs three compressors and a peak ceiling in series as one effect. The constructor publishes
 * linked copies of selected stage parameters, then fixes the compressor stage's settings and gives
 * the other two stages their modes. Preparation readies the stages and the ceiling before the
 * latency is reported. Each block then passes through one shared buffer, changed in place, and the
 * enabled switch decides whether the stages run at all.
 */
#include "effects/dynamics/LimiterProcessor.h"

#include "effects/dynamics/LimiterUI.h"

namespace
{
/** The compressor stage's settings, fixed at construction. */
constexpr float compAttackMs = 1.0f, compThresholdDb = -15.0f, compRatio = 0.6f, compReleaseMs = 70.0f,
                compLookaheadMs = 0.0f, compWindow = 256.0f, compKnee = 0.7f, compSoftClip = 1.0f;

/** Each stage exposes these four parameters, in this order. */
constexpr int stageParams[] { CompressorProcessor::thresholdIndex, CompressorProcessor::ratioIndex,
                              CompressorProcessor::attackIndex, CompressorProcessor::releaseIndex };
} // namespace

LimiterProcessor::LimiterProcessor()
    : InternalPlugin (stereoEffectBuses())
{
    pluginType = typeCode;
    if (enabledParam.getPlainValue() != 1.0f)
        enabledParam.setParamValue (1.0f);

    // The order of the addParam() calls matters: LimiterControls takes parameters 1 to 12 as three
    // groups of four knobs and gives Pregain and Post Gain no place.
    auto* preGain = addParam (new MidiParam (*compressorStage.getControlParameter (CompressorProcessor::preGainIndex)));
    preGain->updateValue (0.0f, true, 0.0);
    preGain->setName ("Pregain");

    // This is the order of the knob rows and colours in the UI, not the processing order, which
    // puts the gate before the expander.
    const std::pair<const char*, CompressorProcessor*> stages[] {
        { "Comp", &compressorStage }, { "Exp", &expanderStage }, { "Gate", &gateStage }
    };
    for (const auto& [prefix, stage] : stages)
        for (int index : stageParams)
        {
            auto* source = stage->getControlParameter (index);
            addParam (new MidiParam (juce::String (prefix) + " " + source->getName (100), *source));
        }

    // Linked to the compressor stage, which runs first, so it is not a gain at the end of the
    // chain.
    auto* postGain = addParam (new MidiParam (*compressorStage.getControlParameter (CompressorProcessor::postGainIndex)));
    postGain->setName ("Post Gain");

    // The stages keep the settings given here; none loads a default preset of its own.
    for (auto* stage : { &compressorStage, &expanderStage, &gateStage })
        stage->loadDefaultPresetOnStart = false;

    // Values are in plain units, not normalised. Only the compressor stage is set here.
    setStageValue (compressorStage, CompressorProcessor::attackIndex, compAttackMs);
    setStageValue (compressorStage, CompressorProcessor::thresholdIndex, compThresholdDb);
    setStageValue (compressorStage, CompressorProcessor::ratioIndex, compRatio);
    setStageValue (compressorStage, CompressorProcessor::releaseIndex, compReleaseMs);
    setStageValue (compressorStage, CompressorProcessor::lookaheadIndex, compLookaheadMs);
    setStageValue (compressorStage, CompressorProcessor::windowIndex, compWindow);
    setStageValue (compressorStage, CompressorProcessor::kneeIndex, compKnee);
    setStageValue (compressorStage, CompressorProcessor::softClipIndex, compSoftClip);
    setStageValue (compressorStage, CompressorProcessor::autoReleaseIndex, 1.0f);

    // The mode is stored directly, not through a parameter, so each stage's dirty flag is raised
    // by hand, after the new mode is in place.
    expanderStage.compressorMode = DynamicsGainComputer::raiseUp;
    gateStage.compressorMode = DynamicsGainComputer::expandDown;
    expanderStage.gainCurveDirty = true;
    gateStage.gainCurveDirty = true;

    initParams();
}

LimiterProcessor::~LimiterProcessor() = default;

// Writes only when the value differs, so a setting already in place triggers no parameter change.
void LimiterProcessor::setStageValue (CompressorProcessor& stage, int index, float plainValue)
{
    auto* param = stage.getControlParameter (index);
    if (param->getPlainValue() != plainValue)
        param->setParamValue (plainValue);
}

void LimiterProcessor::setPlayHead (juce::AudioPlayHead* playHead)
{
    // A null play head is ignored, leaving the unit and its stages with the one they had.
    if (playHead == nullptr)
        return;

    InternalPlugin::setPlayHead (playHead);
    for (auto* stage : { &compressorStage, &expanderStage, &gateStage })
        stage->setPlayHead (playHead);
}

void LimiterProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    for (auto* stage : { &compressorStage, &expanderStage, &gateStage })
        stage->prepareToPlay (sampleRate, blockSize);
    // The ceiling learns the sample rate before its latency is read. The stages add nothing to the
    // reported figure.
    ceilingStage.prepare (sampleRate);
    setLatencySamples (ceilingStage.getLatency());
}

void LimiterProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Read once per block, so the stages and the ceiling act on the same state even if the switch
    // moves meanwhile.
    const bool enabled = enabledParam.getPlainValue() != 0.0f;

    // Compress, gate, then expand: each stage hears the one before.
    if (enabled)
        for (auto* stage : { &compressorStage, &gateStage, &expanderStage })
            stage->processBlock (buffer, midi);

    // Switched off, the ceiling only delays: the latency the host makes up for stays true.
    ceilingStage.process (buffer, enabled);
}

// Takes the longest stage tail, not their sum, and adds ten ceiling release times converted from
// milliseconds. If the longest were 0.5 s and the release 100 ms, the result would be 1.5 s.
double LimiterProcessor::getSilentTailSeconds() const
{
    double stages = 0.0;
    for (auto* stage : { &compressorStage, &gateStage, &expanderStage })
        stages = juce::jmax (stages, stage->getSilentTailSeconds());
    return stages + 10.0 * PeakCeiling::releaseMs / 1000.0;
}

juce::Component* LimiterProcessor::createNativeUI()
{
    // No pointer is kept here, so deleting the component falls to the caller. It holds a pointer
    // back to this processor and must not outlive it.
    return new LimiterUI (this);
}
