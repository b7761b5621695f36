#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/style/ColorShiftingComponent.h"

class LibraryManager;

/*  The "Scan for Audio" panel: the folders to scan, as a list the user edits, and a "Scan"
    button that makes them the library's folders and rebuilds its Sample and Track rows from
    them. Edits stay in the panel until "Scan" is pressed. While the library scans, a dark
    veil with the word "scanning" covers the panel. Message thread only. */
class ScanForAudioUI : public ColorShiftingComponent,
                       public juce::Button::Listener,
                       public juce::Timer
{
public:
    explicit ScanForAudioUI (LibraryManager& library);
    ~ScanForAudioUI() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void timerCallback() override;

    static constexpr int panelWidth = 350, panelHeight = 420;
    static constexpr int pollMs = 100;

    /** The folders shown: the panel's own copy of the library's list. */
    juce::FileSearchPathListComponent folderList;
    juce::TextButton scanButton { "Scan" };

private:
    LibraryManager& library;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScanForAudioUI)
};

/** The window around the panel: titled "Scan for Audio", a close button on the left of a
    20-pixel title bar, always on top. It deletes itself (and the panel) when closed. */
class ScanForAudioWindow : public juce::DocumentWindow
{
public:
    /** Builds and shows the window; the caller does not own it. */
    static ScanForAudioWindow* show (LibraryManager& library);

    void closeButtonPressed() override;

    ScanForAudioUI& getPanel() const;

    static constexpr int titleHeight = 20, frameMargin = 20;

private:
    explicit ScanForAudioWindow (LibraryManager& library);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScanForAudioWindow)
};
