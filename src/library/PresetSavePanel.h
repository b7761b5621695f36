#pragma once

#include "framework/InternalPlugin.h"
#include "framework/MySharedData.h"
#include "online/UserBox.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/QV_ComboBox.h"
#include "ui/style/SharedTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The form that stores a unit's current state as a named preset: name, pack, tags and
    comments go into the unit's own metadata tree, the unit writes its ".fx" file, and the file
    is registered with the unit and uploaded to the market through the unit's web client.

    Its caller frames it in the "Save Preset" window on a screen overlay. Saving needs somebody
    signed in: while nobody is, the save button is off and a line says why. A save writes the
    file, then sends the unit's assets and the preset on workers while the panel says so; once
    both went through the panel hides, which closes that window. An upload that is refused or
    gets no answer is told in the panel, which stays open (the file is saved either way). Opening
    never waits on the web API: the stored record of the current preset is asked for on the
    unit's client worker. The unit is held weakly: once it has gone the panel saves nothing and
    hides itself, which closes the window. Message thread only. */
class PresetSavePanel : public ColorShiftingComponent,
                        public juce::ChangeListener,
                        public juce::Button::Listener,
                        public juce::TextEditor::Listener,
                        private juce::ValueTree::Listener,
                        public juce::DeletedAtShutdown,
                        private SharedTimer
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
    /** Longest wait for the service to take an uploaded preset. */
    static constexpr int presetUploadTimeoutMs = 20000;
    static constexpr const char* signedOutText = "Log in under My Account to save presets";

    /** The line under the save button: why saving is off, the uploads under way, or what went
        wrong with them; empty when there is nothing to say. */
    juce::String getStatusText() const;
    /** True while a save's uploads have not all answered. */
    bool isUploading() const noexcept { return pendingUploads > 0; }
    /** How often the panel looks whether its unit is still there. */
    static constexpr int unitPollMs = 100;

    /** A preset name is sent as its legal file name, which is cut after this many characters,
        and the market stores names of at most this many bytes of UTF-8 (it refuses longer ones). */
    static constexpr int maxNameCharacters = 128, maxNameBytes = 200;
    /** What the panel says of a typed name too long to go out as typed; empty when it fits. */
    static juce::String nameLengthProblem (const juce::String& typed);

    QV_ComboBox packSelector { "pack" };
    juce::TextEditor nameField { "name" }, tagsField { "tags" }, commentsField { "comments" };
    juce::TextButton saveButton { "save" };
    juce::ValueTree metaData;
    /** The unit saved; empty once it has gone. */
    juce::WeakReference<InternalPlugin> unit;
    std::unique_ptr<UserInfoBox> userBox;

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    /** The save button is on only while somebody is signed in and no upload is under way. */
    void refreshSaveState();
    void startUploads (const juce::File& saved, bool staff);
    /** One upload has answered: `problem` is empty when it went through. */
    void uploadEnded (const juce::String& problem);
    /** Hides the panel after the current call, which closes the window framing it. */
    void closeForGoneUnit();

    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::ValueTree userTree;
    /** The uploads of the last save still waiting for their answer. */
    int pendingUploads = 0;
    juce::StringArray uploadProblems;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSavePanel)
};
