// Staff content jobs: the waits on a unit, and every job against the real service, the real
// master processor and the library's installer rules.

#include "framework/TestUnit.h"

#include "framework/HeldPresetFiles.h"
#include "framework/JsonToJuceReader.h"
#include "framework/MySharedData.h"
#include "framework/PresetFiles.h"
#include "framework/globals.h"
#include "library/LibraryManager.h"
#include "online/DownloadLocations.h"
#include "online/Preset_Scanner.h"
#include "online/RawHttpPeer.h"
#include "online/WebSettings.h"
#include "ui/editor/StandingNotice.h"
#include "processor/PluginProcessor.h"
#include "support/ScopedHook.h"
#include "support/ServiceFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <set>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

using rondivo::test::pumpMessages;
using rondivo::test::pumpUntil;
using rondivo::test::ServiceFixture;
using rondivo::test::TempFolder;

namespace
{
/** Collects what the jobs tell the user: the passing messages, and the reports of failed jobs. */
struct Told
{
    rondivo::test::ScopedHook<std::function<void (const juce::String&)>> sink {
        Preset_Scanner::setMessageSink, [this] (const juce::String& t) { std::lock_guard<std::mutex> g (lock); texts.add (t); } };
    rondivo::test::ScopedHook<Preset_Scanner::ReportSink> reportSink {
        Preset_Scanner::setReportSink, [this] (const juce::String& title, const juce::String& text)
        {
            std::lock_guard<std::mutex> g (lock);
            reports.add (title);
            reportTexts.add (text);
        } };
    juce::StringArray get()
    {
        std::lock_guard<std::mutex> g (lock);
        return texts;
    }
    /** The title of the last report, empty when none came. */
    juce::String lastReport()
    {
        std::lock_guard<std::mutex> g (lock);
        return reports[reports.size() - 1];
    }
    /** The lines of the last report's text. */
    juce::StringArray lastReportLines()
    {
        std::lock_guard<std::mutex> g (lock);
        return juce::StringArray::fromLines (reportTexts[reportTexts.size() - 1]);
    }
    int numReports()
    {
        std::lock_guard<std::mutex> g (lock);
        return reports.size();
    }
    std::mutex lock;
    juce::StringArray texts, reports, reportTexts;
};

/** A unit whose loading state follows a poll counter the job's injected pause moves on. */
class PolledUnit : public rondivo::test::TestUnit
{
public:
    ~PolledUnit() override { beginTeardown(); }
    bool isLoading() const override { return busyAt.count (polls) > 0; }
    bool isSaving() const override { return false; }
    int polls = 0;
    std::set<int> busyAt;
};

juce::File desktop() { return juce::File::getSpecialLocation (juce::File::userDesktopDirectory); }
juce::File exportFolder() { return desktop().getChildFile (juce::String ("pack_installers") + juce::String::charToString ((juce::juce_wchar) 0x2069)); }
} // namespace

TEST (PresetScanner, LoadSyncWaitsForTheLoadToBeginThenForIdlePolls)
{
    struct Case
    {
        const char* what;
        std::set<int> busyAt;
        int expectedPolls;
        int currentFrom = -1;   // the poll from which the unit names "Pad" as its current preset
    };
    const Case cases[] = {
        { "loading never starts", {}, Preset_Scanner::loadEndPolls },
        { "starts on the first poll, busy for three", { 1, 2, 3 }, 4 + 25 },
        { "starts on the 31st poll", { 31 }, 32 + 25 },
        // A machine so busy that the load begins only after 40 s of polls: still waited for.
        { "starts on the 400th poll", { 400 }, 401 + 25 },
        { "a busy poll among the idle ones restarts the count", { 1, 10 }, 10 + 25 },
        // Downloaded and loaded between two polls: never seen loading, yet it has loaded.
        { "loaded between the second and third polls", {}, 3 + 25, 3 },
        { "loaded between polls, then busy once more", { 5 }, 5 + 25, 3 },
        { "the current preset already", {}, 1 + 25, 0 },
        // Loading as soon as it was asked: the waits start from there, not a poll later.
        { "busy at once, before the first poll", { 0 }, 1 + 25 },
    };
    for (auto& c : cases)
    {
        PolledUnit unit;
        unit.busyAt = c.busyAt;
        Preset_Scanner job (unit, Preset_Scanner::refreshCurrentMode, {}, {});
        const auto nameIfDue = [&unit, &c]
        {
            if (unit.polls == c.currentFrom)
                unit.getPresetMetaData().setProperty ("name", "pad", nullptr);   // names ignore case
        };
        nameIfDue();
        job.pause = [&unit, &nameIfDue] (int ms)
        {
            EXPECT_EQ (ms, 100);
            ++unit.polls;
            nameIfDue();
        };
        job.loadSync ("Pad");
        EXPECT_EQ (unit.polls, c.expectedPolls) << c.what;
        EXPECT_EQ (unit.loadedPresets, juce::StringArray ("Pad")) << c.what;
    }
}

//==============================================================================
namespace
{
/** A unit with blanks in its name and no pack folders, for the export base rules. */
class BlankNamedUnit : public rondivo::test::TestUnit
{
public:
    const juce::String getName() const override { return "Empty Unit"; }
};
} // namespace

TEST (PresetScanner, ExportAllOfAUnitWithoutPackFoldersMakesOnlyTheBase)
{
    Told told;
    exportFolder().deleteRecursively();
    BlankNamedUnit unit;
    ASSERT_TRUE (Preset_Scanner::start (unit, Preset_Scanner::exportAllMode, {}, exportFolder()));
    ASSERT_TRUE (pumpUntil ([] { return Preset_Scanner::numJobs() == 0; }, rondivo::test::ServiceFixture::answerWaitMs));
    const auto base = exportFolder().getChildFile ("Empty_Unit");
    EXPECT_TRUE (base.isDirectory());
    EXPECT_EQ (base.findChildFiles (juce::File::findFilesAndDirectories, true).size(), 0);

    // An export base that is a file is refused, and nothing is written beside it.
    base.deleteRecursively();
    ASSERT_TRUE (base.replaceWithText ("in the way"));
    ASSERT_TRUE (Preset_Scanner::start (unit, Preset_Scanner::exportAllMode, {}, exportFolder()));
    ASSERT_TRUE (pumpUntil ([] { return Preset_Scanner::numJobs() == 0; }, rondivo::test::ServiceFixture::answerWaitMs));
    EXPECT_EQ (base.loadFileAsString(), "in the way");
    EXPECT_TRUE (told.get().joinIntoString ("|").contains ("Cannot export into")) << told.get().joinIntoString ("|");
    exportFolder().deleteRecursively();
}

namespace
{
/** While it lives, the file access of this thread, and of the threads it starts, is checked
    against permission bits as an ordinary user's would be: root ignores them, so to a test run
    as root a read-only folder would not be read-only. The private home is opened to that user
    meanwhile (its folders and files are world-readable below it). */
class AsOrdinaryUser
{
public:
    AsOrdinaryUser()
    {
        if (::geteuid() != 0)
            return;
        home.setExecutePermission (true);
        ::chmod (home.getFullPathName().toRawUTF8(), 0755);
        ::setfsgid (nobody);
        ::setfsuid (nobody);
        dropped = true;
    }
    ~AsOrdinaryUser()
    {
        if (! dropped)
            return;
        ::setfsuid (0);
        ::setfsgid (0);
        ::chmod (home.getFullPathName().toRawUTF8(), 0700);
    }

private:
    static constexpr unsigned nobody = 65534;
    const juce::File home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    bool dropped = false;
};
} // namespace

TEST (PresetScanner, AnExportOntoAReadOnlyDesktopWritesNothingAndSaysSo)
{
    TempFolder desk;
    const auto desktopFolder = desk / "Desktop";
    const auto exports = desktopFolder.getChildFile (exportFolder().getFileName());

    // One pack folder with one preset whose record names that pack, and it is the current one.
    rondivo::test::TestUnit unit;
    const auto preset = unit.getUnitPresetFolder().getChildFile ("Desk Pack").getChildFile ("Lead.fx");
    ASSERT_TRUE (preset.getParentDirectory().createDirectory());
    unit.meta = unit.getMetaForPreset ("Lead");
    unit.meta.setProperty ("pack", "Desk Pack", nullptr);
    // The unit's own state, which names the preset: only such a file is exported.
    juce::MemoryBlock state;
    unit.getStateInformation (state);
    ASSERT_TRUE (preset.replaceWithText ("<Preset name=\"Lead\" pack=\"Desk Pack\" state=\"" + PresetFiles::toHex (state) + "\"/>"));

    struct Case
    {
        int mode;
        bool writable;
    };
    const Case cases[] = {
        { Preset_Scanner::exportCurrentMode, true },
        { Preset_Scanner::exportCurrentMode, false },
        { Preset_Scanner::exportAllMode, true },
        { Preset_Scanner::exportAllMode, false },
    };
    for (const auto& c : cases)
    {
        const auto what = juce::String ("mode ") + juce::String (c.mode) + (c.writable ? ", writable" : ", read-only");
        desktopFolder.deleteRecursively();
        ASSERT_TRUE (desktopFolder.createDirectory());
        ::chmod (desk.get().getFullPathName().toRawUTF8(), 0755);
        ::chmod (desktopFolder.getFullPathName().toRawUTF8(), c.writable ? 0777 : 0555);

        Told told;
        {
            const AsOrdinaryUser ordinary;
            ASSERT_TRUE (Preset_Scanner::start (unit, c.mode, {}, exports)) << what;
            ASSERT_TRUE (pumpUntil ([] { return Preset_Scanner::numJobs() == 0; }, rondivo::test::ServiceFixture::answerWaitMs)) << what;
        }
        const auto written = desktopFolder.findChildFiles (juce::File::findFiles, true);
        if (c.writable)
        {
            // The same job with the Desktop open to it exports the preset.
            EXPECT_EQ (written.size(), c.mode == Preset_Scanner::exportAllMode ? 2 : 1) << what;
            EXPECT_FALSE (told.get().joinIntoString ("|").contains ("Cannot export")) << what;
        }
        else
        {
            EXPECT_EQ (desktopFolder.findChildFiles (juce::File::findFilesAndDirectories, true).size(), 0) << what;
            EXPECT_TRUE (told.get().contains ("Cannot export into " + exports.getChildFile (unit.getName().replaceCharacter (' ', '_')).getFullPathName()))
                << what << ": " << told.get().joinIntoString ("|");
        }
        ::chmod (desktopFolder.getFullPathName().toRawUTF8(), 0755);
    }
}

