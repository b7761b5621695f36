// The waveform strip: scratching, repaint pace, drawing, drops and its tab switcher.

#include "library/DeckLibrary.h"
#include "processor/ProcessorFixture.h"
#include "processor/TurntableManager.h"
#include "support/PaintProbe.h"
#include "support/WidgetEvents.h"
#include "ui/deck/TT_LinearWaveDisplay.h"
#include "ui/style/DisplayInfo.h"
#include "ui/style/StyleSheet.h"

#include <algorithm>
#include <limits>

namespace
{
using rondivo::test::mouseAt;

/** Records what the strip hands to the library. */
struct FakeLibrary : DeckLibrary
{
    void scanDirectory (const juce::File& folder) override { scanned.add (folder); }
    // Passing true keeps query parameters in the recorded text, so a test can compare the whole
    // address.
    void downloadFile (const juce::URL& address) override { downloaded.add (address.toString (true)); }
    juce::Array<juce::File> scanned;
    juce::StringArray downloaded;
};

// Runs a 900 by 150 waveform strip on the fixture's deck and checks its mouse handling, timer
// pace, drawing, drops and tabs. Painting does double duty: it draws the strip and also requests
// the clip overview that the picture needs, so a later paint can show finer detail than the first.
// Tests therefore paint, pump messages until the clip has no overview pending, and paint again.
// The deck's library is replaced by a recording one for the length of a test, and the original
// pointer is put back before the deck goes.
class StripTest : public rondivo::test::ProcessorFixture
{
protected:
    void SetUp() override
    {
        ProcessorFixture::SetUp();
        root.setLookAndFeel (&skin);
        root.setBounds (0, 0, 1200, 400);
        strip = std::make_unique<TT_LinearWaveDisplay> (deck());
        root.addAndMakeVisible (*strip);
        strip->setBounds (0, 0, 900, 150);
        // At zoom 6 the 800 image columns cover six measures, which the expected widths and
        // resolutions below build on.
        strip->zoom = 6.0;
        processLibrary = deck().library;
        deck().library = &library;
    }
    void TearDown() override
    {
        // The fake library is a member of this fixture, so the deck must stop pointing at it
        // before the processor is torn down.
        deck().library = processLibrary;
        strip.reset();
        root.setLookAndFeel (nullptr);
        ProcessorFixture::TearDown();
    }

    juce::Image snapshot()
    {
        // The last argument clears the image to transparent, so pixels the strip leaves alone do
        // not hold random data.
        juce::Image image (juce::Image::ARGB, strip->getWidth(), strip->getHeight(), true);
        juce::Graphics g (image);
        strip->paint (g);
        return image;
    }
    /** The strip's own 800 x 100 image after a paint. */
    juce::Image paintedImage()
    {
        snapshot();
        // juce::Image shares its pixels between copies; without createCopy a later paint could
        // change an image kept for comparison.
        return strip->getImage().createCopy();
    }
    // Writes the shared value directly, which lets a test feed the paint code a NaN as well as
    // ordinary speeds.
    void setSpeed (float s) { deck().FreqShift.getSharedValue()->value = s; }

    /** Player 0 loops a minute of a sine switched on and off every 50 ms, a few blocks in. */
    AudioClip& gatedLoop()
    {
        playLoop (0, 60 * 44100);
        auto& clip = *processor->player (0)->clip;
        {
            // The samples are overwritten under the clip's own lock, since the clip is already
            // playing and may be read elsewhere.
            const juce::ScopedLock sl (clip.clipLock);
            // Odd-numbered gates are silenced in both channels: samples 0 to 2204 keep the sine,
            // 2205 to 4409 become zero, and 4410 onwards sound again.
            for (int c = 0; c < 2; ++c)
                for (int s = 0; s < clip.getNumSamples(); ++s)
                    if ((s / gateSamples) % 2 == 1)
                        clip.buffer.setSample (c, s, 0.0f);
        }
        for (int i = 0; i < 4; ++i)
            process (512);
        return clip;
    }

