// The profile picture box, the info box and the profile page against the real service.

#include "online/UserBox.h"

#include "online/AccountUI.h"
#include "online/LoginLayout.h"
#include "support/TestPictures.h"
#include "support/WidgetEvents.h"
#include "ui/editor/Screen.h"
#include "ui/online/AccountFixture.h"
#include "ui/style/DisplayInfo.h"
#include "ui/style/PictureReader.h"
#include "ui/style/StyleSheet.h"
#include "ui/style/TextContrast.h"
#include "support/ScopedHook.h"
#include "support/HeldPictureDecodes.h"

#include <atomic>
#include <functional>

#include <sys/stat.h>

namespace
{
// Gives each test a start without a stored profile picture, plus a way to sign in and a picture
// whose right crop can be told by colour. The tests drive the boxes and pages directly, wait for
// background work with waitFor, and then compare three places that must agree: the widget, the
// local user tree or stored file, and what the service logged or now serves.
class ProfileBoxes : public AccountFixture
{
protected:
    void SetUp() override
    {
        AccountFixture::SetUp();
        StyleSheet::installIfNeeded();
        // The boxes store their picture under this name. One left from before would be shown at
        // once and would defeat the checks that nothing has been stored yet.
        settingsDir.getChildFile ("Profile Image.jpeg").deleteFile();
    }

    /** A fresh account, signed in as the login panel leaves it (with its details merged). */
    int signedInAccount (const juce::String& email, const juce::String& name)
    {
        // Both calls must use the same password, because the sign-in goes through the account just
        // made. The returned id lets a test ask the service what it holds for this account.
        const int id = makeAccount (email, name, "correct horse");
        signIn (email, "correct horse");
        return id;
    }

    /** 300 x 200: blue bands of 50 at the sides around a red middle square. */
    juce::File twoColourPng()
    {
        // The middle square runs from x = 50 to 250, since (300 - 200) / 2 = 50. A right crop is
        // therefore wholly red, and blue at an edge means that the picture was squeezed or cut
        // off-centre.
        juce::Image image (juce::Image::RGB, 300, 200, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::blue);
        g.setColour (juce::Colours::red);
        g.fillRect (50, 0, 200, 200);
        const auto file = files / "picture.png";
        // A FileOutputStream adds to the end of a file that already exists, so each test calls
        // this once and reuses the returned file.
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        return file;
    }

