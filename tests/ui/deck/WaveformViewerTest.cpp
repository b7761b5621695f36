// The sample player's waveform viewer on a real processor: scrubbing, releasing, dragging the
// file out, the navigator, the cue markers, drops and the drawing.

#include "ui/deck/WaveformViewerFixture.h"

#include "framework/globals.h"
#include "online/DownloadLocations.h"
#include "online/WebSettings.h"
#include "sampler/AudioFileFixtures.h"
#include "support/RepaintCounter.h"
#include "support/ServiceFixture.h"
#include "ui/style/LitBevel.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
using rondivo::test::mouseAt;
using rondivo::test::pumpMessages;
using rondivo::test::pumpUntil;
using rondivo::test::RepaintCounter;
using rondivo::test::TempFolder;
using WaveformViewerTest = rondivo::test::WaveformViewerFixture;

// Reads the player's speed parameter, which the scrubbing tests use to see what the viewer has
// told the player to do.
float freq (SamplePlayer& p) { return p.valueOf (SamplePlayer::freqIndex); }
} // namespace

//==============================================================================
TEST_F (WaveformViewerTest, ScrubbingRunsTowardTheTargetAndJumpsWhenFar)
{
    // 882000 samples on a 400-px panel make 2205 samples per pixel. That gives the targets used
    // below: 200 px is sample 441000 and 260 px is sample 573300.
    setClip (20 * 44100, sine (1.0f));
    auto& p = player();
    viewer->mouseDown (mouseAt (*viewer, { 0.0f, 50.0f }));
    EXPECT_EQ (freq (p), 0.0f) << "the clip holds still under the mouse";
    EXPECT_TRUE (p.scrubbing.load());
    EXPECT_EQ (p.shifter.playPosition, 0.0f);

    // 10 s ahead: 40 quarter seconds, more than 32, so the player jumps there at speed 4.
    dragTo (200.0f);
    EXPECT_EQ (viewer->scrubTarget, 441000.0);
    // A drag only stores the target; the timer turns the distance into a speed. It is called by
    // hand, so that exactly one step happens between the checks.
    viewer->timerCallback();
    EXPECT_EQ (freq (p), 4.0f);
    EXPECT_EQ (p.shifter.playPosition, 441000.0f);

    // 3 s further: 12 quarter seconds, run to at speed 12 without a jump.
    dragTo (260.0f);
    viewer->timerCallback();
    // 573300 - 441000 = 132300 samples, and a quarter second is 11025 of them, which gives 12.
    // That is under the limit of 32, so the read position stays where it was.
    EXPECT_EQ (freq (p), 12.0f);
    EXPECT_EQ (p.shifter.playPosition, 441000.0f);

    // Behind the read position the speed turns negative, limited to -16.
    p.shifter.playPosition = 573300.0f;
    dragTo (200.0f);
    viewer->timerCallback();
    // The target is now 132300 samples behind the read position, so the speed is the same 12 with
    // its sign turned, still inside the limit.
    EXPECT_EQ (freq (p), -12.0f);

    viewer->mouseUp (mouseAt (*viewer, { 200.0f, 50.0f }, rondivo::test::leftButton(), { 0.0f, 50.0f }));
    EXPECT_EQ (freq (p), 1.0f);
    // A target of -1 means that no scrub is going on. The release also gives the player back its
    // normal speed and clears its scrubbing flag.
    EXPECT_EQ (viewer->scrubTarget, -1.0);
    EXPECT_FALSE (p.scrubbing.load());

    // Without a scrub the timer leaves "Freq" alone.
    viewer->timerCallback();
    EXPECT_EQ (freq (p), 1.0f);
}

TEST_F (WaveformViewerTest, ReleasingOverAStoppedPlayerPlaysFromThere)
{
    // 40000 samples on 400 px make 100 samples per pixel, so a release at x = 100 starts at sample
    // 10000.
    setClip (40000, sine (0.5f));
    struct Case { int mode; bool released; };
    // Both modes start the player, but only the gated one is expected to be in its release stage
    // straight away, as the button is already up.
    for (auto c : { Case { SamplePlayer::oneShotMode, false }, Case { SamplePlayer::gatedMode, true } })
    {
        auto& p = player();
        p.playMode = c.mode;
        ASSERT_FALSE (p.playing.load());
        viewer->mouseUp (mouseAt (*viewer, { 100.0f, 50.0f }));
        EXPECT_TRUE (p.playing.load()) << c.mode;
        EXPECT_EQ (p.shifter.playPosition, 10000.0f) << c.mode;
        EXPECT_EQ (p.shifter.envelope.state.load() == ADSR_Generator::release, c.released) << c.mode;
        // The player is stopped by hand and its envelope put back, because the next case asserts
        // that it starts from a stopped player.
        p.playing = false;
        p.shifter.envelope.stopNow();
        p.shifter.envelope.gate = false;
    }
}

