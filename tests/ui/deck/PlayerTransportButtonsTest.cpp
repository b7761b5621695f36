// The player's transport buttons: lit faces and icons that follow the player, and the launch
// button's colour, blink and state icon.

#include "PlayerScreenFixture.h"
#include "ui/deck/PlayerStateIcon.h"
#include "ui/deck/PlayerTransportButtons.h"
#include "ui/deck/SamplerPad.h"

namespace
{
using rondivo::test::paintInto;
using rondivo::test::paintedPixels;
using rondivo::test::samePixels;

// Four small buttons and a launch button are built on the parameters of player 0 and then
// questioned or painted directly, so no window is needed. Tests bring the player into a state,
// through its own calls or by writing playerState, and compare what the buttons report. The
// members are public because the case tables hold lambdas that reach them through a
// TransportButtonsTest reference, which protected access would not allow from a test body.
class TransportButtonsTest : public rondivo::test::PlayerScreenFixture
{
public:
    void SetUp() override
    {
        PlayerScreenFixture::SetUp();
        player = &playerAt (0);
        // The order of this list fixes the positions in the buttons array: play 0, stop 1, record
        // 2, stack 3. The accessors below index by these numbers, so both must change together.
        for (int index : { SamplePlayer::playIndex, SamplePlayer::stopIndex, SamplePlayer::recordIndex, SamplePlayer::stackIndex })
        {
            PlayerStateButton* b = nullptr;
            auto* param = player->param (index);
            switch (index)
            {
                case SamplePlayer::playIndex:   b = new PlayButton (param); break;
                case SamplePlayer::stopIndex:   b = new StopButton (param); break;
                case SamplePlayer::recordIndex: b = new RecButton (param); break;
                default:                        b = new StackButton (param); break;
            }
            b->setPlayer (player);
            b->setBounds (0, 0, 20, 20);
            root.addAndMakeVisible (b);
            buttons.add (b);
        }
        launch = std::make_unique<LaunchButton> (player->param (SamplePlayer::launchIndex));
        launch->setPlayer (player);
        launch->setBounds (0, 0, 60, 60);
        root.addAndMakeVisible (*launch);
    }

    // Some tests call this and SetUp() again between cases, so it has to leave nothing behind that
    // a second SetUp() would trip over. The buttons go first because they refer to parameters of
    // the processor.
    void TearDown() override
    {
        launch.reset();
        buttons.clear();
        PlayerScreenFixture::TearDown();
    }

    PlayerStateButton& play() { return *buttons[0]; }
    PlayerStateButton& stop() { return *buttons[1]; }
    PlayerStateButton& rec() { return *buttons[2]; }
    PlayerStateButton& stack() { return *buttons[3]; }

    // The single block lets the player take up the loop before a test looks at it. A failed ASSERT
    // here returns from this helper only, and the calling test carries on.
    void startLoop()
    {
        playLoop (0, 44100);
        process (512);
        ASSERT_TRUE (player->isPlaying());
    }

    // Calls paint() straight on the component, so the buttons may all lie on top of each other in
    // the root without showing up in one another's images.
    juce::Image paintButton (juce::Component& b) { return paintInto (b.getWidth(), b.getHeight(), [&b] (juce::Graphics& g) { b.paint (g); }); }

    SamplePlayer* player = nullptr;
    juce::OwnedArray<PlayerStateButton> buttons;
    std::unique_ptr<LaunchButton> launch;
};
} // namespace

TEST_F (TransportButtonsTest, SmallButtonsShowThePlayersState)
{
    // The two flags are independent: while recording, the record button is unlit yet shows its
    // on-icon, and an idle record button is lit with its normal icon.
    struct Expect { bool lit, onIcon; };
    struct Case
    {
        const char* name;
        std::function<void (TransportButtonsTest&)> arrange;
        Expect play, stop, rec, stack;
    };
    // Play and stop are opposites in each row. Stack changes only when pass-through and playing
    // come together: the stopped pass-through row expects the same as the empty one. The lambdas
    // read t.player when they run, so they see the player of the latest SetUp().
    const Case cases[] = {
        { "empty", [] (TransportButtonsTest&) {},
          { false, false }, { true, true }, { true, false }, { true, false } },
        { "playing a loop", [] (TransportButtonsTest& t) { t.startLoop(); },
          { true, true }, { false, false }, { true, false }, { true, false } },
        { "recording", [] (TransportButtonsTest& t) { t.player->recordNewClip(); },
          { false, false }, { true, true }, { false, true }, { true, false } },
        { "pass-through, playing", [] (TransportButtonsTest& t) { t.startLoop(); t.player->playerState = SamplePlayer::stackingState; },
          { true, true }, { false, false }, { true, false }, { false, true } },
        { "pass-through, stopped", [] (TransportButtonsTest& t) { t.fillClip (0, 4410); t.player->playerState = SamplePlayer::stackingState; },
          { false, false }, { true, true }, { true, false }, { true, false } },
    };

    for (const auto& c : cases)
    {
        // Each case gets a new processor, so no clip or state carries over from the row before.
        // The button pointers in checks have to be taken after this, since the old buttons are
        // deleted.
        TearDown();
        SetUp();
        c.arrange (*this);
        SCOPED_TRACE (c.name);
        const std::pair<PlayerStateButton*, Expect> checks[] = { { &play(), c.play }, { &stop(), c.stop }, { &rec(), c.rec }, { &stack(), c.stack } };
        for (auto& [button, expect] : checks)
        {
            EXPECT_EQ (button->isLit(), expect.lit) << button->getName();
            EXPECT_EQ (button->showsOnIcon(), expect.onIcon) << button->getName();
        }
    }
}

