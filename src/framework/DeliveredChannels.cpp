#include "framework/DeliveredChannels.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace
{
/** How long a driver's thread is given to hand over its next block, and then to leave its loop,
    as the device closes. A driver that has not called back within this time no longer delivers
    (its server or card has gone) and sits in a read that may never return. */
constexpr int driverLeaveMs = 1000;

/** Driver devices whose thread would not leave their read: never closed, never deleted, kept here
    for the process's life. Closing one frees what its thread still reads (JUCE's ALSA device
    closes its handles under a thread stuck in a read, and ALSA's JACK plug-in frees its state
    there); kept, its thread may stay blocked for good, and the process can still end. */
std::vector<juce::AudioIODevice*>& heldDrivers()
{
    static auto* held = new std::vector<juce::AudioIODevice*>();
    return *held;
}

class DeliveredChannelsDevice : public juce::AudioIODevice,
                                private juce::AudioIODeviceCallback
{
public:
    explicit DeliveredChannelsDevice (std::unique_ptr<juce::AudioIODevice> deviceToWrap)
        : juce::AudioIODevice (deviceToWrap->getName(), deviceToWrap->getTypeName()), inner (std::move (deviceToWrap))
    {
    }

    ~DeliveredChannelsDevice() override
    {
        stop();
        closeDriver();
        inner.reset();
    }

    juce::AudioIODevice* wrapped() const noexcept { return inner.get(); }

    juce::StringArray getOutputChannelNames() override { return inner != nullptr ? inner->getOutputChannelNames() : juce::StringArray(); }
    juce::StringArray getInputChannelNames() override { return inner != nullptr ? inner->getInputChannelNames() : juce::StringArray(); }
    juce::Array<double> getAvailableSampleRates() override { return inner != nullptr ? inner->getAvailableSampleRates() : juce::Array<double>(); }
    juce::Array<int> getAvailableBufferSizes() override { return inner != nullptr ? inner->getAvailableBufferSizes() : juce::Array<int>(); }
    int getDefaultBufferSize() override { return inner != nullptr ? inner->getDefaultBufferSize() : 512; }

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override
    {
        stop();
        // A driver opened again closes itself first, as JUCE's ALSA device does, where its thread
        // may still be in a read: it is closed here, the safe way, before.
        closeDriver();
        if (inner == nullptr)
            return lastError = "The audio driver still holds the device: it did not let go of its last read.";
        askedInputs = inputChannels;
        auto error = inner->open (inputChannels, outputChannels, sampleRate, bufferSizeSamples);
        if (error.isEmpty())
        {
            // The driver's thread calls here from the opening on, with or without a client: so
            // it can be asked to leave from inside its own loop when the device closes.
            inner->start (this);
            driverStarted = inner->isPlaying();
            error = inner->getLastError();
        }
        return lastError = error;
    }

    void close() override
    {
        stop();
        closeDriver();
    }

    bool isOpen() override { return inner != nullptr && inner->isOpen(); }

    void start (juce::AudioIODeviceCallback* callback) override
    {
        if (callback == nullptr || callback == client.load() || ! driverStarted)
            return;
        stop();
        callback->audioDeviceAboutToStart (this);
        client.store (callback);
    }

    void stop() override
    {
        auto* stopped = client.exchange (nullptr);
        if (stopped == nullptr)
            return;
        // The driver's thread may be inside the client's block: it is let finish.
        while (inClient.load() != 0)
            juce::Thread::yield();
        stopped->audioDeviceStopped();
    }

    bool isPlaying() override { return client.load() != nullptr && inner != nullptr && inner->isPlaying(); }
    juce::String getLastError() override { return inner != nullptr ? inner->getLastError() : lastError; }
    int getCurrentBufferSizeSamples() override { return inner != nullptr ? inner->getCurrentBufferSizeSamples() : 0; }
    double getCurrentSampleRate() override { return inner != nullptr ? inner->getCurrentSampleRate() : 0.0; }
    int getCurrentBitDepth() override { return inner != nullptr ? inner->getCurrentBitDepth() : 0; }
    juce::BigInteger getActiveOutputChannels() const override { return inner != nullptr ? inner->getActiveOutputChannels() : juce::BigInteger(); }

    juce::BigInteger getActiveInputChannels() const override
    {
        if (inner == nullptr)
            return {};
        auto active = inner->getActiveInputChannels();
        active &= askedInputs;
        return active;
    }

    int getOutputLatencyInSamples() override { return inner != nullptr ? inner->getOutputLatencyInSamples() : 0; }
    int getInputLatencyInSamples() override { return inner != nullptr ? inner->getInputLatencyInSamples() : 0; }
    bool hasControlPanel() const override { return inner != nullptr && inner->hasControlPanel(); }
    bool showControlPanel() override { return inner != nullptr && inner->showControlPanel(); }
    bool setAudioPreprocessingEnabled (bool enabled) override { return inner != nullptr && inner->setAudioPreprocessingEnabled (enabled); }
    int getXRunCount() const noexcept override { return inner != nullptr ? inner->getXRunCount() : 0; }

private:
    /** What the driver's thread is, as it tells when asked to leave. */
    enum class Leaving
    {
        notAsked,
        asked,
        signalled, // a thread of JUCE's own, told to end its loop after this block
        foreign    // a thread of the driver's own making: its driver stops it
    };

    /** Closes the driver only once its thread has left its loop, and never under a thread that
        sits in a read: a driver whose thread does not come back is stopped calling here and kept. */
    void closeDriver()
    {
        if (inner == nullptr)
            return;
        if (! driverStarted)
        {
            inner->close();
            return;
        }
        driverStarted = false;

        leaving.store (Leaving::asked);
        const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) driverLeaveMs;
        while (leaving.load() == Leaving::asked && juce::Time::getMillisecondCounter() < until)
            juce::Thread::sleep (1);

        const auto told = leaving.load();
        auto* thread = driverThread.load();
        leaving.store (Leaving::notAsked);
        driverThread.store (nullptr);

        // The thread ended its loop, or was made by a driver that stops it itself: JUCE's own close.
        const bool left = (told == Leaving::signalled && thread != nullptr && thread->waitForThreadToExit (driverLeaveMs))
                          || told == Leaving::foreign
                          // No block came, but the driver says it failed: its thread gave up its read.
                          || (told == Leaving::asked && ! inner->isPlaying() && inner->getLastError().isNotEmpty());
        if (left)
        {
            inner->stop();
            inner->close();
            return;
        }

        // Its thread stays in the driver: it calls nobody from now on, and the driver is kept.
        inner->stop();
        heldDrivers().push_back (inner.release());
    }

    void audioDeviceAboutToStart (juce::AudioIODevice*) override
    {
        // Everything the driver's thread needs is made here, before its first block.
        told.ins = getActiveInputChannels().countNumberOfSetBits();
        told.outs = getActiveOutputChannels().countNumberOfSetBits();
        room = juce::jmax (1, inner->getCurrentBufferSizeSamples());
        silence.setSize (1, room);
        silence.clear();
        spill.setSize (juce::jmax (1, told.outs), room);
        inputs.assign ((size_t) told.ins, nullptr);
        outputs.assign ((size_t) told.outs, nullptr);
    }

    void audioDeviceIOCallbackWithContext (const float* const* in, int numIns, float* const* out, int numOuts,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override
    {
        if (leaving.load (std::memory_order_relaxed) == Leaving::asked)
        {
            // Asked only as the device closes: the thread is told to end its loop after this block.
            auto* thread = juce::Thread::getCurrentThread();
            if (thread != nullptr)
                thread->signalThreadShouldExit();
            driverThread.store (thread);
            leaving.store (thread != nullptr ? Leaving::signalled : Leaving::foreign);
        }

        inClient.store (1);
        auto* callback = client.load();
        if (callback == nullptr)
        {
            for (int c = 0; c < numOuts; ++c)
                juce::FloatVectorOperations::clear (out[c], numSamples);
        }
        else if (numIns == told.ins && numOuts == told.outs)
        {
            callback->audioDeviceIOCallbackWithContext (in, numIns, out, numOuts, numSamples, context);
        }
        else
        {
            // The driver hands over other channels than it reported: the callback still gets the
            // channels it was told of, in pieces no longer than the stand-ins hold.
            for (int c = told.outs; c < numOuts; ++c)
                juce::FloatVectorOperations::clear (out[c], numSamples);
            for (int done = 0; done < numSamples;)
            {
                const int length = juce::jmin (room, numSamples - done);
                for (int c = 0; c < told.ins; ++c)
                    inputs[(size_t) c] = c < numIns ? in[c] + done : silence.getReadPointer (0);
                for (int c = 0; c < told.outs; ++c)
                    outputs[(size_t) c] = c < numOuts ? out[c] + done : spill.getWritePointer (c);
                callback->audioDeviceIOCallbackWithContext (inputs.data(), told.ins, outputs.data(), told.outs, length, context);
                done += length;
            }
        }
        inClient.store (0);
    }

    // The client is told it stopped by stop(), never by the driver: the driver's own stop comes
    // only as the device closes.
    void audioDeviceStopped() override {}

    void audioDeviceError (const juce::String& message) override
    {
        inClient.store (1);
        if (auto* callback = client.load())
            callback->audioDeviceError (message);
        inClient.store (0);
    }

    struct Counts
    {
        int ins = 0, outs = 0;
    };

    std::unique_ptr<juce::AudioIODevice> inner;
    juce::BigInteger askedInputs;
    juce::String lastError;
    bool driverStarted = false;
    std::atomic<juce::AudioIODeviceCallback*> client { nullptr };
    /** Set by the driver's thread while it may be using the client (sequentially consistent with
        client, so that stop() never returns while a block is still inside it). */
    std::atomic<int> inClient { 0 };
    std::atomic<Leaving> leaving { Leaving::notAsked };
    std::atomic<juce::Thread*> driverThread { nullptr };
    Counts told;
    int room = 1;
    juce::AudioBuffer<float> silence, spill;
    std::vector<const float*> inputs;
    std::vector<float*> outputs;
};
} // namespace