TEST_F (WaveformViewerTest, OnlyALongDragOutsideThePanelDragsTheFileOut)
{
    TempFolder folder;
    const auto file = folder / "kick.wav";
    ASSERT_TRUE (rondivo::test::writeTone (file, 1.0));
    ASSERT_TRUE (loadAndWait (file));

    juce::StringArray dragged;
    // The hook collects the paths, so the test can count how often a file drag was asked for.
    viewer->dragFileOut = [&] (const juce::String& path) { dragged.add (path); };
    const juce::Point<float> press { 100.0f, 50.0f };
    viewer->mouseDown (mouseAt (*viewer, press));
    // From y = 50 this ends at y = 200, which is 100 px below the panel's lower edge and still a
    // scrub. The next drag ends at y = 300 and counts as a file drag, so the threshold lies
    // between the two.
    viewer->mouseDrag (mouseAt (*viewer, press + juce::Point<float> (0.0f, 150.0f), rondivo::test::leftButton(), press));
    EXPECT_TRUE (dragged.isEmpty()) << "150 px outside only scrubs";
    EXPECT_GE (viewer->scrubTarget, 0.0);

    viewer->mouseDrag (mouseAt (*viewer, press + juce::Point<float> (0.0f, 250.0f), rondivo::test::leftButton(), press));
    // A second move beyond the threshold within the same press must not start another file drag.
    viewer->mouseDrag (mouseAt (*viewer, press + juce::Point<float> (0.0f, 260.0f), rondivo::test::leftButton(), press));
    EXPECT_EQ (dragged, juce::StringArray (file.getFullPathName())) << "one file drag per press";

    // Without a usable clip nothing moves.
    player().clear();
    // Lets messages posted by clear() arrive before the panel is used again.
    pumpMessages (20);
    // The earlier drags left a target behind. It is reset so that the check below can tell whether
    // this press and drag set a new one.
    viewer->scrubTarget = -1.0;
    viewer->mouseDown (mouseAt (*viewer, press));
    viewer->mouseDrag (mouseAt (*viewer, press + juce::Point<float> (0.0f, 250.0f), rondivo::test::leftButton(), press));
    EXPECT_EQ (viewer->scrubTarget, -1.0);
    EXPECT_EQ (dragged.size(), 1);
}

TEST_F (WaveformViewerTest, APlayerReboundOrDeletedMidScrubIsLetGo)
{
    setClip (20 * 44100, sine (1.0f));
    auto& p = player();
    viewer->mouseDown (mouseAt (*viewer, { 0.0f, 50.0f }));
    dragTo (200.0f);
    ASSERT_TRUE (p.scrubbing.load());

    // Rebound: the old player runs on at normal speed, nothing scrubs the new one.
    auto* other = processor->player (1);
    // The viewer has to release the old player before it forgets the pointer. The press had set
    // that player's speed to 0, and nothing else here would start it again.
    viewer->setSamplePlayer (other);
    EXPECT_FALSE (p.scrubbing.load());
    EXPECT_EQ (freq (p), 1.0f);
    EXPECT_EQ (viewer->scrubTarget, -1.0);
    // A tick after the change must not carry the old target over to the new player.
    viewer->timerCallback();
    EXPECT_EQ (freq (*other), 1.0f);

    // Deleted under the panel: markers and navigator go, and drawing and timers carry on.
    auto doomed = std::make_unique<SamplePlayer>();
    // This player belongs to the test and not to the processor, so it can be deleted while the
    // viewer still shows it.
    viewer->setSamplePlayer (doomed.get());
    EXPECT_NE (viewer->getNavigator(), nullptr);
    doomed.reset();
    // The tick after the deletion is where the viewer drops everything bound to the dead player.
    // The pointers checked next must all be gone by then.
    viewer->timerCallback();
    EXPECT_EQ (viewer->getNavigator(), nullptr);
    EXPECT_TRUE (viewer->getCueMarkers().isEmpty());
    EXPECT_EQ (viewer->getSamplePlayer(), nullptr);
    // A press and a refresh without a player must do nothing harmful, and the panel must still
    // paint something.
    viewer->mouseDown (mouseAt (*viewer, { 10.0f, 50.0f }));
    viewer->refreshUI();
    EXPECT_GT (rondivo::test::paintedPixels (snapshot()), 0);

    viewer->setSamplePlayer (&p);
    EXPECT_NE (viewer->getNavigator(), nullptr);
}