TEST_F (TransportButtonsTest, RecordFaceAndIconChangeWhileRecording)
{
    const auto idle = paintButton (rec());
    player->recordNewClip();
    ASSERT_TRUE (player->recording);
    const auto recording = paintButton (rec());
    EXPECT_FALSE (samePixels (idle, recording));

    // The on-icon really is what shows: without it the recording face is bare.
    auto* value = rec().getMidiParam()->getSharedValue();
    // The path belongs to the parameter's shared value rather than to the button, so it is kept
    // here and put back after the comparison.
    const auto onIcon = value->onIconPath;
    value->onIconPath.clear();
    EXPECT_FALSE (samePixels (recording, paintButton (rec())));
    value->onIconPath = onIcon;
}

TEST_F (TransportButtonsTest, TinyButtonsHaveNoFaceButKeepTheirIcon)
{
    // A pixel count cannot tell face from icon. The Stack checks below settle it: zero pixels at 9
    // wide rules out a face, and the same state at 20 wide paints one.
    rec().setBounds (0, 0, 9, 20);
    EXPECT_GT (paintedPixels (paintButton (rec())), 0);

    // Stack has no on-icon: playing in pass-through, a tiny Stack button draws nothing at all.
    startLoop();
    player->playerState = SamplePlayer::stackingState;
    stack().setBounds (0, 0, 9, 20);
    EXPECT_EQ (paintedPixels (paintButton (stack())), 0);
    stack().setBounds (0, 0, 20, 20);
    EXPECT_GT (paintedPixels (paintButton (stack())), 0) << "the dim face";
}

TEST_F (TransportButtonsTest, LaunchIconFollowsTheState)
{
    struct Case
    {
        const char* name;
        std::function<void (TransportButtonsTest&)> arrange;
        int icon;
    };
    // No block runs after most of these arrangements, so they write playerState by hand;
    // startLoop() runs a block itself. The two stopped rows with a clip differ only in the looping
    // flag, which moves the icon from 8 to 22.
    const Case cases[] = {
        { "empty", [] (TransportButtonsTest&) {}, 11 },
        { "empty, armed", [] (TransportButtonsTest& t) { t.player->armToRec = true; }, 3 },
        { "loaded, stopped", [] (TransportButtonsTest& t) { t.fillClip (0, 4410); t.player->playerState = SamplePlayer::loadedState; }, 8 },
        { "playing a loop", [] (TransportButtonsTest& t) { t.startLoop(); }, 24 },
        { "looping, stopped", [] (TransportButtonsTest& t) { t.fillClip (0, 4410); t.player->setLooping (true); t.player->playerState = SamplePlayer::loadedState; }, 22 },
        { "recording", [] (TransportButtonsTest& t) { t.player->recordNewClip(); t.player->playerState = SamplePlayer::recordingState; }, 4 },
        { "one-shot playing", [] (TransportButtonsTest& t) { t.fillClip (0, 44100); t.player->play (0); t.player->playerState = SamplePlayer::oneShotState; }, 10 },
    };
    for (const auto& c : cases)
    {
        TearDown();
        SetUp();
        c.arrange (*this);
        EXPECT_EQ (launch->iconIndex(), c.icon) << c.name;
    }
}

TEST_F (TransportButtonsTest, LaunchAndPadShowTheSameStateBeforeAndAfterTheNextBlock)
{
    // The screens paint between blocks, and a host may pass none for a while: the state the
    // player's last block stored lags behind what the player does.
    SamplerPad pad (player);
    pad.setBounds (0, 0, 80, 70);
    root.addAndMakeVisible (pad);
    struct Case
    {
        const char* name;
        std::function<void (TransportButtonsTest&)> arrange;
        int icon;
    };
    const Case cases[] = {
        { "recording a new clip", [] (TransportButtonsTest& t) { t.player->recordNewClip(); }, PlayerStateIcon::recordingIcon },
        { "playing a loop", [] (TransportButtonsTest& t) { t.startLoop(); }, PlayerStateIcon::loopPlayingIcon },
    };
    // The fixture is not rebuilt between these cases, because the pad holds the player and a
    // TearDown() would delete it underneath. Clearing the player and running one block resets it
    // instead.
    for (const auto& c : cases)
    {
        c.arrange (*this);
        EXPECT_EQ (launch->iconIndex(), c.icon) << c.name << ", before the next block";
        EXPECT_EQ (pad.iconIndex(), c.icon) << c.name << ", before the next block";
        for (int i = 0; i < 4; ++i)
            process (512);
        EXPECT_EQ (launch->iconIndex(), c.icon) << c.name;
        EXPECT_EQ (pad.iconIndex(), c.icon) << c.name;
        player->clear();
        process (512);
    }
}

