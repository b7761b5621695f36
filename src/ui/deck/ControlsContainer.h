#pragma once

#include "ui/deck/DynamicControl.h"

/** The control picker of one unit: a button per control group its chain names; pressing one
    swaps the buttons for that group's panel, and the close button in the corner brings them
    back. The container's name is the group on show ("Control" when none), which the chain keeps
    as the row's "controlName". Message thread only.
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

    /** Shows a group panel (and owns it); null changes nothing. */
    void setControlToView (juce::Component* view);
    /** Removes the panel on show and goes back to the buttons. */
    void clearUI();
    juce::Component* getView() const noexcept { return view.get(); }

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

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlsContainer)
};
