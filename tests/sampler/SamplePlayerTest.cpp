/*
 * Drives a SamplePlayer block by block and compares its output and fields with numbers worked out
 * by hand. The fixture freezes the parameter clock, sets a host position, prepares a player and
 * links a deck stub to it. A test typically loads a clip whose samples follow from their index,
 * sets parameters or queues timed presses, then runs blocks. The host position sits in shared
 * data, so it must be set before the block meant to see it. Results from the helper or the message
 * loop have to be waited for or pumped before they are checked.
 */
#include "sampler/SamplePlayer.h"
#include "sampler/SamplePlayerAdaptors.h"
#include "framework/EffectHost.h"
#include "params/ParamClock.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
// The clip lengths below rest on this rate: at 120 bpm a beat is 22050 samples and a 4/4 measure
// 88200. Changing it invalidates most of the expected values.
constexpr double rate = 44100.0;
constexpr int block = 512;
/** The reader zeroes samples beyond +-100, so the ramp source is scaled down. */
constexpr float rampScale = 1.0e-4f;

// Stands in for the turntable, with plain fields a test can change between blocks. By default it
// is untouched, at full friction, speed 1 and no transposition, so it does not alter playback on
// its own.
struct FakeDeck : LinkedDeck
{
    // Handed out as a bare pointer without a length, so it has to hold at least one value per
    // sample of the longest block; 8192 leaves ample room over 512.
    std::vector<float> speed = std::vector<float> (8192, 1.0f);
    bool touched = false;
    float friction = 1.0f, playSpeed = 0.0f;

    const float* getSpeedArray() const noexcept override { return speed.data(); }
    bool isTouched() const noexcept override { return touched; }
    float getFriction() const noexcept override { return friction; }
    float getPlaySpeedSemitones() const noexcept override { return playSpeed; }
    // Overwrites the values in place without resizing, so a pointer already obtained from
    // getSpeedArray stays valid.
    void setSpeed (float s) { std::fill (speed.begin(), speed.end(), s); }
};

/** Waits (without running the message loop) until the player's loop finishing job is done. */
bool waitForLoopFinished (SamplePlayer& player, int timeoutMs = 5000)
{
    // The timeout counts sleeps of at least 1 ms, so the real wait can exceed timeoutMs. It
    // returns false if the job is still running when the count is used up.
    for (int waited = 0; player.loopRecorder->isFinishing() && waited < timeoutMs; ++waited)
        juce::Thread::sleep (1);
    return ! player.loopRecorder->isFinishing();
}

// Nothing here advances this value, so code that reads ParamClock sees time standing still and
// results do not depend on how fast the test machine runs.
juce::uint32 fakeNow = 100000;
juce::uint32 fakeClock() { return fakeNow; }

struct SamplePlayerTest : ::testing::Test
{
    // Refers to the one process-wide instance, so setHost writes to the same play head that the
    // player was given.
    juce::SharedResourcePointer<MySharedData> shared;
    std::unique_ptr<SamplePlayer> player;
    FakeDeck deck;
    juce::AudioBuffer<float> live { 2, block };
    juce::MidiBuffer midi;

    // The clock source and host position are in place before the player is constructed, so its
    // constructor and prepareToPlay already see the test's values.
    void SetUp() override
    {
        ParamClock::setSource (&fakeClock);
        setHost (120.0, 4, 0.0, true);
        player = std::make_unique<SamplePlayer>();
        player->setPlayHead (&shared->playHead);
        player->prepareToPlay (rate, block);
        player->linkedTurntable = &deck;
        live.clear();
    }

    // Members are destroyed in reverse order, which would take the deck away before the player
    // holding a pointer to it. Resetting the player here avoids that, and also ends it before the
    // fake clock is removed.
    void TearDown() override
    {
        player.reset();
        ParamClock::setSource (nullptr);
    }

