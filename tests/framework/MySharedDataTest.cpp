/*
 * Drives the application's shared state through whole lifetimes: it starts from files on disk, is
 * changed in memory, and writes back when its last holder goes. The fixture points the global
 * folders at a temporary one and replaces the uptime clock, because both are process-wide and
 * would otherwise leak between tests or touch real user files. A restart is played by closing the
 * block that holds the last SharedResourcePointer and making a new one. Much of the work is done
 * in messages or in the background, so tests pump the message thread before they look at a file.
 */
#include "framework/CrashHandler.h"
#include "framework/InternalEffectRegistry.h"
#include "framework/MySharedData.h"
#include "framework/ValueTreeFiles.h"
#include "framework/globals.h"
#include "online/WebSettings.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// Every test gets its own empty maker folder and a system that has been up for a minute.
class SharedDataTest : public ::testing::Test
{
public:
    SharedDataTest()
    {
        // Only the user root moves into the temporary folder; the system root is passed back
        // unchanged.
        setMakerFolderRoots (folder.get().getChildFile ("Quorvel Software"), savedSystem);
        // A fixed minute, in milliseconds, is well past the 10000 below which saving is refused,
        // so tests can save however recently the machine was started.
        MySharedData::setUptimeSourceForTesting ([] { return juce::uint32 (60000); });
    }

    ~SharedDataTest() override
    {
        // By now the test body's pointers are gone, and with them the shared object, so its last
        // save still went to the temporary folder under the test clock. Restoring the roots any
        // earlier would send that save to the real folders.
        MySharedData::setUptimeSourceForTesting (nullptr);
        setMakerFolderRoots (savedUser, savedSystem);
    }

    // Path and unique id both come from the name, so different names count as different plugins in
    // the known list, while the same name would replace its earlier entry.
    static juce::PluginDescription description (const juce::String& name, bool instrument)
    {
        juce::PluginDescription d;
        d.name = name;
        d.pluginFormatName = "VST3";
        d.fileOrIdentifier = "/plugins/" + name + ".vst3";
        d.uniqueId = name.hashCode();
        d.isInstrument = instrument;
        return d;
    }

    // These paths are worked out at the call from the global folders, so they follow the
    // redirection made in the constructor.
    juce::File userFile() const { return settingsDir.getChildFile ("user"); }
    juce::File settingsFile() const { return settingsDir.getChildFile ("Rondivo.settings"); }
    juce::File pluginsFile() const { return appDir.getChildFile ("plugins.xml"); }

    // Member initialisers run before the constructor's body, so these hold the roots as they were
    // before the redirection.
    juce::File savedUser = appDir, savedSystem = sysAppDir;
    rondivo::test::TempFolder folder;
};
/** How many internal effects a fresh list holds: those of the picking order this build makes. */
int internalEffectCount()
{
    juce::KnownPluginList list;
    AddNativePlugs (&list);
    return list.getNumTypes();
}
} // namespace

TEST_F (SharedDataTest, FirstStartCreatesItsFilesAndDefaults)
{
    // Nothing exists in the maker folder yet, so making the first pointer has to create folders,
    // files and default values by itself.
    juce::SharedResourcePointer<MySharedData> shared;

    EXPECT_TRUE (userFile().existsAsFile());
    EXPECT_TRUE (pluginsFile().existsAsFile());
    EXPECT_EQ (pluginsFile().getSize(), 0) << "written on the list's first change message, not before";
    // The list reports its changes in an asynchronous message, so the file stays empty until the
    // message thread is pumped.
    EXPECT_TRUE (rondivo::test::pumpUntil ([&] { return pluginsFile().loadFileAsString().contains ("category=\"Native\""); }))
        << "the internal effects reach plugins.xml";
    EXPECT_EQ (MySharedData::getCurrentProductName(), "Rondivo");
    EXPECT_EQ (shared->getSampleRate(), 44100.0);
    EXPECT_EQ (shared->getBlockSize(), 512);
    EXPECT_EQ (shared->deviceSetup.sampleRate, 44100.0);
    EXPECT_EQ (*shared->playHead.getStoredPosition().getBpm(), 120.0);
    EXPECT_EQ (shared->userTree.getType().toString(), "userData");
    EXPECT_EQ (shared->settingsFile->getFile(), settingsDir.getChildFile ("Rondivo.settings"));

    const auto product = shared->getProductNode();
    EXPECT_EQ (product.getType().toString(), "Rondivo");
    // This is 8.28 rounded to a float and widened to a double. The comparison is exact, so writing
    // 8.28 here would fail.
    EXPECT_EQ ((double) product.getProperty ("version"), 8.279999732971191);
}

