/*
 * Shows search results in two scrolling columns, pack tiles on the left and the selected pack's
 * rows on the right, and turns clicks, double clicks and drags into web requests, purchases,
 * previews or loads into the unit. setResults swaps in a results tree; rows and packs added to it
 * later raise dirty flags, and handleAsyncUpdate rebuilds the view once for many additions. Tiles
 * and rows hold ValueTree handles onto the same nodes as the results, so a property set through
 * one handle is seen by the others. Purchases block, so they run through onWorker, which brings
 * their outcome back to the message thread.
 */
#include "library/SearchCols.h"

#include "framework/InternalPlugin.h"
#include "framework/JsonToJuceReader.h"
#include "framework/globals.h"
#include "library/LibraryManager.h"
#include "library/MarketRecords.h"
#include "online/DownloadLocations.h"
#include "online/WebSettings.h"
#include "sampler/AudioPlayer.h"
#include "ui/editor/DisplayWindow.h"
#include "ui/style/PaintHelpers.h"
#include "ui/style/PictureFiles.h"
#include "ui/style/SkinColours.h"
#include "ui/style/TextContrast.h"
#include "ui/style/StyleSheet.h"

namespace
{
/** Points per side of the grid that samples the artwork under a tile's count and price. */
constexpr int artSamples = 6;
constexpr int iconPreview = 8, iconInstaller = 18, iconView = 38, iconViewOff = 39;
constexpr int iconBuy = 58, iconBuyOver = 59, iconClipLink = 60, iconDownload = 64;
// markWidth is the width of the strip at each end of a row that acts like a button: the left one
// previews, the right one downloads or buys.
constexpr int markWidth = 20, dragStartPixels = 9;
constexpr int packPurchaseTimeoutMs = 20000;
// Handed to PictureReader with each artwork read as its byte limit: 20 * 1024 * 1024 = 20971520
// bytes.
constexpr juce::int64 maxArtworkBytes = 20 * 1024 * 1024;

// Null when no style sheet exists, so callers test the result before drawing with it.
juce::DrawablePath* icon (int index)
{
    auto* skin = StyleSheet::get();
    return skin != nullptr ? skin->getIcon (index) : nullptr;
}

/** Draws a skin icon shrunk (never enlarged) into the rectangle, centred. */
void drawIcon (juce::Graphics& g, int index, juce::Rectangle<float> area, float opacity)
{
    if (auto* d = icon (index))
        d->drawWithin (g, area, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, opacity);
}

// An empty juce::File stands for "no such file" throughout, so results of the lookups below can be
// passed here without a check of their own.
bool isFile (const juce::File& f) { return f != juce::File() && f.existsAsFile(); }

// Gives the place where the download of this address belongs, which says nothing about whether it
// is there: callers still have to test for the file.
juce::File localDownloadOf (const juce::String& address)
{
    return address.isEmpty() ? juce::File() : getLocalFileForDownload (juce::URL (address));
}

/** An absolute local path held by a row, else an empty file (a relative or hostile text names nothing). */
juce::File absoluteFile (const juce::var& path)
{
    // juce::File expects an absolute path and asserts on a relative one in debug builds, so the
    // text is tested before a File is made from it.
    const auto text = path.toString();
    return juce::File::isAbsolutePath (text) ? juce::File (text) : juce::File();
}

// Empty when the user tree holds no email; viewPackItems then leaves the parameter out of its
// request.
juce::String userEmail (MySharedData& shared)
{
    return shared.userTree["email"].toString();
}
} // namespace

//==============================================================================
juce::String getAssetURL (const juce::ValueTree& row)
{
    return MarketRecords::assetAddressOf (row);
}

// Builds one submenu for each direct child, named after its type, followed by the row's own
// properties. Children of children are not listed.
juce::PopupMenu inspectionMenu (const juce::ValueTree& row)
{
    juce::PopupMenu menu;
    auto addProperties = [] (juce::PopupMenu& m, const juce::ValueTree& t)
    {
        for (int i = 0; i < t.getNumProperties(); ++i)
        {
            const auto key = t.getPropertyName (i);
            // The empty action makes the entry plain text to read: choosing it just closes the
            // menu.
            m.addItem (key.toString() + " : " + t[key].toString(), [] {});
        }
    };
    for (const auto& child : row)
    {
        juce::PopupMenu sub;
        addProperties (sub, child);
        menu.addSubMenu (child.getType().toString(), sub);
    }
    addProperties (menu, row);
    return menu;
}

// Returns at once, while the menu is still open, so the click that asked for it goes on being
// handled.
void displayAsPopup (const juce::ValueTree& row)
{
    inspectionMenu (row).showMenuAsync (juce::PopupMenu::Options());
}

//==============================================================================
SearchCols::SearchCols (InternalPlugin* unitToServe)
    : unit (unitToServe)
{
    // The client belongs to the library. search begins as the client's own parameters, but paging
    // copies *search into the client and back around each request, so it also works while search
    // points at another set.
    client = &sharedData->getLibrary()->webClient;
    search = &client->searchParameters;
    packColumn = std::make_unique<PackColumn>();
    presetColumn = std::make_unique<PresetColumn> (*this);
    // false leaves ownership with the unique_ptr; with true the viewport would delete the column
    // as well.
    packViewport.setViewedComponent (packColumn.get(), false);
    presetViewport.setViewedComponent (presetColumn.get(), false);
    packViewport.setScrollBarsShown (true, false);
    // Puts the vertical bar on the left of the pack tiles, which is why PackColumn::layOut lines
    // the tiles up with the column's right edge.
    packViewport.setScrollBarPosition (false, true);
    presetViewport.setScrollBarsShown (true, false);
    // Movements of this bar drive the automatic paging in scrollBarMoved; the destructor takes the
    // listener off again.
    presetViewport.getVerticalScrollBar().addListener (this);
    addAndMakeVisible (packViewport);
    addAndMakeVisible (presetViewport);
    presetColumn->more.onClick = [this] { moreClicked(); };
}

// Pending updates and listeners go first, so that nothing calls back while the rows and tiles,
// which refer to this object, are being removed.
SearchCols::~SearchCols()
{
    cancelPendingUpdate();
    presetViewport.getVerticalScrollBar().removeListener (this);
    results.removeListener (this);
    presetColumn->clear();
    packColumn->clear();
}

void SearchCols::setResults (juce::ValueTree resultsTree)
{
    // A ValueTree that is reassigned calls valueTreeRedirected on its listeners, but only if the
    // node differs. Taking the listener off first and calling the method by hand below makes the
    // reset run exactly once, even when the same tree is set again.
    results.removeListener (this);
    results = std::move (resultsTree);
    results.addListener (this);
    valueTreeRedirected (results);
}

void SearchCols::resized()
{
    // An odd width gives its spare pixel to the right column: 701 becomes 350 and 351.
    const int w = getWidth(), h = getHeight();
    packViewport.setBounds (0, 0, w / 2, h);
    presetViewport.setBounds (w / 2, 0, w - w / 2, h);
    layOutPacks();
    presetColumn->layOut (presetViewport.getMaximumVisibleWidth());
}

