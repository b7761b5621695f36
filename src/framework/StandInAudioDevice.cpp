/*
 * Plays the part of a sound card without hardware: a thread calls the audio callback once per
 * block period with fixed input samples and discards the output. The device type and the devices
 * it creates share one Driver record, through which unplug(), stall() and plugBackIn() change what
 * devices meet. A device goes through open(), start(), stop() and close(); a read that hangs ends
 * by a release, a resume or a close. The release and resume counts hold for the whole process, not
 * per device. The functions at the end add the type to a device manager when an environment
 * variable asks for it.
 */
#include "framework/StandInAudioDevice.h"

#include "framework/AudioDevices.h"
#include "framework/DeliveredChannels.h"

#include <atomic>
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
/** How long closing waits for the thread to leave a read before closing the driver under it,
    as JUCE's ALSA device does. */
constexpr int closeUnderReadAfterMs = 400;
/** How often a hung read looks whether it may end. */
constexpr int hungReadPollMs = 5;
constexpr const char* readError = "The stand-in driver's read failed";

/** Counts the releases of hung reads: a read hangs until the next one. */
std::atomic<int> releasesOfHungReads { 0 };
std::atomic<int> closedUnderRead { 0 };
std::atomic<int> readsHanging { 0 };
std::atomic<int> resumesOfHungReads { 0 };
std::atomic<int> closesOfOpenDevices { 0 };
std::atomic<bool> closesHeld { false };
} // namespace

// Held by shared_ptr from the type and from each device, so a device may outlive its type. The
// fields are atomic because a device's thread reads some of them while other threads change them.
struct StandInAudioDeviceType::Driver
{
    std::atomic<int> inputs { 2 };
    std::atomic<bool> listed { true };
    std::atomic<bool> answering { true };
    /** Counts the pluggings back in: a device opened in an earlier one never reads again. */
    std::atomic<int> session { 0 };
};

namespace
{
class StandInAudioDevice : public juce::AudioIODevice,
                           private juce::Thread
{
public:
    StandInAudioDevice (std::shared_ptr<StandInAudioDeviceType::Driver> driverToUse, bool markInputs)
        : juce::AudioIODevice (StandInAudioDeviceType::deviceName, StandInAudioDeviceType::typeName),
          juce::Thread ("stand-in audio"), driver (std::move (driverToUse)), numInputs (driver->inputs.load()), marked (markInputs)
    {
    }

    // The thread uses the buffers and the lock, so it has to be gone before the members are
    // destroyed.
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
        if (! driver->answering.load())
            return lastError = StandInAudioDeviceType::stalledError;
        lastError.clear();
        session = driver->session.load();
        sampleRate = rate > 0.0 ? rate : 44100.0;
        blockSize = bufferSize > 0 ? bufferSize : defaultBufferSize;
        // The capture opens whole: asked for any of its channels, it opens and reports them all,
        // and hands over those asked for.
        handedInputs.clear();
        activeInputs.clear();
        // With 4 inputs and only channel 2 asked for, handedInputs is { 2 } and activeInputs
        // covers 0 to 3; the callback then gets one input pointer.
        for (int c = 0; c < numInputs; ++c)
            if (inputs[c])
                handedInputs.push_back (c);
        if (! handedInputs.empty())
            activeInputs.setRange (0, numInputs, true);
        activeOutputs = outputs;
        activeOutputs.setRange (numOutputs, activeOutputs.getHighestBit() + 1, false);
        // Everything the driver's thread uses is made here, so that it allocates nothing.
        inputBuffer.setSize (juce::jmax (1, numInputs), blockSize);
        inputBuffer.clear();
        if (marked)
            for (int c = 0; c < numInputs; ++c)
                juce::FloatVectorOperations::fill (inputBuffer.getWritePointer (c), StandInAudioDeviceType::markOf (c), blockSize);
        handed.clear();
        for (int c : handedInputs)
            handed.push_back (inputBuffer.getReadPointer (c));
        outputBuffer.setSize (numOutputs, blockSize);
        closedUnderIt = false;
        readFailed = false;
        opened = true;
        // Comes last, as the new thread reads the fields above at once; a closedUnderIt left from
        // an earlier close would end its first hung read.
        startThread (juce::Thread::Priority::highest);
        return {};
    }