    /** Points of the deck's last overview at the floor. */
    int silentPoints() const
    {
        const auto& levels = processor->firstDeck()->overviewArray;
        // Compares with exactly 0.0f over the first imageWidth entries, so the overview must
        // already hold that many points; the callers paint first.
        return (int) std::count (levels.begin(), levels.begin() + TT_LinearWaveDisplay::imageWidth, 0.0f);
    }

    // 50 ms at 44100 Hz.
    static constexpr int gateSamples = 2205;
    // Samples per overview point. One point spans more than three full on-off cycles of 4410
    // samples, so it always takes in some sound and cannot read as silent.
    static constexpr float coarseResolution = 16384.0f;

    /** First and last image columns of row y that differ between two images; {-1, -1} if none. */
    static std::pair<int, int> differingColumns (const juce::Image& a, const juce::Image& b, int y)
    {
        // Both images are read at the same coordinates, so b must be at least as wide as a.
        // Columns between first and last may still be equal, as the result is a span and not a
        // count.
        int first = -1, last = -1;
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
            {
                if (first < 0)
                    first = x;
                last = x;
            }
        return { first, last };
    }

    bool loadedIntoTheDeck (const juce::File& file)
    {
        // Entries of linkedPlayers can be null and are skipped; one player holding the file is
        // enough.
        for (auto* p : deck().linkedPlayers)
            if (p != nullptr && p->clip->getClipFile() == file)
                return true;
        return false;
    }

    juce::File writeWav (const juce::String& name)
    {
        const auto file = folder / name;
        // A tenth of a second of stereo sine at 44100 Hz, long enough to load as a real clip.
        juce::AudioBuffer<float> b (2, 4410);
        for (int s = 0; s < b.getNumSamples(); ++s)
            for (int c = 0; c < 2; ++c)
                b.setSample (c, s, 0.3f * std::sin (0.05f * (float) s));
        juce::WavAudioFormat wav;
        // The writer takes over the output stream, and its destruction on return completes the WAV
        // header and closes the file before a test uses it.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
        return file;
    }

    DisplayInfo::ScopedOverride display { juce::Array<juce::Rectangle<int>> { juce::Rectangle<int> (0, 0, 1920, 1080) } };
    StyleSheet skin;
    juce::Component root;
    FakeLibrary library;
    DeckLibrary* processLibrary = nullptr;
    rondivo::test::TempFolder folder;
    // Declared last, so it is destroyed before the library, root and skin it depends on.
    std::unique_ptr<TT_LinearWaveDisplay> strip;
};
} // namespace

TEST_F (StripTest, DragScratchesWithoutDoublingAndTheUpperViewKeepsItsPresses)
{
    // Clear of the upper view and the tab view, which both end at x = 224, so the press belongs to
    // the strip itself.
    const juce::Point<float> at (500.0f, 100.0f);
    strip->mouseDown (mouseAt (*strip, at));
    EXPECT_EQ (deckParam (Turntable::touchIndex).getPlainValue(), 1.0f);
    strip->mouseDrag (mouseAt (*strip, at + juce::Point<float> (40.0f, 0.0f), rondivo::test::leftButton(), at));
    strip->getScratcher().timerCallback();
    // 40 pixels give a speed of 2.0, so one unit takes 20 pixels here, against 10 on the platter
    // at full sensitivity.
    EXPECT_FLOAT_EQ (deckParam (Turntable::scratchIndex).getPlainValue(), 2.0f);
    strip->mouseDrag (mouseAt (*strip, at + juce::Point<float> (40.0f, 40.0f), rondivo::test::leftButton(), at));
    EXPECT_DOUBLE_EQ (strip->getScratcher().mousePosition, 0.0) << "down cancels right";
    strip->mouseUp (mouseAt (*strip, at));
    EXPECT_EQ (deckParam (Turntable::touchIndex).getPlainValue(), 0.0f);

    // getEventRelativeTo converts the position to the strip's coordinates but keeps
    // originalComponent, so the strip can still tell that the press began on the upper view.
    const auto overUpper = mouseAt (strip->upperView, { 20.0f, 20.0f }).getEventRelativeTo (strip.get());
    strip->mouseDown (overUpper);
    EXPECT_EQ (deckParam (Turntable::touchIndex).getPlainValue(), 0.0f);
    EXPECT_FALSE (strip->getScratcher().active);
}

