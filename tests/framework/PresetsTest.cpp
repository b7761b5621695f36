/*
 * Checks how a unit's presets are saved, looked up, loaded, stepped through, listed, imported,
 * copied from the factory set and downloaded, using real files in the global preset folders.
 * PresetUnit is a two-parameter plugin whose name picks its folder, and the Presets fixture
 * empties the shared folders around each of its tests. Loads and queued saves finish later, so a
 * test starts one, lets settle() or pumpUntil() run the message loop, and then checks values,
 * metadata and files. The closing tests do the same against a web service fixture, counting the
 * requests it logged.
 */
#include "framework/HeldPresetFiles.h"
#include "framework/InternalPlugin.h"
#include "framework/PresetFiles.h"
#include "framework/globals.h"
#include "library/LibraryManager.h"
#include "online/ServiceClientTest.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include <sys/stat.h>

namespace
{
// A unit with one preset-scope and one session-scope parameter, named per test so that every
// test has a unit folder of its own.
class PresetUnit : public InternalPlugin
{
public:
    // The name also becomes the unit's preset folder, the product_name in its files and the type
    // of its saved state tree, so two units built with the same name share one folder.
    explicit PresetUnit (juce::String unitName)
        : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                           .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
          name (std::move (unitName))
    {
        // The order of these two calls matters: the accessors below fetch the tone as parameter 0
        // and the session value as parameter 1.
        addParam (new MidiParam ("tone", juce::NormalisableRange<float> (0.0f, 1.0f)));
        // Scope 1 keeps the value out of presets, so loading one leaves this parameter as it was.
        addParam (new MidiParam ("session", juce::NormalisableRange<float> (0.0f, 1.0f)))->saveScope = 1;
        // Called in this constructor's body, where name is already set and a virtual getName()
        // reaches the override below.
        initParams();
    }

    const juce::String getName() const override { return name; }
    void prepareToPlay_internal (double, int) override {}
    void processBlock_internal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::Component* createNativeUI() override { return nullptr; }

    float tone() { return getControlParameter (0)->pvo->value; }
    float session() { return getControlParameter (1)->pvo->value; }
    void setTone (float v) { getControlParameter (0)->setParamValue (v); }
    void setSession (float v) { getControlParameter (1)->setParamValue (v); }

    /** Gives the unit a fresh metadata tree holding only these properties. */
    void setMeta (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        // Clearing first drops every property of the previous tree, including the name. The
        // parameter values stay, so a tone set beforehand is still the one that gets saved.
        clearMetaAndState();
        for (auto& [key, value] : properties)
            meta.setProperty (key, value, nullptr);
    }

    // Waits until a requested load or save has run its course. The first pump delivers posted
    // change messages, so that the job they start exists before the idle wait; the second delivers
    // what the job posted back. The result is false when the unit was still busy after 5000 ms,
    // and checks made then would prove nothing.
    bool settle()
    {
        rondivo::test::pumpMessages (20);
        const bool idle = waitForLoadSaveIdle (5000);
        rondivo::test::pumpMessages (20);
        return idle;
    }

    const juce::String name;
};

// Records what the stepping operations ask for instead of loading it.
class SteppingUnit : public PresetUnit
{
public:
    using PresetUnit::PresetUnit;
    // nextPreset() and prevPreset() arrive here through the virtual call, so stepping can be
    // tested with names that have no files, and the current name does not change as a side effect.
    void loadPreset (juce::String presetName, bool) override { requested.add (presetName); }
    juce::StringArray requested;
};

class Presets : public ::testing::Test
{
protected:
    // Cleaning before the test as well as after it means files left by an interrupted run cannot
    // change search results or file counts.
    void SetUp() override
    {
        presetDir.deleteRecursively();
        factoryPresetDir.deleteRecursively();
        sysAppDir.getChildFile ("Downloads").deleteRecursively();
    }

    // Repeats the cleanup and also empties the download folder, which copyAssets() fills.
    void TearDown() override
    {
        SetUp();
        downloadDirectory.deleteRecursively();
    }

    // Creates the pack folder if needed, so a test can name any path below the unit folder. The
    // time is set last because writing the text would stamp the file with the current time, and
    // both lookup and factory copying decide by which file is newer.
    static juce::File write (const juce::File& file, const juce::String& text, juce::Time modified = juce::Time::getCurrentTime())
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
        file.setLastModificationTime (modified);
        return file;
    }

    static juce::Time minutesAgo (int minutes) { return juce::Time::getCurrentTime() - juce::RelativeTime::minutes (minutes); }

    /** A saved preset of `unit` named `presetName` with the tone at `tone`. */
    static juce::File savePreset (PresetUnit& unit, const juce::String& presetName, float tone)
    {
        // The save takes the tone from the live parameter, so it has to be set before
        // saveCurrentPreset(). The path returned below holds for a name that needs no character
        // replaced and for an account whose saves go to "User".
        unit.setTone (tone);
        unit.setMeta ({ { "name", presetName } });
        EXPECT_TRUE (unit.saveCurrentPreset());
        return unit.getUnitPresetFolder().getChildFile ("User").getChildFile (presetName + ".fx");
    }
};

// Keeps the order in which the attributes stand in the file, so that a test can check the order as
// well as the names.
juce::StringArray attributeNames (const juce::XmlElement& e)
{
    juce::StringArray names;
    for (int i = 0; i < e.getNumAttributes(); ++i)
        names.add (e.getAttributeName (i));
    return names;
}
} // namespace

