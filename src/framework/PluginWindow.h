#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** A window showing one plug-in instance's editor (its own, or JUCE's generic one when it has
    none). At most one window per instance; all of them are message-thread objects, closed on the
    message thread or by a thread that parks it (a unit torn down on a host's thread). */
class PluginWindow : public juce::DocumentWindow
{
public:
    ~PluginWindow() override;

    /** Brings the instance's open window to the front, or opens one. The flag is not used. */
    static PluginWindow* getWindowFor (juce::AudioPluginInstance* instance, bool = false);
    /** Deletes every open window of the instance (before the instance goes). */
    static void closeWindowsFor (juce::AudioProcessor* instance);
    /** Deletes every open window, newest first. */
    static void closeAllWindows();

    void closeButtonPressed() override;

    /** The instance shown; not owned. */
    juce::AudioPluginInstance* const instance;

    /** Every open window, newest last. */
    static juce::Array<PluginWindow*> activePluginWindows;

private:
    PluginWindow (juce::AudioPluginInstance& shown, juce::AudioProcessorEditor* editor);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginWindow)
};
