// The players' positions and links, moved by the message thread while blocks run (also run under
// ThreadSanitizer, which reports any unsynchronised access).

#include "processor/ProcessorFixture.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
using PlayerRaceTest = rondivo::test::ProcessorFixture;

/** Renders blocks of the whole processor on a thread of its own until stopped; counts the blocks
    and any that carry a sample that is not finite. */
class AudioThread
{
public:
    explicit AudioThread (RondivoProcessor& p)
        : thread ([this, &p] {
              juce::AudioBuffer<float> io (4, 512);
              juce::MidiBuffer midi;
              while (! stop)
              {
                  io.clear();
                  p.processBlock (io, midi);
                  for (int c = 0; c < io.getNumChannels(); ++c)
                      if (! std::isfinite (io.getMagnitude (c, 0, io.getNumSamples())))
                          ++badBlocks;
                  ++blocks;
              }
          })
    {
    }

    ~AudioThread() { finish(); }

    void finish()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }

    void waitForBlocks (int more)
    {
        const int target = blocks + more;
        while (blocks < target && ! stop)
            std::this_thread::yield();
    }

    std::atomic<int> blocks { 0 }, badBlocks { 0 };

private:
    std::atomic<bool> stop { false };
    std::thread thread;
};
} // namespace

TEST_F (PlayerRaceTest, SyncedLoopIsRepositionedWhileItPlays)
{
    playLoop (0, 44100);
    auto* player = processor->player (0);
    player->param (SamplePlayer::syncLockIndex)->setParamValue (1.0f);
    rondivo::test::pumpMessages (5);

    AudioThread audio (*processor);
    for (int round = 0; round < 100; ++round)
    {
        // What the mode toggle, the sync buttons and the waveform ask for.
        player->refreshMode();
        player->syncPosition();
        player->resync();
        player->resetSlipPosToMaster();
        player->play (0);
        audio.waitForBlocks (1);
    }
    audio.finish();

    EXPECT_EQ (audio.badBlocks.load(), 0);
    EXPECT_TRUE (player->isPlaying());
}

TEST_F (PlayerRaceTest, FocusLinksAndArmingChangeWhileBlocksRun)
{
    playLoop (0, 44100);
    auto* first = processor->player (0);
    auto* second = processor->player (1);
    LinkedDeck* linked = &deck();

    AudioThread audio (*processor);
    for (int round = 0; round < 200; ++round)
    {
        const bool odd = round % 2 == 1;
        // The pads focus players, the link buttons move them between decks, the editor arms them.
        deck().makeCurrentPlayer (odd ? second : first);
        first->linkedTurntable = odd ? nullptr : linked;
        processor->armToRec = odd;
        audio.waitForBlocks (1);
    }
    first->linkedTurntable = linked;
    processor->armToRec = false;
    audio.waitForBlocks (2);
    audio.finish();

    EXPECT_EQ (audio.badBlocks.load(), 0);
    EXPECT_FALSE (second->armToRec.load()) << "the players follow the processor's arming";
}
