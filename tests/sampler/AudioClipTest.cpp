/*
 * Exercises AudioClip through files the tests write themselves: loading with rate conversion and
 * normalising, saving, and the peak overview a view draws from. Most tests derive from a fixture
 * that owns a temporary folder, one clip and a change counter. A load is started with
 * loadFileToClip, which works on the clip's own thread, so a test pumps the message loop until the
 * clip is idle before it looks at the buffer. Locking is tested by having another thread hold
 * clipLock while a save or an overview build runs. Tests that need an untouched clip for each case
 * make a local one instead of using the fixture's.
 */
#include "sampler/AudioClip.h"
#include "framework/globals.h"
#include "sampler/OpenAudioReader.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <functional>
#include <thread>

using rondivo::test::pumpUntil;
using rondivo::test::TempFolder;

namespace
{
using Generator = std::function<float (int channel, int index)>;

/** Holds a lock on a thread of its own for as long as it lives, as a playing player would. */
class LockHeldElsewhere
{
public:
    // The lock has to be taken on another thread because juce::CriticalSection is re-entrant: a
    // try-lock on the thread that already owns it would succeed, and the tests would prove
    // nothing.
    explicit LockHeldElsewhere (juce::CriticalSection& lock)
        : holder ([this, &lock] {
              const juce::ScopedLock sl (lock);
              held = true;
              while (! release)
                  juce::Thread::sleep (1);
          })
    {
        // The constructor returns only once the lock is really held, so the code after the
        // declaration cannot run before the lock is taken.
        while (! held)
            juce::Thread::sleep (1);
    }
    ~LockHeldElsewhere()
    {
        // The flag must be set before the join, since the holder thread loops until it sees it.
        // When the destructor returns, the lock is free again.
        release = true;
        holder.join();
    }

private:
    // Both flags are declared before the thread because members are initialised in declaration
    // order, and the thread reads and writes them as soon as it starts.
    std::atomic<bool> held { false }, release { false };
    std::thread holder;
};

// Returns void because gtest's ASSERT macros leave the function with a plain return. A failure in
// here ends only this helper, not the calling test. At the default 32 bits the samples are stored
// as floats, so levels reach the clip without rounding.
void writeAudioFile (const juce::File& file, double rate, int channels, int length, const Generator& gen,
                     int bits = 32)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, gen (c, i));

    // A juce::FileOutputStream on an existing file appends to it, so an older file of this name
    // has to go first. The writer then owns the stream, and its destructor completes the header
    // and closes the file before a test opens it.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned) channels, bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (b, 0, length);
}

// Reads files back without going through AudioClip, so that a saved file is checked on its own.
// The result must be tested for null before use where a failed open is possible.
std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return openAudioReader (formats, file);
}

// Change messages are delivered asynchronously on the message thread. The count therefore moves
// only while a test pumps the loop, and a plain int is enough.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

// A clip with a listener, loads waited for on the message loop.
struct ClipFixture : testing::Test
{
    ClipFixture() { clip.addChangeListener (&changes); }
    // The counter is declared after the clip and so destroyed before it. Unregistering here keeps
    // the clip from holding a pointer to a dead listener.
    ~ClipFixture() override { clip.removeChangeListener (&changes); }

    // Returns whether the clip became idle within ten seconds, not whether the file was usable: a
    // failed load also ends idle. What came of it is read from the buffer, getClipFile and
    // getLastError.
    bool load (const juce::File& file)
    {
        clip.loadFileToClip (file);
        return pumpUntil ([this] { return ! clip.isLoading() && ! clip.isThreadRunning(); }, 10000);
    }

    TempFolder folder;
    AudioClip clip;
    ChangeCounter changes;
};
} // namespace

