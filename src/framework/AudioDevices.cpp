#include "framework/AudioDevices.h"

#include "framework/MySharedData.h"

namespace
{
juce::AudioDeviceManager* lent = nullptr;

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
}

bool isLent() { return lent != nullptr; }

void addBorrower (Borrower& borrower) { borrowers().add (&borrower); }
void removeBorrower (Borrower& borrower) { borrowers().remove (&borrower); }
} // namespace AudioDevices
