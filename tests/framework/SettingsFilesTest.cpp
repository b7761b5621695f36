// The settings file every instance on a machine shares: only the file itself is ever replaced,
// whatever a user or another program put at its place; damaged files are kept; writes made at
// once by several instances take turns and each keeps what the others wrote.

#include "framework/SettingsFiles.h"
#include "framework/ValueTreeFiles.h"
#include "support/SettingsPlaces.h"
#include "support/TestSupport.h"
#include "support/WithoutFileRights.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

using rondivo::test::fingerprint;
using rondivo::test::runWithoutFileRights;
using Notices = rondivo::test::SettingsNotices;

namespace
{
juce::ValueTree settingsTree (const juce::String& key, int value)
{
    juce::ValueTree t ("settings");
    t.setProperty (key, value, nullptr);
    return t;
}

bool writeTree (const juce::ValueTree& t, const juce::File& file)
{
    return ValueTreeFiles::writeBinaryFileAtomically (t, file);
}
} // namespace

// A folder, a link or a special file at the settings file's place, a file this user may not
// read or one far too large: each stays exactly as it is through a read and a write; the unit
// gets to work without saving, and the user is told once where and why.
TEST (SettingsFiles, AnythingButAPlainFileAtItsPlaceIsLeftAsItIsAndTheUserIsToldOnce)
{
    struct Case
    {
        const char* what;
        const char* reason;
        std::function<void (const juce::File& place, const juce::File& elsewhere)> make;
        bool readsThrough;
    };
    const Case cases[] {
        { "a folder with files in it", "is a folder", [] (const juce::File& place, const juce::File&)
          {
              place.createDirectory();
              place.getChildFile ("mine.txt").replaceWithText ("a user's own file");
          }, false },
        { "a link to a settings file elsewhere", "is a link", [] (const juce::File& place, const juce::File& elsewhere)
          {
              writeTree (settingsTree ("kept", 7), elsewhere);
              elsewhere.createSymbolicLink (place, true);
          }, true },
        { "a link to a folder", "is a link", [] (const juce::File& place, const juce::File& elsewhere)
          {
              elsewhere.createDirectory();
              elsewhere.createSymbolicLink (place, true);
          }, false },
        { "a pipe", "is not a plain file", [] (const juce::File& place, const juce::File&)
          {
              ASSERT_EQ (::mkfifo (place.getFullPathName().toRawUTF8(), 0600), 0);
          }, false },
        { "a file this user may not read", "cannot be read", [] (const juce::File& place, const juce::File&)
          {
              writeTree (settingsTree ("kept", 7), place);
              ASSERT_EQ (::chmod (place.getFullPathName().toRawUTF8(), 0), 0);
          }, false },
        { "a file far too large to be settings", "too large", [] (const juce::File& place, const juce::File&)
          {
              writeTree (settingsTree ("kept", 7), place);
              // Sparse: it claims the size without taking the disk.
              ASSERT_EQ (::truncate (place.getFullPathName().toRawUTF8(), SettingsFiles::largestFileBytes + 1), 0);
          }, false },
    };

    // Each case in a folder of its own: the user is told once per place and reason.
    rondivo::test::TempFolder folders;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto folder = folders / c.what;
        ASSERT_TRUE (folder.createDirectory());
        const auto place = folder.getChildFile ("Rondivo");
        c.make (place, folder.getChildFile ("elsewhere"));
        const auto before = fingerprint (place);
        Notices notices;

        SettingsFiles::Reading first, second;
        juce::ValueTree written;
        ASSERT_TRUE (runWithoutFileRights ([&]
        {
            first = SettingsFiles::read (place);
            SettingsFiles::tellOnce (first.problem);
            written = SettingsFiles::write (place, first.tree, first.tree, settingsTree ("learned", 1));
            second = SettingsFiles::read (place);
            SettingsFiles::tellOnce (second.problem);
        }));

        EXPECT_FALSE (first.mayWrite);
        EXPECT_FALSE (written.isValid());
        EXPECT_EQ (fingerprint (place), before);
        EXPECT_EQ (first.tree.isValid(), c.readsThrough);
        if (c.readsThrough)
        {
            EXPECT_EQ ((int) first.tree["kept"], 7);
        }

        ASSERT_EQ (notices.get().size(), 1) << notices.get().joinIntoString (" | ");
        EXPECT_TRUE (notices.get()[0].contains (place.getFullPathName())) << notices.get()[0];
        EXPECT_TRUE (notices.get()[0].contains (c.reason)) << notices.get()[0];
        // Nothing was made beside it either.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), folder.getChildFile ("elsewhere").exists() ? 2 : 1);
        ::chmod (place.getFullPathName().toRawUTF8(), 0600);
    }
}