// The scroll bar's thickness is taken off whether the bar shows or not, so tiles keep their width
// when it comes and goes. The floor of 0 covers the time before the component has a size.
int SearchCols::packTileWidth() const
{
    return juce::jmax (0, getWidth() / 2 - columnInset - packViewport.getScrollBarThickness());
}

int SearchCols::presetRowWidth() const
{
    return juce::jmax (0, getWidth() / 2 - columnInset - presetViewport.getScrollBarThickness());
}

// Needed after any change of selection, not just of size, because the selected tile is twice as
// high as the others.
void SearchCols::layOutPacks()
{
    packColumn->layOut (packViewport.getMaximumVisibleWidth(), packTileWidth());
}

//==============================================================================
void SearchCols::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (parent.hasType ("packs"))
    {
        // Just marks the work: triggerAsyncUpdate merges repeated calls, so a thousand packs added
        // in one go cost one rebuild.
        tilesDirty = true;
        triggerAsyncUpdate();
        return;
    }
    // A row's parent is its container and the container's parent is the pack, so this is the pack
    // whose rows have grown.
    const auto pack = parent.getParent();
    if (pack.isValid() && pack == packColumn->selectedPack)
    {
        rowsDirty = true;
        triggerAsyncUpdate();
    }
    if (! pack.hasType ("pack") || unit == nullptr)
        return;
    // Only a row filed under this very pack names it: the "All" pack's copies name their own,
    // and "All" is no pack the market knows.
    const auto name = pack["name"].toString();
    // The last test skips rows that already carry the pack's id. Where row and pack both lack one,
    // both read as -1 and the row is left alone too.
    if (name != child["pack"].toString() || MarketRecords::isLocalOnlyPack (name)
        || MarketRecords::intOf (child, "pack_id", -1) == MarketRecords::intOf (pack, "id", -1))
        return;
    // A merge appends thousands of rows at once: a pack's id, once found, is kept for the rows of
    // this results tree. A miss is looked up again for the next row, as the market's record may
    // have come in meanwhile; the market itself is asked once per pack and results tree.
    auto known = packIds.find (name);
    if (known == packIds.end())
    {
        auto* library = sharedData->getLibrary();
        juce::ValueTree meta;
        if (packsAsked.count (name) == 0)
        {
            packsAsked.insert (name);
            meta = library->getPackMeta (unit->getName(), name);
        }
        else
        {
            meta = library->packs.getChildWithName (unit->getName()).getChildWithProperty ("name", name);
        }
        if (! meta.hasProperty ("id"))
            return;
        known = packIds.emplace (name, meta["id"]).first;
    }
    // The change comes back through valueTreePropertyChanged, which compares it with the tiles'
    // packs, matches none and so starts nothing further.
    child.setProperty ("pack_id", known->second, nullptr);
}

// Whatever property of a pack changed, its tile drops its artwork and checks the image link again.
// Changes to preset or clip rows match no tile here; those rows read their tree when they next
// paint.
void SearchCols::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    for (auto* tile : packColumn->tiles)
        if (tile->row == tree)
            tile->refresh();
}

// Starts afresh for a new results tree: rows go, tiles are set aside for reuse by name, and the
// pack ids found for the old tree are forgotten.
void SearchCols::valueTreeRedirected (juce::ValueTree&)
{
    // Marks left over from the old tree are dropped, so an update already queued finds nothing to
    // do unless the new tree sets them again.
    tilesDirty = rowsDirty = false;
    packIds.clear();
    packsAsked.clear();
    presetColumn->clear();
    packColumn->retireTiles();
    // Packs already in the tree send no child-added callback, so the first build has to be asked
    // for here.
    if (results.getChildWithName ("packs").getNumChildren() > 0)
    {
        tilesDirty = true;
        triggerAsyncUpdate();
    }
    resized();
    repaint();
}

void SearchCols::handleAsyncUpdate()
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    // The guard runs when the method is left, so the time kept covers both the tiles and the rows;
    // only the longest update so far is stored.
    const juce::ScopeGuard timed { [this, started] {
        longestUpdateMs = juce::jmax (longestUpdateMs, juce::Time::getMillisecondCounterHiRes() - started); } };
    // The mark is cleared before the work, so a pack added while the tiles are being rebuilt sets
    // it again and is not lost.
    if (std::exchange (tilesDirty, false))
        rebuildTiles();
    if (std::exchange (rowsDirty, false))
        showSelectedPack();
}

// Adds tiles for packs that have none yet and leaves existing tiles in place, so a merge neither
// reorders them nor loses their artwork. Names identify tiles: a second pack of the same name gets
// no tile of its own.
void SearchCols::rebuildTiles()
{
    const auto packs = results.getChildWithName ("packs");
    if (! packs.isValid())
        return;

    for (const auto& pack : packs)
    {
        const auto name = pack["name"].toString();
        bool known = false;
        for (auto* tile : packColumn->tiles)
            known = known || tile->row["name"].toString() == name;
        if (known)
            continue;
        // A tile kept from the previous search is still a hidden child of the column, so it needs
        // the new pack's row, a refresh and to be made visible, but not to be added again.
        auto* tile = packColumn->takeRetiredTile (name);
        if (tile != nullptr)
        {
            tile->row = pack;
            tile->refresh();
            tile->setVisible (true);
        }
        else
        {
            tile = new PackItem (*this, pack);
            packColumn->addAndMakeVisible (tile);
        }
        packColumn->tiles.add (tile);
    }
    // A selection made earlier survives further packs coming in; the first tile is chosen only
    // when there is none, as after a new results tree.
    if (! packColumn->selectedPack.isValid() && ! packColumn->tiles.isEmpty())
        packColumn->selectedPack = packColumn->tiles.getFirst()->row;

    for (auto* tile : packColumn->tiles)
        tile->selected = tile->row == packColumn->selectedPack;
    // The flags set just above decide the tiles' heights, so the layout has to follow them.
    layOutPacks();
    packColumn->repaint();
    showSelectedPack();
}

void SearchCols::showSelectedPack()
{
    const auto& pack = packColumn->selectedPack;
    if (! pack.isValid())
        return;
    // Presets win: a pack's clips are looked up only when it has no presets node.
    auto container = pack.getChildWithName ("presets");
    if (! container.isValid())
        container = pack.getChildWithName ("clips");
    if (container.isValid())
        presetColumn->setPresets (container);
}

//==============================================================================
void SearchCols::mouseDown (const juce::MouseEvent& e)
{
    const bool popup = e.mods.isPopupMenu();
    // Walks up from the component that was hit to the tile or row around it. Events passed on by
    // tiles and rows still carry that component, as getEventRelativeTo changes the coordinates and
    // not the original target.
    for (auto* c = e.originalComponent; c != nullptr && c != this; c = c->getParentComponent())
    {
        // A click on a button belongs to the button alone and must not select the tile or row
        // under it.
        if (dynamic_cast<juce::Button*> (c) != nullptr)
            return;
        if (auto* tile = dynamic_cast<PackItem*> (c))
            return tileClicked (*tile, popup);
        // The position is made relative to the row, since rowClicked compares it with the row's
        // own width.
        if (auto* item = dynamic_cast<PresetItem*> (c))
            return rowClicked (*item, e.getEventRelativeTo (item).getPosition(), popup);
    }
}

