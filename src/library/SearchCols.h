#pragma once

#include "framework/InternalPlugin.h"
#include "framework/MySharedData.h"
#include "online/API_Adaptor.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/PictureReader.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <unordered_map>
#include <unordered_set>

class InternalPlugin;

/** The address of a row's file: its "asset" child's (or its own) download link, else preview link. */
juce::String getAssetURL (const juce::ValueTree& row);
/** The staff menu listing a row's children (as submenus) and properties ("key : value"). */
juce::PopupMenu inspectionMenu (const juce::ValueTree& row);
/** Shows the staff menu of a row; choosing an item does nothing. */
void displayAsPopup (const juce::ValueTree& row);

/*  The two columns of the market browser: pack tiles on the left, the rows of the selected pack
    on the right. They mirror a results tree ("packs" > "pack" > "presets" > rows) without copying
    it; tree changes are gathered and applied once per message-loop turn. Rows preview, download,
    buy, drag out and load on a double click; tiles explore a pack, buy it whole and fetch its
    installer; staff accounts drop artwork on tiles. Whatever waits on the service (purchases,
    the artwork upload) runs on the client's worker; outcomes come back to the message thread only
    while the columns still exist. Message thread only. */
class SearchCols : public ColorShiftingComponent,
                   public juce::ScrollBar::Listener,
                   public juce::ValueTree::Listener,
                   private juce::AsyncUpdater
{
public:
    explicit SearchCols (InternalPlugin* unit);
    ~SearchCols() override;

    /** Watches another results tree (the columns clear themselves). */
    void setResults (juce::ValueTree resultsTree);
    /** A bought pack: its tile and every preset row of it in the results are owned from now on. */
    void markPackOwned (juce::ValueTree pack);
    /** Downloads a row's asset when it is not on disk yet. */
    void downloadAsset (const juce::ValueTree& row);
    /** Applies pending tree changes now. */
    void flushPendingUpdate() { handleUpdateNowIfNeeded(); }

    class PackColumn;
    class PresetColumn;

    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void scrollBarMoved (juce::ScrollBar*, double) override;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override {}
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
    void valueTreeParentChanged (juce::ValueTree&) override {}
    void valueTreeRedirected (juce::ValueTree&) override;

    /** Clicks on a tile or a row (the tile or row that was pressed, and the press position in it). */
    void tileClicked (class PackItem& tile, bool popup);
    void rowClicked (class PresetItem& row, juce::Point<int> position, bool popup);
    /** The "more" button: the next page, or the selected pack's full content. */
    void moreClicked();
    /** The selected pack's id, the search's pack id and text, and whether "more" is offered. */
    bool moreWanted() const;

    /** The unit served; empty once the unit is gone. */
    juce::WeakReference<InternalPlugin> unit;
    juce::SharedResourcePointer<MySharedData> sharedData;
    API_Adaptor* client = nullptr;
    /** The search settings paging and pack listings use: the view's own (the client's by default).
        They are put into the client before it is asked for anything. */
    SearchParameters* search = nullptr;
    juce::ValueTree results;
    std::unique_ptr<PackColumn> packColumn;
    std::unique_ptr<PresetColumn> presetColumn;
    juce::Viewport packViewport, presetViewport;

    /** The longest a gathered update of the columns has held the message thread, in ms (diagnostics). */
    double longestUpdateMs = 0.0;

    /** Room between a column and the middle or the left edge. */
    static constexpr int columnInset = 4;
    /** Pixels between two pack tiles. */
    static constexpr int tileGap = 2;
    /** Free room under the last tile or the "more" button. */
    static constexpr int columnFooter = 16;

    /** The width of a pack tile and of a row: half the columns' width less the inset and the
        viewport's scroll bar. */
    int packTileWidth() const;
    int presetRowWidth() const;

private:
    void layOutPacks();
    void handleAsyncUpdate() override;
    void rebuildTiles();
    void showSelectedPack();
    /** Runs a pack or item purchase on the client's worker; `done` runs here afterwards. */
    void onWorker (std::function<void()> work, std::function<void (SearchCols&)> done);

    bool tilesDirty = false, rowsDirty = false;
    struct NameHash { size_t operator() (const juce::String& s) const noexcept { return (size_t) s.hash(); } };
    /** Pack ids from the library by pack name, for the rows of the watched tree. */
    std::unordered_map<juce::String, juce::var, NameHash> packIds;
    /** Pack names whose record the market was asked for, for the rows of the watched tree. */
    std::unordered_set<juce::String, NameHash> packsAsked;

    friend class PackItem;
    JUCE_DECLARE_WEAK_REFERENCEABLE (SearchCols)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchCols)
};