TEST_F (SharedDataTest, AllHoldersShareOneObject)
{
    juce::SharedResourcePointer<MySharedData> first;
    juce::SharedResourcePointer<MySharedData> second;
    EXPECT_EQ (&first.get(), &second.get());

    // One call has to update both the getters and deviceSetup; otherwise readers of the two would
    // disagree on the block size.
    first->setSampleRateAndBlockSize (48000.0, 128);
    EXPECT_EQ (second->getSampleRate(), 48000.0);
    EXPECT_EQ (second->getBlockSize(), 128);
    EXPECT_EQ (second->deviceSetup.bufferSize, 128);

    // Nonsense from a host leaves the last good values.
    first->setSampleRateAndBlockSize (std::nan (""), 0);
    EXPECT_EQ (second->getSampleRate(), 48000.0);
    EXPECT_EQ (second->getBlockSize(), 128);
}

TEST_F (SharedDataTest, CommandsAreDeclaredWithTheirNames)
{
    juce::SharedResourcePointer<MySharedData> shared;

    juce::Array<juce::CommandID> ids;
    shared->getAllCommands (ids);
    // The comparison includes the order: 204 comes before 208.
    EXPECT_EQ (ids, (juce::Array<juce::CommandID> { 204, 208 }));

    struct Case { int id; const char* name; const char* description; };
    const Case cases[] = { { 204, "Manage Plugins", "Manage the plugin list" }, { 208, "Download Plugins", "" } };
    for (const auto& c : cases)
    {
        juce::ApplicationCommandInfo info (c.id);
        shared->getCommandInfo (c.id, info);
        EXPECT_EQ (info.shortName, c.name);
        EXPECT_EQ (info.description, c.description);
        EXPECT_EQ (info.categoryName, "General");
        EXPECT_EQ (info.flags, 0);
        EXPECT_TRUE (info.defaultKeypresses.isEmpty());
        // The manager knows a command only once it has been registered, so this shows that
        // creating the shared object did so.
        EXPECT_NE (shared->commandManager.getCommandForID (c.id), nullptr);
    }

    // An unknown id has to be reported as not handled, and with no next target the search for a
    // handler ends here.
    EXPECT_FALSE (shared->perform (juce::ApplicationCommandTarget::InvocationInfo (999)));
    EXPECT_EQ (shared->getNextCommandTarget(), nullptr);
}

TEST_F (SharedDataTest, EffectsListSkipsInstrumentsInReverseOrder)
{
    juce::SharedResourcePointer<MySharedData> shared;
    // The internal effects are already listed at this point; without clearing them the expected
    // names would not be just the three added here.
    shared->knownPlugins.clear();
    // JUCE puts each new type at the front: this makes the list [A, B, C].
    shared->knownPlugins.addType (description ("C", false));
    shared->knownPlugins.addType (description ("B", true));
    shared->knownPlugins.addType (description ("A", false));
    // The rest relies on new types going to the front, so the test stops here if that order does
    // not hold.
    ASSERT_EQ (shared->knownPlugins.getTypes()[0].name, "A");

    juce::StringArray names;
    for (const auto& d : shared->getEffectsList())
        names.add (d.name);
    // Walking [A, B, C] from the back gives C, passes over the instrument B, and ends with A.
    EXPECT_EQ (names, juce::StringArray ({ "C", "A" }));
}

