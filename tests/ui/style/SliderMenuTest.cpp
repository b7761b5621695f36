// The slider's popup menu: its entries, ids and ticks, and what each result does, including
// results that arrive after the slider, its parameter or its unit went.

#include "ui/style/SliderMenu.h"
#include "framework/ChainTestHelpers.h"
#include "ui/editor/Screen.h"
#include "ui/editor/SettingsWindow.h"
#include "ui/style/CustomMenuItem.h"
#include "ui/style/ParameterEditor.h"
#include "ui/style/QV_Slider.h"
#include "ui/style/StyleSheet.h"
#include "ui/MenuInspection.h"

#include <gtest/gtest.h>

using namespace rondivo::test;

namespace
{
/** A unit with four parameters after the base ones, the middle two in named sections. */
class LinkUnit : public InternalPlugin
{
public:
    LinkUnit() : InternalPlugin (stereoEffectBuses())
    {
        // Read before any parameter is added, so first to first + 3 are the indexes of Rate,
        // Depth, Shape and ModAmount, however many parameters the base class brings.
        first = getNumParams();
        for (auto* name : { "Rate", "Depth", "Shape", "ModAmount" })
            addParam (new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f)));
        initParams();
        // Each section starts and ends on the same index, so it holds one parameter. Rate before
        // them and ModAmount after them stay outside any section, which the submenu test needs for
        // its plain entry.
        parameterSections.add ({ first + 1, first + 1, "Motion" });
        parameterSections.add ({ first + 2, first + 2, "Form" });
    }
    // Called from the derived destructor, while this class's overrides are still in place: once
    // this body ends, virtual calls on the object go to the base class.
    ~LinkUnit() override { finishLoadSaveWorker(); }
    const juce::String getName() const override { return "LinkUnit"; }
    void prepareToPlay_internal (double, int) override {}
    void processBlock_internal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::Component* createNativeUI() override { return nullptr; }

    // Index of "Rate" within the unit. The tests add 30000 to it, or to one of the three indexes
    // after it, to form the menu result that links to that parameter.
    int first = 0;
};

// One menu item flattened for comparison. Text, id, flags and colour are copies and may outlive
// the menu; the custom pointer may not.
struct Entry
{
    juce::String text;
    int id;
    bool ticked, header, hasSubMenu;
    juce::Colour colour;
    // Bare pointer to a component that the menu holds, null for an ordinary item. Follow it only
    // while the menu it was read from is alive.
    juce::PopupMenu::CustomComponent* custom;
};

// Reads one level of the menu. The iterator does not descend, so a submenu shows up only as
// hasSubMenu and has to be passed in by itself to see its items. Section headers come back as
// entries too and count in the indexes.
std::vector<Entry> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<Entry> entries;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& i = it.getItem();
        entries.push_back ({ i.text, i.itemID, i.isTicked, i.isSectionHeader, i.subMenu != nullptr, i.colour, i.customComponent.get() });
    }
    return entries;
}

// Keeps the menu's order, so comparing the result with a list checks the order of the entries as
// well as their wording.
juce::StringArray topTexts (const juce::PopupMenu& menu)
{
    juce::StringArray texts;
    for (const auto& e : entriesOf (menu))
        texts.add (e.text);
    return texts;
}

// An empty result means that no entry is in force. Two ticks would give two texts, so comparing
// with a single text also rules out a second tick.
juce::StringArray tickedTexts (const juce::PopupMenu& menu)
{
    juce::StringArray texts;
    for (const auto& e : entriesOf (menu))
        if (e.ticked)
            texts.add (e.text);
    return texts;
}

struct SliderMenus : public ::testing::Test
{
    // Holds the shared object for the whole test, so it is not freed and built anew between one
    // slider and the next. As it is declared before param, it is also destroyed after it.
    juce::SharedResourcePointer<MySharedData> shared;  // the skin
    MidiParam param { "Level", juce::NormalisableRange<float> (0.0f, 1.0f) };

    // The owner is optional. Without one the menu has no Parameter submenu, and a link result from
    // 30000 upwards has nothing to link to.
    std::unique_ptr<QV_Slider> sliderOn (MidiParam& p, ObjectWithParamArray* owner = nullptr)
    {
        auto s = std::make_unique<QV_Slider> (&p);
        s->setBounds (0, 0, 60, 60);
        s->linkOwner = owner;
        return s;
    }

    ~SliderMenus() override
    {
        // Walks a copy of the list, so the loop stays valid if a window takes itself out of
        // activeSettingsWindows while it is being deleted.
        for (auto* w : juce::Array<SettingsWindow*> (activeSettingsWindows))
            delete w;
    }
};
} // namespace

