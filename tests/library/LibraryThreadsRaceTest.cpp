// The library's reader and scanner threads, and a search view's search thread, running while the
// message thread reads and changes the trees they came from (also run under ThreadSanitizer,
// which reports any unsynchronised access). No service: nothing listens at the web address.

#include "effects/GainProcessor.h"
#include "framework/MySharedData.h"
#include "framework/ValueTreeFiles.h"
#include "framework/globals.h"
#include "library/LibraryManager.h"
#include "library/LibraryTestSupport.h"
#include "library/SearchCols.h"
#include "library/SearchLayout.h"
#include "online/WebSettings.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <set>

using namespace rondivo::test;

namespace
{
class LibraryThreadsRace : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previousBase = apiBaseAddress();
        setApiBaseAddress ("http://127.0.0.1:9/");
        setMakerFolderRoots (folder.get().getChildFile ("Quorvel Software"), savedSystem);
    }

    void TearDown() override
    {
        shared.reset();
        setMakerFolderRoots (savedUser, savedSystem);
        setApiBaseAddress (previousBase);
    }

    LibraryManager& library()
    {
        if (shared == nullptr)
            shared = std::make_unique<juce::SharedResourcePointer<MySharedData>>();
        return *(*shared)->getLibrary();
    }

    juce::File savedUser = appDir, savedSystem = sysAppDir;
    juce::String previousBase;
    TempFolder folder, music;
    std::unique_ptr<juce::SharedResourcePointer<MySharedData>> shared;
};
} // namespace

TEST_F (LibraryThreadsRace, ScanRunsWhileTheSavedTreesAreReadAndTheTreesAreUsed)
{
    // A saved library for the reader to parse, and audio for the scanner, both at once.
    libraryDir.createDirectory();
    juce::ValueTree saved ("Samples");
    for (int i = 0; i < 2000; ++i)
        saved.appendChild (juce::ValueTree ("Sample").setProperty ("path", "/nowhere/" + juce::String (i) + ".wav", nullptr)
                                                     .setProperty ("UID", 20000 + i, nullptr), nullptr);
    ASSERT_TRUE (ValueTreeFiles::writeBinaryFileAtomically (saved, libraryDir.getChildFile ("Samples")));
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE (writeSilence (music.get().getChildFile ("Kit" + juce::String (i % 4)).getChildFile ("s" + juce::String (i) + ".wav"),
                                   8000.0, 80));

    auto& lib = library();
    lib.scanDirectory (music.get());
    // The message thread keeps using the trees the threads' results go into.
    int looked = 0;
    ASSERT_TRUE (pumpUntil ([&]
    {
        looked += lib.samples.getNumChildren() + lib.getPresetsListFor ("Gain").getNumChildren();
        lib.samples.setProperty ("touched", looked, nullptr);
        return lib.hasLoaded() && ! lib.isScanning();
    }, 60000));

    std::set<juce::String> paths;
    int scanned = 0;
    for (const auto& row : lib.samples)
    {
        EXPECT_TRUE (paths.insert (row["path"].toString()).second) << row["path"].toString();
        scanned += row["path"].toString().startsWith (music.get().getFullPathName()) ? 1 : 0;
    }
    EXPECT_EQ (scanned, 200);
    EXPECT_EQ (lib.samples.getNumChildren(), 2200);
}

TEST_F (LibraryThreadsRace, ALibraryDestroyedMidScanStopsItsThreads)
{
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE (writeSilence (music.get().getChildFile ("s" + juce::String (i) + ".wav"), 8000.0, 80));
    auto& lib = library();
    lib.scanDirectory (music.get());
    pumpUntil ([&] { return lib.samples.getNumChildren() > 0; }, 20000);
    shared.reset();   // the scanner is mid-walk or just done; its late batches must find nothing
    pumpUntil ([] { return false; }, 100);

    auto& again = library();
    ASSERT_TRUE (pumpUntil ([&] { return again.hasLoaded() && ! again.isScanning(); }, 20000));
    for (const auto& row : again.samples)
        EXPECT_TRUE (juce::File (row["path"].toString()).existsAsFile()) << row["path"].toString();
}

TEST_F (LibraryThreadsRace, SearchPassesRunWhileTheUnitsListChanges)
{
    library();
    std::unique_ptr<InternalPlugin> unit (InternalPlugin::CreatePluginInstance (GainProcessor::typeCode));
    ASSERT_TRUE (unit->waitForLoadSaveIdle (5000));
    unit->presets.removeAllChildren (nullptr);
    for (int i = 0; i < 3000; ++i)
    {
        juce::ValueTree r ("preset");
        r.setProperty ("name", (i % 2 == 0 ? "Wide " : "Narrow ") + juce::String (i), nullptr);
        r.setProperty ("pack", "P" + juce::String (i % 7), nullptr);
        r.setProperty ("id", 1000 + i, nullptr);
        unit->presets.appendChild (r, nullptr);
    }

    SearchLayout view (unit.get());
    view.setBounds (0, 0, 442, 666);
    // Each keystroke hands the search thread a copy; the list changes under it meanwhile, and the
    // merges of the passes that are not given up run on this thread between them.
    for (int k = 0; k < 30; ++k)
    {
        view.searchBox.setText (k % 3 == 0 ? "wide" : (k % 3 == 1 ? "1" : "narrow 2"), juce::sendNotificationSync);
        juce::ValueTree extra ("preset");
        extra.setProperty ("name", "Wide extra " + juce::String (k), nullptr);
        extra.setProperty ("pack", "Extra", nullptr);
        extra.setProperty ("id", 90000 + k, nullptr);
        unit->presets.appendChild (extra, nullptr);
        unit->presets.getChild (k).setProperty ("name", "Wide renamed " + juce::String (k), nullptr);
        pumpUntil ([] { return false; }, k % 5);
    }
    view.searchBox.setText ("wide", juce::sendNotificationSync);
    ASSERT_TRUE (pumpUntil ([&] { return ! view.isLocalPassPending(); }, 20000));

    int expected = 0;
    for (const auto& r : unit->presets)
        expected += r["name"].toString().containsIgnoreCase ("wide") ? 1 : 0;
    const auto all = view.results.getChildWithName ("packs").getChildWithProperty ("name", "All").getChildWithName ("presets");
    EXPECT_EQ (all.getNumChildren(), expected);
    EXPECT_EQ (view.results.getChildWithName ("packs").getChildWithProperty ("name", "Extra")
                   .getChildWithName ("presets").getNumChildren(), 30);
}
