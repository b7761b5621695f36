#include "effects/modulation/Caverlume.h"
#include "effects/modulation/CaverlumeUI.h"

#include "effects/modulation/CaverlumeRig.h"
#include "framework/globals.h"
#include "online/RawHttpPeer.h"
#include "online/ServiceClientTest.h"
#include "support/PaintProbe.h"
#include "ui/style/SkinColours.h"

#include <gtest/gtest.h>

#include <memory>

using rondivo::test::CaverlumeRig;
using rondivo::test::TempFolder;
using rondivo::test::pumpMessages;
using rondivo::test::pumpUntil;
using rondivo::test::writeSampleTaps;

namespace
{
// The caller owns the editor. Declare the rig before it: locals are destroyed in reverse order, so
// the editor then goes before the unit it refers to. The result is null if the unit hands out
// another kind of editor.
std::unique_ptr<CaverlumeUI> makeEditor (CaverlumeProcessor& unit)
{
    return std::unique_ptr<CaverlumeUI> (dynamic_cast<CaverlumeUI*> (unit.createNativeUI()));
}

// Flips the state silently and then has the parent lay itself out, since the editor reads its
// toggles in resized(). That makes the effect visible at once, with no message to pump.
void click (juce::Button& b)
{
    b.setToggleState (! b.getToggleState(), juce::dontSendNotification);
    b.getParentComponent()->resized();
}

/** Writes a small picture of one colour. */
juce::File writePicture (const juce::File& file, juce::Colour colour)
{
    juce::Image image (juce::Image::RGB, 8, 8, false);
    image.clear (image.getBounds(), colour);
    file.getParentDirectory().createDirectory();
    // FileOutputStream continues at the end of an existing file, so an old picture has to go first
    // or the new one would be appended to it.
    file.deleteFile();
    juce::FileOutputStream out (file);
    const bool isPng = file.getFileExtension().equalsIgnoreCase (".png");
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    // JPEG stays lossy even at full quality, which is why the colours read back later are compared
    // with a tolerance.
    jpeg.setQuality (1.0f);
    EXPECT_TRUE (isPng ? png.writeImageToStream (image, out) : jpeg.writeImageToStream (image, out));
    return file;
}

/** A JSON answer of a web service, canned. */
juce::String jsonAnswer (const juce::String& body)
{
    // Content-Length counts bytes, not characters, hence the UTF-8 size: the body {"id": 7} gives
    // 9. The empty line after the headers separates them from the body.
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + juce::String (body.getNumBytesAsUTF8())
         + "\r\nConnection: close\r\n\r\n" + body;
}

/** Pixels of the area that are clearly orange (the overlays' text). */
int orangePixels (const juce::Image& image, juce::Rectangle<int> area)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            // Orange such as (255, 165, 0) passes. White fails on its blue and yellow (255, 255,
            // 0) on its green, so neither counts as overlay text.
            n += p.getRed() > 150 && p.getRed() > p.getGreen() + 50 && p.getBlue() < 80 ? 1 : 0;
        }
    return n;
}

/** Pixels of the area within a few levels of the colour (text drawn in it). */
int pixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            // Each channel may differ by up to 39 levels, which lets in part of the smoothed edges
            // of the letters as well as their solid cores.
            n += std::abs (p.getRed() - colour.getRed()) < 40 && std::abs (p.getGreen() - colour.getGreen()) < 40
                         && std::abs (p.getBlue() - colour.getBlue()) < 40 ? 1 : 0;
        }
    return n;
}

/** Gives the unit's preset a clip id and a name (as a market preset has). */
void setClip (CaverlumeProcessor& unit, int id, const juce::String& presetName)
{
    // meta is a handle to the unit's own tree, so these writes change the unit directly and
    // nothing has to be handed back.
    auto meta = unit.getPresetMetaData();
    meta.setProperty ("preset_name", presetName, nullptr);
    meta.getOrCreateChildWithName ("asset", nullptr).setProperty ("id", id, nullptr);
}
} // namespace

