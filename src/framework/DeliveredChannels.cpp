#include "framework/DeliveredChannels.h"

#include <vector>

namespace
{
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
        inner.reset();
    }

    juce::AudioIODevice& wrapped() const noexcept { return *inner; }

    juce::StringArray getOutputChannelNames() override { return inner->getOutputChannelNames(); }
    juce::StringArray getInputChannelNames() override { return inner->getInputChannelNames(); }
    juce::Array<double> getAvailableSampleRates() override { return inner->getAvailableSampleRates(); }
    juce::Array<int> getAvailableBufferSizes() override { return inner->getAvailableBufferSizes(); }
    int getDefaultBufferSize() override { return inner->getDefaultBufferSize(); }

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override
    {
        askedInputs = inputChannels;
        return inner->open (inputChannels, outputChannels, sampleRate, bufferSizeSamples);
    }

    void close() override
    {
        stop();
        inner->close();
    }

    bool isOpen() override { return inner->isOpen(); }

    void start (juce::AudioIODeviceCallback* callback) override
    {
        if (callback == nullptr || callback == client)
            return;
        stop();
        // Set before the driver's thread can call, cleared only once it has stopped: the driver's
        // own start and stop order the two threads.
        client = callback;
        inner->start (this);
        if (! inner->isPlaying())
            client = nullptr;
    }

    void stop() override
    {
        if (client == nullptr)
            return;
        inner->stop();
        client = nullptr;
    }

    bool isPlaying() override { return client != nullptr && inner->isPlaying(); }
    juce::String getLastError() override { return inner->getLastError(); }
    int getCurrentBufferSizeSamples() override { return inner->getCurrentBufferSizeSamples(); }
    double getCurrentSampleRate() override { return inner->getCurrentSampleRate(); }
    int getCurrentBitDepth() override { return inner->getCurrentBitDepth(); }
    juce::BigInteger getActiveOutputChannels() const override { return inner->getActiveOutputChannels(); }

    juce::BigInteger getActiveInputChannels() const override
    {
        auto active = inner->getActiveInputChannels();
        active &= askedInputs;
        return active;
    }

    int getOutputLatencyInSamples() override { return inner->getOutputLatencyInSamples(); }
    int getInputLatencyInSamples() override { return inner->getInputLatencyInSamples(); }
    bool hasControlPanel() const override { return inner->hasControlPanel(); }
    bool showControlPanel() override { return inner->showControlPanel(); }
    bool setAudioPreprocessingEnabled (bool enabled) override { return inner->setAudioPreprocessingEnabled (enabled); }
    int getXRunCount() const noexcept override { return inner->getXRunCount(); }

private:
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
        if (client != nullptr)
            client->audioDeviceAboutToStart (this);
    }

    void audioDeviceIOCallbackWithContext (const float* const* in, int numIns, float* const* out, int numOuts,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override
    {
        if (client == nullptr)
            return;
        if (numIns == told.ins && numOuts == told.outs)
        {
            client->audioDeviceIOCallbackWithContext (in, numIns, out, numOuts, numSamples, context);
            return;
        }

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
            client->audioDeviceIOCallbackWithContext (inputs.data(), told.ins, outputs.data(), told.outs, length, context);
            done += length;
        }
    }

    void audioDeviceStopped() override
    {
        if (client != nullptr)
            client->audioDeviceStopped();
    }

    void audioDeviceError (const juce::String& message) override
    {
        if (client != nullptr)
            client->audioDeviceError (message);
    }

    struct Counts
    {
        int ins = 0, outs = 0;
    };

    std::unique_ptr<juce::AudioIODevice> inner;
    juce::BigInteger askedInputs;
    juce::AudioIODeviceCallback* client = nullptr;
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
        device = &wrapper->wrapped();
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

void DeliveredChannelsDeviceType::audioDeviceListChanged() { callDeviceChangeListeners(); }

bool reportDeliveredChannelsOnly (juce::AudioDeviceManager& manager, const juce::XmlElement* savedSetup)
{
    juce::OwnedArray<juce::AudioIODeviceType> fresh;
    manager.createAudioDeviceTypes (fresh);

    juce::Array<juce::AudioIODeviceType*> replaced;
    bool allWrapped = true;
    for (auto* type : manager.getAvailableDeviceTypes())
    {
        if (dynamic_cast<DeliveredChannelsDeviceType*> (type) != nullptr)
            continue;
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
    // the channels asked for are those of the saved setup that named this device. A setup the
    // user chose is kept as what the wrapped device opens; a default one stays default.
    const bool chosen = manager.createStateXml() != nullptr;
    if (savedSetup != nullptr && ! setup.useDefaultInputChannels && savedSetup->hasAttribute ("audioDeviceInChans")
        && savedSetup->getStringAttribute ("deviceType") == manager.getCurrentAudioDeviceType()
        && savedSetup->getStringAttribute ("audioInputDeviceName") == setup.inputDeviceName)
        setup.inputChannels.parseString (savedSetup->getStringAttribute ("audioDeviceInChans"), 2);
    if (reopen)
        manager.closeAudioDevice();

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

    if (reopen)
        manager.setAudioDeviceSetup (setup, chosen);
    return allWrapped;
}
