// The player's cue control: layout of the eight pairs under the cue waveform, their parameters,
// and the highlight that follows the player's cues at its change messages.

#include "sampler/AudioFileFixtures.h"
#include "support/PaintProbe.h"
#include "support/TestSupport.h"
#include "support/WidgetEvents.h"
#include "ui/deck/CueControl.h"
#include "ui/deck/CueWaveform.h"
#include "ui/deck/PlayerControlFixture.h"
#include "ui/deck/WaveNavigator.h"

#include <gtest/gtest.h>

using namespace rondivo::test;

namespace
{
// Builds the control on the player that the base fixture provides, so each test starts with a new
// player and its first four cues.
struct CueControlTest : public PlayerControlFixture
{
    CueControlTest()
    {
        control = std::make_unique<CueControl> (&player);
        control->resized();
    }
    // The control is released here, before the base fixture and the player it points to are
    // destroyed.
    ~CueControlTest() override { control.reset(); }

    // Both buttons of a pair have to agree. A pair with only one of them lit is neither lit nor
    // dark, so a half-updated pair fails either check.
    bool lit (int n) const { return control->cueButtons[n]->cueSet && control->clearButtons[n]->cueSet; }
    bool dark (int n) const { return ! control->cueButtons[n]->cueSet && ! control->clearButtons[n]->cueSet; }

    std::unique_ptr<CueControl> control;
};
} // namespace

TEST_F (CueControlTest, EightPairsUnderTheWaveformOnTheCueParameters)
{
    auto& c = *control;
    EXPECT_EQ (c.getName(), "Sampler Cues");
    EXPECT_EQ (c.getTooltip(), "Sampler Cues \nHot cues for this sampler, for beat juggling");
    EXPECT_EQ (c.getBounds(), juce::Rectangle<int> (0, 0, 350, 150));
    EXPECT_EQ (c.cueWaveform->getBounds(), juce::Rectangle<int> (0, 0, 350, 100));
    EXPECT_EQ (c.cueWaveform->getSamplePlayer(), &player);

    // s = 43, e = 19.5: each button 19 x 46 at y = 104, the clear button half a pair along.
    ASSERT_EQ (c.cueButtons.size(), 8);
    ASSERT_EQ (c.clearButtons.size(), 8);
    for (int n = 0; n < 8; ++n)
    {
        EXPECT_EQ (c.cueButtons[n]->getBounds(), juce::Rectangle<int> (n * 43, 104, 19, 46)) << n;
        // The fraction is dropped after the sum, not before: pair 1 gives 43 + 19.5 = 62.5, hence
        // x 62.
        EXPECT_EQ (c.clearButtons[n]->getBounds(), juce::Rectangle<int> ((int) (n * 43 + 19.5f), 104, 19, 46)) << n;
        // Cue and clear parameters each lie in one unbroken run, so pair n is found by adding n to
        // the first index.
        EXPECT_EQ (c.cueButtons[n]->getMidiParam(), player.param (SamplePlayer::cue1Index + n));
        EXPECT_EQ (c.clearButtons[n]->getMidiParam(), player.param (SamplePlayer::clearCue1Index + n));
        // 15 is all four of JUCE's connected-edge flags together: 1 + 2 + 4 + 8.
        EXPECT_EQ (c.cueButtons[n]->getConnectedEdges(), 15);
    }
}

TEST_F (CueControlTest, PairsLightWhileTheirCueIsSetFromThePlayersNextChangeMessage)
{
    // A new player holds cues 1 to 4.
    for (int n = 0; n < 8; ++n)
        EXPECT_EQ (lit (n), n < 4) << n;

    TempFolder folder;
    ASSERT_TRUE (writeTone (folder / "clip.wav", 1.0));
    player.loadAudio (folder / "clip.wav");
    ASSERT_TRUE (pumpUntil ([&] { return player.isClipUsable(); }, 10000));
    // Lets messages left over from loading arrive now. One coming later could light the new pair
    // before the test sends its own.
    pumpMessages (50);

    auto& strip = *control->cueWaveform;
    // The click picks the middle of the 350 px strip, and the add button then sets a cue there.
    // Cues 0 to 3 are taken, so it goes to index 4.
    strip.mouseDown (mouseAt (strip, { 175.0f, 50.0f }));
    strip.buttonClicked (&strip.addButton);
    // A cue that is not set holds -1.
    ASSERT_NE (player.cuePoints[4], -1.0f);
    EXPECT_TRUE (dark (4)) << "not before the player speaks";
    player.sendChangeMessage();
    pumpMessages (30);
    EXPECT_TRUE (lit (4));

    // The press lands on the first marker, which makes cue 0 the one that the remove button
    // clears.
    strip.mouseDown (mouseAt (*strip.getCueMarkers()[0], { 5.0f, 5.0f }));
    strip.buttonClicked (&strip.removeButton);
    player.sendChangeMessage();
    pumpMessages (30);
    EXPECT_TRUE (dark (0));
    // The remaining cues keep their numbers: clearing cue 0 doesn't move the later ones down, so
    // each pair stays with its own cue.
    EXPECT_TRUE (lit (1) && lit (4));
}

TEST_F (CueControlTest, ALitButtonIsDrawnDifferently)
{
    auto& button = *control->cueButtons[6];
    auto draw = [&button] { return paintInto (button.getWidth(), button.getHeight(), [&] (juce::Graphics& g) { button.paint (g); }); };
    // The flag is set by hand and paint() called directly, so only the drawing is compared and no
    // player message is involved.
    button.cueSet = false;
    const auto off = draw();
    button.cueSet = true;
    const auto on = draw();
    EXPECT_FALSE (samePixels (off, on));
    // x 0 is the button's left edge, so the outline has to reach the outermost pixel.
    EXPECT_EQ (on.getPixelAt (0, 20).getAlpha(), 255) << "the opaque outline";
}
