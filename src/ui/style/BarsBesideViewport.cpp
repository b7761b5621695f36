#include "ui/style/BarsBesideViewport.h"

BarsBesideViewport::BarsBesideViewport()
{
    // The view's own bars stay hidden; wheel and drag scroll it all the same.
    setScrollBarsShown (false, false, true, true);
    for (auto* bar : { &across, &along })
    {
        bar->setAutoHide (false);
        bar->addListener (&barListener);
    }
}

BarsBesideViewport::~BarsBesideViewport()
{
    for (auto* bar : { &across, &along })
        bar->removeListener (&barListener);
}

void BarsBesideViewport::layOutIn (juce::Rectangle<int> area, juce::Rectangle<int> leastSize)
{
    const int bar = getScrollBarThickness();
    const int leastW = leastSize.getWidth(), leastH = leastSize.getHeight();
    // A bar along one edge takes its room from the other direction, which may then need its own.
    bool needsAlong = leastH > area.getHeight();
    bool needsAcross = leastW > area.getWidth() - (needsAlong ? bar : 0);
    needsAlong = needsAlong || leastH > area.getHeight() - (needsAcross ? bar : 0);
    needsAcross = needsAcross || leastW > area.getWidth() - (needsAlong ? bar : 0);

    auto view = area;
    const auto alongStrip = needsAlong ? view.removeFromRight (juce::jmin (bar, view.getWidth())) : juce::Rectangle<int>();
    const auto acrossStrip = needsAcross ? view.removeFromBottom (juce::jmin (bar, view.getHeight())) : juce::Rectangle<int>();
    along.setBounds (alongStrip.withHeight (view.getHeight()));
    across.setBounds (acrossStrip);
    along.setVisible (needsAlong);
    across.setVisible (needsAcross);

    setBounds (view);
    if (auto* content = getViewedComponent())
        content->setSize (juce::jmax (leastW, view.getWidth()), juce::jmax (leastH, view.getHeight()));
    visibleAreaChanged (getViewArea());
}

void BarsBesideViewport::visibleAreaChanged (const juce::Rectangle<int>& shown)
{
    auto* content = getViewedComponent();
    if (content == nullptr)
        return;
    across.setRangeLimits (0.0, (double) content->getWidth(), juce::dontSendNotification);
    across.setCurrentRange ((double) shown.getX(), (double) shown.getWidth(), juce::dontSendNotification);
    along.setRangeLimits (0.0, (double) content->getHeight(), juce::dontSendNotification);
    along.setCurrentRange ((double) shown.getY(), (double) shown.getHeight(), juce::dontSendNotification);
}

void BarsBesideViewport::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    auto* content = getViewedComponent();
    const bool reachesAcross = content != nullptr && content->getWidth() > getMaximumVisibleWidth();
    const bool reachesAlong = content != nullptr && content->getHeight() > getMaximumVisibleHeight();
    const bool turnsAcross = wheel.deltaX != 0.0f, turnsAlong = wheel.deltaY != 0.0f;
    if ((turnsAcross && reachesAcross) || (turnsAlong && reachesAlong))
    {
        useMouseWheelMoveIfNeeded (e.getEventRelativeTo (this), wheel);
        return;
    }
    if (turnsAlong && reachesAcross)
    {
        // A plain wheel over a view that scrolls only sideways scrolls it sideways.
        auto sideways = wheel;
        sideways.deltaX = wheel.deltaY;
        sideways.deltaY = 0.0f;
        useMouseWheelMoveIfNeeded (e.getEventRelativeTo (this), sideways);
        return;
    }
    // The content fits the way the wheel turns: the wheel is for what holds the view.
    juce::Component::mouseWheelMove (e, wheel);
}

void BarsBesideViewport::BarListener::scrollBarMoved (juce::ScrollBar* bar, double newRangeStart)
{
    const int start = juce::roundToInt (newRangeStart);
    if (bar == &view.across)
        view.setViewPosition (start, view.getViewPositionY());
    else
        view.setViewPosition (view.getViewPositionX(), start);
}
