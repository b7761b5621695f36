// The scrolling view whose bars stand beside it: which bars show for which content, the room they
// take from the view, and the bars and the view following each other.

#include "ui/style/BarsBesideViewport.h"

#include <gtest/gtest.h>

namespace
{
struct Holder
{
    Holder()
    {
        parent.setSize (400, 300);
        parent.addAndMakeVisible (view);
        parent.addChildComponent (view.across);
        parent.addChildComponent (view.along);
        view.setViewedComponent (&content, false);
    }
    ~Holder() { view.setViewedComponent (nullptr, false); }

    juce::Component parent, content;
    BarsBesideViewport view;
};
} // namespace

TEST (BarsBesideViewport, ShowsABarBesideItWhereTheContentReachesPastItAndScrollsThatWay)
{
    Holder h;
    const int t = h.view.getScrollBarThickness();
    const juce::Rectangle<int> area (10, 20, 200, 100);
    struct Case { juce::Rectangle<int> least; bool across, along; };
    const Case cases[] {
        { { 150, 80 }, false, false },
        { { 150, 300 }, false, true },
        { { 500, 80 }, true, false },
        { { 500, 300 }, true, true },
        // Only the other bar's room makes the content reach past the view.
        { { 200 - t / 2, 300 }, true, true },
        { { 500, 100 - t / 2 }, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.least.toString());
        h.view.layOutIn (area, c.least);
        EXPECT_EQ (h.view.across.isVisible(), c.across);
        EXPECT_EQ (h.view.along.isVisible(), c.along);
        const auto expectedView = area.withTrimmedRight (c.along ? t : 0).withTrimmedBottom (c.across ? t : 0);
        EXPECT_EQ (h.view.getBounds(), expectedView);
        // The content fills the view, never smaller than asked.
        EXPECT_EQ (h.content.getWidth(), juce::jmax (c.least.getWidth(), expectedView.getWidth()));
        EXPECT_EQ (h.content.getHeight(), juce::jmax (c.least.getHeight(), expectedView.getHeight()));
        // Every way a bar shows, the view itself scrolls; the bars lie beside it, inside the area.
        EXPECT_EQ (h.view.canScrollHorizontally(), c.across);
        EXPECT_EQ (h.view.canScrollVertically(), c.along);
        for (auto* bar : { &h.view.across, &h.view.along })
            if (bar->isVisible())
            {
                EXPECT_TRUE (area.contains (bar->getBounds())) << bar->getBounds().toString();
                EXPECT_FALSE (bar->getBounds().intersects (h.view.getBounds())) << bar->getBounds().toString();
            }
    }
}

TEST (BarsBesideViewport, TheBarsAndTheViewFollowEachOther)
{
    Holder h;
    h.view.layOutIn ({ 0, 0, 200, 100 }, { 600, 400 });
    ASSERT_TRUE (h.view.across.isVisible() && h.view.along.isVisible());

    h.view.across.setCurrentRangeStart (120.0, juce::sendNotificationSync);
    h.view.along.setCurrentRangeStart (70.0, juce::sendNotificationSync);
    EXPECT_EQ (h.view.getViewPosition(), juce::Point<int> (120, 70));

    h.view.setViewPosition (300, 200);
    EXPECT_DOUBLE_EQ (h.view.across.getCurrentRangeStart(), 300.0);
    EXPECT_DOUBLE_EQ (h.view.along.getCurrentRangeStart(), 200.0);
    EXPECT_DOUBLE_EQ (h.view.across.getMaximumRangeLimit(), 600.0);
    EXPECT_DOUBLE_EQ (h.view.along.getCurrentRangeSize(), (double) h.view.getHeight());
}
