/*
 * Runs ZipPacks::unpackAll over a temporary folder and checks both the outcomes it returns and
 * what is left on disk. Each test writes archives into the maker folder, passes that folder with a
 * list of protected files, and then looks for files that should or should not be there. An archive
 * that is taken is unpacked in place and deleted; one that is refused gets ".failed" added to its
 * name and writes nothing. The temporary folder is the only shared state, so packs must be in
 * place before the call.
 */
#include "framework/ZipPacks.h"
#include "support/TestSupport.h"
#include "support/ZipWriter.h"

#include <gtest/gtest.h>

namespace
{
using rondivo::test::writeZip;

class ZipPacksTest : public ::testing::Test
{
public:
    // One level below the root, so an entry such as "../escaped.txt" would land in the temporary
    // folder, where a test can look for it.
    juce::File maker() const { return root.get().getChildFile ("maker"); }
    // Paths only: the first test passes them while none of the three exists, the refusal test
    // gives each a known text first.
    juce::Array<juce::File> protectedFiles() const
    {
        return { maker().getChildFile ("Settings/user"), maker().getChildFile ("plugins.xml"), maker().getChildFile ("crashLog") };
    }

    rondivo::test::TempFolder root;
};
} // namespace

TEST_F (ZipPacksTest, PackInTheMakerFolderIsExtractedAndDeleted)
{
    const auto pack = maker().getChildFile ("pack.zip");
    // Covers an entry whose parent folders do not exist yet, a leading "./" that must not show in
    // the result, and an entry ending in a slash, which becomes a folder.
    writeZip (pack, { { "Presets/Rondivo/User/a.fx", "<preset/>" }, { "./readme.txt", "hi" }, { "Library/", "" } });
    writeZip (maker().getChildFile ("sub/inner.zip"), { { "x.txt", "x" } });
    writeZip (maker().getChildFile ("UPPER.ZIP"), { { "y.txt", "y" } });

    const auto outcomes = ZipPacks::unpackAll (maker(), protectedFiles());

    // One outcome for three archives: the nested one and the one in capitals are passed over
    // without being reported as failures.
    ASSERT_EQ (outcomes.size(), 1);
    EXPECT_TRUE (outcomes[0].extracted) << outcomes[0].problem;
    EXPECT_FALSE (pack.exists());
    EXPECT_EQ (maker().getChildFile ("Presets/Rondivo/User/a.fx").loadFileAsString(), "<preset/>");
    EXPECT_EQ (maker().getChildFile ("readme.txt").loadFileAsString(), "hi");
    EXPECT_TRUE (maker().getChildFile ("Library").isDirectory());

    // Only files directly in the folder with the exact extension ".zip" are packs.
    EXPECT_TRUE (maker().getChildFile ("sub/inner.zip").existsAsFile());
    EXPECT_FALSE (maker().getChildFile ("sub/x.txt").exists());
    EXPECT_TRUE (maker().getChildFile ("UPPER.ZIP").existsAsFile());
    EXPECT_FALSE (maker().getChildFile ("y.txt").exists());
}

TEST_F (ZipPacksTest, UnsafePacksAreKeptAsideUntouchedAndReported)
{
    struct Case { const char* what; juce::String entryName; };
    // Each name reaches its target by another route: "Presets/../../escaped.txt" goes down one
    // folder and up two, ending beside the maker folder, and "Settings/./user" comes out as
    // Settings/user.
    const Case cases[] = {
        { "parent escape", "../escaped.txt" },
        { "nested escape", "Presets/../../escaped.txt" },
        { "backslash escape", "..\\escaped.txt" },
        { "absolute path", root.get().getChildFile ("escaped.txt").getFullPathName() },
        { "drive letter", "C:/escaped.txt" },
        { "user record", "Settings/user" },
        { "user record, roundabout", "Settings/./user" },
        { "plug-in list", "plugins.xml" },
        { "crash log", "crashLog" },
        { "file over the settings folder", "Settings" },
    };

    for (const auto& c : cases)
    {
        // Without a fresh folder, the pack.zip.failed of the case before would satisfy this case's
        // check. The escaped file lies outside the maker folder and needs its own deletion.
        maker().deleteRecursively();
        root.get().getChildFile ("escaped.txt").deleteFile();
        // Must exist as a folder for the last case, where a file entry has the same name.
        maker().getChildFile ("Settings").createDirectory();
        maker().getChildFile ("Settings/user").replaceWithText ("mine");
        maker().getChildFile ("plugins.xml").replaceWithText ("mine");
        maker().getChildFile ("crashLog").replaceWithText ("mine");

        const auto pack = maker().getChildFile ("pack.zip");
        // A harmless entry first: nothing of a refused pack may be written.
        writeZip (pack, { { "harmless.txt", "h" }, { c.entryName, "evil" } });

        const auto outcomes = ZipPacks::unpackAll (maker(), protectedFiles());
        ASSERT_EQ (outcomes.size(), 1) << c.what;
        EXPECT_FALSE (outcomes[0].extracted) << c.what;
        EXPECT_TRUE (outcomes[0].problem.isNotEmpty()) << c.what;

        EXPECT_FALSE (pack.exists()) << c.what;
        EXPECT_TRUE (maker().getChildFile ("pack.zip.failed").existsAsFile()) << c.what;
        EXPECT_FALSE (maker().getChildFile ("harmless.txt").exists()) << c.what;
        EXPECT_FALSE (root.get().getChildFile ("escaped.txt").exists()) << c.what;
        for (const auto& kept : protectedFiles())
            EXPECT_EQ (kept.loadFileAsString(), "mine") << c.what;
    }
}

TEST_F (ZipPacksTest, SymbolicLinksAndBrokenArchivesAreRefused)
{
    const auto outside = root.get().getChildFile ("outside");
    outside.createDirectory();
    const auto link = root.get().getChildFile ("link");
    ASSERT_TRUE (outside.createSymbolicLink (link, true));

    juce::ZipFile::Builder builder;
    // JUCE's builder stores a symbolic link as a link entry, not as the folder it points to.
    builder.addFile (link, 0, "link");
    maker().createDirectory();
    {
        // The block closes the stream, so the archive is complete on disk before unpackAll opens
        // it.
        juce::FileOutputStream out (maker().getChildFile ("links.zip"));
        ASSERT_TRUE (builder.writeToStream (out, nullptr));
    }
    maker().getChildFile ("broken.zip").replaceWithText ("this is not a zip archive at all");

    const auto outcomes = ZipPacks::unpackAll (maker(), protectedFiles());
    ASSERT_EQ (outcomes.size(), 2);
    // Each outcome names its own pack, so the check does not depend on the order in which the two
    // were tried.
    for (const auto& o : outcomes)
    {
        EXPECT_FALSE (o.extracted) << o.pack.getFileName();
        EXPECT_TRUE (maker().getChildFile (o.pack.getFileName() + ".failed").existsAsFile());
    }
    EXPECT_FALSE (maker().getChildFile ("link").exists());

    // A second start does not try the set-aside packs again, and a second failure of the same
    // name does not overwrite the first one kept aside.
    EXPECT_TRUE (ZipPacks::unpackAll (maker(), protectedFiles()).isEmpty());
    maker().getChildFile ("broken.zip").replaceWithText ("still not a zip");
    ZipPacks::unpackAll (maker(), protectedFiles());
    // The wildcard counts both kept files whatever was added to the second name to keep them
    // apart.
    EXPECT_EQ (maker().findChildFiles (juce::File::findFiles, false, "broken.zip*").size(), 2);
}
