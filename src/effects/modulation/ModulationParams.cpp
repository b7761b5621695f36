/*
 * Builds the parameters of effects that own an LFO, and keeps effect and LFO on the same play
 * head. Ranges are set before initial values, so a value is given in the parameter's own units or
 * measures.
 */
#include "effects/modulation/ModulationParams.h"

#include "framework/MeasureRing.h"

namespace ModulationParams
{
MidiParam* addLfoRate (InternalPlugin& unit, WaveGenProcessor& lfo, float shortest, float longest, float skew, float initial)
{
    auto* freq = unit.addParam (new MidiParam ("Freq", *lfo.getControlParameter (WaveGenProcessor::freqIndex)));
    juce::NormalisableRange<float> measures (shortest, longest);
    measures.skew = skew;
    freq->setQProps (QuantizeType::beat, measures);
    freq->getSharedValue()->setBeatQuant (BeatQuantizations::common);
    freq->setParamValue (initial);
    return freq;
}

MidiParam* addRanged (InternalPlugin& unit, const juce::String& id, float min, float max, const juce::String& units,
                      float initial)
{
    auto* p = unit.addParam (new MidiParam (id, juce::NormalisableRange<float> (0.0f, 1.0f)));
    p->setRange (min, max);
    p->setUnits (units);
    p->setParamValue (initial);
    return p;
}

MidiParam* addLfoCopy (InternalPlugin& unit, WaveGenProcessor& lfo, int lfoIndex, const juce::String& shownAs)
{
    auto& source = *lfo.getControlParameter (lfoIndex);
    // The copy keeps the source's ID and changes only the shown name, so copying one LFO parameter
    // twice into a unit would repeat an ID.
    auto* copy = unit.addParam (new MidiParam (source.getParameterID(), source));
    copy->setName (shownAs);
    return copy;
}

int currentMeasure (const InternalPlugin& unit) noexcept
{
    return MeasureRing::measureLength (unit.sharedData->getSampleRate(), unit.sharedData->playHead.getStoredPosition());
}

void setPlayHeads (InternalPlugin& unit, WaveGenProcessor& lfo, juce::AudioPlayHead* head)
{
    if (head == nullptr)
        return;
    // The qualified call skips any override in the unit's class, so an override may call this
    // function without recursing.
    if (head != unit.getPlayHead())
        unit.InternalPlugin::setPlayHead (head);
    if (head != lfo.getPlayHead())
        lfo.setPlayHead (head);
}

void lendPlayHead (InternalPlugin& unit, WaveGenProcessor& lfo)
{
    // Only fills a gap: a play head the LFO already has is kept.
    if (lfo.getPlayHead() == nullptr && unit.getPlayHead() != nullptr)
        lfo.setPlayHead (unit.getPlayHead());
}

double lfoHz (const WaveGenerator& generator) noexcept
{
    // The angle delta is in radians per sample: 0.001 at 48000 Hz is 48 radians a second, about
    // 7.64 Hz.
    return generator.currentAngleDelta * (double) generator.sampleRate / juce::MathConstants<double>::twoPi;
}
} // namespace ModulationParams
