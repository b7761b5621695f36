/*
 * Checks the preview player by calling its audio callback directly, without an audio device.
 * Sources are WAV files written to a temporary folder, clips from the project's web service, and
 * replies of a small HTTP server run on a thread of its own. A test loads or plays a source, then
 * runs blocks through getNextAudioBlock and compares the samples, previewPosition and isPlaying.
 * The player must be prepared with a sample rate before it will play, which the fixture does at 48
 * kHz.
 */
#include "sampler/AudioPlayer.h"

#include "support/ServiceFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <map>
#include <thread>

using rondivo::test::TempFolder;

namespace
{
// Each channel has its own constant level, level times its number counted from one, so a stereo
// file at 0.25 holds 0.25 and 0.5. Swapped or merged channels then show in a single sample.
juce::MemoryBlock wavBytes (double rate, int channels, int length, float level, int bits = 16)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), level * (float) (c + 1), length);

    juce::MemoryBlock bytes;
    {
        // The writer lives in an inner scope because its destructor completes the header and
        // releases the memory stream, which then trims the block to its real size. Returning the
        // bytes earlier would hand out an unfinished file.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::MemoryOutputStream (bytes, false), rate, (unsigned) channels, bits, {}, 0));
        writer->writeFromAudioSampleBuffer (b, 0, length);
    }
    return bytes;
}

juce::File writeWav (const juce::File& file, double rate, int channels, int length, float level)
{
    const auto bytes = wavBytes (rate, channels, length, level);
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

// Runs the audio callback in blocks until the preview ends; returns the number of samples played.
int playToEnd (AudioPlayer& player, int blockSize)
{
    juce::AudioBuffer<float> out (2, blockSize);
    int played = 0;
    for (int guard = 0; guard < 100000 && player.isPlaying(); ++guard)
    {
        // The position is read before the block because the last block may play only part of its
        // length. For 4800 samples in blocks of 1000, four full blocks count 4000 and the last one
        // adds 4800 - 4000 = 800.
        const int before = player.previewPosition;
        out.clear();
        player.getNextAudioBlock (juce::AudioSourceChannelInfo (out));
        played += player.isPlaying() ? blockSize : player.previewBuffer.getNumSamples() - before;
    }
    return played;
}

/** Holds the preview lock on another thread, as a message-thread operation would. */
struct LockHolder
{
    // A separate thread is needed because the lock is re-entrant and would let its own thread in
    // again. The constructor waits until the lock is held, so the block under test cannot run too
    // early.
    LockHolder()
        : thread ([this] {
              const juce::ScopedLock sl (AudioPlayer::playLock);
              held = true;
              while (! release)
                  juce::Thread::sleep (1);
          })
    {
        while (! held)
            juce::Thread::sleep (1);
    }
    ~LockHolder()
    {
        release = true;
        thread.join();
    }
    // The flags come before the thread in declaration order, so they are initialised by the time
    // its function uses them.
    std::atomic<bool> held { false }, release { false };
    std::thread thread;
};

/** A minimal HTTP responder on the loopback interface: path -> (status, content type, body). */
struct LoopbackServer : juce::Thread
{
    struct Reply
    {
        int status;
        juce::String type;
        juce::MemoryBlock body;
    };

    LoopbackServer() : juce::Thread ("loopback http")
    {
        // Port 0 lets the system pick a free port, which base() reads back, so parallel test runs
        // do not collide.
        listener.createListener (0, "127.0.0.1");
        startThread();
    }
    ~LoopbackServer() override
    {
        signalThreadShouldExit();
        // The exit flag is set first, so that run() leaves its loop when closing the listener ends
        // a wait in progress.
        listener.close();
        stopThread (2000);
    }
    juce::String base() const { return "http://127.0.0.1:" + juce::String (listener.getBoundPort()); }

    void run() override
    {
        while (! threadShouldExit())
        {
            // Waits in steps of 50 ms so that the loop returns to the exit check even when no
            // client connects.
            if (listener.waitUntilReady (true, 50) != 1)
                continue;
            std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
            if (client == nullptr)
                continue;

            juce::String request;
            char chunk[1024];
            // A request may arrive in several pieces, so reading goes on until the blank line that
            // ends the headers. A client silent for a second, or gone, ends the reading with what
            // has come so far.
            while (! request.contains ("\r\n\r\n"))
            {
                if (client->waitUntilReady (true, 1000) != 1)
                    break;
                const int n = client->read (chunk, sizeof (chunk), false);
                if (n <= 0)
                    break;
                request += juce::String (chunk, (size_t) n);
            }

            // From "GET /short.wav HTTP/1.1" this takes "/short.wav". Paths without an entry get
            // the 404 reply.
            const auto path = request.fromFirstOccurrenceOf ("GET ", false, false).upToFirstOccurrenceOf (" ", false, false);
            const auto it = replies.find (path);
            const Reply reply = it != replies.end() ? it->second : Reply { 404, "text/plain", juce::MemoryBlock ("none", 4) };
            const auto head = "HTTP/1.1 " + juce::String (reply.status) + (reply.status == 200 ? " OK" : " Not Found")
                              + "\r\nContent-Type: " + reply.type + "\r\nContent-Length: " + juce::String ((int) reply.body.getSize())
                              + "\r\nConnection: close\r\n\r\n";
            // The player hangs up after the start of a long reply: write without SIGPIPE.
            auto sendAll = [&client] (const char* data, size_t size)
            {
                // send may accept less than it was given, so the loop continues from the count
                // already sent. An error or a closed connection ends it quietly, as the player may
                // stop reading early.
                for (size_t sent = 0; sent < size;)
                {
                    const auto n = ::send (client->getRawSocketHandle(), data + sent, juce::jmin ((size_t) 65536, size - sent), MSG_NOSIGNAL);
                    if (n <= 0)
                        return;
                    sent += (size_t) n;
                }
            };
            sendAll (head.toRawUTF8(), head.getNumBytesAsUTF8());
            sendAll (static_cast<const char*> (reply.body.getData()), reply.body.getSize());
        }
    }

    // The server thread reads the map without a lock, which is why it must not change once
    // requests come in.
    std::map<juce::String, Reply> replies; // filled before the first request
    juce::StreamingSocket listener;
};

struct PlayerFixture : testing::Test
{
    PlayerFixture() { player.prepareToPlay (512, 48000.0); }
    TempFolder folder;
    AudioPlayer player;
};
} // namespace

