// The account screens: the login panel in both tabs with a typed password, the profile page
// with a picture, the info box at its two heights, and the save panel for staff and others.

#include "Sheets.h"

#include "effects/GainProcessor.h"
#include "framework/InternalPlugin.h"
#include "framework/MySharedData.h"
#include "framework/globals.h"
#include "library/PresetSavePanel.h"
#include "online/AccountUI.h"
#include "online/AutoUpdaterUI.h"
#include "online/NewsList.h"
#include "online/LoginLayout.h"
#include "online/UserBox.h"
#include "online/WebSettings.h"
#include "ui/editor/DisplayWindow.h"
#include "ui/style/PictureReader.h"
#include "ui/style/SkinColours.h"

namespace
{
/** Web requests the screens make go to a closed local port: the sheets show no network state. */
struct Offline
{
    // Saves the address in force before replacing it, so that the destructor can put it back. Each
    // sheet makes its Offline first: the panels built after it find the closed port, and they are
    // destroyed before the address returns.
    Offline() : previous (apiBaseAddress()) { setApiBaseAddress ("http://127.0.0.1:9/"); }
    ~Offline()
    {
        // The account lives in the shared tree, so without this the next sheet would start signed
        // in. Only properties go; a sheet that adds child nodes has to remove them itself.
        shared->userTree.removeAllProperties (nullptr);
        setApiBaseAddress (previous);
    }

    void signIn (bool staff)
    {
        shared->settingsFile->setValue (MySharedData::staffListKey, staff ? "@staff.example" : "");
        shared->userTree.setProperty ("id", 42, nullptr).setProperty ("userId", 42, nullptr)
            .setProperty ("email", staff ? "editor@staff.example" : "dj@example.com", nullptr)
            .setProperty ("user_name", "dj_one", nullptr).setProperty ("name", "DJ One", nullptr)
            .setProperty ("headline", "Scratch and cut", nullptr);
    }