    void close() override
    {
        stop();
        if (isThreadRunning())
        {
            // The signal alone does not end a hung read, which looks only at the release and
            // resume counts and closedUnderIt. If the thread is still in a read after 400 ms that
            // flag is set, and the unlimited wait of stopThread (-1) can then finish.
            signalThreadShouldExit();
            // As JUCE's ALSA device: a thread that does not come out of its read is woken by
            // closing the driver under it.
            if (! waitForThreadToExit (closeUnderReadAfterMs) && inRead.load())
                closedUnderIt = true;
            stopThread (-1);
        }
        if (opened)
        {
            ++closesOfOpenDevices;
            while (closesHeld.load())
                juce::Thread::sleep (hungReadPollMs);
        }
        opened = false;
    }

    bool isOpen() override { return opened; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (! opened)
            newCallback = nullptr;
        // Told before it is installed, so the callback can prepare itself before the first block
        // reaches it.
        if (newCallback != nullptr)
            newCallback->audioDeviceAboutToStart (this);
        const juce::ScopedLock sl (callbackLock);
        callback = newCallback;
    }

    void stop() override
    {
        juce::AudioIODeviceCallback* stopped = nullptr;
        {
            // run() keeps this lock for a whole callback, so taking it waits for a block in
            // progress; afterwards no further block reaches the old callback. It is told of the
            // stop outside the lock, so it may wait for other threads.
            const juce::ScopedLock sl (callbackLock);
            stopped = callback;
            callback = nullptr;
        }
        if (stopped != nullptr)
            stopped->audioDeviceStopped();
    }

    bool isPlaying() override
    {
        const juce::ScopedLock sl (callbackLock);
        return callback != nullptr && lastError.isEmpty() && ! readFailed.load();
    }
    juce::String getLastError() override { return readFailed.load() ? juce::String (readError) : lastError; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return blockSize; }
    int getInputLatencyInSamples() override { return blockSize; }

private:
    /** The driver's read of a block: hangs while the driver has stalled or its session has gone,
        until the hung reads are released or the driver is closed under it. */
    bool read()
    {
        if (driver->answering.load() && driver->session.load() == session)
            return true;
        inRead = true;
        ++readsHanging;
        // Only a release or resume after this point counts: entered at release 3, the read hangs
        // until the count is 4, and a later hang then waits for 5.
        const int release = releasesOfHungReads.load();
        const int resume = resumesOfHungReads.load();
        while (releasesOfHungReads.load() == release && resumesOfHungReads.load() == resume && ! closedUnderIt.load())
            juce::Thread::sleep (hungReadPollMs);
        --readsHanging;
        // A resumed read succeeds and its block goes out; if the driver is still stalled the next
        // read hangs again. A release or a close seen at the same time wins over the resume.
        if (resumesOfHungReads.load() != resume && releasesOfHungReads.load() == release && ! closedUnderIt.load())
        {
            inRead = false;
            return true;
        }
        inRead = false;
        // What a real driver's thread does when it wakes here reads the state its closing freed.
        if (closedUnderIt.load())
            ++closedUnderRead;
        readFailed = true;
        return false; // the read failed: the thread ends, as JUCE's ALSA thread does
    }

    void run() override
    {
        using Clock = std::chrono::steady_clock;
        const auto period = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> ((double) blockSize / sampleRate));
        const int outputs = activeOutputs.countNumberOfSetBits();
        auto next = Clock::now();

        while (! threadShouldExit())
        {
            if (! read())
                return;
            outputBuffer.clear();
            {
                const juce::ScopedLock sl (callbackLock);
                if (callback != nullptr)
                    callback->audioDeviceIOCallbackWithContext (handed.data(), (int) handed.size(),
                                                                outputBuffer.getArrayOfWritePointers(), outputs,
                                                                blockSize, {});
            }
            next += period;
            const auto now = Clock::now();
            // next grows by whole periods, so late wake-ups do not add up. With a 10 ms period and
            // next at 100, a thread at 130 still catches up, as sleep_until returns at once; at
            // 141 it is past 140 and counts from 141.
            if (now > next + periodsBeforeStartingAgain * period)
                next = now;
            std::this_thread::sleep_until (next);
        }
    }

    // Must stay declared before numInputs: members are initialised in this order, and numInputs is
    // read through it after the constructor's argument has been moved away.
    const std::shared_ptr<StandInAudioDeviceType::Driver> driver;
    const int numInputs;
    const bool marked;
    int session = 0;
    double sampleRate = 44100.0;
    int blockSize = defaultBufferSize;
    std::vector<int> handedInputs;
    std::vector<const float*> handed;
    juce::BigInteger activeInputs, activeOutputs;
    juce::AudioBuffer<float> inputBuffer, outputBuffer;
    juce::String lastError;
    bool opened = false;
    std::atomic<bool> inRead { false }, closedUnderIt { false }, readFailed { false };
    juce::CriticalSection callbackLock;
    juce::AudioIODeviceCallback* callback = nullptr;
};
} // namespace

