/*
 * Loads small generated files into the convolution unit and compares its answers to impulses and
 * noise with values worked out by hand or by direct summation. A response is normalised to an
 * energy of 1/8, so a tap g answers with 0.125 * g / sqrt (sum of squared taps). It is swapped in
 * by a loader thread and crossfaded, so tests that need exact samples poll until the new answer is
 * heard. The load count and the remembered path tell whether a file was read and kept, and reading
 * and resampling are also called directly, without the audio path.
 */
#include "effects/modulation/FIRImpulseFilter.h"

#include "effects/modulation/ImpulseTestFiles.h"
#include "effects/modulation/ModulationRig.h"
#include "framework/TestUnit.h"
#include "support/ScopedHook.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

using rondivo::test::ModulationRig;
using rondivo::test::TempFolder;
using rondivo::test::impulseAt;
using rondivo::test::signalOf;
using rondivo::test::writeSampleTaps;
using rondivo::test::writeTaps;

namespace
{
/** Time-out for the engine's loader thread to swap a response in (a shared machine may be slow). */
constexpr int swapTimeoutMs = 10000;

/** Runs impulses through the unit until its answer at `at` is `expected` (the swap and its
    crossfade are over); false when that never happens. */
template <typename Rig>
bool waitForAnswer (Rig& rig, int at, float expected, int length = 1024)
{
    // Every poll sends a new impulse, and `length` later the next one follows, so a response
    // longer than `length` overlaps its own earlier tails. The caller has to pick `at` so that no
    // tap of an earlier impulse falls on it. The blocks are 512 long even when the rig was
    // prepared for fewer.
    return rondivo::test::pumpUntil ([&]
    {
        const auto out = rig.run (impulseAt (0, length), 512);
        return std::abs (out.getSample (0, at) - expected) < 1.0e-5f;
    }, swapTimeoutMs);
}

/** How many threads this process runs, JUCE's timer thread aside (the first timer anywhere
    starts it). */
int threadCount()
{
    int count = 0;
    // Linux lists one folder per thread here, and its comm file holds the thread's name with a
    // newline at the end, hence the trim. Where the folder does not exist the count is 0 both
    // times and the comparison says nothing.
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (task.getChildFile ("comm").loadFileAsString().trim() != "JUCE Timer")
            ++count;
    return count;
}
} // namespace

TEST (ConvolutionProcessorTest, PassesUntilAResponseIsSwappedIn)
{
    ModulationRig<ConvolutionProcessor> rig;
    EXPECT_EQ (rig.unit.getName(), "Impulse Tester");
    EXPECT_EQ (rig.unit.getNumRegisteredParams(), 1);
    EXPECT_EQ (rig.unit.getControlParameter (0)->getSharedValue(), rig.unit.mixParam.getSharedValue());
    EXPECT_FALSE (rig.unit.loadDefaultPresetOnStart);
    EXPECT_EQ (rig.unit.getLatencySamples(), 0) << "zero-latency partitions";

    // A fixed seed gives the same noise in every run.
    juce::Random random (3);
    const auto in = signalOf (2, 2048, [&] (int, int) { return random.nextFloat() - 0.5f; });
    const auto out = rig.run (in);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 2048; ++i)
            ASSERT_NEAR (out.getSample (c, i), in.getSample (c, i), 1.0e-5f) << c << " at " << i;

    // Counted after the rig is built, so threads the unit starts on construction or preparation
    // are in both counts and only one left behind by the load makes a difference.
    const int threadsBefore = threadCount();
    TempFolder files;
    const auto file = writeSampleTaps (files / "two.wav", 44100.0, 200, { { 0, 1.0f }, { 100, 0.5f } });
    EXPECT_TRUE (rig.unit.loadImpulseFromFile (file));
    EXPECT_EQ (rig.unit.getImpulseFile(), file.getFullPathName());
    // Normalised to an energy of 1/8: 1 / sqrt (1.25) / 8.
    ASSERT_TRUE (waitForAnswer (rig, 0, 0.1118034f));
    const auto answer = rig.run (impulseAt (0, 1024));
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_NEAR (answer.getSample (c, 0), 0.1118034f, 1.0e-5f);
        EXPECT_NEAR (answer.getSample (c, 100), 0.0559017f, 1.0e-5f);
        EXPECT_NEAR (rondivo::test::largestExcept (answer, c, 0, 1024, { 0, 100 }), 0.0f, 1.0e-5f);
    }

    // A response in use keeps no thread of its own beside it (JUCE's convolution keeps one that
    // looks for work every 10 ms: a hundred wakes a second per unit at rest).
    EXPECT_EQ (threadCount(), threadsBefore);

}

