// What the deck shows while it plays, however play began: the strip draws the playing clip, the
// hot-cue buttons light as their cues are set and go dark as they are cleared, a clip that ends
// shows stopped on the player's launch button and pad. A real WAV file,
// the real processor running blocks, the player's views driven by a pointer in a window.

#include "ui/deck/PlayerScreenFixture.h"
#include "support/Pointer.h"
#include "ui/deck/CueControl.h"
#include "ui/deck/PlayModeToggle.h"
#include "ui/deck/PlayerStateIcon.h"
#include "ui/deck/SamplePlayerUI.h"
#include "ui/deck/SamplerPad.h"
#include "ui/deck/SamplerPads.h"
#include "ui/deck/TT_LinearWaveDisplay.h"
#include "ui/deck/WaveformViewer.h"
#include "ui/deck/tt_Cues.h"
#include "ui/style/SkinColours.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace rondivo::test;

namespace
{
class DeckPlaysTest : public PlayerScreenFixture
{
public:
    void SetUp() override
    {
        PlayerScreenFixture::SetUp();
        window.setLookAndFeel (&skin);
        window.setBounds (40, 40, 1000, 500);
        window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window.setVisible (true);

        strip = std::make_unique<TT_LinearWaveDisplay> (deck());
        strip->zoom = 6.0;
        window.addAndMakeVisible (*strip);
        strip->setBounds (0, 0, 900, 150);

        viewer = std::make_unique<WaveformViewer> (&playerAt (0));
        window.addAndMakeVisible (*viewer);
        viewer->setBounds (0, 160, 600, 100);

        pads = std::make_unique<PadsContainer> (deck().linkedPlayers);
        window.addAndMakeVisible (*pads);
        pads->setBounds (0, 270, 500, 60);

        toggle = std::make_unique<PlayModeToggle> (&playerAt (0));
        window.addAndMakeVisible (*toggle);
        toggle->setBounds (620, 160, 40, 20);
    }

    void TearDown() override
    {
        cues.reset();
        toggle.reset();
        pads.reset();
        viewer.reset();
        strip.reset();
        window.removeFromDesktop();
        window.setLookAndFeel (nullptr);
        PlayerScreenFixture::TearDown();
    }

    /** Loads a real WAV file of some seconds into player 0 through the player, and lets the views hear of it. */
    void loadTrack (double seconds = 8.0)
    {
        const auto file = writeSine ("track.wav", seconds);
        playerAt (0).loadAudio (file);
        ASSERT_TRUE (pumpUntil ([&] { return playerAt (0).isClipUsable() && playerAt (0).clip->getClipFile() == file; }, 10000));
        pumpMessages (50);
    }

    /** One block carrying one MIDI message, as a controller would send it. */
    void processWith (const juce::MidiMessage& m)
    {
        midi.clear();
        midi.addEvent (m, 0);
        process (512);
        midi.clear();
    }

    /** Runs the processor for about a second, as an audio device would. */
    void runAudio (int blocks = 80)
    {
        for (int i = 0; i < blocks; ++i)
        {
            process (512);
            if (i % 8 == 0)
                pumpMessages (1);
        }
    }

    /** Paints the strip until the overview it asks for has arrived; true when it drew any audio. */
    bool stripShowsAudio()
    {
        for (int attempt = 0; attempt < 200; ++attempt)
        {
            paintInto (strip->getWidth(), strip->getHeight(), [this] (juce::Graphics& g) { strip->paint (g); });
            const auto& levels = deck().overviewArray;
            if (std::any_of (levels.begin(), levels.end(), [] (float v) { return v > 0.05f; }))
                return true;
            pumpMessages (10);
        }
        return false;
    }

    bool playerSounds() { return playerAt (0).playing.load() || playerAt (0).shifter.envelope.gate.load(); }

    juce::Component window;
    Pointer pointer { window };
    std::unique_ptr<TT_LinearWaveDisplay> strip;
    std::unique_ptr<WaveformViewer> viewer;
    std::unique_ptr<PadsContainer> pads;
    std::unique_ptr<PlayModeToggle> toggle;
    std::unique_ptr<tt_Cues> cues;
};
} // namespace