TEST_F (PlayerFixture, PlaysTheFirstThreeSecondsOnceAtTheSameRate)
{
    writeWav (folder / "ten.wav", 48000.0, 2, 480000, 0.25f);
    player.loadFile (folder / "ten.wav");
    ASSERT_TRUE (player.isPlaying());
    // Three seconds at 48 kHz are 144000 samples, although the file holds ten seconds.
    EXPECT_EQ (player.previewBuffer.getNumSamples(), 144000);

    // 144000 = 140 blocks of 1024 and 640 samples; the last block gets only those.
    juce::AudioBuffer<float> out (2, 1024);
    for (int b = 0; b < 141; ++b)
    {
        // The output starts at 5.0 so that adding can be told from overwriting: the player must
        // mix to 5.25 and 5.5, and leave 5.0 wherever it has nothing to play.
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (out.getWritePointer (c), 5.0f, 1024);
        player.getNextAudioBlock (juce::AudioSourceChannelInfo (out));

        if (b == 0)
        {
            EXPECT_NEAR (out.getSample (0, 0), 5.25f, 1e-4);
            EXPECT_NEAR (out.getSample (1, 1023), 5.5f, 1e-4);
        }
        if (b < 140)
        {
            ASSERT_TRUE (player.isPlaying()) << b;
        }
    }
    EXPECT_FALSE (player.isPlaying());
    // Sample 100 of the last block still has the full level, while sample 639, the last one of the
    // preview, has faded to nearly nothing.
    EXPECT_NEAR (out.getSample (0, 100), 5.25f, 1e-4);
    EXPECT_NEAR (out.getSample (0, 639), 5.0f, 0.01f); // a cut preview fades out instead of clicking
    for (int i = 640; i < 1024; ++i)
        ASSERT_EQ (out.getSample (0, i), 5.0f) << i;

    // Never looped.
    out.clear();
    player.getNextAudioBlock (juce::AudioSourceChannelInfo (out));
    EXPECT_EQ (out.getMagnitude (0, 1024), 0.0f);
}

