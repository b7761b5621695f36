// The audio scanner over real audio files written by the test, through the library.

#include "library/LibraryTestSupport.h"

#include "framework/ValueTreeFiles.h"
#include "library/AudioScanner.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace rondivo::test;

namespace
{
// A low rate keeps the files small: 61 seconds come to 488,000 samples per channel.
constexpr double rate = 8000.0;

// Gives each test a music folder to fill with audio. The order is to write the files, open the
// library, start a scan, and pump messages until isScanning() is false; rows are compared only
// after that.
class ScannerTest : public LibraryTest
{
protected:
    juce::File file (const juce::String& relative) const { return music.get().getChildFile (relative); }

    // Rounds to a whole number of samples, so 59.9 seconds at 8000 Hz give 479,200 even if the
    // product comes out a little below. A failed ASSERT leaves only this helper, and the test body
    // goes on.
    void audio (const juce::String& relative, double seconds)
    {
        ASSERT_TRUE (writeSilence (file (relative), rate, (juce::int64) std::llround (seconds * rate))) << relative;
    }

    // Finds the first row with exactly this path text, or an invalid tree when there is none. A
    // second row for the same file would go unnoticed here; rowsFor counts them.
    static juce::ValueTree rowFor (const juce::ValueTree& tree, const juce::File& f)
    {
        return tree.getChildWithProperty ("path", f.getFullPathName());
    }

    // Goes through the whole list without stopping at a match, so that 0, 1 and a duplicate can be
    // told apart.
    static int rowsFor (const juce::ValueTree& tree, const juce::File& f)
    {
        int n = 0;
        for (const auto& row : tree)
            n += row["path"].toString() == f.getFullPathName() ? 1 : 0;
        return n;
    }

    /** The wait only ends a scan that hangs; a large folder on a loaded machine is given longer. */
    void scan (LibraryManager& library, const juce::File& folder, int waitMs = 60000)
    {
        library.scanDirectory (folder);
        // The scan must count as running as soon as scanDirectory returns, or the wait below would
        // end at once and the test would read an unfinished list.
        EXPECT_TRUE (library.isScanning());
        ASSERT_TRUE (pumpUntil ([&] { return ! library.isScanning(); }, waitMs));
    }

    TempFolder music;
};
} // namespace

