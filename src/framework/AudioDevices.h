#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

class MySharedData;

/** Which device manager plays the audio. The Standalone app opens the devices with a manager of
    its own, not the process's shared one, so panels that choose devices or read the input
    channels must ask here: the app lends its manager for as long as it lives, and takes it back
    before it goes. Message thread only. */
namespace AudioDevices
{
/** Something that holds on to a lent manager and must let go when it is taken back. */
struct Borrower
{
    virtual ~Borrower() = default;
    /** The lent manager is about to go: stop listening to it and forget it. */
    virtual void devicesTakenBack (juce::AudioDeviceManager& going) = 0;
};

/** The lent manager while one is lent, else the shared one. */
juce::AudioDeviceManager* inUse (MySharedData& shared);

/** Lends a manager (null takes the lent one back, telling every borrower first). */
void lend (juce::AudioDeviceManager* manager);
/** True while a manager is lent. */
bool isLent();

void addBorrower (Borrower& borrower);
void removeBorrower (Borrower& borrower);
} // namespace AudioDevices