// A folder this user may not write: the file is read, the unit works, nothing is written and
// the user is told why.
TEST (SettingsFiles, AReadOnlyFolderIsReadButNeverWritten)
{
    rondivo::test::TempFolder folder;
    const auto place = folder / "Midi Maps/Rondivo";
    ASSERT_TRUE (writeTree (settingsTree ("kept", 7), place));
    const auto before = fingerprint (place);
    ASSERT_EQ (::chmod (place.getParentDirectory().getFullPathName().toRawUTF8(), 0555), 0);

    SettingsFiles::Reading reading;
    juce::ValueTree written;
    ASSERT_TRUE (runWithoutFileRights ([&]
    {
        reading = SettingsFiles::read (place);
        written = SettingsFiles::write (place, reading.tree, reading.tree, settingsTree ("learned", 1));
    }));
    ::chmod (place.getParentDirectory().getFullPathName().toRawUTF8(), 0755);

    EXPECT_EQ ((int) reading.tree["kept"], 7);
    EXPECT_FALSE (reading.mayWrite);
    EXPECT_TRUE (reading.problem.contains ("read-only")) << reading.problem;
    EXPECT_FALSE (written.isValid());
    EXPECT_EQ (fingerprint (place), before);
    EXPECT_EQ (place.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

// Each damaged file is kept beside it under a name of its own; of those, the newest five stay.
TEST (SettingsFiles, DamagedFilesAreEachKeptUnderANameOfTheirOwnAndTheOldestGo)
{
    rondivo::test::TempFolder folder;
    const auto place = folder / "Rondivo";
    for (int i = 1; i <= 7; ++i)
    {
        place.replaceWithText ("damaged " + juce::String (i));
        const auto reading = SettingsFiles::read (place);
        EXPECT_FALSE (reading.tree.isValid());
        EXPECT_TRUE (reading.mayWrite);
        EXPECT_TRUE (reading.problem.contains ("damaged")) << reading.problem;
        EXPECT_FALSE (place.exists()) << i;
    }

    for (int i = 1; i <= 7; ++i)
    {
        const auto kept = folder / (i == 1 ? juce::String ("Rondivo.bad") : "Rondivo.bad-" + juce::String (i));
        if (i <= 7 - ValueTreeFiles::maxKeptAside)
        {
            EXPECT_FALSE (kept.exists()) << kept.getFileName();
        }
        else
        {
            EXPECT_EQ (kept.loadFileAsString(), "damaged " + juce::String (i)) << kept.getFileName();
        }
    }
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFiles), ValueTreeFiles::maxKeptAside);
}

// The file replaced by another program while the unit runs: what that program put there stays,
// and what this instance changed goes over it. Replaced by something that is no settings file,
// it is kept aside; replaced by a folder, it is left alone.
TEST (SettingsFiles, AFileReplacedWhileTheUnitRunsKeepsWhatWasPutThere)
{
    rondivo::test::TempFolder folder;
    const auto place = folder / "Rondivo";
    juce::ValueTree first ("settings");
    first.setProperty ("a", 1, nullptr);
    first.setProperty ("b", 1, nullptr);
    ASSERT_TRUE (writeTree (first, place));

    const auto base = SettingsFiles::read (place).tree;
    ASSERT_TRUE (base.isValid());
    auto mine = base.createCopy();
    mine.setProperty ("a", 2, nullptr);

    auto theirs = base.createCopy();
    theirs.setProperty ("b", 3, nullptr);
    theirs.appendChild (juce::ValueTree ("fromElsewhere"), nullptr);
    ASSERT_TRUE (writeTree (theirs, place));

    const auto written = SettingsFiles::write (place, base, base, mine);
    ASSERT_TRUE (written.isValid());
    const auto onDisk = ValueTreeFiles::readBinaryFile (place);
    EXPECT_EQ ((int) onDisk["a"], 2);
    EXPECT_EQ ((int) onDisk["b"], 3);
    EXPECT_TRUE (onDisk.getChildWithName ("fromElsewhere").isValid());

    place.replaceWithText ("not a settings tree");
    ASSERT_TRUE (SettingsFiles::write (place, base, base, mine).isValid());
    EXPECT_EQ ((int) ValueTreeFiles::readBinaryFile (place)["a"], 2);
    EXPECT_EQ ((folder / "Rondivo.bad").loadFileAsString(), "not a settings tree");

    place.deleteFile();
    place.createDirectory();
    place.getChildFile ("inside").replaceWithText ("x");
    Notices notices;
    EXPECT_FALSE (SettingsFiles::write (place, base, base, mine).isValid());
    EXPECT_EQ (place.getChildFile ("inside").loadFileAsString(), "x");
}

// Many writers of one file at once, each with changes of its own over the same starting point:
// they take turns, and every change of every writer is in the file at the end.
TEST (SettingsFiles, WritersOfOneFileAtOnceTakeTurnsAndLoseNothing)
{
    rondivo::test::TempFolder folder;
    const auto place = folder / "Rondivo";
    const juce::ValueTree base ("settings");
    ASSERT_TRUE (writeTree (base, place));

    constexpr int writers = 8, writesEach = 12;
    std::atomic<int> failed { 0 };
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back ([&, w]
        {
            auto mine = base.createCopy();
            for (int k = 0; k < writesEach; ++k)
            {
                mine.setProperty ("w" + juce::String (w) + "_" + juce::String (k), k, nullptr);
                if (! SettingsFiles::write (place, base, base, mine).isValid())
                    ++failed;
            }
        });
    for (auto& t : threads)
        t.join();

    EXPECT_EQ (failed.load(), 0);
    const auto onDisk = ValueTreeFiles::readBinaryFile (place);
    EXPECT_EQ (onDisk.getNumProperties(), writers * writesEach);
    for (int w = 0; w < writers; ++w)
        for (int k = 0; k < writesEach; ++k)
            EXPECT_TRUE (onDisk.hasProperty ("w" + juce::String (w) + "_" + juce::String (k))) << w << " " << k;
    // No temporary file is left behind.
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}
