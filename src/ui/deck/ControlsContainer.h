#pragma once

#include "ui/deck/DynamicControl.h"

/** The control picker of one unit: a button per control group its chain names; pressing one
    swaps the buttons for that group's panel, and the close button in the corner brings them
    back. The container's name is the name of the panel on show ("Control" when none); the chain
    keeps it as the row's "controlName", beside the group's list entry. Message thread only.
*/
class ControlsContainer : public DynamicControl,
                          public juce::Button::Listener,
                          public juce::ChangeListener
{
public:
    /** Name of a container that shows no group. */
    static const juce::String noGroupName;
    /** Number of "FXmeta" parameters the container's referencer carries. */
    static constexpr int numMetaParams = 10;
    /** Width of a group button and its column. */
    static constexpr int buttonWidth = 70;
    /** Margin left of and above the buttons and the panel. */
    static constexpr int margin = 20;
    /** Below this width the container is folded to its strip and shows no buttons. */
    static constexpr int minWidthForButtons = 51;

    /** A null host gives a container with no buttons that follows no chain. */
    explicit ControlsContainer (EffectsHost* host);
    ~ControlsContainer() override;

    /** Shows a group panel (and owns it); null changes nothing. group is the chain's list entry
        the panel stands for, empty when the caller does not know it. */
    void setControlToView (juce::Component* view, const juce::String& group = {});
    /** Removes the panel on show and goes back to the buttons. */
    void clearUI();
    juce::Component* getView() const noexcept { return view.get(); }
    /** The list entry of the group on show; empty with no panel, or when it was shown without
        one. A panel's own name may differ from its entry ("Cues" shows "Sampler Cues"). */
    const juce::String& getShownGroup() const noexcept { return shownGroup; }

    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { resized(); }
    juce::String getTooltip() override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;
    void resized() override;

    juce::OwnedArray<juce::TextButton> groupButtons;
    juce::DrawableButton closeButton { "load", juce::DrawableButton::ImageFitted };

private:
    void layOutButtons();

    std::unique_ptr<juce::Component> view;
    juce::String shownGroup;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlsContainer)
};