    // GoogleTest builds a new fixture object for each test, so files made here are not seen by the
    // next one.
    rondivo::test::TempFolder files;
};

/** Runs a program on the test's X display and returns what it printed. */
juce::String xOutput (const juce::StringArray& command)
{
    // A program that cannot be started gives an empty text, which callers treat as "nothing
    // found". The call blocks the message thread until the program has ended, so it suits short
    // queries.
    juce::ChildProcess p;
    if (! p.start (command))
        return {};
    // The output is read before waiting for the exit: a program that fills its pipe while nobody
    // reads would never end. Error output is in the text too, so callers look for known words or
    // line starts.
    auto text = p.readAllProcessOutput();
    p.waitForProcessToFinish (10000);
    return text;
}

/** openbox on the test's display for as long as it lives. */
class Openbox
{
public:
    bool start()
    {
        // Stream flags of 0 leave the output uncaptured, as nobody here would read it for the life
        // of the process.
        if (! process.start (juce::StringArray { "openbox", "--sm-disable" }, 0))
            return false;
        // A running process is not yet a managing one. A window manager sets this root property
        // once it has taken over, and xprop prints "window id" only when the property exists, so
        // windows opened after this returns true are managed from the start.
        return rondivo::test::pumpUntil ([] { return xOutput ({ "xprop", "-root", "_NET_SUPPORTING_WM_CHECK" }).contains ("window id"); }, 20000);
    }
    // Destroying a ChildProcess does not end its program, so without this openbox would go on
    // managing the display for later tests.
    ~Openbox() { process.kill(); }

private:
    juce::ChildProcess process;
};

/** The window directly below the root that holds an X window (its own, or the frame a window
    manager put around it). */
juce::String topLevelWindow (juce::uint64 window)
{
    // Ids are kept as lower-case hex text with "0x", the form xwininfo prints, so that they can be
    // compared as strings here and with stackingOrder().
    auto id = "0x" + juce::String::toHexString ((juce::int64) window);
    // Each turn climbs one level. If window A sits in frame B and B's parent is the root, the
    // first turn moves from A to B and the second returns B. The bound of 16 ends the climb with
    // an empty result instead of looping on.
    for (int depth = 0; depth < 16; ++depth)
    {
        const auto lines = juce::StringArray::fromLines (xOutput ({ "xwininfo", "-id", id, "-tree" }));
        juce::String root, parent;
        for (const auto& l : lines)
        {
            // A line such as "Root window id: 0x1e5 (the root window)" is cut to "0x1e5": first
            // what follows "id:", then up to the next blank.
            if (l.trim().startsWith ("Root window id:"))
                root = l.fromFirstOccurrenceOf ("id:", false, false).trim().upToFirstOccurrenceOf (" ", false, false);
            if (l.trim().startsWith ("Parent window id:"))
                parent = l.fromFirstOccurrenceOf ("id:", false, false).trim().upToFirstOccurrenceOf (" ", false, false);
        }
        // No parent line means that xwininfo could not describe the window, for instance because
        // it has gone. A parent of 0x0 means that the id is the root itself.
        if (parent.isEmpty() || parent == "0x0")
            return {};
        if (parent == root)
            return id;
        id = parent;
    }
    return {};
}

/** The root's children, top-most first (as xwininfo lists them). */
juce::StringArray stackingOrder()
{
    // With -children only direct children are listed, each line starting with its id, so a framed
    // window appears by its frame. A smaller index means higher on the screen.
    juce::StringArray ids;
    for (const auto& l : juce::StringArray::fromLines (xOutput ({ "xwininfo", "-root", "-children" })))
        if (l.trim().startsWith ("0x"))
            ids.add (l.trim().upToFirstOccurrenceOf (" ", false, false));
    return ids;
}

// Searches depth first, starting with the component itself, and returns the first one of the type
// that also passes the test. An empty function accepts any of that type. The result still belongs
// to its parent, and nullptr means none was found.
template <typename Type>
Type* findInside (juce::Component& c, const std::function<bool (Type&)>& matches = {})
{
    if (auto* t = dynamic_cast<Type*> (&c); t != nullptr && (! matches || matches (*t)))
        return t;
    for (auto* child : c.getChildren())
        if (auto* found = findInside<Type> (*child, matches))
            return found;
    return nullptr;
}

TEST_F (ProfileBoxes, ThePictureChooserOpensAboveTheAccountWindowAndAChoiceThroughItIsUploaded)
{
    // The test compares native windows and sends a real pointer click, so it needs an X display.
    ASSERT_TRUE (DisplayInfo::hasRealDisplays());
    // Started before any window opens and declared before the panel, so it manages both windows
    // for the whole test and is killed on an early return from a failed ASSERT too.
    Openbox windowManager;
    ASSERT_TRUE (windowManager.start()) << "openbox must run on the test display";
    signedInAccount ("chooser@example.com", "chooser");
    const auto picture = twoColourPng();

    // The SafePointer turns null if the panel is deleted along the way, which is how the test
    // later sees that the account window survived the chooser. The test deletes the panel itself
    // at the end.
    juce::Component::SafePointer<AccountUI> panel (new AccountUI (nullptr));
    Screen::show (panel.getComponent(), "My Account");
    panel->selector.mouseDown (rondivo::test::mouseAt (panel->selector, { 30.0f, 120.0f }));
    rondivo::test::pumpMessages (300);
    auto* profile = dynamic_cast<UserProfileLayout*> (panel->getSection (AccountUI::profileSection));
    ASSERT_NE (profile, nullptr);
    ASSERT_TRUE (profile->imageBox.isShowing());

    // A click on the picture opens "Set Profile Image" above the account window.
    profile->imageBox.mouseDown (rondivo::test::mouseAt (profile->imageBox, { 20.0f, 20.0f }));
    // The dialog is a desktop window of its own, not a child of the panel, so it is looked for
    // among the desktop's components. Once found it is kept, and later polls only ask whether it
    // is showing.
    juce::FileChooserDialogBox* dialog = nullptr;
    ASSERT_TRUE (waitFor ([&] {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents() && dialog == nullptr; ++i)
            dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::Desktop::getInstance().getComponent (i));
        return dialog != nullptr && dialog->isShowing();
    }));
    EXPECT_EQ (dialog->getName(), "Set Profile Image");
    ASSERT_NE (panel->getPeer(), nullptr);
    // The native handles are the application's own windows, while the stacking order lists the
    // root's children. With a window manager those are usually frames, so both handles are first
    // climbed to that level.
    const auto chooserWindow = topLevelWindow ((juce::uint64) (juce::pointer_sized_uint) dialog->getPeer()->getNativeHandle());
    const auto accountWindow = topLevelWindow ((juce::uint64) (juce::pointer_sized_uint) panel->getPeer()->getNativeHandle());
    ASSERT_TRUE (chooserWindow.isNotEmpty() && accountWindow.isNotEmpty());
    juce::StringArray order;
    // The result is not checked here: the assertion below repeats the condition and prints the
    // last order read.
    waitFor ([&] { order = stackingOrder(); return order.contains (chooserWindow) && order.contains (accountWindow); });
    ASSERT_TRUE (order.contains (chooserWindow) && order.contains (accountWindow)) << order.joinIntoString (" ");
    EXPECT_LT (order.indexOf (chooserWindow), order.indexOf (accountWindow))
        << "the chooser " << chooserWindow << " lies under the account window " << accountWindow << ": " << order.joinIntoString (" ");

    // The picture is named in the chooser, and a real press on its "Open" button takes it.
    auto* browser = findInside<juce::FileBrowserComponent> (*dialog);
    ASSERT_NE (browser, nullptr);
    // The name is resolved against the browser's current folder, so the root is set first.
    browser->setRoot (picture.getParentDirectory());
    browser->setFileName (picture.getFileName());
    auto* open = findInside<juce::TextButton> (*dialog, [] (juce::TextButton& b) { return b.getButtonText() == "Open"; });
    ASSERT_NE (open, nullptr);
    rondivo::test::pumpMessages (200);
    ASSERT_TRUE (open->isEnabled());
    const auto at = open->getScreenBounds().getCentre();
    // The click travels through the X server and lands on whatever window is top-most at that
    // point, so it would miss a covered chooser, unlike a direct call to the button. --sync waits
    // until the pointer has moved before the click.
    xOutput ({ "xdotool", "mousemove", "--sync", juce::String (at.x), juce::String (at.y), "click", "1" });

    ASSERT_TRUE (waitFor ([] { return wasShown ("Profile Updated"); })) << "the chosen picture is uploaded";
    ASSERT_NE (panel, nullptr) << "the account window stays open";
    EXPECT_EQ (profile->imageBox.getChooser(), nullptr) << "the chooser has closed";
    const auto shown = profile->imageBox.picture;
    ASSERT_TRUE (shown.isValid());
    EXPECT_EQ (shown.getBounds(), juce::Rectangle<int> (0, 0, 80, 80));
    EXPECT_GT (shown.getPixelAt (40, 40).getRed(), 200) << "the page shows the chosen picture";
    // Squeezing the whole 300 wide picture into 80 would leave blue bands about 13 wide (50 * 80 /
    // 300), so x = 2 would be blue.
    EXPECT_LT (shown.getPixelAt (2, 40).getBlue(), 60);
    delete panel.getComponent();
    rondivo::test::pumpMessages (100);
}