TEST (CaverlumeUITest, LayoutTogglesAndKnobs)
{
    CaverlumeRig rig;
    auto ui = makeEditor (rig.unit);
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getBounds(), juce::Rectangle<int> (0, 0, 920, 460));
    EXPECT_EQ (ui->picture.getBounds(), juce::Rectangle<int> (0, 0, 920, 460));
    EXPECT_EQ (ui->picture.folder, downloadDirectory);
    EXPECT_EQ (ui->controlsToggle.getBounds(), juce::Rectangle<int> (4, 4, 25, 25));
    EXPECT_EQ (ui->browserToggle.getBounds(), juce::Rectangle<int> (896, 4, 20, 20));
    EXPECT_EQ (ui->loadButton.getName(), "load");
    EXPECT_EQ (ui->loadButton.getTooltip(), "Load IR\nLoad your own impulse responses!");
    EXPECT_EQ (ui->controlsToggle.getTooltip(), "Show Controls");
    EXPECT_EQ (ui->browserToggle.getTooltip(), "Show Browser");

    // A new editor shows the picture and the two toggles only.
    for (juce::Component* hidden : { (juce::Component*) &ui->paramPanel, (juce::Component*) &ui->meter,
                                     (juce::Component*) &ui->browser, (juce::Component*) &ui->loadButton,
                                     (juce::Component*) &ui->feedbackAlert, (juce::Component*) &ui->pictureButton })
        EXPECT_FALSE (hidden->isVisible()) << hidden->getName();

    click (ui->controlsToggle);
    EXPECT_TRUE (ui->paramPanel.isVisible());
    EXPECT_TRUE (ui->meter.isVisible());
    EXPECT_EQ (ui->paramPanel.getBounds(), juce::Rectangle<int> (4, 33, 115, 423));
    EXPECT_EQ (ui->meter.getBounds(), juce::Rectangle<int> (123, 306, 25, 149));
    ASSERT_NE (ui->meter.getFader(), nullptr);

    // The meter's label reads over the picture, clear of the knobs and the meter; hidden with them.
    const auto label = ui->gainLabelArea();
    EXPECT_FALSE (label.intersects (ui->paramPanel.getBounds()));
    EXPECT_FALSE (label.intersects (ui->meter.getBounds()));
    // Each call renders the whole editor afresh, so the same lambda finds the label while the
    // controls show and must find none once they are hidden.
    const auto labelPixels = [&]
    {
        return pixelsNear (ui->createComponentSnapshot (ui->getLocalBounds()), label, ui->findColour (skinColour06));
    };
    EXPECT_GT (labelPixels(), 10);
    EXPECT_EQ (ui->meter.getFader()->getMidiParam(), rig.unit.getControlParameter (CaverlumeProcessor::outIndex));
    EXPECT_EQ (ui->meter.getFader()->getName(), "Out") << "the fader names what it plays, not the meter";

    // Knobs: "Mix", "Push", "PreDelay" in rows of (h - 8) / 6, the four bands below; "Out" has none.
    auto& sliders = ui->paramPanel.sliders;
    ASSERT_EQ (sliders.size(), 8);
    // The panel is 423 high, so a row is (423 - 8) / 6 = 69 in whole pixels: 65 of knob and a gap
    // of 4. The four bands start at 207 and follow every 52 pixels, 48 of knob and again 4 of gap.
    const juce::Rectangle<int> rows[] { { 4, 0, 107, 65 }, { 4, 69, 107, 65 }, { 4, 138, 107, 65 }, { 4, 207, 107, 48 },
                                        { 4, 259, 107, 48 }, { 4, 311, 107, 48 }, { 4, 363, 107, 48 } };
    // The loop stops before the eighth slider, "Out", whose bounds are empty because the meter's
    // fader plays that parameter.
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ (sliders[i]->getBounds(), rows[i]) << i;
        EXPECT_TRUE (sliders[i]->alwaysKnob);
        EXPECT_EQ (sliders[i]->getMidiParam(), rig.unit.getControlParameter (i));
    }
    EXPECT_TRUE (sliders[7]->getBounds().isEmpty());

    click (ui->browserToggle);
    EXPECT_TRUE (ui->browser.isVisible());
    EXPECT_TRUE (ui->loadButton.isVisible());
    // The browser ends flush with the right edge, 644 + 276 = 920, and 4 pixels above the bottom,
    // 28 + 428 = 456.
    EXPECT_EQ (ui->browser.getBounds(), juce::Rectangle<int> (644, 28, 276, 428));
    EXPECT_EQ (ui->loadButton.getBounds(), juce::Rectangle<int> (644, 4, 20, 20));
    click (ui->controlsToggle);
    EXPECT_FALSE (ui->paramPanel.isVisible());
    EXPECT_FALSE (ui->meter.isVisible());
    EXPECT_EQ (labelPixels(), 0);
}

