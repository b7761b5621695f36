#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

class MySharedData;

/*  The "Available Plugins" window: JUCE's plug-in list and scanner over the shared known-plug-in
    list. It keeps the shared data object alive while it is open and deletes itself when closed. */
class PluginListWindow : public juce::DocumentWindow
{
public:
    /** Builds and shows the window; the caller does not own it. */
    static PluginListWindow* show();

    ~PluginListWindow() override;

    void closeButtonPressed() override;

    /** The file in which the scanner records plug-ins that crashed it. */
    static juce::File getDeadMansPedalFile();

private:
    PluginListWindow();

    juce::SharedResourcePointer<MySharedData> shared;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginListWindow)
};