TEST_F (ProfileBoxes, AChosenPictureIsCroppedStoredAndServed)
{
    const int id = signedInAccount ("pic@example.com", "pic");
    UserImageBox box;
    box.setSize (80, 80);
    ASSERT_EQ (box.getUserId(), id);

    // The call returns before the picture is read. isWorking() turning false marks the end of the
    // work, and the stored file can be examined after that.
    box.pictureChosen (twoColourPng());
    ASSERT_TRUE (waitFor ([&] { return ! box.isWorking(); }));
    EXPECT_TRUE (waitFor ([] { return wasShown ("Profile Updated"); }));

    const auto stored = juce::ImageFileFormat::loadFrom (box.pictureFile);
    ASSERT_EQ (box.pictureFile.getFileName(), "Profile Image.jpeg");
    ASSERT_TRUE (stored.isValid());
    EXPECT_EQ (stored.getBounds(), juce::Rectangle<int> (0, 0, 80, 80));
    // The corners would be the first to show blue if the sides were not cut off. The colours are
    // checked against limits, not exact values, because JPEG is lossy.
    const std::pair<int, int> points[] = { { 0, 0 }, { 79, 0 }, { 0, 79 }, { 79, 79 }, { 40, 40 } };
    for (auto [x, y] : points)
    {
        const auto c = stored.getPixelAt (x, y);
        EXPECT_GT (c.getRed(), 200) << x << "," << y << " shows only the middle square";
        EXPECT_LT (c.getBlue(), 60) << x << "," << y;
    }
    const auto served = publicInfo (id)["profile_image"].toString();
    EXPECT_TRUE (served.startsWith ("http")) << served;

    // Not a picture: nothing changes and nothing is sent.
    const auto before = box.pictureFile.loadFileAsString();
    // Counted before the bad choice, so that the comparison at the end sees just what that choice
    // caused.
    const auto uploads = logged ("registration/upload_profile_image/").size();
    // The name consists of nothing but an extension, yet the message must show it whole.
    const auto fake = files / ".png";
    fake.replaceWithText ("just some words");
    box.pictureChosen (fake);
    ASSERT_TRUE (waitFor ([&] { return ! box.isWorking(); }));
    EXPECT_TRUE (wasShown ("Not a picture: .png"));
    EXPECT_EQ (box.pictureFile.loadFileAsString(), before);
    // Gives an upload sent by mistake time to reach the service's log before the count is
    // compared.
    rondivo::test::pumpMessages (200);
    EXPECT_EQ (logged ("registration/upload_profile_image/").size(), uploads);
}

