/*
 * Checks that the global folders are built from two roots, one for the user and one for the
 * system, that the default user root lies in the test home, and that the two extension lists keep
 * their order. The folder globals are shared by the whole test program, so the test that moves the
 * roots does it through a scoped guard.
 */
#include "framework/globals.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Restores the folder roots the test program started with.
struct ScopedFolderRoots
{
    ScopedFolderRoots (const juce::File& user, const juce::File& system) { setMakerFolderRoots (user, system); }
    ~ScopedFolderRoots() { setMakerFolderRoots (savedUser, savedSystem); }
    // These initialisers run before the constructor's body, so they copy the roots before
    // setMakerFolderRoots replaces them.
    juce::File savedUser = appDir, savedSystem = sysAppDir;
};
} // namespace

TEST (Globals, FoldersHangBelowTheirRoots)
{
    rondivo::test::TempFolder user, system;
    // Declared after the temporary folders, so it is destroyed first and the globals stop pointing
    // there before user and system go.
    ScopedFolderRoots roots (user.get(), system.get());

    struct Case { const juce::File* folder; const juce::File* root; const char* relativePath; };
    const Case cases[] = {
        { &downloadDirectory, &appDir, "Downloads" },
        { &mediaDirectory, &appDir, "Downloads/API/Media" },
        { &settingsDir, &appDir, "Settings" },
        { &mapsDir, &appDir, "Midi Maps" },
        { &updateDir, &appDir, "Updates" },
        { &libraryDir, &appDir, "Library" },
        { &presetDir, &appDir, "Presets" },
        { &sampleBanksDir, &appDir, "SampleBanks" },
        { &factoryPresetDir, &sysAppDir, "Presets" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.folder->getRelativePathFrom (*c.root), juce::String (c.relativePath)) << c.relativePath;

    EXPECT_EQ (appDir, user.get());
    EXPECT_EQ (sysAppDir, system.get());
    EXPECT_NE (presetDir, factoryPresetDir);
}

TEST (Globals, DefaultRootIsTheMakerFolderInTheUserDataFolder)
{
    const auto root = defaultUserMakerFolder();
    EXPECT_EQ (root.getFileName(), "Quorvel Software");
    // Tests run with a private home: the default must follow HOME, never a fixed path.
    EXPECT_TRUE (root.isAChildOf (rondivo::test::testHome()));
    // Fails if an earlier test left the roots moved.
    EXPECT_EQ (appDir, root);
}

TEST (Globals, ExtensionListsInOrder)
{
    EXPECT_EQ (audio_exts, juce::StringArray ({ ".wav", ".aif", ".aiff", ".flac", ".mp3" }));
    EXPECT_EQ (image_exts, juce::StringArray ({ ".jpg", ".jpeg", ".png" }));
}