    // Starts from the default position each time, so nothing carries over from an earlier call.
    // The numerator counts quarter notes, as the denominator is fixed at 4, and ppq is also in
    // quarter notes.
    void setHost (double bpm, int numerator, double ppq, bool isPlaying)
    {
        auto p = CustomPlayHead::defaultPosition();
        p.setBpm (bpm);
        p.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, 4 });
        p.setPpqPosition (ppq);
        p.setIsPlaying (isPlaying);
        shared->playHead.setPosition (p);
    }

    // Fills both channels with value(i). The samples are computed before the lock is taken, so
    // clipLock is held only for the copy, which may reallocate the buffer while another thread is
    // rendering.
    void loadClip (int length, std::function<float (int)> value)
    {
        juce::AudioBuffer<float> b (2, length);
        for (int i = 0; i < length; ++i)
            for (int c = 0; c < 2; ++c)
                b.setSample (c, i, value (i));
        const juce::ScopedLock sl (player->clip->clipLock);
        player->clip->buffer.makeCopyOf (b);
    }

    // Returns a reference to the player's own output buffer, not a copy. Take the samples you need
    // before the next call if they are to be compared across blocks.
    juce::AudioBuffer<float>& process (int n = block)
    {
        // Resizes only when the length differs, so repeated calls with the same n do not allocate
        // here; the allocation test depends on that.
        if (live.getNumSamples() != n)
            live.setSize (2, n, true, true);
        player->processBlock (live, midi);
        return player->outputNode.nodeBuffer;
    }

    // Queues a value at a sample offset from the start of the next block, then stores it as the
    // current value too. The offset may be negative, meaning the press happened before that block
    // began.
    void press (int index, float value, double sampleTime)
    {
        auto* p = player->param (index);
        p->pvo->addRealTimePoint (value, (float) sampleTime);
        p->pvo->value = value;
    }
};
} // namespace

TEST_F (SamplePlayerTest, FreshPlayerHasItsParametersInOrder)
{
    struct Case { int index; const char* id; float value; };
    const Case cases[] = {
        { 0, "Launch", 0.0f }, { 1, "Record", 0.0f }, { 2, "Play", 0.0f }, { 3, "Stop", 0.0f },
        { 4, "Stack", 0.0f }, { 5, "Clear", 0.0f }, { 6, "Cue1", 0.0f }, { 13, "Cue8", 0.0f },
        { 14, "ClearCue1", 0.0f }, { 21, "ClearCue8", 0.0f }, { 22, "Volume", -1.0f }, { 24, "Mute", 0.0f },
        { 26, "StackDecay", 0.0f }, { 31, "Tempo", 1.0f }, { 32, "PitchSemis", 0.0f }, { 33, "Speed", 0.0f },
        { 34, "Freq", 1.0f }, { 35, "syncedLength_Measures", 1.0f }, { 36, "SliceTrigger", 0.0f },
        { 37, "SliceLength", 0.25f }, { 39, "Resync", 0.0f }, { 40, "SyncPosition", 0.0f }, { 41, "SyncLock", 1.0f },
    };
    for (auto& c : cases)
    {
        auto* p = player->param (c.index);
        ASSERT_NE (p, nullptr) << c.index;
        EXPECT_EQ (p->learnerId.toString(), c.id) << c.index;
        // A negative expected value, as given for Volume, means that only the id is checked.
        if (c.value >= 0.0f)
        {
            EXPECT_FLOAT_EQ (p->getPlainValue(), c.value) << c.id;
        }
    }
    // One past the last valid index must give null rather than read beyond the list.
    EXPECT_EQ (player->param (SamplePlayer::numPlayerParams), nullptr);

    EXPECT_EQ (player->cuePoints, juce::Array<float> ({ 0.0f, 0.25f, 0.5f, 0.75f, -1.0f, -1.0f, -1.0f, -1.0f }));
    EXPECT_EQ (player->playMode.load(), SamplePlayer::oneShotMode);
    EXPECT_EQ (player->entranceType, 1);
    EXPECT_FLOAT_EQ (player->loopPoints[0]->getPlainValue(), 0.0f);
    EXPECT_FLOAT_EQ (player->loopPoints[1]->getPlainValue(), 0.0f);
    EXPECT_EQ (player->getName(), "Sample Player");
    EXPECT_FALSE (player->isLoaded());
    EXPECT_EQ (player->param (6)->getName (10), "1");
    EXPECT_EQ (player->param (14)->getName (10), "X");
    EXPECT_EQ (player->param (41)->getName (20), "sync lock");
    ASSERT_NE (player->unitEffects, nullptr);
    EXPECT_TRUE (player->unitEffects->getName().startsWith ("Sampler"));
    EXPECT_EQ (player->unitEffects->displayName, "Sampler " + juce::String (player->playerIndex + 1));
}