TEST (ConvolutionProcessorTest, ResponsesStopAfterFourSecondsOfTheirOwnTime)
{
    struct Case { const char* what; double fileRate; double seconds; bool prepareFirst; std::initializer_list<std::pair<double, float>> taps;
                  double keptAt; double cutAt; };
    // The cap counts seconds of the file. 4 s at 96 kHz are 384000 samples, so the tap at 3 s
    // stays; a cap of 176400 samples, right for 44.1 kHz, would end that file at 1.84 s and lose
    // it.
    const Case cases[] {
        { "taps at 0, 1 s and 5 s", 44100.0, 6.0, true, { { 0.0, 1.0f }, { 1.0, 1.0f }, { 5.0, 1.0f } }, 1.0, 5.0 },
        { "a 96 kHz file keeps its 3 s tap", 96000.0, 4.5, true, { { 0.0, 1.0f }, { 3.0, 1.0f }, { 4.2, 1.0f } }, 3.0, 4.2 },
        { "the cap holds before the first prepare", 44100.0, 8.0, false, { { 0.0, 1.0f }, { 2.0, 1.0f }, { 6.0, 1.0f } }, 2.0, 6.0 },
    };
    for (const auto& c : cases)
    {
        TempFolder files;
        const auto file = writeTaps (files / "taps.wav", c.fileRate, c.seconds, c.taps);
        juce::AudioBuffer<float> response;
        double rate = 0.0;
        ASSERT_TRUE (ConvolutionProcessor::readImpulse (file, response, rate)) << c.what;
        EXPECT_EQ (rate, c.fileRate);
        EXPECT_EQ (response.getNumSamples(), (int) (4.0 * c.fileRate)) << c.what;

        // Declared before the unit, so it is destroyed after it and the unit's pointer to it stays
        // valid throughout.
        rondivo::test::FixedPlayHead head;
        ConvolutionProcessor unit;
        if (c.prepareFirst)
            unit.prepareToPlay (44100.0, 512);
        ASSERT_TRUE (unit.loadImpulseFromFile (file));
        if (! c.prepareFirst)
        {
            // 0 means not prepared yet. The load before that already counts as one, which makes
            // the read in prepareToPlay the second.
            EXPECT_EQ (unit.lastSampleRate.load(), 0);
            unit.prepareToPlay (44100.0, 512);
            EXPECT_EQ (unit.getLoadCount(), 2) << "the first prepare reads the file again";
        }
        unit.setPlayHead (&head);

        // Tap times become positions at the session's rate, not the file's: the 3 s tap of the 96
        // kHz file is expected at sample 132300.
        const int kept = (int) std::lround (c.keptAt * 44100.0), cut = (int) std::lround (c.cutAt * 44100.0);
        juce::AudioBuffer<float> out;
        auto run = [&]
        {
            // The run ends 4096 samples past the cut tap, so the window around that tap fits. It
            // is also longer than the 4 s response, at least 189316 samples against 176400, so the
            // tail of one poll has ended before the next impulse.
            out = impulseAt (0, cut + 4096);
            juce::MidiBuffer midi;
            for (int start = 0; start < out.getNumSamples(); start += 512)
            {
                juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), 2, start, juce::jmin (512, out.getNumSamples() - start));
                unit.processBlock (block, midi);
            }
            // Swapped in and done crossfading from the pass-through.
            const bool settled = c.fileRate == 44100.0 ? std::abs (out.getSample (0, 0) - 0.0883883f) < 1.0e-5f
                                                        : std::abs (out.getSample (0, 0)) < 0.5f;
            // The kept tap is looked for in 100 samples around its place, as resampling can spread
            // it over its neighbours.
            return settled && out.getMagnitude (0, kept - 50, 100) > 0.02f;
        };
        ASSERT_TRUE (rondivo::test::pumpUntil (run, swapTimeoutMs)) << c.what;
        if (c.fileRate == 44100.0)
        {
            // Two taps of 1 normalised to an energy of 1/8: 1 / sqrt (2) / 8 each.
            EXPECT_NEAR (out.getSample (0, 0), 0.0883883f, 1.0e-5f) << c.what;
            EXPECT_NEAR (out.getSample (0, kept), 0.0883883f, 1.0e-5f) << c.what;
        }
        EXPECT_LT (out.getMagnitude (0, cut - 2048, 4096), 1.0e-4f) << c.what << ": the tap past 4 s is gone";
    }
}