TEST_F (SliderMenus, ScaleAndBeatMenusTickOnlyTheEntryInForce)
{
    // The second argument chooses the scales (true) or the beat modes (false). The first is the
    // value in force, and the entry that carries exactly this value gets the tick.
    const auto scales = Q_Functions::getMenu (1257, true);
    EXPECT_EQ (tickedTexts (scales), juce::StringArray ("min blue"));
    EXPECT_EQ (tickedTexts (Q_Functions::getMenu (669, true)), juce::StringArray ("maj blue"));
    EXPECT_TRUE (tickedTexts (Q_Functions::getMenu (2773, true)).isEmpty()) << "no entry carries the former locrian mask";

    const auto entries = entriesOf (scales);
    ASSERT_EQ (entries.size(), 18u);
    // The expected id is 40000 plus the value that pitchScales() lists under the entry's text, so
    // "min blue" with 1257 must have id 41257. A text the table does not know gives -1, hence
    // 39999, and the check fails with that text in its message.
    for (const auto& e : entries)
        EXPECT_EQ (e.id, 40000 + [&] { for (const auto& s : Q_Functions::pitchScales()) if (e.text == s.name) return s.value; return -1; }()) << e.text;
    EXPECT_EQ (entries[7].id, 41257);
    EXPECT_EQ (entries[13].text, "locrian");
    EXPECT_EQ (entries[13].id, 41387);

    struct Case { int mode; const char* ticked; };
    // Both -1 and 0 count as "none". Mode 9 belongs to no entry, so its null text stands for a
    // menu without a tick.
    const Case beats[] = { { -1, "none" }, { 0, "none" }, { 4, "triplets" }, { 9, nullptr } };
    for (const auto& c : beats)
    {
        const auto menu = Q_Functions::getMenu (c.mode, false);
        EXPECT_EQ (tickedTexts (menu), c.ticked != nullptr ? juce::StringArray (c.ticked) : juce::StringArray()) << c.mode;
        // The six entries are the same for each mode: an unknown one changes the tick, not the
        // list.
        EXPECT_EQ (topTexts (menu), juce::StringArray ("none", "dotted", "straight", "triplets", "common", "all ints"));
    }
    // The id is 50000 plus the mode, not plus the position: "all ints" is entry 5 but mode 6. Mode
    // 1 has no entry, so an id cannot be worked out from an index.
    EXPECT_EQ (entriesOf (Q_Functions::getMenu (0, false))[5].id, 50006);
}

TEST_F (SliderMenus, TheMenuFollowsWhatTheParameterOffers)
{
    auto slider = sliderOn (param);
    auto menu = buildSliderMenu (*slider);
    EXPECT_EQ (topTexts (menu), juce::StringArray ("Midi Learn", "Invert", "Range & Mapping..."))
        << "no owner: no Parameter submenu; nothing to quantise";
    const auto learn = entriesOf (*subMenuOf (menu, "Midi Learn"));
    EXPECT_EQ (learn[0].id, 221);
    EXPECT_EQ (learn[1].id, 222);
    const auto top = entriesOf (menu);
    EXPECT_EQ (top[1].id, 11);
    EXPECT_EQ (top[2].id, 12);
    // Invert is a custom component because it shows a state. Its text is therefore asked of the
    // component as well, and isSelected() tells whether the parameter is inverted.
    auto* invert = dynamic_cast<CustomMenuItem*> (top[1].custom);
    ASSERT_NE (invert, nullptr);
    EXPECT_EQ (invert->getText(), "Invert");
    EXPECT_FALSE (invert->isSelected());

    auto& value = *param.getSharedValue();
    // With only one kind of quantisation on offer the submenu is called plainly "Quantization".
    // Once pitch joins it below, the two are told apart by name and Base Key appears.
    value.setQProps (QuantizeType::beat, juce::NormalisableRange<float> (0.0f, 4.0f));
    EXPECT_TRUE (topTexts (buildSliderMenu (*slider)).contains ("Quantization"));

    value.setQProps (QuantizeType::pitch, juce::NormalisableRange<float> (-12.0f, 12.0f), 1);
    // Key 5 must tick the sixth entry, "F ". The trailing space is part of the entry's text, and
    // the comparison is exact.
    param.setQKey (5);
    menu = buildSliderMenu (*slider);
    EXPECT_EQ (topTexts (menu), juce::StringArray ("Midi Learn", "Beat Quantization", "Pitch Quantization", "Base Key", "Invert", "Range & Mapping..."));
    const auto keys = entriesOf (*subMenuOf (menu, "Base Key"));
    ASSERT_EQ (keys.size(), 12u);
    EXPECT_EQ (keys[3].text, "Eb");
    EXPECT_EQ (keys[3].id, 60003);
    EXPECT_EQ (tickedTexts (*subMenuOf (menu, "Base Key")), juce::StringArray ("F "));
    EXPECT_EQ (keys[2].colour, juce::Colours::lightblue.withRotatedHue (0.04f));

    slider->toggleInverted();
    // The menu owns its custom items: it must outlive the look at one.
    menu = buildSliderMenu (*slider);
    // Invert has moved from index 1 to 4, because the two quantisation submenus and Base Key now
    // come before it.
    auto* selected = dynamic_cast<CustomMenuItem*> (entriesOf (menu)[4].custom);
    ASSERT_NE (selected, nullptr);
    EXPECT_TRUE (selected->isSelected());

    MidiParam crossfade ("crossfade", juce::NormalisableRange<float> (0.0f, 1.0f));
    auto fader = sliderOn (crossfade);
    // The entry is copied out of a menu that is gone at the end of this line, so its custom
    // pointer may be compared with null but not followed. The name "crossfade" gives a plain item
    // with its own wording, under the same id 11.
    const auto hamster = entriesOf (buildSliderMenu (*fader))[1];
    EXPECT_EQ (hamster.text, "Hamster Style (inverted)");
    EXPECT_EQ (hamster.id, 11);
    EXPECT_EQ (hamster.custom, nullptr);
}

