// The deck's song scene, its overview levels and files dropped on it.

#include "framework/ChainTestHelpers.h"
#include "processor/ProcessorFixture.h"
#include "processor/TurntableManager.h"

#include <atomic>
#include <thread>

namespace
{
using rondivo::test::ProcessorFixture;

// Checks what a deck takes back from a song's scene, how it shows the levels of its players around
// the play position, and where a dropped audio file ends up. The overview tests write samples and
// positions straight into the players, then ask the deck for n points over some bars. That request
// returns false while a clip overview it needs is still being built, so the fixture repeats it and
// pumps messages until it returns true. The fixture rewrites a clip and its caches under the
// clip's lock. One test processes audio on a second thread while overviews are rebuilt, and counts
// silent blocks.
class DeckSceneTest : public ProcessorFixture
{
protected:
    // The base fixture must come first, as it provides the processor. Waiting for load and save to
    // go idle, then pumping messages, keeps start-up work from changing the deck in the middle of
    // a test.
    void SetUp() override
    {
        ProcessorFixture::SetUp();
        ASSERT_TRUE (processor->waitForLoadSaveIdle (5000));
        rondivo::test::pumpMessages (20);
    }

    /** Player i holds a clip of constant level and plays from position, not yet started. */
    SamplePlayer& holdClip (int i, int length, float level, bool looping, float position)
    {
        auto& p = *processor->player (i);
        {
            const juce::ScopedLock sl (p.clip->clipLock);
            p.clip->buffer.setSize (2, length);
            for (int c = 0; c < 2; ++c)
                for (int s = 0; s < length; ++s)
                    p.clip->buffer.setSample (c, s, (s % 2 == 0 ? level : -level));
            // A new clip: its overview is built again when first asked for.
            p.clip->cacheResolution = 0.0f;
            p.clip->leftCache.clearQuick();
            p.clip->rightCache.clearQuick();
        }
        p.setLooping (looping);
        // The looping switch's own reactions run first, or they would move the position later.
        rondivo::test::pumpMessages (20);
        p.shifter.playPosition = position;
        p.playing = true;
        return p;
    }

    /** Fills the deck's overview once every clip overview it asks for is built and installed. */
    void settledArray (int n, float bars)
    {
        // A failed ASSERT leaves only this helper, not the calling test, so the caller's later
        // lines still run.
        ASSERT_TRUE (rondivo::test::pumpUntil ([&] { return deck().updateArray (n, bars); }, 10000))
            << n << " points over " << bars << " bars";
    }