TEST (PresetScanner, OneJobPerUnitAndTheUnitsEndStopsIt)
{
    Told told;
    auto unit = std::make_unique<PolledUnit>();
    unit->getMetaForPreset ("Old").setProperty ("product_version", "7.5", nullptr);
    const auto list = desktop().getChildFile ("scanner list test.txt");
    list.deleteFile();
    int listsMade = 0;
    const auto makeList = [&] { ++listsMade; list.create(); return list; };

    // The refresh waits on a load that never starts, so the job is still running for the second command.
    ASSERT_TRUE (Preset_Scanner::start (*unit, Preset_Scanner::refreshAllMode, makeList, exportFolder()));
    EXPECT_TRUE (Preset_Scanner::isRunningFor (unit.get()));
    EXPECT_FALSE (Preset_Scanner::start (*unit, Preset_Scanner::exportAllMode, makeList, exportFolder()));
    EXPECT_EQ (told.get().joinIntoString ("|"), "A content job is already running");
    EXPECT_EQ (listsMade, 1) << "a refused command makes no list file";

    PolledUnit other;
    EXPECT_TRUE (Preset_Scanner::start (other, Preset_Scanner::exportCurrentMode, {}, exportFolder())) << "another unit is free";

    ASSERT_TRUE (pumpUntil ([&] { return list.loadFileAsString() == ":preset: Old\r\n"; }, rondivo::test::ServiceFixture::answerWaitMs));
    unit.reset();   // waits for its job, mid-load
    EXPECT_FALSE (Preset_Scanner::isRunningFor (nullptr));
    ASSERT_TRUE (pumpUntil ([] { return Preset_Scanner::numJobs() == 0; }, rondivo::test::ServiceFixture::answerWaitMs));
    list.deleteFile();
}

