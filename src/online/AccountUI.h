#pragma once

#include "framework/InternalPlugin.h"
#include "framework/MySharedData.h"
#include "framework/UnitPanels.h"
#include "online/AutoUpdater.h"
#include "online/LoginLayout.h"
#include "ui/style/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

/*  The "My Account" window's content. Signed out it shows the login and sign-up form; signed in
    a selector with "NEWS", "MY ACCOUNT" and "LATEST PRESETS" and, beside it, the chosen section.
    It lays itself out again whenever the selector, the login form or the profile page sends a
    change message, and whenever the signed-in account changes anywhere (a logout elsewhere, or
    the web API refusing the stored token), so the view always matches who is signed in. The panel keeps 640 x 422
    whatever size its window asks for. Message thread only. */
class AccountUI : public ColorShiftingComponent,
                  public juce::ChangeListener,
                  private juce::ValueTree::Listener,
                  public juce::DeletedAtShutdown,
                  private UnitPanels::Panel
{
public:
    /** The rows of the section selector; the index counts rows and sections alike. */
    class SectionSelector : public juce::Component,
                            public juce::ChangeBroadcaster
    {
    public:
        SectionSelector();

        void paint (juce::Graphics&) override;
        /** Selects the row under the click (an index past the rows selects nothing). */
        void mouseDown (const juce::MouseEvent&) override;

        int selected = 0;
        static const juce::StringArray& rowTexts();
    };

    /** `unit` (not owned) is the unit whose presets the "LATEST PRESETS" section searches; when
        it goes, the panel closes with it. */
    explicit AccountUI (InternalPlugin* unit);
    ~AccountUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** The section at an index (0 news, 1 profile, 2 latest presets), null past the last. */
    juce::Component* getSection (int index) const { return sections[index]; }

    static constexpr int panelWidth = 640, panelHeight = 422;
    enum SectionIndex { newsSection = 0, profileSection, latestPresetsSection };

    AutoUpdater updateChecker;
    juce::OwnedArray<juce::Component> sections;
    juce::Viewport view;
    SectionSelector selector;
    LoginLayout loginPanel;
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::WeakReference<InternalPlugin> unit;

private:
    /** The user tree's account id changed: a sign-in or sign-out from anywhere. */
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    juce::ValueTree userTree;
    /** Whether the last layout showed the signed-in view. */
    bool laidOutSignedIn = false;

    /** The unit is going (its teardown): the panel's window closes (see UnitPanels). */
    void unitGoing() override;

    /** The "LATEST PRESETS" section for the unit: a presets search of the online market. */
    static juce::Component* makeLatestPresetsSection (InternalPlugin* unit);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AccountUI)
};
