// The preset save panel on the real Gain unit, against the real service: filing, metadata,
// upload, the staff pack and the refusals.

#include "library/PresetSavePanel.h"

#include "effects/GainProcessor.h"
#include "framework/PresetFiles.h"
#include "online/RawHttpPeer.h"
#include "online/WebSettings.h"
#include "sampler/SamplePlayer.h"
#include "support/OwnerGone.h"
#include "ui/editor/Screen.h"
#include "ui/online/AccountFixture.h"
#include "ui/style/StyleSheet.h"

#include <atomic>
#include <cmath>
#include <memory>

namespace
{
// Gives each test one real Gain unit and a signed-out start on AccountFixture's running service.
// The unit's preset folder is emptied before and after, because several tests read "no Gain
// folder" as "nothing was saved".
class SavePanel : public AccountFixture
{
protected:
    void SetUp() override
    {
        AccountFixture::SetUp();
        StyleSheet::installIfNeeded();
        // Addresses ending in @staff.example count as staff in these tests, while the @example.com
        // accounts stay ordinary users.
        shared->settingsFile->setValue (MySharedData::staffListKey, "@staff.example");
        presetDir.getChildFile ("Gain").deleteRecursively();
        unit.reset (InternalPlugin::CreatePluginInstance (GainProcessor::typeCode));
        // A fatal check, since the tests hand unit.get() straight to the panels.
        ASSERT_NE (unit, nullptr);
    }

    void TearDown() override
    {
        // The unit is dropped here because members are destroyed only after TearDown returns, so
        // it would otherwise outlive AccountFixture::TearDown.
        unit.reset();
        presetDir.getChildFile ("Gain").deleteRecursively();
        shared->settingsFile->setValue (MySharedData::staffListKey, "");
        AccountFixture::TearDown();
    }

    void signInNew (const juce::String& email, const juce::String& name)
    {
        makeAccount (email, name, "correct horse");
        signIn (email, "correct horse");
    }

    /** The names of the service's presets of the Gain unit. */
    juce::String listedPresets()
    {
        // Asks the service itself rather than the panel, so the raw reply shows what was really
        // stored. Callers search it for a name.
        const auto url = juce::URL (service.baseAddress() + "presets/get_presets/").withParameter ("product_name", "Gain");
        return API_Adaptor::fetchText (url, 5000);
    }

