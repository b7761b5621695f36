#include "framework/StandInAudioDevice.h"

#include "framework/DeliveredChannels.h"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
/** Two outputs, as the smallest sound card has. */
constexpr int numOutputs = 2;
constexpr int defaultBufferSize = 512;
/** A thread held up longer than this many periods starts counting again from now, instead of
    calling back in a burst to catch up. */
constexpr int periodsBeforeStartingAgain = 4;

class StandInAudioDevice : public juce::AudioIODevice,
                           private juce::Thread
{
public:
    StandInAudioDevice (int inputs, bool markInputs)
        : juce::AudioIODevice (StandInAudioDeviceType::deviceName, StandInAudioDeviceType::typeName),
          juce::Thread ("stand-in audio"), numInputs (inputs), marked (markInputs)
    {
    }

    ~StandInAudioDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "Out 1", "Out 2" }; }
    juce::StringArray getInputChannelNames() override
    {
        juce::StringArray names;
        for (int c = 0; c < numInputs; ++c)
            names.add ("In " + juce::String (c + 1));
        return names;
    }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 128, 256, 512, 1024 }; }
    int getDefaultBufferSize() override { return defaultBufferSize; }

    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double rate, int bufferSize) override
    {
        close();
        sampleRate = rate > 0.0 ? rate : 44100.0;
        blockSize = bufferSize > 0 ? bufferSize : defaultBufferSize;
        // The capture opens whole: asked for any of its channels, it opens and reports them all,
        // and hands over those asked for.
        handedInputs.clear();
        activeInputs.clear();
        for (int c = 0; c < numInputs; ++c)
            if (inputs[c])
                handedInputs.push_back (c);
        if (! handedInputs.empty())
            activeInputs.setRange (0, numInputs, true);
        activeOutputs = outputs;
        activeOutputs.setRange (numOutputs, activeOutputs.getHighestBit() + 1, false);
        // Everything the callback thread uses is made here, so that it allocates nothing.
        inputBuffer.setSize (juce::jmax (1, numInputs), blockSize);
        inputBuffer.clear();
        if (marked)
            for (int c = 0; c < numInputs; ++c)
                juce::FloatVectorOperations::fill (inputBuffer.getWritePointer (c), StandInAudioDeviceType::markOf (c), blockSize);
        handed.clear();
        for (int c : handedInputs)
            handed.push_back (inputBuffer.getReadPointer (c));
        outputBuffer.setSize (numOutputs, blockSize);
        opened = true;
        return {};
    }

    void close() override
    {
        stop();
        opened = false;
    }

    bool isOpen() override { return opened; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (! opened || newCallback == nullptr || newCallback == callback)
            return;
        stop();
        newCallback->audioDeviceAboutToStart (this);
        // Set before the thread starts, read only by it: no lock between the two.
        callback = newCallback;
        startThread (juce::Thread::Priority::highest);
    }

    void stop() override
    {
        if (callback == nullptr)
            return;
        stopThread (2000);
        auto* stopped = callback;
        callback = nullptr;
        stopped->audioDeviceStopped();
    }

    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return blockSize; }
    int getInputLatencyInSamples() override { return blockSize; }

private:
    void run() override
    {
        using Clock = std::chrono::steady_clock;
        const auto period = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> ((double) blockSize / sampleRate));
        const int outputs = activeOutputs.countNumberOfSetBits();
        auto next = Clock::now();

        while (! threadShouldExit())
        {
            outputBuffer.clear();
            callback->audioDeviceIOCallbackWithContext (handed.data(), (int) handed.size(),
                                                        outputBuffer.getArrayOfWritePointers(), outputs,
                                                        blockSize, {});
            next += period;
            const auto now = Clock::now();
            if (now > next + periodsBeforeStartingAgain * period)
                next = now;
            std::this_thread::sleep_until (next);
        }
    }

    const int numInputs;
    const bool marked;
    double sampleRate = 44100.0;
    int blockSize = defaultBufferSize;
    std::vector<int> handedInputs;
    std::vector<const float*> handed;
    juce::BigInteger activeInputs, activeOutputs;
    juce::AudioBuffer<float> inputBuffer, outputBuffer;
    bool opened = false;
    juce::AudioIODeviceCallback* callback = nullptr;
};
} // namespace

StandInAudioDeviceType::StandInAudioDeviceType (int inputs, bool markInputs)
    : juce::AudioIODeviceType (typeName), numInputs (juce::jmax (0, inputs)), marked (markInputs)
{
}

juce::StringArray StandInAudioDeviceType::getDeviceNames (bool) const
{
    if (gone)
        return {};
    return { deviceName };
}

void StandInAudioDeviceType::unplug()
{
    gone = true;
    callDeviceChangeListeners();
}

int StandInAudioDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool) const
{
    return dynamic_cast<StandInAudioDevice*> (device) != nullptr ? 0 : -1;
}

juce::AudioIODevice* StandInAudioDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    for (const auto& name : { outputDeviceName, inputDeviceName })
        if (gone || (name.isNotEmpty() && name != deviceName))
            return nullptr;
    return new StandInAudioDevice (numInputs, marked);
}

bool useStandInAudioIfAsked (juce::AudioDeviceManager& manager)
{
    const char* asked = std::getenv (StandInAudioDeviceType::environmentVariable);
    if (asked == nullptr || *asked == '\0')
        return false;

    bool known = false;
    for (auto* type : manager.getAvailableDeviceTypes())
        known = known || type->getTypeName() == StandInAudioDeviceType::typeName;
    if (! known)
        manager.addAudioDeviceType (std::make_unique<DeliveredChannelsDeviceType> (std::make_unique<StandInAudioDeviceType>()));
    manager.setCurrentAudioDeviceType (StandInAudioDeviceType::typeName, true);
    return manager.getCurrentAudioDevice() != nullptr;
}