// Selects the pack and shows its rows from the top with none selected. A popup click by an
// administrator also lists the pack's properties.
void SearchCols::tileClicked (PackItem& tile, bool popup)
{
    packColumn->selectedPack = tile.row;
    for (auto* t : packColumn->tiles)
        t->selected = t->row == packColumn->selectedPack;
    layOutPacks();
    packColumn->repaint();

    showSelectedPack();
    // The rows were just filled with the old row selection still in place, so both the remembered
    // row and the flags on the components are cleared.
    presetColumn->selectedRow = {};
    for (auto* r : presetColumn->rows)
        r->selected = false;
    presetColumn->repaint();
    presetViewport.getVerticalScrollBar().setCurrentRangeStart (0.0);

    // Comes after showSelectedPack because moreWanted counts the rows now shown. This is where the
    // button is made visible; the layout can only hide it again.
    presetColumn->more.setVisible (moreWanted());
    if (popup && sharedData->isUserAdmin())
        displayAsPopup (tile.row);
}

// Decides between two questions. For a pack other than the one searched for, it asks whether the
// pack holds more than is shown; otherwise it asks whether the search has another page. With page
// 0 and pages 1 the answer is no, as 1 < 1 fails; with pages 3 it can be yes.
bool SearchCols::moreWanted() const
{
    // "more" stands where the column says that nothing was found: with no rows there is nothing
    // to have more of.
    const auto& shown = presetColumn->shown;
    const int count = shown.isValid() ? shown.getNumChildren() : 0;
    if (count == 0 || search == nullptr)
        return false;

    const int p = MarketRecords::intOf (packColumn->selectedPack, "id", -1);
    const int a = search->packId;
    if (p != -1 && p != a)
    {
        // The pack's whole content, unless its stated count says every preset of it is shown.
        const int stated = MarketRecords::intOf (packColumn->selectedPack, "preset_count", 0);
        // With 30 rows shown, a stated count of 40 gives true and 30 gives false. A missing or
        // zero count says nothing about the content, so it gives true.
        return stated <= 0 || stated > count;
    }
    // A next page only when there is one: a search not yet paged counts as on its first page.
    return juce::jmax (1, search->page) < search->pages
           && (search->search.isNotEmpty() || (p == a && ! const_cast<juce::Viewport&> (presetViewport).getVerticalScrollBar().isVisible()));
}

// Selects the row and its pack, then acts if the click fell on the strip at the right end: fetch
// the user's own preset, else download a missing asset, else buy one that is already on disk.
void SearchCols::rowClicked (PresetItem& item, juce::Point<int> position, bool popup)
{
    presetColumn->selectedRow = item.row;
    for (auto* r : presetColumn->rows)
        r->selected = r->row == presetColumn->selectedRow;
    presetColumn->repaint();

    // Row, container, pack: two steps up. The selected tile follows the row, which may change tile
    // heights and so needs a new layout.
    packColumn->selectedPack = item.row.getParent().getParent();
    for (auto* t : packColumn->tiles)
        t->selected = t->row == packColumn->selectedPack;
    layOutPacks();
    packColumn->repaint();

    if (popup && sharedData->isUserAdmin())
        displayAsPopup (item.row);

    // In a row 300 pixels wide, x = 280 stops here and x = 281 goes on.
    if (position.x <= item.getWidth() - markWidth)
        return;

    // A preset of one's own whose asset has no address is fetched itself.
    if (item.isFetchablePreset())
    {
        if (unit != nullptr && item.row["name"].toString().isNotEmpty())
            unit->downloadPreset (item.row["name"].toString());
        return;
    }

    const auto local = localDownloadOf (getAssetURL (item.row));
    // The first click on a row not yet on disk just downloads it; a purchase is reached only once
    // the file is there.
    if (! isFile (local))
    {
        downloadAsset (item.row);
        return;
    }

    // The row's tree is captured instead of the item, because scrolling may give the component to
    // another row, or remove it, before the answer arrives.
    const auto row = item.row;
    const int id = MarketRecords::idOf (row);
    const bool clip = MarketRecords::isClipRow (row);
    auto* webClient = client;
    // Carries the result from the worker to the message thread; shared, because this method has
    // returned by then.
    auto ok = std::make_shared<std::atomic<bool>> (false);
    onWorker ([webClient, id, clip, ok] { *ok = clip ? webClient->purchaseAudioClip (id) : webClient->purchase_preset (id); },
              [ok, row, local] (SearchCols& cols)
              {
                  if (! *ok)
                      return;
                  // Once this file is gone, the next click on the strip finds nothing on disk and
                  // downloads again from the address the row then has.
                  if (local.getFileNameWithoutExtension().endsWith ("_p"))
                      local.deleteFile();
                  // The captured row is const inside the lambda. A copy of a ValueTree refers to
                  // the same node, so setting the property on it changes the results themselves.
                  auto r = row;
                  r.setProperty ("owned", true, nullptr);
                  cols.presetColumn->repaint();
              });
}

void SearchCols::markPackOwned (juce::ValueTree pack)
{
    // The purchase shows at once, on the tile and every row of the pack (those in "All" too),
    // without waiting for a new search.
    pack.setProperty ("owned", true, nullptr);
    const auto name = pack["name"].toString();
    const int id = MarketRecords::intOf (pack, "id", -1);
    // The results may have been replaced while the purchase was running, so packs of the present
    // tree are matched by name and id and not by node.
    for (auto node : results.getChildWithName ("packs"))
    {
        if (node["name"].toString() == name && MarketRecords::intOf (node, "id", -1) == id)
            node.setProperty ("owned", true, nullptr);
        for (auto r : node.getChildWithName ("presets"))
            if (! MarketRecords::isClipRow (r)
                && ((id != -1 && MarketRecords::intOf (r, "pack_id", -1) == id) || (name.isNotEmpty() && r["pack"].toString() == name)))
                r.setProperty ("owned", true, nullptr);
    }
    for (auto* tile : packColumn->tiles)
    {
        // resized runs showButtons, which hides the buy button now that the pack is owned.
        tile->resized();
        tile->repaint();
    }
    presetColumn->repaint();
    for (auto* item : presetColumn->rows)
        item->repaint();
}

// Runs work on the client's job thread and then done on the message thread, provided this
// component still exists. work must not touch components or trees; it hands its result over
// through shared objects that both functions capture.
void SearchCols::onWorker (std::function<void()> work, std::function<void (SearchCols&)> done)
{
    juce::WeakReference<SearchCols> safe (this);
    client->addJob ([safe, work = std::move (work), done = std::move (done)]
    {
        work();
        juce::MessageManager::callAsync ([safe, done]
        {
            // Tested on the message thread, where components are deleted, so the object cannot go
            // away between this test and the call.
            if (auto* cols = safe.get())
                done (*cols);
        });
    });
}

