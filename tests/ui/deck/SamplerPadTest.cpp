// One sampler pad on a real player: the trigger zone, menus, drops, the drag-out, the download
// ring and the level overview.

#include "PlayerScreenFixture.h"
#include "framework/globals.h"
#include "online/DownloadLocations.h"
#include "ui/MenuInspection.h"
#include "online/RawHttpPeer.h"
#include "online/WebSettings.h"
#include "params/MidiLearner.h"
#include "support/ServiceFixture.h"
#include "realtime/UiActivity.h"
#include "ui/deck/SamplerPad.h"

#include <functional>
#include <memory>
#include <thread>

namespace
{
using rondivo::test::leftButton;
using rondivo::test::mouseAt;
using rondivo::test::paintInto;
using rondivo::test::pumpUntil;
using rondivo::test::rightButton;
using rondivo::test::samePixels;

// Drives one sampler pad by calling its mouse, drag, drop, timer and paint methods directly, then
// checks what reached the player, the launch parameter and the picture. The pad sits on the player
// at index 2 and hangs under the fixture's root component, so both must exist before it and
// outlast it. Audio moves on when a test calls process(), while loads, downloads and menu closings
// finish through messages or threads and are awaited with pumpUntil. Tests share the player, the
// pad and the list of files dragged out.
class SamplerPadTest : public rondivo::test::PlayerScreenFixture
{
public:
    void SetUp() override
    {
        // The base goes first: the player and the root used below come from it.
        PlayerScreenFixture::SetUp();
        player = &playerAt (2);
        pad = std::make_unique<SamplerPad> (player);
        pad->setBounds (100, 100, 100, 80);
        root.addAndMakeVisible (*pad);
        // Takes the place of the real file drag. Each drag adds one entry with its paths joined by
        // a bar, so the size of the list counts drags and not files.
        pad->startFileDrag = [this] (const juce::StringArray& files) { draggedOut.add (files.joinIntoString ("|")); };
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        // One test installs a handler that writes into a local array. The empty handler drops it,
        // so a later notice cannot reach an array that is gone.
        MidiLearner::setNoticeHandler ({});
        // The pad is a child of root and works on the fixture's player, so it has to go before the
        // base takes those down.
        pad.reset();
        PlayerScreenFixture::TearDown();
    }

    // Reads 1 while a press holds the pad's launch and 0 once it is let go.
    MidiParam& launch() { return *player->param (SamplePlayer::launchIndex); }
    void press (juce::Point<float> at, juce::ModifierKeys mods = leftButton()) { pad->mouseDown (mouseAt (*pad, at, mods)); }
    // The second point is where the press began, so a release can end a drag that started
    // elsewhere.
    void release (juce::Point<float> at, juce::Point<float> from) { pad->mouseUp (mouseAt (*pad, at, leftButton(), from)); }
    // Calls paint() alone, with no window and no child components. Some tests call it just for its
    // effect on the pad's stored overview.
    juce::Image snapshot() { return paintInto (pad->getWidth(), pad->getHeight(), [this] (juce::Graphics& g) { pad->paint (g); }); }
    /** Whether a menu is open; closes it (menus go one message-loop turn after their dismissal). */
    bool menuIsOpen()
    {
        // The answer is taken before the wait, because the wait repeats this same call until it
        // reports that no menu is left.
        const bool open = juce::PopupMenu::dismissAllActiveMenus();
        EXPECT_TRUE (pumpUntil ([] { return ! juce::PopupMenu::dismissAllActiveMenus(); }, 2000));
        return open;
    }

    // Borrowed from the fixture, and the same pointer the pad was built with.
    SamplePlayer* player = nullptr;
    std::unique_ptr<SamplerPad> pad;
    juce::StringArray draggedOut;
};
} // namespace