TEST_F (StripTest, RepaintPaceFollowsTheTempo)
{
    struct Case { double bpm; int interval; };
    // The interval is an eighth of a beat in whole milliseconds: 60000 / 120 / 8 = 62.5 becomes
    // 62. The order matters: 0 bpm follows 125, so its 62 is a default and not a leftover, and 400
    // bpm then keeps that 62 instead of dropping to 18.
    for (auto c : { Case { 120.0, 62 }, Case { 60.0, 125 }, Case { 0.0, 62 }, Case { 400.0, 62 } })
    {
        setHost (c.bpm, 4, 0.0);
        strip->timerCallback();
        EXPECT_EQ (strip->getTimerInterval(), c.interval) << c.bpm << " bpm (400 keeps the last one)";
    }
}

TEST_F (StripTest, WithoutAPlayHeadOnlyTheMessageShows)
{
    Turntable bare (nullptr); // never given a play head by a host
    // Declared after its deck, so the strip is destroyed first and also takes itself out of root.
    TT_LinearWaveDisplay alone (bare);
    root.addAndMakeVisible (alone);
    alone.setBounds (0, 0, 900, 150);
    alone.zoom = 6.0;
    juce::Image image (juce::Image::ARGB, 900, 150, true);
    {
        // The inner scope ends the Graphics object before the pixels are read.
        juce::Graphics g (image);
        alone.paint (g);
    }
    const auto background = alone.findColour (skinColour34);
    int orange = 0, other = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            if (p == background)
                continue;
            // Sorts by hue rather than exact colour, because anti-aliased text blends with the
            // background.
            if (p.getRed() > p.getBlue() + 60)
                ++orange;
            else
                ++other;
        }
    EXPECT_GT (orange, 100);
    EXPECT_LT (other, orange) << "only the message's anti-aliased edge besides it";
}

TEST_F (StripTest, NoZoomShowsTheBackgroundOnly)
{
    // Zero would leave no measures to spread over the width, and a negative zoom has no meaning
    // either; both must paint nothing but background.
    for (double z : { 0.0, -3.0 })
    {
        strip->zoom = z;
        const auto image = snapshot();
        const auto background = strip->findColour (skinColour34);
        // Probing every third pixel in both directions still checks 15000 points.
        int other = 0;
        for (int y = 0; y < image.getHeight(); y += 3)
            for (int x = 0; x < image.getWidth(); x += 3)
                other += image.getPixelAt (x, y) != background ? 1 : 0;
        EXPECT_EQ (other, 0) << z;
    }
}

