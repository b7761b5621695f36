#pragma once

#include "ui/style/SharedTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Tooltips drawn inside one window, as a child of the component holding the window's controls.

    JUCE's TooltipWindow costs wakes while nothing happens: it polls the pointer on a timer of its
    own, registers a global mouse listener (which makes the Desktop poll the pointer with a round
    trip to the display) and shows each tip as a native window of its own, whose vblank timer
    wakes the message thread as often as the main window's. This one hears of the pointer from the
    mouse events of the components it watches and runs a one-shot timer on the shared tick only
    while a tip waits to appear (or has just gone, so the next control's tip follows at once).
    While a tip shows and the pointer rests, it runs nothing.

    A tip comes from the nearest TooltipClient at or above the component under the pointer. It
    appears once the pointer has rested for tipDelayMs; with a tip showing (or gone for less than
    followMs), moving onto another control shows that control's tip at once. A press, a drag, the
    wheel, a key, the pointer leaving the watched components, the control going away or hiding,
    and its tip turning empty (seen with the next event from the pointer) hide the tip. After a
    press or the wheel no tip shows until the pointer moves again. Drawn with the LookAndFeel's
    getTooltipBounds and drawTooltip, within the parent's bounds and in front of its other
    children. Message thread only. */
class InWindowTooltip : public juce::Component,
                        private juce::ComponentListener,
                        private juce::KeyListener,
                        private SharedTimer
{
public:
    /** Joins the parent as a hidden child and watches every component inside it. */
    explicit InWindowTooltip (juce::Component& parent);
    /** Counts its delays on a tick of the caller's (tests), which must outlive it. */
    InWindowTooltip (juce::Component& parent, SharedTick& tick);
    ~InWindowTooltip() override;

    /** The tip showing; empty while none shows. */
    const juce::String& getTipShowing() const noexcept { return tipShowing; }
    /** The component whose tip shows or waits to show, if any. */
    juce::Component* getTipOwner() const noexcept { return owner.getComponent(); }
    /** Whether a tip waits for the pointer to rest (the one-shot timer runs). */
    bool isTipPending() const noexcept { return phase == Phase::waiting; }

    /** The tip for a component: that of the nearest TooltipClient at or above it, up to (not
        past) `top`; empty while a modal component blocks it. */
    static juce::String tipFor (juce::Component* c, const juce::Component* top);

    void paint (juce::Graphics&) override;

    /** How long the pointer rests before a tip appears (JUCE's default). */
    static constexpr int tipDelayMs = 700;
    /** How long after a tip went the next control's tip still shows at once (as in JUCE). */
    static constexpr int followMs = 500;
    /** Movement within this many pixels still counts as resting (as in JUCE). */
    static constexpr int restRadius = 12;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    enum class Phase
    {
        idle,      ///< no tip shows or waits
        waiting,   ///< a tip appears once the timer fires
        showing,   ///< a tip shows; no timer runs
        following  ///< a tip has just gone: the next control's tip shows at once until the timer fires
    };

    void setUp();
    void timerCallback() override;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    void componentVisibilityChanged (juce::Component&) override;
    void componentParentHierarchyChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;

    /** The pointer is over c (entered, or moved within it) at pos, in the parent's coordinates. */
    void pointerOver (juce::Component* c, juce::Point<int> pos, bool entered);
    void show (juce::Component* c, const juce::String& tip, juce::Point<int> pos);
    /** Hides the tip and stops waiting; `thenFollow` lets the next control's tip show at once. */
    void hide (bool thenFollow);
    void watchOwner (juce::Component* c);
    void unwatchOwner();
    /** Whether the event came from a component this one watches (not itself). */
    bool isWatched (const juce::MouseEvent&) const;

    juce::Component& watched;
    Phase phase = Phase::idle;
    juce::String tipShowing;
    /** The component the tip shows or waits for, and its ancestors up to the parent: each of them
        going away or hiding takes the tip with it. */
    juce::Component::SafePointer<juce::Component> owner;
    juce::Array<juce::Component::SafePointer<juce::Component>> ownerChain;
    /** Where the pointer was when the wait last started (rest is measured from here). */
    juce::Point<int> restingAt;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InWindowTooltip)
};
