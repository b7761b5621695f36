// Every value of every unit the factory makes comes back from the files the unit writes (a host's
// state and a preset), compared control by control together with the output stage's.

#include "framework/InternalPlugin.h"
#include "framework/globals.h"
#include "support/PreviousReleaseFiles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace rondivo::test;

namespace
{
constexpr int highestTypeCode = 64;

/** A position of its own for control i, spread over the travel away from both ends. */
float positionFor (int i)
{
    const double f = 0.37 + 0.6180339887 * (double) i;
    return (float) (0.05 + 0.9 * (f - std::floor (f)));
}

/** The plain values of a unit's controls by index, then its output stage's "Volume" and "Pan". */
std::vector<float> valuesOf (InternalPlugin& unit)
{
    std::vector<float> values;
    for (int i = 0; i < unit.getNumParams(); ++i)
        values.push_back (unit.getControlParameter (i)->getPlainValue());
    values.push_back (unit.outputNode.volumeParam->getPlainValue());
    values.push_back (unit.outputNode.panParam->getPlainValue());
    return values;
}

juce::String nameOf (InternalPlugin& unit, int index)
{
    if (index >= unit.getNumParams())
        return index == unit.getNumParams() ? "output Volume" : "output Pan";
    auto* p = unit.getControlParameter (index);
    return juce::String (index) + " \"" + p->getName (100) + "\" (" + p->learnerId.toString() + ")";
}

float toleranceFor (InternalPlugin& unit, int index)
{
    auto* p = index < unit.getNumParams() ? unit.getControlParameter (index)
                                          : (index == unit.getNumParams() ? unit.outputNode.volumeParam.get()
                                                                          : unit.outputNode.panParam.get());
    const auto& range = p->getNormalisableRange();
    return 1.0e-4f * std::abs (range.end - range.start) + 1.0e-6f;
}

/** Sets every control (meta controls aside: loads pass them over) and the output stage to
    positions of their own, as a person would; returns where they all stand then. */
std::vector<float> setEveryValue (InternalPlugin& unit)
{
    for (int i = 0; i < unit.getNumParams(); ++i)
        if (auto* p = unit.getControlParameter (i); ! p->isMetaParameter())
            p->updateValue (positionFor (i), true, 0.0);
    unit.outputNode.volumeParam->updateValue (0.31f, true, 0.0);
    unit.outputNode.panParam->updateValue (0.17f, true, 0.0);
    settle (unit);
    return valuesOf (unit);
}

/** Counts and reports the controls of `loaded` that do not stand where `expected` says. */
int expectValues (InternalPlugin& loaded, const std::vector<float>& expected, const char* how)
{
    const auto got = valuesOf (loaded);
    EXPECT_EQ (got.size(), expected.size()) << loaded.getName() << " " << how;
    int wrong = 0;
    for (size_t i = 0; i < std::min (got.size(), expected.size()); ++i)
    {
        const bool meta = (int) i < loaded.getNumParams() && loaded.getControlParameter ((int) i)->isMetaParameter();
        if (meta || std::abs (got[i] - expected[i]) <= toleranceFor (loaded, (int) i))
            continue;
        ++wrong;
        ADD_FAILURE() << loaded.getName() << ", " << how << ": control " << nameOf (loaded, (int) i) << " came back as "
                      << got[i] << ", saved as " << expected[i];
    }
    return wrong;
}

std::unique_ptr<InternalPlugin> freshUnit (int code)
{
    std::unique_ptr<InternalPlugin> unit (InternalPlugin::CreatePluginInstance (code));
    if (unit != nullptr)
        settle (*unit);
    return unit;
}

/** Puts a preset file where the unit finds it by name and loads it. */
void loadPresetFile (InternalPlugin& unit, const juce::File& file, const juce::String& name)
{
    const auto target = unit.getUnitPresetFolder().getChildFile ("User").getChildFile (name + ".fx");
    target.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.copyFileTo (target));
    unit.loadPreset (name);
    ASSERT_TRUE (settle (unit)) << unit.getName();
}
} // namespace

TEST (EveryUnitsValues, ComeBackFromItsHostStateAndItsPreset)
{
    int units = 0;
    for (int code = 0; code <= highestTypeCode; ++code)
    {
        auto unit = freshUnit (code);
        if (unit == nullptr)
            continue;
        ++units;
        const auto saved = setEveryValue (*unit);

        juce::MemoryBlock state;
        unit->getStateInformation (state);
        auto fromState = freshUnit (code);
        fromState->setStateInformation (state.getData(), (int) state.getSize());
        ASSERT_TRUE (settle (*fromState));
        expectValues (*fromState, saved, "host state");

        unit->clearMetaAndState();
        unit->meta.setProperty ("name", "Every Value", nullptr);
        ASSERT_TRUE (unit->saveCurrentPreset()) << unit->getName();
        const auto written = unit->getUnitPresetFolder().getChildFile ("User").getChildFile ("Every Value.fx");
        auto fromPreset = freshUnit (code);
        loadPresetFile (*fromPreset, written, "Every Value");
        expectValues (*fromPreset, saved, "preset");

        unit->getUnitPresetFolder().deleteRecursively();
    }
    EXPECT_EQ (units, 27);
}
