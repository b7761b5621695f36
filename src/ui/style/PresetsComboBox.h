#pragma once

#include "framework/MySharedData.h"
#include "ui/style/ColorShiftingComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

class InternalPlugin;
class PluginReferencer;

/** Shows the current preset of one unit and offers the unit's presets, one sub-menu per pack
    (internal units), or the hosted plug-in's programs (effect slots holding another plug-in).

    Two forms: the header's, bound to a processor; the effect row's, bound to an effect slot,
    whose loaded effect is the unit shown. Without a unit the box is disabled and shows its
    placeholder faintly. Never higher than half its width. Message thread only; processor
    notifications from other threads are posted to it.
*/
class PresetsComboBox : public ColorShiftingComponent,
                        public juce::AudioProcessorListener,
                        public juce::ChangeListener
{
public:
    /** Header form: bound to a processor (null: no unit). */
    explicit PresetsComboBox (juce::AudioProcessor* processor);
    /** Effect-row form: bound to a slot, following the effect loaded in it. */
    explicit PresetsComboBox (PluginReferencer* slot);
    ~PresetsComboBox() override;

    /** Rebuilds the text and the menu from the unit shown. */
    void refreshUI();

    /** Carries out a menu result for the unit that was shown when the menu opened: a preset index
        + 1 (internal unit) or a program + 1 (hosted plug-in). Nothing for a dismissed menu, a gone
        box, a unit that changed or went meanwhile, or an id outside the lists. */
    static void myPopupCallback (int result, PresetsComboBox* box);

    const juce::PopupMenu& getMenu() const noexcept { return menu; }
    const juce::String& getText() const noexcept { return text; }
    /** Shows the stored menu next to the box (what a press does). */
    void showMenu();
    juce::PopupMenu::Options menuOptions();

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    /** What the box shows without a unit, or while its unit has no preset name. */
    static constexpr const char* placeholder = " presets ";

private:
    class PostedRefresh;

    /** The unit shown now: the processor, else the instance in the slot's effect (call under the
        slot effect's lock). */
    juce::AudioProcessor* findUnit() const;
    void refreshInternal (InternalPlugin& unit);
    void refreshHosted (juce::AudioProcessor& unit);

    juce::PopupMenu menu;
    juce::AudioProcessor* processor = nullptr;
    juce::WeakReference<InternalPlugin> internalProcessor;
    bool processorIsInternal = false;
    juce::WeakReference<PluginReferencer> slot;
    juce::String text;
    juce::SharedResourcePointer<MySharedData> sharedData;
    /** The unit the current menu was built for; a result for another one is dropped. */
    const void* menuUnit = nullptr;
    std::unique_ptr<PostedRefresh> postedRefresh;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetsComboBox)
};

/** One preset row of the preset picker's menu: the preset's name (and its product version while
    the debug view is on) on a dark background, tinted green for a free preset. */
class PresetMenuItem : public juce::PopupMenu::CustomComponent,
                       public juce::ValueTree::Listener
{
public:
    explicit PresetMenuItem (juce::ValueTree presetMetaData);
    ~PresetMenuItem() override;

    void getIdealSize (int& idealWidth, int& idealHeight) override;
    void paint (juce::Graphics&) override;

    /** The row's colour at a screen position (before darkening for the background). */
    juce::Colour textColour (juce::Point<int> screenPosition) const;
    juce::String rowText() const;

    const juce::ValueTree& getMetaData() const noexcept { return metaData; }

    static constexpr int idealWidth = 170, idealHeight = 20;

private:
    juce::ValueTree metaData;
    juce::SharedResourcePointer<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetMenuItem)
};
