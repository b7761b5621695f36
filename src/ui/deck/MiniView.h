#pragma once

#include "ui/style/ColorShiftingComponent.h"

/** A small tab switcher: a column of square icon buttons with the view of the lit tab beside
    them. At most one view shows; clicking the lit tab again hides it. Message thread only. */
class MiniView : public ColorShiftingComponent
{
public:
    MiniView() = default;
    ~MiniView() override = default;

    /** Adds a tab; the mini view owns both. The view keeps its visibility until its tab is clicked. */
    void addView (juce::DrawableButton* button, juce::Component* view);

    /** Switches to tab k, or hides its view when it is already lit. */
    void switchTo (int k);

    void resized() override;
    void paint (juce::Graphics&) override {}

    int getNumTabs() const noexcept { return tabButtons.size(); }
    juce::DrawableButton* getButton (int i) const noexcept { return tabButtons[i]; }
    juce::Component* getView (int i) const noexcept { return views[i]; }

    /** Gap between the buttons and the view and around the view. */
    static constexpr int viewGap = 4;

private:
    juce::OwnedArray<juce::DrawableButton> tabButtons;
    juce::OwnedArray<juce::Component> views;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MiniView)
};