StandInAudioDeviceType::StandInAudioDeviceType (int inputs, bool markInputs)
    : juce::AudioIODeviceType (typeName), marked (markInputs), driver (std::make_shared<Driver>())
{
    driver->inputs = juce::jmax (0, inputs);
}

juce::StringArray StandInAudioDeviceType::getDeviceNames (bool) const
{
    if (! driver->listed.load())
        return {};
    return { deviceName };
}

void StandInAudioDeviceType::unplug()
{
    // Touches only the listing: a device already open keeps reading and calling back until
    // stall().
    driver->listed = false;
    callDeviceChangeListeners();
}

void StandInAudioDeviceType::stall() { driver->answering = false; }

void StandInAudioDeviceType::plugBackIn (int numInputs)
{
    if (numInputs >= 0)
        driver->inputs = numInputs;
    // The session moves on before answering turns true; the other way round a device about to read
    // could find a driver that answers in its own session and go on. A negative numInputs keeps
    // the old count.
    ++driver->session;
    driver->answering = true;
    driver->listed = true;
    callDeviceChangeListeners();
}

void StandInAudioDeviceType::holdCloses (bool held) { closesHeld = held; }

int StandInAudioDeviceType::closes() { return closesOfOpenDevices.load(); }

void StandInAudioDeviceType::releaseHungReads() { ++releasesOfHungReads; }

void StandInAudioDeviceType::resumeHungReads() { ++resumesOfHungReads; }

int StandInAudioDeviceType::readsAfterClose() { return closedUnderRead.load(); }

int StandInAudioDeviceType::hungReads() { return readsHanging.load(); }

int StandInAudioDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool) const
{
    return dynamic_cast<StandInAudioDevice*> (device) != nullptr ? 0 : -1;
}

juce::AudioIODevice* StandInAudioDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    // An empty name asks for nothing and passes; a name other than deviceName, on either side, or
    // an unlisted driver gives no device.
    for (const auto& name : { outputDeviceName, inputDeviceName })
        if (! driver->listed.load() || (name.isNotEmpty() && name != deviceName))
            return nullptr;
    return new StandInAudioDevice (driver, marked);
}

bool addStandInTypeIfAsked (juce::AudioDeviceManager& manager)
{
    const char* asked = std::getenv (StandInAudioDeviceType::environmentVariable);
    if (asked == nullptr || *asked == '\0')
        return false;

    bool known = false;
    for (auto* type : manager.getAvailableDeviceTypes())
        known = known || type->getTypeName() == StandInAudioDeviceType::typeName;
    if (! known)
    {
        const juce::String settings (asked);
        // getIntValue() takes the leading number: "4 marked" gives 4 marked inputs, while "marked"
        // reads as 0 and, like 1, becomes 2 inputs.
        const int inputs = settings.getIntValue();
        manager.addAudioDeviceType (std::make_unique<DeliveredChannelsDeviceType> (
            std::make_unique<StandInAudioDeviceType> (inputs >= 2 ? inputs : 2, settings.contains ("marked"))));
    }
    return true;
}

bool useStandInAudioIfAsked (juce::AudioDeviceManager& manager, const juce::XmlElement* savedSetup)
{
    if (! addStandInTypeIfAsked (manager))
        return false;
    manager.setCurrentAudioDeviceType (StandInAudioDeviceType::typeName, false);

    // A setup saved for another type may name devices this one does not have, so it is applied
    // only when the type matches.
    if (savedSetup != nullptr && savedSetup->getStringAttribute ("deviceType") == StandInAudioDeviceType::typeName)
        manager.setAudioDeviceSetup (AudioDevices::setupFrom (*savedSetup, manager.getAudioDeviceSetup()), true);
    return manager.getCurrentAudioDevice() != nullptr;
}