TEST_F (ScannerTest, FilesBecomeSamplesOrTracksByWholeSeconds)
{
    // The limit is 60 seconds: 59.9 has 59 whole seconds and makes a sample, while exactly 60.0
    // and 61.0 make tracks.
    audio ("Crate/short.wav", 59.9);
    audio ("Crate/exact.aif", 60.0);
    audio ("Crate/long.flac", 61.0);
    audio ("Crate/x_p.wav", 1.0);
    audio ("Crate/x_P.wav", 1.0);
    audio ("Orvanel/direct.wav", 1.0);
    audio ("Orvanel/Kit/deep.wav", 1.0);
    // A name with letters outside ASCII and a line break must come back unchanged in the row's
    // path, since rowFor compares the full text.
    audio (juce::String::fromUTF8 ("Crate/ünï\ncode.wav"), 0.5);
    file ("Crate/notes.txt").replaceWithText ("not audio");

    auto& library = open();
    scan (library, music.get());

    const auto shortRow = rowFor (library.samples, file ("Crate/short.wav"));
    ASSERT_TRUE (shortRow.isValid());
    EXPECT_TRUE (shortRow.hasType ("Sample"));
    EXPECT_EQ (shortRow["title"].toString(), "short");
    EXPECT_EQ (shortRow["filename"].toString(), "short");
    EXPECT_EQ (shortRow["name"].toString(), "short");
    // The artist is the name of the folder that directly holds the file, which is why
    // Orvanel/Kit/deep.wav gets "Kit" further down.
    EXPECT_EQ (shortRow["artist"].toString(), "Crate");
    EXPECT_EQ (shortRow["source"].toString(), file ("Crate/short.wav").getFullPathName());
    EXPECT_EQ (shortRow["originalFile"].toString(), file ("Crate/short.wav").getFullPathName());
    // The length may be off by a rounding error, but duration has to be the very same number as
    // length.
    EXPECT_NEAR ((double) shortRow["length"], 59.9, 1e-4);
    EXPECT_EQ ((double) shortRow["duration"], (double) shortRow["length"]);
    EXPECT_GE ((int) shortRow["UID"], 10000);

    for (auto* name : { "Crate/exact.aif", "Crate/long.flac" })
    {
        const auto row = rowFor (library.tracks, file (name));
        ASSERT_TRUE (row.isValid()) << name;
        EXPECT_TRUE (row.hasType ("Track"));
        EXPECT_EQ (row["artist"].toString(), "Crate");
        EXPECT_EQ (row["title"].toString(), file (name).getFileNameWithoutExtension());
        // A file is listed as a sample or as a track, not as both.
        EXPECT_FALSE (rowFor (library.samples, file (name)).isValid());
    }
    EXPECT_DOUBLE_EQ ((double) rowFor (library.tracks, file ("Crate/exact.aif"))["length"], 60.0);

    EXPECT_FALSE (rowFor (library.samples, file ("Crate/x_p.wav")).isValid()) << "a market preview";
    EXPECT_TRUE (rowFor (library.samples, file ("Crate/x_P.wav")).isValid());
    // Only files lying directly in a folder of this name are left out; one folder deeper they are
    // listed.
    EXPECT_FALSE (rowFor (library.samples, file ("Orvanel/direct.wav")).isValid());
    EXPECT_EQ (rowFor (library.samples, file ("Orvanel/Kit/deep.wav"))["artist"].toString(), "Kit");
    EXPECT_TRUE (rowFor (library.samples, file (juce::String::fromUTF8 ("Crate/ünï\ncode.wav"))).isValid());
    // The four are short.wav, x_P.wav, Kit/deep.wav and the one with the line break. The text
    // file, the "_p" file and direct.wav get no row, and the other two are tracks.
    EXPECT_EQ (library.samples.getNumChildren(), 4);
    EXPECT_EQ (library.tracks.getNumChildren(), 2);

    // A scan's end writes the files.
    EXPECT_EQ (ValueTreeFiles::readBinaryFile (libraryDir.getChildFile ("Samples")).getNumChildren(), 4);
}

TEST_F (ScannerTest, ARescanKeepsOneRowPerFileAndGivesNewKeys)
{
    audio ("Crate/a.wav", 1.0);
    audio ("Crate/b.wav", 2.0);
    auto& library = open();
    scan (library, music.get());
    // A ValueTree is a handle to shared data, so this variable shows what the second scan does to
    // the row, provided the row is updated and not replaced by a new one.
    auto a = rowFor (library.samples, file ("Crate/a.wav"));
    ASSERT_TRUE (a.isValid());
    const int firstUid = a["UID"];
    // The values differ from what the file would give: the real length is 1.0, so a 9.0 that
    // survives the rescan proves that the scan left an existing length alone.
    a.setProperty ("name", "Renamed", nullptr).setProperty ("length", 9.0, nullptr).setProperty ("duration", 9.0, nullptr);
    a.setProperty ("artist", "Wrong", nullptr).setProperty ("bpm", 128, nullptr);

    scan (library, music.get());
    EXPECT_EQ (rowsFor (library.samples, file ("Crate/a.wav")), 1);
    EXPECT_EQ (rowsFor (library.samples, file ("Crate/b.wav")), 1);
    EXPECT_EQ (a.getParent(), library.samples) << "updated in place";
    EXPECT_EQ (a["name"].toString(), "Renamed");
    EXPECT_EQ ((double) a["length"], 9.0);
    EXPECT_EQ ((double) a["duration"], 9.0);
    EXPECT_EQ (a["artist"].toString(), "Crate") << "the scanner's own keys are written again";
    EXPECT_EQ ((int) a["bpm"], 128);
    // A UID lasts only until the next scan of the file, so it cannot be used to find a row again
    // afterwards; the path can.
    EXPECT_NE ((int) a["UID"], firstUid);
}

