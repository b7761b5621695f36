// The market browser: the master's preset browser with its pack tiles, a chosen pack and its rows
// (one chosen, one hovered), a player's "Audio" view over the library's clips, and the staff
// inspection menu of a row. Offline: the market's rows come as a reply would bring them.

#include "Sheets.h"

#include "framework/MySharedData.h"
#include "framework/globals.h"
#include "library/LibraryManager.h"
#include "library/PresetBrowser.h"
#include "library/SearchCols.h"
#include "library/SearchLayout.h"
#include "online/DownloadLocations.h"
#include "online/WebSettings.h"
#include "processor/PluginProcessor.h"
#include "sampler/SamplePlayer.h"

namespace
{
// Points the API base address at a loopback port for the length of a scope and puts the old
// address back on exit. Each sheet declares it first, so it is destroyed last, after the
// processors and views that may still use the address.
struct Offline
{
    // The old address is saved in the initialiser, before the body replaces it; the other way
    // round the destructor would restore the loopback one.
    Offline() : previous (apiBaseAddress()) { setApiBaseAddress ("http://127.0.0.1:9/"); }
    ~Offline() { setApiBaseAddress (previous); }
    juce::String previous;
};

juce::String storeLink (const juce::String& path) { return apiBaseAddress() + "market-store/" + path; }

/** Puts a picture where the tile looks for the pack's artwork. */
void placeArtwork (const juce::String& link, juce::Colour from, juce::Colour to)
{
    const auto file = getLocalFileForDownload (juce::URL (link));
    // A link with no local place gives an empty File, and the tile is then left without a picture.
    if (file == juce::File())
        return;
    juce::Image picture (juce::Image::RGB, 200, 200, true);
    {
        // The inner scope ends the Graphics, so drawing is finished before the image is encoded.
        juce::Graphics g (picture);
        g.setGradientFill (juce::ColourGradient (from, 0, 0, to, 200, 200, false));
        g.fillAll();
        g.setColour (juce::Colours::white.withAlpha (0.7f));
        g.drawEllipse (50, 50, 100, 100, 8);
    }
    // The output stream creates a missing file but not its missing folders.
    file.getParentDirectory().createDirectory();
    juce::FileOutputStream out (file);
    if (out.openedOk())
    {
        // A JUCE output stream opens an existing file at its end. Without the rewind and
        // truncation, a second run would append its PNG after the old one.
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (picture, out);
    }
}

/** A search reply of the market with two priced packs. */
juce::ValueTree marketReply()
{
    // Pack names and row counts here (three and one) match the records in fillPacks, and
    // staffPopupSheet takes the first row, so the order and names matter to both.
    juce::ValueTree reply ("response");
    auto list = reply.getOrCreateChildWithName ("presets", nullptr);
    struct Row { int id; const char* name; const char* pack; bool asset; };
    const Row rows[] = { { 10, "Wide", "Delay Pack", true }, { 11, "Narrow", "Delay Pack", false },
                         { 13, "Long Tail", "Delay Pack", true }, { 12, "Free One", "Free Pack", false } };
    for (auto& r : rows)
    {
        juce::ValueTree row ("preset");
        row.setProperty ("id", r.id, nullptr).setProperty ("name", r.name, nullptr).setProperty ("pack", r.pack, nullptr);
        row.setProperty ("product_name", "Rondivo", nullptr);
        row.setProperty ("download_link", storeLink ("presets/" + juce::String (r.id) + ".fx"), nullptr);
        if (r.asset)
        {
            juce::ValueTree asset ("asset");
            asset.setProperty ("id", 20, nullptr).setProperty ("preview_link", storeLink ("clips/20/loop_p.mp3"), nullptr);
            row.appendChild (asset, nullptr);
        }
        list.appendChild (row, nullptr);
    }
    return reply;
}

// Completes the pack nodes already in the view's results, found by name, so it runs after
// groupReply. A ValueTree is a shared handle, so setting properties here changes the view's own
// tree.
void fillPacks (SearchLayout& view)
{
    auto packs = view.results.getChildWithName ("packs");
    struct Pack { int id; const char* name; int price; int count; juce::Colour a, b; bool installer; };
    const Pack records[] = { { 1, "Delay Pack", 10, 3, juce::Colours::darkcyan, juce::Colours::navy, true },
                             { 2, "Free Pack", 0, 1, juce::Colours::darkorange, juce::Colours::darkred, false } };
    for (auto& p : records)
    {
        auto node = packs.getChildWithProperty ("name", p.name);
        if (! node.isValid())
            continue;
        const auto link = storeLink ("packs/" + juce::String (p.id) + "/art.png");
        // The picture is on disk before image_link is set, because setting a property calls the
        // tree's listeners at once.
        placeArtwork (link, p.a, p.b);
        node.setProperty ("id", p.id, nullptr).setProperty ("price", p.price, nullptr);
        node.setProperty ("preset_count", p.count, nullptr).setProperty ("image_link", link, nullptr);
        if (p.installer)
            node.setProperty ("installer_link_mac", storeLink ("packs/1/installer.zip"), nullptr);
    }
}

juce::Image masterBrowserSheet()
{
    Offline offline;
    juce::SharedResourcePointer<MySharedData> shared;
    RondivoProcessor master;
    // Drops whatever presets the processor started with, so the sheet shows only the three added
    // below.
    master.presets.removeAllChildren (nullptr);
    for (auto* name : { "Club Room", "Night Drive", "Tape Echo" })
        master.presets.appendChild (juce::ValueTree ("preset").setProperty ("name", name, nullptr).setProperty ("pack", "", nullptr), nullptr);

    PresetBrowserLayout browser (&master);
    browser.setTopLeftPosition (0, 0);
    auto& view = browser.searchView;
    // Waits for the local search to finish before the reply goes in, but gives up after 200 turns
    // so a stuck search cannot hang the run.
    for (int i = 0; i < 200 && view.isLocalPassPending(); ++i)
        letMessagesRun();
    view.groupReply (marketReply());
    fillPacks (view);
    letMessagesRun();
    // Runs the pending column update now, so the tiles exist when the loop below looks for them.
    view.columns->flushPendingUpdate();

    auto& cols = *view.columns;
    for (auto* tile : cols.packColumn->tiles)
        if (tile->getTileName() == "Delay Pack")
            cols.tileClicked (*tile, false);
    // Row 1 needs at least two rows; with fewer, the sheet is drawn with no row chosen.
    if (cols.presetColumn->rows.size() > 1)
        cols.rowClicked (*cols.presetColumn->rows[1], { 40, 5 }, false);
    if (! cols.presetColumn->rows.isEmpty())
        cols.presetColumn->rows[0]->fade = 10;   // fading out after the pointer left
    letMessagesRun();
    return snapshot (browser);
}

juce::Image emptyBrowserSheet()
{
    Offline offline;
    juce::SharedResourcePointer<MySharedData> shared;
    RondivoProcessor master;
    master.presets.removeAllChildren (nullptr);

    PresetBrowserLayout browser (&master);
    browser.setTopLeftPosition (0, 0);
    auto& view = browser.searchView;
    for (int i = 0; i < 200 && view.isLocalPassPending(); ++i)
        letMessagesRun();
    // With no presets and no reply given, what is drawn is the browser's empty state.
    letMessagesRun();
    view.columns->flushPendingUpdate();
    return snapshot (browser);
}

juce::Image playerAudioSheet()
{
    Offline offline;
    juce::SharedResourcePointer<MySharedData> shared;
    // The library is shared by all holders of MySharedData, so the rows added here are taken out
    // again before returning.
    auto* library = shared->getLibrary();
    const auto folder = downloadDirectory.getChildFile ("Crate Digs");
    juce::Array<juce::ValueTree> added;
    for (auto* title : { "Kick Hard", "Snare Crack", "Vinyl Hiss" })
    {
        const auto file = folder.getChildFile (juce::String (title) + ".wav");
        juce::ValueTree row ("Sample");
        row.setProperty ("title", title, nullptr).setProperty ("pack", "Crate", nullptr);
        // The size is read before the row is added, so the ids run 900, 901, 902.
        row.setProperty ("path", file.getFullPathName(), nullptr).setProperty ("id", 900 + added.size(), nullptr);
        library->samples.appendChild (row, nullptr);
        added.add (row);
    }

    SamplePlayer player;
    SearchLayout view (&player);
    view.setBounds (0, 0, 442, 400);
    for (int i = 0; i < 200 && view.isLocalPassPending(); ++i)
        letMessagesRun();
    view.columns->flushPendingUpdate();
    auto image = snapshot (view);
    // The handles in `added` refer to the very nodes in the library, so only these rows go. This
    // comes after the snapshot, which needs them present.
    for (auto& row : added)
        library->samples.removeChild (row, nullptr);
    return image;
}

juce::Image staffPopupSheet()
{
    Offline offline;
    juce::Component host;
    host.setBounds (0, 0, 240, 40);
    host.addToDesktop (0);
    host.setVisible (true);
    // The reply is a temporary, but the row is reference counted and outlives it.
    auto row = marketReply().getChildWithName ("presets").getChild (0);
    row.setProperty ("price", 3, nullptr);
    // openedMenu takes the newest desktop window as the menu, and gives a 1 by 1 transparent image
    // if none opened.
    auto image = openedMenu (inspectionMenu (row), host);
    host.removeFromDesktop();
    return image;
}
} // namespace

std::vector<Sheet> marketBrowserSheets()
{
    // Holds functions, not images, so nothing is drawn until a caller runs an entry. Each sets up
    // its own Offline scope and can be drawn alone.
    return {
        { "market-browser.png", masterBrowserSheet },
        { "market-browser-empty.png", emptyBrowserSheet },
        { "market-player-audio.png", playerAudioSheet },
        { "market-row-staff-popup.png", staffPopupSheet },
    };
}