TEST_F (StripTest, SpeedBarAndLoopRegionInTheImage)
{
    setSpeed (0.0f);
    // With speed 0 there is no bar, so any difference from this image in row 1 is the bar itself.
    const auto still = paintedImage();
    setSpeed (1.0f);
    // The bar grows from the centre column 400 by 25 pixels per unit of speed, to the left when
    // positive: speed 1 fills 375 to 399 and speed -2 fills 400 to 449.
    auto span = differingColumns (still, paintedImage(), 1);
    EXPECT_NEAR (span.first, 375, 1);
    EXPECT_NEAR (span.second, 399, 1);
    setSpeed (-2.0f);
    span = differingColumns (still, paintedImage(), 1);
    EXPECT_NEAR (span.first, 400, 1);
    EXPECT_NEAR (span.second, 449, 1);
    setSpeed (std::numeric_limits<float>::quiet_NaN());
    // A speed that is not a number must draw no bar, so no column differs and first stays at -1.
    EXPECT_EQ (differingColumns (still, paintedImage(), 1).first, -1);

    // One measure of loop at zoom 6: a sixth of the width from the centre line.
    setSpeed (0.0f);
    deckParam (Turntable::sliceLengthIndex).setParamValue (1.0f);
    // 88200 samples are one 4/4 measure at 120 bpm and 44100 Hz.
    deck().rollLength = 88200.0;
    deck().rollPosition = 0.0;
    // Read halfway down the image, away from row 1 where the speed bar was measured.
    span = differingColumns (still, paintedImage(), 50);
    deck().rollLength = 0.0;
    EXPECT_NEAR (span.first, 400, 1);
    EXPECT_NEAR (span.second - span.first + 1, 800 / 6, 2);
}

TEST_F (StripTest, AZoomChangeKeepsTheCoarserOverviewUntilTheFinerOneIsBuiltAside)
{
    auto& clip = gatedLoop();
    snapshot();
    // The overview requested by the first paint has to finish first, or its late result could
    // replace the coarse one built on the next line.
    ASSERT_TRUE (rondivo::test::pumpUntil ([&] { return ! clip.isOverviewPending(); }, 10000));
    clip.buildCachedArray (coarseResolution);

    // Zoom 3: 800 points over 3 bars of 88200 samples, 330 samples a point.
    strip->zoom = 3.0;
    const auto coarse = paintedImage();
    // An unchanged resolution right after the paint shows that the finer overview was only
    // requested and the coarse one was drawn.
    EXPECT_EQ (clip.cacheResolution, coarseResolution) << "the paint built the overview itself";
    EXPECT_TRUE (clip.isOverviewPending());
    EXPECT_EQ (silentPoints(), 0) << "the coarse overview blurs the gates";

    ASSERT_TRUE (rondivo::test::pumpUntil ([&] { return ! clip.isOverviewPending(); }, 10000));
    // 3 * 88200 / 800 is 330.75, cut to a whole number of samples.
    EXPECT_EQ (clip.cacheResolution, 330.0f);
    const auto fine = paintedImage();
    // A silent gate of 2205 samples now covers more than six points, and three measures contain 60
    // such gates, so the threshold of 100 leaves ample room.
    EXPECT_GT (silentPoints(), 100) << "the gaps between the gates show";
    EXPECT_FALSE (rondivo::test::samePixels (coarse, fine));
}

TEST_F (StripTest, DeletingTheStripWhileItsOverviewIsBuiltIsSafe)
{
    auto& clip = gatedLoop();
    // A resolution too coarse for zoom 6 makes the next paint request a new build, which is what
    // has to be in flight when the strip goes.
    clip.buildCachedArray (coarseResolution);
    snapshot();
    ASSERT_TRUE (clip.isOverviewPending());
    strip.reset();
    // Pumping after the deletion lets anything the finished build posts arrive while the strip no
    // longer exists.
    ASSERT_TRUE (rondivo::test::pumpUntil ([&] { return ! clip.isOverviewPending(); }, 10000));
    // 6 * 88200 / 800 is 661.5, cut to 661.
    EXPECT_EQ (clip.cacheResolution, 661.0f) << "the clip keeps the overview it was asked for";
}