TEST_F (SamplerPadTest, OnlyTheStrictTriggerZoneLaunchesAndEveryClickFocuses)
{
    // With a clip in place a press launches; on an empty pad it would open the load menu.
    fillClip (2, 22050);
    // Both limits are 0.55 of their side: 100 gives 55 and 80 gives 44. The points lie on each
    // edge and just inside the far corner, since the edges themselves do not launch.
    struct Case { juce::Point<float> at; bool launches; };
    // The pad is 100 x 80: the zone is 0 < x < 55 and 0 < y < 44.
    const Case cases[] = { { { 20.0f, 20.0f }, true }, { { 55.0f, 20.0f }, false }, { { 54.9f, 43.9f }, true },
                           { { 0.0f, 20.0f }, false }, { { 20.0f, 0.0f }, false }, { { 20.0f, 44.0f }, false },
                           { { 80.0f, 70.0f }, false } };
    for (const auto& c : cases)
    {
        // Takes the focus away before each press, so a case cannot pass on the focus won by the
        // one before it.
        manager().focusedItem->setEffectsHost (nullptr);
        press (c.at);
        EXPECT_EQ (launch().getPlainValue(), c.launches ? 1.0f : 0.0f) << c.at.toString();
        EXPECT_TRUE (pad->isPlayerFocused()) << c.at.toString();
        EXPECT_FALSE (menuIsOpen());
        release (c.at, c.at);
        EXPECT_EQ (launch().getPlainValue(), 0.0f);
    }
}

TEST_F (SamplerPadTest, AQuickClickBetweenTwoBlocksReachesThePlayerInOrder)
{
    fillClip (2, 22050);
    process (512);
    // No block runs between press and release, so the parameter is back at 0 before the player
    // processes again. The launch can only show if the press was passed on as an event of its own,
    // ahead of the release.
    press ({ 10.0f, 10.0f });
    release ({ 10.0f, 10.0f }, { 10.0f, 10.0f });
    EXPECT_EQ (launch().getPlainValue(), 0.0f);
    process (512);
    // If the block applied the two in the wrong order, the value would end at 1 and the pad would
    // stay held.
    EXPECT_EQ (launch().getPlainValue(), 0.0f) << "the release is not overtaken by the press";
    EXPECT_TRUE (player->isPlaying()) << "the press still launched the clip";
}

TEST_F (SamplerPadTest, EmptyPadOffersTheLoadMenuUnlessArmedToRecord)
{
    press ({ 10.0f, 10.0f });
    EXPECT_TRUE (menuIsOpen());
    EXPECT_EQ (launch().getPlainValue(), 0.0f);
    release ({ 10.0f, 10.0f }, { 10.0f, 10.0f });
    EXPECT_EQ (pad->iconIndex(), SamplerPad::emptyIcon);

    // The player is still empty, so the armed flag alone turns the same press from opening a menu
    // into a launch.
    player->armToRec = true;
    EXPECT_EQ (pad->iconIndex(), 3);
    press ({ 10.0f, 10.0f });
    EXPECT_FALSE (menuIsOpen());
    EXPECT_EQ (launch().getPlainValue(), 1.0f);
    // The recording flag is read after a block has run with the launch held at 1.
    process (512);
    EXPECT_TRUE (player->recording) << "the press starts a recording";
    release ({ 10.0f, 10.0f }, { 10.0f, 10.0f });
}

TEST_F (SamplerPadTest, APressDraggedOutStillLetsGoOnRelease)
{
    fillClip (2, 22050);
    press ({ 10.0f, 10.0f });
    ASSERT_EQ (launch().getPlainValue(), 1.0f);
    // The press also marks the shared value as being in a gesture. The release has to end both, or
    // the parameter would still count as held by the user.
    ASSERT_TRUE ((bool) launch().getSharedValue()->gesture.getValue());
    // This goes far beyond the pad's 100 pixels, but a clip made by fillClip has no file, so no
    // drag-out starts and the launch is what gets tested.
    pad->mouseDrag (mouseAt (*pad, { 300.0f, 10.0f }, leftButton(), { 10.0f, 10.0f }));
    release ({ 300.0f, 10.0f }, { 10.0f, 10.0f });
    EXPECT_EQ (launch().getPlainValue(), 0.0f);
    EXPECT_FALSE ((bool) launch().getSharedValue()->gesture.getValue());

    // The exit that follows only tidies up.
    pad->mouseExit (mouseAt (*pad, { 300.0f, 10.0f }, juce::ModifierKeys()));
    EXPECT_EQ (launch().getPlainValue(), 0.0f);
    EXPECT_FALSE (pad->isDragOver());
}

