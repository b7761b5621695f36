// The deck's controls and its speed engine, driven block by block as the master block does.

#include "processor/ProcessorFixture.h"

#include <cmath>

using rondivo::test::ProcessorFixture;

namespace
{
class DeckTest : public ProcessorFixture
{
protected:
    /** Runs the speed engine for blocks of n samples and returns the last array's end value. */
    float spin (int blocks, int n)
    {
        for (int b = 0; b < blocks; ++b)
            deck().computeSpeed (n);
        return deck().speedArray.empty() ? 0.0f : deck().speedArray.back();
    }

    void set (int index, float plain) { deckParam (index).setParamValue (plain); }
};
} // namespace

TEST_F (DeckTest, NewDeckHasItsControlsInOrderWithTheirStartValues)
{
    struct Case { int index; const char* id; const char* name; float value; };
    const Case cases[] = {
        { Turntable::playIndex, "Play", "Play", 1.0f },
        { Turntable::syncIndex, "syncTrigger", "Sync", 0.0f },
        { Turntable::slipModeIndex, "slipMode", "Sync Lock", 1.0f },
        { Turntable::playSpeedIndex, "Play Speed", "Play Speed", 0.0f },
        { Turntable::scratchIndex, "freqTarget", "Scratch", 1.0f },
        { Turntable::useTicksIndex, "Use Ticks", "Use Ticks", 1.0f },
        { Turntable::tempoShiftIndex, "Tempo Shift", "Tempo Shift", 1.0f },
        { Turntable::pitchShiftIndex, "Pitch Shift", "Pitch Shift", 1.0f },
        { 14, "Cue1", "1", 0.0f },
        { 29, "Clear Cue8", "X", 0.0f },
        { 33, "Slice 1", "1", 0.0f },
        { Turntable::sensitivityIndex, "Sensitivity", "Sensitivity", 100.0f },
        { 42, "Friction", "Friction", 0.5f },
    };
    ASSERT_EQ (deck().getNumParams(), 43);
    for (auto& c : cases)
    {
        auto* p = deck().getMidiParam (c.index);
        ASSERT_NE (p, nullptr) << c.index;
        EXPECT_EQ (p->getParameterID(), c.id) << c.index;
        EXPECT_EQ (p->getName (32), c.name) << c.index;
        EXPECT_FLOAT_EQ (p->getPlainValue(), c.value) << c.id;
    }
    EXPECT_FLOAT_EQ (deck().FreqShift.getPlainValue(), 1.0f);
    EXPECT_FLOAT_EQ (deck().currentSpeed.value, 1.0f);
    EXPECT_EQ (deck().effectsHost->displayName, "Turntable 1");

    // Defaults differ from start values where a reset must mean "off" or "no shift".
    EXPECT_FLOAT_EQ (deckParam (Turntable::slipModeIndex).getDefaultValue(), 0.0f);
    EXPECT_FLOAT_EQ (deckParam (Turntable::playSpeedIndex).getNormalisableRange().convertFrom0to1 (
                         deckParam (Turntable::playSpeedIndex).getDefaultValue()), 0.0f);

    // The speed control snaps to semitones of a chromatic scale, over the same -12..12 the host sees.
    const auto& speed = *deckParam (Turntable::playSpeedIndex).pvo;
    EXPECT_EQ (speed.pitchScale, 0xfff);
    EXPECT_EQ (speed.activeType, (int) QuantizeType::pitch);
    EXPECT_EQ (speed.units, "semis");
    EXPECT_FLOAT_EQ (deckParam (Turntable::playSpeedIndex).getNormalisableRange().start, -12.0f);
    EXPECT_FLOAT_EQ (deckParam (Turntable::playSpeedIndex).getNormalisableRange().end, 12.0f);
}

TEST_F (DeckTest, PlaysAtUnitySpeedAtEverySampleRate)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        prepare (rate, 512);
        const int blocks = (int) (2.0 * rate / 512); // two seconds
        spin (blocks, 512);
        for (float v : deck().speedArray)
            ASSERT_NEAR (v, 1.0f, 1.0e-4f) << rate;
        EXPECT_NEAR (deck().currentSpeed.value, 1.0f, 1.0e-4f) << rate;
        EXPECT_NEAR (deck().FreqShift.getPlainValue(), 1.0f, 1.0e-4f) << rate;
    }
}