TEST_F (PlayerFixture, OtherRatesAndMonoFilesAreConverted)
{
    struct Case
    {
        double rate;
        int channels;
        // The cut is made at 144000 samples of the source, before conversion. At 96 kHz that is
        // 1.5 seconds, leaving 72000 samples at 48 kHz; at 44.1 kHz it gives 156734. The float
        // arithmetic and the truncation in the table decide that last sample.
        int expectedLength;
    };
    const Case cases[] = {
        { 44100.0, 2, (int) (144000.0f * (1.0f / (44100.0f / 48000.0f))) }, // the limit counts source samples
        { 44100.0, 1, (int) (144000.0f * (1.0f / (44100.0f / 48000.0f))) },
        { 48000.0, 1, 144000 },
        { 96000.0, 2, 72000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.channels << " ch");
        AudioPlayer p;
        p.prepareToPlay (512, 48000.0);
        // Four seconds are more than 144000 samples at each of these rates, so the limit applies
        // in all cases.
        const auto file = writeWav (folder / ("f" + juce::String (c.rate) + "_" + juce::String (c.channels) + ".wav"), c.rate, c.channels,
                                    (int) c.rate * 4, 0.25f);
        p.loadFile (file);
        ASSERT_TRUE (p.isPlaying());
        EXPECT_EQ (p.previewBuffer.getNumSamples(), c.expectedLength);

        juce::AudioBuffer<float> out (2, 512);
        out.clear();
        for (int b = 0; b < 4; ++b) // past the interpolator's start-up
            p.getNextAudioBlock (juce::AudioSourceChannelInfo (out));
        out.clear();
        p.getNextAudioBlock (juce::AudioSourceChannelInfo (out));
        EXPECT_NEAR (out.getSample (0, 100), 0.25f, 1e-3);
        // A mono file sounds on both sides at 0.25, while a stereo file keeps its own right level
        // of 0.5.
        EXPECT_NEAR (out.getSample (1, 100), c.channels == 1 ? 0.25f : 0.5f, 1e-3);
    }
}

TEST_F (PlayerFixture, BusyLockSkipsTheBlockWithoutWaitingOrMoving)
{
    writeWav (folder / "a.wav", 48000.0, 2, 48000, 0.25f);
    player.loadFile (folder / "a.wav");
    ASSERT_TRUE (player.isPlaying());

    juce::AudioBuffer<float> out (2, 256);
    out.clear();
    {
        LockHolder holder;
        // The callback cannot get the lock here. It must return at once with the output untouched
        // and the position unmoved, so the next block continues without a gap in the clip.
        player.getNextAudioBlock (juce::AudioSourceChannelInfo (out));
    }
    EXPECT_EQ (out.getMagnitude (0, 256), 0.0f);
    EXPECT_EQ (player.previewPosition, 0);
    EXPECT_TRUE (player.isPlaying());

    player.getNextAudioBlock (juce::AudioSourceChannelInfo (out));
    EXPECT_EQ (player.previewPosition, 256);
}

TEST_F (PlayerFixture, SameFileStartsOnceUntilUnloadedWhileIdle)
{
    const auto file = writeWav (folder / "Clip.wav", 48000.0, 2, 4800, 0.25f);
    player.loadFile (file);
    ASSERT_TRUE (player.isPlaying());
    juce::AudioBuffer<float> out (2, 1000);
    out.clear();
    player.getNextAudioBlock (juce::AudioSourceChannelInfo (out));
    const int position = player.previewPosition;

    // The name differs only in case and counts as the same file, so the running preview goes on
    // from sample 1000.
    player.loadFile (folder / "CLIP.WAV");
    EXPECT_EQ (player.previewPosition, position); // not restarted

    // What unload does depends on the state. While playing it only stops, so loading the same file
    // again is ignored; a second call when idle forgets the file, and the next load starts from
    // the beginning.
    player.unload(); // during the preview: stops, keeps the file
    EXPECT_FALSE (player.isPlaying());
    player.loadFile (file);
    EXPECT_FALSE (player.isPlaying());

    player.unload(); // idle: forgets the file
    player.loadFile (file);
    EXPECT_TRUE (player.isPlaying());
    EXPECT_EQ (playToEnd (player, 1000), 4800);
}

TEST_F (PlayerFixture, UnplayableSourcesLeaveThePlayerSilent)
{
    const auto text = folder / "notes.wav";
    text.replaceWithText ("not audio");
    const auto empty = folder / "empty.wav";
    empty.create();
    const auto sub = folder / "sub";
    sub.createDirectory();
    const auto frameless = writeWav (folder / "frameless.wav", 48000.0, 2, 0, 0.0f);

    for (const auto& file : { folder / "missing.wav", sub, text, empty })
    {
        player.loadFile (file);
        EXPECT_FALSE (player.isPlaying()) << file.getFullPathName();
    }

    // A file without frames "plays" nothing and ends at the first block.
    player.loadFile (frameless);
    // An empty preview has no samples to add, so the first callback must end it without touching
    // the output.
    juce::AudioBuffer<float> out (2, 64);
    out.clear();
    player.getNextAudioBlock (juce::AudioSourceChannelInfo (out));
    EXPECT_FALSE (player.isPlaying());
    EXPECT_EQ (out.getMagnitude (0, 64), 0.0f);

    // Without prepareToPlay there is no output rate to convert to, so even a good file does not
    // start.
    AudioPlayer unprepared;
    unprepared.loadFile (writeWav (folder / "ok.wav", 48000.0, 2, 4800, 0.25f));
    EXPECT_FALSE (unprepared.isPlaying());
}