TEST (CaverlumeUITest, OverlaysForAMissingResponseAndForFeedback)
{
    CaverlumeRig rig;
    TempFolder files;
    const auto gone = writeSampleTaps (files / "gone.wav", 48000.0, 64, { { 0, 1.0f } });
    auto ui = makeEditor (rig.unit);
    // Centred in the 920 x 460 editor, the box covers x from 260 to 660 and y from 210 to 250,
    // where the missing-response text is drawn.
    const auto box = juce::Rectangle<int> (400, 40).withCentre ({ 460, 230 });

    // Only paintOverChildren is called, so the orange counted comes from the overlay text and not
    // from a child such as the meter or the browser.
    auto overlay = [&] { return rondivo::test::paintInto (920, 460, [&] (juce::Graphics& g) { ui->paintOverChildren (g); }); };
    EXPECT_EQ (orangePixels (overlay(), box), 0);
    ASSERT_TRUE (rig.unit.convolution.loadImpulseFromFile (gone));
    EXPECT_EQ (orangePixels (overlay(), box), 0) << "the file is there";
    // The response is already loaded when its file disappears, so the text must follow the file's
    // presence on disk at the time of painting.
    gone.deleteFile();
    // An image is put in first; otherwise the check that the picture goes would hold without
    // anything having happened.
    ui->picture.setImage (juce::Image (juce::Image::RGB, 4, 4, true));
    EXPECT_GT (orangePixels (overlay(), box), 30) << CaverlumeUI::notLoadedText;
    EXPECT_FALSE (ui->picture.mainImage.isValid()) << "the picture goes";

    // Feedback: the alert shows on its timer, the meter glows even with the controls hidden.
    rig.unit.feedbackDetected = true;
    // Calling the timer directly spares the test a wait for its next tick.
    ui->feedbackAlert.timerCallback();
    EXPECT_TRUE (ui->feedbackAlert.isVisible());
    EXPECT_EQ (ui->feedbackAlert.getBounds(), ui->getLocalBounds());
    // The alert is a child component and does not appear in overlay(), so it is rendered on its
    // own.
    const auto alert = ui->feedbackAlert.createComponentSnapshot (ui->feedbackAlert.getLocalBounds());
    EXPECT_GT (orangePixels (alert, { 300, 200, 320, 60 }), 30) << CaverlumeUI::FeedbackAlert::text;
    // This paint comes before the meter checks on purpose: the controls were never switched on, so
    // the meter must be visible because of the feedback alone.
    const auto lowered = overlay();
    EXPECT_TRUE (ui->meter.isVisible());
    EXPECT_EQ (ui->meter.getComponentEffect(), &ui->glow);
    EXPECT_GT (orangePixels (lowered, { ui->meter.getRight() + 4, ui->meter.getBottom() - 20, 100, 20 }), 10) << "Volume lowered";

    // A mouse event cannot be changed after it is built, so the whole press is described here,
    // with the alert as both the receiving and the original component.
    const juce::MouseEvent press (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &ui->feedbackAlert, &ui->feedbackAlert, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false);
    ui->feedbackAlert.mouseDown (press);
    EXPECT_FALSE (rig.unit.feedbackDetected.load());
    EXPECT_FALSE (ui->feedbackAlert.isVisible());
    // The image is not needed. Painting once more with the flag cleared lets the glow and the
    // meter go before they are checked.
    overlay();
    EXPECT_EQ (ui->meter.getComponentEffect(), nullptr);
    EXPECT_FALSE (ui->meter.isVisible());
}