TEST_F (ProfileBoxes, ARefusedUploadShowsTheServiceTextAndIsReported)
{
    signedInAccount ("refused@example.com", "refused");
    // Changed after the sign-in, so the address in the user tree no longer belongs to the
    // signed-in account and the service refuses the upload.
    user().setProperty ("email", "someone.else@example.com", nullptr);
    UserImageBox box;
    box.pictureChosen (twoColourPng());
    ASSERT_TRUE (waitFor ([&] { return ! box.isWorking(); }));
    EXPECT_TRUE (waitFor ([] { return wasShown ("Not authorised"); }));
    EXPECT_TRUE (box.pictureFile.existsAsFile()) << "the picture is kept whatever the upload's outcome";
    EXPECT_TRUE (waitFor ([&] { return logged ("send_error_email/").size() == 1; }));
}

TEST_F (ProfileBoxes, OnlyARegularFileWithinTheUploadLimitIsReadAndNeverOnTheMessageThread)
{
    signedInAccount ("odd@example.com", "odd");
    UserImageBox box;
    box.setSize (80, 80);

    const rondivo::test::NotRegularFiles odd (files.get());
    ASSERT_TRUE (odd.made);
    const auto folder = files / "folder.png";
    ASSERT_TRUE (folder.createDirectory());
    // 50 MB whose start is a real picture's.
    const auto large = files / "large.png";
    {
        // The block closes the stream, so the file is complete before it is chosen. After the
        // picture's own bytes come 50 blocks of 1 MiB (1 << 20) of zeros: the start looks like a
        // PNG, and the size is what rules it out.
        juce::FileOutputStream out (large);
        ASSERT_TRUE (out.openedOk());
        juce::MemoryBlock head;
        twoColourPng().loadFileAsData (head);
        out.write (head.getData(), head.getSize());
        juce::MemoryBlock block (1 << 20, true);
        for (int i = 0; i < 50; ++i)
            ASSERT_TRUE (out.write (block.getData(), block.getSize()));
    }
    const auto uploads = logged ("registration/upload_profile_image/").size();

    // Each is told at once, before the message loop has turned: nothing was opened that could
    // block, nothing read past the limit, no work left running.
    struct Case { juce::File file; const char* told; };
    // /dev/zero never reaches an end, and opening a pipe without a writer blocks, so such files
    // must be turned away by their kind before being opened.
    const Case cases[] = {
        { odd.pipe, "Not a picture: pipe.png" },
        { odd.zeros, "Not a picture: zeros.png" },
        { odd.toPipe, "Not a picture: to-pipe.png" },
        { folder, "Not a picture: folder.png" },
        { juce::File ("/dev/zero"), "Not a picture: zero" },
        { large, "Picture too large: large.png" },
    };
    for (const auto& c : cases)
    {
        closeMessageWindows();
        box.pictureChosen (c.file);
        // Asked straight after the choice with no message loop in between, so work handed to
        // another thread would still show as running here.
        EXPECT_FALSE (box.isWorking()) << c.told;
        // Notes the open windows directly instead of through waitFor, which keeps the claim that
        // the refusal came at once.
        noteMessageWindows();
        EXPECT_TRUE (wasShown (c.told)) << c.told;
    }
    EXPECT_FALSE (box.pictureFile.existsAsFile());

    // A 5000 x 5000 picture: the choice returns before anything is decoded (the answer comes
    // back through the message loop), and the cropped picture arrives later.
    juce::Image big (juce::Image::RGB, 5000, 5000, true);
    // Decoded, this is 5000 * 5000 * 3 = 75 million bytes, but one flat colour compresses to a
    // small file. The news list refuses a picture of these dimensions; the profile box accepts it
    // and scales it down.
    juce::Graphics (big).fillAll (juce::Colours::red);
    const auto bigFile = files / "big.png";
    {
        juce::FileOutputStream out (bigFile);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (big, out));
    }
    // Makes sure that the file passes the size limit, so the checks below are about decoding and
    // not about a refusal.
    ASSERT_LE (bigFile.getSize(), UserImageBox::maxPictureFileBytes);
    box.pictureChosen (bigFile);
    // This cannot race with a fast decode: the result comes back through the message loop, which
    // has not turned since the choice.
    EXPECT_TRUE (box.isWorking());
    EXPECT_FALSE (box.pictureFile.existsAsFile()) << "nothing is stored before the picture is read";
    ASSERT_TRUE (waitFor ([&] { return ! box.isWorking(); }));
    EXPECT_EQ (box.picture.getBounds(), juce::Rectangle<int> (0, 0, 80, 80));
    EXPECT_GT (box.picture.getPixelAt (40, 40).getRed(), 200);
    EXPECT_TRUE (box.pictureFile.existsAsFile());
    EXPECT_EQ (logged ("registration/upload_profile_image/").size(), uploads + 1) << "only the real picture is uploaded";
}