//==============================================================================
TEST_F (Presets, SaveWritesTheUserPackFileInTheFileFormatAndRemovesOtherCopies)
{
    PresetUnit unit ("Saver");
    const auto folder = unit.getUnitPresetFolder();
    const auto loose = write (folder.getChildFile ("Pad.fx"), "<Preset name=\"Pad\"/>");
    const auto inCore = write (folder.getChildFile ("Core/Pad.fx"), "<Preset name=\"Pad\"/>");
    // With the two files above, this gives three older copies of one preset: loose in the unit
    // folder, in another pack, and in the target pack under different case. Saving "Pad" has to
    // replace all three.
    const auto caseVariant = write (folder.getChildFile ("User/pad.fx"), "<Preset name=\"pad\"/>");
    // Shares a folder with one of the removed copies, which shows that removal goes by preset name
    // and not by pack.
    const auto otherPreset = write (folder.getChildFile ("Core/Lead.fx"), "<Preset name=\"Lead\"/>");

    unit.setTone (0.25f);
    unit.setMeta ({ { "name", "Pad" }, { "tags", "warm" } });
    // A child node beside the properties, to check that the save writes nested metadata as child
    // elements and not just the root's attributes.
    unit.getPresetMetaData().getOrCreateChildWithName ("asset", nullptr).setProperty ("id", 7, nullptr);
    ASSERT_TRUE (unit.saveCurrentPreset());

    const auto target = folder.getChildFile ("User/Pad.fx");
    ASSERT_TRUE (target.existsAsFile());
    EXPECT_FALSE (loose.exists());
    EXPECT_FALSE (inCore.exists());
    EXPECT_FALSE (caseVariant.exists());
    EXPECT_TRUE (otherPreset.existsAsFile());
    // Allows one minute either way, enough to tell a file stamped at the save from one carrying an
    // older time.
    EXPECT_LT (std::abs (target.getLastModificationTime().toMilliseconds() - juce::Time::currentTimeMillis()), 60000);

    const auto text = target.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_EQ (text.replace ("\r\n", "").indexOfChar ('\n'), -1) << "every line ends with CR LF";
    EXPECT_EQ (text.replace ("\r\n", "").indexOfChar ('\r'), -1);

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Preset");
    // Metadata in its own order (the two version keys added by the save), then state, then preset_name.
    EXPECT_EQ (attributeNames (*xml).joinIntoString (","), "name,tags,product_name,product_version,state,preset_name");
    EXPECT_EQ (xml->getStringAttribute ("product_name"), "Saver");
    EXPECT_EQ (xml->getStringAttribute ("product_version"), "8.28");
    EXPECT_EQ (xml->getStringAttribute ("preset_name"), "Pad");

    // The root's attributes are wrapped onto further lines.
    const auto rootText = text.fromFirstOccurrenceOf ("<Preset", true, false).upToFirstOccurrenceOf (">", true, false);
    EXPECT_GE (juce::StringArray::fromLines (rootText).size(), 3);

    ASSERT_EQ (xml->getNumChildElements(), 1);
    EXPECT_EQ (xml->getChildElement (0)->getTagName(), "asset");
    EXPECT_EQ (xml->getChildElement (0)->getIntAttribute ("id"), 7);

    // "state": lower-case hex bytes separated by single spaces, holding the unit's host blob.
    const auto hex = xml->getStringAttribute ("state");
    EXPECT_TRUE (hex.containsOnly ("0123456789abcdef "));
    EXPECT_FALSE (hex.startsWithChar (' ') || hex.endsWithChar (' ') || hex.contains ("  "));
    const auto blob = PresetFiles::fromHex (hex);
    // Each byte takes two digits, with one space between neighbours, so n bytes give 2n + (n - 1)
    // = 3n - 1 characters; four bytes such as "ff ff ff ff" give 11. A skipped or misread byte
    // would break the equation.
    EXPECT_EQ ((int) blob.getSize() * 3 - 1, hex.length());
    const auto tree = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
    EXPECT_EQ (tree.getType().toString(), "Saver");
    EXPECT_TRUE (tree.getChildWithName ("tone").isValid());
}

// A non-empty "name" decides the file name; otherwise "preset_name" is used. A name of nothing but
// spaces counts as none, and then the save returns false and writes no file.
TEST_F (Presets, SaveTakesTheNameFromNameOrPresetNameAndWritesNothingWithoutOne)
{
    struct Case { juce::var name, presetName; const char* expectedFile; };
    const Case cases[] = {
        { "Keys", {}, "User/Keys.fx" },
        { {}, "Only Preset Name", "User/Only Preset Name.fx" },
        { "", "Fallback", "User/Fallback.fx" },
        { {}, {}, nullptr },
        { "   ", {}, nullptr },
    };

    PresetUnit unit ("Namer");
    for (const auto& c : cases)
    {
        unit.clearMetaAndState();
        // A void entry leaves the property off the tree altogether, while "" sets it to an empty
        // string. The two are separate inputs, and both must lead to the fallback.
        if (! c.name.isVoid())
            unit.getPresetMetaData().setProperty ("name", c.name, nullptr);
        if (! c.presetName.isVoid())
            unit.getPresetMetaData().setProperty ("preset_name", c.presetName, nullptr);

        EXPECT_EQ (unit.saveCurrentPreset(), c.expectedFile != nullptr) << c.name.toString() << "/" << c.presetName.toString();
        if (c.expectedFile != nullptr)
        {
            EXPECT_TRUE (unit.getUnitPresetFolder().getChildFile (c.expectedFile).existsAsFile()) << c.expectedFile;
        }
    }
    // Three of the five cases name a file. A higher count would mean that a refused save had still
    // written something.
    EXPECT_EQ (PresetFiles::findAll (unit.getUnitPresetFolder()).size(), 3);
}