    int litPoints (int n) const
    {
        // Counts only the first n points. The array never shrinks, so entries past n can be left
        // over from an earlier, larger request; n must not exceed the size already filled.
        int lit = 0;
        for (int m = 0; m < n; ++m)
            lit += processor->firstDeck()->overviewArray[(size_t) m] > 0.0f ? 1 : 0;
        return lit;
    }
};

TEST_F (DeckSceneTest, SceneRestoresMixerAndChainAndForcesTheDeckIntoSync)
{
    rondivo::test::SharedWithNativeEffects listed;
    auto& d = deck();
    d.mixerChannel.volumeParam->setParamValue (-12.0f);
    auto slot = d.effectsHost->getSlot (0);
    slot->loadPlugin (rondivo::test::gainDescription(), true);
    ASSERT_TRUE (rondivo::test::waitUntilLoaded (*slot));
    // Both switches are saved as off. After the load they read 1, which can then not have come
    // from the stored values.
    deckParam (Turntable::syncIndex).setParamValue (0.0f);
    deckParam (Turntable::slipModeIndex).setParamValue (0.0f);

    juce::ValueTree decks ("turntableManager");
    d.saveScene (decks);
    const auto child = decks.getChildWithName ("Turntable0");
    ASSERT_TRUE (child.isValid());
    for (auto* name : { "Volume", "Pan", "Mute", "Solo", "effectsChain", "slipMode", "intPlugEnabled" })
        EXPECT_TRUE (child.getChildWithName (name).isValid()) << name;

    // Everything the load must put back or override is moved away first.
    d.mixerChannel.volumeParam->setParamValue (0.0f);
    slot->removePlugin();
    // The slot has to be seen empty here, otherwise the wait after the load could succeed on the
    // plug-in that was there before.
    ASSERT_TRUE (rondivo::test::waitUntilLoaded (*slot, false));
    deckParam (Turntable::slipModeIndex).setParamValue (1.0f);
    d.enabledParam.setParamValue (0.0f);
    deckParam (Turntable::playSpeedIndex).setParamValue (3.0f);
    deckParam (Turntable::touchIndex).setParamValue (1.0f);
    deckParam (Turntable::sliceTriggerIndex).setParamValue (1.0f);

    d.loadScene (decks);
    // The slot is looked up again, so the check holds for whichever slot the chain has after the
    // load.
    ASSERT_TRUE (rondivo::test::waitUntilLoaded (*d.effectsHost->getSlot (0)));
    EXPECT_FLOAT_EQ (d.mixerChannel.volumeParam->getPlainValue(), -12.0f);
    EXPECT_EQ (deckParam (Turntable::syncIndex).getPlainValue(), 1.0f) << "sync is on although it was saved off";
    // Saved as 0 and set to 1 before the load: reading the stored value would have brought back 0.
    EXPECT_EQ (deckParam (Turntable::slipModeIndex).getPlainValue(), 1.0f) << "the stored Sync Lock is not read";
    EXPECT_EQ (d.enabledParam.getPlainValue(), 1.0f);
    EXPECT_EQ (deckParam (Turntable::playSpeedIndex).getPlainValue(), 0.0f);
    EXPECT_EQ (deckParam (Turntable::touchIndex).getPlainValue(), 0.0f);
    EXPECT_EQ (deckParam (Turntable::sliceTriggerIndex).getPlainValue(), 0.0f);
}

TEST_F (DeckSceneTest, AMissingChildLoadsAsAFreshDeckAndADeckOutsideTheListIsNumberedMinusOne)
{
    juce::ValueTree empty ("turntableManager");
    // Sync is switched off first, so the 1 found below must come from the load, even with no child
    // to read.
    deckParam (Turntable::syncIndex).setParamValue (0.0f);
    deck().loadScene (empty);
    EXPECT_EQ (empty.getNumChildren(), 0) << "a load reads its tree, never fills it in";
    EXPECT_EQ (deckParam (Turntable::syncIndex).getPlainValue(), 1.0f);

    // This deck knows the manager but is not in its list, which gives -1. Without any manager the
    // number is 0, the same as for the first deck.
    Turntable stray (&manager());
    EXPECT_EQ (stray.deckNumber(), -1);
    Turntable alone (nullptr);
    EXPECT_EQ (alone.deckNumber(), 0);
}

TEST_F (DeckSceneTest, LoopingClipWrapsIntoTheFirstHalfWhileAOneShotLeavesItDark)
{
    constexpr int n = 60; // 2 bars of 88200 samples: 2940 a point, the centre on a point
    // The clip is exactly as long as the window, 176400 samples. With the play position at 0 in
    // the centre, points 0 to 29 lie before the clip's start: a loop fills them from its tail, a
    // one-shot has nothing there. Points 30 to 59 lie inside the clip either way.
    const int length = 4 * 44100;
    for (bool looping : { true, false })
    {
        holdClip (0, length, 0.5f, looping, 0.0f);
        settledArray (n, 2.0f);
        const auto& levels = deck().overviewArray;
        ASSERT_GE (levels.size(), (size_t) n);
        int firstHalf = 0, secondHalf = 0;
        for (int m = 0; m < n; ++m)
            (m < n / 2 ? firstHalf : secondHalf) += levels[(size_t) m] > 0.0f ? 1 : 0;
        EXPECT_EQ (firstHalf, looping ? n / 2 : 0) << "looping " << looping;
        EXPECT_EQ (secondHalf, n / 2) << "looping " << looping;
    }
}

TEST_F (DeckSceneTest, WindowOfNoBarsShowsSixteenSeconds)
{
    // A 4 s one-shot from its start fills a quarter of a 16 s window (plus the point on its end).
    constexpr int n = 64;
    // 64 points over 16 s are 0.25 s apart. The clip starts at the centre, point 32, and ends 4 s
    // later on point 48, which is still lit: 17 points.
    holdClip (0, 4 * 44100, 0.5f, false, 0.0f);
    settledArray (n, 0.0f);
    EXPECT_EQ (litPoints (n), n / 4 + 1);
    EXPECT_EQ (deck().overviewBars, 0.0f);
}

TEST_F (DeckSceneTest, LevelsRunFromMinus48ToPlus3Decibels)
{
    // The expected level is (dB + 48) / 51, held between 0 and 1. For example, -24 dB gives 24 /
    // 51, about 0.47, while two full-scale players add up to about +6 dB, or 54 / 51, and are cut
    // to 1.
    struct Case { float amplitude; int players; float level; };
    const Case cases[] = {
        { 1.0f, 1, 48.0f / 51.0f },                       // 0 dB
        { std::pow (10.0f, -24.0f / 20.0f), 1, 24.0f / 51.0f },
        { 1.0f, 2, 1.0f },                                // +6 dB, limited
        { std::pow (10.0f, -60.0f / 20.0f), 1, 0.0f },    // below the floor
    };
    constexpr int n = 32;
    for (const auto& c : cases)
    {
        for (int i = 0; i < RondivoProcessor::numPlayers; ++i)
        {
            // A stopped player is silent: neither played nor sounding out its envelope.
            processor->player (i)->playing = i < c.players;
            if (i >= c.players)
                processor->player (i)->shifter.envelope.stopNow();
        }
        // The position is the middle of an 8 s clip and the window is one bar, 2 s. It therefore
        // covers seconds 3 to 5 and meets neither end of the clip, so a single level is expected
        // at each point.
        for (int i = 0; i < c.players; ++i)
            holdClip (i, 8 * 44100, c.amplitude, true, 4.0f * 44100.0f);
        settledArray (n, 1.0f);
        for (int m = 0; m < n; ++m)
            EXPECT_NEAR (deck().overviewArray[(size_t) m], c.level, 1.0e-3f) << c.amplitude << " point " << m;
    }
}

TEST_F (DeckSceneTest, StoppedRecordingAndLoadingPlayersLeaveTheOverviewFlat)
{
    struct Case { const char* name; std::function<void (SamplePlayer&)> change; };
    const Case cases[] = {
        { "stopped", [] (SamplePlayer& p) { p.playing = false; p.shifter.envelope.stopNow(); } },
        { "recording", [] (SamplePlayer& p) { p.recording = true; } },
        { "loading", [] (SamplePlayer& p) { p.clip->loading = true; } },
        { "other deck", [] (SamplePlayer& p) { p.linkedTurntable = nullptr; } },
    };
    for (const auto& c : cases)
    {
        auto& p = holdClip (0, 44100, 0.5f, true, 0.0f);
        c.change (p);
        deck().updateArray (16, 1.0f);
        EXPECT_EQ (litPoints (16), 0) << c.name;
        // The same player serves each case, and holdClip does not reset these flags or the link to
        // the deck, so they are put back by hand.
        p.recording = false;
        p.clip->loading = false;
        p.linkedTurntable = &deck();
    }

    // Not played, but sounding out its envelope (scrubbed, or looped by its toggle): it shows.
    auto& p = holdClip (0, 44100, 0.5f, true, 0.0f);
    p.playing = false;
    // The opposite of the "stopped" case: there the envelope is stopped along with the player,
    // here it is started while playing stays false.
    p.shifter.envelope.noteOn (true);
    settledArray (16, 1.0f);
    EXPECT_GT (litPoints (16), 0);
}

TEST_F (DeckSceneTest, ClipOverviewIsRebuiltAsideOnlyForAFinerWindow)
{
    auto& clip = *holdClip (0, 8 * 44100, 0.5f, true, 0.0f).clip;
    EXPECT_FALSE (deck().updateArray (100, 1.0f)) << "a clip without an overview";
    EXPECT_EQ (litPoints (100), 0) << "nothing to show until the first overview is in";
    settledArray (100, 1.0f); // 88200 samples a bar: 882 a point
    EXPECT_EQ (clip.cacheResolution, 882.0f);
    EXPECT_EQ (litPoints (100), 100);

    // Two bars over 100 points need 1764 samples a point, which the stored 882 already resolves,
    // so the answer is complete at once.
    EXPECT_TRUE (deck().updateArray (100, 2.0f));
    EXPECT_FALSE (clip.isOverviewPending()) << "a coarser window reuses the finer overview";
    EXPECT_EQ (clip.cacheResolution, 882.0f);

    // One bar over 200 points needs 441 samples a point, finer than the stored 882, so a build
    // starts and the call returns false.
    EXPECT_FALSE (deck().updateArray (200, 1.0f));
    EXPECT_TRUE (clip.isOverviewPending());
    EXPECT_EQ (clip.cacheResolution, 882.0f) << "the finer overview is built aside and swapped in later";
    EXPECT_EQ (litPoints (200), 200) << "meanwhile the coarser one is shown";
    settledArray (200, 1.0f);
    EXPECT_EQ (clip.cacheResolution, 441.0f);
    EXPECT_GE (deck().overviewArray.size(), 200u);
    deck().updateArray (10, 1.0f);
    EXPECT_GE (deck().overviewArray.size(), 200u) << "the array never shrinks";
}

TEST_F (DeckSceneTest, AZoomingViewNeverSilencesAPlayingLoop)
{
    // A minute of looping sine: each overview of it takes many blocks' time to build.
    playLoop (0, 60 * 44100);
    auto& clip = *processor->player (0)->clip;
    // A few blocks are run first so the loop is sounding; without the check that follows, a loop
    // that never started would look like a dropout later.
    for (int b = 0; b < 8; ++b)
        process (512);
    ASSERT_GT (buffer.getMagnitude (0, 0, 512), 0.01f) << "the loop does not sound at all";
    // The set-up's own reactions (looping, play) run before the watch starts: the test pumps
    // messages below, and they are not what it watches.
    rondivo::test::pumpMessages (200);

    // These are shared between the audio thread and the test thread, hence atomic. From the
    // thread's start until the join, only that thread calls process.
    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 }, silent { 0 };
    std::thread audio ([&]
    {
        while (! done)
        {
            if (process (512).getMagnitude (0, 0, 512) < 1.0e-3f)
                ++silent;
            ++blocks;
        }
    });
    // Rebuilding starts only once the audio thread is really running, so the rebuilds overlap with
    // processing.
    while (blocks < 20)
        std::this_thread::yield();