TEST (PresetScanner, PackListsThatCannotBeUsedLoadNothingAndOddNamesStayInside)
{
    const auto ok = [] (const juce::String& body)
    {
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
               + juce::String ((int) body.getNumBytesAsUTF8()) + "\r\nConnection: close\r\n\r\n" + body;
    };
    juce::String manyPacks = "{\"packs\": [";
    for (int i = 0; i < 10000; ++i)
        manyPacks << (i > 0 ? "," : "") << "{\"name\": \"Pack " << i << "\", \"presets\": {}}";
    manyPacks << "]}";

    struct Case
    {
        const char* what;
        juce::String answer;
        int loads;   // presets the job tries to load (each waits out its bound here: nothing loads)
    };
    const Case cases[] = {
        { "no answer", "", 0 },
        { "500", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", 0 },
        { "not JSON", ok ("<html>busy</html>"), 0 },
        { "packs not a list", ok (R"({"packs": "all of them"})"), 0 },
        { "10,000 packs without presets", ok (manyPacks), 0 },
        { "odd names", ok (juce::String::fromUTF8 (R"({"packs": [{"name": "../..", "presets": {"a": "../../../evil", "b": "sub/evil", "c": "\u00dcbers\u00e4ttigt \u2713"}}, {"name": "USER", "presets": {"a": "mine"}}]})")), 3 },
    };

    const auto previousBase = apiBaseAddress();
    for (const auto& c : cases)
    {
        RawHttpPeer peer (c.answer, false);
        setApiBaseAddress (peer.address());
        Told told;
        PolledUnit unit;
        {
            Preset_Scanner job (unit, Preset_Scanner::downloadPacksMode, {}, {});
            job.pause = [&unit] (int) { ++unit.polls; };
            job.startThread();
            ASSERT_TRUE (pumpUntil ([&job] { return ! job.isThreadRunning(); }, 60000)) << c.what;
        }
        EXPECT_EQ (unit.polls, c.loads * Preset_Scanner::loadEndPolls) << c.what;
        EXPECT_GE (peer.accepted(), 1) << c.what;
    }
    setApiBaseAddress (previousBase);

    // Whatever was fetched for those names stayed inside the maker folder.
    for (const auto& f : juce::File::getSpecialLocation (juce::File::userHomeDirectory).findChildFiles (juce::File::findFiles, true, "*evil*"))
        EXPECT_TRUE (f.isAChildOf (appDir)) << f.getFullPathName();
}

//==============================================================================
namespace
{
/** The real master processor, a signed-in staff account and the real service, whose catalogue
    serves real preset files of this processor (packs "Delay Pack", "Free Pack" and "user"). */
class ContentJobTest : public ::testing::Test
{
protected:
    static constexpr const char* staffEmail = "boss@staff.example";

    void SetUp() override
    {
        previousBase = apiBaseAddress();
        shared->settingsFile->setValue (MySharedData::staffListKey, "@staff.example");
        shared->userTree.setProperty ("email", staffEmail, nullptr);
        shared->userTree.setProperty ("id", 1, nullptr);
        presetDir.deleteRecursively();
        downloadDirectory.deleteRecursively();
        exportFolder().deleteRecursively();

        processor = std::make_unique<RondivoProcessor>();
        processor->setAsMasterProcessor();
        processor->initParams();
        ASSERT_TRUE (processor->waitForLoadSaveIdle (5000));
        auto* library = shared->getLibrary();
        ASSERT_TRUE (pumpUntil ([library] { return library->hasLoaded() && ! library->isScanning(); }, rondivo::test::ServiceFixture::answerWaitMs));

        // Real preset files for the catalogue, saved by this processor.
        auto options = ServiceFixture::withSampleCatalogue (catalogue.get());
        // Every pack preset free, so the staff account may fetch them all.
        const auto presetTable = catalogue.get().getChildFile ("presets.tsv");
        if (everyPackPresetFree())
            presetTable.replaceWithText (presetTable.loadFileAsString().replace ("\t3\t8.28", "\t0\t8.28"));
        catalogue.get().getChildFile ("packs.tsv").appendText ("4\tpreset\tRondivo\tuser\t\t0\t\t\n");
        addToCatalogue (catalogue.get());
        catalogue.get().getChildFile ("presets.tsv").appendText ("14\t4\tRondivo\tMine\t0\t8.28\t\t\tpresets/mine.fx\t-1\t\n");
        const std::pair<const char*, const char*> served[] = { { "Wide", "wide" }, { "Narrow", "narrow" }, { "Free One", "free" }, { "Mine", "mine" } };
        for (auto& [name, file] : served)
            catalogue.get().getChildFile ("files/presets").getChildFile (juce::String (file) + ".fx").replaceWithText (savedPreset (name, "Delay Pack").loadFileAsString());
        presetDir.deleteRecursively();
        processor->clearMetaAndState();

        service = std::make_unique<ServiceFixture> (options);
        ASSERT_TRUE (service->isRunning()) << service->problem();
        setApiBaseAddress (service->baseAddress());
        ASSERT_EQ (service->runCommand ({ "create-staff", "--data", service->dataFolder().getFullPathName(), "--email", staffEmail,
                                          "--user-name", "boss" }, "staff password"), 0);
        auto reply = API_Adaptor::customerLogin (staffEmail, "staff password");
        ASSERT_GT ((int) reply.getProperty ("id", -1), 0) << reply.toXmlString();
        shared->update_QV_UserData (reply);
    }

    void TearDown() override
    {
        Preset_Scanner::stopAll();
        processor.reset();
        UserSession::setToken ({});
        shared->userTree.removeAllProperties (nullptr);
        shared->settingsFile->setValue (MySharedData::staffListKey, "");
        if (previousBase.isNotEmpty())
            setApiBaseAddress (previousBase);
        presetDir.deleteRecursively();
        downloadDirectory.deleteRecursively();
        exportFolder().deleteRecursively();
    }

    virtual bool everyPackPresetFree() const { return true; }
    /** More rows and files for the catalogue; the processor may save presets for it here. */
    virtual void addToCatalogue (const juce::File&) {}

    /** Saves the processor's current state as a preset of that name and pack; returns its file. */
    juce::File savedPreset (const juce::String& name, const juce::String& pack)
    {
        {
            const juce::MessageManagerLock lock;
            auto row = processor->getMetaForPreset (name);
            row.setProperty ("pack", pack, nullptr);
            processor->meta = row;
        }
        EXPECT_TRUE (processor->saveCurrentPreset()) << name;
        return processor->getFileForPreset (name);
    }

    /** A preset saved by the processor, then marked as saved by an older version (file and row):
        the jobs judge a preset's version from its file. */
    juce::File olderPreset (const juce::String& name, const juce::String& pack, const juce::String& version = "7.0")
    {
        const auto file = savedPreset (name, pack);
        auto xml = juce::parseXML (file);
        EXPECT_NE (xml, nullptr) << name;
        if (xml != nullptr)
        {
            xml->setAttribute ("product_version", version);
            EXPECT_TRUE (xml->writeTo (file)) << name;
        }
        processor->getMetaForPreset (name).setProperty ("product_version", version, nullptr);
        return file;
    }

    /** Runs a job to its end, as the menu starts it. */
    juce::File runJob (int mode)
    {
        const auto list = desktop().getChildFile ("broken clip list.txt").getNonexistentSibling();
        EXPECT_TRUE (Preset_Scanner::start (*processor, mode, [&list] { list.create(); return list; }, exportFolder()));
        EXPECT_TRUE (pumpUntil ([] { return Preset_Scanner::numJobs() == 0; }, 120000));
        pumpMessages (100);
        return list;
    }

    int requestsTo (const juce::String& path) const { return service->requestLogLinesFor (path).size(); }

    juce::ValueTree servicePreset (const juce::String& name)
    {
        juce::ValueTree tree ("preset");
        JsonToJuceReader reader;
        reader.ReadJsonSynchronous (API_Adaptor::fetchText (juce::URL (service->baseAddress() + "presets/get_preset/")
                                                                .withParameter ("preset_name", name)
                                                                .withParameter ("product_name", "Rondivo"), 5000), tree);
        return tree;
    }

    juce::SharedResourcePointer<MySharedData> shared;
    std::unique_ptr<RondivoProcessor> processor;
    TempFolder catalogue;
    std::unique_ptr<ServiceFixture> service;
    juce::String previousBase;
    Told told;
};
} // namespace

TEST_F (ContentJobTest, RefreshCurrentPresetTakesTheServicesRecords)
{
    {
        const juce::MessageManagerLock lock;
        auto row = processor->getMetaForPreset ("Wide");
        row.getOrCreateChildWithName ("asset", nullptr).setProperty ("id", 21, nullptr);
        processor->meta = row;
    }
    runJob (Preset_Scanner::refreshCurrentMode);
    EXPECT_EQ (requestsTo ("presets/get_preset/"), 1);
    EXPECT_GE (requestsTo ("audioclip/get_audio_info/"), 1);
    ASSERT_TRUE (pumpUntil ([&] { return processor->getMetaForPreset ("Wide").hasProperty ("id"); }, rondivo::test::ServiceFixture::answerWaitMs));
    EXPECT_EQ ((int) processor->getMetaForPreset ("Wide")["id"], 10);
    EXPECT_EQ (processor->getPresetMetaData().getChildWithName ("asset")["title"].toString(), "Snare 100%");
}

TEST_F (ContentJobTest, RefreshAllResavesAndUploadsOnlyOlderPresets)
{
    // Every preset current: an empty list and not a word.
    processor->getMetaForPreset ("Wide").setProperty ("product_version", "8.28", nullptr);
    processor->getMetaForPreset ("Free One").setProperty ("product_version", "8.0", nullptr);
    auto list = runJob (Preset_Scanner::refreshAllMode);
    EXPECT_EQ (list.loadFileAsString(), "");
    EXPECT_TRUE (told.get().isEmpty()) << told.get().joinIntoString ("|");
    EXPECT_EQ (requestsTo ("presets/upload_preset/"), 0);

    // One older preset, listed in two rows in a row: handled once, saved and uploaded twice.
    const auto file = olderPreset ("Aged", "Delay Pack", "7.5");
    processor->clearMetaAndState();
    {
        const juce::MessageManagerLock lock;
        processor->presets.appendChild (processor->getMetaForPreset ("Aged").createCopy(), nullptr);
    }
    const int position = processor->presets.indexOf (processor->presets.getChildWithProperty ("name", "Aged")) + 1;
    const auto progress = juce::String (position * 100.0 / processor->presets.getNumChildren(), 1);
    list = runJob (Preset_Scanner::refreshAllMode);
    EXPECT_EQ (list.loadFileAsString(), ":preset: Aged\r\n:preset: Aged\r\n");
    EXPECT_EQ (requestsTo ("presets/upload_preset/"), 2);
    EXPECT_EQ (servicePreset ("Aged")["product_version"].toString(), "8.28");
    EXPECT_TRUE (told.get().contains ("REFRESH - Aged " + progress)) << told.get().joinIntoString ("|");
    EXPECT_TRUE (file.existsAsFile());
}

TEST_F (ContentJobTest, ARefusedTokenEndsTheJob)
{
    for (auto* name : { "First", "Second" })
        olderPreset (name, "Delay Pack");
    processor->clearMetaAndState();
    UserSession::setToken ("revoked-token");
    const auto list = runJob (Preset_Scanner::refreshAllMode);
    EXPECT_EQ (list.loadFileAsString(), ":preset: First\r\n:refused: Upload of First - Not Logged In\r\n"
                                        ":failed: Content job failed: 1 refusal - this list is incomplete\r\n")
        << "the refusal ends the job";
    EXPECT_FALSE (servicePreset ("First").hasProperty ("id"));
    EXPECT_TRUE (told.lastReportLines().contains ("Upload of First refused: Not Logged In")) << told.lastReportLines().joinIntoString ("|");
    EXPECT_EQ (told.lastReport(), "Content job failed: 1 refusal");
}

TEST_F (ContentJobTest, EveryRefusalIsToldAndTheJobEndsAsFailed)
{
    // An account that is not staff may not replace the market's "Free One": both uploads are refused.
    ASSERT_GT ((int) API_Adaptor::customerRegistration ("plain@example.com", "plain", "plain password").getProperty ("id", -1), 0);
    shared->update_QV_UserData (API_Adaptor::customerLogin ("plain@example.com", "plain password"));
    ASSERT_FALSE (shared->isUserAdmin());
    olderPreset ("Free One", "Free Pack");
    processor->clearMetaAndState();

    auto list = runJob (Preset_Scanner::refreshAllMode);
    const auto texts = told.lastReportLines();
    EXPECT_EQ (requestsTo ("presets/upload_preset/"), 2);
    int uploadsRefused = 0;
    for (const auto& t : texts)
        uploadsRefused += t == "Upload of Free One refused: A preset of this name already exists" ? 1 : 0;
    EXPECT_EQ (uploadsRefused, 2) << texts.joinIntoString ("|");
    EXPECT_EQ (told.lastReport(), "Content job failed: 2 refusals");
    EXPECT_TRUE (list.loadFileAsString().endsWith (":failed: Content job failed: 2 refusals - this list is incomplete\r\n"))
        << list.loadFileAsString();

    // No answer at all is a refusal too.
    service->stop();
    runJob (Preset_Scanner::downloadPacksMode);
    EXPECT_TRUE (told.lastReportLines().contains ("Pack list of Rondivo refused: no answer")) << told.lastReportLines().joinIntoString ("|");
    EXPECT_EQ (told.lastReport(), "Content job failed: 1 refusal");
}

TEST_F (ContentJobTest, EveryRefusalOfEachStepIsReportedAndListedWithItsReason)
{
    olderPreset ("Odd", "Delay Pack");
    processor->clearMetaAndState();

    struct Answer { int status; const char* body; const char* reason; };
    const Answer answers[] = {
        { 403, "{\"error_message\":\"Not yours to fetch\"}", "Not yours to fetch" },
        { 409, "{\"error_message\":\"A preset of this name already exists\"}", "A preset of this name already exists" },
        { 500, "Internal Server Error", "status 500" },
    };
    struct Step { Preset_Scanner::Mode mode; const char* what; };
    const Step steps[] = { { Preset_Scanner::refreshCurrentMode, "Wide" },
                           { Preset_Scanner::refreshAllMode, "Odd" },
                           { Preset_Scanner::downloadPacksMode, "Pack list of Rondivo" } };
    for (const auto& answer : answers)
    {
        const juce::String body (answer.body);
        RawHttpPeer peer ("HTTP/1.1 " + juce::String (answer.status) + " Refused\r\nContent-Type: application/json\r\nContent-Length: "
                              + juce::String (body.getNumBytesAsUTF8()) + "\r\nConnection: close\r\n\r\n" + body, false);
        for (const auto& step : steps)
        {
            const auto what = juce::String (answer.status) + " to " + step.what;
            // Each job starts from the same state: "Odd" older than the current version (and the
            // only one listed), no preset loaded.
            processor->getMetaForPreset ("Odd").setProperty ("product_version", "7.0", nullptr);
            // The unit's rows are the library's, which the process shares: rows other tests left
            // there would be listed too, and refused when they do not load.
            for (auto row : processor->presets)
                if (row["name"].toString() != "Odd")
                    row.setProperty ("product_version", "8.28", nullptr);
            processor->clearMetaAndState();
            if (step.mode == Preset_Scanner::refreshCurrentMode)
            {
                const juce::MessageManagerLock lock;
                processor->meta = processor->getMetaForPreset ("Wide");
            }
            setApiBaseAddress (peer.address());
            const int reportsBefore = told.numReports();
            const auto list = runJob (step.mode);
            setApiBaseAddress (service->baseAddress());

            // One report, naming each refusal; every one of them is in the list with its reason.
            ASSERT_EQ (told.numReports(), reportsBefore + 1) << what;
            juce::StringArray refusals;
            for (const auto& line : told.lastReportLines())
                if (line.contains (" refused: "))
                    refusals.add (line);
            ASSERT_FALSE (refusals.isEmpty()) << what << ": " << told.lastReportLines().joinIntoString ("|");
            EXPECT_EQ (told.lastReport(), "Content job failed: " + juce::String (refusals.size()) + (refusals.size() == 1 ? " refusal" : " refusals"))
                << what;
            EXPECT_TRUE (told.lastReportLines().contains ("The job's list: " + list.getFullPathName())) << what;
            const auto listed = list.loadFileAsString();
            for (const auto& r : refusals)
            {
                EXPECT_TRUE (r.contains (step.what)) << what << ": " << r;
                EXPECT_TRUE (r.endsWith (" refused: " + juce::String (answer.reason)) || r.endsWith (" refused: Not authorised")) << what << ": " << r;
                EXPECT_TRUE (listed.contains (":refused: " + r.upToFirstOccurrenceOf (" refused: ", false, false) + " - "
                                              + r.fromFirstOccurrenceOf (" refused: ", false, false) + "\r\n"))
                    << what << ": " << r << " not in\n" << listed;
            }
            EXPECT_TRUE (listed.endsWith (" - this list is incomplete\r\n")) << what;
            EXPECT_FALSE (told.get().joinIntoString ("|").contains (" refused: ")) << what << ": refusals are reported, not flashed";
        }
    }
}

TEST_F (ContentJobTest, AFailedJobsReportStaysUntilDismissed)
{
    Preset_Scanner::setReportSink (nullptr);
    for (auto* n : juce::Array<StandingNotice*> (StandingNotice::getLiveNotices()))
        delete n;
    service->stop();
    const auto list = runJob (Preset_Scanner::downloadPacksMode);
    ASSERT_EQ (StandingNotice::getLiveNotices().size(), 1);
    juce::Component::SafePointer<StandingNotice> notice (StandingNotice::getLiveNotices()[0]);
    EXPECT_EQ (notice->getTitle(), "Content job failed: 1 refusal");
    EXPECT_EQ (notice->getText(), "Pack list of Rondivo refused: no answer\n\nThe job's list: " + list.getFullPathName());

    // It neither fades nor times out: many message-loop turns later it is still there.
    pumpMessages (500);
    ASSERT_NE (notice, nullptr);
    EXPECT_TRUE (notice->isVisible());
    notice->okButton.triggerClick();
    pumpMessages (20);
    EXPECT_EQ (notice, nullptr) << "OK dismisses it";
    EXPECT_TRUE (StandingNotice::getLiveNotices().isEmpty());
}

TEST_F (ContentJobTest, AnUploadAnswerThatNamesNoPresetIsARefusal)
{
    olderPreset ("Odd", "Delay Pack");
    processor->clearMetaAndState();
    RawHttpPeer peer ("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}", false);
    setApiBaseAddress (peer.address());
    const auto list = runJob (Preset_Scanner::refreshAllMode);
    setApiBaseAddress (service->baseAddress());
    EXPECT_TRUE (told.lastReportLines().contains ("Upload of Odd refused: the answer has no \"id\"")) << told.lastReportLines().joinIntoString ("|");
    EXPECT_EQ (told.lastReport(), "Content job failed: 2 refusals") << told.lastReportLines().joinIntoString ("|");
    EXPECT_TRUE (list.loadFileAsString().endsWith ("this list is incomplete\r\n")) << list.loadFileAsString();
}

/** The same with the "Delay Pack" presets for sale: the staff account does not own them. */
class ContentJobPaidPresetsTest : public ContentJobTest
{
protected:
    bool everyPackPresetFree() const override { return false; }
};

TEST_F (ContentJobPaidPresetsTest, ARefusedDownloadOfTheUnitsOwnEndsTheJob)
{
    // The job asks for the pack list itself; the unit's own client fetches each preset, and the
    // service refuses the first one (not owned): the job ends there and says so.
    runJob (Preset_Scanner::downloadPacksMode);
    const auto downloads = service->requestLogLinesFor ("presets/download_preset/");
    ASSERT_EQ (downloads.size(), 1) << downloads.joinIntoString ("\n");
    EXPECT_TRUE (told.lastReportLines().joinIntoString ("|").contains ("refused: Not authorised")) << told.lastReportLines().joinIntoString ("|");
    EXPECT_EQ (told.lastReport(), "Content job failed: 1 refusal");
    EXPECT_FALSE (processor->getFileForPreset ("Free One").exists()) << "no preset after the refusal";
}

TEST_F (ContentJobTest, DownloadAllPackPresetsFetchesEveryPresetButTheUsersPack)
{
    runJob (Preset_Scanner::downloadPacksMode);
    const auto listings = service->requestLogLinesFor ("presets/list_packs/");
    ASSERT_EQ (listings.size(), 1);
    EXPECT_TRUE (listings[0].contains ("product=Rondivo")) << listings[0];
    const auto downloads = service->requestLogLinesFor ("presets/download_preset/");
    EXPECT_EQ (downloads.size(), 3) << downloads.joinIntoString ("\n");
    EXPECT_FALSE (downloads.joinIntoString ("\n").contains ("Mine"));
    for (auto* name : { "Wide", "Narrow", "Free One" })
    {
        const auto file = processor->getFileForPreset (name);
        EXPECT_TRUE (file.existsAsFile() && file.isAChildOf (presetDir.getChildFile ("Rondivo"))) << name;
    }
    EXPECT_FALSE (processor->getFileForPreset ("Mine").exists());
}

TEST_F (ContentJobTest, APresetFetchedFromTheServiceIsUnderWayFromTheStart)
{
    // The unit's own download is the load under way: no poll goes by before the settling ones.
    // Each poll here lasts until the unit has done all it was asked, so none of them sees it busy.
    // That includes a load its worker has queued but not begun: the arrived download's load is
    // queued during the poll's last turn of the message loop, and the worker taking it up just
    // after the poll would show the job a busy unit and cost it one more poll.
    ASSERT_TRUE (processor->waitForLoadSaveIdle (5000));
    Preset_Scanner job (*processor, Preset_Scanner::downloadPacksMode, {}, {});
    int polls = 0;
    juce::StringArray seen;
    job.pause = [this, &polls, &seen] (int)
    {
        ++polls;
        seen.add ("pending \"" + processor->pendingPresetName + "\", downloading " + juce::String ((int) processor->webClient.isDownloading())
                  + ", loading " + juce::String ((int) processor->isLoading()) + ", saving " + juce::String ((int) processor->isSaving()));
        EXPECT_TRUE (pumpUntil ([this]
                                {
                                    return processor->pendingPresetName.isEmpty() && ! processor->webClient.isDownloading()
                                           && ! processor->isLoading() && ! processor->isSaving()
                                           && processor->waitForLoadSaveIdle (0);
                                }, rondivo::test::ServiceFixture::answerWaitMs));
    };
    job.loadSync ("Wide");
    EXPECT_EQ (polls, Preset_Scanner::settledPolls) << "the unit at each poll:\n" << seen.joinIntoString ("\n");
    EXPECT_EQ (processor->getCurrentPresetName(), "Wide");
    EXPECT_TRUE (processor->getFileForPreset ("Wide").existsAsFile());
    EXPECT_EQ (service->requestLogLinesFor ("presets/download_preset/").size(), 1);
}

TEST_F (ContentJobTest, ExportAllPacksWritesInstallersThatInstallTheSameFiles)
{
    // Packs on disk: two presets in "Delay Pack" (one with a clip), one in "User", and one in
    // "Free Pack" whose own record names another pack.
    const auto clipInfo = [&]
    {
        juce::ValueTree tree ("clip");
        JsonToJuceReader reader;
        reader.ReadJsonSynchronous (API_Adaptor::fetchText (juce::URL (service->baseAddress() + "audioclip/get_audio_info/").withParameter ("id", "21"), 5000), tree);
        return tree;
    }();
    ASSERT_TRUE (clipInfo.hasProperty ("download_link")) << clipInfo.toXmlString();
    {
        const juce::MessageManagerLock lock;
        auto asset = processor->getMetaForPreset ("Wide").getOrCreateChildWithName ("asset", nullptr);
        asset.setProperty ("id", 21, nullptr);
        asset.setProperty ("download_link", clipInfo["download_link"], nullptr);
    }
    savedPreset ("Wide", "Delay Pack");
    savedPreset ("Narrow", "Delay Pack");
    savedPreset ("Mine", "User");
    const auto strayFile = savedPreset ("Stray", "Free Pack");
    auto stray = juce::parseXML (strayFile);
    ASSERT_NE (stray, nullptr);
    stray->setAttribute ("pack", "Other Pack");
    ASSERT_TRUE (stray->writeTo (strayFile));
    processor->getMetaForPreset ("Stray").setProperty ("pack", "Other Pack", nullptr);
    processor->clearMetaAndState();
    // A link among the presets is no preset of the pack.
    const auto outside = catalogue.get().getChildFile ("packs.tsv");
    ASSERT_TRUE (outside.createSymbolicLink (presetDir.getChildFile ("Rondivo/Delay Pack/link.fx"), true));

    runJob (Preset_Scanner::exportAllMode);

    const auto base = exportFolder().getChildFile ("Rondivo");
    const auto clipFile = getLocalFileForDownload (juce::URL (clipInfo["download_link"].toString()));
    const auto clipEntry = clipFile.getRelativePathFrom (appDir);
    EXPECT_TRUE (clipEntry.startsWith ("Downloads/")) << clipEntry;
    EXPECT_FALSE (base.getChildFile ("User").exists());
    EXPECT_FALSE (base.getChildFile ("User.zip").exists());

    const auto exportedStray = base.getChildFile ("Free Pack/Presets/Rondivo/Free Pack/Stray.fx");
    ASSERT_TRUE (exportedStray.existsAsFile());
    EXPECT_EQ (juce::parseXML (exportedStray)->getStringAttribute ("pack"), "Free Pack") << "re-saved with its folder's pack first";

    const auto zipFile = base.getChildFile ("Delay Pack.zip");
    const auto zipEntries = [&zipFile]
    {
        juce::StringArray entries;
        juce::ZipFile zip (zipFile);
        for (int i = 0; i < zip.getNumEntries(); ++i)
            entries.add (zip.getEntry (i)->filename);
        entries.sort (false);
        return entries;
    };
    ASSERT_TRUE (zipFile.existsAsFile());
    juce::StringArray expected { "Presets/Rondivo/Delay Pack/Narrow.fx", "Presets/Rondivo/Delay Pack/Wide.fx", clipEntry };
    expected.sort (false);
    EXPECT_EQ (zipEntries(), expected);
    EXPECT_TRUE (base.getChildFile ("Free Pack.zip").existsAsFile());

    // A second run overwrites no exported file, adds no second row per preset, and packs no link.
    const auto exportedWide = base.getChildFile ("Delay Pack/Presets/Rondivo/Delay Pack/Wide.fx");
    const auto original = exportedWide.loadFileAsString();
    ASSERT_TRUE (exportedWide.replaceWithText ("exported before"));
    ASSERT_TRUE (outside.createSymbolicLink (base.getChildFile ("Delay Pack/Presets/escape.fx"), true));
    runJob (Preset_Scanner::exportAllMode);
    EXPECT_EQ (exportedWide.loadFileAsString(), "exported before");
    const auto rows = processor->packs.getChildWithName ("Delay Pack").getChildWithName ("presets");
    EXPECT_EQ (rows.getNumChildren(), 2) << rows.toXmlString();
    EXPECT_EQ (zipEntries(), expected);
    ASSERT_TRUE (exportedWide.replaceWithText (original));
    base.getChildFile ("Delay Pack/Presets/escape.fx").deleteFile();
    runJob (Preset_Scanner::exportAllMode);   // the zip is written afresh from the folder

    // Round trip: the installer unpacks into a fresh maker folder with the same files.
    TempFolder fresh;
    const auto savedRoot = appDir, savedSystem = sysAppDir;
    setMakerFolderRoots (fresh.get().getChildFile ("Quorvel Software"), savedSystem);
    appDir.createDirectory();
    const auto installer = appDir.getChildFile ("Delay Pack.zip");
    ASSERT_TRUE (zipFile.copyFileTo (installer));
    auto* library = shared->getLibrary();
    juce::String outcome;
    library->showMessage = [&outcome] (const juce::String& t) { outcome = t; };
    library->installZip (installer);
    library->showMessage = nullptr;
    const auto installedRoot = appDir;
    setMakerFolderRoots (savedRoot, savedSystem);
    EXPECT_EQ (outcome, "New Presets Installed");
    for (const auto& entry : expected)
        EXPECT_EQ (installedRoot.getChildFile (entry).loadFileAsString(), base.getChildFile ("Delay Pack").getChildFile (entry).loadFileAsString()) << entry;
}

//==============================================================================
namespace
{
/** The market also sells a newer "Starter Mix 2" (8.28, in "Delay Pack") than the one on disk. */
class ListedPresetsTest : public ContentJobTest
{
protected:
    void addToCatalogue (const juce::File& folder) override
    {
        folder.getChildFile ("presets.tsv").appendText ("15\t1\tRondivo\tStarter Mix 2\t0\t8.28\t\t\tpresets/starter2.fx\t-1\t\n");
        folder.getChildFile ("files/presets/starter2.fx").replaceWithText (savedPreset ("Starter Mix 2", "Delay Pack").loadFileAsString());
    }

    /** Local presets "Starter Mix 1" and "Starter Mix 2" of version 7.0 in "Rondivo Starter",
        each its own state, and "Alice Set One" loaded as the current preset. */
    void makeLocalPresets()
    {
        for (auto* name : { "Starter Mix 1", "Starter Mix 2" })
            localCopies[name] = olderPreset (name, "Rondivo Starter").loadFileAsString();
        aliceFile = savedPreset ("Alice Set One", "Alice Pack");
        aliceBytes = aliceFile.loadFileAsString();
        // Rows other tests left in the library's shared list are current: only the two are older.
        for (auto row : processor->presets)
            if (! row["name"].toString().startsWith ("Starter Mix "))
                row.setProperty ("product_version", "8.28", nullptr);
        ASSERT_EQ (processor->getCurrentPresetName(), "Alice Set One");
    }

    /** The traced requests to a path, each with what it carried (method, path, status, body). */
    juce::StringArray traced (const juce::String& path) const { return service->requestLogLinesFor (path); }

    /** Every file of that preset's name below the unit's folder. */
    juce::Array<juce::File> filesNamed (const juce::String& name) const
    {
        return presetDir.getChildFile ("Rondivo").findChildFiles (juce::File::findFiles, true, name + ".fx");
    }

    std::map<juce::String, juce::String> localCopies;
    juce::File aliceFile;
    juce::String aliceBytes;
};
} // namespace

TEST_F (ListedPresetsTest, RefreshAllWorksOnTheListedPresetsOnlyAndKeepsTheirFiles)
{
    makeLocalPresets();
    const auto list = runJob (Preset_Scanner::refreshAllMode);
    // In the order of the unit's rows, which a rescan of the folder may have rebuilt.
    auto listed = juce::StringArray::fromLines (list.loadFileAsString().trimEnd());
    listed.sort (false);
    EXPECT_EQ (listed, juce::StringArray ({ ":preset: Starter Mix 1", ":preset: Starter Mix 2" })) << list.loadFileAsString();
    EXPECT_TRUE (list.loadFileAsString().endsWith ("\r\n"));
    EXPECT_EQ (told.numReports(), 0) << told.lastReportLines().joinIntoString ("|");

    // Every record asked for is a listed preset's; nothing is fetched over the files on disk.
    const auto records = traced ("presets/get_preset/");
    ASSERT_FALSE (records.isEmpty());
    for (const auto& r : records)
        EXPECT_TRUE (r.contains ("preset_name=Starter+Mix+1") || r.contains ("preset_name=Starter+Mix+2")
                     || r.contains ("preset_name=Starter%20Mix%201") || r.contains ("preset_name=Starter%20Mix%202"))
            << r;
    EXPECT_EQ (traced ("presets/download_preset/"), juce::StringArray()) << "no local preset is replaced by the market's copy";

    // Two uploads of each listed preset, none of the current one.
    EXPECT_EQ (traced ("presets/upload_preset/").size(), 4);
    EXPECT_TRUE (servicePreset ("Starter Mix 1").hasProperty ("id"));
    EXPECT_FALSE (servicePreset ("Alice Set One").hasProperty ("id")) << "the current preset is not the listed one";

    // Each listed preset is still one file, re-saved by this version (in the pack the service's
    // record names: refreshing takes the records); the current preset's file is untouched.
    for (auto* name : { "Starter Mix 1", "Starter Mix 2" })
    {
        const auto files = filesNamed (name);
        ASSERT_EQ (files.size(), 1) << name;
        auto xml = juce::parseXML (files[0]);
        ASSERT_NE (xml, nullptr) << name;
        EXPECT_EQ (xml->getStringAttribute ("name"), name);
        EXPECT_EQ (xml->getStringAttribute ("product_version"), juce::String (MySharedData::productVersion, 2)) << name;
    }
    EXPECT_EQ (aliceFile.loadFileAsString(), aliceBytes);
}

TEST_F (ListedPresetsTest, EachRefusalNamesItsOwnPreset)
{
    makeLocalPresets();
    service->stop();
    const auto list = runJob (Preset_Scanner::refreshAllMode);
    const auto lines = told.lastReportLines();
    juce::StringArray refusals;
    for (const auto& line : lines)
        if (line.contains (" refused: "))
            refusals.add (line);
    ASSERT_FALSE (refusals.isEmpty()) << lines.joinIntoString ("|");
    bool first = false, second = false;
    for (const auto& r : refusals)
    {
        EXPECT_FALSE (r.contains ("Alice Set One")) << r;
        first = first || r.contains ("Starter Mix 1");
        second = second || r.contains ("Starter Mix 2");
        EXPECT_TRUE (r.contains ("Starter Mix 1") || r.contains ("Starter Mix 2")) << r;
    }
    EXPECT_TRUE (first && second) << refusals.joinIntoString ("|");
    EXPECT_FALSE (list.loadFileAsString().contains ("Alice Set One")) << list.loadFileAsString();
    EXPECT_EQ (aliceFile.loadFileAsString(), aliceBytes);
    for (auto& [name, bytes] : localCopies)
        EXPECT_EQ (filesNamed (name).size(), 1) << name;
}

TEST_F (ListedPresetsTest, RefreshCurrentAndTheExportsWorkOnThePresetsTheyName)
{
    makeLocalPresets();

    // Refresh Current asks only for the current preset's record.
    runJob (Preset_Scanner::refreshCurrentMode);
    const auto records = traced ("presets/get_preset/");
    ASSERT_FALSE (records.isEmpty());
    for (const auto& r : records)
        EXPECT_TRUE (r.contains ("Alice")) << r;

    // Export All exports the pack folders' presets, each from its own file; Export Current the current one.
    runJob (Preset_Scanner::exportAllMode);
    const auto base = exportFolder().getChildFile ("Rondivo");
    for (auto* name : { "Starter Mix 1", "Starter Mix 2" })
    {
        const auto exported = base.getChildFile ("Rondivo Starter/Presets/Rondivo/Rondivo Starter").getChildFile (juce::String (name) + ".fx");
        ASSERT_TRUE (exported.existsAsFile()) << name;
        EXPECT_EQ (juce::parseXML (exported)->getStringAttribute ("name"), name);
        EXPECT_EQ (juce::parseXML (exported)->getStringAttribute ("product_version"), "7.0") << name << ": the file on disk, not the market's";
    }
    EXPECT_TRUE (base.getChildFile ("Alice Pack/Presets/Rondivo/Alice Pack/Alice Set One.fx").existsAsFile());
    EXPECT_EQ (traced ("presets/download_preset/"), juce::StringArray());
    EXPECT_EQ (aliceFile.loadFileAsString(), aliceBytes);
}

TEST_F (ListedPresetsTest, DownloadAllFetchesOnlyWhatIsNotOnDisk)
{
    // A local "Wide" older than the market's stays as it is; the others are fetched.
    const auto wide = olderPreset ("Wide", "Delay Pack");
    const auto wideBytes = wide.loadFileAsString();

    runJob (Preset_Scanner::downloadPacksMode);
    const auto downloads = traced ("presets/download_preset/");
    for (const auto& d : downloads)
        EXPECT_FALSE (d.contains ("Wide")) << d;
    EXPECT_EQ (wide.loadFileAsString(), wideBytes);
    for (auto* name : { "Narrow", "Free One" })
        EXPECT_TRUE (processor->getFileForPreset (name).existsAsFile()) << name;
    EXPECT_EQ (told.numReports(), 0) << told.lastReportLines().joinIntoString ("|");
}

TEST_F (ListedPresetsTest, DownloadAllWaitsForALoadThatBeginsLate)
{
    // The message thread is held once "Narrow" has arrived, so its load begins only seconds after
    // its download ended (as on a loaded machine): the job waits for it rather than dropping it.
    const auto list = desktop().getChildFile ("broken clip list.txt").getNonexistentSibling();
    ASSERT_TRUE (Preset_Scanner::start (*processor, Preset_Scanner::downloadPacksMode, [&list] { list.create(); return list; }, exportFolder()));
    ASSERT_TRUE (pumpUntil ([this] { return processor->getFileForPreset ("Narrow").existsAsFile(); }, rondivo::test::ServiceFixture::answerWaitMs));
    // The hold is no bound on anything: it only has to outlast the settling wait of the job's
    // polls, which a job that did not wait for the load would have ended within. It stays well
    // short of the client's reply lifetime, past which the arrival itself is dropped unread.
    static_assert ((Preset_Scanner::settledPolls + 10) * Preset_Scanner::pollMs + 1000 < (int) API_Adaptor::replyLifetimeMs);
    juce::Thread::sleep ((Preset_Scanner::settledPolls + 10) * Preset_Scanner::pollMs);
    ASSERT_TRUE (pumpUntil ([] { return Preset_Scanner::numJobs() == 0; }, 120000));
    pumpMessages (100);

    EXPECT_EQ (told.numReports(), 0) << told.lastReportLines().joinIntoString ("|");
    EXPECT_FALSE (list.loadFileAsString().contains (":refused:")) << list.loadFileAsString();
    for (auto* name : { "Wide", "Narrow", "Free One" })
        EXPECT_TRUE (processor->getFileForPreset (name).existsAsFile()) << name;
}

namespace
{
/** The market also lists, in "Delay Pack", a preset whose file is no preset and one it has no file for. */
class UnloadablePresetsTest : public ContentJobTest
{
protected:
    void addToCatalogue (const juce::File& folder) override
    {
        folder.getChildFile ("presets.tsv").appendText ("16\t1\tRondivo\tBroken\t0\t8.28\t\t\tpresets/broken.fx\t-1\t\n"
                                                        "17\t1\tRondivo\tMissing\t0\t8.28\t\t\tpresets/missing.fx\t-1\t\n");
        folder.getChildFile ("files/presets/broken.fx").replaceWithText ("not a preset at all");
    }
};
} // namespace

TEST_F (UnloadablePresetsTest, DownloadAllTellsEachPresetThatDoesNotLoadByNameAndGoesOn)
{
    const auto list = runJob (Preset_Scanner::downloadPacksMode);
    const auto written = list.loadFileAsString();
    const auto lines = told.lastReportLines();
    for (auto* name : { "Broken", "Missing" })
    {
        const auto what = juce::String ("Loading of ") + name;
        EXPECT_TRUE (written.contains (":refused: " + what + " - ")) << written;
        bool inReport = false;
        for (const auto& line : lines)
            inReport = inReport || (line.startsWith (what + " refused: ") && line.length() > what.length() + 10);
        EXPECT_TRUE (inReport) << name << ": " << lines.joinIntoString ("|");
    }
    EXPECT_TRUE (written.contains (":refused: Loading of Missing - it could not be fetched from the web service")) << written;
    int refusedLines = 0;
    for (const auto& line : juce::StringArray::fromLines (written))
        refusedLines += line.startsWith (":refused:") ? 1 : 0;
    EXPECT_EQ (refusedLines, 2) << written;
    // The presets that do load are still fetched.
    for (auto* name : { "Wide", "Narrow", "Free One" })
        EXPECT_TRUE (processor->getFileForPreset (name).existsAsFile()) << name;
}

TEST_F (ListedPresetsTest, APresetThatLoadsAsAnotherIsRefusedAndNothingIsDoneInItsPlace)
{
    makeLocalPresets();
    // "Starter Mix 2" made from a copy of the current preset's file: its state still names
    // "Alice Set One", so loading it leaves the unit on that name.
    const auto copy = processor->getFileForPreset ("Starter Mix 2");
    auto xml = juce::parseXML (aliceBytes);
    ASSERT_NE (xml, nullptr);
    xml->setAttribute ("name", "Starter Mix 2");
    xml->setAttribute ("preset_name", "Starter Mix 2");
    xml->setAttribute ("pack", "Rondivo Starter");
    xml->setAttribute ("product_version", "7.0");
    ASSERT_TRUE (xml->writeTo (copy));
    const auto copyBytes = copy.loadFileAsString();

    const auto list = runJob (Preset_Scanner::refreshAllMode);
    for (const auto& r : traced ("presets/get_preset/"))
        EXPECT_FALSE (r.contains ("Alice")) << r;
    EXPECT_FALSE (servicePreset ("Alice Set One").hasProperty ("id")) << "the current preset is never uploaded in a listed one's place";
    EXPECT_EQ (aliceFile.loadFileAsString(), aliceBytes);
    EXPECT_TRUE (servicePreset ("Starter Mix 1").hasProperty ("id")) << "the other listed preset is still refreshed";
    // The copy loaded under its state's name: that is told, naming the listed preset and the one
    // its state is, and the copy is left as it was.
    EXPECT_TRUE (told.lastReportLines().contains ("Loading of Starter Mix 2 refused: its state is that of Alice Set One"))
        << told.lastReportLines().joinIntoString ("|");
    EXPECT_TRUE (list.loadFileAsString().contains (":refused: Loading of Starter Mix 2 - its state is that of Alice Set One\r\n"))
        << list.loadFileAsString();
    EXPECT_EQ (copy.loadFileAsString(), copyBytes);
    for (const auto& line : told.lastReportLines())
    {
        if (line.contains (" refused: "))
            EXPECT_TRUE (line.contains ("Starter Mix 2")) << line;
    }
    EXPECT_FALSE (list.loadFileAsString().contains (":refused: Upload of Alice")) << list.loadFileAsString();
}

TEST_F (ListedPresetsTest, WhileTheUnitIsHeldOnlyPresetsWithoutAFileAreFetched)
{
    // "Starter Mix 2" is on disk and older than the market's; "Narrow" is not on disk.
    makeLocalPresets();
    const auto before = processor->getFileForPreset ("Starter Mix 2").loadFileAsString();
    {
        const HeldPresetFiles held (*processor);
        const juce::MessageManagerLock lock;
        processor->downloadPreset ("Starter Mix 2");
        processor->downloadPreset ("Narrow");
    }
    ASSERT_TRUE (pumpUntil ([this] { return processor->getFileForPreset ("Narrow").existsAsFile(); }, rondivo::test::ServiceFixture::answerWaitMs));
    const auto downloads = traced ("presets/download_preset/");
    ASSERT_EQ (downloads.size(), 1) << downloads.joinIntoString ("\n");
    EXPECT_TRUE (downloads[0].contains ("Narrow")) << downloads[0];
    EXPECT_EQ (processor->getFileForPreset ("Starter Mix 2").loadFileAsString(), before);
    EXPECT_FALSE (HeldPresetFiles::isHeld (processor.get())) << "the hold ends with its scope";
}

//==============================================================================
namespace
{
/** Every entry below a folder by its path there: a file by its bytes, anything else by its kind
    (a pipe is never read, a link never followed). */
std::map<juce::String, juce::String> folderState (const juce::File& folder)
{
    std::map<juce::String, juce::String> state;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::no))
    {
        const auto f = entry.getFile();
        struct stat info {};
        const auto path = f.getRelativePathFrom (folder);
        if (::lstat (f.getFullPathName().toRawUTF8(), &info) != 0)
            state[path] = "<gone>";
        else if (S_ISLNK (info.st_mode))
            state[path] = "<link to " + f.getLinkedTarget().getFullPathName() + ">";
        else if (S_ISFIFO (info.st_mode))
            state[path] = "<pipe>";
        else if (S_ISDIR (info.st_mode))
            state[path] = "<folder>";
        else
            state[path] = f.loadFileAsString();
    }
    return state;
}