// Loads what the row stands for into the unit: a preset by its name, otherwise an audio file. A
// file not yet on disk is downloaded instead, and another double click is needed to load it.
void SearchCols::mouseDoubleClick (const juce::MouseEvent& e)
{
    PresetItem* item = nullptr;
    for (auto* c = e.originalComponent; c != nullptr && c != this && item == nullptr; c = c->getParentComponent())
        item = dynamic_cast<PresetItem*> (c);
    if (item == nullptr || unit == nullptr)
        return;

    const auto row = item->row;
    // The component may still hold a row that has since left the container on show; such a row is
    // ignored.
    if (! row.isValid() || row.getParent() != presetColumn->shown)
        return;

    if (search->kind == SearchParameters::presets)
    {
        if (row.hasProperty ("name"))
            unit->loadPreset (row["name"].toString());
        return;
    }

    const auto address = getAssetURL (row);
    // An address takes precedence over the row's own path, which is used only when there is no
    // address.
    juce::File file = address.isNotEmpty() ? localDownloadOf (address) : absoluteFile (row["path"]);
    if (isFile (file))
        unit->loadAudio (file);
    else
        downloadAsset (row);
}

// Does nothing when there is no address, no place to store the download or the file already
// exists, so callers need not check first.
void SearchCols::downloadAsset (const juce::ValueTree& row)
{
    const auto address = getAssetURL (row);
    const auto local = localDownloadOf (address);
    if (address.isNotEmpty() && local != juce::File() && ! local.existsAsFile())
        client->download (juce::URL (address));
}

// Pages the search when it already covers what is selected, and otherwise loads the selected pack
// as its Explore button would. With pack 12 selected and packId -1 the pack is opened; once packId
// is 12 and the search text is empty, the next click asks for its next page.
void SearchCols::moreClicked()
{
    const int p = MarketRecords::intOf (packColumn->selectedPack, "id", -1);
    const auto s = search->search;
    auto nextPage = [this]
    {
        // The client works on its own copy of the parameters. They are copied in before the call
        // and back afterwards, so that a page number it advances is not lost.
        client->searchParameters = *search;
        client->nextPageOfSearchResults();
        *search = client->searchParameters;
    };
    // A selected pack without an id cannot be opened by id, so a text search simply goes on to its
    // next page.
    if (p == -1 && s.isNotEmpty())
        return nextPage();
    if (search->packId != p || s.isNotEmpty())
    {
        for (auto* tile : packColumn->tiles)
            if (tile->selected)
                return tile->viewPackItems();
        return;
    }
    nextPage();
}

// Fetches the next page when the view nears the end of the rows. While the bar is hidden there is
// nothing to scroll, and moreWanted offers the button instead.
void SearchCols::scrollBarMoved (juce::ScrollBar* bar, double)
{
    if (bar != &presetViewport.getVerticalScrollBar() || ! bar->isVisible())
        return;
    const int total = (int) bar->getMaximumRangeLimit();
    const int visibleEnd = (int) bar->getCurrentRange().getEnd();
    // Positions are in pixels. With a total of 900, a view ending at 884 stops here, as 899 < 900,
    // and one ending at 885 goes on. A running client thread also stops it, so one scroll gesture
    // does not pile up requests.
    if (total < 31 || visibleEnd + 15 < total || client->isThreadRunning())
        return;
    // The page asked for is that of the pack on show, whatever the search was for before.
    if (packColumn->selectedPack.isValid())
        search->packId = MarketRecords::intOf (packColumn->selectedPack, "id", -1);
    client->searchParameters = *search;
    client->nextPageOfSearchResults();
    *search = client->searchParameters;
}

//==============================================================================
void SearchCols::PackColumn::resized() {}

void SearchCols::PackColumn::layOut (int width, int tileWidth)
{
    // A selected tile is square, the others half as high, 2 px apart.
    int height = 0;
    // With a tile width of 200 and three tiles, the first selected: 200 + (100 + 2) + (100 + 2) =
    // 404, before the footer is added.
    for (int i = 0; i < tiles.size(); ++i)
        height += (tiles[i]->selected ? tileWidth : tileWidth / 2) + (i > 0 ? tileGap : 0);
    setSize (width, height + columnFooter);
    // The new height may show or hide the scroll bar: the column takes the room left beside it.
    if (auto* holder = getParentComponent())
        setSize (holder->getWidth(), getHeight());

    // The tiles keep the inset and the scroll bar's room on the left whether the bar shows or
    // not: they end at the column's right edge, and the viewport puts a showing bar to their left.
    const int x = getWidth() - tileWidth;
    int y = 0;
    for (auto* tile : tiles)
    {
        const int h = tile->selected ? tileWidth : tileWidth / 2;
        tile->setBounds (x, y, tileWidth, h);
        y += h + tileGap;
    }
}

void SearchCols::PackColumn::clear()
{
    removeAllChildren();
    tiles.clear();
    retired.clear();
    selectedPack = {};
}

void SearchCols::PackColumn::retireTiles()
{
    // Tiles of the search before last that found no pack of their name go now; this search's
    // wait, hidden, for a pack of their name in the next tree.
    for (auto* tile : retired)
        removeChildComponent (tile);
    retired.clear();
    // Taking tiles from the end reverses their order, which does no harm because takeRetiredTile
    // looks them up by name.
    while (! tiles.isEmpty())
    {
        auto* tile = tiles.removeAndReturn (tiles.size() - 1);
        tile->setVisible (false);
        tile->selected = false;
        retired.add (tile);
    }
    // Left empty so that rebuildTiles selects the first tile of the next tree.
    selectedPack = {};
}

// Takes the tile out of the retired list, so that the next retireTiles does not discard it; the
// caller has to put it among the tiles in use. The name compared is that of the pack the tile last
// stood for.
PackItem* SearchCols::PackColumn::takeRetiredTile (const juce::String& name)
{
    for (int i = 0; i < retired.size(); ++i)
        if (retired[i]->row["name"].toString() == name)
            return retired.removeAndReturn (i);
    return nullptr;
}

SearchCols::PresetColumn::PresetColumn (SearchCols& owner) : cols (owner)
{
    more.setVisible (false);
    more.setColour (juce::TextButton::buttonColourId, juce::Colours::green);
}

void SearchCols::PresetColumn::layOut (int width)
{
    // clear removes the button along with the rows, so it is put back here; addChildComponent
    // leaves its visibility as it was.
    if (more.getParentComponent() != this)
        addChildComponent (more);
    // Rows made since the last layout were added above the button. false keeps it from taking the
    // keyboard focus.
    more.toFront (false);
    const int count = shown.isValid() ? shown.getNumChildren() : 0;
    const int rowWidth = cols.presetRowWidth();
    more.setBounds (columnInset, count * rowHeight + moreGap, rowWidth, rowBodyHeight);
    // Shown only by a pack click; new rows (or none) or new paging may leave nothing more to ask for.
    if (more.isVisible() && ! cols.moreWanted())
        more.setVisible (false);
    // The height counts each row of the container and not just those with components, so the
    // scroll bar covers the whole pack.
    setSize (width, more.getBottom() + columnFooter);
    // The new height may show or hide the scroll bar: the column takes the room left beside it.
    if (auto* holder = getParentComponent())
        setSize (holder->getWidth(), getHeight());
    // Comes last because it reads the viewport's position and height, which the new size may have
    // changed.
    showVisibleRows();
}

// Empty text means there are rows, and paint then draws nothing. Without search parameters the
// wording is the one for presets.
juce::String SearchCols::PresetColumn::nothingFoundText() const
{
    if (shown.isValid() && shown.getNumChildren() > 0)
        return {};
    return cols.search != nullptr && cols.search->kind != SearchParameters::presets ? "No clips found" : "No presets found";
}

