#pragma once

#include "framework/MySharedData.h"
#include "online/API_Adaptor.h"
#include "ui/style/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Orders value-tree rows for juce::ValueTree::sort by one property's text, in natural order
    (runs of digits by value, letters without regard to case); by type name when the property
    is empty. */
struct ValueTreeSorter
{
    ValueTreeSorter() = default;
    ValueTreeSorter (juce::String propertyName, bool ascending)
        : property (std::move (propertyName)), forwards (ascending) {}

    int compareElements (const juce::ValueTree& first, const juce::ValueTree& second) const;

    juce::String property;
    bool forwards = true;
};

class CellComponent;

/*  A sortable table whose rows are the children of one value tree and whose columns are
    property names of those rows. Every cell is a CellComponent. The row clicked last is
    published as a deep copy, the only child of `focusedItem`; a double-click also sends a change
    message. Scrolling or dragging at the end of the list asks the library's client for the next
    page of search results; dragging a row with a local file starts an operating-system file drag.

    Message thread, except that the rows may be changed by other threads: the tree callbacks take
    the message-manager lock and skip their refresh when it cannot be had. List refreshes asked
    for in a burst are coalesced into one per message-loop turn. */
class ValueTreeTable : public ColorShiftingComponent,
                       public juce::TableListBoxModel,
                       public juce::DragAndDropTarget,
                       public juce::FileDragAndDropTarget,
                       public juce::DragAndDropContainer,
                       public juce::ValueTree::Listener,
                       public juce::ChangeListener,
                       public juce::ChangeBroadcaster,
                       private juce::AsyncUpdater
{
public:
    explicit ValueTreeTable (juce::ValueTree rowsTree);
    ~ValueTreeTable() override;

    /** Replaces all columns by one column per name, in the order given. */
    void setColumnNames (const juce::StringArray& names);
    /** Publishes a deep copy of the row as the focused item and selects the row when it is one
        of `rows` itself; with notify, also sends a change message. */
    void setFocusedItem (juce::ValueTree item, bool notify);

    /** A column's header text for a property name: the part before the first "_". */
    static juce::String headerTextFor (const juce::String& propertyName);
    /** The header text of the column with that id, empty when there is none. */
    juce::String getColumnText (int columnId) const;
    /** The property of the rows that a column's cells show and sort by ("user" shows "user_name"). */
    static juce::String sortKeyFor (const juce::String& columnText);

    /** True while a drag started by this table (or one of its cells) is in progress. */
    bool isDragInProgressHere() const { return isDragAndDropActive(); }

    //==============================================================================
    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int rowNumber, int width, int height, bool rowIsSelected) override;
    /** The colour a row is painted in: alternate shades, and the accent half-mixed in when selected. */
    static juce::Colour rowGround (const juce::Component& c, int rowNumber, bool selected);
    void paintCell (juce::Graphics&, int, int, int, int, bool) override {}
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;
    int getColumnAutoSizeWidth (int columnId) override;
    juce::Component* refreshComponentForCell (int rowNumber, int columnId, bool isRowSelected,
                                              juce::Component* existingComponentToUpdate) override;
    void cellClicked (int rowNumber, int columnId, const juce::MouseEvent&) override;
    void cellDoubleClicked (int rowNumber, int columnId, const juce::MouseEvent&) override;
    void deleteKeyPressed (int) override {}
    juce::var getDragSourceDescription (const juce::SparseSet<int>& currentlySelectedRows) override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override {}
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    bool isInterestedInDragSource (const SourceDetails&) override { return true; }
    void itemDragEnter (const SourceDetails&) override { repaint(); }
    void itemDragMove (const SourceDetails&) override {}
    void itemDragExit (const SourceDetails&) override {}
    void itemDropped (const SourceDetails&) override {}
    bool shouldDrawDragImageWhenOver() override { return true; }
    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void filesDropped (const juce::StringArray&, int, int) override {}

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override;
    void valueTreeParentChanged (juce::ValueTree&) override {}
    void valueTreeRedirected (juce::ValueTree&) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    /** Asks for the next page when the list is scrolled to its end; true when the list was at
        its end (whether or not a page was asked for). */
    bool pageAtEnd();
    /** The first selected row's file or link: "path", else "download_link", else "preview_link". */
    juce::String selectedRowLink() const;
    /** List refreshes made so far (each coalesced burst counts once). */
    int getListUpdateCount() const noexcept { return listUpdates; }
    /** Runs a pending coalesced refresh now. */
    void flushPendingUpdate() { handleUpdateNowIfNeeded(); }

    //==============================================================================
    juce::ValueTree rows;
    bool sortForwards = true;
    int lastSortColumn = 1;
    ValueTreeSorter sorter { "title", true };
    juce::TableListBox list { {}, this };
    API_Adaptor webClient;
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::ValueTree focusedItem { "focusedItem" };
    /** Starts the operating-system drag of a row's local file out of the plug-in. */
    std::function<void (const juce::File&)> startExternalFileDrag;

    static constexpr int headerHeight = 20;
    static constexpr int outlineThickness = 2;
    /** Pixels the mouse must move before a drag starts. */
    static constexpr int dragThreshold = 10;
    /** Where the view moves after asking for the next page, as a share of the scroll range. */
    static constexpr double pagedScrollShare = 0.95;

private:
    void handleAsyncUpdate() override;
    /** Updates the list's content and repaints it, at once on the message thread. */
    void refreshList();
    void addColumnsFromRow (const juce::ValueTree& row);
    void treeChanged (bool childAdded, const juce::ValueTree* child);

    int listUpdates = 0;
    bool relayoutPending = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ValueTreeTable)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueTreeTable)
};