TEST (ConvolutionProcessorTest, PreparingAgainReloadsOnlyForANewRate)
{
    TempFolder files;
    const auto file = writeSampleTaps (files / "two.wav", 44100.0, 200, { { 0, 1.0f }, { 100, 0.5f } });
    ModulationRig<ConvolutionProcessor> rig;
    EXPECT_EQ (rig.unit.lastSampleRate.load(), 44100);
    ASSERT_TRUE (rig.unit.loadImpulseFromFile (file));
    EXPECT_EQ (rig.unit.getLoadCount(), 1);

    // Only the block size differs here, and that alone must not cost another read of the file.
    rig.reprepare (44100.0, 256);
    EXPECT_EQ (rig.unit.getLoadCount(), 1) << "same rate: nothing is read again";
    rig.reprepare (48000.0, 512);
    EXPECT_EQ (rig.unit.getLoadCount(), 2);
    EXPECT_EQ (rig.unit.lastSampleRate.load(), 48000);

    // A missing file or a folder leaves the remembered file alone.
    EXPECT_FALSE (rig.unit.loadImpulseFromFile (files / "missing.wav"));
    EXPECT_FALSE (rig.unit.loadImpulseFromFile (files.get()));
    EXPECT_EQ (rig.unit.getImpulseFile(), file.getFullPathName());

    // reset forgets the file but keeps the response; a later new rate reads nothing.
    rig.unit.reset();
    EXPECT_TRUE (rig.unit.getImpulseFile().isEmpty());
    rig.reprepare (44100.0, 512);
    // The rate went from 48000 to 44100, yet the count stays at 2, since no path is remembered to
    // read from.
    EXPECT_EQ (rig.unit.getLoadCount(), 2);
    // The engine keeps a response (no pass-through); it brings it to the new rate itself.
    const auto out = rig.run (impulseAt (0, 1024));
    // The pass-through would peak at 1.0 and an engine without a response at 0; the loaded
    // response peaks near 0.11, between the two bounds.
    EXPECT_LT (out.getMagnitude (0, 0, 1024), 0.5f);
    EXPECT_GT (out.getMagnitude (0, 0, 1024), 0.01f);
}