TEST_F (ScannerTest, BrokenAudioAndLinksNeitherStopNorRepeatTheScan)
{
    audio ("Crate/good.wav", 1.0);
    file ("Crate/text.wav").replaceWithText ("just text");
    file ("Crate/empty.wav").create();
    // The content is a good WAV, but the name says MP3. The file is written under the right name
    // first and then moved, and it must get no row.
    audio ("Crate/wav bytes.wav", 1.0);
    ASSERT_TRUE (file ("Crate/wav bytes.wav").moveFileTo (file ("Crate/wav bytes.mp3")));
    {
        // Keeps only the first 30 bytes of a valid file, so it begins like a WAV but ends inside
        // its header. The scan has to get past it; whether it gets a row is left open.
        juce::MemoryBlock data;
        audio ("Crate/whole.wav", 1.0);
        file ("Crate/whole.wav").loadFileAsData (data);
        file ("Crate/truncated.wav").replaceWithData (data.getData(), 30);
        file ("Crate/whole.wav").deleteFile();
    }
    TempFolder outside;
    ASSERT_TRUE (writeSilence (outside / "elsewhere.wav", rate, 800));
    // Points back to the folder being scanned, so a walk that followed it without remembering
    // where it had been would go down Crate/loop/Crate/loop without end.
    ASSERT_EQ (::symlink (music.get().getFullPathName().toRawUTF8(), file ("Crate/loop").getFullPathName().toRawUTF8()), 0);
    // Following this link would take the scan over the whole file system.
    ASSERT_EQ (::symlink ("/", file ("Crate/root").getFullPathName().toRawUTF8()), 0);
    // The folder outside can now be reached by two links, its file by a third, and the scan
    // further down also lists it directly: four ways to one file that may have one row.
    ASSERT_EQ (::symlink (outside.get().getFullPathName().toRawUTF8(), file ("Crate/linked").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink (outside.get().getFullPathName().toRawUTF8(), file ("Crate/linked again").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ((outside / "elsewhere.wav").getFullPathName().toRawUTF8(), file ("Crate/alias.wav").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("/nonexistent/target", file ("Crate/dangling.wav").getFullPathName().toRawUTF8()), 0);
    // Mode 0 keeps the walk from listing this folder, and the scan must still finish. The mode is
    // put back afterwards so that the temporary folder can be deleted. A run as root can enter it
    // all the same, and no check depends on hidden.wav.
    file ("Locked/hidden.wav").getParentDirectory().createDirectory();
    audio ("Locked/hidden.wav", 1.0);
    ::chmod (file ("Locked").getFullPathName().toRawUTF8(), 0);

    auto& library = open();
    library.scanDirectory (outside.get());   // the same real folder once more, directly
    ASSERT_TRUE (pumpUntil ([&] { return ! library.isScanning(); }, 60000));
    scan (library, music.get());
    ::chmod (file ("Locked").getFullPathName().toRawUTF8(), 0755);

    EXPECT_TRUE (rowFor (library.samples, file ("Crate/good.wav")).isValid());
    for (auto* name : { "Crate/text.wav", "Crate/empty.wav", "Crate/wav bytes.mp3", "Crate/dangling.wav" })
        EXPECT_FALSE (rowFor (library.samples, file (name)).isValid()) << name;

    // The real file outside is listed once, by whichever path met it first.
    int elsewhere = 0;
    // Compares the end of the path, so a row reached through "linked" or "linked again" would be
    // counted as well as the direct one.
    for (const auto& row : library.samples)
        elsewhere += row["path"].toString().endsWith ("elsewhere.wav") ? 1 : 0;
    EXPECT_EQ (elsewhere, 1);
    for (const auto& row : library.samples)
        EXPECT_FALSE (row["path"].toString().contains ("/loop/") || row["path"].toString().contains ("/root/"))
            << row["path"].toString();
}

TEST_F (ScannerTest, BasicMetadataFillsOnlyWhatIsMissing)
{
    audio ("Crate/kick.flac", 2.5);
    auto& library = open();

    // The row belongs to no list: buildBasicMetData fills the tree it is given, without a scan.
    juce::ValueTree row ("clip");
    // Turns a path such as /tmp/m/Crate/kick.flac into C:\tmp\m\Crate\kick.flac. The file must
    // still be found from that, and source then holds the native path while path keeps the text it
    // had.
    const auto windowsStyle = "C:" + file ("Crate/kick.flac").getFullPathName().replaceCharacter ('/', '\\');
    row.setProperty ("path", windowsStyle, nullptr).setProperty ("title", "Mine", nullptr);
    library.buildBasicMetData (row);
    EXPECT_EQ (row["path"].toString(), windowsStyle) << "the row's path stays as it was";
    EXPECT_EQ (row["title"].toString(), "Mine");
    EXPECT_EQ (row["name"].toString(), "kick");
    EXPECT_EQ (row["filename"].toString(), "kick");
    EXPECT_DOUBLE_EQ ((double) row["length"], 2.5);
    EXPECT_EQ (row["artist"].toString(), "Crate");
    EXPECT_EQ (row["source"].toString(), file ("Crate/kick.flac").getFullPathName());

    juce::ValueTree missing ("clip");
    missing.setProperty ("path", file ("Crate/none.flac").getFullPathName(), nullptr);
    library.buildBasicMetData (missing);
    // Only path is left: for a file that does not exist nothing is filled in, not even the names
    // that could be taken from the path.
    EXPECT_EQ (missing.getNumProperties(), 1);
}

TEST_F (ScannerTest, ScanningTheChosenFoldersKeepsClipRows)
{
    audio ("Chosen/a.wav", 1.0);
    audio ("Other/b.wav", 1.0);
    auto& library = open();
    scan (library, file ("Other"));
    // The clip's row sits in the same list as the scanned samples, so clearing that list has to
    // tell the two kinds apart.
    auto clip = library.getClip (21);
    clip.setProperty ("owned", 1, nullptr);
    // A row for a file that does not exist, to show that clearing does not depend on the file.
    library.tracks.appendChild (juce::ValueTree ("Track").setProperty ("path", "/gone.wav", nullptr), nullptr);

    juce::FileSearchPath chosen;
    chosen.add (file ("Chosen"));
    // The folder is added twice on purpose: the stored list keeps both entries, yet the file in it
    // gets one row.
    chosen.add (file ("Chosen"));
    library.rescanFolders (chosen);
    EXPECT_TRUE (library.isScanning());
    // Checked before any message is pumped: with so few rows the old ones are gone by the time
    // rescanFolders returns.
    EXPECT_EQ (library.tracks.getNumChildren(), 0);
    ASSERT_TRUE (pumpUntil ([&] { return ! library.isScanning(); }, 60000));

    EXPECT_EQ (library.scanFolders.getNumPaths(), 2) << "the list as the window had it";
    EXPECT_EQ (rowsFor (library.samples, file ("Chosen/a.wav")), 1);
    EXPECT_FALSE (rowFor (library.samples, file ("Other/b.wav")).isValid()) << "only the listed folders";
    EXPECT_EQ (clip.getParent(), library.samples) << "clip rows stay";
    EXPECT_EQ ((int) clip["owned"], 1);

    // An empty list leaves no scanned rows at all.
    library.rescanFolders ({});
    ASSERT_TRUE (pumpUntil ([&] { return ! library.isScanning(); }, 60000));
    // The one row left is the clip's.
    EXPECT_EQ (library.samples.getNumChildren(), 1);
    EXPECT_EQ (library.tracks.getNumChildren(), 0);
}

// A library far larger than one step of the message thread clears: "Scan" removes its rows over
// several posted steps, yet a save in between already shows them gone, clip rows stay, and no
// row of the new scan is listed while an old one is still there.
TEST_F (ScannerTest, ScanClearsALargeLibraryBeforeListingTheNewRows)
{
    audio ("Chosen/a.wav", 1.0);
    auto& library = open();
    auto clip = library.getClip (31);
    // The made-up prefix marks the rows that have to go; neither the clip's row nor files in the
    // music folder start with it.
    const auto isOld = [] (const juce::ValueTree& row) { return row["path"].toString().startsWith ("/old/"); };
    for (int i = 0; i < 30000; ++i)
        library.samples.appendChild (juce::ValueTree ("Sample", { { "path", "/old/" + juce::String (i) + ".wav" } }), nullptr);
    for (int i = 0; i < 3000; ++i)
        library.tracks.appendChild (juce::ValueTree ("Track", { { "path", "/old/t" + juce::String (i) + ".wav" } }), nullptr);

    // Called for each row added to the list, while the adding is still going on. It looks for any
    // old row beside the new one and stops at the first, so a new row counts at most once however
    // many old ones remain.
    struct Watch : juce::ValueTree::Listener
    {
        std::function<bool (const juce::ValueTree&)> isOld;
        int added = 0, addedBesideOld = 0;
        void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&) override
        {
            ++added;
            for (const auto& row : parent)
                if (isOld (row))
                {
                    ++addedBesideOld;
                    break;
                }
        }
    } watch;
    watch.isOld = isOld;
    // Attached only after the 30,000 old rows and the clip are in, so that added counts nothing
    // but rows of the new scan.
    library.samples.addListener (&watch);

    library.rescanFolders (juce::FileSearchPath (file ("Chosen").getFullPathName()));
    EXPECT_TRUE (library.isScanning());
    // Saves before any message is pumped, when old rows may still be in the trees; the files must
    // leave them out anyway.
    ASSERT_TRUE (library.saveFiles());
    for (const auto* name : { "Samples", "Tracks" })
    {
        juce::MemoryBlock data;
        ASSERT_TRUE (libraryDir.getChildFile (name).loadFileAsData (data));
        const auto saved = ValueTreeFiles::readBinary (data.getData(), data.getSize());
        // An invalid tree has no children, so without this check an unreadable file would pass the
        // loop below.
        ASSERT_TRUE (saved.isValid()) << name;
        for (const auto& row : saved)
            ASSERT_FALSE (isOld (row)) << name << " saved a cleared row";
    }

    ASSERT_TRUE (pumpUntil ([&] { return ! library.isScanning(); }, 60000));
    // The tree keeps a plain pointer to its listener, and watch is a local variable of this test.
    library.samples.removeListener (&watch);
    EXPECT_EQ (watch.added, 1);
    EXPECT_EQ (watch.addedBesideOld, 0) << "a new row was listed before the old ones were gone";
    // The clip's row and the one for a.wav.
    EXPECT_EQ (library.samples.getNumChildren(), 2);
    EXPECT_EQ (clip.getParent(), library.samples);
    EXPECT_EQ (rowsFor (library.samples, file ("Chosen/a.wav")), 1);
    EXPECT_EQ (library.tracks.getNumChildren(), 0);
}

TEST (AudioScannerRules, WildcardAndSkippedNames)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto wildcard = LibraryManager::scanWildcard (formats);
    for (auto* pattern : { "*.wav", "*.aiff", "*.aif", "*.flac", "*.ogg", "*.mp3" })
        EXPECT_TRUE (juce::StringArray::fromTokens (wildcard, ";", {}).contains (pattern)) << wildcard;
    // Compares the number of patterns with the number left after removing duplicates regardless of
    // case, so "*.wav;*.WAV" would fail with 2 against 1.
    EXPECT_EQ (juce::StringArray::fromTokens (wildcard, ";", {}).size(),
               [&] { auto a = juce::StringArray::fromTokens (wildcard, ";", {}); a.removeDuplicates (true); return a.size(); }());

    // The test creates none of these files, so the answer has to come from the path alone. Both
    // rules heed case: "orvanel" and "_P" are not skipped.
    EXPECT_TRUE (AudioScanner::isSkipped (juce::File ("/m/Orvanel/a.wav")));
    EXPECT_FALSE (AudioScanner::isSkipped (juce::File ("/m/Orvanel/Kit/a.wav")));
    EXPECT_FALSE (AudioScanner::isSkipped (juce::File ("/m/orvanel/a.wav")));
    EXPECT_TRUE (AudioScanner::isSkipped (juce::File ("/m/a_p.mp3")));
    EXPECT_FALSE (AudioScanner::isSkipped (juce::File ("/m/a_P.mp3")));
}

TEST_F (ScannerTest, FiftyThousandFilesInOneFolderAreListedOnceAndARescanKeepsThemSo)
{
    // One short WAV written once, its bytes given to every name: the folder listing, the batches
    // and the path index of a rescan over a large library are what is looked at.
    audio ("template.wav", 0.01);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file ("template.wav").loadFileAsData (bytes));
    ASSERT_TRUE (file ("template.wav").deleteFile());
    const auto crowded = music.get().getChildFile ("Crowded");
    ASSERT_TRUE (crowded.createDirectory());
    constexpr int count = 50000;
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE (crowded.getChildFile ("f" + juce::String (i) + ".wav").replaceWithData (bytes.getData(), bytes.getSize())) << i;

    // At a load of 90 the first scan listed about 10,000 files a minute: ten minutes only end a hang
    // (the test runs as a ctest entry of its own with a longer time-out).
    constexpr int crowdedScanWaitMs = 600000;
    auto& library = open();
    // Inserting a path a second time fails the check, and the result is the number of different
    // paths. Together with the row count this shows that no file is missing and none is listed
    // twice.
    auto everyFileOnce = [&]
    {
        std::unordered_set<std::string> paths;
        for (const auto& row : library.samples)
            EXPECT_TRUE (paths.insert (row["path"].toString().toStdString()).second) << row["path"].toString();
        return (int) paths.size();
    };
    scan (library, crowded, crowdedScanWaitMs);
    EXPECT_EQ (library.samples.getNumChildren(), count);
    EXPECT_EQ (everyFileOnce(), count);

    // Holds the row of the last file written, so that after the second scan its parent and name
    // show whether it was found again or replaced.
    auto kept = rowFor (library.samples, crowded.getChildFile ("f49999.wav"));
    ASSERT_TRUE (kept.isValid());
    kept.setProperty ("name", "Renamed", nullptr);
    scan (library, crowded, crowdedScanWaitMs);   // the rows are found again by path, the index built in slices
    EXPECT_EQ (library.samples.getNumChildren(), count);
    EXPECT_EQ (everyFileOnce(), count);
    EXPECT_EQ (kept.getParent(), library.samples);
    EXPECT_EQ (kept["name"].toString(), "Renamed");
}