// A queued save clears the dirty flag only when a file was written; otherwise the unit would claim
// that unsaved edits were stored.
TEST_F (Presets, ASaveJobThatWritesNothingLeavesTheUnitDirty)
{
    PresetUnit unit ("Dirty");
    unit.setMeta ({ { "dirty", true } });  // no name: nothing can be written
    // Takes the route of a posted request and a job instead of calling saveCurrentPreset()
    // directly, since clearing the flag is what is under test here.
    unit.saveRequest.sendChangeMessage();
    ASSERT_TRUE (unit.settle());
    EXPECT_TRUE (unit.isDirty());

    // Adds the name to the same tree, so "dirty" is still set from before and the second save is
    // what clears it.
    unit.getPresetMetaData().setProperty ("name", "Named", nullptr);
    unit.saveRequest.sendChangeMessage();
    ASSERT_TRUE (unit.settle());
    EXPECT_FALSE (unit.isDirty());
    EXPECT_TRUE (unit.getFileForPreset ("Named").existsAsFile());
}

// For a staff account a save goes to the pack named in the metadata, or to "Core" when there is
// none, instead of to "User".
TEST_F (Presets, StaffSavesGoToTheirPackOrCore)
{
    PresetUnit unit ("Staff");
    auto& shared = *unit.sharedData;
    // The list entry is the end of an address, and the account set on the next line ends with it,
    // which makes this user count as staff.
    shared.settingsFile->setValue (MySharedData::staffListKey, "@staff.example");
    shared.userTree.setProperty ("email", "me@staff.example", nullptr);

    unit.setMeta ({ { "name", "Bright" }, { "pack", "Sparkle" } });
    EXPECT_TRUE (unit.saveCurrentPreset());
    unit.setMeta ({ { "name", "Plain" } });
    EXPECT_TRUE (unit.saveCurrentPreset());

    // These settings belong to data shared beyond this unit, so they are put back before the files
    // are checked. The saves above use EXPECT because a failing ASSERT would leave the test early
    // and skip this reset, and later tests would then save as staff.
    shared.settingsFile->setValue (MySharedData::staffListKey, "");
    shared.userTree.removeProperty ("email", nullptr);

    EXPECT_TRUE (unit.getUnitPresetFolder().getChildFile ("Sparkle/Bright.fx").existsAsFile());
    EXPECT_TRUE (unit.getUnitPresetFolder().getChildFile ("Core/Plain.fx").existsAsFile());
}

TEST_F (Presets, NamesAreLiteralAndStayInsideTheUnitFolder)
{
    struct Case { const char* name; const char* fileName; };
    // Slashes and backslashes become "_", and so does a leading "." or "~"; other characters stay,
    // including "%", "*" and "?". Traced for "../../escape": the first dot gives "_", the second
    // stays, the slash gives "_", the next two dots stay and the last slash gives "_", which makes
    // "_._.._escape".
    const Case cases[] = {
        { "../../escape", "_._.._escape.fx" },
        { "a/b\\c", "a_b_c.fx" },
        { "~root", "_root.fx" },
        { ".hidden", "_hidden.fx" },
        { "%2e%2e", "%2e%2e.fx" },
        { "*", "*.fx" },
        { "P?d", "P?d.fx" },
    };

    PresetUnit unit ("Literal");
    const auto userFolder = unit.getUnitPresetFolder().getChildFile ("User");
    // Gives "*" and "P?d" something they would match if a lookup treated them as patterns.
    savePreset (unit, "Pad", 0.5f);

    for (const auto& c : cases)
    {
        // Before the save a pattern-like name finds nothing, although "Pad" exists.
        EXPECT_EQ (unit.getFileForPreset (c.name), juce::File()) << c.name;

        unit.setMeta ({ { "name", c.name } });
        ASSERT_TRUE (unit.saveCurrentPreset()) << c.name;
        const auto file = unit.getFileForPreset (c.name);
        EXPECT_EQ (file, userFolder.getChildFile (c.fileName)) << c.name;
        // Only the file name is altered; the preset keeps the name as typed inside the file.
        EXPECT_EQ (juce::parseXML (file)->getStringAttribute ("name"), c.name);
    }

    // Every file lies directly in the pack folder, and nothing was written outside the unit folder.
    EXPECT_EQ (PresetFiles::findAll (presetDir).size(), (int) std::size (cases) + 1);
    // The first count searches everything below presetDir and this one just the pack folder
    // itself. Both must be 8, the seven cases and "Pad", so no file can lie in a subfolder or
    // beside the unit folder.
    EXPECT_EQ (PresetFiles::findAll (userFolder, false).size(), (int) std::size (cases) + 1);
    EXPECT_TRUE (unit.getFileForPreset ("Pad").existsAsFile()) << "saving \"*\" or \"P?d\" removed no other preset";
}

// Among files whose whole name matches without regard to case, the latest modification time wins,
// whatever the pack; the losing copy stays on disk.
TEST_F (Presets, LookupReturnsTheNewestFileIgnoringCaseAndDeletesNothing)
{
    PresetUnit unit ("Finder");
    const auto folder = unit.getUnitPresetFolder();
    const auto older = write (folder.getChildFile ("Core/Pad.fx"), "<Preset name=\"Pad\"/>", minutesAgo (10));
    const auto newer = write (folder.getChildFile ("Warm/pad.fx"), "<Preset name=\"pad\"/>", minutesAgo (1));
    // Newer than both real matches, so a search that accepted names merely beginning with "Pad"
    // would return this one.
    write (folder.getChildFile ("Warm/Pads.fx"), "<Preset name=\"Pads\"/>");
    write (folder.getChildFile ("Warm/.Pad_temp1f2e.fx"), "<Pres");  // a download in progress

    EXPECT_EQ (unit.getFileForPreset ("Pad"), newer);
    EXPECT_EQ (unit.getFileForPreset ("PAD"), newer);
    EXPECT_TRUE (older.existsAsFile());
    EXPECT_EQ (unit.getFileForPreset ("Missing"), juce::File());
}

