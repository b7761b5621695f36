#pragma once

#include "effects/dynamics/DynFilterDisplay.h"
#include "effects/filters/FilterDesignMenus.h"
#include "ui/style/QV_ComboBox.h"
#include "ui/style/QV_Slider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class DynFilterProcessor;

/** The dynamic filter's editor ("tt filter control", 400 x 200): the design family and type
    menus in the top-left corner, a knob per parameter under them, and on the right the response
    display over the output's spectrum.

    Opening the panel shows the design the unit holds; only a menu choice installs one (a single
    swap per choice). Every change message of the unit refreshes the whole panel, so the knobs
    carry the names and ranges of the design parameters they reach and the menus show the
    installed pair.

    Message thread only; the processor outlives the panel. */
class DynAutoFilterUI : public juce::Component,
                        public juce::ComboBox::Listener,
                        public juce::ChangeListener
{
public:
    explicit DynAutoFilterUI (DynFilterProcessor* processor);
    ~DynAutoFilterUI() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }

    void comboBoxChanged (juce::ComboBox* box) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { refreshUI(); }

    /** Fills the type menu with the types of the family the family menu shows. */
    void buildTypeMenu (juce::ComboBox* box);
    /** Installs the design of the menus' pair; nothing when the pair has none. */
    void createFilter();
    /** Knob names and labels, the handle's parameters and the menus follow the unit. */
    void refreshUI();

    /** The type id carried across family changes. */
    int getRememberedTypeId() const noexcept { return menus.getRememberedType(); }

    DynFilterProcessor* const processor;
    std::unique_ptr<DynFilterDisplay> display;
    QV_ComboBox familyBox { "Family" };
    QV_ComboBox typeBox { "Type" };
    juce::OwnedArray<QV_Slider> sliders;

private:
    void addKnob (int index);
    /** Shows the unit's installed family and type without notifying anyone. */
    void showInstalledDesign();

    FilterDesignMenus menus;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynAutoFilterUI)
};