TEST_F (ClipFixture, FileAtAnotherRateIsConvertedToTheClipRate)
{
    const auto file = folder / "tone.wav";
    // One second of a 1 kHz sine at 44.1 kHz and half scale. After conversion it must be 48000
    // samples long, and normalising lifts its peak from 0.5 to 0.707.
    writeAudioFile (file, 44100.0, 2, 44100, [] (int, int i) { return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / 44100.0); });

    clip.setSampleRate (48000.0f);
    ASSERT_TRUE (load (file));

    ASSERT_EQ (clip.buffer.getNumChannels(), 2);
    ASSERT_EQ (clip.getNumSamples(), 48000);
    // The 1 kHz tone survives at the new rate: 48 samples per cycle, peak normalised to 0.707.
    const auto* d = clip.buffer.getReadPointer (0);
    // The expected sine is shifted by two output samples to match the delay of the conversion. One
    // sample of shift changes the value by up to 0.707 * 2 * pi / 48, about 0.09, so the tolerance
    // of 0.03 pins the position to about a third of a sample. Starting at 1000 keeps clear of the
    // beginning of the converted audio.
    for (int i = 1000; i < 1100; ++i)
        ASSERT_NEAR (d[i], 0.707f * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (i - 2) / 48000.0), 0.03) << i;
    EXPECT_EQ (clip.getClipFile(), file);
    EXPECT_TRUE (clip.getLastError().isEmpty());
}