//==============================================================================
TEST_F (WaveformViewerTest, TheNavigatorShowsForClipsOverAMinuteAndSetsTheRange)
{
    // At 8000 Hz a minute is only 480000 samples, which keeps the clip small. The rate has to be
    // set before the clip is made, as the one-minute limit depends on it.
    prepare (8000.0, 512);
    // Exactly one minute does not count as over a minute: the navigator stays hidden and the view
    // covers the whole clip. One sample more, below, brings it up.
    setClip (60 * 8000, sine (0.5f));
    auto* nav = viewer->getNavigator();
    ASSERT_NE (nav, nullptr);
    EXPECT_FALSE (nav->isVisible());
    EXPECT_EQ (viewer->viewStart, 0.0f);
    EXPECT_EQ (viewer->viewLength, 1.0f);

    setClip (60 * 8000 + 1, sine (0.5f));
    ASSERT_TRUE (nav->isVisible());
    EXPECT_EQ (nav->getBounds(), juce::Rectangle<int> (1, 75, 398, 25));

    // 300 px down from the whole clip: the shortest range.
    const juce::Point<float> press { 199.0f, 10.0f };
    // The press is at the middle of the 398-px navigator, so the shortest range of 0.05 is centred
    // on 0.5 and starts at 0.475.
    nav->mouseDown (mouseAt (*nav, press));
    nav->mouseDrag (mouseAt (*nav, press + juce::Point<float> (0.0f, 300.0f), rondivo::test::leftButton(), press));
    EXPECT_DOUBLE_EQ (nav->rangeLength, 0.05);
    EXPECT_NEAR (nav->rangeStart, 0.5 - 0.025, 1.0e-9);

    // Half the clip, pointer at the far right: the range ends at the clip's end.
    nav->mouseDown (mouseAt (*nav, press));
    nav->mouseDrag (mouseAt (*nav, press + juce::Point<float> (0.0f, -67.5f), rondivo::test::leftButton(), press));
    // The length is set directly to a round value. The next drag is purely horizontal, so it moves
    // the range and leaves this length alone.
    nav->rangeLength = 0.5;
    nav->mouseDown (mouseAt (*nav, press));
    // x = 398 is the far end, position 1.0. Centred there, half the clip would start at 0.75 and
    // run past the end, so the start is held at 1 - 0.5 = 0.5.
    nav->mouseDrag (mouseAt (*nav, { 398.0f, 10.0f }, rondivo::test::leftButton(), press));
    EXPECT_DOUBLE_EQ (nav->rangeLength, 0.5);
    EXPECT_DOUBLE_EQ (nav->rangeStart, 0.5);

    // The viewer takes the range from the navigator's message.
    ASSERT_TRUE (pumpUntil ([&] { return viewer->viewStart == 0.5f; }));
    // The start has already been waited for, because the range arrives by message. The length must
    // have come with it.
    EXPECT_EQ (viewer->viewLength, 0.5f);
}

TEST_F (WaveformViewerTest, FilesDroppedOnTheNavigatorGoStraightToTheClip)
{
    TempFolder folder;
    const auto file = folder / "long.wav";
    ASSERT_TRUE (rondivo::test::writeTone (file, 0.5));
    auto* nav = viewer->getNavigator();
    // An empty list has no first file, and the relative name on the next line is no full path;
    // neither may disturb the clip.
    nav->filesDropped ({}, 0, 0);
    nav->filesDropped ({ "relative.wav" }, 0, 0);
    EXPECT_FALSE (player().clip->isLoading()) << "nothing to load: the clip is left alone";

    nav->filesDropped ({ file.getFullPathName() }, 0, 0);
    // Waits for the file and for the end of loading together, so the sample count is not read
    // while the load is still running.
    ASSERT_TRUE (pumpUntil ([&] { return player().clip->getClipFile() == file && ! player().clip->isLoading(); }, 10000));
    EXPECT_GT (player().clip->getNumSamples(), 0);
}

//==============================================================================
TEST_F (WaveformViewerTest, CueMarkersSitOnTheirCuesInsideTheRange)
{
    setClip (40000, sine (0.5f));
    auto& p = player();
    viewer->showCues = true;
    viewer->refreshUI();
    // A reference to the viewer's own list, so the later checks see the markers as they are after
    // each refresh.
    const auto& markers = viewer->getCueMarkers();
    ASSERT_EQ (markers.size(), p.cuePoints.size());

    // Cue 3 at 0.5 on a 400-px panel: trunc (392 x 0.5) + 4 - 10.
    p.cuePoints.set (2, 0.5f);
    viewer->refreshUI();
    // 392 x 0.5 = 196, then 4 px of margin and half the marker's 20 px give 196 + 4 - 10 = 190.
    // The height is the panel's 100 px less 5 at top and bottom.
    EXPECT_EQ (markers[2]->getBounds(), juce::Rectangle<int> (190, 5, 20, 90));
    EXPECT_FALSE (markers[5]->isVisible()) << "unset cues show no marker";

    // The cases test a view that starts at 0.25 and is 0.5 long. Both ends belong to it: 0.75 and
    // 0.25 show, while the very next float outside either of them hides the marker.
    struct Case { float cue; bool shows; int x; };
    const Case cases[] = {
        { 0.75f, true, 392 + 4 - 10 },
        { std::nextafter (0.75f, 1.0f), false, 0 },
        { 0.25f, true, 4 - 10 },
        { std::nextafter (0.25f, 0.0f), false, 0 },
        { 0.5f, true, 196 + 4 - 10 },
    };
    for (auto& c : cases)
    {
        p.cuePoints.set (2, c.cue);
        // Called directly with the start and length of the view, so the viewer's own range plays
        // no part. For cue 0.75 the share is (0.75 - 0.25) / 0.5 = 1, which puts the marker at 392
        // + 4 - 10 = 386.
        markers[2]->checkLocation (0.25f, 0.5f);
        EXPECT_EQ (markers[2]->isVisible(), c.shows) << c.cue;
        if (c.shows)
            EXPECT_EQ (markers[2]->getX(), c.x) << c.cue;
    }
    EXPECT_EQ (PositionIndicator::markerX (400, 0.5f, 0.25f, 0.5f), 190);

    // A looping player, or showCues off, hides every marker.
    viewer->refreshUI();
    // Changing the loop mode does not touch the markers by itself here; each change is followed by
    // a refresh that applies it.
    p.setLooping (true);
    viewer->refreshUI();
    for (auto* m : markers)
        EXPECT_FALSE (m->isVisible());
    p.setLooping (false);
    viewer->refreshUI();
    EXPECT_TRUE (markers[2]->isVisible());
    viewer->showCues = false;
    viewer->refreshUI();
    for (auto* m : markers)
        EXPECT_FALSE (m->isVisible());

    // A marker for a cue the player does not have changes nothing.
    PositionIndicator stray (&p, p.cuePoints.size() + 3);
    // Made visible by hand first: if the marker did act on the missing cue and hid itself, the
    // check below would show it.
    stray.setVisible (true);
    stray.checkLocation (0.0f, 1.0f);
    EXPECT_TRUE (stray.isVisible());
    EXPECT_FALSE (stray.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey), nullptr));
}