//==============================================================================
TEST_F (Presets, LoadRestoresThePresetScopeAndMakesTheListRowTheMetadata)
{
    PresetUnit unit ("Loader");
    // The session value in force at the save. It is changed to 0.1 before the load, so seeing 0.75
    // afterwards would mean that the preset had carried it.
    unit.setSession (0.75f);
    savePreset (unit, "Pad", 0.25f);

    unit.setTone (0.9f);
    unit.setSession (0.1f);
    // Takes away the current name left by the save; without this "Pad" would count as already
    // loaded and the request would do nothing.
    unit.clearMetaAndState();
    unit.loadPreset ("Pad");
    ASSERT_TRUE (unit.settle());

    EXPECT_FLOAT_EQ (unit.tone(), 0.25f);
    EXPECT_FLOAT_EQ (unit.session(), 0.1f) << "a preset never carries the session";
    EXPECT_EQ (unit.getCurrentPresetName(), "Pad");
    EXPECT_FALSE (unit.isDirty()) << "the loaded values' own notifications do not count as edits";

    // Comparing two ValueTrees asks whether they refer to the same node, not whether their
    // contents are equal, so the next check fails for a mere copy of the row.
    const auto row = unit.getMetaForPreset ("Pad");
    EXPECT_EQ (row, unit.getPresetMetaData()) << "the metadata is the list's row itself";
    EXPECT_EQ (row.getParent(), unit.sharedData->getLibrary()->presets.getChildWithName ("Loader"));
    // The state is applied to the unit but not kept in the list, so rows hold just the descriptive
    // properties.
    EXPECT_FALSE (row.hasProperty ("state"));

    // The current preset is not loaded again; after other metadata it loads again.
    unit.setTone (0.6f);
    unit.loadPreset ("Pad");
    ASSERT_TRUE (unit.settle());
    EXPECT_FLOAT_EQ (unit.tone(), 0.6f);

    unit.clearMetaAndState();
    unit.loadPreset ("Pad");
    ASSERT_TRUE (unit.settle());
    EXPECT_FLOAT_EQ (unit.tone(), 0.25f);
}

// Whatever is wrong with the file, the load must leave the tone alone and keep the file's
// contents, either under its own name or renamed to ".bad".
TEST_F (Presets, UnreadablePresetFilesAreSetAsideAndLoadNothing)
{
    struct Case { const char* label; juce::String text; };
    const Case cases[] = {
        { "not XML", "this is not a preset" },
        { "truncated", "<?xml version=\"1.0\"?>\r\n<Preset name=\"Bad\" state=\"0a 0b" },
        { "no attributes", "<Preset/>" },
        { "state decodes to nothing", "<Preset name=\"Bad\" state=\"zz qq\"/>" },
        { "no state", "<Preset name=\"Bad\" product_version=\"8.28\"/>" },
        { "state is not a unit tree", "<Preset name=\"Bad\" state=\"ff ff ff ff\"/>" },
    };

    PresetUnit unit ("Broken");
    for (const auto& c : cases)
    {
        // The label is part of the file name, so each case has a file of its own and the lookup
        // goes by that file name, not by the name attribute inside.
        const auto name = juce::String ("Bad ") + c.label;
        const auto file = write (unit.getUnitPresetFolder().getChildFile ("User/" + name + ".fx"), c.text);
        unit.setTone (0.4f);
        unit.clearMetaAndState();

        unit.loadPreset (name);
        ASSERT_TRUE (unit.settle()) << c.label;

        EXPECT_FLOAT_EQ (unit.tone(), 0.4f) << c.label;
        const auto aside = file.getSiblingFile (name + ".fx.bad");
        if (aside.existsAsFile())
            EXPECT_EQ (aside.loadFileAsString(), c.text) << c.label << ": the contents are kept";
        else
            EXPECT_TRUE (file.existsAsFile()) << c.label << ": never deleted";
        aside.deleteFile();
        file.deleteFile();
    }
}

