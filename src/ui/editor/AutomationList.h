#pragma once

#include "framework/InternalPlugin.h"
#include "params/ParameterAutomator.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The automation panel's list: one row per automated parameter of a unit, by display name, in
    the order they were switched on, with an add button that offers every parameter of the unit.

    Rows are matched to parameters by name (the first parameter in host order with that display
    name). The unit and the selected automator are held weakly: a unit that has gone empties the
    list at the next switch, an automator that has gone reads as none. Message thread only. */
class AutomationList : public juce::ListBoxModel,
                       public juce::ListBox,
                       public juce::ChangeBroadcaster,
                       public juce::ChangeListener,
                       public juce::Button::Listener
{
public:
    AutomationList();
    ~AutomationList() override;

    /** Follows another unit (null: none), listing its automated parameters in host order;
        every parameter without an automator gets a stopped one. */
    void followUnit (InternalPlugin* unit);

    /** Switches the automation of the unit's parameter index on or off and updates the rows;
        the third argument is not used. */
    void setAutomating (int index, bool on, bool unused = false);

    /** The automator of the selected row, or null (none selected, or it has gone). */
    ParameterAutomator* getSelectedAutomator() const { return selectedAutomator.get(); }

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void deleteKeyPressed (int lastRowSelected) override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** The add menu as it would open now (item id = parameter index + 1). */
    juce::PopupMenu buildAddMenu();
    /** Result of the add menu: switches parameter result - 1 on and selects the last row. */
    static void myMenuCallback (int result, AutomationList* list);

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    juce::StringArray automatedNames;
    juce::DrawableButton addButton { "add", juce::DrawableButton::ImageFitted };
    juce::WeakReference<ParameterAutomator> selectedAutomator;
    int selectedRow = -1;
    juce::WeakReference<InternalPlugin> unitRef;

    /** Side of the add button, and its gap from the right edge and below the last row. */
    static constexpr int addButtonSize = 15, addButtonRightGap = 19, addButtonGap = 4;
    /** Narrower lists paint no list background. */
    static constexpr int minPaintWidth = 50;

private:
    /** The unit's parameters in host order (none without a live unit). */
    juce::Array<MidiParam*> unitParams() const;
    /** The first parameter whose display name is that of row, or null. */
    MidiParam* paramForRow (int row) const;
    void refreshRows();
    /** setAutomating for every parameter of the unit, by its automator's state. */
    void followParameters();

    /** Set while many switches are made in a row: the rows are refreshed once after them. */
    bool batching = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AutomationList)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutomationList)
};
