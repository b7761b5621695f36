// The master at rest: after a while of silence and stillness it stops working on its blocks,
// and whatever a performer, a host or the machine does next is heard from the very next block.

#include "params/ParameterMotion.h"
#include "processor/ProcessorFixture.h"
#include "processor/TurntableManager.h"
#include "processor/TurntableMidiAdaptor.h"
#include "sampler/SamplePlayerAdaptors.h"

#include <functional>

using rondivo::test::ProcessorFixture;

namespace
{
// Both rest helpers feed silent blocks one at a time and ask for the state after each, so the
// block in which rest begins is part of their count.
class MasterRestTest : public ProcessorFixture
{
protected:
    static constexpr int blockSize = 512;

    /** Silent blocks until the master rests; false when it has not within `seconds`. */
    bool settle (double seconds = 4.0)
    {
        // The cast drops the fraction: 4 s gives 4 * 44100 / 512 = 344.5, so at most 344 blocks
        // are tried.
        const int blocks = (int) (seconds * 44100.0 / blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            process (blockSize);
            if (processor->isRestingAtSilence())
                return true;
        }
        return false;
    }

    /** How many silent blocks the master took to come to rest. */
    int blocksToRest()
    {
        // Counting from 1 makes the result a number of blocks, the resting one included. The limit
        // of 1000 blocks is about 11.6 s of audio, and -1 then fails the caller's check for a
        // positive count.
        for (int b = 1; b <= 1000; ++b)
        {
            process (blockSize);
            if (processor->isRestingAtSilence())
                return b;
        }
        return -1;
    }

    static bool hasSound (const juce::AudioBuffer<float>& b)
    {
        // Reads channel 0 alone; a peak up to 1.0e-6, which is -120 dB, counts as silence.
        return b.getMagnitude (0, 0, b.getNumSamples()) > 1.0e-6f;
    }
};
} // namespace

TEST_F (MasterRestTest, RestsOnlyAfterTwoSecondsOfSilenceAndStillnessAndGivesSilence)
{
    const int blocks = blocksToRest();
    ASSERT_GT (blocks, 0) << "the master never came to rest in silence";
    // Two seconds, and at least the settling blocks of a unit, after the last change.
    EXPECT_GE (blocks, juce::jmax (SilenceRest::settleBlocks, (int) (InternalPlugin::masterSettleSeconds * 44100.0 / blockSize)));

    // Rest has to hold for as long as the silence goes on, not just in the block that reached it.
    for (int b = 0; b < 20; ++b)
    {
        auto& out = process (blockSize);
        ASSERT_TRUE (processor->isRestingAtSilence());
        ASSERT_FALSE (hasSound (out));
    }
}

TEST_F (MasterRestTest, APlatterTurnsOnThroughTheRestAsItWouldInProcessedBlocks)
{
    ASSERT_TRUE (settle());
    auto& d = deck();
    // The sums below count one sample of roll per sample of audio, which holds at speed 1 alone.
    ASSERT_EQ (d.currentSpeed.value.load(), 1.0f) << "a fresh deck's platter turns at the play speed";

    // Both values are read once the master rests, so the differences below cover rested blocks and
    // nothing from the settling time.
    const double position = d.rollPosition.load();
    const float phase = d.barPhase.load();
    constexpr int blocks = 100;
    for (int b = 0; b < blocks; ++b)
    {
        process (blockSize);
        ASSERT_TRUE (processor->isRestingAtSilence());
    }

    // 100 blocks of 512 samples make 51200 samples of roll.
    const double turned = (double) blocks * blockSize;
    EXPECT_DOUBLE_EQ (d.rollPosition.load() - position, turned);
    // Four beats at 120 BPM last 2 s, which is 88200 samples.
    const double bar = 4.0 * 60.0 / 120.0 * 44100.0;
    // The phase wraps at 1, so its difference can be negative; adding 1 before fmod brings it back
    // into range. Here 51200 / 88200 = 0.5805: a phase going from 0.7 to 0.2805 gives -0.4195 + 1
    // = 0.5805.
    EXPECT_NEAR (std::fmod (d.barPhase.load() - phase + 1.0, 1.0), std::fmod (turned / bar, 1.0), 1.0e-4);
}