TEST_F (SamplerPadTest, DroppedTextsReachTheRightPlace)
{
    const auto wav = writeSine ("dropped.wav", 0.2);
    // The identifier is looked up by the effect's name rather than written out. The assertion
    // below stops the test before a missing entry could be dereferenced.
    const auto gain = shared->knownPlugins.getTypeForIdentifierString (
        [&] { for (auto& d : shared->knownPlugins.getTypes()) if (d.name == "Gain") return d.createIdentifierString(); return juce::String(); }());
    ASSERT_NE (gain, nullptr) << "the known plug-in list has the Gain effect";

    juce::Component source;
    // Enters and drops as one drag would, checking that the highlight is on in between and gone
    // afterwards, also for texts the pad cannot use.
    auto drop = [&] (const juce::String& text)
    {
        const juce::DragAndDropTarget::SourceDetails details (text, &source, { 10, 10 });
        pad->itemDragEnter (details);
        EXPECT_TRUE (pad->isDragOver());
        pad->itemDropped (details);
        EXPECT_FALSE (pad->isDragOver());
    };

    const int slotsBefore = player->unitEffects->getNumSlots();
    drop ("no such plug-in");
    // A real identifier with one letter added: a near match must neither add an effect nor be
    // taken for a file.
    drop (gain->createIdentifierString() + "x");
    EXPECT_EQ (player->unitEffects->getNumSlots(), slotsBefore);
    EXPECT_FALSE (player->isLoaded());

    drop (wav.getFullPathName());
    EXPECT_TRUE (pumpUntil ([&] { return player->isLoaded(); })) << "a path loads";
    EXPECT_EQ (player->clip->getClipFile(), wav);

    drop (gain->createIdentifierString());
    bool gainLoaded = false;
    // Searches the whole chain, so the test does not depend on which slot the effect landed in.
    for (auto* slot : player->unitEffects->getSlots())
        gainLoaded = gainLoaded || slot->getDescription().name == "Gain";
    EXPECT_TRUE (gainLoaded) << "a known identifier goes into the player's chain";
}

TEST_F (SamplerPadTest, DroppedWebAddressIsDownloadedByThePlayersClient)
{
    // Declared before the service that serves from it, so it is destroyed after it.
    rondivo::test::TempFolder catalogue;
    rondivo::test::ServiceFixture service (rondivo::test::ServiceFixture::withSampleCatalogue (catalogue.get()));
    ASSERT_TRUE (service.isRunning()) << service.problem();
    // The address applies beyond this test, so it is kept here and put back at the end. The new
    // one must be set before the client below sends its request.
    const auto previousBase = apiBaseAddress();
    setApiBaseAddress (service.baseAddress());

    // A separate client asks for the clip's details just to learn a download link that this
    // service will answer. The download itself is left to the player's own client.
    API_Adaptor client;
    client.getClipInfo (21, true, false);
    const auto link = client.getMostRecentResponseOfType (juce::URL (service.baseAddress() + "audioclip/get_audio_info/")).tree["download_link"].toString();
    ASSERT_TRUE (juce::URL::isProbablyAWebsiteURL (link)) << link;

    juce::Component source;
    pad->itemDropped ({ link, &source, { 10, 10 } });
    const auto local = getLocalFileForDownload (juce::URL (link));
    // Both conditions are needed: the file may exist while data is still being written to it, and
    // a download that has not begun also counts as not downloading.
    EXPECT_TRUE (pumpUntil ([&] { return local.existsAsFile() && ! player->webClient.isDownloading(); }, 10000));

    setApiBaseAddress (previousBase);
    downloadDirectory.deleteRecursively();
}