/** The paths whose entries differ between two states (added, removed or changed). */
juce::StringArray changedPaths (const std::map<juce::String, juce::String>& before, const std::map<juce::String, juce::String>& after)
{
    juce::StringArray changed;
    for (const auto& [path, content] : before)
        if (const auto found = after.find (path); found == after.end() || found->second != content)
            changed.add (path);
    for (const auto& [path, content] : after)
        if (before.count (path) == 0)
            changed.add (path);
    changed.sort (false);
    return changed;
}

/** Whether a traced request names a preset, in any of the forms a form or a multipart body carries it. */
bool namesPreset (const juce::String& line, const juce::String& name)
{
    return line.contains (name) || line.contains (name.replace (" ", "+")) || line.contains (name.replace (" ", "%20"));
}

/** Presets of one unit for the refusal cases: "Staff B" (current, this version), "Staff D" (older
    and spoiled per case) and "Staff E" (older, whole), all in the pack folder "Starter". */
class SpoiledPresetsTest : public ListedPresetsTest
{
protected:
    juce::File unitFolder() const { return presetDir.getChildFile ("Rondivo"); }

    /** Only the named presets count as older: rows other tests left in the library's shared list
        have no file, and their own version decides. */
    void onlyTheseAreOlder (const juce::StringArray& names)
    {
        const juce::MessageManagerLock lock;
        for (auto row : processor->presets)
            if (! names.contains (row["name"].toString()))
                row.setProperty ("product_version", "8.28", nullptr);
    }

