#include "framework/AudioDevices.h"

#include "framework/MySharedData.h"

#include <juce_data_structures/juce_data_structures.h>

namespace
{
juce::AudioDeviceManager* lent = nullptr;
juce::Value* lentInputSwitch = nullptr;

juce::ListenerList<AudioDevices::Borrower>& borrowers()
{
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
    lent = manager;
    if (manager == nullptr)
        lentInputSwitch = nullptr;
}

void lendInputSwitch (juce::Value* inputOff) { lentInputSwitch = inputOff; }
juce::Value* inputSwitch() { return lentInputSwitch; }

bool isLent() { return lent != nullptr; }

void addBorrower (Borrower& borrower) { borrowers().add (&borrower); }
void removeBorrower (Borrower& borrower) { borrowers().remove (&borrower); }
} // namespace AudioDevices