TEST_F (ProfileBoxes, EveryPictureIsDecodedOffTheMessageThreadAndTheBoxSaysItIsReadingInBothSkins)
{
    signedInAccount ("reading@example.com", "reading");
    rondivo::test::HeldPictureDecodes held;
    auto& decodes = held.decodes;
    const auto holdNext = [&held] { held.holdNext(); };
    const auto release = [&held] { held.release(); };

    auto& skin = StyleSheet::installIfNeeded();
    // One pass per skin: the colours are rebuilt from each seed, and the skin's own isDark() names
    // the pass in failure messages.
    const juce::Colour seeds[] = { StyleSheet::defaultSeed(), juce::Colours::skyblue.withBrightness (0.7f) };
    const auto picture = twoColourPng();
    for (const auto& seed : seeds)
    {
        skin.buildColors (seed, StyleSheet::defaultSat, StyleSheet::defaultContrast);
        const auto what = juce::String (skin.isDark() ? "dark" : "light");
        UserImageBox box;
        box.setSize (80, 80);
        // Taken before a picture is chosen, as the plain look to compare the reading state with.
        const auto idle = box.createComponentSnapshot (box.getLocalBounds());

        // A chosen picture: the box says it is reading until the picture has come.
        holdNext();
        // Read before the choice. Once the count has grown, a decode has begun and is being held,
        // so the reading state stays put while it is examined.
        const int before = decodes.load();
        box.pictureChosen (picture);
        ASSERT_TRUE (waitFor ([&] { return decodes.load() > before; })) << what;
        EXPECT_TRUE (box.isReading()) << what;
        const auto reading = box.createComponentSnapshot (box.getLocalBounds());
        // Looks for the notice's text without knowing its exact place: the strongest contrast with
        // dark grey in the band from y = 30 to 49. It starts at 1.0, the ratio of a colour with
        // itself and the lowest there is.
        double strongest = 1.0;
        for (int y = 30; y < 50; ++y)
            for (int x = 0; x < 80; ++x)
                strongest = juce::jmax (strongest, contrastRatio (reading.getPixelAt (x, y), juce::Colours::darkgrey));
        EXPECT_GE (strongest, minTitleContrast) << what;
        // The idle box must not reach the same contrast at its centre, or the check above would
        // pass without any notice drawn.
        EXPECT_GT (strongest, contrastRatio (idle.getPixelAt (40, 40), juce::Colours::darkgrey)) << what;
        release();
        ASSERT_TRUE (waitFor ([&] { return ! box.isWorking() && ! box.isReading(); })) << what;
        EXPECT_GT (box.picture.getPixelAt (40, 40).getRed(), 200) << what;

        // The stored picture the profile page shows is read the same way.
        ASSERT_TRUE (box.pictureFile.existsAsFile()) << what;
        holdNext();
        const int beforePage = decodes.load();
        // Building the page is enough to start reading the stored file, so the hold has to be set
        // before this line.
        UserProfileLayout page;
        ASSERT_TRUE (waitFor ([&] { return decodes.load() > beforePage; })) << what;
        EXPECT_TRUE (page.imageBox.isReading()) << what;
        release();
        ASSERT_TRUE (waitFor ([&] { return ! page.imageBox.isReading(); })) << what;
        EXPECT_GT (page.imageBox.picture.getPixelAt (40, 40).getRed(), 200) << what;
        // Without this the next skin's box would find a stored picture, and its idle snapshot
        // would not be idle.
        box.pictureFile.deleteFile();
    }
    // The style sheet is shared by the whole program, so the default colours are put back for
    // later tests.
    skin.buildColors (StyleSheet::defaultSeed(), StyleSheet::defaultSat, StyleSheet::defaultContrast);
    EXPECT_EQ (held.onMessageThread.load(), 0);
}