TEST_F (ClipFixture, ShortClipsAreNormalisedOnTheirAbsolutePeak)
{
    constexpr int rate = 1000; // keeps a one-minute file small
    struct Case
    {
        const char* name;
        int length;
        float left, right; // constant levels of the two channels
        // One gain applies to both channels, so the balance between them is kept: with a peak of
        // 0.5 the gain is 1.414, and a right level of 0.25 becomes 0.3535. A gain of 1 means the
        // clip is left as it was.
        float expectedGain;
    };
    // The last two cases fix the length limit: 60000 samples at 1000 Hz are a full minute and stay
    // at 0.5, while 59999 samples are raised to 0.707. The second case has its peak below zero,
    // which a search for the plain maximum would miss, finding 0.1 instead of 0.5.
    const Case cases[] = {
        { "peak 0.5", 500, 0.5f, 0.25f, 0.707f / 0.5f },
        { "negative peak", 500, -0.5f, 0.1f, 0.707f / 0.5f },
        { "too quiet", 500, 0.005f, 0.0f, 1.0f },
        { "silent", 500, 0.0f, 0.0f, 1.0f },
        { "one minute", rate * 60, 0.5f, 0.5f, 1.0f },
        { "just under a minute", rate * 60 - 1, 0.5f, 0.5f, 0.707f / 0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder / (juce::String (c.name).replace (" ", "_") + ".wav");
        writeAudioFile (file, rate, 2, c.length, [&] (int ch, int) { return ch == 0 ? c.left : c.right; });

        AudioClip fresh;
        // The clip rate equals the file rate, so no conversion takes place, the length stays exact
        // and the levels can be compared to within 1e-5.
        fresh.setSampleRate ((float) rate);
        fresh.loadFileToClip (file);
        ASSERT_TRUE (pumpUntil ([&] { return ! fresh.isLoading() && ! fresh.isThreadRunning(); }, 10000));
        ASSERT_EQ (fresh.getNumSamples(), c.length);
        EXPECT_NEAR (fresh.buffer.getSample (0, 10), c.left * c.expectedGain, 1e-5);
        EXPECT_NEAR (fresh.buffer.getSample (1, 10), c.right * c.expectedGain, 1e-5);
    }
}

TEST_F (ClipFixture, TheSameFileInAnyCaseIsNotLoadedTwice)
{
    const auto file = folder / "Loop.wav";
    writeAudioFile (file, 48000.0, 2, 480, [] (int, int i) { return (float) i / 1000.0f; });
    clip.setSampleRate (48000.0f);
    ASSERT_TRUE (load (file));
    // The broadcast of the first load must have arrived before the counter is reset, otherwise it
    // would be counted against the repeated loads below.
    ASSERT_TRUE (pumpUntil ([this] { return changes.count > 0; }));

    clip.buffer.setSample (0, 0, 42.0f); // would be overwritten by a reload
    changes.count = 0;
    for (auto name : { "Loop.wav", "LOOP.WAV", "loop.wav" })
        ASSERT_TRUE (load (folder / name));
    // Gives a wrongly sent change message time to be delivered, since a count of zero read at once
    // would prove nothing.
    rondivo::test::pumpMessages (50);

    EXPECT_EQ (changes.count, 0);
    EXPECT_EQ (clip.buffer.getSample (0, 0), 42.0f);
}

TEST_F (ClipFixture, LoadingAFileDropsOnlyADownloadedPreview)
{
    // A preview in the download folder was fetched by the plug-in; one anywhere else is the user's.
    struct Case { const char* what; juce::File dir; bool previewKept; };
    // Two levels below the download directory, so the rule has to hold for nested folders as well
    // as for the directory itself.
    const auto downloads = downloadDirectory.getChildFile ("API/clips");
    const Case cases[] = { { "user's folder", folder / "mine", true }, { "downloads", downloads, false } };
    for (auto& c : cases)
    {
        ASSERT_TRUE (c.dir.createDirectory());
        const auto file = c.dir.getChildFile ("loop.wav");
        // The preview belonging to a clip has the clip's name with "_p" added and the extension
        // mp3: loop.wav goes with loop_p.mp3. The second mp3 differs only in the name before the
        // suffix and must survive in both folders.
        const auto preview = c.dir.getChildFile ("loop_p.mp3");
        const auto unrelated = c.dir.getChildFile ("other_p.mp3");
        writeAudioFile (file, 48000.0, 2, 480, [] (int, int) { return 0.1f; });
        preview.replaceWithText ("x");
        unrelated.replaceWithText ("x");
        clip.setSampleRate (48000.0f);
        // Both cases use the file name loop.wav, but in different folders, so the second load is a
        // new file to the clip and is not skipped as already loaded.
        ASSERT_TRUE (load (file)) << c.what;
        EXPECT_EQ (preview.exists(), c.previewKept) << c.what;
        EXPECT_TRUE (unrelated.exists()) << c.what;
    }
    // The download directory lies outside the temporary folder, so the API folder made there has
    // to be removed by hand.
    downloads.getParentDirectory().deleteRecursively();
}

TEST_F (ClipFixture, ChannelLayoutsFillBothChannels)
{
    struct Case
    {
        int channels;
        // For four channels the levels are 0.1, 0.2, 0.3 and 0.4. Only the first two are used, so
        // the gain is 0.707 / 0.2 and the left channel ends at 0.3535; counting the peak of 0.4
        // would give half of that. A mono file fills both sides with 0.707.
        float expectLeft, expectRight;
    };
    // Channel c of the file holds (c + 1) / 10 before normalisation (peak over the two used channels).
    for (const auto& c : { Case { 1, 0.707f, 0.707f }, Case { 2, 0.3535f, 0.707f }, Case { 4, 0.3535f, 0.707f } })
    {
        const auto file = folder / ("ch" + juce::String (c.channels) + ".wav");
        writeAudioFile (file, 48000.0, c.channels, 480, [] (int ch, int) { return 0.1f * (float) (ch + 1); });
        AudioClip fresh;
        fresh.setSampleRate (48000.0f);
        fresh.loadFileToClip (file);
        ASSERT_TRUE (pumpUntil ([&] { return ! fresh.isLoading() && ! fresh.isThreadRunning(); }, 10000));
        ASSERT_EQ (fresh.getNumSamples(), 480) << c.channels;
        EXPECT_NEAR (fresh.buffer.getSample (0, 100), c.expectLeft, 1e-3) << c.channels;
        EXPECT_NEAR (fresh.buffer.getSample (1, 100), c.expectRight, 1e-3) << c.channels;
    }
}

TEST_F (ClipFixture, UnusableSourcesEmptyTheClipWithAReason)
{
    const auto good = folder / "good.wav";
    writeAudioFile (good, 48000.0, 2, 4800, [] (int, int) { return 0.2f; });

    struct Case
    {
        const char* name;
        // Each source is made only when its case runs. The callables capture by reference, which
        // holds because they are used within this test.
        std::function<juce::File()> make;
    };
    const Case cases[] = {
        { "missing", [&] { return folder / "nothing.wav"; } },
        { "folder", [&] { auto f = folder / "sub.wav"; f.createDirectory(); return f; } },
        { "not audio", [&] { auto f = folder / "text.wav"; f.replaceWithText ("hello, not a RIFF file"); return f; } },
        { "empty file", [&] { auto f = folder / "zero.wav"; f.create(); return f; } },
        { "no frames", [&] { auto f = folder / "frameless.wav"; writeAudioFile (f, 48000.0, 2, 0, [] (int, int) { return 0.0f; }); return f; } },
        { "truncated", [&] {
              auto f = folder / "cut.flac";
              juce::MemoryBlock bytes;
              good.loadFileAsData (bytes);
              // Only the first 30 bytes of the good WAV are kept, fewer than the 44 of a plain WAV
              // header, and they are stored under a FLAC name, so neither the name nor the content
              // yields a usable stream.
              f.replaceWithData (bytes.getData(), 30);
              return f; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AudioClip fresh;
        fresh.setSampleRate (48000.0f);
        // A good file goes in first, so that the checks below show old audio being removed and not
        // merely a clip that was empty from the start.
        fresh.loadFileToClip (good);
        ASSERT_TRUE (pumpUntil ([&] { return ! fresh.isLoading() && ! fresh.isThreadRunning(); }, 10000));
        ASSERT_EQ (fresh.getNumSamples(), 4800);

        fresh.loadFileToClip (c.make());
        ASSERT_TRUE (pumpUntil ([&] { return ! fresh.isLoading() && ! fresh.isThreadRunning(); }, 10000));
        EXPECT_EQ (fresh.getNumSamples(), 0);
        // An emptied clip keeps its two channels and only loses its length, so code that asks for
        // both channel pointers still finds two.
        EXPECT_EQ (fresh.buffer.getNumChannels(), 2);
        EXPECT_EQ (fresh.getClipFile(), juce::File());
        EXPECT_FALSE (fresh.getLastError().isEmpty());
    }
}

TEST_F (ClipFixture, WithoutASampleRateALoadHoldsTheFileAtItsOwnRate)
{
    // Nothing prepared the clip's owner yet (no audio device): the clip still shows and can play.
    const auto file = folder / "early.wav";
    writeAudioFile (file, 48000.0, 2, 4800, [] (int, int) { return 0.2f; });
    // No setSampleRate comes before this load. The clip then takes over the file's rate, does no
    // conversion and keeps all 4800 samples.
    ASSERT_TRUE (load (file));
    EXPECT_EQ (clip.getNumSamples(), 4800);
    EXPECT_EQ (clip.getSampleRate(), 48000.0f);
    EXPECT_TRUE (clip.getLastError().isEmpty()) << clip.getLastError();
}

TEST_F (ClipFixture, SavedClipsReadBackInTheFormatTheirNameAsks)
{
    struct Case
    {
        const char* name;
        const char* format;
        int bits;
    };
    // The choice follows the extension with case respected: wav, aif and aiff give 32-bit WAV
    // data, anything else here 24-bit FLAC. That is why take.aiff and take.AIFF differ. The reader
    // reports the format of the data, so take.aif reads back as a WAV file.
    const Case cases[] = {
        { "take.wav", "WAV file", 32 }, { "take.aif", "WAV file", 32 },   { "take.aiff", "WAV file", 32 },
        { "take.flac", "FLAC file", 24 }, { "take.AIFF", "FLAC file", 24 }, { "take.mp3", "FLAC file", 24 },
    };

    clip.setSampleRate (48000.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AudioClip fresh;
        fresh.setSampleRate (48000.0f);
        fresh.buffer.setSize (2, 3000);
        // The fixed seed gives the same noise on each run. Subtracting 0.5 keeps the samples
        // between -0.5 and 0.5, inside full scale, so 24-bit storage cannot clip them.
        juce::Random random (1);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 3000; ++i)
                fresh.buffer.setSample (ch, i, random.nextFloat() - 0.5f);

        // The test never creates the "saves" folder, so a successful save also shows that missing
        // parent folders are made.
        const auto file = (folder / "saves").getChildFile (c.name);
        ASSERT_TRUE (fresh.saveClipToFile (file)) << fresh.getLastError();
        EXPECT_EQ (fresh.getClipFile(), file);

        auto reader = openReader (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), juce::String (c.format));
        EXPECT_EQ ((int) reader->bitsPerSample, c.bits);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->sampleRate, 48000.0);
        ASSERT_EQ (reader->lengthInSamples, 3000);

        juce::AudioBuffer<float> back (2, 3000);
        reader->read (&back, 0, 3000, 0, true, true);
        // Float data must come back bit for bit, while 24-bit data may be off by one step, 1 /
        // 8388608.
        const float tolerance = c.bits == 32 ? 0.0f : 1.0f / (1 << 23);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 3000; ++i)
                ASSERT_NEAR (back.getSample (ch, i), fresh.buffer.getSample (ch, i), tolerance) << ch << ":" << i;
    }
}

