// The silent stand-in audio device that runs the Standalone's audio on machines without a sound
// card: it calls its callback as a driver would, with silent inputs, and stops cleanly.

#include "framework/StandInAudioDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>

namespace
{
// Records what the device hands over. The device calls it from its own thread while the test reads
// the results, hence the atomics. startedAt is a plain double, read straight after start(), so the
// device must have reported its rate by then.
struct CountingCallback : juce::AudioIODeviceCallback
{
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        bool silent = true;
        for (int c = 0; c < numInputs; ++c)
            for (int i = 0; i < numSamples; ++i)
                silent = silent && inputs[c][i] == 0.0f;
        for (int c = 0; c < numOutputs; ++c)
            for (int i = 0; i < numSamples; ++i)
                outputs[c][i] = 1.0f; // dropped by the device, never heard again as input
        // Only ever set, never reset, so a single noisy block is still visible after many silent
        // ones.
        if (! silent)
            noisyInputs = true;
        lastBlock = numSamples;
        inputChannels = numInputs;
        outputChannels = numOutputs;
        // Counted last: a test that sees the fifth block also sees the size and channel counts
        // stored for it.
        ++blocks;
    }
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override { startedAt = device->getCurrentSampleRate(); }
    void audioDeviceStopped() override { stopped = true; }

    std::atomic<int> blocks { 0 }, lastBlock { 0 }, inputChannels { 0 }, outputChannels { 0 };
    std::atomic<bool> noisyInputs { false }, stopped { false };
    double startedAt = 0.0;
};

// Polls every 2 ms until the condition holds or the time is up. The condition is tested before the
// clock, so one that already holds succeeds without sleeping.
bool waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep (2);
    }
    return true;
}
} // namespace

TEST (StandInAudioDevice, CallsBackWithSilentInputsInItsBlockSizeAndStopsCleanly)
{
    StandInAudioDeviceType type;
    EXPECT_EQ (type.getDeviceNames(), juce::StringArray (StandInAudioDeviceType::deviceName));
    EXPECT_EQ (type.createDevice ("some sound card", {}), nullptr) << "it stands in for itself only";

    // createDevice() hands over a raw pointer that the caller owns.
    std::unique_ptr<juce::AudioIODevice> device (type.createDevice (StandInAudioDeviceType::deviceName, {}));
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (type.getIndexOfDevice (device.get(), false), 0);
    // open() returns an error text, so an empty one means success. The two set bits in each mask
    // ask for channels 0 and 1, which is why the callback must see two inputs and two outputs.
    EXPECT_TRUE (device->open (juce::BigInteger (0b11), juce::BigInteger (0b11), 48000.0, 256).isEmpty());
    EXPECT_EQ (device->getCurrentSampleRate(), 48000.0);
    EXPECT_EQ (device->getCurrentBufferSizeSamples(), 256);

    CountingCallback callback;
    device->start (&callback);
    EXPECT_EQ (callback.startedAt, 48000.0) << "told before the first block";
    // Five blocks of 256 samples are about 27 ms of audio at 48 kHz, so the 5000 ms limit leaves
    // ample room for a busy machine.
    ASSERT_TRUE (waitFor ([&] { return callback.blocks.load() >= 5; }, 5000)) << "it runs on its own thread";
    EXPECT_EQ (callback.lastBlock.load(), 256);
    EXPECT_EQ (callback.inputChannels.load(), 2);
    EXPECT_EQ (callback.outputChannels.load(), 2);
    EXPECT_FALSE (callback.noisyInputs.load());

    device->stop();
    // The callback must have been told by the time stop() returns; nothing here waits for it.
    EXPECT_TRUE (callback.stopped.load());
    const int blocksAtStop = callback.blocks.load();
    // About nine block periods at this rate and size, long enough for a thread still running to be
    // noticed.
    juce::Thread::sleep (50);
    EXPECT_EQ (callback.blocks.load(), blocksAtStop) << "nothing is called once stopped";
    device->close();
    EXPECT_FALSE (device->isOpen());
}

TEST (StandInAudioDevice, IsOpenedOnlyWhenTheEnvironmentAsksForIt)
{
    juce::AudioDeviceManager manager;
    ::unsetenv (StandInAudioDeviceType::environmentVariable);
    // The variable is removed first, because the test program may have been started with it set.
    EXPECT_FALSE (useStandInAudioIfAsked (manager));
    EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr);

    ::setenv (StandInAudioDeviceType::environmentVariable, "1", 1);
    EXPECT_TRUE (useStandInAudioIfAsked (manager));
    ::unsetenv (StandInAudioDeviceType::environmentVariable);
    // Stops the test on null, since the next check dereferences the device. The variable is
    // already gone again by now, as the environment belongs to the whole process and would affect
    // later tests.
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getName(), StandInAudioDeviceType::deviceName);
    manager.closeAudioDevice();
}
