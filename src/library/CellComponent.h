#pragma once

#include "framework/MySharedData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class ValueTreeTable;

/*  One cell of a ValueTreeTable: one row seen through one column. It turns the row into text
    with per-column fallbacks and formats, colours the text by whether the row's file is on disk,
    marks and starts previews in the name or title column, drags the row out, offers a buy button
    in a price column and gives staff accounts a maintenance menu. Whatever waits on the web
    service runs on the table's client worker; outcomes come back to the message thread only
    while the cell still exists. Message thread only. */
class CellComponent : public juce::Component,
                      public juce::DragAndDropContainer,
                      public juce::Button::Listener
{
public:
    CellComponent (juce::ValueTree rowTree, juce::String column, ValueTreeTable* table);
    ~CellComponent() override;

    /** The text the cell shows for its row. */
    juce::String getCellTextValue() const;
    /** The address of the row's audio: its first web link, else a clip address from its id, else
        its local path (empty when it has none). */
    juce::String getNodeAssetURL() const;
    /** True when the shared preview player is now playing this row's audio. */
    bool isCurrentlyPreviewing();

    /** Gives the cell another row (a reused cell keeps its column). */
    void setRow (juce::ValueTree newRow);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override { repaint(); }
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void buttonClicked (juce::Button*) override;

    /** Builds the staff menu from a pack list answer (a tree with a child "packs"). */
    juce::PopupMenu buildStaffMenu (const juce::ValueTree& packList) const;
    /** Asks for the pack list on the table's worker, then shows the staff menu at the cell. */
    void openStaffMenu();
    /** The image a drag of the row carries. */
    juce::Image createDragImage() const;

    /** True while a purchase or staff request of this cell waits on the service. */
    bool isBusy() const noexcept { return pendingJobs > 0; }

    juce::ValueTree row;
    juce::String columnName;
    ValueTreeTable* owner = nullptr;
    juce::DrawableButton buyButton { "buy", juce::DrawableButton::ImageFitted };
    juce::SharedResourcePointer<MySharedData> sharedData;
    /** Starts the in-application drag of the row with its description and image. */
    std::function<void (const juce::String&, const juce::Image&)> startRowDrag;

    static constexpr int menuDeleteId = 1;
    static constexpr int menuFirstPackId = 1000;
    static constexpr int menuFirstPropertyId = 2000;
    static constexpr int packListTimeoutMs = 5000;
    static constexpr int addToPackTimeoutMs = 4000;
    static constexpr int textHeight = 14;

private:
    friend void adminMenuCallback (int result, CellComponent* cell);
    /** Runs work on the table's worker; `done` then runs on the message thread if the cell still exists. */
    void runOnWorker (std::function<void()> work, std::function<void (CellComponent&)> done);
    void buyPreset (int id);
    void buyClip (int id);

    int pendingJobs = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (CellComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CellComponent)
};

/** What the staff menu's choice does: 1 deletes the row's preset, 1000 + n moves it to pack n,
    anything else nothing. A null cell (gone before the choice) is ignored. */
void adminMenuCallback (int result, CellComponent* cell);