TEST_F (ClipFixture, SavingNeverWritesOverAnotherFileAndFailsCleanly)
{
    clip.setSampleRate (48000.0f);
    clip.buffer.setSize (2, 100);
    clip.buffer.clear();

    const auto other = folder / "someone_elses.wav";
    other.replaceWithText ("keep me");
    // The file exists and is not the one the clip was loaded from or saved to, so the save is
    // refused, the text stays intact and the clip does not adopt the name.
    EXPECT_FALSE (clip.saveClipToFile (other));
    EXPECT_EQ (other.loadFileAsString(), "keep me");
    EXPECT_EQ (clip.getClipFile(), juce::File());

    const auto blocker = folder / "plainfile";
    blocker.replaceWithText ("x");
    // A plain file stands where the parent folder should be, so the folder cannot be created. The
    // failure must leave a message and no clip file.
    EXPECT_FALSE (clip.saveClipToFile (blocker.getChildFile ("take.wav")));
    EXPECT_FALSE (clip.getLastError().isEmpty());
    EXPECT_EQ (clip.getClipFile(), juce::File());

    // The clip's own file is replaced whole, and nothing else is left beside it.
    const auto own = (folder / "own").getChildFile ("take.wav");
    // This first save makes the file the clip's own, which is what allows the second save to
    // replace it. The new length of 200 and the single file in the folder show a full replacement
    // with no temporary file left over.
    ASSERT_TRUE (clip.saveClipToFile (own));
    clip.buffer.setSize (2, 200);
    clip.buffer.clear();
    ASSERT_TRUE (clip.saveClipToFile (own));
    EXPECT_EQ (openReader (own)->lengthInSamples, 200);
    EXPECT_EQ (own.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1);

    AudioClip noRate;
    noRate.buffer.setSize (2, 10);
    EXPECT_FALSE (noRate.saveClipToFile (folder / "norate.wav"));
}