// A cue button snaps to 0 or 1, so 0.7 is stored as 1 and 0.3 as 0. The clear-cue button is not
// snapped and keeps 0.7, just as the decay keeps 0.4.
TEST_F (SamplePlayerTest, ButtonsSnapWhileContinuousControlsKeepTheirValue)
{
    struct Case { int index; float set, stored; };
    const Case cases[] = {
        { SamplePlayer::stackDecayIndex, 30.0f, 30.0f },
        { SamplePlayer::stackDecayIndex, 0.4f, 0.4f },
        { SamplePlayer::clearCue1Index + 2, 0.7f, 0.7f },
        { SamplePlayer::cue1Index + 2, 0.7f, 1.0f },
        { SamplePlayer::cue1Index + 2, 0.3f, 0.0f },
    };
    for (auto& c : cases)
    {
        auto* p = player->param (c.index);
        p->setParamValue (c.set);
        EXPECT_FLOAT_EQ (p->getPlainValue(), c.stored) << c.index << " " << c.set;
    }
    auto* decay = player->param (SamplePlayer::stackDecayIndex);
    // Checks the shape of the range and not the stored value: the middle of the control's travel
    // must stand for 20.
    EXPECT_NEAR (decay->pvo->getFullRange().convertFrom0to1 (0.5f), 20.0f, 1.0e-3f);
}

// The expected tempos fit whole beat counts: 4 beats in 3 s give 80 bpm, 1 beat in 0.5 s gives 120
// and 16 beats in 10 s give 96. The 61 s clip yields 0, while an empty clip falls back to 120.
TEST_F (SamplePlayerTest, ImpliedTempoOfAClip)
{
    struct Case { double seconds; double bpm; };
    for (auto c : { Case { 3.0, 80.0 }, Case { 0.5, 120.0 }, Case { 10.0, 96.0 }, Case { 2.0, 120.0 }, Case { 61.0, 0.0 } })
    {
        loadClip ((int) (c.seconds * rate), [] (int) { return 0.0f; });
        EXPECT_NEAR (player->getBPM(), c.bpm, 1.0e-9) << c.seconds;
    }
    loadClip (0, [] (int) { return 0.0f; });
    EXPECT_DOUBLE_EQ (player->getBPM(), 120.0);
}

// The expected ratio is the clip's duration over the time of the requested measures, times
// 2^(semitones / 12). For example, 88200 samples last 2 s; two 4/4 measures at 120 bpm last 4 s,
// giving 0.5, and 12 semitones on one measure give 2.
TEST_F (SamplePlayerTest, SyncTempoFitsTheClipToTheHost)
{
    struct Case { int length; float measures; double bpm; int numerator; float deckSemis; double expected; };
    const Case cases[] = {
        { 88200, 1.0f, 120.0, 4, 0.0f, 1.0 },
        { 88200, 1.0f, 120.0, 4, 12.0f, 2.0 },
        { 88200, 2.0f, 120.0, 4, 0.0f, 0.5 },
        { 88200, 1.0f, 60.0, 4, 0.0f, 0.5 },
        { 66150, 1.0f, 120.0, 3, 0.0f, 1.0 },
        { 44100, 1.0f, 120.0, 1, 0.0f, 1.0 },   // 1/4 counts as two beats
    };
    for (auto& c : cases)
    {
        setHost (c.bpm, c.numerator, 0.0, true);
        loadClip (c.length, [] (int) { return 0.0f; });
        player->setLooping (true);
        player->param (SamplePlayer::syncedLengthIndex)->setParamValue (c.measures);
        deck.playSpeed = c.deckSemis;
        EXPECT_NEAR (player->calculateSyncTempo(), c.expected, 1.0e-9) << c.length << " " << c.bpm;
    }

    player->setLooping (false);
    EXPECT_DOUBLE_EQ (player->calculateSyncTempo(), 1.0);
}

