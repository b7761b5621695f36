#pragma once

#include "framework/MySharedData.h"
#include "online/API_Adaptor.h"
#include "ui/style/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/*  The update panel: every product of the maker with the version installed here and the version
    the web API offers, and a button per product that downloads its installer package into the
    "Updates" folder and hands it to the system.

    Package files: a row's package is the last part of its download address, which must be one
    plain file name (no separators, not starting with "." or "~"); it lives directly in
    `updateDir`. A row whose address is not a web address the client may fetch, or whose name is
    not plain, or whose name is taken by a folder, has no package and its button does nothing.

    A package is handed over only when it arrived whole from an allowed address and, when the row
    carries "sha256", when its digest matches; otherwise it is reported and deleted. Where the
    system has no installer for packages (Linux) the package's folder is shown in the file
    manager and a notice that stays says where the package is, or, when no file manager could
    be opened, says that with the path; the package is kept either way.

    The file checks, the lazily made buttons and links, the deletion of packages already
    installed and the panel's growth happen on the timer and on replies, never in paint.
    Message thread only; the requests and downloads run on the panel's own client. */
class AutoUpdaterUI : public ColorShiftingComponent,
                      public juce::Button::Listener,
                      public juce::DeletedAtShutdown,
                      public juce::ChangeListener,
                      public juce::Timer
{
public:
    /** Makes sure the shared data holds an update checker, asks for the versions, takes the
        size 500 x 550 and starts polling. */
    AutoUpdaterUI();
    ~AutoUpdaterUI() override;

    /** The package file of a download address, directly in `updateDir`; an empty file when the
        address is not an allowed web address or its last part is not a plain file name. */
    static juce::File getUpdateFileForURL (const juce::URL& address);
    /** The version of a product installed here (its child in the user tree), 0 when none. */
    double getInstalledVersion (const juce::String& product) const;
    /** A version as shown: a finite number from 0 up; anything else reads as 0. */
    static double readVersion (const juce::var& value);
    /** Versions compare at the two decimals shown. */
    static int compareVersions (double a, double b);

    enum class Action { download, install, getUpdate, installUpdate, upToDate, unchanged };

    struct Row
    {
        juce::String product;
        double available = 0.0, installed = 0.0;
        bool isInstalled = false;
        juce::URL download;
        juce::File package;       ///< empty: the row has no usable package
        juce::String sha256;
        bool packagePresent = false;
        Action action = Action::unchanged;
    };

    const juce::Array<Row>& getRows() const noexcept { return rows; }

    /** Checks each row's package once, updates the buttons, deletes packages already installed
        and grows the panel to its rows. The timer runs it. Returns whether a row changed. */
    bool refreshRows();

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Replaces the millisecond clock of the dots and the request pacing (tests). */
    void setClock (std::function<juce::uint32()> clock);

    static constexpr int panelWidth = 500, panelHeight = 550;
    static constexpr int timerIntervalMs = 66;
    /** While no rows have come, the versions are asked for again at most this often. */
    static constexpr juce::uint32 retryIntervalMs = 2000;
    /** More rows than any maker's catalogue: the rest of a runaway answer is not shown. */
    static constexpr int maxRows = 100;
    static constexpr int firstRowY = 34, rowStep = 22;

    juce::ValueTree userTree;
    juce::ValueTree versions;
    juce::OwnedArray<juce::HyperlinkButton> productLinks;
    juce::OwnedArray<juce::TextButton> downloadButtons;
    API_Adaptor client;

    /** The text shown while no rows have come: " Checking Online " between 1 to 4 dots that
        cycle each second. */
    juce::String getCheckingText() const;
    /** The line shown below it once no list has come for `unreachableAfterMs` since the panel
        opened (the panel keeps asking); empty otherwise. */
    juce::String getUnreachableText() const;

    static constexpr juce::uint32 unreachableAfterMs = 10000;
    static constexpr const char* unreachableText = "The update service cannot be reached; still trying";

    /** File-system checks made by refreshRows() so far (one per row and run). */
    int fileChecks = 0;
    /** Versions requests sent so far. */
    int versionRequests = 0;

private:
    void takeVersions (const juce::ValueTree& reply);
    void askForVersions();
    void layOutRows();
    void install (const Row& row);
    bool packageIsSound (const Row& row) const;
    juce::uint32 now() const;

    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::Array<Row> rows;
    std::function<juce::uint32()> clock;
    juce::uint32 lastRequest = 0, openedAt = 0;
    /** The unreachable line sits this far below the middle of the panel. */
    static constexpr int unreachableLineOffset = 14;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AutoUpdaterUI)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoUpdaterUI)
};
