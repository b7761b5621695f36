/*
 * Turns one row of a ValueTree into painted text, mouse actions and web requests. Painting takes
 * its words from getCellTextValue, the address behind the preview mark from getNodeAssetURL, and
 * much of its colour from which files are on disk; a press in the name column plays that same
 * address. Purchases and staff requests pass through runOnWorker, which does the waiting on the
 * table's client and returns to the message thread through a weak reference. The row is a shared
 * handle, so a property set here is seen by everything else that holds the same row.
 */
#include "library/CellComponent.h"

#include "framework/JsonToJuceReader.h"
#include "library/MarketRecords.h"
#include "library/ValueTreeTable.h"
#include "online/API_Adaptor.h"
#include "online/DownloadLocations.h"
#include "online/WebSettings.h"
#include "sampler/AudioPlayer.h"
#include "ui/style/PaintHelpers.h"
#include "ui/style/SkinColours.h"
#include "ui/style/TextContrast.h"
#include "ui/style/StyleSheet.h"

namespace
{
constexpr int buyIconNormal = 58, buyIconOver = 59, buyIconDown = 60;
constexpr int previewIcon = 8, previewingIcon = 13;
// Margin on each side of the preview mark. A cell 24 high leaves a 10 by 10 square; at a height of
// 14 or less nothing is left and paint skips the mark.
constexpr int previewInset = 7;
constexpr int textInset = 4;
constexpr int dragImageWidth = 200, dragImageHeight = 20;

// Decides both where paint puts the preview mark and where mouseDown starts a preview, so the two
// stay on the same columns.
bool isNameColumn (const juce::String& column)
{
    return column.equalsIgnoreCase ("name") || column.equalsIgnoreCase ("title");
}

/** The first of the keys that the row has, else the fallback. */
juce::var firstOf (const juce::ValueTree& row, std::initializer_list<const char*> keys, const juce::var& fallback)
{
    // Presence counts, not content: a key that is there but empty still wins over the keys after
    // it.
    for (auto* key : keys)
        if (row.hasProperty (key))
            return row[key];
    return fallback;
}

juce::String twoDigits (int n)
{
    // Pads a single character: 7 gives "07", while 12 and 123 stay as they are.
    auto text = juce::String (n);
    return text.length() == 1 ? "0" + text : text;
}

juce::String lengthText (int s)
{
    // 3725 gives 5 seconds, 1 hour and 62 - 60 = 2 minutes, shown as "1:02:05". Below an hour the
    // hours are left out: 59 gives "00:59".
    const int seconds = s % 60;
    const int hours = s / 3600;
    const int minutes = s / 60 - hours * 60;
    const auto ms = twoDigits (minutes) + ":" + twoDigits (seconds);
    return hours != 0 ? juce::String (hours) + ":" + ms : ms;
}

/** The row's file or link as the colour rule reads it: the first present of its three keys. */
juce::String linkOf (const juce::ValueTree& row)
{
    // The local path comes first here, whereas getNodeAssetURL prefers the web links.
    return firstOf (row, { "path", "download_link", "preview_link" }, juce::var()).toString();
}

const juce::DrawablePath* skinIcon (int index)
{
    // Null without a style sheet, so callers must test the result before drawing with it.
    auto* skin = StyleSheet::get();
    return skin != nullptr ? skin->getIcon (index) : nullptr;
}

/** A POST answered as text, sent from a worker with its own time-out. */
juce::String postForm (const juce::URL& url, int timeoutMs)
{
    // Blocks until the answer or the time-out, so it belongs in the work handed to runOnWorker,
    // not on the message thread.
    return API_Adaptor::fetchText (url, timeoutMs);
}
} // namespace

