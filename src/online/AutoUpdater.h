#pragma once

#include <juce_core/juce_core.h>

/*  Keeps the plug-in's installation tidy. When the running bundle is the system-wide one (the
    computer's Library folder on macOS), copies of the same bundle in the user's own Library
    shadow it in some hosts; the checker removes those. Elsewhere there is nothing to tidy and it
    does nothing. It holds no state: building one runs the check. */
class AutoUpdater
{
public:
    AutoUpdater();

    /** When `runningBundle` lies inside `systemLibrary`, deletes the user's copies of it
        (<userLibrary>/Audio/Plug-Ins/VST/<name>.VST and .../Components/<name>.component).
        Never touches the running bundle or a folder that holds it. Returns how many went. */
    static int removeUserCopies (const juce::File& runningBundle, const juce::File& systemLibrary,
                                 const juce::File& userLibrary);

    JUCE_DECLARE_NON_COPYABLE (AutoUpdater)
};
