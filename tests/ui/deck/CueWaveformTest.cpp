// The cue waveform on a real player with clips loaded from small WAV files: picking positions and
// markers, "+" and "-", the selection across clip changes, the forms it paints at each size,
// the outline of a clip shorter than the strip, and drops.

#include "sampler/AudioFileFixtures.h"
#include "support/PaintProbe.h"
#include "support/TestSupport.h"
#include "support/WidgetEvents.h"
#include "ui/deck/CueWaveform.h"
#include "ui/deck/PlayerControlFixture.h"
#include "ui/deck/WaveNavigator.h"
#include "ui/style/SkinColours.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace rondivo::test;

namespace
{
struct CueWaveformTest : public PlayerControlFixture
{
    CueWaveformTest()
    {
        strip = std::make_unique<CueWaveform> (&player);
        strip->setBounds (0, 0, 400, 100);
    }
    ~CueWaveformTest() override { strip.reset(); }

    /** Writes a tone of the given length and loads it through the player. */
    bool load (const juce::String& name, double seconds)
    {
        const auto file = folder / name;
        if (! writeTone (file, seconds, rate))
            return false;
        player.loadAudio (file);
        return pumpUntil ([&] { return player.isClipUsable() && player.clip->getClipFile() == file; }, 10000);
    }

    void clickAt (float x) { strip->mouseDown (mouseAt (*strip, { x, 50.0f })); }
    void clickMarker (int i)
    {
        auto* marker = strip->getCueMarkers()[i];
        strip->mouseDown (mouseAt (*marker, { 5.0f, 5.0f }));
    }
    void plus() { strip->buttonClicked (&strip->addButton); }
    void minus() { strip->buttonClicked (&strip->removeButton); }

    juce::Image paint (int w, int h)
    {
        strip->setBounds (0, 0, w, h);
        return paintInto (w, h, [this] (juce::Graphics& g) { strip->paint (g); });
    }

    TempFolder folder;
    std::unique_ptr<CueWaveform> strip;
};
} // namespace

TEST_F (CueWaveformTest, ClicksPickPositionsAndMarkersThatPlusAndMinusStoreAndClear)
{
    ASSERT_TRUE (load ("second.wav", 1.0));
    const int length = player.getClipLength();
    EXPECT_EQ (strip->getName(), "Cues");
    EXPECT_FALSE (strip->addButton.isEnabled());
    EXPECT_FALSE (strip->removeButton.isEnabled());

    // The clip's very start is a position "+" takes.
    clickAt (0.0f);
    EXPECT_EQ (strip->selectedPosition, 0.0f);
    EXPECT_TRUE (strip->addButton.isEnabled());
    plus();
    const int first = 4;   // a new player holds cues 0..3
    EXPECT_EQ (player.cuePoints[first], 0.0f);
    EXPECT_EQ (strip->selectedCue, first);
    EXPECT_EQ (strip->selectedPosition, -1.0f) << "the position became a cue";
    EXPECT_FALSE (strip->addButton.isEnabled());
    EXPECT_TRUE (strip->removeButton.isEnabled());

    clickAt (100.0f);
    EXPECT_FLOAT_EQ (strip->selectedPosition, 0.25f * (float) length);
    EXPECT_EQ (strip->selectedCue, -1);
    plus();
    EXPECT_FLOAT_EQ (player.cuePoints[first + 1], 0.25f);

    // A marker picks its cue, which "-" empties.
    clickMarker (2);
    EXPECT_EQ (strip->selectedCue, 2);
    EXPECT_EQ (strip->selectedPosition, -1.0f);
    minus();
    EXPECT_EQ (player.cuePoints[2], -1.0f);
    EXPECT_EQ (strip->selectedCue, -1);
    EXPECT_FALSE (strip->removeButton.isEnabled());

    // With all eight set, "+" does nothing and keeps the position.
    for (int i = 0; i < SamplePlayer::numCues; ++i)
        player.cuePoints.set (i, 0.1f * (float) i);
    const auto before = player.cuePoints;
    clickAt (300.0f);
    plus();
    EXPECT_EQ (player.cuePoints, before);
    EXPECT_FLOAT_EQ (strip->selectedPosition, 0.75f * (float) length);
    EXPECT_TRUE (strip->addButton.isEnabled());
}