TEST_F (StripTest, DropsReachTheDeckOrTheLibrary)
{
    const auto wav = writeWav ("dropped.wav");
    const auto sub = folder / "more";
    ASSERT_TRUE (sub.createDirectory());

    juce::DragAndDropTarget::SourceDetails track ("track", nullptr, { 10, 10 });
    EXPECT_TRUE (strip->isInterestedInDragSource (track));
    strip->itemDragEnter (track);
    EXPECT_TRUE (strip->isDragOver());
    // Taken while the drag still hovers; the drop on the next line removes the outline, and the
    // second image serves as the reference.
    const auto outlined = snapshot();
    strip->itemDropped (track);
    EXPECT_FALSE (strip->isDragOver());
    const auto plain = snapshot();
    int gold = 0;
    // Counts pixels in the two leftmost columns that changed and are redder than they are blue;
    // 260 pixels are looked at.
    for (int y = 10; y < 140; ++y)
        for (int x = 0; x < 2; ++x)
            gold += outlined.getPixelAt (x, y) != plain.getPixelAt (x, y) && outlined.getPixelAt (x, y).getRed() > outlined.getPixelAt (x, y).getBlue() ? 1 : 0;
    EXPECT_GT (gold, 100) << "the goldenrod outline along the left edge";

    juce::DragAndDropTarget::SourceDetails other ("something", nullptr, { 10, 10 });
    EXPECT_FALSE (strip->isInterestedInDragSource (other));
    strip->itemDragEnter (other);
    EXPECT_FALSE (strip->isDragOver());

    // One drop of each kind is made before checking, so the sizes of exactly one below also show
    // that no drop reached the wrong handler.
    strip->filesDropped ({ wav.getFullPathName(), wav.getFullPathName() }, 10, 10);
    strip->filesDropped ({ sub.getFullPathName() }, 10, 10);
    strip->itemDropped ({ "https://example.com/loops/beat.wav", nullptr, { 10, 10 } });
    EXPECT_FALSE (loadedIntoTheDeck (wav)) << "two files at once do nothing";
    ASSERT_EQ (library.scanned.size(), 1);
    EXPECT_EQ (library.scanned[0], sub);
    ASSERT_EQ (library.downloaded.size(), 1);
    EXPECT_EQ (library.downloaded[0], "https://example.com/loops/beat.wav");

    // The same file that was ignored as a pair loads when dropped alone, so the count was what
    // ruled it out.
    strip->filesDropped ({ wav.getFullPathName() }, 10, 10);
    EXPECT_TRUE (loadedIntoTheDeck (wav));
}

TEST_F (StripTest, TabsSwitchOneViewAtATime)
{
    // Each half of the 150-pixel height is 75, less a margin of 4 above and below: 67, with the
    // lower view starting at 75 + 4.
    EXPECT_EQ (strip->upperView.getBounds(), juce::Rectangle<int> (4, 4, 220, 67));
    EXPECT_EQ (strip->tabView.getBounds(), juce::Rectangle<int> (4, 79, 220, 67));

    auto& tabs = strip->tabView;
    for (int i = 0; i < 3; ++i)
        tabs.addView (new juce::DrawableButton ("tab", juce::DrawableButton::ImageFitted), new juce::Component());
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (tabs.getButton (i)->getBounds(), juce::Rectangle<int> (0, 22 * i, 22, 22));
        // The view fills what the 22-pixel button column leaves of 220 by 67, with margins of 4:
        // 220 - 26 - 4 = 190 and 67 - 8 = 59.
        EXPECT_EQ (tabs.getView (i)->getBounds(), juce::Rectangle<int> (26, 4, 190, 59));
        EXPECT_FALSE (tabs.getView (i)->isVisible());
    }

    tabs.getButton (1)->triggerClick();
    // triggerClick works through a posted message, so the click has no effect until messages are
    // pumped.
    rondivo::test::pumpMessages (20);
    EXPECT_TRUE (tabs.getView (1)->isVisible());
    tabs.switchTo (0);
    EXPECT_TRUE (tabs.getView (0)->isVisible());
    EXPECT_FALSE (tabs.getView (1)->isVisible());
    EXPECT_FALSE (tabs.getButton (1)->getToggleState());
    // Choosing the view that is already open closes it, so afterwards no view is visible and no
    // button is lit.
    tabs.switchTo (0);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FALSE (tabs.getView (i)->isVisible()) << i;
        EXPECT_FALSE (tabs.getButton (i)->getToggleState()) << i;
    }
}