TEST_F (ClipFixture, SavingHoldsTheClipOnlyToCopyItSoPlayersKeepSounding)
{
    // Noise compresses badly: the file grows steadily while it is encoded.
    constexpr int seconds = 60;
    clip.setSampleRate (48000.0f);
    // Sixty seconds in stereo are 2880000 frames, or 17280000 bytes at 24 bits. Noise shrinks
    // little, so the encoder has far more than the 1000000 bytes to write that the test waits for
    // below.
    clip.buffer.setSize (2, seconds * 48000);
    juce::Random random (7);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < clip.buffer.getNumSamples(); ++i)
            clip.buffer.setSample (ch, i, random.nextFloat() - 0.5f);

    // Quietly first, for the bytes to compare with.
    const auto reference = (folder / "reference").getChildFile ("take.flac");
    ASSERT_TRUE (clip.saveClipToFile (reference)) << clip.getLastError();

    const auto live = (folder / "live").getChildFile ("take.flac");
    // The folder is made before the saver starts, so that the scan in writtenSoFar looks at an
    // existing directory from the beginning.
    ASSERT_TRUE (live.getParentDirectory().createDirectory());
    auto writtenSoFar = [&live]
    {
        juce::int64 size = 0;
        // The save writes to a sibling file with "_temp" in its name before the final file
        // appears, so progress is read from there. Without such a file the result is 0.
        for (const auto& f : live.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*_temp*"))
            size = juce::jmax (size, f.getSize());
        return size;
    };

    std::atomic<bool> saved { false }, ok { false };
    std::thread saver ([&] {
        ok = clip.saveClipToFile (live);
        saved = true;
    });

    // The lock may be taken only once encoded bytes are on disk, because by then the save should
    // have finished copying the clip. Locking earlier could stop the saver before its copy, and
    // the file would never grow. The saved flag ends the wait if the save fails before writing.
    while (! saved && writtenSoFar() == 0)
        std::this_thread::yield();

    juce::int64 grownWhileHeld = 0;
    {
        // What a player's block does, held as long as the save may take: the encoder goes on.
        const juce::ScopedLock player (clip.clipLock);
        const auto atLock = writtenSoFar();
        const auto end = juce::Time::getMillisecondCounter() + 10000;
        // Ends on whichever comes first: the save is done, ten seconds have passed, or a million
        // bytes were added while the lock was held. A save that needs the lock to encode adds
        // nothing and runs into the time limit.
        while (! saved && juce::Time::getMillisecondCounter() < end && grownWhileHeld < 1000000)
        {
            grownWhileHeld = writtenSoFar() - atLock;
            juce::Thread::sleep (1);
        }
    }
    // Joined after the lock is released, so that a saver waiting for the lock can still finish and
    // the test fails instead of hanging.
    saver.join();

    ASSERT_TRUE (ok.load()) << clip.getLastError();
    EXPECT_GE (grownWhileHeld, 1000000) << "the file was written only while the clip was locked";
    juce::MemoryBlock expected, written;
    ASSERT_TRUE (reference.loadFileAsData (expected));
    ASSERT_TRUE (live.loadFileAsData (written));
    EXPECT_TRUE (written == expected) << "the same clip gives the same file";
}