TEST_F (ProfileBoxes, PicturesOfAnyShapeBecomeTheStoredSize)
{
    // Extreme shapes put rounding to the test: the middle square of 1 x 20000 is a single pixel
    // that must still grow to 80 x 80, and that of 7 x 3 is 3 x 3.
    const std::pair<int, int> sizes[] = { { 1, 20000 }, { 20000, 1 }, { 4000, 3000 }, { 80, 80 }, { 7, 3 } };
    for (auto [w, h] : sizes)
    {
        juce::Image source (juce::Image::ARGB, w, h, true);
        const auto result = UserImageBox::makeProfilePicture (source);
        ASSERT_TRUE (result.isValid()) << w << "x" << h;
        EXPECT_EQ (result.getBounds(), juce::Rectangle<int> (0, 0, 80, 80)) << w << "x" << h;
    }
    // A null image gives a null image, not an empty square.
    EXPECT_FALSE (UserImageBox::makeProfilePicture ({}).isValid());
}

TEST_F (ProfileBoxes, InfoBoxShowsProducersAndEditsOnlyTheSignedInUser)
{
    const int id = signedInAccount ("me@example.com", "me");
    UserInfoBox box;
    // The tree carries both a label name and a personal name, and the label name is the one shown.
    // It has no web address, which the box shows as "-". The id + 1000 makes it somebody else's
    // entry.
    juce::ValueTree producer ("producer");
    producer.setProperty ("label_name", "Label Co", nullptr).setProperty ("name", "Person", nullptr)
            .setProperty ("headline", "", nullptr).setProperty ("userId", id + 1000, nullptr);
    box.setUser (producer);
    EXPECT_EQ (box.nameEditor.getText(), "Label Co");
    EXPECT_EQ (box.urlEditor.getText(), "-");
    EXPECT_FALSE (box.nameEditor.isEnabled());
    EXPECT_FALSE (box.headlineEditor.isVisible()) << "an empty headline of somebody else is hidden";

    // The same entry under the signed-in user's id becomes editable, and the empty headline now
    // shows so that it can be filled in.
    producer.setProperty ("userId", id, nullptr);
    box.setUser (producer);
    EXPECT_TRUE (box.nameEditor.isEnabled());
    EXPECT_TRUE (box.headlineEditor.isVisible());

    box.setSize (300, 100);
    EXPECT_FALSE (box.urlEditor.isVisible());
    // The picture is a square of the height less a margin of 4 on both sides: 100 - 8 = 92.
    EXPECT_EQ (box.imageBox.getBounds(), juce::Rectangle<int> (4, 4, 92, 92));
    box.setSize (300, 60);
    // At this height the name takes the full inner height, 60 - 8 = 52, and the width from x = 64
    // to the right margin, 300 - 64 - 4 = 232.
    EXPECT_EQ (box.nameEditor.getBounds(), juce::Rectangle<int> (64, 4, 232, 52));

    // An edit reaches the user tree and the service.
    box.headlineEditor.setText ("Scratching since 1999", false);
    // The text was set without a notification, so leaving the field is what hands the edit on.
    box.textEditorFocusLost (box.headlineEditor);
    EXPECT_EQ (user()["userHeadline"].toString(), "Scratching since 1999");
    EXPECT_TRUE (waitFor ([&] { return publicInfo (id)["headline"].toString() == "Scratching since 1999"; }));
}