// A refused load must change nothing the user can see or hear: name, metadata node, metadata
// contents and tone all stay, and the load record gives the name and the reason.
TEST_F (Presets, APresetThatDoesNotLoadLeavesNameMetadataAndSoundAsTheyWere)
{
    PresetUnit unit ("Keeper");
    PresetUnit other ("Stranger");
    const auto good = savePreset (unit, "Good", 0.3f);
    const auto strangers = savePreset (other, "Theirs", 0.8f);
    // The fixed seed gives the same bytes on every run. They form valid hex in the file, so the
    // refusal comes from reading the state tree and not from decoding the text.
    juce::MemoryBlock garbage (4000);
    juce::Random (2024).fillBitsRandomly (garbage.getData(), garbage.getSize());

    const auto folder = unit.getUnitPresetFolder().getChildFile ("User");
    // Everything around the state is well formed, which leaves the state as the one thing a load
    // can refuse.
    const auto presetText = [] (const juce::String& name, const juce::String& state)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Preset name=\"" + name + "\" preset_name=\"" + name
               + "\" product_version=\"8.28\" state=\"" + state + "\"><asset/></Preset>\r\n";
    };
    struct Case
    {
        const char* name;
        std::function<bool (const juce::File&)> make;
        const char* reason;
        bool setAside;   // kept as ".bad" (unless a content job holds the files)
    };
    // The last two cases must be refused by file type before anything is read: opening a named
    // pipe for reading normally waits for a writer, and /dev/zero has no end, so an ordinary read
    // would not return.
    const Case cases[] = {
        { "Empty", [&] (const juce::File& f) { return f.replaceWithText (presetText ("Empty", {})); }, "it holds no state", true },
        { "Garbage", [&] (const juce::File& f) { return f.replaceWithText (presetText ("Garbage", PresetFiles::toHex (garbage))); },
          "its state cannot be read", false },
        { "Foreign", [&] (const juce::File& f)
          {
              // Takes a real, loadable preset of the other unit and changes both name attributes,
              // so that nothing but the type of the state tree gives it away.
              auto xml = juce::parseXML (strangers);
              xml->setAttribute ("name", "Foreign");
              xml->setAttribute ("preset_name", "Foreign");
              return xml->writeTo (f);
          },
          "its state belongs to Stranger", false },
        { "Piped", [] (const juce::File& f) { return ::mkfifo (f.getFullPathName().toRawUTF8(), 0600) == 0; }, "it is not a regular file", false },
        { "Endless", [] (const juce::File& f) { return juce::File ("/dev/zero").createSymbolicLink (f, true); }, "it is not a regular file", false },
    };

    // Runs every case a second time while a HeldPresetFiles object exists. The refusal must be the
    // same, but then no file may be renamed.
    for (const bool held : { false, true })
    {
        for (const auto& c : cases)
        {
            const auto what = juce::String (c.name) + (held ? ", held" : "");
            const auto file = folder.getChildFile (juce::String (c.name) + ".fx");
            // Both rounds use the same paths. A ".bad" file left from the first would look as if
            // the second had renamed something while the files were held.
            file.deleteFile();
            file.getSiblingFile (file.getFileName() + ".bad").deleteFile();
            ASSERT_TRUE (c.make (file)) << what;

            // Starts each case from "Good" as the current preset. The clearing is needed because a
            // current preset is not loaded again, and the tone would keep its value from the case
            // before.
            unit.clearMetaAndState();
            unit.loadPreset ("Good");
            ASSERT_TRUE (unit.settle()) << what;
            ASSERT_EQ (unit.getCurrentPresetName(), "Good") << what;
            unit.setTone (0.55f);   // an edit since: the sound as it is now is what must stay
            // This variable refers to the unit's own node and would follow any change made to it,
            // so the contents are also captured as text on the next line.
            const auto metaBefore = unit.getPresetMetaData();
            const auto metaText = metaBefore.toXmlString();

            {
                // The hold lasts until settle() has returned, so the whole load runs under it, and
                // it is released before the checks. In the first round the pointer is null and
                // nothing is held.
                std::unique_ptr<HeldPresetFiles> hold (held ? new HeldPresetFiles (unit) : nullptr);
                unit.loadPreset (c.name);
                ASSERT_TRUE (unit.settle()) << what;
            }

            EXPECT_EQ (unit.getCurrentPresetName(), "Good") << what;
            EXPECT_EQ (unit.getPresetMetaData(), metaBefore) << what << ": the metadata is the same tree";
            EXPECT_EQ (unit.getPresetMetaData().toXmlString(), metaText) << what;
            EXPECT_FLOAT_EQ (unit.tone(), 0.55f) << what;
            const auto load = unit.getPresetLoad();
            EXPECT_EQ (load.name, c.name) << what;
            EXPECT_EQ (load.outcome, InternalPlugin::PresetLoad::refused) << what;
            EXPECT_EQ (load.reason, c.reason) << what;
            EXPECT_TRUE (unit.pendingPresetName.isEmpty()) << what << ": the name may be asked for again";
            const bool asideNow = file.getSiblingFile (file.getFileName() + ".bad").exists();
            // Of the five cases just "Empty" is renamed, and just in the round without a hold.
            EXPECT_EQ (asideNow, c.setAside && ! held) << what;
            // The preset must be in one place or the other, neither lost nor doubled. A link is
            // asked about separately so that it counts whatever it points to.
            EXPECT_EQ (file.exists() || file.isSymbolicLink(), ! asideNow) << what;
        }
    }

    // A good preset loads, and its load says so once its values are in place.
    unit.loadPreset ("Good");
    ASSERT_TRUE (unit.settle());
    // Forgets that "Good" is current, and the next line moves the tone to 0.9, so the 0.3 checked
    // below can come only from a real load.
    unit.clearMetaAndState();
    unit.setTone (0.9f);
    unit.loadPreset ("Good");
    // Read before any messages are pumped. The job may or may not have finished by now, so either
    // outcome is right here; after settle() only "loaded" is.
    const auto justAsked = unit.getPresetLoad().outcome;
    EXPECT_TRUE (justAsked == InternalPlugin::PresetLoad::underWay || justAsked == InternalPlugin::PresetLoad::loaded);
    ASSERT_TRUE (unit.settle());
    EXPECT_EQ (unit.getPresetLoad().outcome, InternalPlugin::PresetLoad::loaded);
    EXPECT_FLOAT_EQ (unit.tone(), 0.3f);
    EXPECT_EQ (unit.getCurrentPresetName(), "Good");
    EXPECT_TRUE (good.existsAsFile());
}

TEST_F (Presets, SteppingWrapsThroughPresetNamesFromTheCurrentOne)
{
    struct Case { juce::StringArray names; const char* current; bool next; const char* expected; };
    // The results for "Z" fit a position of -1: next gives 0, "A", and previous gives -2, which
    // wraps in a list of three to 1, "B". With one name every step lands on that name.
    const Case cases[] = {
        { { "A", "B", "C" }, "B", true, "C" },
        { { "A", "B", "C" }, "C", true, "A" },
        { { "A", "B", "C" }, "a", false, "C" },   // position found without case
        { { "A", "B", "C" }, "Z", true, "A" },    // not in the list: next gives the first
        { { "A", "B", "C" }, "Z", false, "B" },   // and previous the second to last
        { { "A" }, "Z", false, "A" },
    };

    SteppingUnit unit ("Stepper");
    for (const auto& c : cases)
    {
        // Set directly, so the order is exactly the one in the table and no folder scan is
        // involved.
        unit.presetNames = c.names;
        unit.setMeta ({ { "name", c.current } });
        unit.requested.clear();
        // The list was emptied just before, so comparing the joined text also shows that one step
        // makes exactly one request.
        c.next ? unit.nextPreset() : unit.prevPreset();
        EXPECT_EQ (unit.requested.joinIntoString (","), c.expected) << c.current << (c.next ? " next" : " prev");
    }

    // With no names there is no position to wrap to, and neither direction may ask for anything.
    unit.presetNames.clear();
    unit.requested.clear();
    unit.nextPreset();
    unit.prevPreset();
    EXPECT_TRUE (unit.requested.isEmpty());
}