TEST_F (MasterRestTest, AnySoundOrMotionKeepsTheMasterWorking)
{
    playLoop (0, 30000);
    // 400 blocks are about 4.6 s, longer than the 344 blocks in which settle() expects a silent
    // master to rest.
    for (int b = 0; b < 400; ++b)
    {
        auto& out = process (blockSize);
        ASSERT_FALSE (processor->isRestingAtSilence()) << "rested in block " << b << " with a loop playing";
        // Blocks 0 to 10 may still be silent; from block 11 on the loop has to be audible.
        if (b > 10)
            ASSERT_TRUE (hasSound (out)) << b;
    }
}

TEST_F (MasterRestTest, TheBlockAfterAnyChangeIsWorkedOnAndItsChangeHeard)
{
    struct Case
    {
        const char* what;
        std::function<void()> change;
        std::function<bool()> heard; // after the change's first block
        std::function<void()> undo;
    };
    // For changes with no effect that is measured here; such a row checks just that the master
    // woke.
    auto none = [] { return true; };
    auto nothing = [] {};

    const std::vector<Case> cases {
        { "a looping player launched", [this] { playLoop (0, 30000); },
          [this] {
              for (int b = 0; b < 20; ++b)
                  if (hasSound (process (blockSize)))
                      return true;
              return false;
          },
          [this] { processor->player (0)->clear(); } },
        { "the deck's Play switched off", [this] { deckParam (Turntable::playIndex).setParamValue (0.0f); },
          [this] {
              // 40 blocks are about 0.46 s, time for the platter to slow from 1 to below half
              // speed.
              for (int b = 0; b < 40; ++b)
                  process (blockSize);
              return deck().currentSpeed.value.load() < 0.5f;
          },
          [this] { deckParam (Turntable::playIndex).setParamValue (1.0f); } },
        { "a MIDI message", [this] { midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 64), 0); }, none,
          [this] { midi.clear(); } },
        { "the host moving the crossfader", [this] { processor->getParameters()[0]->setValueNotifyingHost (0.1f); }, none, nothing },
        { "the host's transport stopping", [this] {
              // Changing a copy of the stored position leaves its other fields as they were, so
              // the playing flag is the one difference the master can notice.
              auto p = shared->playHead.getStoredPosition();
              p.setIsPlaying (false);
              shared->playHead.setPosition (p);
          }, none, [this] { setHost (120.0, 4, 0.0); } },
        { "an automator starting", [] { ParameterMotion::started(); }, none, [] { ParameterMotion::stopped(); } },
        { "the mouse taking the platter", [this] { deck().mouseHold = true; }, none, [this] { deck().mouseHold = false; } },
        { "tick learning armed", [this] { deck().midiAdaptor->learnForward = true; }, none,
          [this] { deck().midiAdaptor->learnForward = false; } },
        { "recording armed", [this] { processor->armToRec = true; }, none, [this] { processor->armToRec = false; } },
        { "a player's Launch held", [this] { processor->player (2)->param (SamplePlayer::launchIndex)->pvo->value = 1.0f; }, none,
          [this] { processor->player (2)->param (SamplePlayer::launchIndex)->pvo->value = 0.0f; } },
    };

    for (const auto& c : cases)
    {
        // Each row must start from rest, or its wake-up would prove nothing; this also lets the
        // previous row's undo die away.
        ASSERT_TRUE (settle()) << "no rest before: " << c.what;
        c.change();
        buffer.setSize (4, blockSize, false, false, true);
        // The input is cleared so that the change alone can wake the master. The block is run by
        // hand with the fixture's midi, which carries the event the MIDI row added.
        buffer.clear();
        processor->processBlock (buffer, midi);
        // Checked before heard(), which may process more blocks and so hide a wake-up that came
        // late.
        EXPECT_FALSE (processor->isRestingAtSilence()) << c.what;
        EXPECT_TRUE (c.heard()) << c.what;
        c.undo();
    }

    // Sound at an input wakes the master in the very block that brings it.
    ASSERT_TRUE (settle());
    buffer.setSize (4, blockSize, false, false, true);
    buffer.clear();
    // A sine of amplitude 0.1 on channel 2 alone, so one live channel has to be enough.
    for (int i = 0; i < blockSize; ++i)
        buffer.setSample (2, i, 0.1f * std::sin (0.03f * (float) i));
    processor->processBlock (buffer, midi);
    EXPECT_FALSE (processor->isRestingAtSilence()) << "live input";
}