/** One pack tile: artwork, name, count and price, with "view", "buy" and "download" buttons. */
class PackItem : public ColorShiftingComponent,
                 public juce::FileDragAndDropTarget
{
public:
    PackItem (SearchCols& owner, juce::ValueTree packRow);

    /** Forgets the artwork and fetches it again when it is not on disk. */
    void refresh();
    /** Asks the market for the pack's full content. */
    void viewPackItems();
    /** Buys the whole pack (on the client's worker). */
    void buyPack();
    /** Fetches the pack's installer. */
    void downloadInstaller();

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    bool isInterestedInFileDrag (const juce::StringArray&) override;
    void fileDragEnter (const juce::StringArray&, int, int) override {}
    void fileDragExit (const juce::StringArray&) override {}
    void filesDropped (const juce::StringArray& files, int, int) override;

    /** The tile's name: the row's "name", else its "pack_name". */
    juce::String getTileName() const;
    /** The count and price lines ("3 presets", "FREE" or "$10"). */
    juce::String countText() const;
    /** "OWNED" once the pack is the user's. */
    juce::String priceText() const;

    SearchCols& cols;
    juce::ValueTree row;
    juce::File artworkFile;
    juce::Image artwork;
    /** The artwork's read on the picture reader while under way (never on the message thread). */
    PictureReader::Ticket artworkRead;
    juce::DrawableButton view { "view", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton buy { "buy", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton download { "download", juce::DrawableButton::ImageFitted };
    bool selected = false;

private:
    void loadArtworkIfNeeded();
    /** Shows the three buttons where they apply and lie whole on the tile. */
    void showButtons();
};

/** One row of the selected pack: preview mark, name and a download or buy mark. */
class PresetItem : public ColorShiftingComponent,
                   public juce::Timer,
                   public juce::DragAndDropContainer
{
public:
    PresetItem (SearchCols& owner, juce::ValueTree rowTree);

    /** The row's file on disk as painting finds it (may not exist). */
    juce::File localFile() const;
    /** An owned market preset, not on disk, whose asset has no address: its mark fetches the
        preset itself. */
    bool isFetchablePreset() const;
    /** Previews the row's audio: the local file when it is audio, else streams its address. */
    void preview();
    /** The image a drag of the row carries. */
    juce::Image createDragImage() const;
    /** The text a drag of the row carries: "path", else "download_link", else "preview_link". */
    juce::String dragDescription() const;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void timerCallback() override;

    SearchCols& cols;
    juce::ValueTree row;
    int fade = 100;
    bool selected = false;
    /** Starts the drag; replaceable so tests see what would be dragged. */
    std::function<void (const juce::String&, const juce::Image&)> startRowDrag;
};

class SearchCols::PackColumn : public ColorShiftingComponent
{
public:
    void resized() override;
    /** Stacks the tiles, each `tileWidth` wide, in a column `width` wide. */
    void layOut (int width, int tileWidth);
    void clear();
    /** Hides the tiles for reuse by the next tree's packs of the same names. */
    void retireTiles();
    /** A hidden tile of that pack name, now the caller's; null when there is none. */
    PackItem* takeRetiredTile (const juce::String& name);

    juce::ValueTree selectedPack;
    juce::OwnedArray<PackItem> tiles;
    juce::OwnedArray<PackItem> retired;
};

class SearchCols::PresetColumn : public ColorShiftingComponent
{
public:
    explicit PresetColumn (SearchCols& owner);
    void layOut (int width);
    void paint (juce::Graphics&) override;
    /** What the column says while it has no rows to show; empty while it has some. */
    juce::String nothingFoundText() const;
    void clear();
    /** Shows the children of a container ("presets" or "clips" of a pack). */
    void setPresets (juce::ValueTree container, bool unused = false);
    /** Gives the rows in view (and a few either side) their components. */
    void showVisibleRows();
    /** The viewport scrolls the column by moving it. */
    void moved() override { showVisibleRows(); }

    SearchCols& cols;
    juce::ValueTree shown;
    juce::ValueTree selectedRow;
    juce::TextButton more { "more" };
    /** Components of the shown rows firstRow, firstRow + 1, ... (only those near the view). */
    juce::OwnedArray<PresetItem> rows;
    int firstRow = 0;

    /** Rows are 20 px high on a 24 px pitch; "more" sits 8 px under the last row. */
    static constexpr int rowHeight = 24, rowBodyHeight = 20, moreGap = 8;
    static constexpr int spareRows = 8, minimumRowsMade = 32;
};