TEST_F (ClipFixture, OverviewPointsCoverFixedWindows)
{
    clip.buffer.setSize (2, 1000);
    for (int i = 0; i < 1000; ++i)
    {
        clip.buffer.setSample (0, i, i < 512 ? 0.5f : 1.0f);
        clip.buffer.setSample (1, i, i < 512 ? -0.25f : 0.0f);
    }

    // A window of 512 over 1000 samples gives two points, the second one partial. Points hold
    // magnitudes, so the right channel's -0.25 shows as 0.25.
    clip.buildCachedArray (512.0f);
    ASSERT_EQ (clip.leftCache.size(), 2);
    ASSERT_EQ (clip.rightCache.size(), 2);
    EXPECT_FLOAT_EQ (clip.leftCache[0], 0.5f);
    EXPECT_FLOAT_EQ (clip.leftCache[1], 1.0f); // the last point covers only samples 512..999
    EXPECT_FLOAT_EQ (clip.rightCache[0], 0.25f);
    EXPECT_FLOAT_EQ (clip.rightCache[1], 0.0f);
    EXPECT_EQ (clip.cacheResolution, 512.0f);
    EXPECT_TRUE (pumpUntil ([this] { return changes.count > 0; }));

    // A finer overview has a point for every window of its own resolution.
    clip.buildCachedArray (100.0f);
    EXPECT_EQ (clip.leftCache.size(), 10);
    EXPECT_FLOAT_EQ (clip.leftCache[9], 1.0f);

    // A recording updates its range only.
    for (int i = 0; i < 100; ++i)
        clip.buffer.setSample (0, i, 0.0f);
    // Samples 0 to 99 are exactly the first window at resolution 100. Point 0 drops to zero, and
    // point 1 must keep its old value because its window was not in the range.
    EXPECT_TRUE (clip.rebuildCacheRegion (0, 100));
    EXPECT_FLOAT_EQ (clip.leftCache[0], 0.0f);
    EXPECT_FLOAT_EQ (clip.leftCache[1], 0.5f);
}

