#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "library/LibraryManager.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/SharedTimer.h"

/*  The "Scan for Audio" panel: the folders to scan, as a list the user edits, and a "Scan"
    button that makes them the library's folders and rebuilds its Sample and Track rows from
    them. Edits stay in the panel until "Scan" is pressed. While the library scans, a dark
    veil with the word "scanning" covers the panel. The library is held weakly: once it has gone
    (the last unit of the process removed) the panel does nothing and its window closes.
    Message thread only. */
class ScanForAudioUI : public ColorShiftingComponent,
                       public juce::Button::Listener,
                       public SharedTimer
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
    /** How often the panel looks at the library: its veil, and whether the library is still there. */
    static constexpr int pollMs = 100;

    /** The folders shown: the panel's own copy of the library's list. */
    juce::FileSearchPathListComponent folderList;
    juce::TextButton scanButton { "Scan" };

private:
    /** Closes the window around the panel, after the current call. */
    void closeWindow();

    juce::WeakReference<LibraryManager> library;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScanForAudioUI)
};

/** The window around the panel: titled "Scan for Audio", a close button on the left of a
    20-pixel title bar, always on top. It deletes itself (and the panel) when closed, and closes
    itself once the library has gone. */
class ScanForAudioWindow : public juce::DocumentWindow,
                           private SharedTimer
{
public:
    /** Builds and shows the window; the caller does not own it. */
    static ScanForAudioWindow* show (LibraryManager& library);

    void closeButtonPressed() override;

    ScanForAudioUI& getPanel() const;

    static constexpr int titleHeight = 20, frameMargin = 20;

    /** Closes the window once the library has gone. */
    void timerCallback() override;

private:
    explicit ScanForAudioWindow (LibraryManager& library);

    juce::WeakReference<LibraryManager> library;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScanForAudioWindow)
};