void SearchCols::PresetColumn::paint (juce::Graphics& g)
{
    const auto text = nothingFoundText();
    if (text.isEmpty())
        return;
    // On a row's own body: the column may lie on any picture its host paints.
    const juce::Rectangle<int> area (columnInset, moreGap, cols.presetRowWidth(), rowBodyHeight);
    const auto body = findColour (skinColour01).withMultipliedLightness (0.75f);
    g.setColour (body);
    g.fillRoundedRectangle (area.toFloat(), 4.0f);
    g.setColour (readableOn (findColour (skinColour06), body, *this));
    g.setFont (juce::Font (15.0f, juce::Font::italic));
    g.drawText (text, area, juce::Justification::centred, true);
}

void SearchCols::PresetColumn::clear()
{
    // Takes the "more" button out too, which layOut adds back.
    removeAllChildren();
    rows.clear();
    firstRow = 0;
    selectedRow = {};
    // The rows of a tree no longer watched must not come back at the next layout.
    shown = {};
}

// The row components are kept and given the new container's rows one by one. The selected row is
// kept as well, so it stays marked if the new container holds it.
void SearchCols::PresetColumn::setPresets (juce::ValueTree container, bool)
{
    shown = container;
    layOut (cols.presetViewport.getMaximumVisibleWidth());
    repaint();
}

// Keeps a small pool of components and moves it along the list: rows[slot] stands for the child at
// first + slot. The same component therefore shows different rows over time, and its row must be
// read anew at each use.
void SearchCols::PresetColumn::showVisibleRows()
{
    // Only the rows in view (and a few either side) have components: a pack of ten thousand
    // rows costs no more to show, fill or let go than one of thirty.
    const int count = shown.isValid() ? shown.getNumChildren() : 0;
    const int top = cols.presetViewport.getViewPositionY();
    // The minimum makes some rows even while the viewport has no height yet.
    const int height = juce::jmax (cols.presetViewport.getMaximumVisibleHeight(), minimumRowsMade * rowHeight);
    // If rows were 20 pixels high with 2 spare, a top of 200 and a height of 100 would give 10 - 2
    // = 8 here and 15 + 1 + 2 = 18 as the end below, which is exclusive. Both are limited to the
    // row count, so an empty container gives 0 and 0.
    const int first = juce::jlimit (0, count, top / rowHeight - spareRows);
    const int last = juce::jlimit (first, count, (top + height) / rowHeight + 1 + spareRows);

    while (rows.size() > last - first)
    {
        removeChildComponent (rows.getLast());
        rows.removeLast();
    }
    const int width = cols.presetRowWidth();
    for (int i = first; i < last; ++i)
    {
        const auto child = shown.getChild (i);
        const int slot = i - first;
        if (slot == rows.size())
        {
            auto* item = rows.add (new PresetItem (cols, child));
            addAndMakeVisible (item);
        }
        auto* item = rows[slot];
        if (item->row != child)
        {
            item->row = child;
            // A fade of 50 or more means no glow. Without this reset the glow of the row that was
            // here before would go on over the new one.
            item->fade = 100;
            item->stopTimer();
            item->repaint();
        }
        // The flag is set anew on each pass, since the component may have changed rows; with no
        // valid selection nothing is marked.
        item->selected = selectedRow.isValid() && child == selectedRow;
        // Placed by its index in the whole list and not by its slot, so it lies where the scroll
        // position expects it.
        item->setBounds (columnInset, i * rowHeight, width, rowBodyHeight);
    }
    firstRow = first;
}

//==============================================================================
PackItem::PackItem (SearchCols& owner, juce::ValueTree packRow)
    : cols (owner), row (std::move (packRow))
{
    view.setTooltip ("Explore");
    buy.setTooltip ("Unlock");
    download.setTooltip ("Download");
    // Without a skin the buttons are simply left without pictures.
    if (auto* normal = icon (iconView))
        view.setImages (normal, nullptr, nullptr, icon (iconViewOff));
    if (auto* normal = icon (iconBuy))
        buy.setImages (normal, icon (iconBuyOver), nullptr, normal);
    if (auto* normal = icon (iconInstaller))
        download.setImages (normal);
    for (auto* b : { &view, &buy })
    {
        const auto c = b == &view ? juce::Colours::gold : juce::Colours::green;
        b->setColour (juce::TextButton::buttonColourId, c);
        b->setColour (skinColour20, c);
        // The tile's artwork lies under the buttons.
        b->getProperties().set (solidFaceProperty, true);
    }
    view.onClick = [this] { viewPackItems(); };
    buy.onClick = [this] { buyPack(); };
    download.onClick = [this] { downloadInstaller(); };
    for (auto* b : { &view, &buy, &download })
        addAndMakeVisible (b);
    // paint lightens a tile under the mouse, so the tile has to repaint as the mouse enters and
    // leaves.
    setRepaintsOnMouseActivity (true);
    refresh();
}

juce::String PackItem::getTileName() const
{
    return MarketRecords::packNameOf (row);
}

juce::String PackItem::countText() const
{
    return juce::String (MarketRecords::presetCountOf (row)) + " presets";
}

// Ownership is tested before the price, so a pack that was bought no longer shows one. A price of
// 0 gives "FREE" and 15 gives "$15".
juce::String PackItem::priceText() const
{
    if (MarketRecords::isOwned (row))
        return "OWNED";
    const int price = MarketRecords::priceOf (row);
    return price == 0 ? juce::String ("FREE") : "$" + juce::String (price);
}

// Forgets the artwork and any read in progress, which lets the next paint load it again, and
// starts the download of the image link if its file is missing.
void PackItem::refresh()
{
    artworkFile = juce::File();
    artwork = {};
    artworkRead.reset();
    const auto link = row["image_link"].toString();
    const auto local = localDownloadOf (link);
    if (link.isNotEmpty() && local != juce::File() && ! local.existsAsFile())
        cols.client->download (juce::URL (link));
}

// Called from each paint, so it returns at once when the artwork is loaded or being read. Each
// stage not yet done, download or read, is started here and its result picked up later.
void PackItem::loadArtworkIfNeeded()
{
    if (artworkFile != juce::File() || artworkRead != nullptr)
        return;
    auto link = row["image_link"].toString();
    // refresh looks at image_link alone; this second link is tried only when the first is empty.
    if (link.isEmpty())
        link = row["artwork_link"].toString();
    if (link.isEmpty())
        return;
    const auto local = localDownloadOf (link);
    if (local == juce::File())
        return;
    if (! local.existsAsFile())
    {
        cols.client->download (juce::URL (link));
        return;
    }
    const auto ext = local.getFileExtension().toLowerCase();
    if (ext != ".png" && ext != ".jpg" && ext != ".jpeg" && ext != ".gif")
        return;
    // Halves the opacity so that the tile's colour shows through and the text stays readable. The
    // conversion comes first because a picture without an alpha channel has nothing to multiply.
    const auto dimmed = [] (const juce::Image& image)
    {
        auto faint = image.convertedToFormat (juce::Image::ARGB);
        faint.multiplyAllAlphas (0.5f);
        return faint;
    };
    // The tile may be deleted before the read ends; the pointer then turns null and the result is
    // dropped.
    juce::Component::SafePointer<PackItem> safe (this);
    artworkRead = PictureReader::read ({ local, {}, maxArtworkBytes, 0, dimmed }, [safe, local] (const LoadedPicture& read)
    {
        if (safe == nullptr)
            return;
        // Cleared before the result is examined, since a non-null value would keep
        // loadArtworkIfNeeded from trying again after a failure.
        safe->artworkRead.reset();
        if (! read.image.isValid())
        {
            local.deleteFile();   // fetched again at the next paint
            return;
        }
        // Set on success alone: this is what tells later paints that the artwork is loaded.
        safe->artworkFile = local;
        safe->artwork = read.image;
        safe->repaint();
    });
}