TEST_F (ClipFixture, RegionRebuildStartsAnOverviewAndNeverWaitsForTheLock)
{
    clip.buffer.setSize (2, 2000);
    clip.buffer.clear();
    juce::FloatVectorOperations::fill (clip.buffer.getWritePointer (0), 0.5f, 2000);

    // No overview exists yet, so the region rebuild begins one at the default resolution of 512,
    // with a point only for the window it touched.
    EXPECT_TRUE (clip.rebuildCacheRegion (0, 100));
    EXPECT_EQ (clip.cacheResolution, 512.0f);
    ASSERT_EQ (clip.leftCache.size(), 1);
    EXPECT_FLOAT_EQ (clip.leftCache[0], 0.5f);

    // Negative starts count from the end; a point beyond the array's end is appended.
    EXPECT_TRUE (clip.rebuildCacheRegion (-100, 100));
    EXPECT_EQ (clip.leftCache.size(), 2);

    // A recording into a reserved overview updates it in place (the arrays are malloc-backed, so
    // the allocation counter cannot see a regrowth; a moved storage can).
    clip.buffer.setSize (2, 200000, true, true);
    // 200000 samples at 512 per point need 391 points, the last one partial. With that room set
    // aside, the pointer to the storage must not change in the loop below.
    clip.reserveOverview (200000);
    const auto* storage = clip.leftCache.getRawDataPointer();
    // Two steps of 256 fall into each window, so a point is updated more than once. The last step
    // starts at 199936 and reaches past the end of the buffer, which must still count as a
    // success.
    for (int start = 0; start < 200000; start += 256)
        ASSERT_TRUE (clip.rebuildCacheRegion (start, 256));
    EXPECT_EQ (clip.leftCache.getRawDataPointer(), storage);
    EXPECT_EQ (clip.leftCache.size(), 391);

    {
        const LockHeldElsewhere holder (clip.clipLock);
        // With the lock taken elsewhere the rebuild gives up at once and returns false, so the
        // caller has to offer the range again later.
        EXPECT_FALSE (clip.rebuildCacheRegion (0, 2000));
    }
}

TEST_F (ClipFixture, OverviewIsBuiltAsideWhileThePlayerHoldsTheClip)
{
    clip.buffer.setSize (2, 4096);
    clip.buffer.clear();
    juce::FloatVectorOperations::fill (clip.buffer.getWritePointer (0), 0.5f, 4096);
    clip.buildCachedArray (1024.0f);

    // Computing leaves the overview in use alone; installing hands the old one back.
    auto fresh = clip.computeOverview (256.0f);
    EXPECT_EQ (fresh.resolution, 256.0f);
    EXPECT_EQ (fresh.left.size(), 16);
    EXPECT_EQ (clip.cacheResolution, 1024.0f);
    EXPECT_EQ (clip.leftCache.size(), 4);
    // Installing swaps contents: the clip gets the 16 points and fresh receives the old 4, so the
    // old arrays can be freed by the caller and not under the lock.
    clip.installOverview (fresh);
    EXPECT_EQ (clip.cacheResolution, 256.0f);
    EXPECT_EQ (clip.leftCache.size(), 16);
    EXPECT_EQ (fresh.resolution, 1024.0f);
    EXPECT_EQ (fresh.left.size(), 4);

    // A resolution that is not positive yields an overview with resolution 0. NaN is tested
    // separately because comparisons with it are false, so a check for "<= 0" alone would let it
    // through.
    for (float bad : { 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN() })
        EXPECT_EQ (clip.computeOverview (bad).resolution, 0.0f);

    // The clip's lock belongs to the playing player: a build never waits for it.
    std::atomic<bool> built { false };
    // Declared outside the block so that it can be joined after the lock holder is gone. A build
    // that did wait for the lock then finishes and the test reports it instead of hanging.
    std::thread painter;
    {
        const LockHeldElsewhere player (clip.clipLock);
        painter = std::thread ([&] {
            clip.buildCachedArray (64.0f);
            built = true;
        });
        // Allows the build about two seconds while the lock stays held.
        for (int i = 0; i < 2000 && ! built; ++i)
            juce::Thread::sleep (1);
        EXPECT_TRUE (built.load()) << "the build waited for the player's lock";
    }
    painter.join();
    EXPECT_EQ (clip.cacheResolution, 64.0f);
    EXPECT_FLOAT_EQ (clip.leftCache[63], 0.5f);

    // A recording's reserved room survives a new overview being swapped in.
    clip.reserveOverview (200000);
    clip.buildCachedArray (512.0f);
    // Read after the new overview is in place, when it has 8 points for 4096 samples. The
    // recording then extends it to 391 points without the storage moving, which needs the reserved
    // capacity to pass to the swapped-in arrays.
    const auto* storage = clip.leftCache.getRawDataPointer();
    clip.buffer.setSize (2, 200000, true, true);
    for (int start = 0; start < 200000; start += 4096)
        ASSERT_TRUE (clip.rebuildCacheRegion (start, 4096));
    EXPECT_EQ (clip.leftCache.getRawDataPointer(), storage);
}