TEST_F (ProfileBoxes, ProfilePageFollowsTheSignInAndLogsOut)
{
    const int id = signedInAccount ("page@example.com", "page_one");
    UserProfileLayout page;
    page.setSize (400, 150);
    // The page was asked for a height of 150 and keeps to 200.
    EXPECT_EQ (page.getHeight(), 200);
    EXPECT_EQ (page.loginButton.getButtonText(), "Logout");
    EXPECT_EQ (page.imageBox.getBounds(), juce::Rectangle<int> (10, 20, 100, 100));
    EXPECT_EQ (page.imageBox.getUserId(), id);

    // An edited name stays shown and is what the service then holds.
    page.nameEditor.setText ("DJ Page", false);
    page.textEditorFocusLost (page.nameEditor);
    EXPECT_EQ (page.nameEditor.getText(), "DJ Page");
    EXPECT_TRUE (waitFor ([&] { return publicInfo (id)["name"].toString() == "DJ Page"; }));
    // Leaves time for replies still under way, which must not put the old name back into the
    // field.
    rondivo::test::pumpMessages (200);
    EXPECT_EQ (page.nameEditor.getText(), "DJ Page");

    ASSERT_TRUE (UserSession::tokenFile().existsAsFile());
    ChangeCounter counter;
    // A reference, so the wait below sees the counter change.
    const int& changes = counter.count;
    page.addChangeListener (&counter);
    // The same button logs in and out, and its caption tells which. Being signed in, this press
    // signs out, which removes the token file and tells listeners once.
    page.buttonClicked (&page.loginButton);
    EXPECT_TRUE (waitFor ([&] { return changes == 1; }));
    EXPECT_FALSE (UserSession::tokenFile().existsAsFile());
    EXPECT_EQ (shared->getUserId(), -1);
    EXPECT_EQ (page.loginButton.getButtonText(), "Login");
    EXPECT_EQ (page.nameEditor.getText(), "");
    EXPECT_FALSE (page.nameEditor.isEnabled());
    EXPECT_EQ (page.imageBox.getUserId(), -1);
    // Replies still stored from before must not bring the account back.
    rondivo::test::pumpMessages (300);
    EXPECT_EQ (shared->getUserId(), -1);
}
TEST_F (ProfileBoxes, ProfilePageShowsThePublicNameAndSendsOnlyWhatTheUserEdits)
{
    // The first page lives in its own block, so it is gone before the sign-out and the second page
    // must get the name afresh.
    const int id = signedInAccount ("e2e@example.com", "e2e_user");
    {
        UserProfileLayout page;
        page.setSize (400, 200);
        page.nameEditor.setText ("DJ Page", false);
        page.textEditorFocusLost (page.nameEditor);
        // The edit must have reached the service before the sign-out, or the new sign-in could
        // bring back the older name.
        ASSERT_TRUE (waitFor ([&] { return publicInfo (id)["name"].toString() == "DJ Page"; }));
    }
    EXPECT_EQ (user()["user_name"].toString(), "e2e_user") << "the login name is not the page's to change";

    AccountSession::signOut();
    signIn ("e2e@example.com", "correct horse");
    // Counted after the second sign-in, so the edit made by the first page is not taken for one of
    // the second.
    const int stores = logged ("registration/set_user_info/").size();

    UserProfileLayout page;
    page.setSize (400, 200);
    EXPECT_EQ (page.nameEditor.getText(), "DJ Page");
    // The page's own profile answer arrives and is taken.
    ASSERT_TRUE (waitFor ([&] { return logged ("registration/get_user_info/").size() >= 1; }));
    rondivo::test::pumpMessages (300);
    EXPECT_EQ (page.nameEditor.getText(), "DJ Page") << "the field shows the public name, not the login name";

    // A click into the field and out again, nothing typed: nothing is sent.
    page.textEditorFocusLost (page.nameEditor);
    page.textEditorFocusLost (page.headlineEditor);
    rondivo::test::pumpMessages (300);
    EXPECT_EQ (logged ("registration/set_user_info/").size(), stores);
    EXPECT_EQ (publicInfo (id)["name"].toString(), "DJ Page");
    EXPECT_EQ (user()["user_name"].toString(), "e2e_user");

    // An edit is sent, as the public name only.
    page.nameEditor.setText ("DJ Edit", false);
    page.textEditorFocusLost (page.nameEditor);
    EXPECT_TRUE (waitFor ([&] { return publicInfo (id)["name"].toString() == "DJ Edit"; }));
    // The public name and the login name are separate values: "DJ Edit" went to the service, and
    // the user tree keeps "e2e_user".
    EXPECT_EQ (user()["user_name"].toString(), "e2e_user");
    EXPECT_EQ (page.nameEditor.getText(), "DJ Edit");
}