TEST_F (SamplerPadTest, OneFileDragsAreTakenTwoAreRefused)
{
    const auto wav = writeSine ("one.wav", 0.2);
    EXPECT_FALSE (pad->isInterestedInFileDrag ({ wav.getFullPathName(), wav.getFullPathName() }));
    EXPECT_FALSE (pad->isDragOver());
    // Asking for interest has a side effect: accepting the drag also switches the highlight on,
    // and a refusal leaves it off.
    EXPECT_TRUE (pad->isInterestedInFileDrag ({ wav.getFullPathName() }));
    EXPECT_TRUE (pad->isDragOver());
    pad->fileDragExit ({});
    EXPECT_FALSE (pad->isDragOver());

    // The exit above cleared the highlight, so the drag is announced again to let the drop prove
    // that it clears it too.
    pad->isInterestedInFileDrag ({ wav.getFullPathName() });
    pad->filesDropped ({ wav.getFullPathName() }, 5, 5);
    EXPECT_FALSE (pad->isDragOver());
    EXPECT_TRUE (pumpUntil ([&] { return player->isLoaded() && player->clip->getClipFile() == wav; }));
}

TEST_F (SamplerPadTest, ClipIsDraggedOutOnlyFarOutsideAndWhenItHasAFile)
{
    const juce::Point<float> from { 50.0f, 40.0f };
    // The press point stays at 50, 40 for each drag, and the distance is measured from there, not
    // from the pad's edge.
    auto dragTo = [&] (juce::Point<float> to) { pad->mouseDrag (mouseAt (*pad, to, leftButton(), from)); };

    fillClip (2, 4410); // a recording not yet written: no file
    dragTo ({ 50.0f, 300.0f });
    EXPECT_TRUE (draggedOut.isEmpty());

    const auto wav = writeSine ("out.wav", 0.2);
    player->loadAudio (wav);
    // The file is compared as well, so the clip filled in above cannot satisfy the wait by itself.
    ASSERT_TRUE (pumpUntil ([&] { return player->clip->getClipFile() == wav && player->isLoaded(); }));

    // 140 - 40 is exactly 100, which is not enough. Later 100.6 rounds to 101 and starts the drag,
    // so the rounded distance has to exceed 100.
    dragTo ({ 50.0f, 140.0f }); // outside, 100 px away
    dragTo ({ 50.0f, 79.0f });  // inside
    EXPECT_TRUE (draggedOut.isEmpty());
    dragTo ({ 50.0f, 140.6f }); // outside, 100.6 px: rounds to 101
    ASSERT_EQ (draggedOut.size(), 1);
    EXPECT_EQ (draggedOut[0], wav.getFullPathName());
}

TEST_F (SamplerPadTest, LearnMenuArmsLaunchOrForgetsItsMappings)
{
    juce::StringArray notices;
    // Holds a reference to the local array; TearDown removes the handler.
    MidiLearner::setNoticeHandler ([&] (const juce::String& t) { notices.add (t); });

    const auto menu = pad->buildPadMenu();
    ASSERT_NE (rondivo::test::subMenuOf (menu, "Load"), nullptr);
    ASSERT_NE (rondivo::test::subMenuOf (menu, "Midi Learn"), nullptr);

    // The menu's result is handed in directly, without opening it: 221 arms the launch parameter
    // for learning and 222 forgets its mappings.
    myMenuCallback (221, pad.get());
    EXPECT_TRUE (launch().learnArmed);
    EXPECT_TRUE (notices.contains (" Waiting for Midi "));

    MidiMessageParsed mapping;
    mapping.message = juce::MidiMessage::noteOn (1, 60, 1.0f);
    launch().mapMidiCommand (mapping);
    ASSERT_EQ (launch().getNumMappings(), 1);
    myMenuCallback (222, pad.get());
    EXPECT_EQ (launch().getNumMappings(), 0);

    // A result arriving once the pad is gone does nothing.
    launch().learnArmed = false;
    // Turns null when the pad is deleted, so the callback below receives a null pad, as it would
    // if the menu outlived its pad.
    juce::WeakReference<SamplerPad> gone (pad.get());
    pad.reset();
    myMenuCallback (221, gone.get());
    EXPECT_FALSE (launch().learnArmed);

    // A right-click opens the pad menu and nothing else.
    pad = std::make_unique<SamplerPad> (player);
    // Same place and parent as in SetUp, but startFileDrag is not replaced on this new pad, so no
    // clip should be dragged out of it here.
    pad->setBounds (100, 100, 100, 80);
    root.addAndMakeVisible (*pad);
    // With a clip present a left press at this point would launch, so a launch value of 0 shows
    // that the right button took another path.
    fillClip (2, 4410);
    press ({ 10.0f, 10.0f }, rightButton());
    EXPECT_TRUE (menuIsOpen());
    EXPECT_EQ (launch().getPlainValue(), 0.0f);
}