TEST_F (SharedDataTest, KnownPluginsAreWrittenOnChangeAndReadAtStart)
{
    {
        juce::SharedResourcePointer<MySharedData> shared;
        shared->knownPlugins.addType (description ("Echoes", false));
        shared->knownPlugins.addToBlacklist ("/plugins/Broken.vst3");
        // Both edits are made before anything is pumped, so a file that names the blacklisted
        // plugin was written with Echoes already in the list. The wait also shows that the change
        // message does the writing, not the end of the object.
        ASSERT_TRUE (rondivo::test::pumpUntil ([&] { return pluginsFile().loadFileAsString().contains ("Broken.vst3"); }));
    }

    juce::SharedResourcePointer<MySharedData> restarted;
    // The internal effects are always listed besides what the file held.
    ASSERT_EQ (restarted->knownPlugins.getNumTypes(), 1 + internalEffectCount());
    // getTypes() returns a copy, so it is kept in a variable: begin() and end() from two calls
    // would belong to different arrays.
    const auto types = restarted->knownPlugins.getTypes();
    EXPECT_TRUE (std::any_of (types.begin(), types.end(), [] (const auto& t) { return t.name == "Echoes"; }));
    EXPECT_TRUE (restarted->knownPlugins.getBlacklistedFiles().contains ("/plugins/Broken.vst3"));
}

TEST_F (SharedDataTest, UnreadableFilesAreKeptAsideAndStartFresh)
{
    // The file is given as a member function because its path must be worked out in the running
    // fixture. movedAside expects a ".bad" copy, and remadeAtStart expects a new file to be in
    // place while the shared object is alive.
    struct Case { const char* name; juce::File (SharedDataTest::*file)() const; juce::String content; bool movedAside; bool remadeAtStart = true; };
    const Case cases[] = {
        { "garbage user", &SharedDataTest::userFile, "\x01\x02not a tree", true },
        { "empty user", &SharedDataTest::userFile, "", false },
        { "garbage plugins", &SharedDataTest::pluginsFile, "<KNOWNPLUGINS><PLUGIN", true },
        { "wrong root", &SharedDataTest::pluginsFile, "<OTHER/>", true },
        { "empty plugins", &SharedDataTest::pluginsFile, "", false },
        { "garbage settings", &SharedDataTest::settingsFile, "<PROPERTIES><VALUE name=", true, false },
    };

    for (const auto& c : cases)
    {
        // Each case needs an empty folder: the user.bad left by "garbage user" would otherwise
        // make "empty user" fail, which expects no such file.
        appDir.deleteRecursively();
        const auto file = (this->*c.file)();
        file.getParentDirectory().createDirectory();
        file.replaceWithText (c.content);

        {
            juce::SharedResourcePointer<MySharedData> shared;
            EXPECT_TRUE (shared->userTree.isValid()) << c.name;
            EXPECT_EQ (shared->userTree.getType().toString(), "userData") << c.name;
            EXPECT_EQ (shared->knownPlugins.getNumTypes(), internalEffectCount()) << c.name << ": only the internal effects";
            // Checked while the object is alive, because its end writes files as well. The broken
            // settings file is the one case where the old file is gone and no new one has taken
            // its place yet.
            EXPECT_EQ (file.existsAsFile(), c.remadeAtStart) << c.name;
        }

        // The suffix goes after the whole name, so Rondivo.settings becomes Rondivo.settings.bad.
        // An empty file has nothing worth keeping and leaves no such copy.
        const auto aside = file.getSiblingFile (file.getFileName() + ".bad");
        EXPECT_EQ (aside.existsAsFile(), c.movedAside) << c.name;
        if (c.movedAside)
        {
            EXPECT_EQ (aside.loadFileAsString(), c.content) << c.name;
        }
    }
}