void PackItem::resized()
{
    // Three buttons of a sixth of the width, evenly spaced along the bottom of a square tile; on
    // a half-height tile that line lies below the tile, so only the selected tile shows them.
    const int w = getWidth(), h = getHeight();
    // For a tile of 200 by 200: b = 33, c = (200 - 99) / 4 = 25 and y = 100 + 100 - 33 - 4 = 163,
    // so the buttons end at 196. At a height of 100, y is 113, below the tile.
    const int b = w / 6, c = (w - 3 * b) / 4;
    const int y = (w / 2 + h / 2) - b - 4;
    view.setBounds (c, y, b, b);
    download.setBounds (2 * c + b, y, b, b);
    buy.setBounds (2 * b + 3 * c, y, b, b);
    // Has to follow setBounds, because it compares the buttons' places with the tile's area.
    showButtons();
}

void PackItem::showButtons()
{
    // The program's own tiles sell nothing; a half-height tile's button line lies below it, and a
    // button hanging past its tile is neither drawn whole nor found by the mouse there.
    const auto name = getTileName();
    const bool ownTile = name == "All" || name == "User";
    const bool onTile = getLocalBounds().contains (view.getBounds().getUnion (buy.getBounds()).getUnion (download.getBounds()));
    const bool shown = onTile && ! ownTile;
    view.setVisible (shown);
    // A pack of one's own is not bought again.
    buy.setVisible (shown && ! MarketRecords::isOwned (row));
    download.setVisible (shown && row.hasProperty ("installer_link_mac"));
}

void PackItem::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    auto body = findColour (skinColour01);
    // A selected tile is the lightest, one under the mouse has the plain colour and the others are
    // darker. Passing true counts the buttons as part of the tile, so it stays lit while the mouse
    // is over them.
    if (selected)
        body = body.withMultipliedLightness (1.25f);
    else if (! isMouseOver (true))
        body = body.withMultipliedLightness (0.66f);
    g.fillAll (body);

    loadArtworkIfNeeded();
    juce::Rectangle<float> artArea;
    if (artwork.isValid())
    {
        // Fits the picture into a square of the tile's width and never enlarges it: 400 by 200 on
        // a 200 wide tile gives a scale of 0.5. The height is left out, so the artwork keeps its
        // size when the tile is selected and is cut off above and below on a half-height tile.
        const float scale = juce::jmin (1.0f, juce::jmin ((float) w / (float) artwork.getWidth(),
                                                          (float) w / (float) artwork.getHeight()));
        const float iw = (float) artwork.getWidth() * scale, ih = (float) artwork.getHeight() * scale;
        artArea = { ((float) w - iw) * 0.5f, ((float) h - ih) * 0.5f, iw, ih };
        g.drawImage (artwork, artArea);
    }
    // The count and the price may lie on the artwork: they must read on the darkest and the
    // lightest of it there as well as on the tile.
    struct Grounds { juce::Colour darkest, lightest; };
    // Samples a 6 by 6 grid over the part of the artwork under the text and returns the darkest
    // and lightest colours found. Where the two do not overlap the loop does not run and both stay
    // the tile's own colour.
    auto groundsUnder = [&] (juce::Rectangle<int> text)
    {
        Grounds grounds { body, body };
        const auto shown = artArea.getIntersection (text.toFloat());
        for (int i = 0; i < artSamples && ! shown.isEmpty(); ++i)
            for (int j = 0; j < artSamples; ++j)
            {
                const float px = shown.getX() + shown.getWidth() * ((float) i + 0.5f) / (float) artSamples;
                const float py = shown.getY() + shown.getHeight() * ((float) j + 0.5f) / (float) artSamples;
                // Converts a place on the tile to a pixel of the picture. For a 400 pixel picture
                // drawn 200 wide, 50 from its left edge gives pixel 100; the limits below catch
                // rounding at the edges.
                const int ax = (int) ((px - artArea.getX()) * (float) artwork.getWidth() / artArea.getWidth());
                const int ay = (int) ((py - artArea.getY()) * (float) artwork.getHeight() / artArea.getHeight());
                // The stored artwork is half transparent, so its pixel is laid over the tile's
                // colour to get what is really seen.
                const auto c = body.overlaidWith (artwork.getPixelAt (juce::jlimit (0, artwork.getWidth() - 1, ax),
                                                                      juce::jlimit (0, artwork.getHeight() - 1, ay)));
                if (c.getPerceivedBrightness() < grounds.darkest.getPerceivedBrightness())
                    grounds.darkest = c;
                if (c.getPerceivedBrightness() > grounds.lightest.getPerceivedBrightness())
                    grounds.lightest = c;
            }
        return grounds;
    };

    const auto name = getTileName();
    const bool ownTile = name == "All" || name == "User";
    if (name == "All")
    {
        const auto glow = findColour (skinColour34);
        g.setGradientFill (juce::ColourGradient (glow.withAlpha ((juce::uint8) 0xcc), 0.52f * (float) w, 0.52f * (float) h,
                                                 glow.withAlpha ((juce::uint8) 0x73), 0.85f * (float) w, 0.85f * (float) h, true));
        g.fillAll();
    }
    g.setColour (findColour (skinColour06));
    g.setFont (juce::Font (20.0f, juce::Font::bold));
    g.drawFittedText (name, getLocalBounds(), juce::Justification::centred, 1);

    showButtons(); // the row may have gained an installer since the last layout
    if (! ownTile)
    {
        g.setFont (juce::Font (14.0f));
        // On a selected tile, as high as it is wide, this is 4. On one of 200 by 100 it is 50 -
        // 100 + 4 = -46, above the tile, so count and price show only while it is selected.
        const int y = (h / 2 - w / 2) + 4;
        const juce::Rectangle<int> countArea (4, y, w / 2, 10), priceArea (w / 2, y, w / 2 - 8, 10);
        const auto countGrounds = groundsUnder (countArea), priceGrounds = groundsUnder (priceArea);
        // The tile's plain colour is included because the text may lie partly beside the artwork.
        g.setColour (readableOnAll (findColour (skinColour06), { body, countGrounds.darkest, countGrounds.lightest }, *this));
        g.drawText (countText(), countArea, juce::Justification::centredLeft, true);
        g.setColour (readableOnAll (juce::Colours::green, { body, priceGrounds.darkest, priceGrounds.lightest }, *this));
        g.drawText (priceText(), priceArea, juce::Justification::centredRight, true);
    }

    paintBorder (g, this);
    paintShine (g, this);
    if (selected)
    {
        g.setColour (findColour (skinColour06).withAlpha ((juce::uint8) 0x54));
        g.drawRect (getLocalBounds().reduced (1), 2);
    }
}