TEST_F (SamplerPadTest, DownloadRingShowsTheShareDone)
{
    struct Case { const char* name; juce::String answer; int progress; };
    // Half of the promised body: 65536 of 131072 bytes is 50 %. The next answer gives no length,
    // which is shown as 100, and the last sends headers only and stays at 0.
    const juce::String half = "HTTP/1.1 200 OK\r\nContent-Length: 131072\r\n\r\n" + juce::String::repeatedString ("a", 65536);
    const juce::String unknown = "HTTP/1.1 200 OK\r\n\r\n" + juce::String::repeatedString ("a", 65536);
    const juce::String none = "HTTP/1.1 200 OK\r\nContent-Length: 131072\r\n\r\n";

    juce::Image images[3];
    const Case cases[] = { { "0 %", none, 0 }, { "50 %", half, 50 }, { "unknown total", unknown, 100 } };
    for (int k = 0; k < 3; ++k)
    {
        // The peer keeps the transfer open until release(), so the progress stands still while the
        // picture is taken.
        RawHttpPeer peer (cases[k].answer, true);
        player->webClient.download (juce::URL (peer.address() + "clip" + juce::String (k) + ".wav"));
        ASSERT_TRUE (pumpUntil ([&] { return player->webClient.isDownloading(); })) << cases[k].name;
        // The 0 % case may pass here whatever the wait returns; the short wait and the exact
        // comparison below still hold it to its value.
        ASSERT_TRUE (pumpUntil ([&] { return player->webClient.downloadProgress.load() == cases[k].progress; }) || cases[k].progress == 0)
            << cases[k].name << ": " << player->webClient.downloadProgress.load();
        pumpUntil ([&] { return player->webClient.downloadProgress.load() == cases[k].progress; }, 300);
        ASSERT_EQ (player->webClient.downloadProgress.load(), cases[k].progress) << cases[k].name;
        images[k] = snapshot();
        peer.release();
        ASSERT_TRUE (pumpUntil ([&] { return ! player->webClient.isDownloading(); }, 10000));
        // Back to 0, so the next case cannot match a figure left over from this one.
        player->webClient.downloadProgress = 0;
    }

    // A finished download is loaded into the player next (its request is posted), and the pad
    // shows that load while it runs.
    // The load's end reaches the pad through posted messages, so the settled pad is awaited
    // rather than sampled at one moment.
    const auto notLoading = [&] { return ! player->clip->isLoading() && ! player->clip->isThreadRunning(); };
    // Gives the posted load request time to start. Asked too early, notLoading would be true
    // simply because nothing had begun.
    rondivo::test::pumpMessages (200);
    ASSERT_TRUE (pumpUntil (notLoading, 10000));
    EXPECT_TRUE (pumpUntil ([&] { return notLoading() && samePixels (images[0], snapshot()); }, 10000)) << "no ring at 0 %";
    const auto idle = snapshot();

    // The ring spans the pad inset by W / 6: the right half is covered at 50 %, both at 100 %.
    const int cy = 40, right = 80, left = 20;
    // The inset is 100 / 6, about 16.7, so the ring runs from x = 16.7 to 83.3 and the columns 80
    // and 20 lie just inside its two sides.
    EXPECT_NE (images[1].getPixelAt (right, cy), idle.getPixelAt (right, cy));
    EXPECT_EQ (images[1].getPixelAt (left, cy), images[0].getPixelAt (left, cy));
    EXPECT_NE (images[2].getPixelAt (right, cy), idle.getPixelAt (right, cy));
    EXPECT_NE (images[2].getPixelAt (left, cy), idle.getPixelAt (left, cy));
    downloadDirectory.deleteRecursively();
}

