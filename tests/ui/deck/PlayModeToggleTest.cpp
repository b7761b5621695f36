// The play-mode toggle: the mode cycle on a real player, its loop threshold and its glyphs.

#include "PlayerScreenFixture.h"
#include "ui/deck/PlayModeToggle.h"

namespace
{
using rondivo::test::mouseAt;
using rondivo::test::paintInto;
using rondivo::test::samePixels;

class PlayModeToggleTest : public rondivo::test::PlayerScreenFixture
{
protected:
    void SetUp() override
    {
        PlayerScreenFixture::SetUp();
        player = &playerAt (1);
        toggle = std::make_unique<PlayModeToggle> (player);
        toggle->setBounds (225, 134, 75, 36);
        root.addAndMakeVisible (*toggle);
    }

    void TearDown() override
    {
        toggle.reset();
        PlayerScreenFixture::TearDown();
    }

    void click() { toggle->mouseDown (mouseAt (*toggle, { 10.0f, 10.0f })); }
    juce::Image snapshot() { return paintInto (toggle->getWidth(), toggle->getHeight(), [this] (juce::Graphics& g) { toggle->paint (g); }); }

    SamplePlayer* player = nullptr;
    std::unique_ptr<PlayModeToggle> toggle;
};

/** Counts the change messages of one broadcaster once the message loop has run. */
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};
} // namespace

TEST_F (PlayModeToggleTest, GatedModeLoopsClipsOfAtLeastFourFifthsOfAMeasure)
{
    setNoHostInformation();
    EXPECT_DOUBLE_EQ (toggle->loopThreshold(), 35280.0);

    struct Case { int length; int mode; bool looping; };
    for (auto c : { Case { 35280, SamplePlayer::loopMode, true }, Case { 35279, SamplePlayer::oneShotMode, false } })
    {
        fillClip (1, c.length);
        player->setLooping (false);
        player->playMode = SamplePlayer::gatedMode;
        click();
        EXPECT_EQ ((int) player->playMode, c.mode) << c.length;
        EXPECT_EQ (player->isLooping(), c.looping) << c.length;
    }
}

TEST_F (PlayModeToggleTest, ThresholdFollowsTheHostAndSurvivesBadHostValues)
{
    struct Case { double rate, bpm; int numerator; bool signature; double threshold; };
    const Case cases[] = {
        { 44100.0, 120.0, 4, true, 70560.0 },    // two seconds a measure
        { 48000.0, 90.0, 3, true, 76800.0 },     // three beats of 2/3 s
        { 44100.0, 120.0, 1, true, 35280.0 },    // under three beats count as two
        { 44100.0, 120.0, 32, true, 352800.0 },  // at most twenty beats
        { 44100.0, 0.0, 4, true, 70560.0 },      // tempo 0 is no tempo: half a second a beat
        { 44100.0, 120.0, 4, false, 35280.0 },   // no time signature
    };
    for (const auto& c : cases)
    {
        shared->setSampleRateAndBlockSize (c.rate, 512);
        setHost (c.bpm, c.numerator, 0.0, c.signature);
        EXPECT_DOUBLE_EQ (toggle->loopThreshold(), c.threshold) << c.rate << " " << c.bpm << " " << c.numerator;
        EXPECT_TRUE (std::isfinite (toggle->loopThreshold()));
    }
}

TEST_F (PlayModeToggleTest, CyclesThroughTheModesAndSwitchesLoopingOffWithHostNotice)
{
    setNoHostInformation();
    fillClip (1, 44100);
    player->setLooping (true);
    player->refreshMode();
    ASSERT_EQ ((int) player->playMode, SamplePlayer::loopMode);

    ChangeCounter changes;
    player->addChangeListener (&changes);
    click();
    EXPECT_EQ ((int) player->playMode, SamplePlayer::oneShotMode);
    EXPECT_FALSE (player->isLooping());
    EXPECT_EQ (player->shifter.looping->getPlainValue(), 0.0f);
    click();
    EXPECT_EQ ((int) player->playMode, SamplePlayer::gatedMode);
    click();
    EXPECT_EQ ((int) player->playMode, SamplePlayer::loopMode);
    EXPECT_TRUE (player->isLooping());
    rondivo::test::pumpUntil ([&] { return changes.count > 0; });
    EXPECT_GT (changes.count, 0);
    player->removeChangeListener (&changes);

    // One-shot with looping somehow still on: looping goes off first.
    player->playMode = SamplePlayer::oneShotMode;
    ASSERT_TRUE (player->isLooping());
    click();
    EXPECT_EQ ((int) player->playMode, SamplePlayer::gatedMode);
    EXPECT_FALSE (player->isLooping());
}

TEST_F (PlayModeToggleTest, TrackModeStaysButTheClipDecides)
{
    // A clip of over 60 s at a low shared rate is a track.
    shared->setSampleRateAndBlockSize (8000.0, 512);
    fillClip (1, 8000 * 61);
    player->playMode = SamplePlayer::trackMode;
    click();
    EXPECT_EQ ((int) player->playMode, SamplePlayer::trackMode);

    // The clip became short: the refresh the click always runs takes the player out of track mode.
    fillClip (1, 8000);
    click();
    EXPECT_EQ ((int) player->playMode, SamplePlayer::oneShotMode);
}

TEST_F (PlayModeToggleTest, EveryModeHasItsOwnGlyphAndADeletedPlayerLeavesOnlyTheFrame)
{
    fillClip (1, 4410);
    juce::Array<juce::Image> glyphs;
    for (int mode = 0; mode < 4; ++mode)
    {
        player->playMode = mode;
        glyphs.add (snapshot());
    }
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
            EXPECT_FALSE (samePixels (glyphs[a], glyphs[b])) << a << " / " << b;

    // Without a player: no glyph, clicks ignored, and nothing breaks.
    auto lone = std::make_unique<SamplePlayer>();
    PlayModeToggle orphan (lone.get());
    orphan.setBounds (toggle->getBounds());
    root.addAndMakeVisible (orphan);
    lone->playMode = SamplePlayer::loopMode;
    const auto withPlayer = paintInto (75, 36, [&] (juce::Graphics& g) { orphan.paint (g); });
    lone.reset();
    EXPECT_EQ (orphan.getPlayer(), nullptr);
    orphan.mouseDown (mouseAt (orphan, { 10.0f, 10.0f }));
    const auto without = paintInto (75, 36, [&] (juce::Graphics& g) { orphan.paint (g); });
    EXPECT_FALSE (samePixels (withPlayer, without));

    player->playMode = SamplePlayer::oneShotMode;
    juce::Image frameOnly = paintInto (75, 36, [&] (juce::Graphics& g) { orphan.paint (g); });
    EXPECT_TRUE (samePixels (without, frameOnly));
}