    // Owned by the fixture; the panels get a bare pointer. One test resets it on purpose while a
    // panel is still open.
    std::unique_ptr<InternalPlugin> unit;
};

TEST_F (SavePanel, NonStaffSaveFilesUnderUserStampsTheRecordAndUploads)
{
    signInNew ("maker@example.com", "maker");
    // The record starts with a foreign pack name. An ordinary user's save has to replace it with
    // "User", which the expected list below checks.
    auto meta = unit->getPresetMetaData();
    meta.setProperty ("pack", "Delay Pack", nullptr);
    PresetSavePanel panel (unit.get());
    EXPECT_EQ (panel.getBounds().getWidth(), 300);
    EXPECT_FALSE (panel.packSelector.isEnabled());
    EXPECT_EQ (panel.packSelector.getText(), "User");
    EXPECT_TRUE (panel.saveButton.isEnabled());

    // The literal word "name" is refused in the same way as a missing name, and the panel stays
    // open for another try.
    panel.nameField.setText ("name");
    panel.buttonClicked (&panel.saveButton);
    noteMessageWindows();
    EXPECT_TRUE (wasShown ("You must name the preset"));
    EXPECT_TRUE (panel.isVisible());

    // The colon and the question mark cannot stay in a file name: createLegalFileName turns "Big:
    // Boost?" into "Big Boost", and that form is expected in the file, the record and the
    // service's list.
    panel.nameField.setText ("Big: Boost?");
    panel.textEditorReturnKeyPressed (panel.nameField);
    EXPECT_FALSE (presetDir.getChildFile ("Gain").exists()) << "Return does not save";

    panel.buttonClicked (&panel.saveButton);
    EXPECT_TRUE (waitFor ([&] { return ! panel.isVisible(); })) << "a save closes the panel once it is uploaded";
    const auto legal = juce::File::createLegalFileName ("Big: Boost?");
    // The layout on disk is unit folder, then pack folder, then the legal name passed through
    // PresetFiles::toFileName, with the preset extension added.
    const auto file = presetDir.getChildFile ("Gain/User").getChildFile (PresetFiles::toFileName (legal) + PresetFiles::extension);
    ASSERT_TRUE (file.existsAsFile());

    // Read back from the unit, so this shows that saving updates the live record too. Both name
    // entries hold the legal form, not the typed one, and the fields left blank are stamped as
    // empty texts.
    const auto saved = unit->getPresetMetaData();
    const std::pair<const char*, juce::String> expected[] = {
        { "name", legal }, { "preset_name", legal }, { "tags", "" }, { "comments", "" }, { "group", "" },
        { "pack", "User" }, { "product_name", "Gain" }, { "product_version", "8.28" } };
    for (auto& [key, value] : expected)
        EXPECT_EQ (saved[key].toString(), value) << key;

    // The condition fetches the list anew on each try, so a preset that the service lists a little
    // late still passes.
    EXPECT_TRUE (waitFor ([&] { return listedPresets().contains (legal); })) << listedPresets();
}

TEST_F (SavePanel, RefusesNamesThatMakeNoFileAndNeedsSomebodySignedIn)
{
    {
        // Built before any sign-in in this test, so it sees no session.
        PresetSavePanel signedOut (unit.get());
        signedOut.setSize (300, 420);
        EXPECT_FALSE (signedOut.saveButton.isEnabled());
    }

    signInNew ("names@example.com", "names");
    // None of these leaves a usable file name. "///", for example, is empty once
    // createLegalFileName has dropped its slashes.
    for (auto* name : { "", "..", "///", " . " })
    {
        // Closes the window raised by the previous name, so each round starts without an old
        // refusal on screen.
        closeMessageWindows();
        PresetSavePanel panel (unit.get());
        panel.nameField.setText (name);
        panel.buttonClicked (&panel.saveButton);
        noteMessageWindows();
        EXPECT_TRUE (wasShown ("You must name the preset")) << name;
        EXPECT_TRUE (panel.isVisible()) << name;
    }
    // Seen from the service's side: each refusal came before a request was sent.
    EXPECT_TRUE (logged ("presets/upload_preset/").isEmpty());
}

TEST_F (SavePanel, StaffTypeAPackThatIsFiledInsideTheUnitFolder)
{
    makeStaff ("editor@staff.example", "editor", "editor-password");
    signIn ("editor@staff.example", "editor-password");
    ASSERT_TRUE (shared->isUserAdmin());

    PresetSavePanel panel (unit.get());
    EXPECT_TRUE (panel.packSelector.isEnabled());
    EXPECT_TRUE (panel.packSelector.isTextEditable());
    // Used unchanged as a path, this pack would lead out of the Gain folder. The text is set
    // without notifying listeners, so the save has to read the box itself.
    panel.packSelector.setText ("../x", juce::dontSendNotification);
    panel.nameField.setText ("Staff Pick");
    panel.tagsField.setText ("loud");
    panel.buttonClicked (&panel.saveButton);
    ASSERT_TRUE (waitFor ([&] { return ! panel.isVisible(); }));

    // The record keeps the pack as typed; only the folder made from it has to differ.
    EXPECT_EQ (unit->getPresetMetaData()["pack"].toString(), "../x");
    EXPECT_EQ (unit->getPresetMetaData()["tags"].toString(), "loud");
    juce::File found;
    // The test does not assume what the pack folder is called, so it looks for the file by name.
    // Searching all of presetDir also finds a file that landed beside the Gain folder, which the
    // checks below would then reject.
    for (const auto& entry : juce::RangedDirectoryIterator (presetDir, true, "Staff Pick.fx", juce::File::findFiles))
        found = entry.getFile();
    ASSERT_TRUE (found.existsAsFile());
    EXPECT_TRUE (found.isAChildOf (presetDir.getChildFile ("Gain"))) << found.getFullPathName();
    // With the check above, this demands a folder between Gain and the file; the next line rules
    // out the ordinary users' pack.
    EXPECT_NE (found.getParentDirectory(), presetDir.getChildFile ("Gain")) << "filed in a pack folder";
    EXPECT_NE (found.getParentDirectory().getFileName(), "User");
}

TEST_F (SavePanel, ClosingNeverWaitsForTheProfileBoxesTransfers)
{
    signInNew ("stalled@example.com", "stalled");
    // Held by a pointer so that the test chooses the moment of destruction.
    auto panel = std::make_unique<PresetSavePanel> (unit.get());
    ASSERT_NE (panel->userBox, nullptr);

    // Each of the profile box's clients is held by a transfer that cannot end yet, as one stalled
    // on the service is until its cancel is noticed.
    juce::WaitableEvent release { true }; // both transfers go on one signal
    std::atomic<int> started { 0 }, ended { 0 };
    // Each job's lambda keeps a copy of this token, so the weak pointer expires only when both
    // jobs have been destroyed, not merely when they have run.
    auto token = std::make_shared<int> (0);
    const std::weak_ptr<int> held = token;
    // Two clients are blocked: the profile box's own and that of the picture box inside it. The
    // jobs refer to local variables by reference, so the test must not return before both are
    // finished.
    for (auto* client : { panel->userBox->client.get(), panel->userBox->imageBox.client.get() })
        client->addJob ([&started, &ended, &release, token]
        {
            ++started;
            release.wait (20000);
            ++ended;
        });
    // Without this the test's own copy would keep the token alive and the wait at the end could
    // not succeed.
    token.reset();
    // Both jobs must be running before the panel goes, or there would be no transfer for closing
    // to wait on.
    ASSERT_TRUE (waitFor ([&] { return started.load() == 2; }));

    panel.reset();
    // The jobs are still blocked here. Had the destructor waited for them, it would have returned
    // only after their 20 second limit, with the count at 2.
    EXPECT_EQ (ended.load(), 0) << "closing the panel waited for its clients' transfers";

    // The clients end on their own once their transfers let go.
    release.signal();
    // Also keeps the event and counters alive until neither job can touch them any more.
    EXPECT_TRUE (waitFor ([&] { return held.expired(); }));
    EXPECT_EQ (ended.load(), 2);
}
TEST_F (SavePanel, SignedOutSavingIsOffAndALineSaysWhy)
{
    PresetSavePanel panel (unit.get());
    EXPECT_FALSE (panel.saveButton.isEnabled());
    EXPECT_EQ (panel.getStatusText(), PresetSavePanel::signedOutText);

    // The line is drawn under the save button.
    auto inkUnderButton = [&panel]
    {
        // Counts the pixels that differ from the panel's ground in a strip 16 pixels high,
        // starting 4 below the button. The ground colour is sampled 30 pixels below the strip near
        // the left edge, so that spot has to stay free of drawing.
        const auto image = panel.createComponentSnapshot (panel.getLocalBounds());
        const juce::Rectangle<int> area (0, panel.saveButton.getBottom() + 4, panel.getWidth(), 16);
        const auto ground = image.getPixelAt (2, area.getBottom() + 30);
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += image.getPixelAt (x, y) != ground ? 1 : 0;
        return n;
    };
    // Drawn text leaves well over a handful of pixels; the same strip must count exactly 0 once
    // somebody is signed in.
    EXPECT_GT (inkUnderButton(), 40);

    // A sign-in while the panel is open turns saving on, a sign-out off again.
    signInNew ("later@example.com", "later");
    // Nothing was called on the panel in between, so it has to follow the session by itself.
    EXPECT_TRUE (panel.saveButton.isEnabled());
    EXPECT_EQ (panel.getStatusText(), "");
    EXPECT_EQ (inkUnderButton(), 0);
    AccountSession::signOut();
    EXPECT_FALSE (panel.saveButton.isEnabled());
    EXPECT_EQ (panel.getStatusText(), PresetSavePanel::signedOutText);

    panel.nameField.setText ("Never");
    // Calling the handler directly goes past the disabled button, so the handler has to refuse a
    // signed-out save on its own.
    panel.buttonClicked (&panel.saveButton);
    EXPECT_FALSE (presetDir.getChildFile ("Gain").exists());
    EXPECT_TRUE (logged ("presets/upload_preset/").isEmpty());
}

TEST_F (SavePanel, UploadFailuresAreToldInThePanel)
{
    // Somebody else's preset of that name: the service refuses to replace it.
    signInNew ("first@example.com", "first");
    {
        PresetSavePanel panel (unit.get());
        panel.nameField.setText ("Taken");
        panel.buttonClicked (&panel.saveButton);
        // The panel hides only after its upload succeeded, so from here on the name is taken on
        // the service by the first account.
        ASSERT_TRUE (waitFor ([&] { return ! panel.isVisible(); }));
    }
    AccountSession::signOut();
    signInNew ("second@example.com", "second");
    {
        PresetSavePanel panel (unit.get());
        panel.nameField.setText ("Taken");
        panel.buttonClicked (&panel.saveButton);
        // Checked with no message loop turning after the click: the uploading state, its text and
        // the disabled button must be set before buttonClicked returns.
        EXPECT_TRUE (panel.isUploading());
        EXPECT_EQ (panel.getStatusText(), "Uploading...");
        EXPECT_FALSE (panel.saveButton.isEnabled()) << "no second save while one uploads";
        ASSERT_TRUE (waitFor ([&] { return ! panel.isUploading(); }));
        EXPECT_TRUE (panel.isVisible()) << "the panel stays to tell the refusal";
        EXPECT_TRUE (panel.getStatusText().contains ("Preset upload refused: A preset of this name already exists")) << panel.getStatusText();
        EXPECT_TRUE (panel.saveButton.isEnabled());
        EXPECT_TRUE (presetDir.getChildFile ("Gain/User/Taken.fx").existsAsFile()) << "saved here all the same";
    }

    // A player's clip and its preset, with the service gone: both are told.
    auto player = std::make_unique<SamplePlayer>();
    rondivo::test::TempFolder folder;
    const auto clip = folder / "tone.wav";
    {
        // The inner scope destroys the writer, which completes the WAV file before the player
        // loads it. The tone is half a second long (22050 samples at 44100 Hz), at about 421 Hz,
        // since 0.06 * 44100 / 2 pi is 421.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (clip), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        juce::AudioBuffer<float> tone (1, 22050);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, 0.5f * std::sin (0.06f * (float) i));
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
    }
    player->loadAudio (clip);
    // Loading finishes later than the call, so wait until the clip is usable and the record names
    // its path.
    ASSERT_TRUE (waitFor ([&] { return player->isClipUsable() && player->getPresetMetaData()["path"].toString() == clip.getFullPathName(); }));
    // The clip has no id from the service yet, so saving has to send the clip as well as the
    // preset.
    ASSERT_EQ (player->getAssetId(), -1);
    // Stopped only now, because signing in needed the service.
    service.stop();
    {
        PresetSavePanel panel (player.get());
        panel.nameField.setText ("Offline Loop");
        panel.buttonClicked (&panel.saveButton);
        // Both failures are expected in the text as soon as this turns false, so the uploading
        // state has to cover the clip as well as the preset.
        ASSERT_TRUE (waitFor ([&] { return ! panel.isUploading(); }));
        EXPECT_TRUE (panel.isVisible());
        EXPECT_TRUE (panel.getStatusText().contains ("Preset upload got no answer")) << panel.getStatusText();
        EXPECT_TRUE (panel.getStatusText().contains ("Clip upload of tone.wav got no answer")) << panel.getStatusText();
    }
    // Clip uploads may run on past the panel; they are let finish before the player is deleted.
    player->clipUploads->waitUntilIdle (20000);
    player.reset();
    // SetUp and TearDown clear only the Gain folder, so this one is removed here.
    presetDir.getChildFile ("Sample Player").deleteRecursively();
}

TEST_F (SavePanel, BadUploadAnswersAreToldAndLateOnesGoToTheUnitOnly)
{
    signInNew ("odd@example.com", "odd");
    // Builds a whole HTTP reply around a body. The length is counted in UTF-8 bytes, as the header
    // requires, so "not json" is announced as 8.
    auto answer = [] (const juce::String& body)
    {
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + juce::String (body.getNumBytesAsUTF8())
               + "\r\nConnection: close\r\n\r\n" + body;
    };
    struct Case { juce::String body; const char* told; };
    // Text that is not JSON and JSON without a stored preset's id get the same message, while a
    // service's own error_message is passed on word for word.
    const Case cases[] = { { "not json", "Preset upload got an answer that names no stored preset" },
                           { "{\"name\": \"x\"}", "Preset upload got an answer that names no stored preset" },
                           { "", "Preset upload got no answer" },
                           { "{\"error_message\": \"Disk full\"}", "Preset upload refused: Disk full" } };
    int n = 0;
    for (const auto& c : cases)
    {
        RawHttpPeer peer (answer (c.body), false);
        // Switched before the panel is made, so that its requests go to this round's peer and not
        // to the fixture's service.
        setApiBaseAddress (peer.address());
        PresetSavePanel panel (unit.get());
        // A fresh name for each round, from "Odd 1" to "Odd 4".
        panel.nameField.setText ("Odd " + juce::String (++n));
        panel.buttonClicked (&panel.saveButton);
        ASSERT_TRUE (waitFor ([&] { return ! panel.isUploading(); })) << c.body;
        EXPECT_TRUE (panel.isVisible()) << c.body;
        EXPECT_TRUE (panel.getStatusText().contains (c.told)) << c.body << ": " << panel.getStatusText();
    }

    // An answer that comes after the panel closed goes to the unit's client alone: the upload
    // still goes out, waits behind the unit's own record request (held by the peer), and its
    // answer finds no panel.
    RawHttpPeer late ("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n{\"id\": 77}", true);
    setApiBaseAddress (late.address());
    auto panel = std::make_unique<PresetSavePanel> (unit.get());
    panel->nameField.setText ("Late");
    panel->buttonClicked (&panel->saveButton);
    // The first connection is the unit's record request, which the peer holds, so the upload is
    // still queued when the panel is destroyed on the next line.
    ASSERT_TRUE (waitFor ([&] { return late.accepted() >= 1; }));
    panel.reset();
    late.release();
    // The second connection is the upload. Once the unit's client thread has stopped too, no
    // further answer is on its way.
    EXPECT_TRUE (waitFor ([&] { return late.accepted() >= 2 && ! unit->webClient.isThreadRunning(); }));
    // Gives callbacks already posted to the message thread time to run while a wrong use of the
    // destroyed panel would still show in this test.
    rondivo::test::pumpMessages (200);
    // The address outlives this test's peers, so it is pointed back at the fixture's service
    // before teardown.
    setApiBaseAddress (service.baseAddress());
}

TEST_F (SavePanel, APanelWhoseUnitHasGoneSavesNothingAndCloses)
{
    signInNew ("gone@example.com", "gone");
    for (auto goneOn : rondivo::test::everyThreadOwnersGoOn)
    {
        const auto what = rondivo::test::goneOnText ("unit", goneOn);
        // The first round uses the unit from SetUp; later rounds need a new one because the round
        // before destroyed it.
        if (unit == nullptr)
            unit.reset (InternalPlugin::CreatePluginInstance (GainProcessor::typeCode));
        presetDir.getChildFile ("Gain").deleteRecursively();
        const int screensBefore = Screen::liveCount();
        // The test does not delete the panel. The safe pointer turns null when the component is
        // destroyed, which is how the last wait of the round sees the close.
        juce::Component::SafePointer<PresetSavePanel> panel (new PresetSavePanel (unit.get()));
        Screen::show (panel.getComponent(), "Save Preset");
        ASSERT_EQ (Screen::liveCount(), screensBefore + 1) << what;
        panel->setSize (PresetSavePanel::panelWidth, PresetSavePanel::panelHeight);
        panel->nameField.setText ("Orphan");

        // Deletes the unit under the open panel, on whichever thread this round is about.
        EXPECT_TRUE (rondivo::test::tearDownOn (goneOn, [&] { unit.reset(); })) << what;

        // Driven before its close comes round: it draws, and a press saves nothing. While a host
        // thread deletes the unit the message loop turns, so the panel's own timer may have closed
        // it already; on the message thread it cannot have.
        if (goneOn == rondivo::test::GoneOn::messageThread)
        {
            ASSERT_NE (panel.getComponent(), nullptr) << what;
        }
        if (panel != nullptr)
        {
            const auto image = panel->createComponentSnapshot (panel->getLocalBounds());
            EXPECT_TRUE (image.isValid()) << what;
            // The field holds a valid name and a user is signed in, so the missing unit is what
            // has to stop this save.
            panel->buttonClicked (&panel->saveButton);
        }
        EXPECT_FALSE (presetDir.getChildFile ("Gain").exists()) << what << ": a preset was saved";

        // Closing means both that the panel object is destroyed and that its screen is off the
        // live count.
        EXPECT_TRUE (waitFor ([&] { return panel == nullptr && Screen::liveCount() == screensBefore; })) << what << ": the panel stayed open";
    }
    // Covers all rounds at once: no press after the unit had gone reached the service.
    EXPECT_TRUE (logged ("presets/upload_preset/").isEmpty());
}
} // namespace
