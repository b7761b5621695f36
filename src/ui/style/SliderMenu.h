#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;
class MidiParam;
class PluginReferencer;
class QV_Slider;

/** The parameter slider's popup menu: MIDI learn, linking to another parameter of the unit that
    built the slider, beat or pitch quantisation with the key, inversion and the parameter editor.
    Ids carry the meaning (see SliderMenuIds). Message thread only. */
namespace SliderMenuIds
{
constexpr int addMidiTrigger = 221, clearShortcuts = 222;
constexpr int invert = 11, openEditor = 12;
constexpr int firstLink = 30000, firstPitchScale = 40000, firstBeatMode = 50000, firstKey = 60000;
/** Learned mappings are listed for information under ids that no table uses. */
constexpr int firstMappingInfo = 70000;
} // namespace SliderMenuIds

namespace Q_Functions
{
/** The pitch-scale menu (pitch true; current is the scale mask in force) or the beat-mode menu
    (pitch false; current is the beat mode in force), the current entry ticked. */
juce::PopupMenu getMenu (int current, bool pitch);

/** Scale masks and beat modes the menus offer, in menu order. */
struct Entry
{
    const char* name;
    int value;
};
const std::vector<Entry>& pitchScales();
const std::vector<Entry>& beatModes();
} // namespace Q_Functions

/** Key names of pitch quantisation, two characters each, C first. */
extern const char* const keyNames[12];

/** The slider's menu as it opens now. */
juce::PopupMenu buildSliderMenu (QV_Slider& slider);

/** Carries out a menu result on the slider (null: nothing). Ids outside the tables, dismissals
    and learned-mapping entries change nothing. */
void myMenuCallback (int result, QV_Slider* slider);

/** What a slider's menu was opened for. A result reaches the slider only while the slider, its
    parameter at the time and the unit or slot that built it all still exist. */
class SliderMenuTarget
{
public:
    explicit SliderMenuTarget (QV_Slider& slider);
    /** The slider when the result may still act on it, else null. */
    QV_Slider* get() const;

private:
    juce::Component::SafePointer<QV_Slider> slider;
    juce::WeakReference<MidiParam> param;
    juce::WeakReference<InternalPlugin> unit;
    juce::WeakReference<PluginReferencer> slot;
    bool hadUnit = false, hadSlot = false;
};

/** Builds the menu and shows it at the mouse; its result goes to myMenuCallback through a
    SliderMenuTarget. */
void showSliderMenu (QV_Slider& slider);