TEST_F (DeckPlaysTest, TheStripDrawsAClipStartedByScrubbingItsWaveform)
{
    loadTrack();
    ASSERT_FALSE (stripShowsAudio()) << "nothing plays yet";

    const auto from = pointer.pixelOf (*viewer, { 200, 50 });
    pointer.press (from);
    for (int x = 210; x <= 300; x += 10)
    {
        pointer.dragTo (pointer.pixelOf (*viewer, { x, 50 }));
        runAudio (4);
    }
    pointer.release (pointer.pixelOf (*viewer, { 300, 50 }));
    runAudio();
    ASSERT_TRUE (playerSounds()) << "the scrubbed player plays on";
    EXPECT_TRUE (stripShowsAudio());
}

TEST_F (DeckPlaysTest, TheStripDrawsAClipStartedByItsLoopToggle)
{
    loadTrack();
    for (int press = 0; press < 3 && ! playerSounds(); ++press)
    {
        pointer.click (pointer.pixelOf (*toggle, { 20, 10 }));
        runAudio();
    }
    ASSERT_TRUE (playerSounds()) << "switching the loop on starts the player";
    EXPECT_TRUE (stripShowsAudio()) << "mode " << playerAt (0).playMode.load();
}

TEST_F (DeckPlaysTest, TheStripDrawsAClipStartedByItsPadItsPlayButtonOrALearnedNote)
{
    struct Case
    {
        const char* name;
        std::function<void (DeckPlaysTest&)> start;
    };
    const Case cases[] = {
        { "pad", [] (DeckPlaysTest& t)
          {
              auto& pad = *t.pads->getPad (0);
              t.pointer.click (t.pointer.pixelOf (pad, pad.getLocalBounds().getCentre()));
          } },
        { "Play button", [] (DeckPlaysTest& t)
          {
              SamplePlayerUI panel (&t.playerAt (0));
              t.window.addAndMakeVisible (panel);
              panel.setBounds (620, 200, 300, 180);
              auto& play = panel.getPlayButton();
              t.pointer.click (t.pointer.pixelOf (play, play.getLocalBounds().getCentre()));
              t.runAudio (4);
          } },
        { "learned MIDI note", [] (DeckPlaysTest& t)
          {
              const auto note = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127);
              auto& launch = *t.playerAt (0).param (SamplePlayer::launchIndex);
              launch.mapNextMidi();
              for (const auto& m : { note, juce::MidiMessage::noteOff (1, 60), note, juce::MidiMessage::noteOff (1, 60) })
              {
                  t.processWith (m);
                  t.runAudio (2);
              }
          } },
    };
    for (const auto& c : cases)
    {
        TearDown();
        SetUp();
        SCOPED_TRACE (c.name);
        loadTrack();
        c.start (*this);
        runAudio();
        ASSERT_TRUE (playerSounds()) << c.name << " starts the player";
        EXPECT_TRUE (stripShowsAudio());
    }
}

TEST_F (DeckPlaysTest, AClipUnloadedWhileTheDeckDrawsLeavesTheViewsEmpty)
{
    loadTrack();
    auto& pad = *pads->getPad (0);
    pointer.click (pointer.pixelOf (pad, pad.getLocalBounds().getCentre()));
    runAudio();
    ASSERT_TRUE (stripShowsAudio());

    // The clip goes while the audio runs and every view keeps drawing between blocks.
    playerAt (0).clear();
    bool emptied = false;
    for (int attempt = 0; attempt < 200 && ! emptied; ++attempt)
    {
        process (512);
        strip->timerCallback();
        for (juce::Component* view : { (juce::Component*) strip.get(), (juce::Component*) viewer.get(), (juce::Component*) pads.get() })
            view->createComponentSnapshot (view->getLocalBounds());
        const auto& levels = deck().overviewArray;
        emptied = std::none_of (levels.begin(), levels.end(), [] (float v) { return v > 0.05f; });
        pumpMessages (5);
    }
    EXPECT_TRUE (emptied) << "the strip still draws the clip that was unloaded";
}