TEST_F (WaveformViewerTest, DraggingAndDeletingMarkersEditTheCues)
{
    setClip (40000, sine (0.5f));
    auto& p = player();
    viewer->showCues = true;
    viewer->refreshUI();
    auto* marker = viewer->getCueMarkers()[1];

    // Dragged to a quarter of the viewer's width, in a view of [0.5, 1].
    viewer->viewStart = 0.5f;
    viewer->viewLength = 0.5f;
    const auto onScreen = viewer->getScreenPosition();
    // Mouse events carry positions relative to their component, so the point is taken from screen
    // coordinates into the marker's own. A null source stands for the screen.
    const auto at = marker->getLocalPoint (nullptr, onScreen + juce::Point<int> (100, 20)).toFloat();
    marker->mouseDrag (mouseAt (*marker, at));
    // 100 of 400 px is a quarter, and the view covers the second half of the clip: 0.5 + 0.25 x
    // 0.5 = 0.625.
    EXPECT_FLOAT_EQ (p.cuePoints[1], 0.625f);

    // Delete, unmodified, unsets the cue without consuming the key; with shift it does nothing.
    EXPECT_FALSE (marker->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey, juce::ModifierKeys::shiftModifier, 0), nullptr));
    EXPECT_FLOAT_EQ (p.cuePoints[1], 0.625f);
    EXPECT_FALSE (marker->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey), nullptr));
    // Minus one marks an unset cue. The slot stays in the list, so the number of markers still
    // matches the number of cues afterwards.
    EXPECT_EQ (p.cuePoints[1], -1.0f);
    viewer->refreshUI();
    EXPECT_FALSE (marker->isVisible());
    EXPECT_EQ (viewer->getCueMarkers().size(), p.cuePoints.size());
}

TEST_F (WaveformViewerTest, AMarkerShowsItsNumberFrom31PixelsHigh)
{
    PositionIndicator marker (&player(), 0);
    // Returns two numbers: the painted pixels in the top 15 rows beside the centre column, which
    // can only come from the number, and the alpha at the foot of the line in column 10.
    auto numberPixels = [&] (int height)
    {
        marker.setSize (20, height);
        const auto image = rondivo::test::paintInto (20, height, [&] (juce::Graphics& g) { marker.paint (g); });
        int n = 0;
        // The scan stops at the image's own height if that is less than 15 rows, so no pixel
        // outside the image is read.
        for (int y = 0; y < juce::jmin (15, height); ++y)
            for (int x = 0; x < 20; ++x)
                if (x != 10 && image.getPixelAt (x, y).getAlpha() > 0)
                    ++n;
        return std::make_pair (n, image.getPixelAt (10, height - 1).getAlpha());
    };
    const auto thirty = numberPixels (30);
    EXPECT_EQ (thirty.first, 0) << "only the line";
    EXPECT_GT (thirty.second, 0);
    const auto thirtyOne = numberPixels (31);
    EXPECT_GT (thirtyOne.first, 0) << "the number above the line";
    EXPECT_GT (thirtyOne.second, 0);
}

