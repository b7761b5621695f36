#pragma once

#include "params/MidiParam.h"
#include "params/ObjectWithParamArray.h"
#include "params/ParamShaping.h"

#include <cmath>

/** Small helpers the effects build their parameter tables with. */
namespace EffectParams
{
/** Adds a plain parameter over lo..hi (travel skewed by `skew`) with its units, starting at
    `initial`, and resetting to the normalised `defaultPosition`. */
inline MidiParam* addRanged (ObjectWithParamArray& unit, const juce::String& id, float lo, float hi, const juce::String& units,
                             float initial, float defaultPosition, float skew = 1.0f)
{
    auto* p = unit.addParam (new MidiParam (id, juce::NormalisableRange<float> (0.0f, 1.0f)));
    p->setQProps (QuantizeType::unquantised, juce::NormalisableRange<float> (lo, hi, 0.0f, skew));
    p->setUnits (units);
    p->getSharedValue()->getActiveProps().defaultValue = defaultPosition;
    p->setParamValue (initial);
    return p;
}

/** Gives a parameter a beat-quantised form over lo..hi measures, in force from now on. */
inline void addMeasureForm (MidiParam& p, float lo, float hi, float skew, int beatMode)
{
    p.setQProps (QuantizeType::beat, juce::NormalisableRange<float> (lo, hi, 0.0f, skew));
    p.getSharedValue()->setBeatQuant (beatMode);
}
} // namespace EffectParams
