// The market table (rows that are previewing, hovered, owned, priced, on disk and without a file), the
// staff menu of one of its cells, and image boxes tiling and covering, plain and shaded.

#include "Sheets.h"

#include "framework/MySharedData.h"
#include "library/CellComponent.h"
#include "library/ImageBox.h"
#include "library/ValueTreeTable.h"
#include "online/WebSettings.h"
#include "sampler/AudioPlayer.h"

namespace
{
juce::ValueTree marketRows()
{
    juce::ValueTree rows ("results");
    struct R { const char* name; const char* user; int price; bool owned; const char* link; };
    const R list[] = {
        { "Kick One", "Beatsmith", 2, false, "https://files.example.com/kick one.wav" },
        { "Snare 100%", "Beatsmith", 0, false, "https://files.example.com/snare.wav" },
        { "Hat_Loop", "Lowman", 1, true, "https://files.example.com/hat.wav" },
        { "Bass", "Lowman", 3, false, "null" },
        { "Pad", "Quiet Hours", 12, false, "https://files.example.com/pad.wav" },
    };
    int id = 20;
    for (const auto& r : list)
    {
        juce::ValueTree row ("clip");
        row.setProperty ("id", id++, nullptr);
        row.setProperty ("name", r.name, nullptr);
        row.setProperty ("user_name", r.user, nullptr);
        row.setProperty ("price", r.price, nullptr);
        if (r.owned)
            row.setProperty ("owned", true, nullptr);
        row.setProperty ("download_link", r.link, nullptr);
        rows.appendChild (row, nullptr);
    }
    return rows;
}

juce::Image marketTableSheet()
{
    juce::SharedResourcePointer<MySharedData> shared;
    auto rows = marketRows();
    ValueTreeTable table (rows);
    table.setColumnNames ({ "name", "user_name", "price" });
    letMessagesRun();
    table.setBounds (0, 0, 420, 160);
    table.setFocusedItem (rows.getChild (4), false);

    // The first row is the one being previewed; the pointer rests on the second row's preview
    // mark (moved there through the window, as the windowing system moves it).
    auto* player = shared->getPreviewPlayer();
    player->sourceAddress = rows.getChild (0)["download_link"].toString();
    player->previewPlaying = true;
    table.addToDesktop (0);
    table.setVisible (true);
    letMessagesRun();
    if (auto* peer = table.getPeer())
    {
        const auto over = table.getLocalPoint (&table.list, table.list.getRowPosition (1, true).getPosition() + juce::Point<int> (8, 8));
        // Hover reads the display's own pointer, so that is moved too.
        juce::Desktop::setMousePosition (table.localPointToGlobal (over));
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, over.toFloat(), {},
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    }
    // Painted at once: the desktop's pointer check, run by the message loop, would move the
    // pointer back to where the display's own pointer is.
    auto image = snapshot (table);
    table.removeFromDesktop();
    player->previewPlaying = false;
    player->sourceAddress = {};
    return image;
}

juce::Image staffMenuSheet()
{
    auto rows = marketRows();
    ValueTreeTable table (rows);
    table.setColumnNames ({ "name" });
    table.setBounds (0, 0, 300, 120);
    table.addToDesktop (0);
    table.setVisible (true);
    CellComponent cell (rows.getChild (0), "name", &table);
    cell.setBounds (0, 20, 200, 22);
    table.addAndMakeVisible (cell);

    juce::ValueTree packs ("response");
    juce::ValueTree list ("packs");
    for (auto [id, name] : { std::pair { 1, "Delay Pack" }, std::pair { 2, "Free Pack" }, std::pair { 3, "Drum Pack" } })
        list.appendChild (juce::ValueTree ("pack").setProperty ("id", id, nullptr).setProperty ("name", name, nullptr), nullptr);
    packs.appendChild (list, nullptr);
    rows.getChild (0).setProperty ("pack", "Drum Pack", nullptr);
    auto image = openedMenu (cell.buildStaffMenu (packs), cell);
    table.removeFromDesktop();
    return image;
}

juce::Image imageBoxesSheet()
{
    juce::Image picture (juce::Image::ARGB, 200, 100, true);
    {
        juce::Graphics g (picture);
        g.setGradientFill (juce::ColourGradient (juce::Colours::orange, 0, 0, juce::Colours::purple, 200, 100, false));
        g.fillAll();
        g.setColour (juce::Colours::white);
        g.drawEllipse (70, 20, 60, 60, 6);
    }

    juce::Component sheet;
    sheet.setBounds (0, 0, 460, 140);
    juce::OwnedArray<ImageBox> boxes;
    const char* labels[] = { "tiled", "covered", "covered, shaded", "border" };
    for (int i = 0; i < 4; ++i)
    {
        auto* box = boxes.add (new ImageBox());
        box->placementMode = i == 0 ? 1 : 0;
        box->drawShade = i == 2;
        box->drawBorder = i == 3;
        box->setBounds (10 + i * 112, 10, 100, 100);
        box->setImage (picture);
        sheet.addAndMakeVisible (box);
    }
    auto image = snapshot (sheet);
    juce::Graphics g (image);
    for (int i = 0; i < 4; ++i)
        caption (g, labels[i], { 10 + i * 112, 114, 100, 20 });
    return image;
}
} // namespace

std::vector<Sheet> marketTableSheets()
{
    return {
        { "market-table.png", marketTableSheet },
        { "market-staff-menu.png", staffMenuSheet },
        { "image-boxes.png", imageBoxesSheet },
    };
}