//==============================================================================
CellComponent::CellComponent (juce::ValueTree rowTree, juce::String column, ValueTreeTable* table)
    : row (std::move (rowTree)), columnName (std::move (column)), owner (table)
{
    setInterceptsMouseClicks (true, true);
    // Paint picks colours by the mouse position, so entering, leaving and pressing have to trigger
    // a repaint.
    setRepaintsOnMouseActivity (true);
    startRowDrag = [this] (const juce::String& description, const juce::Image& image)
    {
        // The final true lets the drag leave this window for other windows of the application.
        startDragging (description, this, juce::ScaledImage (image, 1.0), true);
    };

    if (columnName.equalsIgnoreCase ("price"))
    {
        // Only a price column makes the button visible; paint relies on that visibility to decide
        // whether the text must move aside.
        addAndMakeVisible (buyButton);
        // The button needs a normal picture, hence the test on it alone. The same picture is
        // passed again for the disabled state.
        if (auto* normal = skinIcon (buyIconNormal))
            buyButton.setImages (normal, skinIcon (buyIconOver), skinIcon (buyIconDown), normal);
        // 3 is the left and right flags together (1 + 2).
        buyButton.setConnectedEdges (3);
        buyButton.setColour (skinColour20, juce::Colours::transparentBlack);
        buyButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        buyButton.addListener (this);
    }
}

CellComponent::~CellComponent()
{
    buyButton.removeListener (this);
}

void CellComponent::setRow (juce::ValueTree newRow)
{
    // Points this cell at another tree and leaves the old one untouched. A purchase under way
    // keeps its own handle to the row it was started for, so its outcome does not land on the new
    // row.
    row = std::move (newRow);
    repaint();
}

//==============================================================================
juce::String CellComponent::getCellTextValue() const
{
    // The column name and the row's property differ here; the creator branch below therefore tests
    // for "user_name" and not "user".
    auto key = columnName;
    if (key.equalsIgnoreCase ("user"))
        key = "user_name";

    // The dash is both what a cell without a value shows and the sign the branches below test to
    // look for substitutes.
    juce::var value ("-");
    if (key.isNotEmpty() && row.hasProperty (key))
    {
        value = row[juce::Identifier (key)];
    }
    else if (key.isNotEmpty())
    {
        // Without such a property, a child tree named like the column supplies its first property.
        const auto child = row.getChildWithName (key);
        if (child.isValid())
            value = child.getNumProperties() > 0 ? child[child.getPropertyName (0)] : juce::var ("-");
    }

    const auto lower = key.toLowerCase();
    const bool dash = value.toString() == "-";
    if (lower == "name")
    {
        // The title is taken even when it is missing, so a row with neither name nor title shows
        // empty text instead of a dash.
        if (dash)
            value = row["title"].toString();
    }
    else if (lower == "preset")
    {
        // Asks for the other spellings only when the lookup above found nothing; the dash stays if
        // they are missing too.
        if (dash)
            value = firstOf (row, { "preset", "preset_name", "presetName" }, value);
    }
    else if (lower == "bpm")
    {
        // Drops the fraction, so 127.9 shows as 127; a missing value turns from the dash into 0.
        value = juce::String ((int) value);
    }
    else if (lower == "price")
    {
        // Whole currency units: a price below 1 buys nothing and reads as owned.
        const int price = dash ? 0 : MarketRecords::priceOf (row);
        // An unowned row at 5 shows "$5"; an owned row, or one whose price is 0 or missing, shows
        // "Owned".
        value = MarketRecords::isOwned (row) || price <= 0 ? juce::String ("Owned") : "$" + juce::String (price);
    }
    else if (lower == "length")
    {
        // A missing length converts to 0 and shows as "00:00".
        value = lengthText ((int) value);
    }
    else if (lower == "creator" || lower == "user_name" || lower == "producer" || lower == "artist")
    {
        if (dash)
            value = firstOf (row, { "producer", "artist", "producer_name", "username", "user_name" }, value);
    }
    else if (lower == "pack")
    {
        // Unlike the creator branch this does not wait for a dash: pack_name replaces a "pack"
        // value that was already found.
        value = firstOf (row, { "pack_name", "pack_subdir" }, value);
    }
    else if (lower == "group")
    {
        // Here group_subdir goes before the row's own "group", even when that one has a value.
        value = firstOf (row, { "group_subdir", "group_name", "group" }, value);
    }

    const auto text = value.toString();
    // Raises just the first letter: "deep house" becomes "Deep house".
    return text.isEmpty() ? text : text.substring (0, 1).toUpperCase() + text.substring (1);
}