TEST_F (DeckPlaysTest, HotCueButtonsLightAsTheirCuesAreSetAndGoDarkAsTheyAreCleared)
{
    loadTrack();
    deck().makeCurrentPlayer (&playerAt (0));
    cues = std::make_unique<tt_Cues> (&deck());
    window.addAndMakeVisible (*cues);
    cues->setBounds (0, 300, 400, 200);
    pumpMessages (20);

    playerAt (0).play (0);
    runAudio (10);

    const int k = 5;   // a cue the player does not hold yet
    ASSERT_EQ (playerAt (0).cuePoints[k], -1.0f);
    ASSERT_FALSE (cues->cueButtons[k]->cueSet);

    auto press = [&] (juce::Component& button)
    {
        pointer.press (pointer.pixelOf (button, button.getLocalBounds().getCentre()));
        runAudio (4);
        pointer.release (pointer.pixelOf (button, button.getLocalBounds().getCentre()));
        runAudio (4);
    };

    press (*cues->cueButtons[k]);
    ASSERT_TRUE (pumpUntil ([&] { return playerAt (0).cuePoints[k] != -1.0f; }, 3000)) << "the press sets the cue";
    EXPECT_TRUE (pumpUntil ([&] { return cues->cueButtons[k]->cueSet && cues->clearButtons[k]->cueSet; }, 3000))
        << "the buttons light once the cue is set";

    press (*cues->clearButtons[k]);
    ASSERT_TRUE (pumpUntil ([&] { return playerAt (0).cuePoints[k] == -1.0f; }, 3000)) << "the clear button clears it";
    EXPECT_TRUE (pumpUntil ([&] { return ! cues->cueButtons[k]->cueSet && ! cues->clearButtons[k]->cueSet; }, 3000));

    // The player goes while the panel shows its cues: the panel lets go of it safely.
    cues.reset();
}

namespace
{
/** Counts the paints of an area of the screen: a see-through, click-through component laid over
    it is painted whenever anything under it is. */
struct PaintCounter : juce::Component
{
    PaintCounter() { setInterceptsMouseClicks (false, false); }
    void paint (juce::Graphics&) override { ++paints; }
    int paints = 0;
};
} // namespace

TEST_F (DeckPlaysTest, AOneShotThatEndsShowsStoppedOnTheLaunchButtonAndThePad)
{
    loadTrack (0.3);
    auto& player = playerAt (0);
    ASSERT_FALSE (player.isLooping());

    SamplePlayerUI panel (&player);
    window.addAndMakeVisible (panel);
    panel.setBounds (620, 200, 300, 180);
    auto& launch = panel.getLaunchButton();
    PaintCounter launchArea;
    panel.addAndMakeVisible (launchArea);
    launchArea.setBounds (launch.getBounds());
    auto& pad = *pads->getPad (0);
    const auto base = launch.findColour (skinColour01);

    const auto centre = pointer.pixelOf (launch, launch.getLocalBounds().getCentre());
    pointer.press (centre);
    runAudio (4);
    pointer.release (centre);
    runAudio (4);
    ASSERT_TRUE (playerSounds()) << "the launch button starts the clip";
    EXPECT_EQ (launch.iconIndex(), PlayerStateIcon::playingIcon);
    EXPECT_EQ (pad.iconIndex(), PlayerStateIcon::playingIcon);
    EXPECT_GT (launch.faceColour (base).getSaturation(), 0.3f) << "a playing clip lights the face green";

    // The clip and the tail a one-shot keeps after it run out as an audio device would run them;
    // the paints counted from the moment the player's state says stopped are the screen's.
    int paintsWhenStopped = -1;
    for (int block = 0; block < 2000 && paintsWhenStopped < 0; ++block)
    {
        process (512);
        if (player.playerState.load() == SamplePlayer::loadedState)
            paintsWhenStopped = launchArea.paints;
        if (block % 8 == 0)
            pumpMessages (1);
    }
    ASSERT_GE (paintsWhenStopped, 0) << "the clip never ended";

    EXPECT_TRUE (pumpUntil ([&] { return launchArea.paints > paintsWhenStopped; }, 3000))
        << "the launch button is not drawn again once the clip has ended";
    EXPECT_EQ (launch.iconIndex(), PlayerStateIcon::stoppedIcon);
    EXPECT_LT (launch.faceColour (base).getSaturation(), 0.1f) << "the face is no longer green";
    EXPECT_EQ (pad.iconIndex(), PlayerStateIcon::stoppedIcon);
}