TEST_F (WaveformViewerTest, ACueNumberStandsOnItsOwnGroundWhateverLiesUnderIt)
{
    // Over a white and over a black ground (the waveform's peaks and its gaps), every pixel of the
    // number's strip is either left alone or painted the same: nothing under the number shows
    // through its strokes.
    for (int cue : { 0, 1, 4 })
    {
        PositionIndicator marker (&player(), cue);
        marker.setSize (PositionIndicator::markerWidth, 40);
        // Fills the ground first and paints the marker over it, so the two pictures differ in
        // nothing but the ground.
        auto over = [&] (juce::Colour ground) {
            return rondivo::test::paintInto (marker.getWidth(), marker.getHeight(), [&] (juce::Graphics& g) {
                g.fillAll (ground);
                marker.paint (g);
            });
        };
        const auto onWhite = over (juce::Colours::white), onBlack = over (juce::Colours::black);
        int covered = 0, showingThrough = 0;
        for (int y = 0; y < PositionIndicator::numberHeight; ++y)
            for (int x = 0; x < marker.getWidth(); ++x)
            {
                const auto w = onWhite.getPixelAt (x, y), b = onBlack.getPixelAt (x, y);
                // Equal results over white and black mean that the ground is fully covered. If
                // they differ, the pixel must still be pure white in one and pure black in the
                // other, that is, untouched; a mixture of either kind is a stroke that lets the
                // ground through.
                if (w == b)
                    ++covered;
                else if (w != juce::Colour (juce::Colours::white) || b != juce::Colour (juce::Colours::black))
                    ++showingThrough;
            }
        // Guards against an empty strip, which would show nothing through and pass the next check
        // for the wrong reason.
        EXPECT_GT (covered, 20) << cue;
        EXPECT_EQ (showingThrough, 0) << cue;
    }
}

TEST_F (WaveformViewerTest, ACueNumberStaysOnTheWaveformAtEitherEndOfTheView)
{
    setClip (40000, sine (0.5f));
    viewer->showCues = true;
    viewer->refreshUI();
    auto* marker = viewer->getCueMarkers()[0];
    // The depth of the bevelled frame, rounded up to a whole pixel so that a partly covered column
    // counts as frame.
    const int edge = (int) std::ceil (LitBevel::depth ((float) viewer->getWidth(), (float) viewer->getHeight()));
    // At cue 0 the marker starts at 0 + 4 - 10 = -6 and at cue 1 it starts at 386 and ends at 406,
    // so it overhangs the 400-px panel on both sides. The number has to shift inside the marker to
    // stay readable.
    for (float cue : { 0.0f, 0.5f, 1.0f })
    {
        player().cuePoints.set (0, cue);
        marker->checkLocation (0.0f, 1.0f);
        ASSERT_TRUE (marker->isVisible());
        // A lower marker would draw no number, and the search below would have nothing to find.
        ASSERT_GE (marker->getHeight(), PositionIndicator::numberedHeight);
        const auto image = rondivo::test::paintInto (marker->getWidth(), marker->getHeight(), [&] (juce::Graphics& g) { marker->paint (g); });
        // The number's pixels, off the line, in the viewer's coordinates.
        const int line = marker->getWidth() / 2;
        // The limits start crossed over. If no pixel is found, right stays at -1, below left, and
        // the assertion after the loops fails.
        int left = viewer->getWidth(), right = -1;
        for (int y = 0; y < PositionIndicator::numberHeight; ++y)
            for (int x = 0; x < marker->getWidth(); ++x)
                if (x != line && image.getPixelAt (x, y).getAlpha() > 0)
                {
                    left = juce::jmin (left, marker->getX() + x);
                    right = juce::jmax (right, marker->getX() + x);
                }
        ASSERT_GE (right, left) << cue << ": the number shows";
        EXPECT_GE (left, edge) << cue << ": clear of the left frame";
        EXPECT_LT (right, viewer->getWidth() - edge) << cue << ": clear of the right frame";
        // Only in the middle is there room on both sides, so only there can the number be expected
        // over its line, give or take 2 px.
        if (cue == 0.5f)
            EXPECT_NEAR ((left + right) / 2.0, marker->getX() + line, 2.0) << "in the middle it sits over its line";
    }
}

