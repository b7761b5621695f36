/*
 * Builds a slider's context menu and carries out the entry chosen from it. Links, scales, beat
 * modes and keys get ids made of a range's first id plus an index or value, and myMenuCallback
 * subtracts the same base to recover it, so builder and callback must change together. The menu is
 * shown asynchronously: showSliderMenu captures a SliderMenuTarget, which hands back the slider
 * only if it and what it referred to are still in place when the answer comes.
 */
#include "ui/style/SliderMenu.h"

#include "framework/InternalPlugin.h"
#include "framework/PluginEffects.h"
#include "ui/editor/Screen.h"
#include "ui/style/CustomMenuItem.h"
#include "ui/style/ParameterEditor.h"
#include "ui/style/QV_Slider.h"
#include "ui/style/SkinColours.h"
#include "ui/style/StyleSheet.h"

using namespace SliderMenuIds;

// Indexed by the key number that keySubMenu compares with pitchProps.key, so 0 is C and 11 is B.
const char* const keyNames[12] = { "C ", "C#", "D ", "Eb", "E ", "F ", "F#", "G ", "Ab", "A ", "Bb", "B " };

namespace
{
/** Link groups step in hue, keys too; link entries are half saturated. */
constexpr float groupHueStep = 0.1f, keyHueStep = 0.02f, linkSaturation = 0.5f;
constexpr int numKeys = 12;
/** Linked parameters take the target's name, unless theirs starts with this. */
const juce::String keepNamePrefix { "Mod" };

// Picks an icon by pointer to member from the slider's skin, or null when its look-and-feel is not
// a StyleSheet. The result points into the skin and must not outlive it.
const juce::DrawablePath* skinIcon (QV_Slider& slider, juce::DrawablePath StyleSheet::*icon)
{
    if (auto* skin = dynamic_cast<StyleSheet*> (&slider.getLookAndFeel()))
        return &(skin->*icon);
    return nullptr;
}

// A submenu takes ownership of its icon, so it gets a copy and the skin keeps its own. Null,
// meaning no icon, passes through.
std::unique_ptr<juce::Drawable> iconCopy (QV_Slider& slider, juce::DrawablePath StyleSheet::*icon)
{
    if (auto* path = skinIcon (slider, icon))
        return path->createCopy();
    return nullptr;
}

// Keeps myMenuCallback from applying an id that falls inside a range but belongs to no entry, such
// as beat mode 1.
bool contains (const std::vector<Q_Functions::Entry>& table, int value)
{
    return std::any_of (table.begin(), table.end(), [value] (const auto& e) { return e.value == value; });
}

/** The learn menu with the mapping entries moved to ids no table uses: they only inform. */
juce::PopupMenu learnSubMenu (MidiParam& param)
{
    juce::PopupMenu menu;
    int info = firstMappingInfo;
    const auto learnMenu = param.getMidiLearnMenu();  // the iterator only refers to it
    for (juce::PopupMenu::MenuItemIterator it (learnMenu); it.next();)
    {
        // Only the two commands keep their ids, since those are the ones myMenuCallback acts on;
        // other entries are rebuilt as green text.
        const auto& item = it.getItem();
        if (item.isSectionHeader)
            menu.addSectionHeader (item.text);
        else if (item.itemID == addMidiTrigger || item.itemID == clearShortcuts)
            menu.addItem (item.itemID, item.text);
        else
            menu.addColouredItem (info++, item.text, juce::Colours::green);
    }
    return menu;
}

/** The name of the range of named parameter sections holding i (the last match wins). */
juce::String sectionNameFor (const InternalPlugin& unit, int i)
{
    juce::String name;
    // Both ends of a section are inclusive. An index in no section leaves the name empty, which
    // linkSubMenu takes as ungrouped.
    for (const auto& s : unit.parameterSections)
        if (i >= s.firstIndex && i <= s.lastIndex)
            name = s.name;
    return name;
}

// Prefers the hosted parameter's own name at nearly full length; an index outside the hosted list
// falls back to the control parameter's name, cut to 10.
juce::String hostNameOf (InternalPlugin& unit, int i, MidiParam& p)
{
    const auto& hosted = unit.getParameters();
    if (juce::isPositiveAndBelow (i, hosted.size()))
        return hosted[i]->getName (1024);
    return p.getName (10);
}

// Lists the owner's parameters as link targets. Without an owner, the menu is empty and
// buildSliderMenu leaves it out.
juce::PopupMenu linkSubMenu (QV_Slider& slider, MidiParam& param)
{
    juce::PopupMenu menu;
    auto* owner = slider.linkOwner;
    if (owner == nullptr)
        return menu;

    auto* unit = dynamic_cast<InternalPlugin*> (owner);
    const auto base = slider.getLookAndFeel().findColour (skinColour06).withSaturation (linkSaturation);
    juce::String previousSection;
    int group = 0;

    for (int i = 0; i < owner->getNumParams(); ++i)
    {
        auto* p = owner->getControlParameter (i);
        if (p == nullptr)
            continue;
        // Linked parameters share one value object, so identity is compared, not the current
        // number; two parameters that merely stand at the same value are not ticked.
        const bool linked = p->getSharedValue() == param.getSharedValue();

        if (unit == nullptr)
        {
            // The id carries the owner's index i, and skipped null parameters still use up theirs,
            // so myMenuCallback can pass the difference straight to getControlParameter.
            menu.addItem (firstLink + i, p->getName (10), true, linked);
            continue;
        }

        const auto section = sectionNameFor (*unit, i);
        const auto text = hostNameOf (*unit, i, *p);
        if (section.isEmpty())
        {
            menu.addItem (firstLink + i, text, true, linked);
        }
        else
        {
            // A header is added when the section changes from the previous listed parameter. A
            // section interrupted by ungrouped parameters therefore gets a second header and a new
            // hue.
            if (section != previousSection)
            {
                menu.addSectionHeader (section);
                ++group;
            }
            // The group count is raised before use, so the first section is turned by 0.1, the
            // second by 0.2, and the eleventh has the first one's hue again.
            menu.addColouredItem (firstLink + i, text, base.withRotatedHue ((float) group * groupHueStep), true, linked);
        }
        previousSection = section;
    }
    return menu;
}

juce::PopupMenu keySubMenu (const ParameterValueObject& value)
{
    juce::PopupMenu menu;
    for (int k = 0; k < numKeys; ++k)
        menu.addColouredItem (firstKey + k, keyNames[k], juce::Colours::lightblue.withRotatedHue (keyHueStep * (float) k),
                              true, value.pitchProps.key == k);
    return menu;
}

void openParameterEditor (MidiParam& param)
{
    Screen::show (new ParameterEditor (&param), "Parameter");
}
} // namespace