juce::String CellComponent::getNodeAssetURL() const
{
    // Each step replaces the candidate only while it is not a web address, so the order is
    // download link, preview link, path.
    auto a = row["download_link"].toString();
    if (! juce::URL::isProbablyAWebsiteURL (a))
        a = row["preview_link"].toString();
    if (! juce::URL::isProbablyAWebsiteURL (a))
        a = row["path"].toString();
    if (! juce::URL::isProbablyAWebsiteURL (a))
    {
        // A local path fails the web test as well, so a positive id wins over it: path "/a/b.wav"
        // with id 42 gives the clip address ending in 42, and with id 0 the path itself.
        const int id = MarketRecords::idOf (row);
        if (id > 0)
            a = apiBaseAddress() + "audioclip/download/" + juce::String (id);
    }
    return a;
}

bool CellComponent::isCurrentlyPreviewing()
{
    // The player may not exist yet, which simply counts as not previewing; painting a cell must
    // not depend on it.
    auto* player = sharedData->getPreviewPlayerIfCreated();
    if (player == nullptr || ! player->isPlaying())
        return false;
    // A player without a source address is compared by the full path of its file. The match is on
    // the exact text, so both sides must spell the address alike.
    juce::String source = player->getSourceAddress();
    if (source.isEmpty() && player->previewFile.existsAsFile())
        source = player->previewFile.getFullPathName();
    return getNodeAssetURL() == source;
}

//==============================================================================
void CellComponent::resized()
{
    // A square as wide as the cell is high, at the left edge; paint shifts the text by the same
    // amount.
    buyButton.setBounds (0, 0, getHeight(), getHeight());
}

void CellComponent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();

    // The colour is built in layers and later ones win: link state first, then the mouse, then a
    // local copy of the audio.
    auto c = findColour (skinColour06);
    const bool hasDownloadLink = row.hasProperty ("download_link");
    c = hasDownloadLink ? c.withMultipliedBrightness (1.2f).withRotatedHue (-0.15f) : c.withMultipliedSaturation (0.5f);

    const auto link = linkOf (row);
    if (link.isEmpty() || link == "null")
    {
        // Some rows carry the word "null" as their link; it is treated like no link at all.
        c = juce::Colours::red.withSaturation (0.3f);
    }
    else if (! link.startsWithChar ('/') && ! link.startsWithChar ('~') && juce::URL::isProbablyAWebsiteURL (link))
    {
        // Only the download place the web client itself uses: a link cannot name a file elsewhere.
        const auto mirror = getLocalFileForDownload (juce::URL (link));
        // A web link is dimmed to 0.66 unless its downloaded copy is found, which brightens it to
        // 1.2 instead.
        float factor = 0.66f;
        if (hasDownloadLink && mirror != juce::File() && mirror.existsAsFile())
        {
            // Records the copy in the shared row, without undo. From then on linkOf returns the
            // local path, and a drag hands over the file instead of the link.
            row.setProperty ("path", mirror.getFullPathName(), nullptr);
            factor = 1.2f;
        }
        c = c.withMultipliedBrightness (factor);
    }

    // True also while the mouse is over the buy button, since children are included.
    if (isMouseOver (true))
        c = c.withRotatedHue (0.125f).withMultipliedBrightness (1.25f);

    auto text = getCellTextValue();
    // A path is shortened to its folder: "/music/house/a.wav" shows as "../house".
    if (text.startsWithChar ('~') || text.startsWithChar ('/'))
        text = "../" + juce::File (text).getParentDirectory().getFileName();

    int x = textInset;
    const auto asset = getNodeAssetURL();
    if (asset.isNotEmpty() && ! asset.endsWith (".fx") && isNameColumn (columnName))
    {
        const auto square = juce::Rectangle<float> ((float) previewInset, (float) previewInset,
                                                    (float) (h - 2 * previewInset), (float) (h - 2 * previewInset));
        const bool previewing = isCurrentlyPreviewing();
        if (auto* icon = skinIcon (previewing ? previewingIcon : previewIcon); icon != nullptr && ! square.isEmpty())
        {
            // Works on a copy of the path, so scaling it leaves the skin's own icon unchanged. An
            // icon without extent is skipped because it cannot be scaled to fit.
            auto shape = icon->getPath();
            if (! shape.getBounds().isEmpty())
            {
                shape.applyTransform (shape.getTransformToScaleToFit (square, false));
                if (previewing)
                {
                    g.setColour (juce::Colours::blue);
                    g.fillPath (shape);
                    g.setColour (juce::Colours::blue.withMultipliedBrightness (1.8f));
                    g.strokePath (shape, juce::PathStrokeType (0.75f));
                }
                else if (isMouseOver (false) && getMouseXYRelative().x < h)
                {
                    // Green marks the left part, as wide as the cell is high, where a press would
                    // start the preview.
                    g.setColour (juce::Colours::green);
                    g.fillPath (shape);
                    g.setColour (juce::Colours::green.withMultipliedBrightness (1.4f));
                    g.strokePath (shape, juce::PathStrokeType (0.75f));
                }
                else
                {
                    g.setColour (juce::Colours::darkgrey);
                    g.fillPath (shape);
                }
            }
        }
        // Text starts right of the mark: in a cell 24 high the mark ends at 17 and the text begins
        // at 21.
        x = h - 3;
    }

    // A downloaded copy of the asset replaces every colour chosen so far, the mouse highlight
    // included.
    if (const auto local = getLocalFileForDownload (juce::URL (asset)); local != juce::File() && local.existsAsFile())
        c = juce::Colours::greenyellow;

    if (buyButton.isVisible())
        x += h;

    // Decided at each paint, so a cell that was given another row follows that row's price and
    // ownership.
    if (columnName.equalsIgnoreCase ("price"))
        buyButton.setEnabled (! MarketRecords::isOwned (row) && MarketRecords::priceOf (row) > 0);

    // A cell's row may be either shade, or selected: its text reads on all three.
    g.setColour (readableOnAll (c, { ValueTreeTable::rowGround (*this, 0, false), ValueTreeTable::rowGround (*this, 1, false),
                                     ValueTreeTable::rowGround (*this, 0, true) }, *this));
    g.setFont (juce::Font ((float) textHeight, juce::Font::plain));
    g.drawText (text, juce::Rectangle<int> (x, textInset, w - x - textInset, h - 2 * textInset),
                juce::Justification::centredLeft, true);

    if (h > 0)
    {
        g.setColour (findColour (skinColour01).withAlpha ((juce::uint8) 0xcc));
        g.fillRect (w - 1, 0, 1, h);
    }
}