TEST_F (CueWaveformTest, APositionBelongsToTheClipItWasPickedOn)
{
    // Nothing to pick without a clip.
    clickAt (100.0f);
    EXPECT_EQ (strip->selectedPosition, -1.0f);

    ASSERT_TRUE (load ("first.wav", 1.0));
    const auto before = player.cuePoints;

    // "+" while another clip loads stores nothing, and the position goes once that clip is in.
    clickAt (200.0f);
    ASSERT_TRUE (writeTone (folder / "other.wav", 0.5, rate));
    player.loadAudio (folder / "other.wav");
    ASSERT_TRUE (player.clip->isLoading());
    plus();
    EXPECT_EQ (player.cuePoints, before);
    clickAt (50.0f);
    EXPECT_EQ (strip->selectedPosition, 0.5f * 44100.0f) << "presses during the load pick nothing new";
    ASSERT_TRUE (pumpUntil ([&] { return player.isClipUsable() && player.clip->getClipFile() == folder / "other.wav"; }, 10000));
    pumpMessages (50);
    EXPECT_EQ (strip->selectedPosition, -1.0f) << "dropped with the clip it was picked on";
    EXPECT_FALSE (strip->addButton.isEnabled());

    // Replaced before its change message arrives: "+" still refuses the stale position.
    clickAt (200.0f);
    ASSERT_TRUE (load ("third.wav", 2.0));
    strip->selectedPosition = 0.5f * 22050.0f;   // as if the refresh had not run yet
    plus();
    EXPECT_EQ (player.cuePoints, before);
    EXPECT_EQ (strip->selectedPosition, -1.0f);
    for (float cue : player.cuePoints)
        EXPECT_TRUE (cue == -1.0f || (cue >= 0.0f && cue <= 1.0f)) << cue;
}

TEST_F (CueWaveformTest, PaintsNothingAThinFormOrTheFullFormBySize)
{
    ASSERT_TRUE (load ("second.wav", 1.0));

    EXPECT_EQ (paintedPixels (paint (60, 100)), 0) << "too narrow";

    // Thin: the middle line and the edges, and the play line at the start while stopped.
    const auto thin = paint (100, 20);
    EXPECT_GT (thin.getPixelAt (50, 10).getAlpha(), 0);
    EXPECT_GT (thin.getPixelAt (99, 3).getAlpha(), 0);
    EXPECT_GT (thin.getPixelAt (0, 3).getAlpha(), 0);
    EXPECT_EQ (thin.getPixelAt (50, 3).getAlpha(), 0);
    EXPECT_EQ (thin.getPixelAt (50, 17).getAlpha(), 0);
    player.play (0);
    player.shifter.playPosition = 0.5f * (float) player.getClipLength();
    const auto playing = paint (100, 20);
    EXPECT_GT (playing.getPixelAt (50, 3).getAlpha(), 0) << "the play line half way";
    EXPECT_EQ (playing.getPixelAt (30, 3).getAlpha(), 0);

    // Full form from a height of 30; the buttons need 31.
    const auto full = paint (200, 30);
    EXPECT_EQ (full.getPixelAt (100, 2).getAlpha(), 255) << "opaque background";
    EXPECT_FALSE (strip->addButton.isVisible());
    paint (200, 31);
    EXPECT_TRUE (strip->addButton.isVisible() && strip->removeButton.isVisible());
    EXPECT_EQ (strip->addButton.getBounds(), juce::Rectangle<int> (156, 4, 20, 20));
    EXPECT_EQ (strip->removeButton.getBounds(), juce::Rectangle<int> (176, 4, 20, 20));
}