DeliveredChannelsDeviceType::DeliveredChannelsDeviceType (std::unique_ptr<juce::AudioIODeviceType> typeToWrap)
    : juce::AudioIODeviceType (typeToWrap->getTypeName()), inner (std::move (typeToWrap))
{
    inner->addListener (this);
}

DeliveredChannelsDeviceType::~DeliveredChannelsDeviceType() { inner->removeListener (this); }

void DeliveredChannelsDeviceType::scanForDevices() { inner->scanForDevices(); }

juce::StringArray DeliveredChannelsDeviceType::getDeviceNames (bool wantInputNames) const
{
    return inner->getDeviceNames (wantInputNames);
}

int DeliveredChannelsDeviceType::getDefaultDeviceIndex (bool forInput) const { return inner->getDefaultDeviceIndex (forInput); }

int DeliveredChannelsDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    if (auto* wrapper = dynamic_cast<DeliveredChannelsDevice*> (device))
        device = wrapper->wrapped();
    if (device == nullptr)
        return -1;
    return inner->getIndexOfDevice (device, asInput);
}

bool DeliveredChannelsDeviceType::hasSeparateInputsAndOutputs() const { return inner->hasSeparateInputsAndOutputs(); }

juce::AudioIODevice* DeliveredChannelsDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    std::unique_ptr<juce::AudioIODevice> device (inner->createDevice (outputDeviceName, inputDeviceName));
    return device != nullptr ? new DeliveredChannelsDevice (std::move (device)) : nullptr;
}

