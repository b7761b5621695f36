#include "sampler/SamplePlayer.h"
#include "sampler/SamplePlayerAdaptors.h"
#include "params/ParamClock.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <thread>

// The waits for the record helper below have no time-out: a request that never wakes the helper
// is a hang, which the test runner's limit reports.

namespace
{
constexpr double rate = 44100.0;
constexpr int block = 512;
constexpr int measure = 88200;   // 120 bpm in 4/4 at 44.1 kHz

juce::uint32 fakeNow = 100000;
juce::uint32 fakeClock() { return fakeNow; }

/** Until the helper has looked for work since `passesBefore` and gone back to rest with none left. */
void waitUntilServed (const LoopRecordHelper& helper, std::uint64_t passesBefore)
{
    while (! (helper.getPassCount() > passesBefore && helper.isResting() && ! helper.hasWorkWaiting()))
        juce::Thread::sleep (1);
}

/** Runs `work` on a thread of its own, as the audio thread would (it is not the message thread). */
void onAudioThread (const std::function<void()>& work)
{
    std::thread audio (work);
    audio.join();
}

struct LoopRecordHelperTest : ::testing::Test
{
    juce::SharedResourcePointer<MySharedData> shared;
    std::array<std::unique_ptr<SamplePlayer>, 5> players;   // as many as the app runs
    juce::MidiBuffer midi;

    void SetUp() override
    {
        ParamClock::setSource (&fakeClock);
        // The recording starts at sample 0 of a measure.
        setHost (4.0 * 512.0 / (double) measure);
        for (auto& p : players)
        {
            p = std::make_unique<SamplePlayer>();
            p->setPlayHead (&shared->playHead);
            p->prepareToPlay (rate, block);
        }
        for (auto& p : players)
            waitUntilServed (helper (*p), 0);
    }

    void TearDown() override
    {
        for (auto& p : players)
            p.reset();
        ParamClock::setSource (nullptr);
    }

    void setHost (double ppq)
    {
        // 120 bpm in 4/4, playing.
        auto p = CustomPlayHead::defaultPosition();
        p.setPpqPosition (ppq);
        shared->playHead.setPosition (p);
    }

    static LoopRecordHelper& helper (SamplePlayer& p) { return *p.loopRecorder; }

    /** Blocks of a constant input, the helper's requests served between blocks. */
    static void record (SamplePlayer& p, int blocks, int n, float value)
    {
        juce::AudioBuffer<float> live (2, n);
        juce::MidiBuffer m;
        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (live.getWritePointer (c), value, n);
            p.processBlock (live, m);
            while (helper (p).hasWorkWaiting())
                juce::Thread::sleep (1);
        }
    }
};
} // namespace

TEST_F (LoopRecordHelperTest, AtRestNoHelperWakesWhileBlocksRun)
{
    std::array<std::uint64_t, 5> before {};
    for (size_t i = 0; i < players.size(); ++i)
        before[i] = helper (*players[i]).getPassCount();

    // Silent blocks for a while at a loosely real-time pace, with the message loop running.
    juce::AudioBuffer<float> live (2, block);
    for (int b = 0; b < 100; ++b)
    {
        live.clear();
        for (auto& p : players)
            p->processBlock (live, midi);
        rondivo::test::pumpMessages (5);
    }

    for (size_t i = 0; i < players.size(); ++i)
    {
        EXPECT_EQ (helper (*players[i]).getPassCount(), before[i]) << "player " << i;
        EXPECT_TRUE (helper (*players[i]).isResting()) << "player " << i;
    }
}