TEST_F (DeckTest, ADeckAtASteadySpeedTellsItsShownSpeedOnlyWhenItChanges)
{
    // Each telling brings the value's record up to date on the message thread: a deck running on
    // at rest must not post that every block.
    spin ((int) (2.0 * 44100.0 / 512), 512);
    ASSERT_NEAR (deck().FreqShift.getPlainValue(), 1.0f, 1.0e-4f);
    const auto toldAt = deck().FreqShift.lastChangeMs.load();
    juce::Thread::sleep (20); // a telling now would carry a later time
    spin (50, 512);
    EXPECT_EQ (deck().FreqShift.lastChangeMs.load(), toldAt);

    // A change of speed is still told: the motor stops and the deck slows down.
    set (Turntable::playIndex, 0.0f);
    spin (4, 512);
    EXPECT_NE (deck().FreqShift.lastChangeMs.load(), toldAt);
    EXPECT_NEAR (deck().FreqShift.getPlainValue(), deck().speedArray.back(), 1.0e-4f);
}

TEST_F (DeckTest, MotorAndHandSetTheTargetSpeed)
{
    spin (200, 512); // settle at 1.0

    // Play off, friction 0.5: each block's target is half way from the last ramp value to 0.
    set (Turntable::playIndex, 0.0f);
    deck().computeSpeed (512);
    for (int b = 0; b < 4; ++b)
    {
        const double last = deck().lastSpeed;
        deck().computeSpeed (512);
        EXPECT_NEAR (deck().targetSpeed, 0.5 * last, 1.0e-6) << b;
    }

    // Fast wind: "FF" wins over "Rew".
    set (Turntable::ffIndex, 1.0f);
    set (Turntable::rewIndex, 1.0f);
    deck().computeSpeed (512);
    EXPECT_DOUBLE_EQ (deck().targetSpeed, 4.0);
    set (Turntable::ffIndex, 0.0f);
    deck().computeSpeed (512);
    EXPECT_DOUBLE_EQ (deck().targetSpeed, -4.0);
    set (Turntable::rewIndex, 0.0f);
    set (Turntable::playIndex, 1.0f);

    // Hand on the platter: Sensitivity/200 x Scratch x play while touched, 0 when let go.
    deck().mouseHold = true;
    set (Turntable::touchIndex, 1.0f);
    set (Turntable::scratchIndex, 2.0f);
    deck().computeSpeed (512);
    EXPECT_DOUBLE_EQ (deck().targetSpeed, 1.0);
    set (Turntable::touchIndex, 0.0f);
    deck().computeSpeed (512);
    EXPECT_DOUBLE_EQ (deck().targetSpeed, 0.0);
    deck().mouseHold = false;
}

TEST_F (DeckTest, DisabledDeckSpinsDownAndDropsSync)
{
    spin (200, 512);
    set (Turntable::syncIndex, 1.0f);
    deck().enabledParam.setParamValue (0.0f);
    for (int b = 0; b < 3; ++b)
    {
        const double start = deck().currentSpeed.value;
        deck().computeSpeed (512);
        EXPECT_NEAR (deck().targetSpeed, start * (1.0 - 0.1 * 0.5), 1.0e-6);
    }
    EXPECT_FLOAT_EQ (deckParam (Turntable::syncIndex).getPlainValue(), 0.0f);
}

TEST_F (DeckTest, HistoryKeepsTheLatestFourHundredValues)
{
    EXPECT_TRUE (deck().historyCopy().empty());
    spin (100, 512); // 1600 values offered
    EXPECT_EQ (deck().speedHistory.size(), Turntable::maxHistory);
    EXPECT_EQ (deck().historyCopy(), deck().speedHistory) << "the views see what the block published";

    // A block longer than the whole history keeps its own latest values, oldest first.
    set (Turntable::playIndex, 0.0f);
    spin (1, 512 * 40);
    const auto copy = deck().historyCopy();
    ASSERT_EQ (copy.size(), Turntable::maxHistory);
    EXPECT_EQ (copy.back(), deck().speedArray[(size_t) (512 * 40 - Turntable::historyStride)]);
    EXPECT_GE (copy.front(), copy.back()) << "winding down";
    deck().computeSpeed (0);
    EXPECT_TRUE (deck().speedArray.empty());
}

