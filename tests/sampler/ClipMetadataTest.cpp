/*
 * Checks how a clip's descriptive data is derived: tempo and measures from its length, the file to
 * load from the names beside a preview, and the properties written into a ValueTree from file
 * name, tags and sample count. Most cases feed plain values straight to the ClipMetadata
 * functions. The last test writes a real WAV file and passes the tags and length that JUCE's
 * reader finds in it to writeLoadedClip, so it also covers the key names the reader delivers.
 */
#include "sampler/ClipMetadata.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using rondivo::test::TempFolder;

namespace
{
TEST (ClipMetadata, TempoAndMeasuresFollowTheClipLength)
{
    // Up to a minute the clip is taken as one 4/4 measure, 240 / seconds bpm, which is doubled or
    // halved into 80..180. The measures follow as seconds x bpm / 240: 5 s gives 48, doubled to
    // 96, and 5 x 96 / 240 = 2.
    struct Case { double seconds; double bpm; double measures; };
    const Case cases[] = {
        { 2.0, 120.0, 1.0 },
        { 1.0, 120.0, 0.5 },     // 240 halved
        { 3.0, 80.0, 1.0 },      // 80 lies inside 80..180
        { 5.0, 96.0, 2.0 },      // 48 doubled, two measures
        { 0.5, 120.0, 0.25 },
        { 60.0, 128.0, 32.0 },   // still a loop at exactly a minute (4 doubled five times)
        { 90.0, 0.0, 32.0 },     // a track: no tempo of its own
        { 0.0, 120.0, 1.0 },     // empty clip
    };
    for (auto& c : cases)
    {
        EXPECT_DOUBLE_EQ (ClipMetadata::tempoForLength (c.seconds), c.bpm) << c.seconds << " s";
        EXPECT_DOUBLE_EQ (ClipMetadata::syncedMeasuresForLength (c.seconds), c.measures) << c.seconds << " s";
    }
    // A length that is not a number gets the same 120 as an empty clip.
    EXPECT_DOUBLE_EQ (ClipMetadata::tempoForLength (std::nan ("")), 120.0);
}

TEST (ClipMetadata, PreviewGivesWayToTheFullQualityFileBesideIt)
{
    TempFolder folder;
    const auto preview = folder / "kick_p.mp3";
    preview.create();
    // This has to run before the other files are created, as the answer depends on what is on disk
    // at the time of the call.
    EXPECT_EQ (ClipMetadata::fullQualityFileFor (preview), preview) << "nothing beside it yet";

    (folder / "kick.wav").create();
    (folder / "kick.flac").create();
    (folder / "kick.aif").createDirectory();   // a folder is no file
    EXPECT_EQ (ClipMetadata::fullQualityFileFor (preview), folder / "kick.flac") << "the last found of .wav .aif .aiff .flac wins";

    // kick.wav and kick.flac exist by now, yet this name comes back unchanged: only a lower-case
    // _p marks a preview.
    const auto upper = folder / "kick_P.mp3";
    EXPECT_EQ (ClipMetadata::fullQualityFileFor (upper), upper);
    EXPECT_EQ (ClipMetadata::fullQualityFileFor (folder / "kick.wav"), folder / "kick.wav");
    EXPECT_TRUE (preview.existsAsFile()) << "the user's preview file stays";
}

TEST (ClipMetadata, LoadedClipKeys)
{
    // The file need not exist, since only its name and path are used. Spaces, brackets and the
    // exclamation mark drop out of the name, leaving MyLoopv2.
    const juce::File file ("/music/My Loop (v2)!.wav");
    juce::StringPairArray tagged;
    tagged.set ("TIT2", "Real Title");
    tagged.set ("Loop0Start", "100");
    tagged.set ("Loop0End", "4000");
    tagged.set ("bext-origin", "desk");

    struct Case { const char* what; juce::StringPairArray tags; const char* title; const char* artist; const char* album; };
    // The fallbacks differ: without any tags the artist is "Unknown" and the album empty, while
    // tags that lack both give a lower-case "unknown" for each. Without a title tag the reduced
    // file name serves as title.
    const Case cases[] = {
        { "no tags", {}, "MyLoopv2", "Unknown", "" },
        { "tags without artist", tagged, "Real Title", "unknown", "unknown" },
    };
    for (auto& c : cases)
    {
        juce::ValueTree meta ("meta");
        // 88200 samples at 44100 Hz are 2 s, hence the duration of 2 and the 120 bpm below.
        ClipMetadata::writeLoadedClip (meta, file, c.tags, 88200, 44100.0);
        EXPECT_EQ (meta["filename"].toString(), "MyLoopv2") << c.what;
        EXPECT_EQ (meta["path"].toString(), file.getFullPathName()) << c.what;
        EXPECT_EQ (meta["title"].toString(), c.title) << c.what;
        EXPECT_EQ (meta["artist"].toString(), c.artist) << c.what;
        EXPECT_EQ (meta["album"].toString(), c.album) << c.what;
        EXPECT_DOUBLE_EQ ((double) meta["duration"], 2.0) << c.what;
        EXPECT_DOUBLE_EQ ((double) meta["bpm"], 120.0) << c.what;
        EXPECT_DOUBLE_EQ ((double) meta["tempo"], 120.0) << c.what;
    }

    juce::ValueTree meta ("meta");
    // Set before the call so that it competes with the Loop0Start tag, which holds 100.
    meta.setProperty ("loop_start", "7", nullptr);
    ClipMetadata::writeLoadedClip (meta, file, tagged, 88200, 44100.0);
    EXPECT_EQ (meta["loop_start"].toString(), "7") << "an existing loop start is kept";
    EXPECT_EQ (meta["bextorigin"].toString(), "desk") << "tag keys are reduced to identifiers";
    // The Loop0End tag does not create this property.
    EXPECT_FALSE (meta.hasProperty ("loop_end"));
}
} // namespace

namespace
{
TEST (ClipMetadata, WavInfoTagsComeThroughJucesReader)
{
    TempFolder folder;
    const auto file = folder / "tagged.wav";
    juce::StringPairArray written;
    written.set (juce::WavAudioFormat::riffInfoTitle, "Night Drive");
    written.set (juce::WavAudioFormat::riffInfoArtist, "Lowman");
    {
        // The inner scope matters: the writer completes the WAV header and closes its stream when
        // destroyed, which must happen before the file is read back.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 1, 16, written, 0));
        ASSERT_NE (writer, nullptr);
        juce::AudioBuffer<float> silence (1, 96000);
        // A new AudioBuffer's samples are not initialised.
        silence.clear();
        writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples());
    }

    juce::WavAudioFormat wav;
    // The reader takes over the stream; true has it deleted as well if no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    ASSERT_NE (reader, nullptr);
    juce::ValueTree meta ("meta");
    ClipMetadata::writeLoadedClip (meta, file, reader->metadataValues, reader->lengthInSamples, 48000.0);
    EXPECT_EQ (meta["title"].toString(), "Night Drive");
    EXPECT_EQ (meta["artist"].toString(), "Lowman");
    EXPECT_EQ (meta["album"].toString(), "unknown");
    // The raw RIFF key is kept next to the title taken from it.
    EXPECT_EQ (meta["INAM"].toString(), "Night Drive");
    // 96000 samples at 48 kHz are 2 s, so one measure at 120 bpm.
    EXPECT_DOUBLE_EQ ((double) meta["bpm"], 120.0);
}
} // namespace
