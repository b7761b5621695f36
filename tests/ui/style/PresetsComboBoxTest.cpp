// The preset picker on a real internal unit with preset files in the test home, on a processor
// with programs, and on an effect slot.

#include "ui/style/PresetsComboBox.h"
#include "framework/ChainTestHelpers.h"
#include "framework/globals.h"
#include "support/BareProcessor.h"
#include "support/PaintProbe.h"
#include "ui/MenuInspection.h"

#include <gtest/gtest.h>

using namespace rondivo::test;

namespace
{
/** A unit whose preset loads are recorded instead of carried out. */
class PickerUnit : public InternalPlugin
{
public:
    explicit PickerUnit (juce::String unitName) : InternalPlugin (stereoEffectBuses()), name (std::move (unitName)) {}
    // The worker is finished here rather than left to the base class: once this destructor is
    // done, `name`, `requested` and the overrides above are gone, and a worker still running could
    // call into them.
    ~PickerUnit() override { finishLoadSaveWorker(); }
    const juce::String getName() const override { return name; }
    void prepareToPlay_internal (double, int) override {}
    void processBlock_internal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::Component* createNativeUI() override { return nullptr; }
    // Keeps the names in call order, so a test can tell which menu choices got through and how
    // often.
    void loadPreset (juce::String preset, bool) override { requested.add (preset); }

    /** Writes preset files (paths relative to the unit folder) named after their files. */
    void writePresets (std::initializer_list<const char*> paths)
    {
        for (auto* path : paths)
        {
            const auto file = getUnitPresetFolder().getChildFile (path);
            // The file write does not create missing folders, so "Bass/Deep.fx" needs Bass made
            // first. For a loose file the parent is the unit folder itself.
            file.getParentDirectory().createDirectory();
            // "Bass/Deep.fx" becomes a preset named Deep, the text the tests look up in menus and
            // in presetNames. The name goes in unescaped, so paths passed here must not hold
            // quotes or other XML characters.
            file.replaceWithText ("<Preset name=\"" + file.getFileNameWithoutExtension() + "\"/>");
        }
    }

    const juce::String name;
    juce::StringArray requested;
};

/** A hosted plug-in's stand-in with three programs, the second one unnamed. */
class ProgramsInstance : public BareProcessor<juce::AudioPluginInstance>
{
public:
    ProgramsInstance() : BareProcessor (BusesProperties().withOutput ("Out", juce::AudioChannelSet::stereo(), true)) {}
    void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = "Programs"; }
    const juce::String getName() const override { return "Programs"; }
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    bool producesMidi() const override { return false; }
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
    int getNumPrograms() override { return names.size(); }
    int getCurrentProgram() override { return current; }
    void setCurrentProgram (int p) override { current = p; }
    const juce::String getProgramName (int p) override { return names[p]; }

    juce::StringArray names { "Init", "", "Lead" };
    // Starts on the unnamed program, index 1, so a test can see both an empty box text and whether
    // a choice of row 3 moved it to index 2.
    int current = 1;
};

struct MenuRow
{
    juce::String text;
    int id;
    bool ticked;
};

// Copies the rows of one level only: the iterator does not descend unless asked to, so a pack
// shows up as a single row and its presets need a call on the sub menu itself.
std::vector<MenuRow> rowsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuRow> rows;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        rows.push_back ({ it.getItem().text, it.getItem().itemID, it.getItem().isTicked });
    return rows;
}

juce::StringArray subMenuNames (const juce::PopupMenu& menu)
{
    juce::StringArray names;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().subMenu != nullptr)
            names.add (it.getItem().text);
    return names;
}

struct PresetPicker : public ::testing::Test
{
    // Cleared before as well as after, because a run that was cut short leaves its files behind
    // and they could show up as extra packs.
    void SetUp() override { presetDir.deleteRecursively(); }
    void TearDown() override
    {
        shared.shared->debugViewShown = false;
        // The test's own unit and box are destroyed by now; messages they left queued get to run
        // before the folder is removed.
        pumpMessages (30);
        presetDir.deleteRecursively();
    }

    SharedWithNativeEffects shared;
};
} // namespace

TEST_F (PresetPicker, PacksBecomeSubMenusAndLoosePresetsGoUnderNoPack)
{
    PickerUnit unit ("PickerPacks");
    unit.writePresets ({ "Bass/Deep.fx", "Bass/Acid.fx", "Loose.fx" });
    PresetsComboBox box (&unit);

    EXPECT_TRUE (unit.presetsListed);
    EXPECT_EQ (subMenuNames (box.getMenu()), juce::StringArray ("Bass", "No Pack"));

    const auto* bass = subMenuOf (box.getMenu(), "Bass");
    ASSERT_NE (bass, nullptr);
    const auto rows = rowsOf (*bass);
    ASSERT_EQ (rows.size(), 2u);
    for (const auto& row : rows)
    {
        // Ids are one above the index in presetNames, so index 0 gives id 1. A name missing from
        // the list would give -1 + 1 = 0, which is why the next check demands more than 0.
        EXPECT_EQ (row.id, unit.presetNames.indexOf (row.text, true) + 1) << row.text;
        EXPECT_GT (row.id, 0);
    }
    for (juce::PopupMenu::MenuItemIterator it (*bass); it.next();)
    {
        auto* item = dynamic_cast<PresetMenuItem*> (it.getItem().customComponent.get());
        ASSERT_NE (item, nullptr);
        EXPECT_EQ (item->getMetaData()["name"].toString(), it.getItem().text);
    }
    EXPECT_EQ (rowsOf (*subMenuOf (box.getMenu(), "No Pack")).front().text, "Loose");
}

