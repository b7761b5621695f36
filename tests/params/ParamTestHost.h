#pragma once

#include <atomic>

#include "params/MidiParam.h"
#include "params/ParamClock.h"

#include "support/BareProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace rondivo::test
{
/** A bare processor that registers parameters with itself, as a host wrapper sees them. */
class ParamTestHost : public BareProcessor<juce::AudioProcessor>
{
public:
    ParamTestHost() = default;

    /** Registers (and takes ownership of) a parameter. */
    MidiParam* add (MidiParam* p)
    {
        addParameter (p);
        return p;
    }

    const juce::String getName() const override { return "ParamTestHost"; }
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    bool producesMidi() const override { return false; }
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

/** Counts what a host hears from one parameter. */
struct HostEar : juce::AudioProcessorParameter::Listener
{
    explicit HostEar (juce::AudioProcessorParameter& p) : param (p) { param.addListener (this); }
    ~HostEar() override { param.removeListener (this); }

    void parameterValueChanged (int, float newValue) override
    {
        ++valueMessages;
        lastValue = newValue;
    }

    void parameterGestureChanged (int, bool starting) override
    {
        (starting ? gestureStarts : gestureEnds)++;
    }

    juce::AudioProcessorParameter& param;
    int valueMessages = 0, gestureStarts = 0, gestureEnds = 0;
    float lastValue = -1.0f;
};

/** A settable millisecond clock for the parameters, restored when it goes. */
struct FakeParamClock
{
    FakeParamClock() { ParamClock::setSource (&read); now() = 1000; }
    ~FakeParamClock() { ParamClock::setSource (nullptr); }

    /** Atomic: the tests move it on one thread while parameters set on another read it. */
    static std::atomic<juce::uint32>& now()
    {
        static std::atomic<juce::uint32> ms { 1000 };
        return ms;
    }
    void advance (juce::uint32 ms) { now() += ms; }

private:
    static juce::uint32 read() { return now(); }
};
} // namespace rondivo::test