// A ramp clip makes each output sample reveal the position it was read from, so an error of a
// single sample in the press time becomes measurable.
TEST_F (SamplePlayerTest, CuePressIsSampleAccurateAndPlaybackContinues)
{
    loadClip (200000, [] (int i) { return (float) i * rampScale; });
    player->cuePoints.set (1, 0.5f);   // sample 100000
    player->play (1000);
    for (int i = 0; i < 8; ++i)
        process();

    // Read before the next block runs, because this is the position from which that block's first
    // sample is taken.
    const float before = player->shifter.playPosition;
    press (SamplePlayer::cue1Index + 1, 1.0f, 100.0);
    auto& out = process();

    // The output stage's settled gain (volume and pan law) scales everything alike.
    const float stage = out.getSample (0, 0) / (before * rampScale);
    // Guards the comparison below: with a gain near zero both sides would be near zero and would
    // match whatever position was read.
    ASSERT_GT (stage, 0.1f);
    for (int i = 0; i < 100; ++i)
        ASSERT_NEAR (out.getSample (0, i), stage * (before + (float) i) * rampScale, 1.0e-4f) << i;
    // From sample 100 on: the cue's material under its fade-in, plus the fading tail of the old position.
    EXPECT_GT (out.getSample (0, 300), out.getSample (0, 99));
    // The cue takes over at offset 100, leaving 512 - 100 = 412 samples of the block to advance
    // from sample 100000.
    EXPECT_FLOAT_EQ (player->shifter.playPosition, 100000.0f + 412.0f);

    // A press 30 samples before the block is made up for: the block starts at 100030 and ends 512
    // samples later, at 100542.
    press (SamplePlayer::cue1Index + 1, 1.0f, -30.0);
    process();
    EXPECT_FLOAT_EQ (player->shifter.playPosition, 100000.0f + 30.0f + 512.0f);
}

TEST_F (SamplePlayerTest, VelocitySetsTheLaunchGain)
{
    loadClip (100000, [] (int) { return 0.1f; });
    struct Case { float velocity; float db; };
    // 80 x (v^(1/5) - 1) dB
    for (auto c : { Case { 1.0f, 0.0f }, Case { 0.5f, -10.3559f }, Case { 0.25f, -19.3714f } })
    {
        // Reads launchGain rather than the output, so fades and the output stage do not enter the
        // result. For velocity 0.5, 0.5^(1/5) is about 0.8706, and 80 x (0.8706 - 1) gives -10.356
        // dB.
        press (SamplePlayer::cue1Index, c.velocity, 0.0);
        process();
        EXPECT_NEAR (juce::Decibels::gainToDecibels (player->launchGain), c.db, 1.0e-3f) << c.velocity;
    }
}

// The gain rises linearly in decibels from -40 at standstill to 0 at speed 0.1, and the sign of
// the speed is ignored: -0.025 is a quarter of the way up, hence -30 dB. Beyond 0.1 it stays at 0
// dB.
TEST_F (SamplePlayerTest, NearStopFadeFollowsTheDeckSpeed)
{
    struct Case { float speed; float db; };
    for (auto c : { Case { 0.0f, -40.0f }, Case { 0.05f, -20.0f }, Case { 0.1f, 0.0f }, Case { -0.025f, -30.0f }, Case { 1.0f, 0.0f } })
        EXPECT_NEAR (juce::Decibels::gainToDecibels (SamplePlayer::nearStopGain (c.speed), -200.0f), c.db, 1.0e-3f) << c.speed;

    // Through the block: a constant clip read at 0.05 comes out 20 dB below its level at speed 1.
    loadClip (100000, [] (int) { return 0.5f; });
    player->play (1000);
    // Lets the entrance fade and output gain settle, so that the reference level is a steady one.
    // The clip is long enough not to run out during all these blocks.
    for (int i = 0; i < 40; ++i)
        process();
    const float atSpeedOne = process().getSample (0, block - 1);
    deck.setSpeed (0.05f);
    // Gives the level time to follow the new speed before it is measured; -20 dB is a factor of
    // 0.1.
    for (int i = 0; i < 4; ++i)
        process();
    EXPECT_NEAR (process().getSample (0, block - 1), 0.1f * atSpeedOne, 1.0e-4f);
}

