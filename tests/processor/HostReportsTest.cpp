// What one instance's host hears and sets while another instance of the same process loads a
// state: nothing of it. Both instances run as a VST3 host with its transport standing runs them,
// the case in which a host may hand a report told before a load back after it.

#include "params/HostStateLock.h"
#include "params/MidiParam.h"
#include "processor/PluginProcessor.h"
#include "params/ParamTestHost.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using rondivo::test::HostEar;
using rondivo::test::pumpMessages;
using rondivo::test::pumpUntil;

namespace
{
std::unique_ptr<RondivoProcessor> makeVst3Unit()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    auto unit = std::make_unique<RondivoProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    unit->setAsMasterProcessor();
    unit->initParams();
    return unit;
}

MidiParam* hostParameter (RondivoProcessor& unit, const juce::String& name)
{
    for (auto* p : unit.getParameters())
        if (p->getName (32) == name)
            return dynamic_cast<MidiParam*> (p);
    return nullptr;
}
} // namespace

TEST (HostReports, ALoadInOneInstanceLeavesAnothersSetsAndReportsAsTheyWere)
{
    // A VST3 host's transport stands: its controller then passes a set on to the processor at once.
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
        rondivo::test::ParamTestHost standing;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        followHostTransport (standing);
    }
    auto loading = makeVst3Unit();
    auto other = makeVst3Unit();
    ASSERT_TRUE (loading->waitForLoadSaveIdle (5000));
    ASSERT_TRUE (other->waitForLoadSaveIdle (5000));
    pumpMessages (50);

    juce::MemoryBlock state;
    loading->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    struct Case { const char* what; bool loadElsewhere; };
    const Case cases[] = {
        { "no load anywhere", false },
        { "a load in the other instance", true },
    };
    for (const auto& c : cases)
    {
        auto* button = hostParameter (*other, "Play 1");
        ASSERT_NE (button, nullptr);
        button->setValue (0.0f);
        pumpMessages (30);
        HostEar ear (*button);

        // A set the button snaps to 0 is reported; then the unit moves the button itself, and
        // before it has told its host, the host sets the value it was told.
        button->setValue (0.3f);
        ASSERT_TRUE (pumpUntil ([&] { return ear.valueMessages == 1; })) << c.what;
        ASSERT_FLOAT_EQ (ear.lastValue, 0.0f) << c.what;
        button->updateValue (1.0f, false, 0.0);
        if (c.loadElsewhere)
            loading->setStateInformation (state.getData(), (int) state.getSize());
        button->setValue (0.0f);

        EXPECT_FLOAT_EQ (button->getValue(), 0.0f) << c.what << ": the host's set was not taken";
        pumpMessages (50);
        EXPECT_FLOAT_EQ (button->getValue(), 0.0f) << c.what << ": the host's set did not stay";
        EXPECT_FLOAT_EQ (ear.lastValue, 0.0f) << c.what << ": the host was last told another value than its set";
    }
}
