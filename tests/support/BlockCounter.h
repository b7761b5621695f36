#pragma once

// What tests of audio devices wait on: the blocks a device hands over, counted on its own thread,
// and a wait that only a hang bounds.

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <functional>

namespace rondivo::test
{
/** An audio callback that counts the blocks it is handed and leaves its outputs silent (a device
    manager adds what every callback but its first writes). */
struct BlockCounter : juce::AudioIODeviceCallback
{
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        for (int c = 0; c < numOutputs; ++c)
            if (outputs[c] != nullptr)
                juce::FloatVectorOperations::clear (outputs[c], numSamples);
        ++blocks;
    }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    std::atomic<int> blocks { 0 };
};

/** Waits, without running the message loop, until the condition holds; false only when it does
    not within a minute, which ends a hung run (the machine may be loaded). */
inline bool waitFor (const std::function<bool()>& condition)
{
    const auto end = juce::Time::getMillisecondCounter() + 60000u;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep (2);
    }
    return true;
}
} // namespace rondivo::test
