/*
 * Turns the knob's decibels into a linear factor once a block and ramps the buffer from the
 * previous block's factor to the new one; lastGain carries the end of one ramp to the start of the
 * next, so the level makes no step between blocks.
 */
#include "effects/GainProcessor.h"

#include "effects/GainUI.h"
#include "params/ParamShaping.h"

#include <cmath>

namespace
{
constexpr float minDb = -100.0f, maxDb = 24.0f;

/** Puts 0 dB at the middle of the knob's travel. */
const float gainSkew = (float) (std::log (0.5) / std::log ((0.0 - minDb) / (maxDb - minDb)));
} // namespace

GainProcessor::GainProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = typeCode;

    addParam (new MidiParam ("Gain", juce::NormalisableRange<float> (0.0f, 1.0f)));

    auto* gain = getControlParameter (0);
    gain->setUnits ("dB");
    gain->setRange (minDb, maxDb);

    auto& props = gain->pvo->getActiveProps();
    props.fullRange.symmetricSkew = false;
    // JUCE raises the share of the range to this power: 0 dB lies at 100/124 = 0.806, the skew is
    // about 3.22, and 0.806^3.22 = 0.5.
    props.fullRange.skew = gainSkew;
    setDefaultPlain (props, 0.0f);
}

GainProcessor::~GainProcessor() = default;

void GainProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    double gain = 1.0;
    if (auto* param = getControlParameter (0); param != nullptr && param->pvo != nullptr)
    {
        const double db = (double) param->pvo->value;
        // The bottom of the range means silence: -100 dB gives 0, not 0.00001; +24 dB gives about
        // 15.8.
        gain = db > (double) minDb ? std::pow (10.0, db / 20.0) : 0.0;
    }

    const int n = buffer.getNumSamples();
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        buffer.applyGainRamp (c, 0, n, (float) lastGain, (float) gain);

    lastGain = gain;
}

juce::Component* GainProcessor::createNativeUI()
{
    return new GainUI (this);
}