TEST_F (SharedDataTest, TruncatedUserRecordIsNotHalfLoaded)
{
    juce::ValueTree record ("userData");
    record.setProperty ("email", "dj@example.com", nullptr);
    record.appendChild (juce::ValueTree ("Crateyard").setProperty ("balance", 5, nullptr), nullptr);
    // The file is first written whole and valid, so the cut below is the only thing wrong with it.
    ASSERT_TRUE (ValueTreeFiles::writeBinaryFileAtomically (record, userFile()));
    juce::MemoryBlock data;
    userFile().loadFileAsData (data);
    // A tree is stored with its own properties before its children, so losing the last three bytes
    // damages the child and leaves the email readable. A reader that kept what it could would
    // return a record with an email and a broken balance.
    userFile().replaceWithData (data.getData(), data.getSize() - 3);

    juce::SharedResourcePointer<MySharedData> shared;
    EXPECT_FALSE (shared->userTree.hasProperty ("email"));
    EXPECT_TRUE (userFile().getSiblingFile ("user.bad").existsAsFile());
}

TEST_F (SharedDataTest, UserRecordSurvivesARestart)
{
    const auto remembered = folder / "samples";
    // The folder has to exist, since a remembered directory that is missing at the next start is
    // replaced by the desktop.
    remembered.createDirectory();
    {
        juce::SharedResourcePointer<MySharedData> shared;
        shared->userTree.setProperty ("email", "dj@example.com", nullptr);
        // No save is called here: the end of the block destroys the object, which stores this
        // member in the record's "directory" property along with the email.
        shared->lastDirectory = remembered;
    }

    juce::SharedResourcePointer<MySharedData> restarted;
    EXPECT_EQ (restarted->getEmail(), "dj@example.com");
    EXPECT_EQ (restarted->lastDirectory, remembered);
    EXPECT_EQ (restarted->userTree.getProperty ("directory").toString(), remembered.getFullPathName());
}

TEST_F (SharedDataTest, VanishedDirectoryFallsBackToTheDesktop)
{
    const auto gone = folder / "gone";
    {
        juce::SharedResourcePointer<MySharedData> shared;
        // The folder is there while the first object saves it and is removed only between the two
        // lifetimes, so the fallback must happen on reading.
        gone.createDirectory();
        shared->lastDirectory = gone;
    }
    gone.deleteRecursively();

    juce::SharedResourcePointer<MySharedData> restarted;
    EXPECT_EQ (restarted->lastDirectory, juce::File::getSpecialLocation (juce::File::userDesktopDirectory));
}

TEST_F (SharedDataTest, NothingIsSavedRightAfterSystemStart)
{
    juce::SharedResourcePointer<MySharedData> shared;
    const auto before = userFile().getSize();
    // The limit is tested on both sides: 9999 ms after system start is refused and leaves the file
    // alone, 10000 ms is accepted.
    MySharedData::setUptimeSourceForTesting ([] { return juce::uint32 (9999); });
    shared->userTree.setProperty ("email", "dj@example.com", nullptr);
    EXPECT_FALSE (shared->saveUserData());
    EXPECT_EQ (userFile().getSize(), before);

    MySharedData::setUptimeSourceForTesting ([] { return juce::uint32 (10000); });
    EXPECT_TRUE (shared->saveUserData());
    // The email is the property added since the first measurement, so a larger file means it
    // reached the disk.
    EXPECT_GT (userFile().getSize(), before);
}

TEST_F (SharedDataTest, AccountFieldsFollowTheUserRecord)
{
    juce::SharedResourcePointer<MySharedData> shared;
    auto& user = shared->userTree;
    const auto placeholder = shared->getSignedOutEmail();
    EXPECT_TRUE (placeholder.endsWith (".invalid")) << "the placeholder must never be a real address";

    // A void value leaves the property out of the record, which is not the same as setting it to
    // an empty string.
    struct Case { juce::var email, id, name, userName; juce::String expectedEmail; int expectedId; juce::String expectedName; bool signedIn; };
    // A missing email gives the placeholder, but an empty one is returned as it is. An id stored
    // as the text "12" is read as the number 12, a missing id gives -1, and a missing or empty
    // name falls back to user_name.
    const Case cases[] = {
        { {}, {}, {}, {}, placeholder, -1, "", false },
        { "", {}, {}, {}, "", -1, "", false },
        { "dj@example.com", 7, {}, "scratcher", "dj@example.com", 7, "scratcher", true },
        { "dj@example.com", "12", "Real Name", "scratcher", "dj@example.com", 12, "Real Name", true },
        { "dj@example.com", 13, "", "scratcher", "dj@example.com", 13, "scratcher", true },   // no public name yet
    };
    for (const auto& c : cases)
    {
        // Without this, a property left out of one row would keep its value from the row before.
        user.removeAllProperties (nullptr);
        if (! c.email.isVoid())    user.setProperty ("email", c.email, nullptr);
        if (! c.id.isVoid())       user.setProperty ("id", c.id, nullptr);
        if (! c.name.isVoid())     user.setProperty ("name", c.name, nullptr);
        if (! c.userName.isVoid()) user.setProperty ("user_name", c.userName, nullptr);

        EXPECT_EQ (shared->getEmail(), c.expectedEmail);
        EXPECT_EQ (shared->getUserId(), c.expectedId);
        EXPECT_EQ (shared->getUserName(), c.expectedName);
        EXPECT_EQ (shared->isSignedIn(), c.signedIn);
    }
}