TEST_F (PresetPicker, OnlyLoosePresetsGiveAnEmptyMenuAndUnlistedFilesAnEmptySubMenu)
{
    PickerUnit unit ("PickerLoose");
    unit.writePresets ({ "One.fx", "Two.fx" });
    PresetsComboBox box (&unit);
    // "No Pack" appears beside a real pack, as in the test above; without a pack folder there is
    // no sub menu and no row.
    EXPECT_TRUE (rowsOf (box.getMenu()).empty());

    // Files that arrive after the lists were built are not offered until the unit lists them.
    unit.writePresets ({ "Late/Newcomer.fx" });
    // The rebuilt menu picks up the new folder at once, but its rows depend on the unit's list,
    // which still lacks Newcomer, so the sub menu stays empty.
    box.refreshUI();
    const auto* late = subMenuOf (box.getMenu(), "Late");
    ASSERT_NE (late, nullptr);
    EXPECT_TRUE (rowsOf (*late).empty());
}

TEST_F (PresetPicker, TheTextShowsTheCurrentPresetDirtinessAndDebugVersion)
{
    PickerUnit unit ("PickerText");
    unit.writePresets ({ "Pads/Pad.fx" });
    unit.meta.setProperty ("name", "Pad", nullptr);
    unit.meta.setProperty ("product_version", "8.28", nullptr);
    unit.setDirty (false);
    PresetsComboBox box (&unit);
    EXPECT_EQ (box.getText(), "Pad");

    unit.setDirty (true);  // the unit's change message refreshes the box
    // Change messages are delivered by the message loop, so the text is polled while messages are
    // pumped; an immediate comparison could still see the old text.
    EXPECT_TRUE (pumpUntil ([&] { return box.getText() == "*Pad*"; })) << box.getText();
    unit.setDirty (false);
    EXPECT_TRUE (pumpUntil ([&] { return box.getText() == "Pad"; })) << box.getText();

    shared.shared->debugViewShown = true;
    box.refreshUI();
    EXPECT_EQ (box.getText(), "Pad - 8.28");
    PresetMenuItem row (juce::ValueTree ("Preset").setProperty ("name", "Pad", nullptr).setProperty ("product_version", "8.28", nullptr));
    EXPECT_EQ (row.rowText(), "Pad : 8.28");

    // A dirty name is drawn in another hue than the clean one.
    box.setSize (200, 30);
    auto drawn = [&box] { return paintInto (200, 30, [&box] (juce::Graphics& g) { box.paint (g); }); };
    const auto clean = drawn();
    unit.setDirty (true);
    box.refreshUI();
    EXPECT_FALSE (samePixels (clean, drawn()));
}

TEST_F (PresetPicker, AChoiceLoadsThatPresetOnlyWhileTheSameUnitIsShown)
{
    PickerUnit unit ("PickerChoice");
    unit.writePresets ({ "Keys/Alpha.fx", "Keys/Beta.fx" });
    PresetsComboBox box (&unit);
    const int beta = unit.presetNames.indexOf ("Beta") + 1;

    // 0 is what a menu returns when it is dismissed, -1 lies below the ids and 99 beyond the two
    // presets; none of them may reach loadPreset.
    for (int result : { 0, -1, 99 })
        PresetsComboBox::myPopupCallback (result, &box);
    PresetsComboBox::myPopupCallback (beta, nullptr);
    EXPECT_TRUE (unit.requested.isEmpty());

    PresetsComboBox::myPopupCallback (beta, &box);
    EXPECT_EQ (unit.requested, juce::StringArray ("Beta"));
}

TEST_F (PresetPicker, AHostedPluginListsItsProgramsAndTicksTheCurrentOne)
{
    ProgramsInstance programs;
    PresetsComboBox box (&programs);
    EXPECT_TRUE (box.isEnabled());
    EXPECT_TRUE (box.getText().isEmpty()) << "the current program has no name";

    const auto rows = rowsOf (box.getMenu());
    ASSERT_EQ (rows.size(), 3u);
    EXPECT_EQ (rows[0].text, "Init");
    EXPECT_EQ (rows[1].text, "program");
    EXPECT_EQ (rows[2].text, "Lead");
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (rows[(size_t) i].id, i + 1);
        EXPECT_EQ (rows[(size_t) i].ticked, i == 1);
    }

    // Row id 3 is program index 2, "Lead"; the id 4 below would be index 3, one past the last.
    PresetsComboBox::myPopupCallback (3, &box);
    EXPECT_EQ (programs.current, 2);
    PresetsComboBox::myPopupCallback (4, &box);  // past the programs
    EXPECT_EQ (programs.current, 2);

    // The host's change notice is posted and refreshes the box.
    programs.updateHostDisplay();
    ASSERT_TRUE (pumpUntil ([&] { return box.getText() == "Lead"; }));
}