// The clip holds a whole number of periods, so its end joins its start in phase and a jump at the
// wrap can only come from the player. The 500 blocks cover 256000 samples, almost three passes,
// which puts wraps well after the fade-in.
TEST_F (SamplePlayerTest, LoopedSinePlaysAcrossTheWrapWithoutAClick)
{
    // One measure at 120 bpm 4/4: 88200 samples, 882 periods of a 441 Hz sine.
    const float w = 2.0f * juce::MathConstants<float>::pi * 441.0f / (float) rate;
    loadClip (88200, [w] (int i) { return 0.5f * std::sin (w * (float) i); });
    player->entranceType = 0;
    player->setLooping (true);
    press (SamplePlayer::launchIndex, 1.0f, 0.0);

    float previous = 0.0f, largest = 0.0f;
    double ppq = 0.0;
    for (int b = 0; b < 500; ++b)
    {
        setHost (120.0, 4, ppq, true);
        // At 120 bpm there are 2 beats per second, so a block advances the host by 512 / 44100 x
        // 2, about 0.0232 quarter notes.
        ppq += block / rate * 2.0;
        auto& out = process();
        for (int i = 0; i < block; ++i)
        {
            const float v = out.getSample (0, i);
            if (b > 100)   // past the fade-in
                largest = juce::jmax (largest, std::abs (v - previous));
            previous = v;
        }
    }
    EXPECT_TRUE (player->isPlaying());
    // The steepest step between neighbouring samples of a sine of amplitude 0.5 is about 0.5 x w,
    // here 0.031. The bound adds 5 percent and assumes that the output stage does not amplify.
    EXPECT_LT (largest, 0.5f * w * 1.05f);
}

// 425 x 441 = 187425 samples are recorded, which is 2 x 88200 + 11025. The clip must be cut to two
// measures, with the 11025 extra samples mixed into its beginning instead of being lost.
TEST_F (SamplePlayerTest, LoopRecordingBecomesWholeMeasuresWithTheOvershootFolded)
{
    // 120 bpm 4/4 at 44.1 kHz: 88200 samples a measure. Start where the recording begins at sample 0.
    setHost (120.0, 4, 4.0 * 512.0 / 88200.0, true);
    player->setLooping (true);
    player->recordNewClip();
    ASSERT_TRUE (player->recording);
    ASSERT_EQ (player->recordStart, 0);

    // Two measures and an eighth: 425 blocks of 441 samples of a constant input.
    for (int b = 0; b < 425; ++b)
    {
        live.setSize (2, 441, false, false, true);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (live.getWritePointer (c), 0.25f, 441);
        player->processBlock (live, midi);
    }
    ASSERT_FLOAT_EQ (player->shifter.writePosition, 187425.0f);
    // While recording is still running, the unfinished third measure already counts as a whole
    // one; only stopping reduces the clip to two.
    EXPECT_FLOAT_EQ (player->valueOf (SamplePlayer::syncedLengthIndex), 3.0f);

    {
        // The helper folds the loop under the render lock: held here, the fold waits, and the
        // player is seen while its loop is being finished however quickly the helper runs.
        const juce::ScopedLock holdTheFold (player->shifter.renderLock);
        player->stopRecording();
        EXPECT_FALSE (player->isPlaying());
    }
    // The lock has to be released before this wait, since the helper needs it to fold the loop and
    // would otherwise run into the timeout. The clip may be inspected only after the job is done.
    ASSERT_TRUE (waitForLoopFinished (*player));

    auto& clip = player->clip->buffer;
    ASSERT_EQ (clip.getNumSamples(), 176400);
    // Both points land where the overshoot ended, as a fraction of the clip: 11025 / 176400 =
    // 1/16.
    EXPECT_FLOAT_EQ (player->loopPoints[0]->getPlainValue(), 1.0f / 16.0f);
    EXPECT_FLOAT_EQ (player->loopPoints[1]->getPlainValue(), 1.0f / 16.0f);

    // Fades last 1/32 of a measure, cut to 2756 samples. Index 9000 receives recorded sample
    // 185400, which is 731 samples into the fade-out that starts at 184669, so about 0.735 x 0.25
    // is added to the 0.25 already there. Index 20000 lies beyond the folded 11025 samples and is
    // unchanged.
    const float fade = 88200.0f / 32.0f;   // 2756 samples
    struct Case { int index; float expected; };
    const Case cases[] = {
        { 1000, 0.25f * (1000.0f / std::floor (fade)) + 0.25f },      // fade-in plus the folded overshoot
        { 9000, 0.25f + 0.25f * (1.0f - (float) (185400 - (187425 - 2756)) / 2756.0f) },  // folded fade-out
        { 20000, 0.25f },
        { 176399, 0.25f },
    };
    for (auto& c : cases)
        EXPECT_NEAR (clip.getSample (0, c.index), c.expected, 1.0e-4f) << c.index;
}