TEST_F (CueWaveformTest, DrawsTheOutlineAndMarkersOfALoadedClipAndHidesMarkersWhileLoading)
{
    ASSERT_TRUE (load ("second.wav", 1.0));
    const auto loaded = paint (400, 100);
    const auto body = strip->findColour (skinColour01);
    EXPECT_EQ (loaded.getPixelAt (200, 50), body) << "the outline's body along the middle";
    EXPECT_EQ (loaded.getPixelAt (200, 8).getARGB(), juce::Colours::black.getARGB()) << "above a -3 dB sine's outline";
    int markersShown = 0;
    for (auto* marker : strip->getCueMarkers())
        markersShown += marker->isVisible() ? 1 : 0;
    EXPECT_EQ (markersShown, 4);

    player.clip->loading = true;
    const auto loading = paint (400, 100);
    player.clip->loading = false;
    for (auto* marker : strip->getCueMarkers())
        EXPECT_FALSE (marker->isVisible());
    EXPECT_EQ (loading.getPixelAt (200, 50).getARGB(), juce::Colours::black.getARGB()) << "no outline while loading";
}

TEST_F (CueWaveformTest, AClipShorterThanTheStripAndBadOverviewValuesDrawSafely)
{
    // 200 samples on 300 pixels: less than one sample per pixel.
    ASSERT_TRUE (load ("short.wav", 200.0 / rate));
    ASSERT_EQ (player.getClipLength(), 200);
    const auto image = paint (300, 100);
    EXPECT_EQ (player.clip->cacheResolution, 1.0f);
    EXPECT_EQ (image.getPixelAt (150, 50), strip->findColour (skinColour01));

    // Not-a-number and huge overview values are left out of the outline.
    AudioClip::Overview bad;
    bad.resolution = 1.0f;
    for (int i = 0; i < 200; ++i)
    {
        bad.left.add (i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : 1.0e6f);
        bad.right.add (0.0f);
    }
    player.clip->installOverview (bad);
    const auto skipped = paint (300, 100);
    EXPECT_EQ (skipped.getPixelAt (150, 20).getARGB(), juce::Colours::black.getARGB());

    struct Case { float level, height; };
    const Case cases[] = { { 0.0f, 0.0f }, { std::exp2 (-9.0f), 0.0f }, { std::exp2 (-10.0f), 0.0f }, { 1.0f, 0.6f },
                           { std::exp2 (6.0f), 1.0f }, { -1.0f, 0.0f } };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (CueWaveform::levelHeight (c.level), c.height) << c.level;
}

TEST_F (CueWaveformTest, TakesDrumsPathsAndLinksAndLoadsTheFirstDroppedFile)
{
    auto source = [] (const juce::String& d) { return juce::DragAndDropTarget::SourceDetails (d, nullptr, { 5, 5 }); };
    for (const auto* d : { "drum", "Sample", "File Tree", "/tmp/a.wav", "~/a.wav", "https://example.com/a.wav" })
        EXPECT_TRUE (strip->isInterestedInDragSource (source (d))) << d;
    for (const auto* d : { "loop", "", "presets" })
        EXPECT_FALSE (strip->isInterestedInDragSource (source (d))) << d;

    juce::StringArray files;
    for (const auto* name : { "one.wav", "two.wav", "three.wav" })
    {
        ASSERT_TRUE (writeTone (folder / name, 0.2, rate));
        files.add ((folder / name).getFullPathName());
    }
    EXPECT_TRUE (strip->isInterestedInFileDrag (files));
    strip->filesDropped (files, 10, 10);
    EXPECT_TRUE (pumpUntil ([&] { return player.isClipUsable() && player.clip->getClipFile() == folder / "one.wav"; }, 10000));
    EXPECT_FALSE (strip->dragHover);
}