//==============================================================================
namespace Q_Functions
{
// Each value is a 12-bit mask with bit n standing for semitone n above the base key: major is 1 +
// 4 + 16 + 32 + 128 + 512 + 2048 = 2741, semitones 0 2 4 5 7 9 11. The mask is also the offset of
// the menu id, so the pitch range must have room for 4095.
const std::vector<Entry>& pitchScales()
{
    static const std::vector<Entry> scales {
        { "none", 1 }, { "semis", 4095 }, { "major", 2741 }, { "minor", 1453 }, { "maj pent", 661 },
        { "min pent", 1193 }, { "maj blue", 669 }, { "min blue", 1257 }, { "spanish", 1459 }, { "gypsy", 2483 },
        { "mixolydian", 1717 }, { "dorian", 1709 }, { "phrygian", 1451 },
        // Semitones 0 1 3 5 6 8 10. Values saved with the former mask 2773 keep quantising by it.
        { "locrian", 1387 },
        { "whole tone", 1365 }, { "diminished", 2925 }, { "half Dim", 1755 }, { "Mel Minor Asc", 2733 },
    };
    return scales;
}

// The values are offsets within the beat id range as well as the modes passed to setBeatQuant; 1
// is not used.
const std::vector<Entry>& beatModes()
{
    static const std::vector<Entry> modes {
        { "none", 0 }, { "dotted", 2 }, { "straight", 3 }, { "triplets", 4 }, { "common", 5 }, { "all ints", 6 },
    };
    return modes;
}

juce::PopupMenu getMenu (int current, bool pitch)
{
    juce::PopupMenu menu;
    const int firstId = pitch ? firstPitchScale : firstBeatMode;
    for (const auto& e : pitch ? pitchScales() : beatModes())
    {
        // For beats, zero and negative modes both tick "none". A pitch mask that is not in the
        // table, such as 2773, ticks nothing.
        const bool ticked = pitch ? current == e.value : (e.value == 0 ? current <= 0 : current == e.value);
        menu.addItem (firstId + e.value, e.name, true, ticked);
    }
    return menu;
}
} // namespace Q_Functions