    for (int round = 0; round < 3; ++round)
    {
        clip.buildCachedArray (8192.0f); // back to a coarse overview, so every zoom step rebuilds
        // Points double from 100 to 3200, and the results are ignored on purpose: each step asks
        // for a finer overview without waiting for the one before, as a quick zoom does.
        for (int points = 100; points <= 3200; points *= 2)
            deck().updateArray (points, 1.0f);
        settledArray (3200, 1.0f);
        // The integer division is intended: 88200 / 3200 is 27.56, and the overview is built at
        // the whole number 27.
        EXPECT_EQ (clip.cacheResolution, (float) (88200 / 3200));
    }
    // Another 20 blocks are processed after the last overview is in, so a dropout caused by that
    // final swap is still counted.
    const int during = blocks;
    while (blocks < during + 20)
        std::this_thread::yield();
    done = true;
    // The thread uses this function's locals by reference, so it must end before they go. Joining
    // first also makes both counters final.
    audio.join();

    EXPECT_EQ (silent.load(), 0) << "of " << blocks.load() << " blocks";
}

TEST_F (DeckSceneTest, TriggerControlsTakeTheirColours)
{
    // The icons are loaded before the loop because it checks the icon paths; sync is the one
    // control here expected to have none.
    deck().loadTriggerIcons();
    struct Case { int index; juce::Colour colour; bool icon; };
    for (const auto& c : { Case { Turntable::playIndex, juce::Colours::green, true },
                           Case { Turntable::stopIndex, juce::Colours::blue, true },
                           Case { Turntable::ffIndex, juce::Colours::yellowgreen, true },
                           Case { Turntable::rewIndex, juce::Colours::yellowgreen, true },
                           Case { Turntable::syncIndex, juce::Colours::goldenrod, false } })
    {
        EXPECT_EQ (deckParam (c.index).pvo->accentColour, c.colour) << c.index;
        EXPECT_EQ (deckParam (c.index).pvo->iconPath.isEmpty(), ! c.icon) << c.index;
    }
}