TEST_F (TransportButtonsTest, PassThroughOneShotMarksTheSharedLoopIconDarkRed)
{
    fillClip (0, 44100);
    player->play (0);
    player->playerState = SamplePlayer::stackingState;
    ASSERT_FALSE (player->isLooping());
    // Icon 24 is also what a playing loop shows, so only the stroke colour tells the two apart.
    // Nothing is painted in this test, so the colour must already be on the skin's icon once
    // iconIndex() has returned.
    EXPECT_EQ (launch->iconIndex(), 24);
    EXPECT_EQ (skin.skinIcon24.getStrokeFill().colour, juce::Colours::darkred);
}

TEST_F (TransportButtonsTest, WaitingPlayerWithoutPlayHeadBlinksEvery300Ms)
{
    // A player that no host has given a play head.
    SamplePlayer lone;
    launch->setPlayer (&lone);
    player = &lone;
    juce::uint32 now = 1000;
    // The replaced clock lets the test step through the blink without waiting in real time.
    launch->clock = [&now] { return now; };
    ASSERT_EQ (player->getPlayHead(), nullptr);
    player->playerState = SamplePlayer::changingState;
    const auto base = launch->findColour (skinColour01);

    // This call comes first because it stamps the blink start with the clock's current value,
    // 1000, from which the steps below are counted.
    EXPECT_EQ (launch->faceColour (base), base);
    EXPECT_TRUE (launch->isTimerRunning());
    EXPECT_EQ (launch->getBlinkStart(), 1000u);

    // The face is lit in odd periods of 300 ms since the start: 1299 is 299 ms in, period 0,
    // unlit; 1300 and 1599 fall in period 1, lit; 1600 opens period 2, unlit; 1900 opens period 3,
    // lit.
    const std::pair<juce::uint32, bool> steps[] = { { 1299, false }, { 1300, true }, { 1599, true }, { 1600, false }, { 1900, true } };
    for (auto [t, lit] : steps)
    {
        now = t;
        EXPECT_EQ (launch->faceColour (base), lit ? juce::Colours::lightgreen.withAlpha ((juce::uint8) 0x80) : base) << t;
    }

    // The clock still stands at 1900, a lit step, so this shows that recording takes precedence
    // over the green blink.
    player->recording = true;
    EXPECT_EQ (launch->faceColour (base), juce::Colours::darkred.withAlpha ((juce::uint8) 0xb2));
    player->recording = false;

    launch->timerCallback();
    EXPECT_TRUE (launch->isTimerRunning()) << "state 7 keeps blinking";
    player->playerState = SamplePlayer::loadedState;
    // The callback is called by hand, and it is the one that stops the timer once the player has
    // left the waiting state.
    launch->timerCallback();
    EXPECT_FALSE (launch->isTimerRunning());
    EXPECT_EQ (launch->faceColour (base), player->getStateColour());
    // The local player dies at the end of this body, while the launch button lives until
    // TearDown(), so the link is cut here.
    launch->setPlayer (nullptr);
}

TEST_F (TransportButtonsTest, WaitingPlayerWithPlayHeadBlinksOnOddQuarterNotes)
{
    juce::uint32 now = 0;
    launch->clock = [&now] { return now; };
    player->playerState = SamplePlayer::changingState;
    ASSERT_NE (player->getPlayHead(), nullptr);
    const auto base = launch->findColour (skinColour01);

    // The whole part of the position decides: 1.99 gives 1, odd and lit, and 2.0 gives 2, unlit.
    // The negative case pins rounding toward zero: -1.5 gives -1, which is odd, whereas rounding
    // down would give -2 and an unlit face.
    const std::pair<double, bool> positions[] = { { 0.0, false }, { 1.0, true }, { 1.99, true }, { 2.0, false }, { 7.5, true }, { -1.5, true } };
    for (auto [ppq, lit] : positions)
    {
        setHost (120.0, 4, ppq);
        for (juce::uint32 t : { 0u, 300u, 900u })
        {
            now = t; // the clock plays no part while the host gives a position
            EXPECT_EQ (launch->faceColour (base) != base, lit) << ppq << " at " << t;
        }
    }
}

TEST_F (TransportButtonsTest, LaunchIsARoundFaceInItsSquare)
{
    const auto outline = launch->shape();
    // One pixel stays free on each side of the 60 pixel square, leaving a circle of radius 29
    // around (30, 30). The point (4, 4) is about 36.8 from the centre and so outside, while (30,
    // 5) is about 25 away and gets painted.
    EXPECT_NEAR (outline.getBounds().getX(), 1.0f, 0.01f);
    EXPECT_NEAR (outline.getBounds().getWidth(), 58.0f, 0.01f);
    EXPECT_TRUE (outline.contains (30.0f, 30.0f));
    EXPECT_FALSE (outline.contains (4.0f, 4.0f)) << "the corners are round";

    const auto image = paintButton (*launch);
    EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0);
    EXPECT_GT (image.getPixelAt (30, 5).getAlpha(), 0);
}