TEST_F (SharedDataTest, StaffListIsASettingMatchedByFragment)
{
    juce::SharedResourcePointer<MySharedData> shared;

    struct Case { const char* staffList; juce::var email; bool admin; };
    const Case cases[] = {
        { "", "boss@quorvel.com", false },
        { "@quorvel.com", "Boss@Quorvel.COM", true },
        { "alice, @quorvel.com", "alice.smith@example.com", true },
        { " ,, ;", "anyone@example.com", false },        // empty entries match nobody
        { "@quorvel.com", "boss@example.com", false },
        { "invalid", {}, false },                          // the signed-out placeholder is never staff
    };
    for (const auto& c : cases)
    {
        // The setting is changed under a living object, so the answer must follow the current
        // value and not one read at start.
        shared->settingsFile->setValue (MySharedData::staffListKey, c.staffList);
        shared->userTree.removeProperty ("email", nullptr);
        if (! c.email.isVoid())
            shared->userTree.setProperty ("email", c.email, nullptr);
        EXPECT_EQ (shared->isUserAdmin(), c.admin) << c.staffList << " / " << c.email.toString();
    }
}

TEST_F (SharedDataTest, MergingTheSameReplyTwiceChangesNothingMore)
{
    juce::SharedResourcePointer<MySharedData> shared;
    // This stands for data kept only on this machine; the reply below does not mention it, and
    // merging must not remove it.
    shared->getProductNode().setProperty ("UISeedColor", 3, nullptr);

    // The reply's root type differs from the record's "userData", so the merge has to go by its
    // properties and children.
    juce::ValueTree reply ("response");
    reply.setProperty ("email", "dj@example.com", nullptr);
    reply.setProperty ("id", 9, nullptr);
    reply.appendChild (juce::ValueTree ("Crateyard").setProperty ("balance", 10, nullptr), nullptr);
    reply.appendChild (juce::ValueTree ("object").setProperty ("n", 1, nullptr), nullptr);
    reply.appendChild (juce::ValueTree ("object").setProperty ("n", 2, nullptr), nullptr);

    shared->update_QV_UserData (reply);
    // A ValueTree is a handle to shared data. Without a deep copy the second merge would change
    // both sides, and the comparison would hold whatever it did.
    const auto afterFirst = shared->userTree.createCopy();
    shared->update_QV_UserData (reply);
    EXPECT_TRUE (shared->userTree.isEquivalentTo (afterFirst));

    EXPECT_EQ (shared->getEmail(), "dj@example.com");
    EXPECT_EQ (shared->userTree.getChildWithName ("Crateyard")["balance"], juce::var (10));
    EXPECT_EQ (shared->getProductNode()["UISeedColor"], juce::var (3)) << "local children stay";

    // Two merges of two "object" children must leave two. Four would mean the second merge added
    // them again, and one would mean that n = 1 and n = 2 were taken for the same child.
    int objects = 0;
    for (const auto& child : shared->userTree)
        objects += child.hasType ("object") ? 1 : 0;
    EXPECT_EQ (objects, 2) << "distinct children of one type stay distinct";

    // A newer reply updates the existing child instead of adding a stale twin.
    juce::ValueTree newer ("response");
    newer.appendChild (juce::ValueTree ("Crateyard").setProperty ("balance", 4, nullptr), nullptr);
    // The balance goes from 10 to 4 in place. A second Crateyard child added behind the first
    // would leave the lookup by name at 10.
    shared->update_QV_UserData (newer);
    EXPECT_EQ (shared->userTree.getChildWithName ("Crateyard")["balance"], juce::var (4));
}