//==============================================================================
TEST_F (WaveformViewerTest, DropsLoadLocalCopiesOrFetchThem)
{
    // The base address and the store marker outlive this test, so both are kept here and put back
    // at its end.
    const auto previousBase = apiBaseAddress();
    setApiBaseAddress ("http://127.0.0.1:9/api/");
    const auto previousMarker = marketStoreHostMarker();
    setMarketStoreHostMarker ("market-store");

    TempFolder folder;
    const auto local = folder / "local one.wav";
    ASSERT_TRUE (rondivo::test::writeTone (local, 0.2));
    const auto bank = sampleBanksDir.getChildFile ("Kit.wav");
    sampleBanksDir.createDirectory();
    ASSERT_TRUE (rondivo::test::writeTone (bank, 0.2));
    // This is the full recording behind the "song_p.mp3" link in the table: the drop is expected
    // to drop the "_p", look for the name as a wave file and load this copy.
    const auto full = downloadDirectory.getChildFile ("API/market-store/clips/song.wav");
    full.getParentDirectory().createDirectory();
    ASSERT_TRUE (rondivo::test::writeTone (full, 0.2));
    // A real audio file just beside the download folder. If a path with parent steps were
    // followed, it would load, and the case would fail visibly.
    const auto outside = downloadDirectory.getSiblingFile ("outside.wav");
    ASSERT_TRUE (rondivo::test::writeTone (outside, 0.2));

    // An empty file in the second field means that the drop must load nothing.
    struct Case { juce::String description; juce::File loads; };
    const Case cases[] = {
        { local.getFullPathName(), local },
        { "http://127.0.0.1:9/api/presets/download_preset/?product_name=sfz&preset_name=Kit.wav", bank },
        { "http://127.0.0.1:9/market-store/clips/song_p.mp3", full },
        // Addresses that climb out of the download folders, or market links naming no preset,
        // load and fetch nothing.
        { "http://127.0.0.1:9/files/x/../../outside.wav", {} },
        { "http://127.0.0.1:9/files/x/%2e%2e%2f%2e%2e%2foutside.wav", {} },
        { "http://127.0.0.1:9/a/%2e%2e%2fb.wav", {} },
        { "http://127.0.0.1:9/api/presets/download_preset/?product_name=sfz", {} },
        { "Sample", {} },
    };
    for (auto& c : cases)
    {
        // Each case starts without a clip; otherwise a file loaded by the one before could pass
        // for the result of this one.
        player().clear();
        pumpMessages (20);
        // Set by hand because no drag is played beforehand. The drop must clear it whether or not
        // anything is loaded.
        viewer->dragHover = true;
        viewer->itemDropped (source (c.description));
        EXPECT_FALSE (viewer->dragHover) << c.description;
        // Holds for all cases, including those that load: a copy already on disk must be used
        // without asking the service.
        EXPECT_FALSE (askedForDownload()) << c.description;
        if (c.loads == juce::File())
        {
            // Gives a load that was started by mistake time to show itself before its absence is
            // checked.
            pumpMessages (50);
            EXPECT_FALSE (player().clip->isLoading() || player().isClipUsable()) << c.description;
            continue;
        }
        EXPECT_TRUE (pumpUntil ([&] { return player().isClipUsable() && player().clip->getClipFile() == c.loads; }, 10000))
            << c.description << ": " << player().clip->getClipFile().getFullPathName();
    }

    // A file list: its first file, as for the panel's own file drop.
    player().clear();
    pumpMessages (20);
    viewer->dragHover = true;
    // Two files are dropped, and only the first may end up in the clip.
    viewer->filesDropped ({ local.getFullPathName(), bank.getFullPathName() }, 0, 0);
    EXPECT_FALSE (viewer->dragHover);
    EXPECT_TRUE (pumpUntil ([&] { return player().clip->getClipFile() == local && player().isClipUsable(); }, 10000));

    // These files lie in the application's folders and not in the temporary one, so nothing else
    // here removes them. Left behind, they could be found as local copies by a later test.
    outside.deleteFile();
    bank.deleteFile();
    downloadDirectory.deleteRecursively();
    setApiBaseAddress (previousBase);
    setMarketStoreHostMarker (previousMarker);
}

TEST_F (WaveformViewerTest, AMissingLocalCopyIsFetchedWithItsQuery)
{
    // Declared before the service, which is built on this folder, so the folder is removed only
    // after the service has gone.
    TempFolder catalogue;
    rondivo::test::ServiceFixture service (rondivo::test::ServiceFixture::withSampleCatalogue (catalogue.get()));
    ASSERT_TRUE (service.isRunning()) << service.problem();
    const auto previousBase = apiBaseAddress();
    setApiBaseAddress (service.baseAddress());

    // The service answers a preset download only with both names in the query.
    const auto link = service.baseAddress() + "presets/download_preset/?preset_name=Free%20One&product_name=Rondivo";
    const auto local = presetDir.getChildFile ("Rondivo/Free One.fx");
    // Removes any copy left over from before. Only then does the drop have to fetch the file, and
    // only then does its presence below prove a download.
    local.deleteFile();
    viewer->itemDropped (source (link));
    // Waits for the end of the download as well as for the file, since a file can exist before all
    // of it has been written. The escaped "%20" in the link has become a plain space in the local
    // name.
    EXPECT_TRUE (pumpUntil ([&] { return local.existsAsFile() && ! player().webClient.isDownloading(); }, 10000));
    EXPECT_TRUE (local.loadFileAsString().contains ("Free One"));

    local.getParentDirectory().deleteRecursively();
    setApiBaseAddress (previousBase);
}

//==============================================================================
TEST_F (WaveformViewerTest, PanelsTooSmallOrLowDrawLittle)
{
    setClip (40000, sine (0.5f));
    // The widest panel tested as too narrow: with 65 px the image must stay fully transparent.
    viewer->setSize (65, 100);
    EXPECT_EQ (rondivo::test::paintedPixels (snapshot()), 0) << "65 px wide paints nothing";

    viewer->setSize (400, 30);
    // The compact form leaves rows unpainted, so it may not claim to be opaque; whatever lies
    // behind it has to be drawn by the parent.
    EXPECT_FALSE (viewer->isOpaque());
    EXPECT_FALSE (viewer->getLoadButton().isVisible());
    auto compact = snapshot();
    EXPECT_EQ (compact.getPixelAt (200, 2).getAlpha(), 0) << "only the bar and the dot";
    EXPECT_GT (compact.getPixelAt (200, 15).getAlpha(), 0);

    viewer->setSize (400, 31);
    // One pixel more brings back the full form. It claims to be opaque, and the alpha of 255 in
    // row 2, empty before, has to bear that out.
    EXPECT_TRUE (viewer->isOpaque());
    EXPECT_TRUE (viewer->getLoadButton().isVisible());
    EXPECT_EQ (snapshot().getPixelAt (200, 2).getAlpha(), 255);
}

