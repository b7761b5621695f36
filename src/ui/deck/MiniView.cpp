/*
 * Pairs icon buttons with views by index and lights at most one tab at a time. A click passes the
 * index captured in addView() to switchTo(), which sets button states and view visibility
 * together.
 */
#include "ui/deck/MiniView.h"

void MiniView::addView (juce::DrawableButton* button, juce::Component* view)
{
    const int index = tabButtons.size();
    tabButtons.add (button);
    // A null view is stored too, so that both arrays keep the same indices.
    views.add (view);

    // The icon is the button's whole face.
    const auto clear = juce::Colours::lightblue.withAlpha (0.0f);
    button->setColour (juce::TextButton::buttonColourId, clear);
    button->setColour (juce::TextButton::buttonOnColourId, clear);
    button->getProperties().set ("square", 1);
    button->onClick = [this, index] { switchTo (index); };
    addAndMakeVisible (button);

    if (view != nullptr)
        addChildComponent (view, -1);
    resized();
}

void MiniView::switchTo (int k)
{
    for (int i = 0; i < views.size(); ++i)
    {
        auto* button = tabButtons[i];
        bool on = false;
        if (i == k)
        {
            // Inverts the present state, so the button must not toggle itself on a click. Setting
            // it without notification keeps onClick from running again.
            on = ! button->getToggleState();
            button->setToggleState (on, juce::dontSendNotification);
        }
        else
        {
            button->setToggleState (false, juce::dontSendNotification);
        }
        if (auto* view = views[i])
            view->setVisible (on);
    }
}

void MiniView::resized()
{
    const int n = tabButtons.size();
    if (n == 0)
        return;

    const int w = getWidth(), h = getHeight();
    const int a = h / n;
    for (int i = 0; i < n; ++i)
        tabButtons[i]->setBounds (0, i * a, a, a);
    for (auto* view : views)
        if (view != nullptr)
            view->setBounds (a + viewGap, viewGap, w - a - 2 * viewGap, h - 2 * viewGap);
}