TEST_F (SharedDataTest, OldSettingsFileMovesIntoTheSettingsFolder)
{
    const auto old = appDir.getChildFile ("Rondivo.");
    appDir.createDirectory();
    // The single entry marks the content, so finding it afterwards shows the old file was carried
    // over and not just deleted.
    old.replaceWithText (R"(<?xml version="1.0"?><PROPERTIES><VALUE name="k" val="v"/></PROPERTIES>)");

    juce::SharedResourcePointer<MySharedData> shared;
    EXPECT_FALSE (old.exists());
    EXPECT_EQ (shared->settingsFile->getValue ("k"), "v");
}

TEST_F (SharedDataTest, StartUpUnpacksPacksAndInstallsTheCrashHandler)
{
    appDir.createDirectory();
    auto writePack = [] (const juce::File& zipFile, const juce::String& entryName) {
        juce::ZipFile::Builder builder;
        // The builder takes ownership of the stream, which keeps its own copy of the four bytes.
        // Level 0 stores them uncompressed.
        builder.addEntry (new juce::MemoryInputStream ("data", 4, true), 0, entryName, juce::Time::getCurrentTime());
        juce::FileOutputStream out (zipFile);
        return builder.writeToStream (out, nullptr);
    };
    ASSERT_TRUE (writePack (appDir.getChildFile ("pack.zip"), "SampleBanks/kit/kick.wav"));
    // The ".." in this entry would put the file outside the folder being unpacked into, so the
    // pack has to be turned down.
    ASSERT_TRUE (writePack (appDir.getChildFile ("evil.zip"), "../outside.txt"));

    {
        juce::SharedResourcePointer<MySharedData> shared;
        EXPECT_TRUE (CrashHandler::isInstalled());

        // An unpacked archive is removed, so it is not unpacked again at the next start.
        EXPECT_FALSE (appDir.getChildFile ("pack.zip").exists());
        EXPECT_TRUE (sampleBanksDir.getChildFile ("kit/kick.wav").existsAsFile());

        EXPECT_TRUE (appDir.getChildFile ("evil.zip.failed").existsAsFile());
        // One problem for two packs means the good one reported nothing. The size is asserted
        // first because the next line reads the entry.
        ASSERT_EQ (shared->packProblems.size(), 1);
        EXPECT_TRUE (shared->packProblems[0].contains ("evil.zip"));
    }
    // The handler lasts only as long as the shared object, so it is gone once the block has
    // closed.
    EXPECT_FALSE (CrashHandler::isInstalled());
}

TEST_F (SharedDataTest, DeviceManagerIsMadeOnDemandAndItsStateSavedAtTheEnd)
{
    const auto settings = settingsDir.getChildFile ("Rondivo.settings");
    {
        juce::SharedResourcePointer<MySharedData> shared;
        auto* manager = shared->getDeviceManager();
        ASSERT_NE (manager, nullptr);
        EXPECT_EQ (shared->getDeviceManager(), manager);

        // With no device open the manager reports rate 0: nothing is taken over.
        const auto inputsBefore = shared->midiInputs;
        // The change message is delivered later, on the message thread, so it must be pumped
        // before the values are looked at.
        manager->sendChangeMessage();
        rondivo::test::pumpMessages (20);
        // Taking over a rate of 0 would overwrite the 44100 and 512 set at start.
        EXPECT_EQ (shared->getSampleRate(), 44100.0);
        EXPECT_EQ (shared->deviceSetup.bufferSize, 512);
        EXPECT_EQ (shared->midiInputs, inputsBefore);
        EXPECT_TRUE (shared->midiInputBuffers.isEmpty());
    }

    // Looked at only after the block, since the device state is stored when the shared object
    // goes.
    ASSERT_TRUE (settings.existsAsFile());
    auto xml = juce::XmlDocument::parse (settings);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PROPERTIES");
    // A settings file keeps each value as a child element with a "name" attribute, and the device
    // state is one of these.
    EXPECT_NE (xml->getChildByAttribute ("name", "DEVICESETUP"), nullptr);
}