namespace
{
// Adds one duty to the service fixture: the cached pictures lie in the shared media directory, so
// without this clean-up a later test could find one it did not write.
class CaverlumeLookupTest : public ServiceClientTest
{
protected:
    void TearDown() override
    {
        mediaDirectory.getChildFile ("30").deleteRecursively();
        ServiceClientTest::TearDown();
    }
};

TEST_F (CaverlumeLookupTest, NoClipNoRequestAndAClipIsAskedForOnce)
{
    CaverlumeRig rig;
    auto ui = makeEditor (rig.unit);
    // Absence cannot be waited for, so a fixed time is allowed for a wrong request to show up in
    // the log.
    pumpMessages (300);
    EXPECT_EQ (logged ("audioclip/get_audio_info/").size(), 0) << "the factory preset has no clip";
    EXPECT_FALSE (ui->picture.mainImage.isValid());

    // Clip 7 is unknown to the service: the media cache has the picture.
    setClip (rig.unit, 7, "Stone Room");
    // The cached name is the preset name without its space. The file must be there before
    // refreshUI(), which starts the lookup that will fall back to it.
    const auto cached = writePicture (mediaDirectory.getChildFile ("30/Caverlume/StoneRoom.png"), juce::Colours::red);
    ui->refreshUI();
    ASSERT_TRUE (pumpUntil ([&] { return ui->picture.mainImage.isValid(); }, rondivo::test::ServiceFixture::answerWaitMs));
    const auto asked = logged ("audioclip/get_audio_info/");
    // Exactly one entry is allowed: waiting for the picture must not repeat the question for the
    // same clip.
    ASSERT_EQ (asked.size(), 1);
    EXPECT_TRUE (asked[0].contains ("id=7")) << asked[0];
    // PNG keeps colours exactly, so no tolerance is needed here.
    EXPECT_EQ (ui->picture.mainImage.getPixelAt (2, 2), juce::Colours::red);
}

TEST (CaverlumeUITest, ThePictureComesFromTheThumbLinkOrTheMediaCache)
{
    const juce::String localThumb = "http://127.0.0.1:1/media/thumbs/cave.png";
    // A case without a colour expects no picture at all. requested is the address the picture is
    // left to fetch, thumbName the file name noted in the metadata; both are empty where the
    // thumbnail plays no part.
    struct Case { const char* what; juce::String answer; std::vector<const char*> cached; juce::Colour shown; const char* requested; const char* thumbName; };
    // The cached lists lose their first entry from case to case, so each one shows which extension
    // is next in line: .png, .jpeg, .jpg, then .JPG. An answer that is not JSON still leads to the
    // cache.
    const Case cases[] {
        { "thumb on disk", R"({"id": 7, "thumb_link": ")" + localThumb + "\"}", {}, juce::Colours::blue, "", "cave.png" },
        { "thumb to fetch", R"({"id": 7, "thumb_link": "http://127.0.0.1:1/media/thumbs/other.png"})", {}, {}, "http://127.0.0.1:1/media/thumbs/other.png", "" },
        { "thumb outside the downloads", R"({"id": 7, "thumb_link": "http://127.0.0.1:1/../../../outside.png"})", {}, {}, "", "" },
        { "png first", R"({"id": 7})", { ".png", ".jpeg", ".jpg", ".JPG" }, juce::Colours::red, "", "" },
        { "then jpeg", R"({"id": 7})", { ".jpeg", ".jpg", ".JPG" }, juce::Colours::lime, "", "" },
        { "then jpg", R"({"id": 7})", { ".jpg", ".JPG" }, juce::Colours::white, "", "" },
        { "upper case last, as a file", R"({"id": 7})", { ".JPG" }, juce::Colours::yellow, "", "" },
        { "nothing", R"({"id": 7})", {}, {}, "", "" },
        { "not JSON", "oops", { ".png" }, juce::Colours::red, "", "" },
    };
    // Each extension has a colour of its own, so the pixel read back tells which file was chosen.
    // String keys respect case, which keeps .jpg and .JPG apart.
    const std::map<juce::String, juce::Colour> colours { { ".png", juce::Colours::red }, { ".jpeg", juce::Colours::lime },
                                                         { ".jpg", juce::Colours::white }, { ".JPG", juce::Colours::yellow } };
    // The path under the download folder repeats the path of the thumbnail's link, which is how
    // the first case finds it without a request.
    writePicture (downloadDirectory.getChildFile ("media/thumbs/cave.png"), juce::Colours::blue);

    for (const auto& c : cases)
    {
        RawHttpPeer peer (jsonAnswer (c.answer), false);
        const auto previous = apiBaseAddress();
        // The address must point at the peer before the editor exists, because a new editor asks
        // about its clip without being told to.
        setApiBaseAddress (peer.address());
        // Leftovers would spoil the order being tested: the red .png of one case would win over
        // the .jpeg of the next.
        mediaDirectory.getChildFile ("30").deleteRecursively();
        for (auto* ext : c.cached)
            writePicture (mediaDirectory.getChildFile ("30/Caverlume/StoneRoom").withFileExtension (ext), colours.at (ext));

        CaverlumeRig rig;
        // The clip is set before the editor is made, so that its first lookup already has an id
        // and a name.
        setClip (rig.unit, 7, "Stone Room");
        auto ui = makeEditor (rig.unit);
        // The answer is taken on the message thread some time after the peer sent it: a busy
        // machine can take longer than any fixed pause.
        const bool answered = pumpUntil ([&] { return peer.accepted() >= 1 && ! ui->isAwaitingClipInfo(); }, rondivo::test::ServiceFixture::answerWaitMs);
        // A picture found on disk is read on the picture reader and arrives a little later; the
        // editor may ask again meanwhile (the unit's metadata changed), and is answered the same.
        const bool read = pumpUntil ([&] { return ! ui->picture.isReading() && ! ui->isAwaitingClipInfo(); }, rondivo::test::ServiceFixture::answerWaitMs);
        // The address is restored before the assertions, since a failed ASSERT leaves the test at
        // once and would leave later tests talking to a peer that is gone.
        setApiBaseAddress (previous);
        ASSERT_TRUE (answered) << c.what;
        ASSERT_TRUE (read) << c.what;

        if (c.shown.isTransparent())
        {
            EXPECT_FALSE (ui->picture.mainImage.isValid()) << c.what;
        }
        else
        {
            ASSERT_TRUE (ui->picture.mainImage.isValid()) << c.what;
            // The pixel is taken from the middle of the 8 x 8 picture, and 8 levels of difference
            // are allowed for the JPEG cases.
            const auto p = ui->picture.mainImage.getPixelAt (4, 4);
            EXPECT_NEAR (p.getRed(), c.shown.getRed(), 8) << c.what;
            EXPECT_NEAR (p.getGreen(), c.shown.getGreen(), 8) << c.what;
            EXPECT_NEAR (p.getBlue(), c.shown.getBlue(), 8) << c.what;
        }
        EXPECT_EQ (ui->picture.getImageURL(), juce::String (c.requested)) << c.what;
        EXPECT_EQ (rig.unit.getPresetMetaData()["thumb_fileName"].toString(), juce::String (c.thumbName)) << c.what;
    }
    mediaDirectory.getChildFile ("30").deleteRecursively();
    downloadDirectory.getChildFile ("media").deleteRecursively();
}

TEST (CaverlumeUITest, NamesNeverLeadOutOfTheirFolders)
{
    // A link that climbs above the download folder gives an empty File, which callers can tell
    // from a real path.
    EXPECT_EQ (CaverlumeUI::localThumbFile ("http://h/../../etc/passwd"), juce::File());
    // Going up is not refused by its look but by where it ends: one folder down and two up leaves
    // the root, even though the path starts inside it.
    EXPECT_EQ (CaverlumeUI::localThumbFile ("http://h/a/../../b.png"), juce::File());
    EXPECT_EQ (CaverlumeUI::localThumbFile ("http://h/a/b.png"), downloadDirectory.getChildFile ("a/b.png"));
    const auto folder = mediaDirectory.getChildFile ("30/Caverlume");
    for (const char* name : { "../../../x", "..", "a/../../b", "/etc/passwd" })
    {
        const auto base = CaverlumeUI::mediaCacheBase (name);
        // Two outcomes are accepted: the name is refused, or it is reduced to a plain file
        // directly in the unit's own folder. A deeper or higher place fails.
        EXPECT_TRUE (base == juce::File() || base.getParentDirectory() == folder) << name << " -> " << base.getFullPathName();
    }
    EXPECT_EQ (CaverlumeUI::mediaCacheBase ("Stone Room"), folder.getChildFile ("StoneRoom"));
}

TEST (CaverlumeUITest, AnOwnResponseMakesANewUnsavedPresetForNonStaff)
{
    CaverlumeRig rig;
    auto ui = makeEditor (rig.unit);
    TempFolder files;
    const auto hall = writeSampleTaps (files / "My Hall.wav", 48000.0, 4800, { { 0, 1.0f }, { 100, 0.5f } });
    const auto wave = writeSampleTaps (files / "Cellar.wave", 48000.0, 4800, { { 0, 1.0f } });
    const auto text = files / "notes.txt";
    text.replaceWithText ("text");
    // A folder can carry a .wav name. It passes the editor's look at the extension and is turned
    // down only by the unit, which is why it reaches the unit but is not taken.
    const auto folderNamedWav = files / "folder.wav";
    folderNamedWav.createDirectory();
    const auto factory = rig.unit.convolution.getImpulseFile();

    // reachesTheUnit separates files the editor drops at once from those the unit has to judge.
    // Only the latter move the settled count, so only they can be waited for.
    struct Case { const char* what; juce::File file; bool reachesTheUnit, taken; };
    const Case cases[] {
        { "cancelled", juce::File(), false, false },
        { "another extension", text, false, false },
        { "a folder", folderNamedWav, true, false },
        { "extension containing wav", wave, true, true },
        { "a WAV file", hall, true, true },
    };
    for (const auto& c : cases)
    {
        // Each case starts with a picture, so its disappearance after a taken file can be seen.
        ui->picture.setImage (juce::Image (juce::Image::RGB, 4, 4, true));
        const auto before = rig.unit.convolution.getImpulseFile();
        // The count is read before the file is handed over; read afterwards, it might already
        // include the answer and the wait would never end.
        const int settled = rig.unit.getOwnFilesSettled();
        ui->impulseChosen (c.file);
        // The unit reads the file on its own worker and answers on the message thread.
        if (c.reachesTheUnit)
            ASSERT_TRUE (pumpUntil ([&] { return rig.unit.getOwnFilesSettled() == settled + 1; }, 10000)) << c.what;
        // Cases build on one another: the first three must leave the factory hall in place, and
        // the last replaces Cellar.wave.
        EXPECT_EQ (rig.unit.convolution.getImpulseFile(), c.taken ? c.file.getFullPathName() : before) << c.what;
        // (While the answer is awaited, any change message of the unit looks the picture up
        // again: a refused file that reached the unit says nothing of the picture.)
        if (c.taken || ! c.reachesTheUnit)
            EXPECT_EQ (ui->picture.mainImage.isValid(), ! c.taken) << c.what;
    }
    EXPECT_NE (factory, hall.getFullPathName());
    const auto meta = rig.unit.getPresetMetaData();
    EXPECT_EQ (meta["name"].toString(), "My Hall");
    EXPECT_EQ (meta["preset_name"].toString(), "My Hall");
    // The long number is 8.28 as a float widened to double, so the comparison can be exact.
    EXPECT_EQ ((double) meta["product_version"], 8.279999732971191);
    EXPECT_TRUE (rig.unit.isDirty());
    EXPECT_FALSE (rig.unit.getFileForPreset ("My Hall").existsAsFile()) << "nothing is saved for non-staff";
}

// Runs its tests as a signed-in member of staff. The settings and the user live in data shared
// across the process, so whatever SetUp changes there TearDown has to undo, or later tests would
// run with staff rights.
class CaverlumeStaffTest : public ServiceClientTest
{
protected:
    void SetUp() override
    {
        ServiceClientTest::SetUp();
        // Staff are recognised by this list, whose entry matches the end of the address registered
        // below. The entry has to be in place before the rights are checked.
        shared->settingsFile->setValue (MySharedData::staffListKey, "@staff.example");
        shared->userTree.removeAllProperties (nullptr);
        auto reply = API_Adaptor::customerRegistration ("boss@staff.example", "boss", "correct horse");
        // A failed registration is reported as a property of the reply, so it is caught here
        // rather than showing up later as missing staff rights.
        ASSERT_FALSE (reply.hasProperty ("error_message")) << reply.toXmlString();
        shared->update_QV_UserData (reply);
        ASSERT_TRUE (shared->isUserAdmin());
    }

    void TearDown() override
    {
        shared->settingsFile->setValue (MySharedData::staffListKey, "");
        shared->userTree.removeAllProperties (nullptr);
        shared->debugViewShown = false;
        ServiceClientTest::TearDown();
    }

    juce::SharedResourcePointer<MySharedData> shared;
};

TEST_F (CaverlumeStaffTest, StaffPublishTheirResponsesAndPictures)
{
    CaverlumeRig rig;
    // The flag is set before the editor is made, so that the picture button and the two inner
    // views are there from the start.
    shared->debugViewShown = true;
    auto ui = makeEditor (rig.unit);
    EXPECT_TRUE (ui->pictureButton.isVisible());
    EXPECT_EQ (ui->pictureButton.getBounds(), juce::Rectangle<int> (320, 426, 30, 30));
    ASSERT_NE (ui->compressorView, nullptr);
    EXPECT_EQ (ui->compressorView->getBounds(), juce::Rectangle<int> (100, 360, 100, 100));
    ASSERT_NE (ui->eqView, nullptr);
    EXPECT_EQ (ui->eqView->getBounds(), juce::Rectangle<int> (300, 50, 300, 300));

    TempFolder files;
    const auto hall = writeSampleTaps (files / "Staff Hall.wav", 48000.0, 4800, { { 0, 1.0f } });
    const int settled = rig.unit.getOwnFilesSettled();
    ui->impulseChosen (hall);
    ASSERT_TRUE (pumpUntil ([&] { return rig.unit.getOwnFilesSettled() == settled + 1; }, rondivo::test::ServiceFixture::answerWaitMs));
    // For staff the same choice that leaves an unsaved preset for others also writes the preset
    // file and uploads it.
    const auto written = rig.unit.getFileForPreset ("Staff Hall");
    EXPECT_TRUE (written.existsAsFile());
    ASSERT_TRUE (pumpUntil ([&] { return logged ("presets/upload_preset/").size() == 1; }, rondivo::test::ServiceFixture::answerWaitMs));
    EXPECT_TRUE (logged ("presets/upload_preset/")[0].contains ("preset_file")) << logged ("presets/upload_preset/")[0];

    // Pictures: shown always, sent only for a market preset's clip and at most 20000000 bytes.
    const auto picture = writePicture (files / "space.png", juce::Colours::red);
    ui->pictureChosen (picture);
    EXPECT_EQ (ui->picture.getImageURL(), picture.getFullPathName());
    pumpMessages (300);
    EXPECT_EQ (logged ("audioclip/set_audio_thumbnail/").size(), 0) << "no market id yet";

    // Sending a picture needs both numbers: 12 marks the preset as one from the market and 21 is
    // the clip the picture belongs to.
    rig.unit.getPresetMetaData().setProperty ("id", 12, nullptr);
    rig.unit.getPresetMetaData().getOrCreateChildWithName ("asset", nullptr).setProperty ("id", 21, nullptr);
    const auto huge = files / "huge.png";
    huge.create();
    {
        juce::FileOutputStream out (huge);
        // Moving to the limit and writing one byte makes the file 20000001 bytes long, the
        // smallest size that is too large. The inner scope closes the stream, so the full size is
        // on disk before the file is offered.
        out.setPosition (CaverlumeUI::maxPictureBytes);
        out.writeByte (0);
    }
    const auto notes = files / "notes.txt";
    notes.replaceWithText ("x");
    // The two unsuitable files go first and the good one last, so once its upload is logged the
    // others have already had their turn.
    ui->pictureChosen (huge);
    ui->pictureChosen (notes);
    ui->pictureChosen (picture);
    ASSERT_TRUE (pumpUntil ([&] { return logged ("audioclip/set_audio_thumbnail/").size() >= 1; }, rondivo::test::ServiceFixture::answerWaitMs));
    // A little more time lets a wrong second upload reach the log before the entries are counted.
    pumpMessages (300);
    const auto sent = logged ("audioclip/set_audio_thumbnail/");
    ASSERT_EQ (sent.size(), 1);
    EXPECT_TRUE (sent[0].contains ("id") && sent[0].contains ("thumb_file")) << sent[0];
}
} // namespace