TEST_F (ProfileBoxes, AfterSignUpThePageShowsTheAccountsName)
{
    LoginLayout login;
    login.setSize (300, 200);
    login.buttonClicked (&login.signUpTab);
    login.emailField.setText ("mouse@example.com", juce::sendNotification);
    login.userField.setText ("djmouse", juce::sendNotification);
    login.passwordField.setText ("correct horse", juce::sendNotification);
    login.confirmField.setText ("correct horse", juce::sendNotification);
    login.buttonClicked (&login.actionButton);
    // Not being busy would also be true after a refused sign-up, so the wait asks for a user id as
    // well.
    ASSERT_TRUE (waitFor ([&] { return ! login.isBusy() && shared->getUserId() != -1; }));
    const int id = shared->getUserId();

    UserProfileLayout page;
    page.setSize (400, 200);
    EXPECT_EQ (page.nameEditor.getText(), "djmouse");
    ASSERT_TRUE (waitFor ([&] { return publicInfo (id)["name"].toString() == "djmouse"; }));
    ASSERT_TRUE (waitFor ([&] { return logged ("registration/get_user_info/").size() >= 2; }));
    rondivo::test::pumpMessages (300);
    EXPECT_EQ (page.nameEditor.getText(), "djmouse") << "still shown once the page's profile answer is in";
}

} // namespace
