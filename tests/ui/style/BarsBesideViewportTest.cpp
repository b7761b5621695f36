// The scrolling view whose bars stand beside it: which bars show for which content, the room they
// take from the view, the bars and the view following each other, and where the view first rests.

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

TEST (BarsBesideViewport, TheWheelAtAnEndStaysInTheViewAndGoesOnWhereTheContentFits)
{
    // The view sits in a row that scrolls itself: a wheel that the view can no longer use (it
    // stands at an end) must not scroll the row, or the content jumps away under the pointer.
    struct Case { const char* name; int contentW, contentH; float deltaX, deltaY; bool rowScrolls; };
    const Case cases[] = {
        { "down, past the bottom", 380, 900, 0.0f, -1.0f, false },
        { "up, past the top", 380, 900, 0.0f, 1.0f, false },
        { "sideways, past the right", 1200, 280, -1.0f, 0.0f, false },
        { "down, over a view that scrolls sideways", 1200, 280, 0.0f, -1.0f, false },
        { "down, the content fits", 380, 280, 0.0f, -1.0f, true },
    };
    for (const auto& c : cases)
    {
        Holder h;
        juce::Viewport row;
        juce::Component rowContent;
        rowContent.setSize (400, 2000);
        rowContent.addAndMakeVisible (h.parent);
        row.setViewedComponent (&rowContent, false);
        row.setSize (400, 300);
        row.setViewPosition (0, 500);
        h.parent.setTopLeftPosition (0, 600);

        h.content.setSize (c.contentW, c.contentH);
        h.view.layOutIn (h.parent.getLocalBounds(), { c.contentW, c.contentH });
        const auto rowBefore = row.getViewPosition();

        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), { 10.0f, 10.0f }, {},
                                  juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                  juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                  juce::MouseInputSource::defaultTiltY, &h.content, &h.content, now, { 10.0f, 10.0f }, now, 0, false);
        juce::MouseWheelDetails wheel {};
        wheel.deltaX = c.deltaX;
        wheel.deltaY = c.deltaY;
        // Enough turns to reach the end and go on turning there.
        for (int turn = 0; turn < 60; ++turn)
            h.content.mouseWheelMove (e, wheel);
        EXPECT_EQ (row.getViewPosition() != rowBefore, c.rowScrolls) << c.name << ": the row stood at "
                                                                    << rowBefore.toString() << ", now " << row.getViewPosition().toString();
        if (! c.rowScrolls && c.deltaY > 0.0f)
            EXPECT_EQ (h.view.getViewPositionY(), 0) << c.name;
        h.parent.getParentComponent()->removeChildComponent (&h.parent);
        row.setViewedComponent (nullptr, false);
    }
}

TEST (BarsBesideViewport, FirstShowsTheKnobsAndButtonsBesideAGraphAndAGraphAloneWhereMostOfItShows)
{
    // A graph of ten band bars at the left of the content, two buttons at its right; the view
    // shows a third of the content's width.
    struct Case { const char* name; bool barsMarked, withButtons; int expectedX; };
    const Case cases[] {
        { "marked bars beside buttons: the buttons", true, true, 380 },
        { "unmarked bars count as ten controls: the bars", false, true, 0 },
        { "marked bars alone: the most of them", true, false, 300 },
    };
    for (const auto& c : cases)
    {
        Holder h;
        juce::OwnedArray<juce::Slider> bars;
        for (int k = 0; k < 10; ++k)
        {
            auto* bar = bars.add (new juce::Slider());
            // Alone, the bars lie towards the right: the view has to move to show most of them.
            bar->setBounds ((c.withButtons ? 0 : 300) + 20 * k, 5, 20, 190);
            if (c.barsMarked)
                BarsBesideViewport::markAsPartOfGraph (*bar);
            h.content.addAndMakeVisible (bar);
        }
        juce::TextButton first ("One"), second ("Two");
        first.setBounds (520, 10, 60, 30);
        second.setBounds (520, 50, 60, 30);
        if (c.withButtons)
        {
            h.content.addAndMakeVisible (first);
            h.content.addAndMakeVisible (second);
        }
        h.view.layOutIn ({ 0, 0, 200, 220 }, { 0, 0, 600, 200 });
        ASSERT_EQ (h.view.getMaximumVisibleWidth(), 200) << c.name;

        h.view.showMostControls();
        EXPECT_EQ (h.view.getViewPositionX(), c.expectedX) << c.name;
        if (c.withButtons && c.barsMarked)
            for (auto* b : { &first, &second })
                EXPECT_TRUE (h.view.getViewArea().contains (b->getBounds())) << c.name << ": " << b->getName();
        h.view.setViewedComponent (nullptr, false);
    }
}