TEST_F (DeckTest, SyncLockTurnsSyncOnAtTheNextTwoBeatBoundary)
{
    // 120 bpm, 4/4 at 44.1 kHz: an eighth of a bar is 11025 samples of near-normal play.
    spin (200, 512);
    ASSERT_FLOAT_EQ (deckParam (Turntable::slipModeIndex).getPlainValue(), 1.0f);
    set (Turntable::syncIndex, 0.0f);

    setHost (120.0, 4, 0.5);
    deck().computeSpeed (512);
    deck().normalRunSamples = 0.0f;
    for (int b = 0; b < 30; ++b) // inside the same two beats: no change
    {
        setHost (120.0, 4, 0.5 + b * 0.02);
        deck().computeSpeed (512);
    }
    EXPECT_FLOAT_EQ (deckParam (Turntable::syncIndex).getPlainValue(), 0.0f);

    setHost (120.0, 4, 2.01);
    deck().computeSpeed (512);
    EXPECT_FLOAT_EQ (deckParam (Turntable::syncIndex).getPlainValue(), 1.0f);
}

TEST_F (DeckTest, SyncLockWaitsForEnoughNormalPlay)
{
    spin (200, 512);
    set (Turntable::syncIndex, 0.0f);
    setHost (120.0, 4, 1.9);
    deck().computeSpeed (512);
    deck().normalRunSamples = 0.0f;
    setHost (120.0, 4, 2.01); // boundary, but only 512 samples of normal play
    deck().computeSpeed (512);
    EXPECT_FLOAT_EQ (deckParam (Turntable::syncIndex).getPlainValue(), 0.0f);
}

TEST_F (DeckTest, NonFiniteControlsNeverReachTheSpeed)
{
    spin (50, 512);
    deck().mouseHold = true;
    set (Turntable::touchIndex, 1.0f);
    deckParam (Turntable::scratchIndex).pvo->value = std::numeric_limits<float>::quiet_NaN();
    spin (5, 512);
    deck().mouseHold = false;
    deckParam (Turntable::scratchIndex).pvo->value = 1.0f;
    set (Turntable::touchIndex, 0.0f);
    spin (400, 512);
    for (float v : deck().speedArray)
        ASSERT_TRUE (std::isfinite (v));
    EXPECT_NEAR (deck().speedArray.back(), 1.0f, 1.0e-3f);
}

TEST_F (DeckTest, LoopRollJumpsEveryPlayingPlayerAtTheExactSample)
{
    // 120 bpm, 4/4, 44.1 kHz: a quarter bar is 22050 samples.
    spin (200, 512);
    playLoop (0, 100000);
    playLoop (2, 100000);
    auto& d = deck();
    d.rollLength = 22050.0;
    d.rollPosition = 22050.0 - 100.5; // crossed at sample 100 of the next block at speed 1

    auto* p0 = processor->player (0);
    auto* p2 = processor->player (2);
    ASSERT_TRUE (p0->isPlaying());
    p0->shifter.playPosition = 30000.0f;
    p2->shifter.playPosition = 10000.0f; // wraps backwards round the clip

    d.computeSpeed (512);

    // A player moves by its own tempo times the roll length.
    const float step0 = p0->valueOf (SamplePlayer::tempoIndex) * 22050.0f;
    const float step2 = p2->valueOf (SamplePlayer::tempoIndex) * 22050.0f;
    struct Case { SamplePlayer* player; float target; };
    for (auto c : { Case { p0, 30000.0f - step0 }, Case { p2, 10000.0f - step2 + 100000.0f } })
    {
        ASSERT_EQ (c.player->shifter.getNumQueuedJumps(), 1);
        const auto& jump = c.player->shifter.getJumpQueue().getReference (0);
        EXPECT_FLOAT_EQ (jump.position, c.target);
        EXPECT_FLOAT_EQ (jump.offset, 100.0f);
        EXPECT_FLOAT_EQ (jump.gain, 1.0f);
    }
    EXPECT_EQ (processor->player (1)->shifter.getNumQueuedJumps(), 0); // not playing
    EXPECT_GE (d.rollPosition, 0.0);
    EXPECT_LT (d.rollPosition, d.rollLength);
}