//==============================================================================
void CellComponent::mouseDown (const juce::MouseEvent& e)
{
    // Done first, so the row gets the focus even when the press goes on to stop a preview.
    if (owner != nullptr)
        owner->setFocusedItem (row, false);

    if (sharedData->isUserAdmin() && juce::ModifierKeys::getCurrentModifiers().isPopupMenu())
        openStaffMenu();

    if (isCurrentlyPreviewing())
    {
        // While this row is previewing, a press anywhere in the cell stops it; the return keeps
        // the same press from starting it again below.
        if (auto* player = sharedData->getPreviewPlayerIfCreated())
            player->previewPlaying = false;
        return;
    }

    if (isNameColumn (columnName) && e.x < getHeight())
        sharedData->getPreviewPlayer()->play (juce::URL (getNodeAssetURL()));
}

void CellComponent::mouseDoubleClick (const juce::MouseEvent&)
{
    // A press passes false here and a double click true; the press events of the double click have
    // already focused the row.
    if (owner != nullptr)
        owner->setFocusedItem (row, true);
}

juce::Image CellComponent::createDragImage() const
{
    auto label = row["title"].toString();
    if (label.isEmpty())
        label = row["name"].toString();

    // Cleared to transparent, so the corners outside the rounded body stay see-through. The
    // literal sizes below belong to 200 by 20 (the body is 198 by 18, one pixel in on each side)
    // and must change with it.
    juce::Image image (juce::Image::ARGB, dragImageWidth, dragImageHeight, true);
    juce::Graphics g (image);
    const auto base = findColour (skinColour01);
    g.setColour (base);
    g.fillRoundedRectangle (1.0f, 1.0f, 198.0f, 18.0f, 4.0f);
    // This gradient colours the two rounded outlines that follow, not the body, which is already
    // filled.
    g.setGradientFill (juce::ColourGradient (base.withMultipliedBrightness (1.35f), 40.0f, 4.0f,
                                             base.withMultipliedBrightness (0.75f).withRotatedHue (hueDrift (200.0f)),
                                             180.0f, 18.0f, true));
    g.drawRoundedRectangle (1.5f, 1.5f, 197.0f, 17.0f, 4.0f, 1.5f);
    g.drawRoundedRectangle (0.75f, 0.75f, 198.5f, 18.5f, 4.0f, 1.5f);
    g.setColour (findColour (skinColour06));
    g.drawText (label, juce::Rectangle<int> (4, 4, 192, 12), juce::Justification::topLeft, true);
    g.setColour (findColour (skinColour20));
    g.drawRect (0, 0, dragImageWidth, dragImageHeight, 1);
    return image;
}