TEST_F (PresetPicker, NothingToChooseDrawsTheBoxFaintAndDisabledUntilTheUnitListsPresets)
{
    PickerUnit unit ("PickerEmpty");
    PresetsComboBox box (&unit);
    box.setSize (200, 100);
    EXPECT_TRUE (rowsOf (box.getMenu()).empty());
    EXPECT_FALSE (box.isEnabled()) << "a box that shows presets it cannot offer must not look pressable: " << box.getText();
    const auto faint = paintInto (200, 100, [&] (juce::Graphics& g) { box.paint (g); });

    // A preset saved into a pack: the unit lists it, announces it, and the box offers it.
    unit.writePresets ({ "Bass/Deep.fx" });
    unit.refreshPresetsTree (true);
    ASSERT_TRUE (pumpUntil ([&] { return box.isEnabled() && box.getMenu().getNumItems() > 0; }));
    EXPECT_EQ (subMenuNames (box.getMenu()), juce::StringArray ("Bass"));
    EXPECT_FALSE (samePixels (faint, paintInto (200, 100, [&] (juce::Graphics& g) { box.paint (g); })));

    // A hosted plug-in without programs has nothing to offer either; one with programs does,
    // even when the current one has no name (covered above).
    ProgramsInstance none;
    // With no names the program count is 0, although `current` still says 1.
    none.names.clear();
    EXPECT_FALSE (PresetsComboBox (&none).isEnabled());
}

TEST_F (PresetPicker, AnEmptySlotDisablesTheBoxAndAChoiceAfterTheSlotEmptiedDoesNothing)
{
    EffectsHost chain;
    auto slot = chain.getSlot (0);
    PresetsComboBox box (slot.get());
    EXPECT_FALSE (box.isEnabled());
    EXPECT_TRUE (rowsOf (box.getMenu()).empty());

    box.setSize (200, 150);
    // The requested 150 is cut to 100, so the pictures below are painted at the height the box
    // really has.
    EXPECT_EQ (box.getHeight(), 100);
    const auto faint = paintInto (200, 100, [&] (juce::Graphics& g) { box.paint (g); });
    EXPECT_GT (paintedPixels (faint), 0);

    auto* programs = new ProgramsInstance();
    slot->effect->setPlugin (programs);
    box.refreshUI();
    EXPECT_TRUE (box.isEnabled());
    ASSERT_EQ (rowsOf (box.getMenu()).size(), 3u);
    EXPECT_FALSE (samePixels (faint, paintInto (200, 100, [&] (juce::Graphics& g) { box.paint (g); })));

    slot->destroyPlugin();  // emptied while the menu is open
    PresetsComboBox::myPopupCallback (3, &box);
    // Comes after the callback on purpose: until this refresh the box still has the menu of the
    // removed plug-in, which is the state being tested.
    box.refreshUI();
    EXPECT_FALSE (box.isEnabled());

    // Another plug-in in the slot does not take a choice made from the old one's menu.
    auto* stale = new ProgramsInstance();
    // The box is refreshed on this first instance, so its menu belongs to it. `stale` then
    // replaces it without a refresh, and choice 3 comes from the older menu: `stale` must stay at
    // program 1 instead of moving to 2.
    slot->effect->setPlugin (new ProgramsInstance());
    box.refreshUI();
    auto* current = dynamic_cast<ProgramsInstance*> (slot->effect->getInstance());
    ASSERT_NE (current, nullptr);
    slot->effect->setPlugin (stale);
    PresetsComboBox::myPopupCallback (3, &box);
    EXPECT_EQ (stale->current, 1);
}

TEST_F (PresetPicker, FreePresetsAreTintedGreen)
{
    PresetMenuItem free (juce::ValueTree ("Preset").setProperty ("name", "Gift", nullptr).setProperty ("price", 0, nullptr));
    PresetMenuItem priced (juce::ValueTree ("Preset").setProperty ("name", "Sold", nullptr).setProperty ("price", 3, nullptr));
    // Reading a missing property as a number gives 0, so this row checks that having no price at
    // all is not taken for a price of 0.
    PresetMenuItem unpriced (juce::ValueTree ("Preset").setProperty ("name", "Plain", nullptr));

    const juce::Point<int> at (10, 10);
    // Compares how far green exceeds red rather than green alone: white text has full green too,
    // yet its difference is 0.
    EXPECT_GT (free.textColour (at).getFloatGreen() - free.textColour (at).getFloatRed(),
               unpriced.textColour (at).getFloatGreen() - unpriced.textColour (at).getFloatRed());
    EXPECT_EQ (priced.textColour (at), unpriced.textColour (at));

    int w = 0, h = 0;
    free.getIdealSize (w, h);
    EXPECT_EQ (w, 170);
    EXPECT_EQ (h, 20);
}