TEST_F (SharedDataTest, PreviewPlayerIsMadeOnceOnDemand)
{
    juce::SharedResourcePointer<MySharedData> shared;
    EXPECT_EQ (shared->getPreviewPlayerIfCreated(), nullptr) << "nothing is built before it is asked for";
    // This call builds the player; from then on both getters must return the same pointer, so a
    // caller may keep it while the shared object lives.
    auto* player = shared->getPreviewPlayer();
    ASSERT_NE (player, nullptr);
    EXPECT_EQ (shared->getPreviewPlayer(), player);
    EXPECT_EQ (shared->getPreviewPlayerIfCreated(), player);
}

TEST_F (SharedDataTest, WebAddressesComeFromTheSettingsWhenPresent)
{
    // The addresses are process-wide and outlast the shared object, so the value found here is
    // kept to be put back at the end.
    const auto defaultAddress = apiBaseAddress();
    {
        juce::SharedResourcePointer<MySharedData> shared;
        EXPECT_EQ (apiBaseAddress(), defaultAddress) << "no key, no change";
        shared->settingsFile->setValue (MySharedData::apiBaseAddressKey, "https://api.test.invalid/");
        shared->settingsFile->setValue (MySharedData::marketStoreHostMarkerKey, "test-store");
    }
    // Read before the second start, which brings the stored marker into force.
    const auto defaultMarker = marketStoreHostMarker();
    {
        juce::SharedResourcePointer<MySharedData> restarted;
        EXPECT_EQ (apiBaseAddress(), "https://api.test.invalid/");
        EXPECT_EQ (marketStoreHostMarker(), "test-store");
    }
    // Without these two lines, later tests in the same process would go on using the test
    // addresses.
    setApiBaseAddress (defaultAddress);
    setMarketStoreHostMarker (defaultMarker);
}

TEST_F (SharedDataTest, BackgroundSaveWritesTheRecordAsItWasWhenAsked)
{
    // Reads the file and not the record in memory, which is already ahead of it in this test.
    const auto storedEmail = [this] {
        return ValueTreeFiles::readBinaryFile (userFile()).getProperty ("email").toString();
    };
    {
        juce::SharedResourcePointer<MySharedData> shared;
        shared->userTree.setProperty ("email", "first@example.com", nullptr);
        // The record must be copied during this call. The email is changed to "second" right after
        // it, yet "first" is what has to arrive on disk.
        ASSERT_TRUE (shared->saveUserDataInBackground());
        // Changed after the call: the queued write must not pick this up half-way.
        shared->userTree.setProperty ("email", "second@example.com", nullptr);
        EXPECT_TRUE (rondivo::test::pumpUntil ([&] { return storedEmail() == "first@example.com"; }, 10000));

        // A write still queued when the shared state goes never lands over the last save.
        shared->userTree.setProperty ("email", "third@example.com", nullptr);
        // "third" is queued here and "last" is set straight after, then the block ends. The save
        // at the object's end writes "last", so the queued write must be finished or dropped
        // before that, or "third" would replace it.
        shared->saveUserDataInBackground();
        shared->userTree.setProperty ("email", "last@example.com", nullptr);
    }
    EXPECT_EQ (storedEmail(), "last@example.com");

    // The limit on saving soon after system start holds for the background save too; with the
    // clock at 9999 it must return false and not queue anything.
    MySharedData::setUptimeSourceForTesting ([] { return juce::uint32 (9999); });
    juce::SharedResourcePointer<MySharedData> restarted;
    EXPECT_FALSE (restarted->saveUserDataInBackground());
}