void CellComponent::mouseDrag (const juce::MouseEvent& e)
{
    // Called for every movement of the mouse, so a drag already begun, by the table or by this
    // cell, must not start a second one.
    if (owner != nullptr && owner->isDragInProgressHere())
        return;
    if (isDragAndDropActive())
        return;
    // Smaller movements still count as a click.
    if (juce::roundToInt (e.getDistanceFromDragStart()) < ValueTreeTable::dragThreshold)
        return;

    // The local file is preferred as the drag's description, then the links; unlike
    // getNodeAssetURL it tests for empty text and builds no address from the id.
    juce::String text = row["path"].toString();
    if (text.isEmpty())
        text = row["download_link"].toString();
    if (text.isEmpty())
        text = row["preview_link"].toString();

    if (startRowDrag)
        startRowDrag (text, createDragImage());
}

//==============================================================================
void CellComponent::runOnWorker (std::function<void()> work, std::function<void (CellComponent&)> done)
{
    if (owner == nullptr)
        return;
    // Raised here and lowered in the message thread callback, so a plain int is enough.
    ++pendingJobs;
    // The cell may be deleted while the work runs. The reference is looked at only back on the
    // message thread, so work itself must capture what it needs and never touch the cell.
    juce::WeakReference<CellComponent> safe (this);
    owner->webClient.addJob ([safe, work = std::move (work), done = std::move (done)]
    {
        work();
        juce::MessageManager::callAsync ([safe, done]
        {
            // If the cell is gone, the outcome is dropped and done does not run.
            if (auto* cell = safe.get())
            {
                --cell->pendingJobs;
                if (done)
                    done (*cell);
            }
        });
    });
}

void CellComponent::buttonClicked (juce::Button* button)
{
    if (button != &buyButton || owner == nullptr || ! columnName.equalsIgnoreCase ("price"))
        return;

    const auto parent = row.getParent();
    // A search result says on its parent what it lists. The return below keeps a type other than
    // presets and clips from falling through to a clip purchase.
    if (parent.hasProperty ("searchtype"))
    {
        const auto type = parent["searchtype"].toString();
        if (type == "presets")
            buyPreset (MarketRecords::idOf (row));
        else if (type == "clips")
            buyClip (MarketRecords::idOf (row));
        return;
    }
    // Outside a search result, a row with an id is bought as a clip.
    if (row.hasProperty ("id"))
        buyClip (MarketRecords::idOf (row));
}

void CellComponent::buyPreset (int id)
{
    auto* client = &owner->webClient;
    // Both lambdas share ownership of the flag, so it outlives whichever finishes first: the
    // worker writes it and the message thread reads it afterwards.
    auto ok = std::make_shared<std::atomic<bool>> (false);
    // Keeps the row that was clicked, because setRow may give the cell another before the answer
    // arrives.
    const auto bought = row;
    runOnWorker ([client, id, ok] { *ok = client->purchase_preset (id); },
                 [ok, bought] (CellComponent& cell)
                 {
                     if (! *ok)
                         return;
                     // The captured handle is const, so a copy is used to write; it refers to the
                     // same tree, and the property lands in the shared row.
                     auto r = bought;
                     r.setProperty ("owned", true, nullptr);
                     cell.repaint();
                 });
}