namespace
{
/** A copy of a WAV file whose format chunk states another sample rate. */
juce::File withStatedRate (const juce::File& source, const juce::File& copy, juce::uint32 rate)
{
    juce::MemoryBlock bytes;
    source.loadFileAsData (bytes);
    auto* data = static_cast<char*> (bytes.getData());
    const char tag[] = "fmt ";
    // The chunk is searched for, as other chunks may come before it. tag + 4 leaves out the
    // string's closing zero, which is not part of the chunk's name.
    const auto format = std::search (data, data + bytes.getSize(), tag, tag + 4) - data;
    EXPECT_LT (format + 16, (long) bytes.getSize());
    // The rate follows the tag (4 bytes), the chunk size (4), the format code (2) and the channel
    // count (2), hence the offset of 12. 8000 is 0x1f40 and is written as 40 1f 00 00. The other
    // fields, the byte rate among them, keep the source's values.
    for (int i = 0; i < 4; ++i) // the format chunk's rate field, little-endian
        data[format + 12 + i] = (char) ((rate >> (8 * i)) & 0xff);
    copy.replaceWithData (bytes.getData(), bytes.getSize());
    return copy;
}
} // namespace

// A file that cannot serve as a response changes nothing, and says why in words the user is
// shown with its name: a rate the converter has no use for (a damaged header's 1 Hz or 12 MHz
// as much as 0), no samples, a header claiming more samples than the file holds.
TEST (ConvolutionProcessorTest, FilesThatCannotServeChangeNothingAndSayWhy)
{
    TempFolder files;
    const auto good = writeSampleTaps (files / "good.wav", 44100.0, 200, { { 0, 1.0f }, { 100, 0.5f } });

    const auto text = files / "notes.wav";
    text.replaceWithText ("not audio at all");
    const auto empty = writeSampleTaps (files / "empty.wav", 44100.0, 0, {});
    // 5.0e-5 is about -86 dB: there are samples, but all of them lie under the -80 dB limit.
    const auto silent = writeSampleTaps (files / "silent.wav", 44100.0, 4410, { { 10, 5.0e-5f } });
    const auto huge = files / "huge.wav";
    {
        huge.create();
        // Moving past the end and writing one byte makes a file of 200000001 bytes without writing
        // them all. The inner scope closes the stream, so the size is complete when it is checked
        // below.
        juce::FileOutputStream out (huge);
        out.setPosition (200000000);
        out.writeByte (1);
    }
    ASSERT_EQ (huge.getSize(), 200000001);

    const auto mono = writeTaps (files / "mono.wav", 44100.0, 0.1, { { 0.0, 1.0f } }, 1);
    const auto wave = writeSampleTaps (files / "x.wave", 44100.0, 200, { { 0, 1.0f } });
    const auto lowest = withStatedRate (good, files / "8 kHz.wav", 8000);
    const auto highest = withStatedRate (good, files / "768 kHz.wav", 768000);
    auto truncated = writeSampleTaps (files / "truncated.wav", 44100.0, 44100, { { 0, 1.0f } });
    {
        juce::MemoryBlock bytes;
        // The first half still contains the whole header, which goes on claiming 44100 samples
        // while only about half of them are there.
        truncated.loadFileAsData (bytes);
        truncated.replaceWithData (bytes.getData(), bytes.getSize() / 2);
    }

    // `why` is a part of the expected reason; nullptr marks a file that must be accepted.
    struct Case { const char* what; juce::File file; const char* why; };
    const Case cases[] {
        { "missing", files / "missing.wav", "cannot be found" },
        { "folder", files.get(), "is a folder" },
        { "text", text, "not an audio file" },
        { "no samples", empty, "holds no samples" },
        { "rate 0", withStatedRate (good, files / "0 Hz.wav", 0), "header is damaged" },
        { "rate 1 Hz", withStatedRate (good, files / "1 Hz.wav", 1), "sample rate of 1 Hz is outside" },
        { "rate 100 Hz", withStatedRate (good, files / "100 Hz.wav", 100), "sample rate of 100 Hz is outside" },
        { "rate 170 Hz", withStatedRate (good, files / "170 Hz.wav", 170), "sample rate of 170 Hz is outside" },
        { "rate 12 MHz", withStatedRate (good, files / "12 MHz.wav", 12000000), "sample rate of 12000000 Hz is outside" },
        { "rate 4 GHz", withStatedRate (good, files / "4 GHz.wav", 0xffffffffu), "header is damaged" },
        { "a header claiming twice what the file holds", truncated, "claims 44100 samples, more than the file holds" },
        { "below -80 dB", silent, "silent" },
        { "200000001 bytes of nothing", huge, "not an audio file" },
        { "mono", mono, nullptr },
        { "WAV under another extension", wave, nullptr },
        { "the lowest rate taken", lowest, nullptr },
        { "the highest rate taken", highest, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new rig for each case starts the load count at 0. The good file makes it 1 and gives a
        // refusal something to leave untouched; only an accepted file makes it 2.
        ModulationRig<ConvolutionProcessor> rig;
        ASSERT_TRUE (rig.unit.loadImpulseFromFile (good));
        const bool taken = c.why == nullptr;
        juce::String whyNot;
        EXPECT_EQ (rig.unit.loadImpulseFromFile (c.file, &whyNot), taken);
        EXPECT_EQ (rig.unit.getLoadCount(), taken ? 2 : 1);
        EXPECT_EQ (rig.unit.getImpulseFile(), (taken ? c.file : good).getFullPathName());
        if (! taken)
        {
            EXPECT_TRUE (whyNot.contains (c.why)) << whyNot;
            const auto told = ConvolutionProcessor::refusal (c.file, whyNot);
            EXPECT_TRUE (told.contains (c.file.getFileName()) && told.contains (whyNot)) << told;
        }
        else
        {
            EXPECT_TRUE (whyNot.isEmpty()) << whyNot;
        }
    }
}

// A file that another program rewrites while the unit reads it is refused, whatever the reading
// picked up: nothing half of one version and half of another plays.
TEST (ConvolutionProcessorTest, AFileThatChangesOnDiskWhileItIsReadIsRefused)
{
    TempFolder files;
    const auto good = writeSampleTaps (files / "good.wav", 44100.0, 200, { { 0, 1.0f } });
    const auto changing = writeSampleTaps (files / "changing.wav", 44100.0, 4410, { { 0, 1.0f } });
    struct Case { const char* what; std::function<void()> change; };
    const Case cases[] {
        { "rewritten in place, as long as before", [&] {
              juce::MemoryBlock bytes;
              writeSampleTaps (files / "another version.wav", 44100.0, 4410, { { 300, 1.0f } }).loadFileAsData (bytes);
              // Taken before the write, so that the time set afterwards is certain to differ from
              // the one the file had.
              const auto written = changing.getLastModificationTime();
              {
                  // JUCE opens an existing file for writing at its end, so the position goes back
                  // to 0 to overwrite it. Both versions hold 4410 samples in the same format, so
                  // the size does not give the change away.
                  juce::FileOutputStream out (changing);
                  out.setPosition (0);
                  out.write (bytes.getData(), bytes.getSize());
              }
              // As a writer a moment later leaves it, whatever the grain of the file system's clock.
              changing.setLastModificationTime (written + juce::RelativeTime::seconds (2.0));
          } },
        { "cut short", [&] { changing.replaceWithData ("RIFF", 4); } },
        { "replaced by another file", [&] {
              const auto other = writeSampleTaps (files / "other.wav", 44100.0, 4410, { { 200, 1.0f } });
              // The path now leads to a different file of the same size.
              other.moveFileTo (changing);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case spoils the file, so it is written anew before the next one.
        writeSampleTaps (changing, 44100.0, 4410, { { 0, 1.0f } });
        ModulationRig<ConvolutionProcessor> rig;
        ASSERT_TRUE (rig.unit.loadImpulseFromFile (good));
        bool once = true;
        // Installed after the good file was loaded, so that load is not disturbed. It goes away at
        // the end of the iteration, which the undisturbed load after the loop depends on.
        const rondivo::test::ScopedHook<ConvolutionProcessor::ReadHook> hook (&ConvolutionProcessor::setReadHook, [&] (const juce::File&)
        {
            // std::exchange returns the old value and stores false, so the file changes on the
            // first call only, however often the hook is called.
            if (std::exchange (once, false))
                c.change();
        });
        juce::String whyNot;
        EXPECT_FALSE (rig.unit.loadImpulseFromFile (changing, &whyNot));
        EXPECT_TRUE (whyNot.contains ("changed on disk while it was read")) << whyNot;
        EXPECT_EQ (rig.unit.getImpulseFile(), good.getFullPathName());
        EXPECT_EQ (rig.unit.getLoadCount(), 1);
    }
    // Left alone, the same file is taken.
    ModulationRig<ConvolutionProcessor> rig;
    writeSampleTaps (changing, 44100.0, 4410, { { 0, 1.0f } });
    EXPECT_TRUE (rig.unit.loadImpulseFromFile (changing));
}

TEST (ConvolutionProcessorTest, LongResponsesMatchADirectConvolutionAcrossThePartitionSizes)
{
    // Taps on both sides of where the short partitions end and the long ones begin, and deep in
    // the long ones: any misplaced or doubled partition shows as a wrong sample somewhere.
    const std::initializer_list<std::pair<int, float>> taps { { 0, 1.0f }, { 300, -0.5f }, { 1023, 0.75f }, { 1024, -0.25f },
                                                               { 1025, 0.5f }, { 2047, 0.3f }, { 2048, -0.6f }, { 5000, 0.4f } };
    double energy = 0.0;
    for (auto [at, gain] : taps)
        energy += (double) gain * gain;
    // The squared taps add up to 2.735, so the scale is 0.125 / 1.654 = 0.0756 and the tap of
    // -0.25 at 1024 answers with about -0.0189.
    const double scale = 0.125 / std::sqrt (energy);

    TempFolder files;
    const auto file = writeSampleTaps (files / "seam.wav", 44100.0, 6000, taps);
    juce::Random random (11);
    const auto in = signalOf (2, 12000, [&] (int, int) { return random.nextFloat() - 0.5f; });

    struct Case { int preparedBlock; int runBlock; };
    // 100 and 37 do not divide the prepared sizes, so the ends of blocks drift across the ends of
    // partitions.
    for (auto c : { Case { 128, 128 }, Case { 512, 100 }, Case { 64, 37 } })
    {
        ModulationRig<ConvolutionProcessor> rig (c.preparedBlock);
        ASSERT_TRUE (rig.unit.loadImpulseFromFile (file));
        // Polls are 2048 samples apart: an earlier impulse's taps at 2048 and 5000 fall on samples
        // 0 and 904 of a later poll, so sample 1024 holds a single tap.
        ASSERT_TRUE (waitForAnswer (rig, 1024, (float) (-0.25 * scale), 2048)) << c.preparedBlock;
        // Longer than the 6000-sample response, so no tail of the polling impulses is left under
        // the noise. The sum below relies on that when it takes the input before sample 0 as
        // silence.
        rig.runSilence (8192, c.preparedBlock);
        const auto out = rig.run (in, c.runBlock);
        double worst = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < in.getNumSamples(); ++i)
            {
                double expected = 0.0;
                for (auto [at, gain] : taps)
                    if (i >= at)
                        expected += scale * gain * in.getSample (ch, i - at);
                worst = std::max (worst, std::abs (expected - out.getSample (ch, i)));
            }
        EXPECT_LT (worst, 1.0e-5) << "prepared " << c.preparedBlock << ", blocks of " << c.runBlock;
    }
}

TEST (ConvolutionProcessorTest, BadBlocksAndOddShapes)
{
    TempFolder files;
    const auto file = writeSampleTaps (files / "long.wav", 44100.0, 20000, { { 0, 1.0f }, { 10000, 1.0f }, { 19999, 1.0f } });
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case { int channel; float value; };
    for (auto c : { Case { 0, nan }, Case { 1, inf } })
    {
        ModulationRig<ConvolutionProcessor> rig;
        ASSERT_TRUE (rig.unit.loadImpulseFromFile (file));
        // The response outlasts the 512 samples between polls, but its late taps come round at
        // 10000 mod 512 = 272 and 19999 mod 512 = 31, clear of sample 0. The value is 0.125 / sqrt
        // (3).
        ASSERT_TRUE (waitForAnswer (rig, 0, 0.0721688f, 512));
        // Leaves two taps still to come: after these 4096 samples and the 512 of the bad block
        // they would sound at 5392 and 15391 of the silence that follows.
        rig.run (impulseAt (0, 4096));
        auto bad = impulseAt (0, 512);
        bad.setSample (c.channel, 7, c.value);
        rig.process (bad);
        // One bad sample in one channel silences the whole block in both channels.
        EXPECT_EQ (bad.getMagnitude (0, 512), 0.0f);
        EXPECT_EQ (bad.getMagnitude (1, 512), 0.0f);
        // The tail of the earlier impulse was dropped with the engine's state.
        const auto after = rig.run (signalOf (2, 20000, [] (int, int) { return 0.0f; }));
        EXPECT_EQ (after.getMagnitude (0, 20000), 0.0f) << c.channel;
    }

    // No response is loaded from here on, so the unit passes its input and each odd shape can be
    // compared with what went in.
    ModulationRig<ConvolutionProcessor> rig;
    juce::AudioBuffer<float> empty (2, 0);
    rig.process (empty);
    auto one = signalOf (2, 1, [] (int, int) { return 0.25f; });
    rig.process (one);
    EXPECT_NEAR (one.getSample (1, 0), 0.25f, 1.0e-6f);
    auto longBlock = impulseAt (5, 4096, 4);
    rig.process (longBlock);
    EXPECT_NEAR (longBlock.getSample (0, 5), 1.0f, 1.0e-5f);
    EXPECT_EQ (longBlock.getSample (3, 5), 1.0f) << "channels past two are left alone";
    auto mono = impulseAt (3, 512, 1);
    rig.process (mono);
    EXPECT_NEAR (mono.getSample (0, 3), 1.0f, 1.0e-5f);
}

TEST (ConvolutionProcessorTest, ResponsesAtAnotherRateComeInBandLimitedAndAligned)
{
    // A burst above the band edge of the lower rate, a tone well inside it, and a click at the
    // file's first sample, through each common change of rate.
    struct Case { double from, to, burstHz; };
    // Each burst lies above half the target rate and would fold back into the audible band if it
    // were not filtered: 23 kHz to 21.1 kHz at 44.1 kHz, 40 kHz to 8 kHz at 48 kHz. Going up in
    // rate nothing folds, so 0 leaves the burst out.
    const Case cases[] { { 48000.0, 44100.0, 23000.0 }, { 96000.0, 44100.0, 30000.0 }, { 96000.0, 48000.0, 30000.0 },
                         { 192000.0, 48000.0, 40000.0 }, { 192000.0, 44100.0, 23000.0 }, { 44100.0, 48000.0, 0.0 },
                         { 44100.0, 192000.0, 0.0 } };
    const auto tone = [] (double rate, double hz, int length)
    {
        return signalOf (1, length, [=] (int, int i)
        {
            // The window starts and ends the tone at zero. A hard edge would spread energy over
            // the whole spectrum, and what fell in the pass band would spoil the -60 dB check.
            const double window = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (length - 1));
            return (float) (window * std::sin (juce::MathConstants<double>::twoPi * hz * i / rate));
        });
    };
    for (auto& c : cases)
    {
        const auto what = juce::String (c.from) + " -> " + juce::String (c.to);
        const int length = (int) c.from;

        if (c.burstHz > 0.0)
        {
            const auto burst = ConvolutionProcessor::resample (tone (c.from, c.burstHz, length), c.from, c.to);
            EXPECT_LT (juce::Decibels::gainToDecibels (burst.getMagnitude (0, 0, burst.getNumSamples())), -60.0f)
                << what << ": " << c.burstHz << " Hz folds back";
        }

        const auto inBand = ConvolutionProcessor::resample (tone (c.from, 1000.0, length), c.from, c.to);
        // One second goes in, so one second comes out: as many samples as the target rate has in a
        // second.
        EXPECT_EQ (inBand.getNumSamples(), (int) c.to) << what;
        EXPECT_NEAR (inBand.getMagnitude (0, 0, inBand.getNumSamples()), 1.0f, 0.01f) << what << ": 1 kHz keeps its level";

        auto click = signalOf (2, 4096, [] (int, int i) { return i == 0 ? 1.0f : 0.0f; });
        // The second channel's click moves to sample 1000, so the two channels show an offset at
        // the start and an error in the ratio separately.
        click.setSample (1, 0, 0.0f);
        click.setSample (1, 1000, 1.0f);
        const auto moved = ConvolutionProcessor::resample (click, c.from, c.to);
        const auto peakAt = [&] (int channel)
        {
            const float* x = moved.getReadPointer (channel);
            return (int) (std::max_element (x, x + moved.getNumSamples(), [] (float a, float b) { return std::abs (a) < std::abs (b); }) - x);
        };
        EXPECT_EQ (peakAt (0), 0) << what << ": a click at the file's first sample stays there";
        // From 48 kHz to 44.1 kHz sample 1000 belongs at 918.75, so the peak is expected at 919.
        EXPECT_EQ (peakAt (1), (int) std::lround (1000.0 * c.to / c.from)) << what;
    }
}

TEST (ConvolutionProcessorTest, AFileAtAnotherRateAnswersOnTheDrySample)
{
    // Below full wet the dry path and the response's first tap must meet on the same sample, or
    // the two comb.
    TempFolder files;
    struct Case { double fileRate; int fileLength; double sessionRate; };
    // The lengths take in both ends: a single sample at 192 kHz, shorter than one sample of its 48
    // kHz session, and a file of exactly the 4 s that are kept.
    for (auto c : { Case { 48000.0, 4800, 44100.0 }, Case { 96000.0, 9600, 44100.0 }, Case { 192000.0, 1, 48000.0 },
                    Case { 192000.0, 4 * 192000, 48000.0 }, Case { 44100.0, 4410, 96000.0 } })
    {
        const auto what = juce::String (c.fileRate) + " Hz file of " + juce::String (c.fileLength) + " in a "
                          + juce::String (c.sessionRate) + " Hz session";
        const auto file = writeSampleTaps (files / "tap.wav", c.fileRate, c.fileLength, { { 0, 1.0f } });
        ModulationRig<ConvolutionProcessor> rig (512, c.sessionRate);
        ASSERT_TRUE (rig.unit.loadImpulseFromFile (file)) << what;
        // The resampled tap's value is not known beforehand, so the wait is for the response's
        // length and not for a certain answer as in waitForAnswer.
        ASSERT_TRUE (rondivo::test::pumpUntil ([&] { return rig.unit.getResponseLength() > 0; }, swapTimeoutMs)) << what;
        // The wait above runs no audio, so this silence is what carries the unit through its
        // crossfade before the impulse is sent.
        rig.runSilence (8192, 512);
        const auto out = rig.run (impulseAt (0, 4096), 512);
        int peak = 0;
        for (int i = 1; i < out.getNumSamples(); ++i)
            if (std::abs (out.getSample (0, i)) > std::abs (out.getSample (0, peak)))
                peak = i;
        EXPECT_EQ (peak, 0) << what;
        EXPECT_GT (std::abs (out.getSample (0, 0)), 0.05f) << what << ": the response answers at all";
    }
}
