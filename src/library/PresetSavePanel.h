#pragma once

#include "framework/InternalPlugin.h"
#include "framework/MySharedData.h"
#include "online/UserBox.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/QV_ComboBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The form that stores a unit's current state as a named preset: name, pack, tags and
    comments go into the unit's own metadata tree, the unit writes its ".fx" file, and the file
    is registered with the unit and uploaded to the market through the unit's web client.

    Its caller frames it in the "Save Preset" window on a screen overlay; a successful save
    hides the panel, which closes that window. Opening never waits on the web API: the stored
    record of the current preset is asked for on the unit's client worker. The unit is held
    weakly: once it has gone the panel saves nothing and hides itself, which closes the window.
    Message thread only. */
class PresetSavePanel : public ColorShiftingComponent,
                        public juce::ChangeListener,
                        public juce::Button::Listener,
                        public juce::TextEditor::Listener,
                        public juce::DeletedAtShutdown,
                        private juce::Timer
{
public:
    explicit PresetSavePanel (InternalPlugin* unit);
    ~PresetSavePanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void buttonClicked (juce::Button*) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}
    /** Closes the panel once its unit has gone. */
    void timerCallback() override;

    /** The pack a non-staff account always files under. */
    static constexpr const char* userPackName = "User";
    static constexpr int panelWidth = 300, panelHeight = 420;
    /** How often the panel looks whether its unit is still there. */
    static constexpr int unitPollMs = 100;

    QV_ComboBox packSelector { "pack" };
    juce::TextEditor nameField { "name" }, tagsField { "tags" }, commentsField { "comments" };
    juce::TextButton saveButton { "save" };
    juce::ValueTree metaData;
    /** The unit saved; empty once it has gone. */
    juce::WeakReference<InternalPlugin> unit;
    std::unique_ptr<UserInfoBox> userBox;

private:
    /** Hides the panel after the current call, which closes the window framing it. */
    void closeForGoneUnit();

    juce::SharedResourcePointer<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSavePanel)
};