void CellComponent::buyClip (int id)
{
    auto* client = &owner->webClient;
    auto ok = std::make_shared<std::atomic<bool>> (false);
    const auto bought = row;
    // The report and the re-ask follow only a purchase that went through (or found it owned).
    runOnWorker ([client, id, ok] { *ok = client->purchaseAudioClip (id); },
                 [ok, bought, id] (CellComponent& cell)
                 {
                     // The owner is tested again, as time has passed since the click and the next
                     // calls go through it.
                     if (! *ok || cell.owner == nullptr)
                         return;
                     cell.owner->webClient.setPresetPurchased (id);
                     cell.owner->webClient.getClipInfo (id, false, false);
                     auto r = bought;
                     r.setProperty ("owned", true, nullptr);
                     cell.repaint();
                 });
}

//==============================================================================
juce::PopupMenu CellComponent::buildStaffMenu (const juce::ValueTree& packList) const
{
    const auto packName = row["pack"].toString();
    juce::PopupMenu packsMenu;
    // An answer without a "packs" child gives an invalid tree, which loops zero times and leaves
    // the submenu empty.
    for (const auto& pack : packList.getChildWithName ("packs"))
    {
        const auto name = pack["name"].toString();
        // Pack 7 gets item 1007, which adminMenuCallback turns back into 7. Ids have to stay
        // between 0 and 999 to keep clear of the property items. The tick marks the pack named in
        // the row.
        packsMenu.addItem (menuFirstPackId + MarketRecords::idOf (pack), name, true, name == packName);
    }

    juce::PopupMenu menu;
    menu.addSubMenu ("Packs", packsMenu);
    menu.addItem (menuDeleteId, "Delete");
    if (row.isValid())
    {
        menu.addSeparator();
        // These items just display the row's properties; adminMenuCallback ignores results from
        // 2000 upwards.
        for (int i = 0; i < row.getNumProperties(); ++i)
        {
            const auto name = row.getPropertyName (i);
            menu.addItem (menuFirstPropertyId + i, name.toString() + ": " + row[name].toString());
        }
    }
    return menu;
}

void CellComponent::openStaffMenu()
{
    const auto url = juce::URL (apiBaseAddress() + "presets/list_packs/")
                         .withParameter ("product", MySharedData::getCurrentProductName());
    // Filled on the worker and read in the callback posted after it, so the two never use the
    // string at once.
    auto answer = std::make_shared<juce::String>();
    runOnWorker ([url, answer] { *answer = postForm (url, packListTimeoutMs); },
                 [answer] (CellComponent& cell)
                 {
                     juce::ValueTree packs ("response");
                     JsonToJuceReader reader;
                     reader.ReadJsonSynchronous (*answer, packs);
                     // The menu stays open without blocking, so the cell can vanish before a
                     // choice is made; the pointer then gives null.
                     juce::Component::SafePointer<CellComponent> target (&cell);
                     cell.buildStaffMenu (packs).showMenuAsync (
                         juce::PopupMenu::Options().withTargetComponent (&cell),
                         [target] (int result)
                         {
                             if (auto* c = target.getComponent())
                                 adminMenuCallback (result, c);
                         });
                 });
}

void adminMenuCallback (int result, CellComponent* cell)
{
    if (cell == nullptr)
        return;
    // Holds the row the menu was opened on through the request, whatever the cell shows later.
    const auto row = cell->row;

    if (result == CellComponent::menuDeleteId)
    {
        const auto url = juce::URL (apiBaseAddress() + "presets/delete/")
                             .withParameter ("id", row["id"].toString())
                             .withParameter ("preset_name", row["name"].toString())
                             .withParameter ("email", cell->sharedData->getEmail());
        cell->runOnWorker ([url] { postForm (url, API_Adaptor::synchronousTimeoutMs); },
                           [row] (CellComponent& c)
                           {
                               // Compares identity, not content: the cell is emptied only if it
                               // still shows the very row the request was for.
                               if (c.row == row)
                                   c.setRow ({});
                           });
    }
    else if (result >= CellComponent::menuFirstPackId && result < CellComponent::menuFirstPropertyId)
    {
        const auto url = juce::URL (apiBaseAddress() + "presets/add_preset_to_pack/")
                             .withParameter ("preset_id", juce::String (MarketRecords::idOf (row)))
                             .withParameter ("pack_id", juce::String (result - CellComponent::menuFirstPackId));
        // Nothing needs doing afterwards; with an empty done, runOnWorker still lowers the count
        // of pending jobs.
        cell->runOnWorker ([url] { postForm (url, CellComponent::addToPackTimeoutMs); }, {});
    }
}