TEST_F (DeckSceneTest, DroppedAudioGoesToTheFirstEmptyPlayerOnly)
{
    rondivo::test::TempFolder folder;
    auto wav = folder / "drop.wav";
    {
        // The writer lives in its own block: its destructor finishes the header and closes the
        // file, which must happen before the deck reads it.
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::FileOutputStream (wav), 44100.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        juce::AudioBuffer<float> b (2, 4410);
        b.clear();
        b.setSample (0, 10, 0.5f);
        writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    }
    auto text = folder / "notes.wav";
    // The name ends in .wav but the content is text, so a check of the extension alone would let
    // it through.
    text.replaceWithText ("not audio");
    auto sub = folder / "folder";
    sub.createDirectory();

    for (auto* ignored : { &sub, &text })
    {
        deck().addAudio (*ignored);
        for (int i = 0; i < RondivoProcessor::numPlayers; ++i)
            EXPECT_FALSE (processor->player (i)->playOnLoad) << ignored->getFileName();
    }

    holdClip (0, 1000, 0.5f, true, 0.0f); // the first player is taken
    deck().addAudio (wav);
    EXPECT_FALSE (processor->player (0)->playOnLoad);
    EXPECT_EQ (processor->player (1)->linkedTurntable, &deck());
    EXPECT_FALSE (processor->player (2)->playOnLoad);

    // The file loads into the second player, which starts once it holds it.
    auto& target = *processor->player (1);
    // Both conditions are needed: the player must hold this very file and report it as loaded.
    // Messages are pumped meanwhile, as the load finishes after addAudio has returned.
    ASSERT_TRUE (rondivo::test::pumpUntil ([&] { return target.clip->getClipFile() == wav && target.isLoaded(); }));
    EXPECT_TRUE (rondivo::test::pumpUntil ([&] { return target.playing.load(); }));
    // The flag is used up once the player starts, so a later load into it does not start by itself
    // because of this drop.
    EXPECT_FALSE (target.playOnLoad);
    EXPECT_EQ (processor->player (2)->clip->getNumSamples(), 0);
}
} // namespace