TEST_F (LoopRecordHelperTest, EachRequestMadeAtRestIsServed)
{
    auto& p = *players[0];
    auto& h = helper (p);

    struct Case
    {
        const char* name;
        std::function<void()> make;
        std::function<void()> check;
    };

    juce::uint32 versionBefore = 0;
    const Case cases[] = {
        { "a recording started and stopped on the audio thread",
          [&] { onAudioThread ([&] { p.recordNewClip(); record (p, 10, 441, 0.5f); p.stopRecording(); }); },
          [&] {
              EXPECT_EQ (p.clip->buffer.getNumSamples(), 4410);
              EXPECT_FLOAT_EQ (p.clip->buffer.getSample (1, 4000), 0.5f);
          } },
        { "the next recording on the audio thread finds a spare storage",
          [&] { onAudioThread ([&] { p.recordNewClip(); EXPECT_TRUE (p.recording.load()); p.stopRecording(); }); },
          [&] { EXPECT_FALSE (p.recording.load()); } },
        { "a clear on the audio thread",
          [&] { versionBefore = p.clip->getContentVersion(); onAudioThread ([&] { p.clear(); }); },
          [&] {
              EXPECT_EQ (p.clip->buffer.getNumSamples(), 0);
              EXPECT_NE (p.clip->getContentVersion(), versionBefore) << "the clip's own clear ran on the helper";
          } },
        { "a looping recording stopped on the audio thread",
          [&] {
              onAudioThread ([&] {
                  p.setLooping (true);
                  p.recordNewClip();
                  record (p, 210, 441, 0.25f);   // a measure and 4410 samples
                  p.stopRecording();
              });
          },
          [&] {
              EXPECT_FALSE (h.isFinishing());
              EXPECT_EQ (p.clip->buffer.getNumSamples(), measure);
          } },
        { "stacking onto the loop, switched on and off on the audio thread",
          [&] {
              ASSERT_TRUE (p.isClipUsable());
              const auto from = h.getPassCount();
              onAudioThread ([&] { p.setStacking (true); });
              // Stacking keeps the helper looking for work: it leaves its rest and stays awake.
              while (h.getPassCount() < from + 2)
                  juce::Thread::sleep (1);
              EXPECT_FALSE (h.isResting());
              onAudioThread ([&] { p.setStacking (false); });
          },
          [&] { EXPECT_FALSE (p.stacking.load()); } },
        { "a recording started on the message thread over an earlier one",
          [&] { p.recordNewClip(); p.stopRecording(); p.recordNewClip(); p.stopRecording(); },
          [&] { EXPECT_FALSE (p.recording.load()); } },
        { "a prepare at another rate",
          [&] { p.prepareToPlay (2.0 * rate, block); },
          [&] { onAudioThread ([&] { p.recordNewClip(); EXPECT_TRUE (p.recording.load()); p.stopRecording(); }); } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto passes = h.getPassCount();
        c.make();
        waitUntilServed (h, passes);
        c.check();
    }
}

TEST_F (LoopRecordHelperTest, ARecordingStartedAtRestGrowsPastItsFirstStorageAndFolds)
{
    auto& p = *players[2];
    auto& h = helper (p);
    const auto passes = h.getPassCount();
    ASSERT_TRUE (h.isResting());

    // Six measures and an eighth: the first storage holds ten seconds (441000 samples).
    constexpr int blocks = 1225, n = 441;
    onAudioThread ([&] {
        p.setLooping (true);
        p.recordNewClip();
        record (p, blocks, n, 0.25f);
    });
    ASSERT_EQ (p.recordStart, 0);
    ASSERT_FLOAT_EQ (p.shifter.writePosition, (float) (blocks * n)) << "every block was recorded";

    onAudioThread ([&] { p.stopRecording(); });
    waitUntilServed (h, passes);

    ASSERT_FALSE (h.isFinishing());
    auto& clip = p.clip->buffer;
    ASSERT_EQ (clip.getNumSamples(), 6 * measure);

    // Past the folded overshoot and the fade-in, the whole recording is the input, across the
    // point where it moved onto the larger storage.
    int wrong = 0, firstWrong = -1;
    for (int i = 20000; i < 6 * measure; ++i)
        for (int c = 0; c < 2; ++c)
            if (clip.getSample (c, i) != 0.25f && wrong++ == 0)
                firstWrong = i;
    EXPECT_EQ (wrong, 0) << "first at " << firstWrong;
}