//==============================================================================
TEST_F (Presets, RefreshListsPresetFilesWithTheirPacksAndSetsBrokenOnesAside)
{
    PresetUnit unit ("Lister");
    const auto folder = unit.getUnitPresetFolder();
    write (folder.getChildFile ("User/beta.fx"), "<Preset name=\"beta\" tags=\"t\" state=\"00\"><asset id=\"4\"/></Preset>");
    write (folder.getChildFile ("Core/Alpha.fx"), "<Preset name=\"Alpha\"/>");
    // Differs from the file above in the case of both name and extension. It must be recognised as
    // a preset, yet add no second entry to the names.
    write (folder.getChildFile ("Core/ALPHA.FX"), "<Preset name=\"ALPHA\"/>");
    // Has no "name" and lies outside any pack. Its row takes the name from preset_name and, as the
    // pack, the unit's own folder name, "Lister".
    write (folder.getChildFile ("Loose.fx"), "<Preset preset_name=\"Loose\"/>");
    const auto broken = write (folder.getChildFile ("User/Broken.fx"), "garbage");
    const auto downloading = write (folder.getChildFile (".Gamma_temp12ab.fx"), "<Pres");
    write (folder.getChildFile ("User/notes.txt"), "not a preset");

    unit.refreshPresetsTree (true);
    // The names are ready when the call returns and come from file names, which is why "broken" is
    // still among them. Lower case is used because either spelling of "Alpha" may be the one kept.
    EXPECT_EQ (unit.presetNames.joinIntoString (",").toLowerCase(), "alpha,beta,broken,loose")
        << "names without case duplicates, sorted without case";
    unit.refreshPresetsTree (false);

    // The rows arrive later than the call that asks for them, so the test waits for one from a
    // pack folder and the loose one before looking at details.
    ASSERT_TRUE (rondivo::test::pumpUntil ([&] { return unit.presets.getChildWithProperty ("name", "beta").isValid()
                                                    && unit.presets.getChildWithProperty ("name", "Loose").isValid(); }, rondivo::test::ServiceFixture::answerWaitMs));

    const auto beta = unit.presets.getChildWithProperty ("name", "beta");
    EXPECT_EQ (beta["pack"].toString(), "User");
    EXPECT_EQ (beta["tags"].toString(), "t");
    EXPECT_EQ (beta["path"].toString(), folder.getChildFile ("User/beta.fx").getFullPathName());
    EXPECT_FALSE (beta.hasProperty ("state"));
    EXPECT_EQ ((int) beta.getChildWithName ("asset")["id"], 4);
    EXPECT_EQ (unit.presets.getChildWithProperty ("name", "Loose")["pack"].toString(), "Lister");

    EXPECT_FALSE (broken.exists());
    EXPECT_TRUE (broken.getSiblingFile ("Broken.fx.bad").existsAsFile());
    EXPECT_EQ (downloading.loadFileAsString(), "<Pres") << "a download in progress is neither read nor touched";
    EXPECT_FALSE (unit.presets.getChildWithProperty ("name", "Gamma").isValid());
    EXPECT_EQ (unit.presets, unit.sharedData->getLibrary()->presets.getChildWithName ("Lister"));
}

// The file moves to the pack named inside it, or to "User" when it names none. The pack name gets
// the same treatment as a preset name: "../.." becomes "_._..", a plain folder within the unit's
// own.
TEST_F (Presets, ImportMovesALooseFileIntoItsPack)
{
    struct Case { const char* text; const char* expected; };
    const Case cases[] = {
        { "<Preset name=\"Drop\" pack=\"Bass\" state=\"00\"/>", "Bass/Drop.fx" },
        { "<Preset name=\"Drop\"/>", "User/Drop.fx" },
        { "<Preset name=\"Drop\" pack=\"../..\"/>", "_._../Drop.fx" },
    };

    for (const auto& c : cases)
    {
        PresetUnit unit ("Importer");
        const auto folder = unit.getUnitPresetFolder();
        // Each round uses the same unit name and so the same folder; a "Drop.fx" already filed by
        // the round before must not be found in place of the new one.
        folder.deleteRecursively();
        write (folder.getChildFile ("Drop.fx"), c.text);

        unit.refreshPresetFromFile ("Drop");
        EXPECT_TRUE (folder.getChildFile (c.expected).existsAsFile()) << c.text;
        EXPECT_FALSE (folder.getChildFile ("Drop.fx").exists()) << c.text;

        const auto row = unit.getMetaForPreset ("Drop");
        EXPECT_EQ (row["path"].toString(), folder.getChildFile (c.expected).getFullPathName());
        EXPECT_FALSE (row.hasProperty ("state"));
        // Gives messages posted by the import a chance to be handled before this round's unit is
        // destroyed.
        rondivo::test::pumpMessages (50);
    }
}

TEST_F (Presets, PackListsSkipReservedFoldersAndSortNaturally)
{
    PresetUnit unit ("Packer");
    const auto folder = unit.getUnitPresetFolder();
    // Covers number order (9 before 10), names differing in case, a file one level too deep, the
    // reserved folders "pack" and "group", and a file outside any pack.
    for (auto* f : { "User/Pad 10.fx", "User/Pad 9.fx", "User/pad 2.fx", "User/Deep/Inner.fx", "pack/P.fx", "group/G.fx", "Pack 10/X.fx", "Pack 2/Y.fx", "Loose.fx" })
        write (folder.getChildFile (f), "<Preset name=\"x\"/>");

    // A pack known from the metadata is listed even without a folder on disk, while "User", which
    // has both, must appear once.
    unit.packs.getOrCreateChildWithName ("Online", nullptr).setProperty ("name", "Online", nullptr);
    unit.packs.getOrCreateChildWithName ("User", nullptr).setProperty ("name", "User", nullptr);

    EXPECT_EQ (unit.getPresetPacks().joinIntoString (","), "Online,Pack 2,Pack 10,User");
    EXPECT_EQ (unit.getPresetsInPack ("User").joinIntoString (","), "pad 2,Pad 9,Pad 10");
    // An empty pack name stands for the files directly in the unit folder.
    EXPECT_EQ (unit.getPresetsInPack ({}).joinIntoString (","), "Loose");
    // Taken as a relative path this would lead back to the real "User" folder, which has presets,
    // so an empty result shows that the text is not followed as a path.
    EXPECT_TRUE (unit.getPresetsInPack ("../Packer/User").isEmpty());
}