TEST_F (ScannerTest, FilesVanishingDuringTheScanLeaveTheOthersListed)
{
    audio ("template.wav", 0.01);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file ("template.wav").loadFileAsData (bytes));
    ASSERT_TRUE (file ("template.wav").deleteFile());
    constexpr int perFolder = 1000;
    // Files with an even number are kept and those with an odd number go: 500 of each in every
    // folder, 3000 in all.
    juce::Array<juce::File> kept, doomed;
    for (int f = 0; f < 3; ++f)
        for (int i = 0; i < perFolder; ++i)
        {
            const auto target = file ("Set" + juce::String (f) + "/f" + juce::String (i) + ".wav");
            target.getParentDirectory().createDirectory();
            ASSERT_TRUE (target.replaceWithData (bytes.getData(), bytes.getSize()));
            (i % 2 == 0 ? kept : doomed).add (target);
        }

    auto& library = open();
    // Started without the scan helper, which would return only once the walk was over and leave
    // nothing to delete during it.
    library.scanDirectory (music.get());
    // Half the files (and then a whole folder) go while the walk runs, from another thread.
    std::thread vandal ([&doomed, this]
    {
        for (const auto& f : doomed)
            f.deleteFile();
        file ("Set2").deleteRecursively();
    });
    ASSERT_TRUE (pumpUntil ([&] { return ! library.isScanning(); }, 60000));
    // The thread uses doomed by reference and the fixture through this, so it has to end before
    // either goes; joining here also means the deletions are finished before the rows are checked.
    vandal.join();

    // Kept files in Set2 are left out, since the folder may have gone before or after they were
    // read. For the same reason nothing is said about the doomed ones.
    for (const auto& f : kept)
        if (! f.isAChildOf (file ("Set2")))
            EXPECT_EQ (rowsFor (library.samples, f), 1) << f.getFullPathName();
    for (const auto& row : library.samples)
        EXPECT_TRUE (juce::File (row["path"].toString()).isAChildOf (music.get())) << row["path"].toString();
}