bool DeliveredChannelsDeviceType::isWrapped (const juce::AudioIODevice* device)
{
    return dynamic_cast<const DeliveredChannelsDevice*> (device) != nullptr;
}

namespace
{
/** How long the thread of a device opened before the app wrapped its type is given to leave its
    loop once it was told to from inside a block. Told there, it calls no driver's read or write
    again, so closing it after this is safe even when the thread is slow to end. */
constexpr int unwrappedLeaveMs = 5000;

/** Asks, from inside its next block, the thread that plays a manager's device to end its loop.
    It stays one of the manager's callbacks until the thread answers, across message-loop turns:
    a thread that sits in a slow write (a JACK server's ALSA plug-in stalls under load) answers
    with the block after it. Deleted only once its manager has let go of it: a manager that ends
    while it waits still calls it as it closes its device, and it is then kept. */
struct LoopEnder : juce::AudioIODeviceCallback
{
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        for (int c = 0; c < numOutputs; ++c)
            if (outputs[c] != nullptr)
                juce::FloatVectorOperations::clear (outputs[c], numSamples);
        if (answered.load())
            return;
        auto* thread = juce::Thread::getCurrentThread();
        if (thread != nullptr)
            thread->signalThreadShouldExit();
        driverThread = thread;
        answered = true;
    }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    juce::AudioDeviceManager* manager = nullptr;
    juce::AudioIODevice* device = nullptr;
    std::atomic<bool> answered { false };
    std::atomic<juce::Thread*> driverThread { nullptr };
};