void PackItem::mouseDown (const juce::MouseEvent& e)
{
    cols.mouseDown (e.getEventRelativeTo (&cols));
}

// Opens the pack as a new search. Packs with a producer go through the client's viewPack; for the
// others the preset request is built here.
void PackItem::viewPackItems()
{
    const int id = MarketRecords::intOf (row, "id", -1);
    auto* client = cols.client;
    if (row.hasProperty ("producer"))
    {
        client->searchParameters = *cols.search;
        client->viewPack (id, 1);
        *cols.search = client->searchParameters;
        return;
    }
    // Without an id there is nothing to ask the server for.
    if (! row.hasProperty ("id"))
        return;

    // The shared parameters now describe this pack, which is how moreWanted and moreClicked know
    // that it has been searched for. Page 0 of 1 means that no further page is known yet.
    cols.search->packId = id;
    cols.search->page = 0;
    cols.search->pages = 1;
    cols.search->kind = SearchParameters::presets;
    cols.search->search = {};
    client->searchParameters = *cols.search;
    auto url = juce::URL (apiBaseAddress() + "presets/get_presets/")
                   .withParameter ("pack_id", juce::String (id))
                   .withParameter ("search", {})
                   .withParameter ("page", "1");
    const auto email = userEmail (*cols.sharedData);
    if (email.isNotEmpty())
        url = url.withParameter ("user_email", email);
    client->addRequest (url);
}

// Asks the server to buy the pack for the logged-in user and reports the outcome in a message
// window. The request can take up to its timeout, so it runs on the worker.
void PackItem::buyPack()
{
    const int userId = MarketRecords::intOf (cols.sharedData->userTree, "id", -1);
    if (userId == -1)
    {
        displayMessageWindow ("Not Logged In!");
        return;
    }
    const int packId = MarketRecords::intOf (row, "id", -1);
    auto* client = cols.client;
    // Filled by the worker before done is queued and read only in done, so the two threads never
    // use it together.
    auto answer = std::make_shared<juce::String>();
    // A handle onto the pack's node, because the tile may be given another pack, or be deleted,
    // before the answer comes.
    auto pack = row;
    const auto url = juce::URL (apiBaseAddress() + "presets/purchase_pack/")
                         .withParameter ("user_id", juce::String (userId))
                         .withParameter ("pack_id", juce::String (packId));
    cols.onWorker ([client, url, answer]
                   {
                       *answer = API_Adaptor::fetchText (url, packPurchaseTimeoutMs);
                       client->saveResponse (url, *answer);
                   },
                   [answer, pack] (SearchCols& owner)
                   {
                       juce::ValueTree tree ("tree");
                       JsonToJuceReader reader;
                       reader.ReadJsonSynchronous (*answer, tree);
                       // A balance in the answer marks success and an error_message gives the
                       // server's own words. An answer with neither, such as an empty one, counts
                       // as a failure.
                       if (tree.hasProperty ("balance"))
                       {
                           displayMessageWindow ("Purchase Complete!");
                           // Marked before the client's listeners are told, so they find the pack
                           // already owned.
                           owner.markPackOwned (pack);
                           owner.client->sendChangeMessage();
                       }
                       else if (tree.hasProperty ("error_message"))
                       {
                           displayMessageWindow (tree["error_message"].toString());
                       }
                       else
                       {
                           displayMessageWindow ("Purchase Failed!");
                       }
                   });
}

// The link must look like a web address, so a row with an empty or malformed one starts no
// download.
void PackItem::downloadInstaller()
{
    const auto link = row["installer_link_mac"].toString();
    if (juce::URL::isProbablyAWebsiteURL (link))
        cols.client->download (juce::URL (link));
}

bool PackItem::isInterestedInFileDrag (const juce::StringArray&)
{
    return cols.sharedData->isUserAdmin();
}

// Lets an administrator replace the pack's picture by dropping a file on its tile. Only the first
// file is used, and the test of its ending is case-sensitive: "a.png" and "a.jpeg" pass, "a.PNG"
// and "a.jpg" do not.
void PackItem::filesDropped (const juce::StringArray& files, int, int)
{
    if (files.isEmpty() || ! cols.sharedData->isUserAdmin())
        return;
    const juce::File file (files[0]);
    if (! files[0].endsWith ("png") && ! files[0].endsWith ("jpeg"))
        return;
    const bool clipPack = MarketRecords::isClipPack (row);
    const int id = MarketRecords::intOf (row, "id", -1);
    const auto url = juce::URL (apiBaseAddress() + (clipPack ? "clips/pack/update/" : "presets/pack/update/"))
                         .withParameter ("id", juce::String (id))
                         .withFileToUpload ("pack_image", file, "image");
    cols.client->addRequest (url);
    // Asks for the pack's record once the upload has been requested, through the call that fits
    // the kind of pack.
    if (clipPack)
        cols.client->getPackInfo (id);
    else
        cols.client->getPresetPackInfo (id);
}

//==============================================================================
PresetItem::PresetItem (SearchCols& owner, juce::ValueTree rowTree)
    : cols (owner), row (std::move (rowTree))
{
    setRepaintsOnMouseActivity (true);
    // mouseDrag starts its drags through this function. The final true lets the drag leave this
    // window for other windows of the program.
    startRowDrag = [this] (const juce::String& description, const juce::Image& image)
    {
        startDragging (description, this, juce::ScaledImage (image, 1.0), true);
    };
}

// Looks in several places, later finds replacing earlier ones: the download of the asset's
// address, or the row's own paths when it has none, and then a preset file under the product and
// pack folders. The result may name a file that does not exist, so callers test it.
juce::File PresetItem::localFile() const
{
    const auto address = getAssetURL (row);
    auto file = localDownloadOf (address);
    // The loop does not stop at the first hit, so an existing originalFile wins over source, and
    // source over path.
    if (address.isEmpty() && row.hasProperty ("path"))
        for (auto* key : { "path", "source", "originalFile" })
            if (const auto f = absoluteFile (row[key]); isFile (f))
                file = f;

    const auto product = row["product_name"].toString();
    const auto pack = row["pack"].toString();
    const auto name = row.hasProperty ("title") ? row["title"].toString() : row["name"].toString();
    // These texts become folder and file names, so a separator or ".." would lead out of the
    // presets folder. The name needs no ".." test because ".fx" is added to it.
    if (product.isNotEmpty() && pack.isNotEmpty() && name.isNotEmpty()
        && ! product.containsAnyOf ("/\\") && ! pack.containsAnyOf ("/\\") && ! name.containsAnyOf ("/\\")
        && product != ".." && pack != "..")
    {
        // Product "A", pack "B" and name "C" give A/B/C.fx. When that file exists it replaces
        // whatever was found above.
        const auto preset = presetDir.getChildFile (product).getChildFile (pack).getChildFile (name + ".fx");
        if (isFile (preset))
            file = preset;
    }
    // Where a fetched preset lands: its unit's folder, outside any pack folder.
    if (! isFile (file) && product.isNotEmpty() && name.isNotEmpty() && ! product.containsAnyOf ("/\\")
        && ! name.containsAnyOf ("/\\") && product != ".." && ! MarketRecords::isClipRow (row))
        if (const auto fetched = presetDir.getChildFile (product).getChildFile (name + ".fx"); isFile (fetched))
            file = fetched;
    return file;
}