namespace
{
/** The y of every line-to of a path's first drawn trace (after the two pinning points). */
juce::Array<float> traceHeights (const juce::Path& path)
{
    // Collects end heights until a third sub-path starts, so traces drawn after the first do not
    // mix in.
    juce::Array<float> ys;
    int subPaths = 0;
    for (juce::Path::Iterator it (path); it.next();)
    {
        if (it.elementType == juce::Path::Iterator::startNewSubPath && ++subPaths > 2)
            break;
        if (it.elementType == juce::Path::Iterator::lineTo)
            ys.add (it.y1);
    }
    return ys;
}
} // namespace

TEST_F (SamplerPadTest, OverviewStandsOnTheLowerQuarterAtTheClipsLevel)
{
    playLoop (2, 44100); // a sine of amplitude 0.25: about -15 dB
    process (512);
    ASSERT_TRUE (player->isPlaying());
    // Painted for its side effect: while the player plays, this builds the overview read below.
    snapshot();
    const auto& overview = pad->getOverview();
    ASSERT_FALSE (overview.isEmpty());
    const float w = 100.0f, h = 80.0f;
    // For a height of 80 the picture runs from 40 to 70, whatever the level of the clip.
    EXPECT_NEAR (overview.getBounds().getY(), h / 2.0f, 0.01f);
    EXPECT_NEAR (overview.getBounds().getBottom(), h * 7.0f / 8.0f, 0.01f);
    EXPECT_NEAR (overview.getBounds().getWidth(), w, 0.01f);

    auto ys = traceHeights (overview);
    ASSERT_GT (ys.size(), 40);
    // The median ignores the few points that pin the bounds or lie at the ends of the trace.
    std::sort (ys.begin(), ys.end());
    const float level = 20.0f * std::log10 (0.25f / std::sqrt (2.0f));
    // The sine's RMS level is about -15.05 dB, which is 0.749 of the way up a 60 dB scale drawn 20
    // pixels high: 40 + 0.251 * 20 = 45.02. At 3 dB a pixel, the tolerance of 0.3 is about 0.9 dB.
    EXPECT_NEAR (ys[ys.size() / 2], h / 2.0f + (1.0f - (level + 60.0f) / 60.0f) * h / 4.0f, 0.3f);

    // Stopped, the kept picture is drawn again even when the position moves.
    const auto kept = overview.toString();
    // The flags and the envelope are all cleared, as the assertion below needs isPlaying() to be
    // false. The picture was saved as text above, so later changes to the path cannot alter it.
    player->playing = false;
    player->launched = false;
    player->shifter.envelope.stopNow();
    ASSERT_FALSE (player->isPlaying());
    player->shifter.playPosition = 30000.0f;
    snapshot();
    EXPECT_EQ (pad->getOverview().toString(), kept);
}