    juce::File makePresets (const std::function<void (const juce::File& spoiled, const juce::File& current)>& spoil)
    {
        unitFolder().deleteRecursively();
        exportFolder().deleteRecursively();
        processor->clearMetaAndState();
        olderPreset ("Staff D", "Starter");
        olderPreset ("Staff E", "Starter");
        const auto current = savedPreset ("Staff B", "Starter");
        const auto spoiled = unitFolder().getChildFile ("Starter/Staff D.fx");
        spoil (spoiled, current);
        onlyTheseAreOlder ({ "Staff D", "Staff E" });
        EXPECT_EQ (processor->getCurrentPresetName(), "Staff B");
        return spoiled;
    }

    /** Writes a preset file of "Staff D" with that state text (version 7.0, pack "Starter"). */
    static void writeSpoiled (const juce::File& file, const juce::String& state)
    {
        auto xml = juce::parseXML (file);
        ASSERT_NE (xml, nullptr);
        xml->setAttribute ("state", state);
        ASSERT_TRUE (xml->writeTo (file));
    }

    /** Every traced request that names the preset. */
    juce::StringArray requestsNaming (const juce::String& name) const
    {
        juce::StringArray naming;
        for (const auto& line : service->requestLogLines())
            if (namesPreset (line, name))
                naming.add (line);
        return naming;
    }

