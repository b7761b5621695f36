#include "params/ParameterAutomator.h"

#include "params/MidiParam.h"

#include <cmath>

namespace
{
ParameterValueObject::Ptr makeValue (float initial, float min, float max, const char* units)
{
    ParameterValueObject::Ptr v (new ParameterValueObject());
    v->setQProps (QuantizeType::unquantised, { min, max });
    v->setUnits (units);
    v->value = initial;
    return v;
}
} // namespace

ParameterAutomator::ParameterAutomator (MidiParam* ownerToDrive)
    : owner (ownerToDrive),
      depthValue (makeValue (50.0f, 0.0f, 100.0f, "%")),
      rateValue (makeValue (1.0f, 0.1f, 10.0f, "Hz")),
      skewValue (makeValue (0.0f, -100.0f, 100.0f, "%")),
      phaseValue (makeValue (0.0f, -180.0f, 180.0f, juce::CharPointer_UTF8 ("\xc2\xb0")))
{
    rateValue->add_PVO_Listener (this);
    skewValue->add_PVO_Listener (this);
    phaseValue->add_PVO_Listener (this);

    if (owner != nullptr)
        baseValue = owner->getNormalisableRange().convertTo0to1 (owner->getPlainValue());
}

ParameterAutomator::~ParameterAutomator()
{
    rateValue->remove_PVO_Listener (this);
    skewValue->remove_PVO_Listener (this);
    phaseValue->remove_PVO_Listener (this);
    masterReference.clear();
}

void ParameterAutomator::setAutomating (bool shouldAutomate)
{
    if (automating.load() == shouldAutomate)
        return;

    automating = shouldAutomate;
    sendChangeMessage();
}

void ParameterAutomator::PVO_Changed (ParameterValueObject&) {}

void ParameterAutomator::processBlock (int, double) {}

void ParameterAutomator::saveTo (juce::ValueTree record) const
{
    record.setProperty ("baseValue", (double) baseValue.load(), nullptr);
    record.setProperty ("enabled", true, nullptr);
    record.setProperty ("phase", (double) phaseValue->value, nullptr);
    record.setProperty ("skew", (double) skewValue->value, nullptr);
}

void ParameterAutomator::loadFrom (const juce::ValueTree& record)
{
    const bool enabled = record.getProperty ("enabled", false);

    const auto base = (float) (double) record.getProperty ("baseValue", 0.5);
    baseValue = std::isfinite (base) ? juce::jlimit (0.0f, 1.0f, base) : 0.5f;

    phaseValue->storeAndNotify ((float) (double) record.getProperty ("phase", 0.0));
    skewValue->storeAndNotify ((float) (double) record.getProperty ("skew", 0.0));

    setAutomating (enabled);
    sendChangeMessage();
}