TEST_F (SliderMenus, TheParameterSubMenuListsTheOwnersParametersBySection)
{
    LinkUnit unit;
    auto* rate = unit.getControlParameter (unit.first);
    auto slider = sliderOn (*rate, &unit);
    const auto menu = buildSliderMenu (*slider);
    ASSERT_EQ (topTexts (menu)[0], "Parameter");

    const auto links = entriesOf (*subMenuOf (menu, "Parameter"));
    int items = 0;
    juce::StringArray headers;
    for (const auto& e : links)
    {
        if (e.header)
        {
            headers.add (e.text);
            continue;
        }
        // A link id is 30000 plus the parameter's index in its owner: if first were 2, "Depth"
        // would have id 30003. Headers were skipped above because they stand for no parameter.
        const int i = e.id - 30000;
        EXPECT_EQ (e.ticked, i == unit.first) << e.text << ": only the slider's own parameter shares its value";
        EXPECT_EQ (e.text, unit.getParameters()[i]->getName (1024));
        ++items;
    }
    // The base parameters are listed along with the four that LinkUnit adds.
    EXPECT_EQ (items, unit.getNumParams());
    EXPECT_EQ (headers, juce::StringArray ("Motion", "Form"));

    // Entries of a section take the skin's text colour at half saturation, its hue turned by 0.1
    // for the first section and 0.2 for the second.
    const auto base = slider->getLookAndFeel().findColour (skinColour06).withSaturation (0.5f);
    auto colourOf = [&links] (int id) { for (const auto& e : links) if (e.id == id) return e.colour; return juce::Colour(); };
    EXPECT_EQ (colourOf (30000 + unit.first + 1), base.withRotatedHue (0.1f));
    EXPECT_EQ (colourOf (30000 + unit.first + 2), base.withRotatedHue (0.2f));
    // An item given no colour of its own carries the default juce::Colour(), which is transparent
    // black.
    EXPECT_EQ (colourOf (30000 + unit.first), juce::Colour()) << "outside any section: a plain entry";
}