// True for a preset the user owns whose asset has no address and which is not on disk. paint then
// shows the download icon and rowClicked fetches it through the unit.
bool PresetItem::isFetchablePreset() const
{
    return ! MarketRecords::isClipRow (row) && row.hasProperty ("id") && MarketRecords::isOwned (row)
           && getAssetURL (row).isEmpty() && ! isFile (localFile());
}

void PresetItem::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // The square for the icon at the right end: a row 300 wide and 25 high gives x = 275, y = 2.5
    // and a side of 20.
    const auto r = juce::Rectangle<float> ((float) (w - h), 0.1f * (float) h, 0.8f * (float) h, 0.8f * (float) h);
    auto colour = findColour (skinColour01).withMultipliedLightness (0.75f);

    const auto address = getAssetURL (row);
    const bool onDisk = isFile (localFile());
    const bool clip = MarketRecords::isClipRow (row);
    const auto name = MarketRecords::clipNameOf (row);
    // A preset of one's own can be fetched whatever its asset's links.
    const bool fetchable = address.isNotEmpty() || isFetchablePreset();
    // A row not on disk gets a faint black when it can be fetched and a faint red when it cannot.
    if (! onDisk)
        colour = (fetchable ? juce::Colours::black : juce::Colours::red).withAlpha ((juce::uint8) 0x40);

    if (selected)
    {
        colour = colour.withMultipliedBrightness (2.0f);
    }
    else if (isMouseOver (true))
    {
        // Each paint under the mouse sets the fade back to 0 while the timer counts it up, so the
        // glow holds until the mouse leaves and then runs out.
        fade = 0;
        startTimer (10);
        colour = colour.withMultipliedBrightness (1.5f);
    }
    else if (fade < 50)
    {
        // Falls from 1.5 towards 1.0 as the fade grows: 25 gives 1.25. Fifty steps of 10 ms take
        // about half a second.
        colour = colour.withMultipliedBrightness (1.5f - (float) fade / 100.0f);
    }
    g.fillAll (colour);

    if (! onDisk && fetchable)
        drawIcon (g, iconDownload, r, 0.5f);
    else if (clip)
    {
        if (row.getChildWithName ("asset").hasProperty ("download_link"))
            drawIcon (g, iconClipLink, r, 0.5f);
        else
            drawIcon (g, isMouseOver (true) && getMouseXYRelative().x > w - markWidth ? iconBuyOver : iconBuy, r, 0.5f);
    }

    // The preview icon appears when there is something to listen to, and the name then starts
    // further right to leave room for it.
    const bool mark = (clip && (row.hasProperty ("path") || row.hasProperty ("preview_link")))
                      || row.getChildWithName ("asset").hasProperty ("preview_link");
    g.setColour (findColour (skinColour06));
    g.setFont (juce::Font (14.0f));
    if (mark)
    {
        drawIcon (g, iconPreview, juce::Rectangle<float> (4.0f, 4.0f, (float) (h - 8), (float) (h - 8)), 0.5f);
        g.setColour (findColour (skinColour06));
        g.drawText (name, juce::Rectangle<int> (h, 0, w - 25 - h, h), juce::Justification::centredLeft, true);
    }
    else
    {
        g.drawText (name, juce::Rectangle<int> (2, 0, w - 25, h), juce::Justification::centredLeft, true);
    }
}

// Counts up to 50, repainting at each step, and stops itself on the following call; paint starts
// it again on the next hover.
void PresetItem::timerCallback()
{
    if (fade <= 49)
    {
        ++fade;
        repaint();
    }
    else
    {
        stopTimer();
    }
}

// Prefers the row's own audio file, then the downloaded copy, and otherwise plays from the
// address, so a clip can be heard before it is downloaded.
void PresetItem::preview()
{
    const auto address = getAssetURL (row);
    auto file = absoluteFile (row["path"]);
    if (! isFile (file) || ! audio_exts.contains (file.getFileExtension(), false))
        file = localDownloadOf (address);

    auto* player = cols.sharedData->getPreviewPlayer();
    if (isFile (file) && audio_exts.contains (file.getFileExtension(), false))
        player->loadFile (file);
    else if (address.isNotEmpty())
        player->play (juce::URL (address));
    else if (file != juce::File())
        player->unload();
}

// A press at x = 19 previews and one at x = 20 does not. Either way the click is passed on, so
// previewing a row also selects it.
void PresetItem::mouseDown (const juce::MouseEvent& e)
{
    if (juce::roundToInt (e.position.x) <= markWidth - 1)
        preview();
    cols.mouseDown (e.getEventRelativeTo (&cols));
}

void PresetItem::mouseUp (const juce::MouseEvent&) {}

void PresetItem::mouseDoubleClick (const juce::MouseEvent& e)
{
    cols.mouseDoubleClick (e.getEventRelativeTo (&cols));
}

// The text a drop target receives: the first of path, download_link and preview_link that is not
// empty, or empty text when the row has none of them.
juce::String PresetItem::dragDescription() const
{
    for (auto* key : { "path", "download_link" })
        if (const auto text = row[key].toString(); text.isNotEmpty())
            return text;
    return row["preview_link"].toString();
}

juce::Image PresetItem::createDragImage() const
{
    auto label = row["title"].toString();
    if (label.isEmpty())
        label = row["name"].toString();
    constexpr int iw = 200, ih = 20;
    // true clears the picture to transparent, so the corners outside the rounded shape do not show
    // leftover memory.
    juce::Image image (juce::Image::ARGB, iw, ih, true);
    juce::Graphics g (image);
    const auto base = findColour (skinColour01);
    g.setColour (base);
    g.fillRoundedRectangle (2.0f, 2.0f, (float) iw - 4.0f, (float) ih - 4.0f, 4.0f);
    g.setGradientFill (juce::ColourGradient (base.withMultipliedBrightness (1.35f), 0.2f * iw, 0.2f * ih,
                                             base.withMultipliedBrightness (0.75f).withRotatedHue (hueDrift ((float) iw)),
                                             0.9f * iw, 0.9f * ih, true));
    g.drawRoundedRectangle (1.5f, 1.5f, (float) iw - 3.0f, (float) ih - 3.0f, 4.0f, 1.5f);
    g.drawRoundedRectangle (0.75f, 0.75f, (float) iw - 1.5f, (float) ih - 1.5f, 4.0f, 1.5f);
    g.setColour (findColour (skinColour06));
    g.drawText (label, juce::Rectangle<int> (4, 4, iw - 8, ih - 8), juce::Justification::centredLeft, true);
    g.setColour (findColour (skinColour20));
    g.drawRect (0, 0, iw, ih, 1);
    return image;
}

void PresetItem::mouseDrag (const juce::MouseEvent& e)
{
    // Drag events keep coming while the mouse moves, so a drag already under way must not be
    // started again. The mouse has to travel at least 10 pixels, which keeps a slightly shaky
    // click from becoming a drag.
    if (isDragAndDropActive() || juce::roundToInt (e.getDistanceFromDragStart()) <= dragStartPixels)
        return;
    if (startRowDrag)
        startRowDrag (dragDescription(), createDragImage());
}