//==============================================================================
juce::PopupMenu buildSliderMenu (QV_Slider& slider)
{
    juce::PopupMenu menu;
    auto* param = slider.getMidiParam();
    if (param == nullptr)
        return menu;
    const auto& value = *param->getSharedValue();

    const auto links = linkSubMenu (slider, *param);
    // The label names the kind of quantization only when both kinds are offered below; a slider
    // with one of them just says "Quantization".
    if (links.getNumItems() > 0)
        menu.addSubMenu ("Parameter", links, true, iconCopy (slider, &StyleSheet::skinIcon72));
    menu.addSubMenu ("Midi Learn", learnSubMenu (*param), true, iconCopy (slider, &StyleSheet::skinIcon51));

    const bool beat = value.beatProps.isAvailable, pitch = value.pitchProps.isAvailable;
    if (beat)
        menu.addSubMenu (pitch ? "Beat Quantization" : "Quantization", Q_Functions::getMenu (value.beatMode, false),
                         true, iconCopy (slider, &StyleSheet::skinIcon53));
    if (pitch)
    {
        menu.addSubMenu (beat ? "Pitch Quantization" : "Quantization", Q_Functions::getMenu (value.pitchScale, true),
                         true, iconCopy (slider, &StyleSheet::skinIcon53));
        if (value.pitchProps.keySelectable)
            menu.addSubMenu ("Base Key", keySubMenu (value));
    }

    // Both forms of this entry carry the id invert, so the callback treats them alike; the
    // crossfade slider only gets another wording and a plain tick.
    const bool inverted = param->isOrientationInverted();
    if (slider.getName().equalsIgnoreCase ("Crossfade"))
        menu.addItem (invert, "Hamster Style (inverted)", true, inverted);
    else
        menu.addCustomItem (invert, std::make_unique<CustomMenuItem> (skinIcon (slider, &StyleSheet::skinIcon32), "Invert", inverted ? 1 : 0),
                            nullptr, "Invert");

    menu.addItem (openEditor, "Range & Mapping...");
    return menu;
}

void myMenuCallback (int result, QV_Slider* slider)
{
    // The result is 0 when the menu is dismissed, and the slider is null when
    // SliderMenuTarget::get found its target gone.
    if (result < 1 || slider == nullptr)
        return;
    auto* param = slider->getMidiParam();
    if (param == nullptr)
        return;
    // This is the object linked parameters share, so a quantization set through it applies to them
    // too.
    auto& value = *param->getSharedValue();

    if (result == clearShortcuts)
    {
        param->clearMap();
    }
    else if (result == addMidiTrigger)
    {
        param->mapNextMidi();
    }
    else if (result >= firstLink && result < firstPitchScale)
    {
        // The owner is asked again for the parameter at that index, as the menu kept only the
        // number; a null answer ends the call with nothing changed.
        auto* owner = slider->linkOwner;
        auto* target = owner != nullptr ? owner->getControlParameter (result - firstLink) : nullptr;
        if (target == nullptr)
            return;
        // A parameter whose name starts with "Mod" passes false and keeps its name; others take
        // the target's.
        param->linkToParam (target, ! param->getName (100).startsWith (keepNamePrefix));
        slider->refreshUI();
    }
    else if (result >= firstPitchScale && result < firstBeatMode)
    {
        if (! contains (Q_Functions::pitchScales(), result - firstPitchScale))
            return;
        value.setPitchQuant (result - firstPitchScale);
        slider->refreshUI();
    }
    else if (result >= firstBeatMode && result < firstKey)
    {
        if (! contains (Q_Functions::beatModes(), result - firstBeatMode))
            return;
        value.setBeatQuant (result - firstBeatMode);
        slider->refreshUI();
    }
    else if (result >= firstKey && result < firstKey + numKeys)
    {
        param->setQKey (result - firstKey);
    }
    else if (result == openEditor)
    {
        // The single ids openEditor and invert are tested after the ranges, so they must lie
        // outside them or a range branch would take them first.
        openParameterEditor (*param);
    }
    else if (result == invert)
    {
        slider->toggleInverted();
    }
}

//==============================================================================
SliderMenuTarget::SliderMenuTarget (QV_Slider& s)
    : slider (&s), param (s.getMidiParam())
{
    if (auto* u = dynamic_cast<InternalPlugin*> (s.linkOwner))
    {
        // The flag records that there was a unit at the start, so that get can tell one since
        // deleted from an owner that never was one.
        unit = u;
        hadUnit = true;
    }
    if (auto* r = dynamic_cast<PluginReferencer*> (s.linkOwner))
    {
        slot = r;
        hadSlot = true;
    }
}

QV_Slider* SliderMenuTarget::get() const
{
    // The slider must still exist and still control the same parameter; otherwise the choice would
    // be applied to something the menu was not built for.
    auto* s = slider.getComponent();
    if (s == nullptr || param == nullptr || s->getMidiParam() != param.get())
        return nullptr;
    // A unit or slot that has gone would leave the slider's linkOwner pointing at a deleted
    // object, which the link branch of myMenuCallback would then call.
    if ((hadUnit && unit == nullptr) || (hadSlot && slot == nullptr))
        return nullptr;
    return s;
}

void showSliderMenu (QV_Slider& slider)
{
    // Captured by value before the menu opens, and resolved by get only once a choice arrives,
    // because the slider may be deleted in between.
    SliderMenuTarget target (slider);
    buildSliderMenu (slider).showMenuAsync (juce::PopupMenu::Options(),
                                            [target] (int result) { myMenuCallback (result, target.get()); });
}
