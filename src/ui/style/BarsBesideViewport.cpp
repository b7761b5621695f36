#include "ui/style/BarsBesideViewport.h"

#include "ui/style/ParamLinkableComponent.h"
#include "ui/style/QV_IconComboBox.h"

#include <vector>

namespace
{
const juce::Identifier partOfGraphProperty { "partOfGraph" };

struct Control
{
    juce::Rectangle<int> area;
    bool partOfGraph;
};

/** The shown sliders, buttons and combo boxes under c, in top's coordinates. */
void collectControls (juce::Component& top, juce::Component& c, std::vector<Control>& out)
{
    for (auto* child : c.getChildren())
    {
        if (! child->isVisible() || child->getBounds().isEmpty())
            continue;
        if (BarsBesideViewport::isControl (*child))
            out.push_back ({ top.getLocalArea (child, child->getLocalBounds()), BarsBesideViewport::isPartOfGraph (*child) });
        else
            collectControls (top, *child, out);
    }
}
} // namespace

bool BarsBesideViewport::isControl (juce::Component& c)
{
    return dynamic_cast<juce::Slider*> (&c) != nullptr || dynamic_cast<juce::Button*> (&c) != nullptr
        || dynamic_cast<juce::ComboBox*> (&c) != nullptr || dynamic_cast<ParamLinkableComponent*> (&c) != nullptr
        || dynamic_cast<QV_IconComboBox*> (&c) != nullptr;
}

void BarsBesideViewport::markAsPartOfGraph (juce::Component& c)
{
    c.getProperties().set (partOfGraphProperty, true);
}

bool BarsBesideViewport::isPartOfGraph (const juce::Component& c)
{
    return (bool) c.getProperties()[partOfGraphProperty];
}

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

void BarsBesideViewport::showMostControls()
{
    auto* content = getViewedComponent();
    if (content == nullptr)
        return;
    std::vector<Control> controls;
    collectControls (*content, *content, controls);
    const int viewW = getMaximumVisibleWidth(), viewH = getMaximumVisibleHeight();
    const int maxX = juce::jmax (0, content->getWidth() - viewW), maxY = juce::jmax (0, content->getHeight() - viewH);

    // Every place that puts a control's edge at an edge of the view, and the corners.
    std::vector<juce::Point<int>> places { { 0, 0 }, { maxX, 0 }, { 0, maxY }, { maxX, maxY } };
    for (const auto& c : controls)
        for (int x : { c.area.getX(), c.area.getRight() - viewW })
            for (int y : { c.area.getY(), c.area.getBottom() - viewH })
                places.push_back ({ juce::jlimit (0, maxX, x), juce::jlimit (0, maxY, y) });

    // A control counts as shown where the view shows at least half of as much of it as a view
    // of this size can (a control taller than the view counts when the view is filled by half
    // of it). Places are ranked by the other controls they show, then by the parts of graphs,
    // then by how much of all of them they show.
    struct Score
    {
        int controls = -1, graphParts = -1;
        double share = -1.0;

        bool operator> (const Score& o) const
        {
            if (controls != o.controls) return controls > o.controls;
            if (graphParts != o.graphParts) return graphParts > o.graphParts;
            return share > o.share + 1.0e-9;
        }
    };
    auto best = places.front();
    Score bestScore;
    for (const auto& place : places)
    {
        const juce::Rectangle<int> shown (place.x, place.y, viewW, viewH);
        Score score { 0, 0, 0.0 };
        for (const auto& c : controls)
        {
            const auto seen = shown.getIntersection (c.area);
            const double most = (double) juce::jmin (c.area.getWidth(), viewW) * juce::jmin (c.area.getHeight(), viewH);
            const double part = most > 0.0 ? (double) seen.getWidth() * seen.getHeight() / most : 0.0;
            if (part >= 0.5)
                ++(c.partOfGraph ? score.graphParts : score.controls);
            score.share += part / (double) (controls.size() + 1);
        }
        const bool nearer = place.y < best.y || (place.y == best.y && place.x < best.x);
        if (score > bestScore || (! (bestScore > score) && nearer))
        {
            bestScore = score;
            best = place;
        }
    }
    setViewPosition (best);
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
