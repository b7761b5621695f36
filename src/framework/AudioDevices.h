#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

class MySharedData;
class ChosenAudioDevice;

namespace juce
{
class PropertySet;
class Value;
}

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
    /** A manager has been lent (the app's, once its window is up), with the app's settings
        already lent. */
    virtual void devicesLent (juce::AudioDeviceManager&) {}
};

/** The lent manager while one is lent, else the shared one. */
juce::AudioDeviceManager* inUse (MySharedData& shared);

/** Lends a manager and tells every borrower (null takes the lent one back, telling every
    borrower first, and with it the input switch, the settings and the device keeper). */
void lend (juce::AudioDeviceManager* manager);

/** Lends the app's own settings, where what the user chose about its devices is kept; null
    takes them back. */
void lendSettings (juce::PropertySet* settings);
/** The lent settings, or null (a plug-in has none). */
juce::PropertySet* settings();

/** Lends what keeps the device the user chose playing; null takes it back. */
void lendKeeper (const ChosenAudioDevice* keeper);
/** Takes the keeper back if it is the one lent (as it goes). */
void forgetKeeper (const ChosenAudioDevice* going);
/** Why the device the user chose does not play, for the user; empty while it does, or when no
    keeper is lent. */
juce::String trouble();

/** The setup a saved one (JUCE's "DEVICESETUP" form) names, read as JUCE's device manager reads
    it, over `base` for what the saved one leaves out. */
juce::AudioDeviceManager::AudioDeviceSetup setupFrom (const juce::XmlElement& saved, juce::AudioDeviceManager::AudioDeviceSetup base = {});

/** Lends the app's switch that keeps the audio input off, so that speakers cannot feed back into
    it (true while off); null takes it back. */
void lendInputSwitch (juce::Value* inputOff);
/** The lent input switch, or null (a plug-in has none: its host decides about the input). */
juce::Value* inputSwitch();
/** True while a manager is lent. */
bool isLent();

void addBorrower (Borrower& borrower);
void removeBorrower (Borrower& borrower);
} // namespace AudioDevices