TEST_F (ClipFixture, ClearEmptiesEverythingAndBroadcasts)
{
    const auto file = folder / "a.wav";
    writeAudioFile (file, 48000.0, 2, 4800, [] (int, int) { return 0.2f; });
    clip.setSampleRate (48000.0f);
    // On an empty clip the request is not remembered either: the resolution stays 0.
    clip.buildCachedArray (256.0f); // no audio yet: nothing happens
    EXPECT_EQ (clip.cacheResolution, 0.0f);
    ASSERT_TRUE (load (file));
    clip.buildCachedArray (256.0f);
    ASSERT_FALSE (clip.leftCache.isEmpty());
    changes.count = 0;

    clip.clear();
    EXPECT_EQ (clip.getNumSamples(), 0);
    EXPECT_EQ (clip.buffer.getNumChannels(), 2);
    EXPECT_TRUE (clip.leftCache.isEmpty());
    EXPECT_TRUE (clip.rightCache.isEmpty());
    EXPECT_EQ (clip.cacheResolution, 0.0f);
    EXPECT_EQ (clip.getClipFile(), juce::File());
    EXPECT_TRUE (pumpUntil ([this] { return changes.count > 0; }));

    // After a clear the same file loads again.
    ASSERT_TRUE (load (file));
    // Clearing also forgets the file, otherwise the check for an already loaded file would skip
    // this load and leave the clip empty.
    EXPECT_EQ (clip.getNumSamples(), 4800);
}

// Whatever point a running load has reached, a clear() leaves an empty clip and a newer request wins.
TEST_F (ClipFixture, ClearAndNewerRequestsOvertakeARunningLoad)
{
    const auto big = folder / "big.wav";
    const auto small = folder / "small.wav";
    // Thirty seconds at 44.1 kHz have to be read and converted to 48 kHz, which makes it likely
    // that the load is still running when the next call arrives.
    writeAudioFile (big, 44100.0, 2, 44100 * 30, [] (int, int i) { return (float) (i % 100) / 200.0f; });
    writeAudioFile (small, 48000.0, 2, 480, [] (int, int) { return 0.25f; });
    clip.setSampleRate (48000.0f);

    clip.loadFileToClip (big);
    clip.clear();
    // Checked without pumping the message loop, so clear must have settled the state by the time
    // it returns.
    EXPECT_FALSE (clip.isLoading());
    EXPECT_EQ (clip.getNumSamples(), 0);
    EXPECT_EQ (clip.getClipFile(), juce::File());

    clip.loadFileToClip (big);
    ASSERT_TRUE (load (small));
    EXPECT_EQ (clip.getClipFile(), small);
    EXPECT_EQ (clip.getNumSamples(), 480);
    // The peak of 0.25 is raised to 0.707, so this value also shows that the samples come from the
    // small file and were normalised.
    EXPECT_NEAR (clip.buffer.getSample (0, 0), 0.707f, 1e-5);
}

TEST_F (ClipFixture, ALoadRebuildsAnOverviewThatWasAskedFor)
{
    const auto file = folder / "b.wav";
    writeAudioFile (file, 48000.0, 2, 1024, [] (int, int) { return 0.5f; });
    clip.setSampleRate (48000.0f);
    // Ten samples are enough for the build below to count as a request, since on an empty clip it
    // does nothing. The resolution of 256 then outlives the load, and 1024 samples give 4 points
    // at the normalised level.
    clip.buffer.setSize (2, 10);
    clip.buildCachedArray (256.0f);
    ASSERT_TRUE (load (file));
    EXPECT_EQ (clip.leftCache.size(), 4);
    EXPECT_NEAR (clip.leftCache[3], 0.707f, 1e-4);
}

TEST (CleanFilePath, MakesStoredPathsPortable)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    // A capital drive prefix is dropped, backslashes become slashes and doubled separators shrink
    // to one.
    const Case cases[] = {
        { "C:\\Users\\dj\\\\Music\\loop.wav", "/Users/dj/Music/loop.wav" },
        { "/home/dj//loop.wav", "/home/dj/loop.wav" },
        { "/home/dj/loop.wav", "/home/dj/loop.wav" },
        { "c:\\x.wav", "c:/x.wav" }, // the drive rule is case-sensitive
    };
    for (const auto& c : cases)
        EXPECT_EQ (cleanFilePath (c.in), juce::String (c.out)) << c.in;
}