TEST_F (WaveformViewerTest, TheOutlineFollowsTheLevelOfEachChannel)
{
    // Fewer than 100 visible samples: no outline.
    setClip (99, sine (1.0f));
    // Called directly, so the outline is up to date without waiting for a paint or a timer.
    viewer->RebuildPath();
    EXPECT_TRUE (viewer->wavePath.isEmpty());

    // Between 100 samples and the width: one sample per column, never zero.
    setClip (150, sine (1.0f));
    viewer->RebuildPath();
    EXPECT_FALSE (viewer->wavePath.isEmpty());
    // 150 samples are fewer than the 400 columns, so the plain division would give 0 samples per
    // column. It is held at 1.
    EXPECT_EQ (player().clip->cacheResolution, 1.0f);

    // A full-scale sine on channel 0 only: RMS -3.01 dB reaches (60 - 3.01) / 63 of the half
    // height; the silent channel 1 lies on the centre line.
    EXPECT_NEAR (WaveformViewer::levelToHeight (std::sqrt (0.5f)), (60.0f - 3.0103f) / 63.0f, 1.0e-4f);
    // The scale is (60 + dB) / 63, so it reaches 0 at -60 dB and 1 at +3 dB. Silence has no finite
    // level and gives 0; a level of 2 is about +6 dB, would give 66 / 63, and is held at 1.
    EXPECT_EQ (WaveformViewer::levelToHeight (0.0f), 0.0f);
    EXPECT_EQ (WaveformViewer::levelToHeight (2.0f), 1.0f);
    // 40000 samples on 400 px make 100 per column, which is five whole periods of this 20-sample
    // sine. Each column therefore has the same RMS, and the top of the outline is level.
    setClip (40000, [] (int channel, int i) { return channel == 0 ? (float) std::sin (2.0 * juce::MathConstants<double>::pi * i / 20.0) : 0.0f; });
    viewer->RebuildPath();
    EXPECT_EQ (player().clip->cacheResolution, 100.0f);
    const auto bounds = viewer->wavePath.getBounds();
    // A height of 0.9046 leaves 50 - 45.23 = 4.77 px above the peak. Scaled to 92 of 100 px and
    // moved down by the 4-px margin, that is about 8.4.
    const float top = (50.0f - 0.9046f * 50.0f) * 92.0f / 100.0f + 4.0f;
    EXPECT_NEAR (bounds.getY(), top, 0.2f);
    // The silent channel adds no height below the middle, and 50 x 0.92 + 4 is 50 again: the
    // centre line stays in place under the scaling.
    EXPECT_NEAR (bounds.getBottom(), 50.0f, 1.0e-3f);
    EXPECT_NEAR (bounds.getX(), 1.0f * 392.0f / 400.0f + 4.0f, 1.0e-3f);
    EXPECT_NEAR (bounds.getRight(), 4.0f + 392.0f, 1.0e-3f);
}

TEST_F (WaveformViewerTest, EachMeasureStartsBrightAndFadesOut)
{
    // A quiet clip keeps the outline near the centre line; the grid shows above it.
    setClip (40000, sine (0.001f));
    // Row 12 lies well above the centre line, so the outline does not affect what is compared.
    auto brightness = [] (const juce::Image& image, int x) { return image.getPixelAt (x, 12).getBrightness(); };

    player().setSyncedLength (4.0f);
    auto four = snapshot();
    // Four measures on 400 px start at 0, 100, 200 and 300. The loop checks the three inner
    // starts, each just after the boundary against just before it.
    for (int measure = 1; measure < 4; ++measure)
    {
        const int start = 100 * measure;
        EXPECT_GT (brightness (four, start + 1), brightness (four, start - 3)) << "measure " << measure + 1;
    }

    player().setSyncedLength (1.0f);
    auto one = snapshot();
    EXPECT_LT (brightness (one, 350), brightness (one, 50)) << "one band fading across the whole panel";
    // With one measure there is no new start at x = 200. Equal values are allowed, as the fade may
    // not change within four pixels.
    EXPECT_LE (brightness (one, 201), brightness (one, 197));
}

TEST_F (WaveformViewerTest, MessagesShowWhileThereIsNoClip)
{
    // Counts the pixels in the lower half that differ from one sample of the background taken at
    // row 20. The outer 20 columns are left out, which keeps the frame from being counted as text.
    auto lowerHalfInk = [this] (const juce::Image& image)
    {
        const auto background = image.getPixelAt (viewer->getWidth() / 2, 20);
        int n = 0;
        for (int y = 50; y < 90; ++y)
            for (int x = 20; x < 380; ++x)
                n += image.getPixelAt (x, y) != background ? 1 : 0;
        return n;
    };

    const auto empty = snapshot();
    EXPECT_GT (lowerHalfInk (empty), 0) << "drop audio here";

    // The flag is set by hand and no load runs, so the loading message can be painted without
    // racing a real loader.
    player().clip->loading = true;
    const auto loading = snapshot();
    player().clip->loading = false;
    EXPECT_GT (lowerHalfInk (loading), 0);
    EXPECT_FALSE (rondivo::test::samePixels (empty, loading)) << "... loading ...";

    // A viewer that never had a player must still paint a message and not reach through the null
    // pointer.
    WaveformViewer unbound (nullptr);
    unbound.setBounds (0, 0, 400, 100);
    const auto none = rondivo::test::paintInto (400, 100, [&] (juce::Graphics& g) { unbound.paint (g); });
    EXPECT_GT (lowerHalfInk (none), 0);
}