TEST_F (SliderMenus, ResultsLinkQuantiseSetTheKeyInvertAndLearn)
{
    LinkUnit unit;
    auto* rate = unit.getControlParameter (unit.first);
    auto* depth = unit.getControlParameter (unit.first + 1);
    auto* mod = unit.getControlParameter (unit.first + 3);
    auto slider = sliderOn (*rate, &unit);

    myMenuCallback (30000 + unit.first + 1, slider.get());
    // Linking makes both parameters hand out the same value object, not two equal ones, so a
    // change made through either is seen by both.
    EXPECT_EQ (rate->getSharedValue(), depth->getSharedValue());
    EXPECT_EQ (rate->getName (10), "Depth") << "a linked parameter shows the target's name";

    auto modSlider = sliderOn (*mod, &unit);
    myMenuCallback (30000 + unit.first + 2, modSlider.get());
    EXPECT_EQ (mod->getSharedValue(), unit.getControlParameter (unit.first + 2)->getSharedValue());
    EXPECT_EQ (mod->getName (10), "ModAmount") << "a \"Mod\" parameter keeps its own name";

    // The reference stays good through the table below: own has no owner, so no result there can
    // link param to another value.
    auto& value = *param.getSharedValue();
    value.setQProps (QuantizeType::pitch, juce::NormalisableRange<float> (-12.0f, 12.0f), 1);
    value.setQProps (QuantizeType::beat, juce::NormalisableRange<float> (0.0f, 4.0f));
    // Made without an owner on purpose: that is what turns 39999 in the table into a link result
    // with nothing to link to.
    auto own = sliderOn (param);

    // Each result changes at most one thing: what it names, to the value given (-1: nothing).
    struct State
    {
        // The four settings that a result may touch, taken together so that a side effect on
        // another one shows up.
        int scale, beat, key;
        bool inverted;
        bool operator== (const State& o) const { return scale == o.scale && beat == o.beat && key == o.key && inverted == o.inverted; }
    };
    auto now = [&] { return State { value.pitchScale, value.beatMode, value.pitchProps.key, param.isOrientationInverted() }; };
    struct Case { int result; char what; int to; };
    // The letter names the setting that must change: s scale, b beat, k key, i inversion, and a
    // dash for none. The two rows with 11 depend on their order, since each one toggles: the first
    // turns inversion on, the second off again. 60012 is one past 60011, the last of the twelve
    // keys.
    const Case cases[] = {
        { 41257, 's', 1257 },
        { 41387, 's', 1387 },  // locrian
        { 45000, '-', 0 },     // not a scale of the menu
        { 50003, 'b', 3 },
        { 50001, '-', 0 },     // not a mode of the menu
        { 60003, 'k', 3 },
        { 60012, '-', 0 },     // past the keys
        { 11, 'i', 1 },
        { 11, 'i', 0 },
        { 0, '-', 0 },
        { -4, '-', 0 },
        { 39999, '-', 0 },     // a parameter the slider has no owner for
        { 70000, '-', 0 },     // a learned mapping's entry
        { 13, '-', 0 },
    };
    for (const auto& c : cases)
    {
        // Taken anew for each row, because the changes of earlier rows stay in force. A dash row
        // therefore means unchanged since the row before, not back at the defaults.
        const auto before = now();
        myMenuCallback (c.result, own.get());
        const auto after = now();
        switch (c.what)
        {
            case 's': EXPECT_EQ (after.scale, c.to) << c.result; break;
            case 'b': EXPECT_EQ (after.beat, c.to) << c.result; break;
            case 'k': EXPECT_EQ (after.key, c.to) << c.result; EXPECT_EQ (after.scale, before.scale); break;
            case 'i': EXPECT_EQ (after.inverted, c.to == 1) << c.result; EXPECT_TRUE (after.key == before.key && after.scale == before.scale); break;
            default:  EXPECT_TRUE (after == before) << c.result; break;
        }
    }
    // Result 11 would toggle the parameter of a real slider; without a slider the call has to
    // return and do nothing.
    myMenuCallback (11, static_cast<QV_Slider*> (nullptr));

    myMenuCallback (221, own.get());
    EXPECT_TRUE (param.learnArmed);
    // Disarmed by hand, so that the mapping added next does not meet a parameter still waiting to
    // learn.
    param.learnArmed = false;
    MidiMessageParsed mapping (juce::MidiMessage::controllerEvent (1, 7, 10), {});
    param.mapMidiCommand (mapping);
    // One mapping is present at this point, so a count of zero shows that 222 removed it.
    myMenuCallback (222, own.get());
    EXPECT_EQ (param.getNumMappings(), 0);
}

TEST_F (SliderMenus, AStoredFormerLocrianMaskStillQuantisesAsStored)
{
    auto& value = *param.getSharedValue();
    value.setQProps (QuantizeType::pitch, juce::NormalisableRange<float> (-12.0f, 12.0f));
    // The menu has no entry for this value, yet setting it directly must keep it as it is and not
    // swap it for the present locrian.
    value.setPitchQuant (2773);
    EXPECT_EQ (value.pitchScale, 2773);
    // In binary 1387 has bit 1 set and 2773 does not, which agrees with one semitone being moved
    // here and kept below.
    EXPECT_NE (value.quantizeValue (1.0f), 1.0f) << "one semitone is not in the stored scale";
    value.setPitchQuant (1387);
    EXPECT_EQ (value.quantizeValue (1.0f), 1.0f) << "but it is in locrian";
}

