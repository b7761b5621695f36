/*
 * Deletes a user's own copies of the running plug-in bundle when that bundle lies in the system
 * library. On macOS the constructor starts this with the real folders; removeUserCopies takes them
 * as arguments and can be called with others.
 */
#include "online/AutoUpdater.h"

AutoUpdater::AutoUpdater()
{
   #if JUCE_MAC
    removeUserCopies (juce::File::getSpecialLocation (juce::File::currentApplicationFile),
                      juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory),
                      juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory));
   #endif
}

int AutoUpdater::removeUserCopies (const juce::File& runningBundle, const juce::File& systemLibrary,
                                   const juce::File& userLibrary)
{
    const auto name = runningBundle.getFileNameWithoutExtension();
    if (name.isEmpty() || ! runningBundle.isAChildOf (systemLibrary))
        return 0;

    const auto plugIns = userLibrary.getChildFile ("Audio").getChildFile ("Plug-Ins");
    const juce::File copies[] = { plugIns.getChildFile ("VST").getChildFile (name + ".VST"),
                                  plugIns.getChildFile ("Components").getChildFile (name + ".component") };
    int removed = 0;
    for (const auto& copy : copies)
    {
        // Copies that do not exist fail the first test. A symbolic link is left alone, and so is a
        // folder that is, or contains, the running bundle.
        if (! copy.isDirectory() || copy == runningBundle || runningBundle.isAChildOf (copy) || copy.isSymbolicLink())
            continue;
        removed += copy.deleteRecursively (false) ? 1 : 0;
    }
    return removed;
}