TEST_F (PlayerFixture, MixingAllocatesNothing)
{
    player.loadFile (writeWav (folder / "m.wav", 48000.0, 2, 48000, 0.25f));
    juce::AudioBuffer<float> out (2, 512);
    // Created after the file is loaded and the output buffer exists, so only the callbacks are
    // counted. Twenty blocks of 512 are 10240 samples, well inside the 48000 loaded, so each block
    // really mixes.
    rondivo::test::ScopedAllocationCounter counter;
    for (int b = 0; b < 20; ++b)
        player.getNextAudioBlock (juce::AudioSourceChannelInfo (out));
    EXPECT_EQ (counter.count(), 0u);
}

// The market's clip download, served by the project's own web service on loopback.
TEST_F (PlayerFixture, PreviewsClipsFromTheWebService)
{
    TempFolder catalogue;
    rondivo::test::ServiceFixture::writeSampleCatalogue (catalogue.get());
    // The free clip becomes real audio, ten seconds of it (more than the download budget).
    const auto bytes = wavBytes (48000.0, 2, 480000, 0.25f);
    // The file is replaced before the service starts. Ten seconds of 16-bit stereo are 1920000
    // bytes, while the three seconds to be played need only 576000.
    ASSERT_TRUE (catalogue.get().getChildFile ("files/clips/21/snare.wav").replaceWithData (bytes.getData(), bytes.getSize()));

    rondivo::test::ServiceFixture::Options options;
    options.catalogue = catalogue.get();
    rondivo::test::ServiceFixture service (options);
    ASSERT_TRUE (service.isRunning()) << service.problem();

    struct Case
    {
        const char* path;
        bool plays;
    };
    // Clip 20 is not free: an anonymous caller gets its preview file, which is no audio here.
    for (const auto& c : { Case { "audioclip/download/21", true }, Case { "audioclip/download/20", false },
                           Case { "audioclip/download/999", false } })
    {
        player.play (juce::URL (service.baseAddress() + c.path));
        // Read directly after play with no waiting, so play has to have finished fetching and
        // decoding when it returns.
        EXPECT_EQ (player.isPlaying(), c.plays) << c.path;
        if (c.plays)
        {
            EXPECT_EQ (player.previewBuffer.getNumSamples(), 144000);
            juce::AudioBuffer<float> out (2, 512);
            out.clear();
            player.getNextAudioBlock (juce::AudioSourceChannelInfo (out));
            EXPECT_NEAR (out.getSample (0, 10), 0.25f, 1e-3);
            EXPECT_NEAR (out.getSample (1, 10), 0.5f, 1e-3);
        }
        player.unload();
    }
}

// Protocol corners the service never produces, from a bare responder on the loopback interface.
TEST_F (PlayerFixture, PlaysTheStartOfALink)
{
    LoopbackServer server;
    server.replies["/short.wav"] = { 200, "audio/wav", wavBytes (48000.0, 2, 48000, 0.25f) };
    server.replies["/long.wav"] = { 200, "audio/wav", wavBytes (48000.0, 2, 480000, 0.25f) }; // beyond the budget
    // The status is 200 and the name ends in wav, so only the content type and the body reveal
    // that this is a web page. The entry below is the reverse: valid audio that must be refused
    // for its 404 status.
    server.replies["/page.wav"] = { 200, "text/html", juce::MemoryBlock ("<html><body>Sign in first</body></html>", 39) };
    server.replies["/gone.wav"] = { 404, "audio/wav", wavBytes (48000.0, 2, 48000, 0.25f) };
    const juce::String base = server.base();

    struct Case
    {
        const char* path;
        // The short clip is a second long and plays whole. The long one is cut to three seconds,
        // and its download stops before the end of the reply.
        int expectedLength; // -1: nothing plays
    };
    const Case cases[] = { { "/short.wav", 48000 }, { "/long.wav", 144000 }, { "/page.wav", -1 }, { "/gone.wav", -1 }, { "/missing.wav", -1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        player.play (juce::URL (base + c.path));
        EXPECT_EQ (player.isPlaying(), c.expectedLength >= 0);
        if (c.expectedLength >= 0)
        {
            EXPECT_EQ (player.previewBuffer.getNumSamples(), c.expectedLength);
        }
        // Stops a running preview before the next address is tried, so that isPlaying then
        // reflects only the new reply.
        player.unload();
    }

    // Nobody listening (a privileged port no test can bind): idle.
    player.play (juce::URL ("http://127.0.0.1:1/short.wav"));
    EXPECT_FALSE (player.isPlaying());
}