// For each factory file the user's copy is looked for under the same name in any pack, and the
// later modification time decides which contents stay.
TEST_F (Presets, FactoryCopyBringsNewerFilesAndKeepsANewerUserCopy)
{
    PresetUnit unit ("Factory");
    const auto factory = factoryPresetDir.getChildFile ("Factory");
    const auto user = unit.getUnitPresetFolder();

    // The ages set up one outcome each: "New" has no user copy and is copied; "Updated" is 5
    // minutes old against 20 and replaces the user's; "Edited" is 30 against 10 and is left out;
    // "WasLoose" is 5 against 20, and its loose copy gives way to one in "Core".
    write (factory.getChildFile ("Core/New.fx"), "factory new", minutesAgo (30));
    write (factory.getChildFile ("Core/Updated.fx"), "factory updated", minutesAgo (5));
    write (factory.getChildFile ("Core/Edited.fx"), "factory edited", minutesAgo (30));
    write (factory.getChildFile ("Core/WasLoose.fx"), "factory loose", minutesAgo (5));
    // This file and the next two must not be copied although they are recent: one is inside a
    // "group" folder, one is itself called "group", and one lies outside any pack.
    write (factory.getChildFile ("group/Skip.fx"), "group", minutesAgo (5));
    write (factory.getChildFile ("Core/group"), "group", minutesAgo (5));
    write (factory.getChildFile ("TopLevel.fx"), "top", minutesAgo (5));
    write (sysAppDir.getChildFile ("Downloads/API/Media/clip.wav"), "audio", minutesAgo (5));

    write (user.getChildFile ("Mine/Updated.fx"), "user old", minutesAgo (20));
    write (user.getChildFile ("User/Edited.fx"), "user edit", minutesAgo (10));
    write (user.getChildFile ("WasLoose.fx"), "user loose", minutesAgo (20));

    unit.copyAssets();

    EXPECT_EQ (user.getChildFile ("Core/New.fx").loadFileAsString(), "factory new");
    EXPECT_EQ (user.getChildFile ("Mine/Updated.fx").loadFileAsString(), "factory updated") << "replaced where the user keeps it";
    EXPECT_EQ (user.getChildFile ("User/Edited.fx").loadFileAsString(), "user edit");
    EXPECT_FALSE (user.getChildFile ("Core/Edited.fx").exists());
    EXPECT_EQ (user.getChildFile ("Core/WasLoose.fx").loadFileAsString(), "factory loose");
    EXPECT_FALSE (user.getChildFile ("WasLoose.fx").exists());
    EXPECT_FALSE (user.getChildFile ("group").exists());
    EXPECT_FALSE (user.getChildFile ("Core/group").exists());
    EXPECT_FALSE (user.getChildFile ("TopLevel.fx").exists());
    EXPECT_EQ (downloadDirectory.getChildFile ("API/Media/clip.wav").loadFileAsString(), "audio");

    // A second run copies nothing: every copy is at least as new as its factory file.
    user.getChildFile ("Core/New.fx").replaceWithText ("user changed it");
    // Rewriting the file has just given it the current time, which makes it newer than the
    // factory's 30-minute-old one, so the user's text has to survive this run.
    unit.copyAssets();
    EXPECT_EQ (user.getChildFile ("Core/New.fx").loadFileAsString(), "user changed it");
}

// One instance saves over a preset again and again while another, on its own thread, finds and
// reads it. Each read must give a complete file, old or new.
TEST_F (Presets, TwoInstancesSavingAndSearchingNeverSeeAHalfWrittenFile)
{
    PresetUnit writer ("Shared Folder"), reader ("Shared Folder");
    // Puts a complete file in place before the reader starts, so there is something to find from
    // its first search.
    savePreset (writer, "Pad", 0.5f);

    std::atomic<bool> done { false };
    std::atomic<int> badReads { 0 }, reads { 0 };
    std::thread searching ([&]
    {
        while (! done)
        {
            const auto file = reader.getFileForPreset ("Pad");
            if (file.existsAsFile())
            {
                const auto contents = PresetFiles::read (file);
                // The file may be replaced between finding and reading, but never read half-written.
                if (contents.status != PresetFiles::Contents::ok && file.existsAsFile())
                    ++badReads;
                ++reads;
            }
        }
    });

    // The checks in this loop must not be ASSERTs: returning while the thread is still joinable
    // would end the whole program through std::terminate.
    for (int i = 0; i < 40; ++i)
    {
        writer.setMeta ({ { "name", "Pad" }, { "round", i } });
        writer.setTone ((float) (i % 10) / 10.0f);
        EXPECT_TRUE (writer.saveCurrentPreset());
    }
    // The flag ends the reader's loop, and the join makes sure it has stopped before the counters
    // are read and the two units go out of scope.
    done = true;
    searching.join();

    EXPECT_EQ (badReads.load(), 0);
    // Without at least one read, a count of zero bad ones would prove nothing.
    EXPECT_GT (reads.load(), 0);
    // Forty saves must leave one file, and its round is 39 because counting starts at 0.
    EXPECT_EQ (PresetFiles::findAll (writer.getUnitPresetFolder()).size(), 1);
    EXPECT_EQ (juce::parseXML (writer.getFileForPreset ("Pad"))->getIntAttribute ("round"), 39);
}

//==============================================================================
class PresetDownloads : public ServiceClientTest
{
};

