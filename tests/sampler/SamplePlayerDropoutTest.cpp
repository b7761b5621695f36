// A playing loop never drops out while the message thread goes about its routine work: the audio
// thread renders blocks back to back while the message loop runs timers, change messages and views.

#include "processor/ProcessorFixture.h"
#include "sampler/AudioFileFixtures.h"

#include <atomic>
#include <functional>
#include <thread>

using namespace rondivo::test;

namespace
{
class SamplePlayerDropoutTest : public ProcessorFixture
{
protected:
    /** Loads a sine loop from a WAV into player 0 through the ordinary load path and starts it. */
    void startLoopFromFile()
    {
        const auto file = folder / "loop.wav";
        ASSERT_TRUE (writeTone (file, 2.0));
        auto& p = *processor->player (0);
        p.loadAudio (file);
        ASSERT_TRUE (pumpUntil ([&] {
            return p.isClipUsable() && p.getPresetMetaData()["path"].toString() == file.getFullPathName();
        }, 10000));
        p.setLooping (true);
        p.refreshMode();
        p.play (0);
        ASSERT_TRUE (p.isPlaying());
    }

    TempFolder folder;
};
} // namespace

/** Renders blocks back to back on an audio thread while the message thread runs `chore` and its
    loop; returns the number of all-zero blocks after the first sounding one. */
template <typename Chore>
static int silentBlocksWhile (RondivoProcessor& processor, Chore&& chore)
{
    std::atomic<bool> stop { false };
    std::atomic<int> silent { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> io (4, 512);
        juce::MidiBuffer m;
        bool started = false;
        while (! stop)
        {
            io.clear();
            processor.processBlock (io, m);
            const bool quiet = io.getMagnitude (0, 0, 512) == 0.0f && io.getMagnitude (1, 0, 512) == 0.0f;
            started = started || ! quiet;
            if (started && quiet)
                ++silent;
        }
    });

    for (int k = 0; k < 300; ++k)
    {
        chore (k);
        pumpMessages (5);
    }
    stop = true;
    audio.join();
    return silent.load();
}

TEST_F (SamplePlayerDropoutTest, PlayingLoopNeverOutputsASilentBlockWhileTheMessageThreadWorks)
{
    startLoopFromFile();
    auto& clip = *processor->player (0)->clip;

    // What the pads and waveforms do on their own: ask for a finer overview (announced by the
    // clip) and read the clip's file for titles and drags, on every repaint.
    struct Case
    {
        const char* chore;
        std::function<void (int)> run;
    };
    const Case cases[] = {
        { "overview rebuilds", [&] (int k) { clip.buildCachedArray (k % 2 == 0 ? 64.0f : 128.0f); } },
        { "file queries", [&] (int) { for (int r = 0; r < 2000; ++r) juce::ignoreUnused (clip.getClipFile()); } },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (silentBlocksWhile (*processor, c.run), 0) << c.chore;
        EXPECT_TRUE (processor->player (0)->isPlaying()) << c.chore;
    }
}