    juce::StringArray refusalsNaming (const juce::String& name)
    {
        juce::StringArray lines;
        if (told.numReports() > 0)
            for (const auto& line : told.lastReportLines())
                if (line.contains (" refused: ") && line.contains (name))
                    lines.add (line);
        return lines;
    }
};
} // namespace

TEST_F (SpoiledPresetsTest, APresetThatDoesNotLoadAsItselfIsRefusedByEveryJobAndNothingIsDoneForIt)
{
    juce::MemoryBlock garbage (3000);
    juce::Random (91).fillBitsRandomly (garbage.getData(), garbage.getSize());
    struct Case
    {
        const char* what;
        std::function<void (const juce::File& spoiled, const juce::File& current)> spoil;
        const char* reason;
    };
    const Case cases[] = {
        { "empty state", [] (const juce::File& f, const juce::File&) { writeSpoiled (f, {}); }, "it holds no state" },
        { "garbage state", [&] (const juce::File& f, const juce::File&) { writeSpoiled (f, PresetFiles::toHex (garbage)); },
          "its state cannot be read" },
        // Made from a copy of the current preset's file: the state inside still names "Staff B".
        { "a copy naming another", [] (const juce::File& f, const juce::File& current)
          {
              auto xml = juce::parseXML (current);
              ASSERT_NE (xml, nullptr);
              xml->setAttribute ("name", "Staff D");
              xml->setAttribute ("preset_name", "Staff D");
              xml->setAttribute ("product_version", "7.0");
              ASSERT_TRUE (xml->writeTo (f));
          },
          "its state is that of Staff B" },
    };

    for (const auto& c : cases)
    {
        const auto spoiled = makePresets (c.spoil);
        const auto spoiledBytes = spoiled.loadFileAsString();

        // Refresh All: "Staff D" is refused and listed with its reason; "Staff E" after it is
        // still refreshed, in its own pack folder; nothing names "Staff D" to the service.
        auto before = folderState (unitFolder());
        const int uploadsBefore = traced ("presets/upload_preset/").size();
        auto list = runJob (Preset_Scanner::refreshAllMode);
        EXPECT_EQ (refusalsNaming ("Staff D"), juce::StringArray ("Loading of Staff D refused: " + juce::String (c.reason)))
            << c.what << ": " << told.lastReportLines().joinIntoString ("|");
        EXPECT_TRUE (list.loadFileAsString().contains (":refused: Loading of Staff D - " + juce::String (c.reason) + "\r\n"))
            << c.what << ": " << list.loadFileAsString();
        EXPECT_EQ (requestsNaming ("Staff D"), juce::StringArray()) << c.what;
        // Two uploads, both of "Staff E", whose file alone changed: the refusal does not end the job.
        EXPECT_EQ (traced ("presets/upload_preset/").size(), uploadsBefore + 2) << c.what;
        EXPECT_EQ (changedPaths (before, folderState (unitFolder())), juce::StringArray ("Starter/Staff E.fx")) << c.what;
        EXPECT_EQ (spoiled.loadFileAsString(), spoiledBytes) << c.what;

        // Refresh Current after the user tried to load "Staff D": the unit stayed on "Staff B",
        // whose records alone are asked for.
        {
            const juce::MessageManagerLock lock;
            processor->loadPreset ("Staff B");
        }
        ASSERT_TRUE (pumpUntil ([this] { return processor->getCurrentPresetName() == "Staff B" && processor->waitForLoadSaveIdle (0); }, 20000))
            << c.what;
        {
            const juce::MessageManagerLock lock;
            processor->loadPreset ("Staff D");
        }
        ASSERT_TRUE (pumpUntil ([this] { return processor->waitForLoadSaveIdle (0); }, 20000)) << c.what;
        pumpMessages (50);
        EXPECT_EQ (processor->getCurrentPresetName(), "Staff B") << c.what;
        // The user's own load keeps a file without a state aside; the jobs below meet it again.
        spoiled.getSiblingFile ("Staff D.fx.bad").deleteFile();
        ASSERT_TRUE (spoiled.replaceWithText (spoiledBytes)) << c.what;
        const auto recordsBefore = traced ("presets/get_preset/").size();
        before = folderState (unitFolder());
        runJob (Preset_Scanner::refreshCurrentMode);
        const auto records = traced ("presets/get_preset/");
        EXPECT_GT (records.size(), recordsBefore) << c.what;
        for (int i = recordsBefore; i < records.size(); ++i)
            EXPECT_TRUE (namesPreset (records[i], "Staff B")) << c.what << ": " << records[i];
        EXPECT_EQ (changedPaths (before, folderState (unitFolder())), juce::StringArray()) << c.what;

        // Export Current exports the unit's preset, "Staff B"; Export All Packs refuses "Staff D"
        // and packs the others.
        runJob (Preset_Scanner::exportCurrentMode);
        const auto packBase = exportFolder().getChildFile ("Rondivo/Starter");
        EXPECT_TRUE (packBase.getChildFile ("Presets/Rondivo/Starter/Staff B.fx").existsAsFile()) << c.what;
        EXPECT_FALSE (packBase.getChildFile ("Presets/Rondivo/Starter/Staff D.fx").exists()) << c.what;
        runJob (Preset_Scanner::exportAllMode);
        EXPECT_EQ (refusalsNaming ("Staff D"), juce::StringArray ("Export of Staff D refused: " + juce::String (c.reason)))
            << c.what << ": " << told.lastReportLines().joinIntoString ("|");
        juce::StringArray entries;
        {
            juce::ZipFile zip (exportFolder().getChildFile ("Rondivo/Starter.zip"));
            for (int i = 0; i < zip.getNumEntries(); ++i)
                entries.add (zip.getEntry (i)->filename);
        }
        entries.sort (false);
        EXPECT_EQ (entries, juce::StringArray ({ "Presets/Rondivo/Starter/Staff B.fx", "Presets/Rondivo/Starter/Staff E.fx" })) << c.what;
        EXPECT_EQ (changedPaths (before, folderState (unitFolder())), juce::StringArray()) << c.what;
        EXPECT_EQ (requestsNaming ("Staff D"), juce::StringArray()) << c.what;
        EXPECT_EQ (spoiled.loadFileAsString(), spoiledBytes) << c.what;
    }
}