TEST_F (SamplerPadTest, OverviewNeverDividesByAnEmptyLoopOrAZeroStride)
{
    // A looping player with nothing in its clip yet (recording from empty, a reload).
    player->setLooping (true);
    player->shifter.playPosition = 5000.0f;
    pad->rebuildOverview();
    EXPECT_FALSE (pad->getOverview().isEmpty()) << "a silent trace";
    // Still starts at half of the 80 pixels, so the bounds hold without any samples.
    EXPECT_NEAR (pad->getOverview().getBounds().getY(), 40.0f, 0.01f);

    // A pad wider than a quarter measure in samples (2000 samples a measure here) draws none.
    shared->setSampleRateAndBlockSize (8000.0, 512);
    setHost (480.0, 2, 0.0);
    fillClip (2, 8000);
    // A quarter of the 2000-sample measure is 500 samples. Spread over 600 pixels that is less
    // than one whole sample each, a stride of 0; over the 400 pixels used below it is 1.
    pad->setSize (600, 80);
    pad->rebuildOverview();
    EXPECT_TRUE (pad->getOverview().isEmpty());
    // Painting has to cope with the empty path as well.
    snapshot();
    pad->setSize (400, 80);
    pad->rebuildOverview();
    EXPECT_FALSE (pad->getOverview().isEmpty());
}

TEST_F (SamplerPadTest, PaintingWhileTheClipIsReplacedIsSafe)
{
    const auto a = writeSine ("a.wav", 0.5), b = writeSine ("b.wav", 0.3);
    player->setLooping (true);
    for (int round = 0; round < 20; ++round)
    {
        // The load is not awaited, so the painting below can meet a clip in any stage of being
        // replaced, and the next round can ask for a new one before this one is done.
        player->loadAudio (round % 2 == 0 ? a : b);
        for (int k = 0; k < 5; ++k)
        {
            player->shifter.playPosition = (float) (k * 3000);
            // Set by hand so the pad treats the player as running even while its clip is changing.
            player->playing = true;
            pad->rebuildOverview();
            snapshot();
            // Lets posted steps of the load run between two paints.
            rondivo::test::pumpMessages (2);
        }
    }
    EXPECT_TRUE (pumpUntil ([&] { return player->isLoaded(); }));
}

TEST_F (SamplerPadTest, StaffSeeAMarkOnClipsThatAreNotAssetsYet)
{
    const auto wav = writeSine ("mine.wav", 0.2);
    player->loadAudio (wav);
    ASSERT_TRUE (pumpUntil ([&] { return player->isLoaded(); }));
    const juce::Rectangle<int> mark (100 - 20, 5, 15, 15);
    // Counts clearly red pixels in the 15 x 15 corner square. The loose limits allow for blended
    // edges, and the tests ask only for none or some.
    auto redPixels = [&]
    {
        const auto image = snapshot();
        int n = 0;
        for (int y = mark.getY(); y < mark.getBottom(); ++y)
            for (int x = mark.getX(); x < mark.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                n += c.getRed() > 180 && c.getGreen() < 60 && c.getBlue() < 60 ? 1 : 0;
            }
        return n;
    };

    EXPECT_EQ (redPixels(), 0) << "not staff";
    // The entry is a domain rather than a full address, and the email set next ends with it, which
    // makes this user staff.
    shared->settingsFile->setValue (MySharedData::staffListKey, "@staff.example");
    shared->userTree.setProperty ("email", "dj@staff.example", nullptr);
    EXPECT_GT (redPixels(), 0);
    player->getPresetMetaData().getOrCreateChildWithName ("asset", nullptr).setProperty ("id", 20, nullptr);
    EXPECT_EQ (redPixels(), 0) << "a registered asset";
    shared->settingsFile->setValue (MySharedData::staffListKey, "");
    shared->userTree.removeProperty ("email", nullptr);
}