    // Shares the one MySharedData of the process with the panels, so what signIn writes here is
    // what they read.
    juce::SharedResourcePointer<MySharedData> shared;
    juce::String previous;
};

/** A stand-in photo: a warm gradient with a pale disc. With an alpha channel: drawn scaled, a
    picture without one came out with its last column a shade different from run to run. */
juce::Image samplePicture()
{
    juce::Image image (juce::Image::ARGB, 80, 80, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (juce::Colours::darkorange, 0, 0, juce::Colours::purple, 80, 80, false));
    g.fillAll();
    g.setColour (juce::Colours::bisque);
    g.fillEllipse (22.0f, 14.0f, 36.0f, 40.0f);
    return image;
}

/** Draws components side by side under captions. */
juce::Image row (std::initializer_list<std::pair<const char*, juce::Component*>> items, int width, int height)
{
    // The components must have their size already, and the caller picks a sheet that holds them,
    // since nothing here grows it. Two panels 300 wide start at x 10 and 330 and end at 630, which
    // fits the 660 of the login sheet; 180 high from y 28 ends at 208 of 220.
    juce::Image sheet (juce::Image::ARGB, width, height, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::LookAndFeel::getDefaultLookAndFeel().findColour (skinColour00));
    int x = 10;
    for (auto& [text, component] : items)
    {
        caption (g, text, { x, 6, component->getWidth(), 16 });
        g.drawImageAt (snapshot (*component), x, 28);
        x += component->getWidth() + 20;
    }
    return sheet;
}

juce::Image loginSheet()
{
    Offline offline;
    LoginLayout login, signUp;
    for (auto* panel : { &login, &signUp })
        panel->setSize (300, 180);
    // Calls the handler itself with the tab's address: a triggered click would arrive through the
    // message loop, after the picture.
    login.buttonClicked (&login.loginTab);
    // Sent with a notification, so that whatever listens to the field hears of the text as it
    // would on typing.
    login.userField.setText ("dj@example.com", juce::sendNotification);
    login.passwordField.setText ("hunter2", juce::sendNotification);

    signUp.buttonClicked (&signUp.signUpTab);
    signUp.emailField.setText ("dj@example.com", juce::sendNotification);
    signUp.userField.setText ("dj_one", juce::sendNotification);
    signUp.passwordField.setText ("correct horse", juce::sendNotification);

    // As wide as the account window's form: Login with nothing typed says so in a window inside
    // it (shown alone: over the form it hides the fields under it).
    LoginLayout untyped;
    untyped.setSize (200, 180);
    untyped.buttonClicked (&untyped.loginTab);
    // With both fields empty the action button makes the panel add its message window as a child,
    // which the loop below looks for by type.
    untyped.buttonClicked (&untyped.actionButton);
    // Points at a child of untyped, so it can be used only while that panel lives, here to the end
    // of the function.
    juce::Component* told = nullptr;
    for (auto* child : untyped.getChildren())
        if (dynamic_cast<DisplayWindow*> (child) != nullptr)
            told = child;
    // Without a message window the sheet falls back to the two panels, as row needs a component
    // for each caption. With one, it starts at x 650, which leaves it 230 of the 880 pixels.
    if (told == nullptr)
        return row ({ { "Login tab, password typed", &login }, { "Sign Up tab, confirmation still empty", &signUp } }, 660, 220);
    return row ({ { "Login tab, password typed", &login }, { "Sign Up tab, confirmation still empty", &signUp },
                  { "Nothing typed, in a 200 px form", told } }, 880, 220);
}

juce::Image profileSheet()
{
    Offline offline;
    // Signs in before the page is built; refreshUI comes last, when account, size and picture are
    // all in place.
    offline.signIn (false);
    UserProfileLayout page;
    page.setSize (400, 200);
    // The picture goes straight into the box, so that none has to be fetched.
    page.imageBox.picture = samplePicture();
    page.refreshUI();
    return row ({ { "Profile page, signed in with a picture", &page } }, 430, 240);
}

juce::Image signedOutProfileSheet()
{
    // No signIn here: the Offline of the profile sheet removed its account from the shared tree
    // when that sheet returned.
    Offline offline;
    UserProfileLayout page;
    page.setSize (400, 200);
    return row ({ { "Profile page after logout", &page } }, 430, 240);
}

juce::Image infoBoxSheet()
{
    Offline offline;
    offline.signIn (false);
    // A tree of its own, apart from the account, so two boxes show somebody other than the
    // signed-in user.
    juce::ValueTree producer ("producer");
    producer.setProperty ("label_name", "Beatsmith Records", nullptr).setProperty ("headline", "Breaks since 1994", nullptr)
            .setProperty ("url", "https://beatsmith.invalid", nullptr);
    UserInfoBox tall, low, own;
    tall.setUser (producer);
    low.setUser (producer);
    // A ValueTree refers to shared data, so this box gets the account's own node and not a copy of
    // it.
    own.setUser (offline.shared->userTree);
    tall.setSize (290, 100);
    low.setSize (290, 60);
    own.setSize (290, 100);
    for (auto* box : { &tall, &low, &own })
        box->imageBox.picture = samplePicture();
    return row ({ { "Producer, 100 high", &tall }, { "Producer, 60 high", &low }, { "Own profile (editable)", &own } }, 950, 140);
}

juce::Image savePanelSheet()
{
    Offline offline;
    // Declared before the panels, which take a plain pointer to it, so that it is destroyed after
    // them.
    std::unique_ptr<InternalPlugin> unit (InternalPlugin::CreatePluginInstance (GainProcessor::typeCode));
    unit->getPresetMetaData().setProperty ("name", "Big Boost", nullptr);

    // The shared tree holds one account at a time, so each panel is built right after the sign-in
    // it stands for. When they are drawn, the staff account is the current one for both.
    offline.signIn (false);
    PresetSavePanel user (unit.get());
    offline.signIn (true);
    PresetSavePanel staff (unit.get());
    staff.packSelector.setText ("Festival Pack", juce::dontSendNotification);
    staff.tagsField.setText ("loud, drums");
    for (auto* panel : { &user, &staff })
    {
        // Takes the panel off the desktop, so that it is drawn as a plain component without a
        // window of its own.
        panel->removeFromDesktop();
        panel->userBox->imageBox.picture = samplePicture();
        // Called by hand to lay the panel out again: setting the size it already has would not do
        // so.
        panel->resized();
    }
    // Offline leaves the settings file alone, so the staff entry is emptied here; otherwise it
    // would stay for later sheets.
    offline.shared->settingsFile->setValue (MySharedData::staffListKey, "");
    return row ({ { "Save panel, ordinary account", &user }, { "Save panel, staff account", &staff } }, 660, 460);
}
/** The account window signed out, then each section signed in (news stored as if answered). */
juce::Image accountWindowSheet()
{
    Offline offline;
    // Built before signIn, so it finds no account.
    AccountUI signedOut (nullptr);
    signedOut.resized();

    offline.signIn (false);
    // The second item has no action, the others have one, so cards of both kinds appear.
    const juce::String news = R"([{"headline": "Breaks Pack out now", "body": "Forty new scratch sentences and cuts, ready for the deck and all five players. Free for a week.", "action": "Get it", "action_url": "https://www.example.com/pack.zip"},
                                 {"headline": "Version 8.28", "body": "Slip mode follows the vinyl more closely and the players keep their cues across scenes."},
                                 {"headline": "Battle season", "body": "Send us your routine.", "action": "Read more", "action_url": "https://www.example.com/battle"}])";
    // The editor's unit, whose presets the last section searches.
    std::unique_ptr<InternalPlugin> unit (InternalPlugin::CreatePluginInstance (GainProcessor::typeCode));
    unit->waitForLoadSaveIdle (5000);
    std::unique_ptr<AccountUI> sections[3];
    for (int i = 0; i < 3; ++i)
    {
        // One window for each section, as all are drawn on one sheet. They are declared after the
        // unit they point to and so are destroyed before it.
        sections[i] = std::make_unique<AccountUI> (unit.get());
        auto& panel = *sections[i];
        if (auto* list = dynamic_cast<NewsList*> (panel.getSection (AccountUI::newsSection)))
        {
            // Stored under the address built from the current base, the closed port, so it has to
            // be written while Offline is in force.
            list->client.saveResponse (juce::URL (apiBaseAddress() + "marketing/get_news/"), news);
            // Tells the listeners at once instead of through the message loop, so that the cards
            // can exist when the next lines look for the first one.
            list->client.sendSynchronousChangeMessage();
            if (! list->cards.isEmpty())
                list->cards[0]->picture.setImage (samplePicture());
        }
        // Sets the section without a click, so the layout has to be run by hand afterwards. The
        // index follows the captions below: 0 NEWS, 1 MY ACCOUNT, 2 LATEST PRESETS.
        panel.selector.selected = i;
        panel.resized();
    }
    juce::Image sheet (juce::Image::ARGB, 1340, 960, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::LookAndFeel::getDefaultLookAndFeel().findColour (skinColour00));
    const std::pair<const char*, AccountUI*> shots[] = { { "Signed out: the login form", &signedOut },
                                                         { "Signed in: NEWS", sections[0].get() },
                                                         { "Signed in: MY ACCOUNT", sections[1].get() },
                                                         { "Signed in: LATEST PRESETS", sections[2].get() } };
    for (int i = 0; i < 4; ++i)
    {
        // Two columns and two rows: i = 3 gives x = 680 and y = 476, with its picture starting at
        // y 498.
        const int x = 10 + (i % 2) * 670, y = 6 + (i / 2) * 470;
        caption (g, shots[i].first, { x, y, 640, 16 });
        g.drawImageAt (snapshot (*shots[i].second), x, y + 22);
    }
    return sheet;
}