/** The manager's hold on its open device. JUCE has no call that lets a manager give up its device
    without closing it, and closing is what must not happen to a device whose thread sits in a
    read or write; an explicit instantiation may name a private member. */
struct CurrentDeviceSlot
{
    using Member = std::unique_ptr<juce::AudioIODevice> juce::AudioDeviceManager::*;
    friend Member slotOf (CurrentDeviceSlot);
};

template <typename Tag, typename Tag::Member member>
struct SlotOpener
{
    friend typename Tag::Member slotOf (Tag) { return member; }
};

template struct SlotOpener<CurrentDeviceSlot, &juce::AudioDeviceManager::currentAudioDevice>;

/** The asks still waiting for their answer, at most one a manager. Message thread only. */
std::vector<LoopEnder*>& waitingAsks()
{
    static auto* asks = new std::vector<LoopEnder*>();
    return *asks;
}

LoopEnder* askOf (juce::AudioDeviceManager& manager)
{
    for (auto* ask : waitingAsks())
        if (ask->manager == &manager)
            return ask;
    return nullptr;
}

void forgetAsk (LoopEnder* ask)
{
    auto& asks = waitingAsks();
    asks.erase (std::remove (asks.begin(), asks.end(), ask), asks.end());
}

/** True once the thread that plays the manager's open device has been told, from inside a block,
    to end its loop, and has (or no device is open): then closing the device closes no driver
    under a read or write. Waits at most waitMs for the block; when none came the device plays on,
    untouched, and a later call asks again. */
bool endTheLoopOfTheOpenDevice (juce::AudioDeviceManager& manager, int waitMs)
{
    auto* device = manager.getCurrentAudioDevice();
    auto* ask = askOf (manager);
    if (ask != nullptr && ask->device != device)
    {
        // The device it asked has gone another way (the manager closed it after its thread answered).
        manager.removeAudioCallback (ask);
        forgetAsk (ask);
        delete ask;
        ask = nullptr;
    }
    if (device == nullptr)
        return true;
    if (ask == nullptr)
    {
        ask = new LoopEnder();
        ask->manager = &manager;
        ask->device = device;
        waitingAsks().push_back (ask);
        manager.addAudioCallback (ask);
    }

    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, waitMs);
    while (! ask->answered.load() && juce::Time::getMillisecondCounter() < until)
        juce::Thread::sleep (1);
    if (! ask->answered.load())
        return false;

    manager.removeAudioCallback (ask);
    forgetAsk (ask);
    if (auto* thread = ask->driverThread.load())
        thread->waitForThreadToExit (unwrappedLeaveMs);
    delete ask;
    return true;
}
} // namespace

bool letTheOpenDeviceGoWithoutClosingItsDriver (juce::AudioDeviceManager& manager, int waitMs)
{
    if (letTheOpenDeviceLeaveItsDriver (manager, waitMs))
        return true;

    // Its thread sits in a read or write that has not come back: the device stops calling the
    // manager (a driver takes its callback away between blocks, never in a read or write) and is
    // kept for the process's life, so that the manager closes nothing under that thread.
    auto& slot = manager.*slotOf (CurrentDeviceSlot {});
    slot->stop();
    if (auto* ask = askOf (manager))
    {
        manager.removeAudioCallback (ask);
        forgetAsk (ask);
        delete ask;
    }
    heldDrivers().push_back (slot.release());
    return false;
}