TEST_F (SpoiledPresetsTest, ARefreshedPresetStaysInItsPackUnlessTheServicesRecordNamesAnother)
{
    unitFolder().deleteRecursively();
    olderPreset ("Staff E", "Starter");
    // The market sells "Starter Mix 2" in "Delay Pack".
    olderPreset ("Starter Mix 2", "Starter");
    processor->clearMetaAndState();
    onlyTheseAreOlder ({ "Staff E", "Starter Mix 2" });
    // The account is staff at the service but not on this program's own staff list: where the
    // refreshed file goes must not depend on that list.
    shared->settingsFile->setValue (MySharedData::staffListKey, "");
    ASSERT_FALSE (shared->isUserAdmin());

    runJob (Preset_Scanner::refreshAllMode);
    EXPECT_EQ (told.numReports(), 0) << told.lastReportLines().joinIntoString ("|");
    struct Case { const char* name; const char* folder; };
    for (const Case c : { Case { "Staff E", "Starter" }, Case { "Starter Mix 2", "Delay Pack" } })
    {
        const auto files = filesNamed (c.name);
        ASSERT_EQ (files.size(), 1) << c.name;
        EXPECT_EQ (files[0].getParentDirectory().getFileName(), c.folder) << c.name;
        auto xml = juce::parseXML (files[0]);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("pack"), c.folder) << c.name;
        EXPECT_EQ (xml->getStringAttribute ("product_version"), juce::String (MySharedData::productVersion, 2)) << c.name;
    }
    EXPECT_FALSE (unitFolder().getChildFile ("User").exists());
}