/** Pictures on their way: a news card's and a profile picture while the picture reader decodes them. */
juce::Image readingSheet()
{
    Offline offline;
    offline.signIn (false);
    // Every decode waits until the sheet is drawn: the boxes show what they show meanwhile. The
    // event is shared with the hook: the reader may still be inside it, or about to call a copy of
    // it, after this sheet has returned.
    auto drawn = std::make_shared<juce::WaitableEvent> (true);
    // Set before any box asks for a picture. The event is a manual-reset one: once signalled it
    // lets every waiter through, late ones included. The wait ends after ten seconds in any case,
    // so a missing signal cannot hold the reader for good.
    const auto previous = PictureReader::setDecodeHookForTesting ([drawn] { drawn->wait (10000); });
    const auto file = juce::File::createTempFile (".png");
    {
        // The scope closes the stream, so the whole picture is on disk before a box is given the
        // file.
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (samplePicture(), out);
    }
    juce::ValueTree entry ("object");
    entry.setProperty ("headline", "Breaks Pack out now", nullptr).setProperty ("body", "Forty new scratch sentences and cuts.", nullptr);
    NewsList::NewsItem card (entry);
    card.setSize (380, 150);
    card.picture.setImageFile (file);
    UserImageBox box;
    box.setSize (80, 80);
    box.showPictureFile (file);
    // Drawn while the decodes are still held. Only then may the signal follow, or a box could
    // already show its finished picture.
    auto sheet = row ({ { "News card, its picture being read", &card }, { "Profile", &box } }, 540, 190);
    drawn->signal();
    PictureReader::setDecodeHookForTesting (previous);
    file.deleteFile();
    return sheet;
}