bool takeOverWaitsForTheOpenDevice (juce::AudioDeviceManager& manager)
{
    auto* ask = askOf (manager);
    return ask != nullptr && ask->device == manager.getCurrentAudioDevice();
}

bool letTheOpenDeviceLeaveItsDriver (juce::AudioDeviceManager& manager, int waitMs)
{
    if (DeliveredChannelsDeviceType::isWrapped (manager.getCurrentAudioDevice()))
        return true;
    return endTheLoopOfTheOpenDevice (manager, waitMs);
}

int DeliveredChannelsDeviceType::keptDrivers() { return (int) heldDrivers().size(); }

void DeliveredChannelsDeviceType::audioDeviceListChanged() { callDeviceChangeListeners(); }

bool reportDeliveredChannelsOnly (juce::AudioDeviceManager& manager, const juce::XmlElement* savedSetup, int waitMs)
{
    juce::Array<juce::AudioIODeviceType*> unwrapped;
    for (auto* type : manager.getAvailableDeviceTypes())
        if (dynamic_cast<DeliveredChannelsDeviceType*> (type) == nullptr)
            unwrapped.add (type);
    // Called again once all are wrapped (the take-over asks until it finishes): nothing is made.
    if (unwrapped.isEmpty())
        return true;

    juce::OwnedArray<juce::AudioIODeviceType> fresh;
    manager.createAudioDeviceTypes (fresh);

    juce::Array<juce::AudioIODeviceType*> replaced;
    bool allWrapped = true;
    for (auto* type : unwrapped)
    {
        bool canMake = false;
        for (auto* made : fresh)
            canMake = canMake || made->getTypeName() == type->getTypeName();
        if (canMake)
            replaced.add (type);
        else
            allWrapped = false;
    }
    if (replaced.isEmpty())
        return allWrapped;

    // The open device came from a type about to go: closed first, opened again as it was.
    const bool reopen = manager.getCurrentAudioDevice() != nullptr && ! DeliveredChannelsDeviceType::isWrapped (manager.getCurrentAudioDevice());
    auto setup = manager.getAudioDeviceSetup();
    // The open device reports, and the manager's setup holds, every channel its driver opened:
    // the channels asked for are those of the saved setup that named this device.
    if (savedSetup != nullptr && ! setup.useDefaultInputChannels && savedSetup->hasAttribute ("audioDeviceInChans")
        && savedSetup->getStringAttribute ("deviceType") == manager.getCurrentAudioDeviceType()
        && savedSetup->getStringAttribute ("audioInputDeviceName") == setup.inputDeviceName)
        setup.inputChannels.parseString (savedSetup->getStringAttribute ("audioDeviceInChans"), 2);
    if (reopen)
    {
        // The device was opened by the driver's own type, unwrapped: JUCE closes it the way that
        // can close the driver under a read or write. It is closed only once its thread has been
        // told to end its loop; until then it plays on as it is, and the types stay as they are.
        if (! endTheLoopOfTheOpenDevice (manager, waitMs))
            return false;
        manager.closeAudioDevice();
    }

    for (auto* type : replaced)
    {
        const auto name = type->getTypeName();
        manager.removeAudioDeviceType (type);
        for (int i = 0; i < fresh.size(); ++i)
            if (fresh[i]->getTypeName() == name)
            {
                fresh[i]->scanForDevices();
                manager.addAudioDeviceType (std::make_unique<DeliveredChannelsDeviceType> (
                    std::unique_ptr<juce::AudioIODeviceType> (fresh.removeAndReturn (i))));
                break;
            }
    }

    // Opened again as it was, never as the user's choice: the choice stays what the manager holds
    // (what the user last chose, or the saved setup it started from). The open device may be one
    // the manager fell back to because the chosen one did not open; told as chosen, it would be
    // saved over the user's choice at the next quit.
    if (reopen)
        manager.setAudioDeviceSetup (setup, false);
    return allWrapped;
}