namespace
{
/** A named pipe posing as an audio file: opening it for reading waits until a writer comes, as a
    read from a share that hangs does. */
class HangingFile
{
public:
    // mkfifo fails when something already exists at the path, so the place must be free; isMade()
    // tells whether it worked.
    explicit HangingFile (const juce::File& where) : path (where)
    {
        where.getParentDirectory().createDirectory();
        made = ::mkfifo (where.getFullPathName().toRawUTF8(), 0600) == 0;
    }

    // Lets a walk still waiting on the pipe go on when a test leaves early.
    ~HangingFile() { release(); }

    bool isMade() const { return made; }

    /** Lets a reader waiting on the pipe go on (it finds it empty); true when one was waiting. */
    bool release()
    {
        // The watchdog thread and the test may both call this.
        const std::lock_guard<std::mutex> g (lock);
        // Opened without blocking, a pipe with no reader gives an error at once instead of
        // waiting. With a reader waiting, the open succeeds and wakes it, and the close that
        // follows makes it read the end of the file.
        const int fd = ::open (path.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            return false;   // no reader holds the pipe open
        ::close (fd);
        return true;
    }

private:
    const juce::File path;
    bool made = false;
    std::mutex lock;
};
} // namespace

TEST_F (ScannerTest, AStopGivesUpOnAReadThatHangsAndTheWalkEndsOnItsOwnLater)
{
    enum class StopBy { scan, libraryGone };
    for (auto stopBy : { StopBy::scan, StopBy::libraryGone })
    {
        const auto what = stopBy == StopBy::scan ? "stopped by \"Scan\"" : "stopped by the library going";
        const auto stuck = file ("Stuck"), free = file ("Free");
        // The pipe's file outlives its HangingFile, so in the second round the old one has to go
        // before a new one can be made.
        stuck.deleteRecursively();
        HangingFile pipe (stuck.getChildFile ("hang.wav"));
        ASSERT_TRUE (pipe.isMade());
        audio ("Free/ok.wav", 1.0);

        auto& library = open();
        library.scanDirectory (stuck);
        pumpMessages (500);   // the walk is in the pipe's open by now
        ASSERT_TRUE (library.isScanning()) << what;

        // Should the stop wait for the read, the pipe is let go after a while so the test ends
        // (and fails: the stop must give up on its own, after AudioScanner::stopWaitMs).
        std::atomic<bool> stopped { false }, letGoByTheWatchdog { false };
        // Looks at the flag up to 600 times with 50 ms between, about 30 seconds, and touches the
        // pipe only if the stop has not returned by then.
        std::thread watchdog ([&]
        {
            for (int i = 0; i < 600 && ! stopped; ++i)
                juce::Thread::sleep (50);
            if (! stopped)
                letGoByTheWatchdog = pipe.release();
        });

        if (stopBy == StopBy::scan)
        {
            juce::FileSearchPath folders;
            folders.add (free);
            library.rescanFolders (folders);
        }
        else
        {
            // From here on the library reference must not be used; the checks that follow in this
            // round look only at the flags and the pipe.
            close();
        }
        // Set before the join, or the watchdog would run its full time and then release the pipe,
        // failing a stop that had in fact returned.
        stopped = true;
        watchdog.join();
        EXPECT_FALSE (letGoByTheWatchdog.load()) << what << ": the stop waited for the hung read";

        if (stopBy == StopBy::scan)
        {
            // The next scan runs while the old walk still hangs.
            ASSERT_TRUE (pumpUntil ([&] { return ! library.isScanning(); }, 20000)) << what;
            // Shows that the new scan does its work and ends while the first walk is still stuck.
            EXPECT_EQ (rowsFor (library.samples, file ("Free/ok.wav")), 1) << what;
            close();
        }

        // The walk left behind hung in the read all along; once it ends, it touches nothing that has gone.
        EXPECT_TRUE (pipe.release()) << what << ": no walk was reading the pipe";
        // Gives the old walk time to finish and its last messages time to arrive, now that the
        // library is closed in both rounds.
        pumpMessages (300);
    }
}
