#pragma once

#include "framework/MySharedData.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/InWindowTooltip.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A titled frame around one panel, with a close button "X" and a "Desktop" button that tears it
    off its parent (normally a Screen overlay) into a free-standing window. Pressing the title bar
    tears it off too and then drags it.

    It owns its content and deletes itself when closed, when the content hides itself or when the
    content is deleted by someone else. A window on the desktop is listed in
    activeSettingsWindows until it goes. Message thread only.
*/
class SettingsWindow : public ColorShiftingComponent,
                       public juce::ComponentListener
{
public:
    /** Frames content (owned). A null content gives an empty frame that can still be closed. */
    SettingsWindow (const juce::String& title, juce::Component* content);
    ~SettingsWindow() override;

    /** Moves the window from its parent onto the desktop and lists it in activeSettingsWindows;
        nothing when it is already there or has no parent. */
    void placeOnDesktop();
    bool isPlacedOnDesktop() const noexcept { return onDesktop; }

    juce::Component* getContent() const noexcept { return content.get(); }
    const juce::String& getTitle() const noexcept { return title; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }
    juce::DrawableButton& getDesktopButton() noexcept { return desktopButton; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;
    void componentVisibilityChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;

    /** Room around the content: 10 px at the sides and the bottom, the 30 px title bar above. */
    static constexpr int extraWidth = 20, extraHeight = 40;
    static constexpr int titleBarHeight = 30;

private:
    void fitToContent();

    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::String title;
    std::unique_ptr<juce::Component> content;
    juce::TextButton closeButton { "X" };
    juce::DrawableButton desktopButton { "Desktop", juce::DrawableButton::ImageFitted };
    juce::ComponentDragger dragger;
    bool onDesktop = false;
    /** The panel's tooltips once it is a window of its own (its screen's went with the screen). */
    std::unique_ptr<InWindowTooltip> tooltips;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsWindow)
};

/** The windows moved onto the desktop, in the order they got there. Message thread. */
extern juce::Array<SettingsWindow*> activeSettingsWindows;

/** Deletes every window listed in activeSettingsWindows: at once on the message thread, else
    posted to it (windows already gone by then are skipped). The master processor calls it when
    it goes, so no torn-off panel outlives the units it shows. */
void closeActiveSettingsWindows();