// Covers measure lengths that are zero or longer than the recording. In the first case 10 x 512 =
// 5120 samples are far short of the 44100-sample measure, so no loop point may be set; the other
// cases only require finite results and a clip that is not empty.
TEST_F (SamplePlayerTest, ShortOrOddRecordingsNeverDivideByZero)
{
    struct Case { double bpm; int numerator; double ppq; int blocks; bool loops; };
    const Case cases[] = {
        { 120.0, 1, 2.0 * 512.0 / 44100.0, 10, false },  // 1/4: a 44100-sample measure, stopped before its end
        { 0.0, 4, 0.0, 10, true },                      // host tempo 0
        { 120.0, 4, 0.0, 3, true },
    };
    for (auto& c : cases)
    {
        setHost (c.bpm, c.numerator, c.ppq, true);
        // Clears the previous case's clip and puts the loop-in point back to 0, so that a value
        // seen afterwards comes from this recording.
        player->clear();
        player->setLooping (true);
        player->loopPoints[0]->setParamValue (0.0f);
        player->recordNewClip();
        for (int b = 0; b < c.blocks; ++b)
            process();
        player->stopRecording();
        ASSERT_TRUE (waitForLoopFinished (*player));

        const float in = player->loopPoints[0]->getPlainValue();
        EXPECT_TRUE (std::isfinite (in)) << c.bpm;
        EXPECT_GT (player->getClipLength(), 0) << c.bpm;
        if (! c.loops)
        {
            EXPECT_EQ (in, 0.0f) << "no loop points before the first whole measure";
        }
        EXPECT_TRUE (std::isfinite (player->shifter.slipPos));
        EXPECT_TRUE (std::isfinite (player->calculateSyncTempo()));
    }
}

// Both players are handed the same buffer in turn. The second one records 0.5 only if the first
// left its input unchanged, so the order of the two processBlock calls matters.
TEST_F (SamplePlayerTest, EveryPlayerHearsTheLiveInput)
{
    SamplePlayer second;
    second.setPlayHead (&shared->playHead);
    second.prepareToPlay (rate, block);

    player->recordNewClip();
    second.recordNewClip();
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (live.getWritePointer (c), 0.5f, block);
    player->processBlock (live, midi);
    second.processBlock (live, midi);
    EXPECT_FLOAT_EQ (second.clip->buffer.getSample (0, 10), 0.5f);
    EXPECT_FLOAT_EQ (player->clip->buffer.getSample (0, 10), 0.5f);
}

// A frequency of 64 at deck speed 16 asks for 1024 clip samples per output sample, so a single
// block would cross the clip more than five times, forwards or backwards. The last case feeds NaN
// as the deck speed. Output must stay finite throughout.
TEST_F (SamplePlayerTest, BadInputsStaySafe)
{
    loadClip (100000, [] (int i) { return std::sin ((float) i * 0.01f) * 0.5f; });
    player->play (50000);

    struct Case { float freq; float deckSpeed; int numerator; };
    const Case cases[] = { { 64.0f, 16.0f, 4 }, { -64.0f, 16.0f, 4 }, { 64.0f, -16.0f, 1 }, { 1.0f, std::nanf (""), 4 } };
    for (auto& c : cases)
    {
        player->param (SamplePlayer::freqIndex)->setParamValue (c.freq);
        deck.setSpeed (c.deckSpeed);
        setHost (120.0, c.numerator, 0.0, true);
        for (int b = 0; b < 4; ++b)
        {
            auto& out = process();
            for (int i = 0; i < block; ++i)
                ASSERT_TRUE (std::isfinite (out.getSample (0, i))) << c.freq;
        }
    }

    // A clip that starts loading while playing silences the player.
    player->clip->loading = true;
    // The block has to be exactly zero on all channels at once, with no fading tail of what was
    // playing.
    EXPECT_EQ (process().getMagnitude (0, block), 0.0f);
    player->clip->loading = false;
}

