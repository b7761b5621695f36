/*
 * Turns a stored pair number into the processor channel the adaptor reads. The lending of a device
 * manager, a change message from it and a new choice all end in apply(), which works the channel
 * out from the device's active inputs and writes it to the adaptor's atomic inputChannel. The
 * choice itself is not altered when the device lacks the pair.
 */
#include "processor/VinylInputPair.h"

#include "processor/VinylAdaptor.h"

#include <juce_data_structures/juce_data_structures.h>

VinylInputPair::VinylInputPair (VinylAdaptor& adaptorToSteer) : adaptor (adaptorToSteer)
{
    AudioDevices::addBorrower (*this);
    // A manager lent before this object existed is picked up here; later ones arrive through
    // devicesLent().
    if (AudioDevices::isLent())
        follow (*AudioDevices::inUse (*sharedData));
}

VinylInputPair::~VinylInputPair()
{
    AudioDevices::removeBorrower (*this);
    if (devices != nullptr)
        devices->removeChangeListener (this);
}

void VinylInputPair::devicesLent (juce::AudioDeviceManager& lent) { follow (lent); }

void VinylInputPair::follow (juce::AudioDeviceManager& lent)
{
    if (devices != nullptr)
        devices->removeChangeListener (this);
    devices = &lent;
    devices->addChangeListener (this);
    if (auto* settings = AudioDevices::settings())
    {
        // A stored choice that is not a pair of any device reads as the first pair.
        const int stored = settings->getIntValue (settingsKey, 0);
        choice = stored >= 0 && stored <= highestPair ? stored : 0;
    }
    apply();
}

void VinylInputPair::devicesTakenBack (juce::AudioDeviceManager& going)
{
    // Only the manager being followed is let go; the return of another leaves the listener in
    // place.
    if (&going != devices)
        return;
    devices->removeChangeListener (this);
    devices = nullptr;
}

void VinylInputPair::choose (int devicePair)
{
    choice = juce::jlimit (0, highestPair, devicePair);
    if (auto* settings = AudioDevices::settings())
        settings->setValue (settingsKey, choice);
    apply();
}

int VinylInputPair::processorChannelOf (const juce::BigInteger& active, int devicePair)
{
    if (active.isZero())
        return 2 * devicePair;
    // With channels 0, 1, 4 and 5 active, pair 2 counts channels 0 to 3, finds two active and gets
    // processor channel 2, not 4.
    int below = 0;
    for (int c = 0; c < 2 * devicePair; ++c)
        below += active[c] ? 1 : 0;
    return below;
}

void VinylInputPair::apply()
{
    auto* manager = devices != nullptr ? devices : AudioDevices::inUse (*sharedData);
    auto* device = manager != nullptr ? manager->getCurrentAudioDevice() : nullptr;
    if (device == nullptr)
    {
        adaptor.inputChannel = 2 * choice;
        return;
    }
    const auto active = device->getActiveInputChannels();
    const bool hasPair = active[2 * choice] && active[2 * choice + 1];
    adaptor.inputChannel = hasPair ? processorChannelOf (active, choice) : 0;
}