TEST_F (SamplerPadTest, OverviewRebuildsNeverHoldTheLocksOfTheAudioBlock)
{
    // The block gives up (goes silent) when it finds the player's render lock or the clip's
    // lock taken: a watcher standing in for it must find both free all the time.
    playLoop (2, 44100);
    process (512);
    ASSERT_TRUE (player->isPlaying());
    // Starting playback posts reactions that may move the play position under the render lock,
    // as they should: they all run before the watch starts (messages run in the order posted).
    auto drained = std::make_shared<std::atomic<bool>> (false);
    // The callback owns a share of the flag, so it stays valid even if the wait below gives up
    // first.
    juce::MessageManager::callAsync ([drained] { *drained = true; });
    ASSERT_TRUE (rondivo::test::pumpUntil ([&] { return drained->load(); }));

    std::atomic<bool> stop { false };
    std::atomic<int> tries { 0 }, blocked { 0 };
    std::thread block ([&]
    {
        while (! stop)
        {
            // Trying never waits, so the watcher cannot stall a rebuild for long. Both locks are
            // let go at the end of each pass.
            const juce::ScopedTryLock render (player->shifter.renderLock);
            const juce::ScopedTryLock clip (player->clip->clipLock);
            ++tries;
            if (! render.isLocked() || ! clip.isLocked())
                ++blocked;
        }
    });

    // Each wider pad needs a finer overview than the clip holds: every rebuild builds one.
    int rebuilds = 0;
    // Widths from 40 to 1200 in steps of 20 make (1200 - 40) / 20 + 1 = 59 rebuilds, the number
    // expected below.
    for (int w = 40; w <= 1200; w += 20)
    {
        pad->setSize (w, 80);
        // Cleared first, so a positive value afterwards proves that this very rebuild made a new
        // overview and the watch had something to catch.
        player->clip->cacheResolution = 0.0f;
        pad->rebuildOverview();
        rebuilds += player->clip->cacheResolution > 0.0f ? 1 : 0;
    }
    rondivo::test::pumpUntil ([&] { return tries > 1000; }, 2000);
    // The thread must be told to stop and joined before any return: destroying a running
    // std::thread ends the program, so no ASSERT belongs between its start and here.
    stop = true;
    block.join();
    EXPECT_EQ (rebuilds, 59);
    EXPECT_GT (tries.load(), 1000);
    EXPECT_EQ (blocked.load(), 0);
}

TEST_F (SamplerPadTest, ThePadFollowsThePointerByItsOwnEventsAndShowsEachCrossingOfTheZone)
{
    // The pad's timer runs on every tick; it learns where the pointer is from the pad's own
    // events, so a tick at rest asks the window system nothing, and still sees every move.
    const juce::ModifierKeys noButton;
    // Runs one tick and tells whether it raised the count of UI activity, which is how a repaint
    // request shows here.
    auto changed = [this]
    {
        const auto before = UiActivity::count();
        pad->timerCallback();
        return UiActivity::count() != before;
    };
    // Uses up whatever the set-up left to be shown, so the next tick starts from rest.
    changed();
    EXPECT_FALSE (changed()) << "nothing moved";
    EXPECT_FALSE (pad->isPointerOver());

    struct Case
    {
        const char* what;
        std::function<void()> move;
        bool over, inZone, shows;
    };
    // The order matters, as each case starts from where the last one left the pointer. Leaving
    // puts it at x = -5, outside the zone because x must be above 0.
    const Case cases[] {
        { "enters outside the zone", [&] { pad->mouseEnter (mouseAt (*pad, { 90.0f, 70.0f }, noButton)); }, true, false, true },
        { "moves within the same part", [&] { pad->mouseMove (mouseAt (*pad, { 85.0f, 60.0f }, noButton)); }, true, false, false },
        { "moves into the zone", [&] { pad->mouseMove (mouseAt (*pad, { 10.0f, 10.0f }, noButton)); }, true, true, true },
        { "moves within the zone", [&] { pad->mouseMove (mouseAt (*pad, { 20.0f, 12.0f }, noButton)); }, true, true, false },
        { "leaves", [&] { pad->mouseExit (mouseAt (*pad, { -5.0f, 10.0f }, noButton)); }, false, false, true },
    };
    for (const auto& c : cases)
    {
        c.move();
        EXPECT_EQ (pad->isPointerOver(), c.over) << c.what;
        EXPECT_EQ (pad->isInTriggerZone (pad->getPointer()), c.inZone) << c.what;
        EXPECT_EQ (changed(), c.shows) << c.what;
        // A second tick without a move must stay quiet, so the first has to remember what it
        // showed.
        EXPECT_FALSE (changed()) << c.what << ", the tick after";
    }
}