TEST_F (SamplePlayerTest, BlocksAllocateNothingOnceRunning)
{
    loadClip (88200, [] (int i) { return std::sin ((float) i * 0.05f) * 0.5f; });
    player->setLooping (true);
    player->entranceType = 0;
    press (SamplePlayer::launchIndex, 1.0f, 0.0);
    // Two blocks run before counting starts, so one-time allocations at launch are not held
    // against the steady state.
    process();
    process();

    rondivo::test::ScopedAllocationCounter counter;
    for (int b = 0; b < 50; ++b)
    {
        // Five cue presses fall inside the counted stretch, so queueing a press and jumping to the
        // cue must also work without allocating.
        if (b % 10 == 0)
            press (SamplePlayer::cue1Index, 1.0f, 17.0);
        process();
    }
    EXPECT_EQ (counter.count(), 0u);
}

// The test body acts as the message thread while a second thread renders without pause. Transport
// calls and clip loads therefore land at arbitrary points within a block, which exercises the
// locking between the two.
TEST_F (SamplePlayerTest, MessageThreadTransportWhileBlocksRun)
{
    loadClip (88200, [] (int i) { return std::sin ((float) i * 0.05f) * 0.5f; });
    player->setLooping (true);
    player->entranceType = 0;
    press (SamplePlayer::launchIndex, 1.0f, 0.0);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, badBlocks { 0 };
    std::thread audio ([&] {
        // The audio thread has its own input and MIDI buffers, so the fixture's are not shared
        // between threads.
        juce::AudioBuffer<float> in (2, block);
        juce::MidiBuffer m;
        while (! stop)
        {
            in.clear();
            player->processBlock (in, m);
            const auto& out = player->outputNode.nodeBuffer;
            // Whatever the message thread does meanwhile, a block never carries garbage.
            for (int c = 0; c < out.getNumChannels(); ++c)
                for (int i = 0; i < out.getNumSamples(); ++i)
                    if (! std::isfinite (out.getSample (c, i)) || std::abs (out.getSample (c, i)) > 4.0f)
                    {
                        ++badBlocks;
                        // The break leaves only the sample loop; setting c ends the channel loop
                        // too, so a bad block is counted once.
                        c = out.getNumChannels();
                        break;
                    }
            ++blocks;
        }
    });

    // Each round loads a clip one sample longer than the last, so the length tells which load
    // survived. The final round has i = 29.
    const int lastLength = 44100 + 29;
    for (int i = 0; i < 30; ++i)
    {
        player->resync();
        player->recordNewClip();
        rondivo::test::pumpMessages (2);
        player->stopRecording();
        player->clear();
        loadClip (44100 + i, [] (int k) { return (float) (k % 100) * 0.001f; });
    }
    const int blocksBefore = blocks;
    // At least one more block must finish after the last transport call, which shows that the
    // audio thread is not stuck on a lock. This has to be EXPECT: a failing ASSERT would return
    // before join, and destroying a joinable std::thread terminates the program.
    EXPECT_TRUE (rondivo::test::pumpUntil ([&] { return blocks > blocksBefore; }, 5000));
    stop = true;
    audio.join();

    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (badBlocks.load(), 0);
    const juce::ScopedLock sl (player->clip->clipLock);
    EXPECT_EQ (player->clip->buffer.getNumSamples(), lastLength); // the last clip loaded stays
}