TEST_F (PresetDownloads, AMissingPresetIsRequestedOnceAndArrivesWhole)
{
    // The presets must not be on disk already, or the load would use the local file and send no
    // request.
    presetDir.deleteRecursively();
    PresetUnit unit ("Rondivo"), other ("Rondivo");

    // The three calls follow one another without pumping messages, so the second and third come
    // while the first is still pending and must not add requests of their own.
    unit.loadPreset ("Free One");
    unit.loadPreset ("Free One");
    other.loadPreset ("Free One");  // the same name asked for again in a row, by any unit

    // The download arrives whole, is imported into the "User" pack and loaded; it carries no state
    // (the catalogue's file is a bare record), so it is set aside with its contents kept.
    const auto aside = unit.getUnitPresetFolder().getChildFile ("User/Free One.fx.bad");
    // The ".bad" file is the last step of the chain, so its presence means that download, import
    // and the refused load are all behind us.
    ASSERT_TRUE (rondivo::test::pumpUntil ([&] { return aside.existsAsFile(); }, rondivo::test::ServiceFixture::answerWaitMs));
    // Leaves time for a surplus request to reach the log before the count is taken.
    rondivo::test::pumpMessages (200);
    EXPECT_EQ (logged ("presets/download_preset/").size(), 1);
    EXPECT_EQ (aside.loadFileAsString(), "<preset name=\"Free One\"/>");
    EXPECT_EQ (PresetFiles::findAll (presetDir).size(), 0) << "no partial file is left as a preset";
    presetDir.deleteRecursively();
}

//==============================================================================
namespace
{
/** The web service with the sample catalogue plus "Stateful", a preset of "Rondivo" whose file
    carries a real state: the tone at 0.7. */
class CataloguePresets : public ::testing::Test
{
protected:
    // Prepares the folder the service will serve, and runs while the fixture's members are being
    // initialised, before SetUp(). A real unit saves the preset, so the served file has a valid
    // state; the local copy is then deleted so that a test has to download it.
    static rondivo::test::ServiceFixture::Options catalogue (const juce::File& folder)
    {
        auto options = rondivo::test::ServiceFixture::withSampleCatalogue (folder);
        presetDir.deleteRecursively();
        {
            PresetUnit maker ("Rondivo");
            maker.setTone (statefulTone);
            maker.setMeta ({ { "name", "Stateful" } });
            maker.saveCurrentPreset();
            folder.getChildFile ("files/presets/stateful.fx").replaceWithText (maker.getFileForPreset ("Stateful").loadFileAsString());
        }
        presetDir.deleteRecursively();
        // One tab-separated record whose path, "presets/stateful.fx", names the file written above
        // under "files". It is added before the service is constructed from the returned options.
        folder.getChildFile ("presets.tsv").appendText ("14\t2\tRondivo\tStateful\t0\t8.28\t\t\tpresets/stateful.fx\t-1\t\n");
        return options;
    }

    void SetUp() override
    {
        // If this fails, the test body is skipped but TearDown() still runs, with previousBase
        // empty; that is why TearDown() checks it before restoring the address.
        ASSERT_TRUE (service.isRunning()) << service.problem();
        previousBase = apiBaseAddress();
        setApiBaseAddress (service.baseAddress());
        presetDir.deleteRecursively();
    }

    void TearDown() override
    {
        if (previousBase.isNotEmpty())
            setApiBaseAddress (previousBase);
        presetDir.deleteRecursively();
        downloadDirectory.deleteRecursively();
    }

    // Cuts each log line after its first tab, so the request path stands at the start. The tab at
    // the end of the compared text requires the whole path to match, not just its beginning.
    int downloadRequests() const
    {
        int n = 0;
        for (auto& line : service.requestLogLines())
            if (line.fromFirstOccurrenceOf ("\t", false, false).startsWith ("/presets/download_preset/\t"))
                ++n;
        return n;
    }

    // Differs from the 0.0 a new unit starts with, so reading it back shows that the downloaded
    // state was applied.
    static constexpr float statefulTone = 0.7f;
    // Must stay declared before service: members are initialised in this order, and catalogue()
    // writes into the folder. Destruction runs the other way, so the folder outlives the service
    // using it.
    rondivo::test::TempFolder folder;
    rondivo::test::ServiceFixture service { catalogue (folder.get()) };
    juce::String previousBase;
};
} // namespace

TEST_F (CataloguePresets, AFailedDownloadIsAskedForAgainWhenThePresetIsChosenAgain)
{
    PresetUnit unit ("Rondivo");
    unit.loadPreset ("Ghost");   // the service has no such preset
    // Waits for both the logged request and the cleared pending name. While a name is pending,
    // asking for it again sends nothing, so going on after the first condition alone could lose
    // the second request.
    ASSERT_TRUE (rondivo::test::pumpUntil ([&] { return downloadRequests() == 1 && unit.pendingPresetName.isEmpty(); }, rondivo::test::ServiceFixture::answerWaitMs))
        << "the failed download was never given up on";

    unit.loadPreset ("Ghost");
    EXPECT_TRUE (rondivo::test::pumpUntil ([&] { return downloadRequests() == 2; }, rondivo::test::ServiceFixture::answerWaitMs));
}

TEST_F (CataloguePresets, ADownloadedPresetRestoresTheUnitsParameters)
{
    PresetUnit unit ("Rondivo");
    // Fixes the starting point, so the wait below cannot succeed on a value that was there before
    // the load.
    ASSERT_EQ (unit.tone(), 0.0f);
    unit.loadPreset ("Stateful");
    EXPECT_TRUE (rondivo::test::pumpUntil ([&] { return std::abs (unit.tone() - statefulTone) < 1.0e-5f; }, rondivo::test::ServiceFixture::answerWaitMs))
        << "the tone reads " << unit.tone();
    EXPECT_EQ (unit.getCurrentPresetName(), "Stateful");
}