TEST_F (SpoiledPresetsTest, AnUploadTheServiceDoesNotTakeLeavesTheFileAsItWasAndVersionsComeFromTheFiles)
{
    unitFolder().deleteRecursively();
    olderPreset ("Staff E", "Starter");
    olderPreset ("Staff F", "Starter");
    processor->clearMetaAndState();
    onlyTheseAreOlder ({ "Staff E", "Staff F" });
    const auto before = folderState (unitFolder());

    // Nothing is taken: every preset is refused in turn, and each file stays as it was.
    {
        RawHttpPeer peer ("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", false);
        setApiBaseAddress (peer.address());
        const auto list = runJob (Preset_Scanner::refreshAllMode);
        setApiBaseAddress (service->baseAddress());
        EXPECT_FALSE (refusalsNaming ("Upload of Staff E").isEmpty()) << told.lastReportLines().joinIntoString ("|");
        EXPECT_FALSE (refusalsNaming ("Upload of Staff F").isEmpty()) << told.lastReportLines().joinIntoString ("|");
        EXPECT_TRUE (list.loadFileAsString().endsWith ("this list is incomplete\r\n"));
    }
    EXPECT_EQ (changedPaths (before, folderState (unitFolder())), juce::StringArray());

    // The files still say 7.0, so the next job refreshes both, whatever the library's rows say.
    {
        const juce::MessageManagerLock lock;
        for (auto* name : { "Staff E", "Staff F" })
            processor->getMetaForPreset (name).setProperty ("product_version", "8.28", nullptr);
    }
    const int uploads = traced ("presets/upload_preset/").size();
    onlyTheseAreOlder ({ "Staff E", "Staff F" });
    runJob (Preset_Scanner::refreshAllMode);
    EXPECT_EQ (traced ("presets/upload_preset/").size(), uploads + 4);
    EXPECT_EQ (changedPaths (before, folderState (unitFolder())), juce::StringArray ({ "Starter/Staff E.fx", "Starter/Staff F.fx" }));

    // And a row that says 7.0 over a file of this version is not refreshed again.
    onlyTheseAreOlder ({ "Staff E", "Staff F" });
    {
        const juce::MessageManagerLock lock;
        for (auto* name : { "Staff E", "Staff F" })
            processor->getMetaForPreset (name).setProperty ("product_version", "7.0", nullptr);
    }
    const auto list = runJob (Preset_Scanner::refreshAllMode);
    EXPECT_EQ (list.loadFileAsString(), "");
    EXPECT_EQ (traced ("presets/upload_preset/").size(), uploads + 4);
}

TEST_F (SpoiledPresetsTest, PipesLinksFoldersAndAPackFolderRemovedMidwayAreRefusedByName)
{
    unitFolder().deleteRecursively();
    // An older preset's file outside the unit's folder, linked into the pack.
    const auto outside = catalogue.get().getChildFile ("Linked.fx");
    ASSERT_TRUE (olderPreset ("Linked", "Elsewhere").moveFileTo (outside));
    savedPreset ("Staff B", "Starter");
    const auto starter = unitFolder().getChildFile ("Starter");
    ASSERT_EQ (::mkfifo (starter.getChildFile ("Piped.fx").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (outside.createSymbolicLink (starter.getChildFile ("Linked.fx"), true));
    unitFolder().getChildFile ("Elsewhere").deleteRecursively();
    ASSERT_TRUE (starter.getChildFile ("Foldered.fx").createDirectory());
    savedPreset ("Gone One", "Vanishing");
    savedPreset ("Gone Two", "Vanishing");
    processor->clearMetaAndState();

    // The pack folder "Vanishing" is removed as the job reaches its first preset.
    const auto vanishing = unitFolder().getChildFile ("Vanishing");
    rondivo::test::ScopedHook<std::function<void (const juce::String&)>> removeMidway {
        Preset_Scanner::setMessageSink, [vanishing] (const juce::String& text)
        {
            if (text.startsWith ("EXPORT - Vanishing") || text.startsWith ("REFRESH - Gone"))
                vanishing.deleteRecursively();
        } };

    runJob (Preset_Scanner::exportAllMode);
    auto refusals = told.lastReportLines();
    for (auto* expected : { "Export of Piped refused: it is not a regular file", "Export of Linked refused: its file is a link",
                            "Export of Foldered refused: it is a folder", "Export of Gone One refused: its file has gone",
                            "Export of Gone Two refused: its file has gone" })
        EXPECT_TRUE (refusals.contains (expected)) << expected << " not in " << refusals.joinIntoString ("|");
    juce::StringArray entries;
    {
        juce::ZipFile zip (exportFolder().getChildFile ("Rondivo/Starter.zip"));
        for (int i = 0; i < zip.getNumEntries(); ++i)
            entries.add (zip.getEntry (i)->filename);
    }
    EXPECT_EQ (entries, juce::StringArray ("Presets/Rondivo/Starter/Staff B.fx"));
    EXPECT_FALSE (exportFolder().getChildFile ("Rondivo/Vanishing.zip").exists());

    // Refresh All over rows naming a pipe, a link and presets whose pack folder goes midway.
    savedPreset ("Gone One", "Vanishing");
    savedPreset ("Gone Two", "Vanishing");
    processor->clearMetaAndState();
    {
        const juce::MessageManagerLock lock;
        for (auto* name : { "Piped", "Linked" })
            processor->getMetaForPreset (name).setProperty ("path", starter.getChildFile (juce::String (name) + ".fx").getFullPathName(), nullptr);
    }
    for (auto* name : { "Gone One", "Gone Two" })
    {
        auto xml = juce::parseXML (vanishing.getChildFile (juce::String (name) + ".fx"));
        xml->setAttribute ("product_version", "7.0");
        ASSERT_TRUE (xml->writeTo (vanishing.getChildFile (juce::String (name) + ".fx")));
    }
    onlyTheseAreOlder ({ "Piped", "Linked", "Gone One", "Gone Two" });
    const auto before = folderState (unitFolder().getChildFile ("Starter"));
    runJob (Preset_Scanner::refreshAllMode);
    refusals = told.lastReportLines();
    for (auto* expected : { "Loading of Piped refused: it is not a regular file", "Loading of Linked refused: its file is a link",
                            "Loading of Gone One refused: its file has gone", "Loading of Gone Two refused: its file has gone" })
        EXPECT_TRUE (refusals.contains (expected)) << expected << " not in " << refusals.joinIntoString ("|");
    EXPECT_EQ (traced ("presets/upload_preset/"), juce::StringArray());
    EXPECT_EQ (changedPaths (before, folderState (unitFolder().getChildFile ("Starter"))), juce::StringArray());
}