// A ValueTree is a reference-counted handle, so oldMeta and oldState share data with the player,
// and == tells whether two handles mean the same tree. That lets the test see that clear replaces
// the trees instead of emptying them.
TEST_F (SamplePlayerTest, ClearGivesTheTrackDataFreshTreesOnTheMessageThread)
{
    struct Case { const char* name; bool fromOtherThread; };
    const Case cases[] = { { "message thread", false }, { "other thread", true } };

    for (auto& c : cases)
    {
        auto oldMeta = player->getPresetMetaData();
        oldMeta.setProperty ("title", "Old Take", nullptr);
        oldMeta.setProperty ("artist", "Somebody", nullptr);
        oldMeta.getOrCreateChildWithName ("asset", nullptr).setProperty ("id", 42, nullptr);
        auto oldState = player->state;
        oldState.setProperty ("keep", 1, nullptr);
        oldState.appendChild (juce::ValueTree ("Scene"), nullptr);

        if (c.fromOtherThread)
        {
            std::thread worker ([this] { player->clear(); });
            worker.join();
            // The worker has finished, but the message loop has not run yet, so the old tree must
            // still be in place. Pumping afterwards lets the postponed swap happen.
            EXPECT_EQ (player->getPresetMetaData(), oldMeta) << c.name << ": swapped off the message thread";
            rondivo::test::pumpMessages (20);
        }
        else
        {
            player->clear();
        }

        const auto meta = player->getPresetMetaData();
        EXPECT_NE (meta, oldMeta) << c.name;
        EXPECT_TRUE (meta.hasType ("meta")) << c.name;
        EXPECT_FALSE (meta.hasProperty ("title")) << c.name;
        EXPECT_FALSE (meta.hasProperty ("artist")) << c.name;
        // This would also hold if the child were missing altogether, which is why its existence is
        // checked separately below.
        EXPECT_FALSE (meta.getChildWithName ("asset").hasProperty ("id")) << c.name;
        EXPECT_TRUE (player->state.hasType ("state")) << c.name;
        EXPECT_EQ (player->state.getNumChildren(), 0) << c.name;
        EXPECT_FALSE (player->state.hasProperty ("keep")) << c.name;

        // The former trees are left as they were (a presets row stays intact).
        EXPECT_EQ (oldMeta["title"].toString(), "Old Take") << c.name;
        EXPECT_EQ ((int) oldMeta.getChildWithName ("asset")["id"], 42) << c.name;
        EXPECT_EQ (oldState.getNumChildren(), 1) << c.name;

        // The player still listens to its new trees: it was told of the swap and gave "meta" its asset child.
        EXPECT_TRUE (meta.getChildWithName ("asset").isValid()) << c.name;
    }
}

// Guards against a feedback loop in which setting Tempo notifies, and the notification sets Tempo
// again. A clip of 50000 samples over one 88200-sample measure needs a ratio of about 0.5669,
// which rounding in the parameter keeps from matching exactly.
TEST_F (SamplePlayerTest, SyncedTempoSettlesInsteadOfNotifyingForever)
{
    struct Counter : juce::AudioProcessorParameter::Listener
    {
        std::atomic<int> changes { 0 };
        void parameterValueChanged (int, float) override { ++changes; }
        void parameterGestureChanged (int, bool) override {}
    } counter;

    auto* tempo = player->param (SamplePlayer::tempoIndex);
    tempo->addListener (&counter);
    // A loop whose sync tempo the "Tempo" range cannot hold exactly.
    loadClip (50000, [] (int i) { return 0.25f * std::sin (0.05f * (float) i); });
    player->setLooping (true);
    player->refreshMode();
    player->play (0);

    rondivo::test::pumpMessages (200);
    // The first pump allows for the changes needed to reach the value; during the second, of equal
    // length, the count must not move.
    const int settled = counter.changes.load();
    rondivo::test::pumpMessages (200);
    EXPECT_EQ (counter.changes.load(), settled) << "Tempo keeps being set after " << settled << " changes";
    EXPECT_NEAR (tempo->getPlainValue(), player->calculateSyncTempo(), 1.0e-3);
    // The counter lives on the stack and the player outlives this function, so the listener must
    // be removed here. The checks above use EXPECT, so a failure does not skip this line.
    tempo->removeListener (&counter);
}