TEST_F (SliderMenus, LearnedMappingsOnlyInformEvenWhenThereAreMany)
{
    // Twelve different controllers make twelve separate mappings. Entries counted from 1 would
    // reach 11 and 12, the ids of Invert and "Range & Mapping...", which is why the inversion and
    // the open screens are checked at the end.
    for (int cc = 0; cc < 12; ++cc)
    {
        MidiMessageParsed mapping (juce::MidiMessage::controllerEvent (1, cc, 10), {});
        param.mapMidiCommand (mapping);
    }
    auto slider = sliderOn (param);
    // The temporary menu lives until the end of this statement, long enough for entriesOf to copy
    // the items of its submenu.
    const auto learn = entriesOf (*subMenuOf (buildSliderMenu (*slider), "Midi Learn"));
    int informing = 0;
    for (const auto& e : learn)
    {
        if (e.header || e.id == 221 || e.id == 222)
            continue;
        EXPECT_GE (e.id, SliderMenuIds::firstMappingInfo) << e.text;
        myMenuCallback (e.id, slider.get());
        ++informing;
    }
    EXPECT_EQ (informing, 12);
    EXPECT_EQ (param.getNumMappings(), 12);
    EXPECT_FALSE (param.isOrientationInverted());
    // An absolute count, so it needs earlier tests in the same process to have closed their
    // screens.
    EXPECT_EQ (Screen::liveCount(), 0);
}

TEST_F (SliderMenus, TheEditorEntryOpensTheParameterPanelOnAScreen)
{
    auto slider = sliderOn (param);
    const int before = Screen::liveCount();
    myMenuCallback (SliderMenuIds::openEditor, slider.get());
    ASSERT_EQ (Screen::liveCount(), before + 1);

    ParameterEditor* editor = nullptr;
    auto& desktop = juce::Desktop::getInstance();
    // The callback hands nothing back, so the new screen is looked for among the desktop's
    // components.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* screen = dynamic_cast<Screen*> (desktop.getComponent (i)))
            if (auto* window = dynamic_cast<SettingsWindow*> (screen->getContent()))
            {
                EXPECT_EQ (window->getTitle(), "Parameter");
                editor = dynamic_cast<ParameterEditor*> (window->getContent());
                // The title and the content are read before this. Deleting the screen changes the
                // list being walked, so the loop has to stop at once, and editor may from here on
                // only be compared with null.
                delete screen;
                break;
            }
    EXPECT_NE (editor, nullptr);
    EXPECT_EQ (Screen::liveCount(), before);
}

TEST_F (SliderMenus, AResultAfterTheSliderParameterOrUnitWentDoesNothing)
{
    auto slider = sliderOn (param);
    {
        // Stands for an open menu: it is made while the slider is there and asked again when the
        // result arrives. get() returns the slider only if it still shows what it showed at the
        // start.
        SliderMenuTarget target (*slider);
        EXPECT_EQ (target.get(), slider.get());
        slider.reset();
        EXPECT_EQ (target.get(), nullptr);
    }

    slider = sliderOn (param);
    MidiParam other ("Other", juce::NormalisableRange<float> (0.0f, 1.0f));
    SliderMenuTarget rebound (*slider);
    slider->setMidiParam (&other);
    EXPECT_EQ (rebound.get(), nullptr) << "the slider shows another parameter now";

    auto unit = std::make_unique<LinkUnit>();
    auto owned = sliderOn (*unit->getControlParameter (unit->first), unit.get());
    SliderMenuTarget ownedTarget (*owned);
    EXPECT_EQ (ownedTarget.get(), owned.get());
    owned->setMidiParam (nullptr);  // the unit's editor lets go of the unit's parameter first
    unit.reset();
    // The slider itself is still alive here. Null comes from the loss of the parameter and the
    // unit the menu was opened for.
    EXPECT_EQ (ownedTarget.get(), nullptr);

    EffectsHost chain;
    auto slot = chain.getSlot (0);
    auto slotSlider = sliderOn (*slot->getControlParameter (0), slot.get());
    SliderMenuTarget slotTarget (*slotSlider);
    EXPECT_EQ (slotTarget.get(), slotSlider.get());
    // Letting go and coming back to the same parameter leaves the target valid: what counts is
    // what the slider shows when get() is asked, not what happened in between.
    slotSlider->setMidiParam (nullptr);
    slotSlider->setMidiParam (slot->getControlParameter (0));
    slot->destroyPlugin();  // emptied: the slot and its parameters stay
    EXPECT_EQ (slotTarget.get(), slotSlider.get());
}