/** The update panel checking online and with a row in each button state. */
juce::Image updatePanelSheet()
{
    Offline offline;
    const auto productNode = offline.shared->getProductNode();
    // The node names are the product names of the answer below without their space. Installed
    // against online version: OlderTool 1.5 to 3.0 and ReadyTool 1.0 to 1.1 are updates, while
    // NewerTool 4.0 is ahead of 3.9.
    auto older = offline.shared->userTree.getOrCreateChildWithName ("OlderTool", nullptr);
    older.setProperty ("version", 1.5, nullptr);
    auto newer = offline.shared->userTree.getOrCreateChildWithName ("NewerTool", nullptr);
    newer.setProperty ("version", 4.0, nullptr);
    auto ready = offline.shared->userTree.getOrCreateChildWithName ("ReadyTool", nullptr);
    ready.setProperty ("version", 1.0, nullptr);
    updateDir.createDirectory();
    // Named like the last part of the download addresses below, so these two count as fetched.
    // Fetched Tool has no installed version and shows Install; Ready Tool has an older one and
    // shows Install as an update.
    updateDir.getChildFile ("Fetched.pkg").replaceWithText ("package");
    updateDir.getChildFile ("Ready.pkg").replaceWithText ("package");

    AutoUpdaterUI checking, listed;
    // With the timer stopped and the clock fixed, the checking picture does not depend on when it
    // is taken.
    checking.stopTimer();
    checking.setClock ([] { return (juce::uint32) 500; });
    listed.stopTimer();
    const juce::String base ("https://updates.example.com/updates/");
    // Six products, one for each state, in the order the caption lists them. Other Tool has
    // neither a node nor a package, which leaves it at Download.
    listed.client.saveResponse (juce::URL (apiBaseAddress() + "updates/get_all_current_versions/"),
                                "[{\"product\": \"Rondivo\", \"version\": \"8.28\", \"download\": \"" + base + "Rondivo.pkg\"},"
                                " {\"product\": \"Other Tool\", \"version\": \"2.5\", \"download\": \"" + base + "Other.pkg\"},"
                                " {\"product\": \"Fetched Tool\", \"version\": \"1.2\", \"download\": \"" + base + "Fetched.pkg\"},"
                                " {\"product\": \"Older Tool\", \"version\": \"3.0\", \"download\": \"" + base + "Older.pkg\"},"
                                " {\"product\": \"Ready Tool\", \"version\": \"1.1\", \"download\": \"" + base + "Ready.pkg\"},"
                                " {\"product\": \"Newer Tool\", \"version\": \"3.9\", \"download\": \"" + base + "Newer.pkg\"}]");
    // Delivers the stored answer at once; the rows are refreshed after it, when nodes, packages
    // and answer are all there.
    listed.client.sendSynchronousChangeMessage();
    listed.refreshRows();
    auto sheet = row ({ { "Checking online (no answer yet)", &checking },
                        { "Up To Date, Download, Install, Get Update, Install (update), installed newer", &listed } }, 1040, 590);
    updateDir.deleteRecursively();
    // Offline removes only the properties of the user tree, so these child nodes would otherwise
    // stay for later sheets.
    for (auto child : { older, newer, ready })
        offline.shared->userTree.removeChild (child, nullptr);
    juce::ignoreUnused (productNode);
    return sheet;
}
} // namespace

std::vector<Sheet> accountSheets()
{
    // Lists the functions without calling them. They share one MySharedData, so each has to clear
    // up what it put there.
    return { { "account-login.png", loginSheet },
             { "account-profile.png", profileSheet },
             { "account-profile-signed-out.png", signedOutProfileSheet },
             { "account-info-box.png", infoBoxSheet },
             { "account-save-panel.png", savePanelSheet },
             { "account-window.png", accountWindowSheet },
             { "account-reading.png", readingSheet },
             { "account-update-panel.png", updatePanelSheet } };
}
