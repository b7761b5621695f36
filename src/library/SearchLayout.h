#pragma once

#include "framework/InternalPlugin.h"
#include "framework/MySharedData.h"
#include "online/API_Adaptor.h"
#include "ui/style/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class InternalPlugin;
class SearchCols;
class ValueTreeTable;

/** Held by a local search pass while it walks its rows; one for the whole process. */
extern juce::CriticalSection searchLock;

/** The search box: a label that shows a magnifier and "Search" while it holds no words. */
class SearchBox : public juce::Label
{
public:
    SearchBox();

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void textWasChanged() override;
    void editorShown (juce::TextEditor*) override;

    juce::String placeholder { "search" };
};

/*  The search view of one unit: a search box, a button naming what is searched, the pack tiles
    with the rows of the selected pack, and a results table laid out only when the view is wide.

    One search runs in two places: a local pass over a snapshot of the unit's presets (a sample
    player: the library's clips) on the view's thread "Preset Search", and a market search through
    the library's shared client. The pass groups its rows into a detached tree and hands it to the
    message thread in one posted call, which merges it into the results tree and drops rows whose
    file is gone; a pass of an older search is dropped there. The market's replies are merged on
    the message thread too. The view keeps its own search settings: it handles only the search
    replies that answer them, handles every stored reply once (oldest first), and puts its
    settings back into the shared client before asking for more pages. */
class SearchLayout : public ColorShiftingComponent,
                     public juce::ChangeListener,
                     public juce::Label::Listener,
                     public juce::ComboBox::Listener,
                     public juce::Button::Listener,
                     public juce::ValueTree::Listener,
                     public juce::Timer
{
public:
    explicit SearchLayout (InternalPlugin* unit);
    ~SearchLayout() override;

    /** Starts a new search: a fresh results tree, the local pass and the market search. */
    void refreshSearch (bool unused = false);
    /** Replaces the results tree by an empty one holding only the "All" pack. */
    void resetResults();
    /** Names the kind of search on the kind button and lays the view out again. */
    void refreshUI();
    /** Hands a snapshot of the source rows to the search thread (message thread). */
    void searchLocal();
    /** Fills a pack node from the library's pack records. */
    void refreshPack (juce::ValueTree pack);
    /** Marks every row of that id below the tree as owned and asks for its record again. */
    void setOwned (juce::ValueTree tree, int id);
    /** Groups a reply's rows into the results tree's packs (market rows lose their local keys). */
    void groupReply (const juce::ValueTree& reply);

    /** True while a local pass of the current search has not been merged yet. */
    bool isLocalPassPending() const noexcept { return mergedSearch != searchNumber; }
    /** Number of the current search; each refreshSearch() starts a new one. */
    int getSearchNumber() const noexcept { return searchNumber; }
    /** This view's own search settings (the shared client's are overwritten by every view). */
    SearchParameters& getSearch() noexcept { return ownSearch; }
    /** True when a stored search reply answers this view's search. */
    bool answersOwnSearch (const API_Adaptor::Response& reply) const;

    void resized() override;
    void paint (juce::Graphics&) override {}
    void mouseDown (const juce::MouseEvent&) override {}
    void mouseDrag (const juce::MouseEvent&) override {}
    void mouseDoubleClick (const juce::MouseEvent&) override {}
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}
    void labelTextChanged (juce::Label*) override;
    void comboBoxChanged (juce::ComboBox*) override {}
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&) override { noteSourceChange (parent); }
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int) override { noteSourceChange (parent); }
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int, int) override { noteSourceChange (parent); }
    void timerCallback() override;

    //==============================================================================
    juce::SharedResourcePointer<MySharedData> sharedData;
    API_Adaptor* client = nullptr;
    /** The unit searched; empty once the unit is gone (the view then only shows what it has). */
    juce::WeakReference<InternalPlugin> unit;
    juce::ValueTree focused { "focused" };
    juce::ValueTree results { "results" };
    SearchBox searchBox;
    std::unique_ptr<ValueTreeTable> table;
    juce::DrawableButton libraryToggle { "Library", juce::DrawableButton::ImageFitted };
    juce::TextButton kindButton { "Presets" };
    std::unique_ptr<SearchCols> columns;
    bool audio = false;

    /** The local pass's thread; one pass per handed snapshot, an older one given up at once. */
    class SearchThread;

    /** What one local pass found (detached trees, handed to the message thread whole). */
    struct PassResult
    {
        int number = 0;
        /** Rows found, in source order: the pack each goes to, its copy for that pack and its
            copy for "All". */
        struct Found
        {
            juce::String pack;
            juce::ValueTree row, allCopy;
        };
        std::vector<Found> rows;
        /** Indexes into the source rows of local rows whose file is gone. */
        std::vector<int> gone;
    };
    /** One local pass over a snapshot of source rows: the matching rows with a pack, each with the
        pack it goes to, and the rows whose file is gone. Null when told to stop. Any thread. */
    static std::unique_ptr<PassResult> localPass (const juce::ValueTree& rows, const juce::String& words, int number,
                                                  const std::function<bool()>& shouldStop);

    /** The longest a timer turn (merging, letting old trees go) has held the message thread, in ms (diagnostics). */
    double longestMergeMs = 0.0;

    /** A timer turn stops merging rows (or letting old ones go) once it has held the message
        thread this long (ms); the clock is read after every slice of rows. */
    static constexpr double turnBudgetMs = 4.0;
    /** A timer turn does nothing until this long (ms) after the last one ended. */
    static constexpr double restBetweenTurnsMs = 2.0;
    static constexpr int rowsPerClockCheck = 32;

private:
    class PackIndex;
    PackIndex& packIndex();
    void mergeLocalPass (std::unique_ptr<PassResult> result);
    /** Merges rows of the pending pass until the turn begun at `started` has spent its budget. */
    void mergeSome (double started);
    void releaseSomeRetiredRows (double started);
    void handleReply (const API_Adaptor::Response& reply);
    juce::ValueTree sourceList() const;
    void watchSource (const juce::ValueTree& source);
    /** Marks the copy of the searched list stale when the changed tree belongs to that list. */
    void noteSourceChange (const juce::ValueTree& tree);

    SearchParameters ownSearch;
    int searchNumber = 0, mergedSearch = 0;
    bool laidOutNarrow = false;
    /** Stored replies already handled, by request text and time. */
    juce::StringArray handledReplies;
    /** The source rows handed to the running pass, by index, to remove those whose file is gone. */
    juce::Array<juce::ValueTree> passSourceRows;
    std::unique_ptr<PackIndex> index;
    /** The source list last copied for a pass, its copy, and whether it changed since. */
    juce::ValueTree snapshotSource, snapshot;
    bool snapshotStale = true;
    double lastTurnEnded = 0.0;
    /** Results trees and an index of earlier searches, let go one per timer turn. */
    std::vector<juce::ValueTree> retiredResults;
    std::vector<std::unique_ptr<PackIndex>> retiredIndexes;
    std::unique_ptr<PassResult> pendingMerge;
    size_t mergeCursor = 0;
    std::unique_ptr<SearchThread> searchThread;

    friend class SearchThread;
    JUCE_DECLARE_WEAK_REFERENCEABLE (SearchLayout)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchLayout)
};
