#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A scrolling view that shows all of its bounds: its two scroll bars are components of its owner,
    placed beside the view rather than over its edges, each shown only where the content reaches
    past the view that way. So what the view can scroll to is exactly what lies outside it, and a
    bar never covers the content's edge.

    The owner adds `across` and `along` to the view's parent and lays all three out with layOutIn().
    Message thread only.
*/
class BarsBesideViewport : public juce::Viewport
{
public:
    BarsBesideViewport();
    ~BarsBesideViewport() override;

    /** Places the view in `area` (of its parent), leaving a strip beside it for each bar the
        content needs, and sizes the viewed component to fill the view but never below `leastSize`. */
    void layOutIn (juce::Rectangle<int> area, juce::Rectangle<int> leastSize);

    void visibleAreaChanged (const juce::Rectangle<int>& newVisibleArea) override;
    /** Moves the view to where it shows the most of the content's controls (knobs, faders,
        buttons, combo boxes), the nearest the top-left first: a content that begins with a graph
        first shows what can be used. Parts of a graph (see markAsPartOfGraph) count only between
        places that show as many other controls. */
    void showMostControls();
    /** Whether c is one of the controls showMostControls() counts: a slider, button, combo box
        or linkable control. */
    static bool isControl (juce::Component& c);
    /** Marks a control as a part of a graph that the graph plays as a whole (a band's bar, set by
        a curve drawn across the graph): a person looks for the knobs and buttons beside such a
        graph first, so these parts weigh less than any other control in showMostControls(). */
    static void markAsPartOfGraph (juce::Component& c);
    static bool isPartOfGraph (const juce::Component& c);

    /** Scrolls the view; at an end the wheel stays here rather than scrolling what holds the view,
        which would carry the content away under the pointer. A wheel the way the content fits
        goes on to the parent. */
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    /** The bar under the view, and the one to its right. */
    juce::ScrollBar across { false }, along { true };

private:
    /** Scrolls the view as its bars move. */
    struct BarListener : public juce::ScrollBar::Listener
    {
        explicit BarListener (BarsBesideViewport& v) : view (v) {}
        void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;
        BarsBesideViewport& view;
    } barListener { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BarsBesideViewport)
};