TEST_F (WaveformViewerTest, TheTailTrailsTheHeadOnTheSideItCameFrom)
{
    setClip (40000, sine (0.5f), true);
    auto& p = player();
    // Half of 40000 samples puts the head at x = 200, the middle of the panel.
    p.shifter.playPosition = 20000.0f;
    p.playing = false;
    p.shifter.envelope.gate = false;
    // The reference picture: the same position with the player at rest, so any difference later
    // comes from the tail or its glow.
    const auto still = snapshot();

    p.playing = true;
    p.currentRate = 1.0f;
    const auto forwards = snapshot();
    p.currentRate = -1.0f;
    const auto backwards = snapshot();
    p.playing = false;

    // Head at x = 200: the tail reaches 20 px, the glow 50 px behind it.
    EXPECT_NE (forwards.getPixelAt (192, 50), still.getPixelAt (192, 50));
    // Eight pixels ahead of the head nothing may change, while eight pixels behind it, inside the
    // tail, something must. Turning the sign of the rate swaps the two sides.
    EXPECT_EQ (forwards.getPixelAt (208, 50), still.getPixelAt (208, 50));
    EXPECT_NE (backwards.getPixelAt (208, 50), still.getPixelAt (208, 50));
    EXPECT_EQ (backwards.getPixelAt (192, 50), still.getPixelAt (192, 50));
}

//==============================================================================
TEST_F (WaveformViewerTest, ZoomingNeverSilencesAPlayingPlayer)
{
    // The overview a finer zoom needs is built beside the clip: blocks running meanwhile never
    // find the clip locked.
    playLoop (0, 60 * 44100);
    // Runs a few blocks first, so that the loop is already sounding when the count of silent
    // blocks begins.
    for (int b = 0; b < 8; ++b)
        process (512);
    viewer->refreshUI();

    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 }, silent { 0 };
    // Stands in for the audio thread: it renders without pause while the main thread zooms. It has
    // its own buffers, and shares the counters and the stop flag as atomics.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> local (4, 512);
        juce::MidiBuffer localMidi;
        while (! done.load())
        {
            // The block is cleared each time, so the last output is not fed back in as input.
            local.clear();
            processor->processBlock (local, localMidi);
            ++blocks;
            // A block that could not read the clip would leave the output level at 0, so this is
            // how a locked clip would show.
            if (player().outputNode.outputRms[0] <= 0.0f)
                ++silent;
        }
    });

    auto& clip = *player().clip;
    for (int round = 0; round < 20; ++round)
    {
        AudioClip::Overview none;
        // Takes away the finished overview, so each round has to build it afresh. The falling view
        // lengths then ask for finer and finer ones.
        clip.installOverview (none);
        for (float length : { 1.0f, 0.5f, 0.1f, 0.05f })
        {
            viewer->viewLength = length;
            viewer->RebuildPath();
        }
    }
    done = true;
    // The counters are final only once the thread has ended, so the join has to come before they
    // are read.
    audio.join();
    // Without a fair number of blocks, zero silent ones would prove nothing.
    EXPECT_GT (blocks.load(), 20);
    EXPECT_EQ (silent.load(), 0) << "of " << blocks.load() << " blocks";
}

TEST_F (WaveformViewerTest, TheNavigatorsTimerRepaintsOnlyWhenWhatItDrawsHasChanged)
{
    setClip (44100, sine (0.5f));
    int repaints = 0;   // outlives the navigator, whose counter bumps it
    WaveNavigator navigator (&player());
    window.addAndMakeVisible (navigator);
    navigator.setBounds (0, 150, 400, 40);
    // The component takes ownership of the counter, which is therefore not deleted here.
    navigator.setCachedComponentImage (new RepaintCounter (repaints));
    // Starts each count from zero and calls the timer by hand, so the number of ticks is exact.
    auto repaintsOverTicks = [&] (int ticks)
    {
        repaints = 0;
        for (int i = 0; i < ticks; ++i)
            navigator.timerCallback();
        return repaints;
    };

    // The first tick may repaint because nothing has been shown yet. Its count is thrown away, so
    // that the next ten start from a settled state.
    repaintsOverTicks (1); // what it shows first
    EXPECT_EQ (repaintsOverTicks (10), 0) << "nothing changed: nothing is repainted";

    // Both fields are written directly, with no call that asks for a repaint. Only the timer's own
    // comparison can notice the change.
    navigator.rangeStart = 0.25;
    navigator.rangeLength = 0.5;
    // The first tick repaints and takes note of the new range; the other nine find it unchanged.
    EXPECT_EQ (repaintsOverTicks (10), 1) << "a new range shows once";
    window.removeChildComponent (&navigator);
}
