/*
 * Holds raw, unowned pointers to what an app lends the process: a device manager, its settings,
 * its input switch and its device keeper. Callers get the manager from inUse(), which falls back
 * to the shared one. A change of manager goes through lend(), which tells the borrowers; the other
 * pointers change silently, and taking the manager back clears them too.
 */
#include "framework/AudioDevices.h"

#include "framework/ChosenAudioDevice.h"
#include "framework/MySharedData.h"

#include <juce_data_structures/juce_data_structures.h>

namespace
{
juce::AudioDeviceManager* lent = nullptr;
juce::Value* lentInputSwitch = nullptr;
juce::PropertySet* lentSettings = nullptr;
const ChosenAudioDevice* lentKeeper = nullptr;

juce::ListenerList<AudioDevices::Borrower>& borrowers()
{
    // Built on first use, so a borrower that registers during static initialisation still finds a
    // constructed list.
    static juce::ListenerList<AudioDevices::Borrower> list;
    return list;
}
} // namespace

namespace AudioDevices
{
juce::AudioDeviceManager* inUse (MySharedData& shared)
{
    return lent != nullptr ? lent : shared.getDeviceManager();
}

void lend (juce::AudioDeviceManager* manager)
{
    if (manager == lent)
        return;
    // Borrowers may remove themselves (and close their panels) while they are told.
    if (auto* going = lent)
        borrowers().call ([going] (Borrower& b) { b.devicesTakenBack (*going); });
    // Changed between the two rounds of calls: inUse() still answers the old manager during
    // devicesTakenBack() and already the new one during devicesLent().
    lent = manager;
    if (manager == nullptr)
    {
        lentInputSwitch = nullptr;
        lentSettings = nullptr;
        lentKeeper = nullptr;
        return;
    }
    borrowers().call ([manager] (Borrower& b) { b.devicesLent (*manager); });
}

void lendSettings (juce::PropertySet* appSettings) { lentSettings = appSettings; }
juce::PropertySet* settings() { return lentSettings; }

void lendKeeper (const ChosenAudioDevice* keeper) { lentKeeper = keeper; }

void forgetKeeper (const ChosenAudioDevice* going)
{
    // Compared first, so a keeper that goes late does not clear one lent after it.
    if (lentKeeper == going)
        lentKeeper = nullptr;
}

juce::String trouble() { return lentKeeper != nullptr ? lentKeeper->trouble() : juce::String(); }

juce::AudioDeviceManager::AudioDeviceSetup setupFrom (const juce::XmlElement& saved, juce::AudioDeviceManager::AudioDeviceSetup base)
{
    if (saved.getStringAttribute ("audioDeviceName").isNotEmpty())
    {
        base.inputDeviceName = base.outputDeviceName = saved.getStringAttribute ("audioDeviceName");
    }
    else
    {
        // A missing attribute gives an empty name; unlike buffer size and rate, names do not fall
        // back to base.
        base.inputDeviceName = saved.getStringAttribute ("audioInputDeviceName");
        base.outputDeviceName = saved.getStringAttribute ("audioOutputDeviceName");
    }
    base.bufferSize = saved.getIntAttribute ("audioDeviceBufferSize", base.bufferSize);
    base.sampleRate = saved.getDoubleAttribute ("audioDeviceRate", base.sampleRate);
    // The text is read as binary digits: "11" sets bits 0 and 1, the first two channels.
    base.inputChannels.parseString (saved.getStringAttribute ("audioDeviceInChans", "11"), 2);
    base.outputChannels.parseString (saved.getStringAttribute ("audioDeviceOutChans", "11"), 2);
    base.useDefaultInputChannels = ! saved.hasAttribute ("audioDeviceInChans");
    base.useDefaultOutputChannels = ! saved.hasAttribute ("audioDeviceOutChans");
    return base;
}

void lendInputSwitch (juce::Value* inputOff) { lentInputSwitch = inputOff; }
juce::Value* inputSwitch() { return lentInputSwitch; }

bool isLent() { return lent != nullptr; }

void addBorrower (Borrower& borrower) { borrowers().add (&borrower); }
void removeBorrower (Borrower& borrower) { borrowers().remove (&borrower); }
} // namespace AudioDevices
