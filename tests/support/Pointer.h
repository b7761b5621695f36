#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace rondivo::test
{
/** A mouse driven through a desktop window's peer, as the windowing system drives it: every
    press, drag and release goes to whichever component lies under the pixel (hit tests,
    intercepted clicks and children in front included), exactly as a user's pointer would.
    The window must be on the desktop (needs a display). Presses are a second apart, so two of
    them never make a double-click. */
class Pointer
{
public:
    explicit Pointer (juce::Component& window) : top (window) {}

    /** Moves to a pixel of the window (its own coordinates) and presses the buttons there. */
    void press (juce::Point<int> at, int buttons = juce::ModifierKeys::leftButtonModifier)
    {
        clock += 1000;
        move (at, 0);
        held = buttons;
        send (at);
    }
    /** Moves with the buttons still held. */
    void dragTo (juce::Point<int> at) { send (at); }
    /** Releases all buttons at a pixel. */
    void release (juce::Point<int> at)
    {
        held = 0;
        send (at);
    }
    /** Press, a drag through the points given, release at the last. */
    void click (juce::Point<int> at)
    {
        press (at);
        release (at);
    }

    /** The window pixel of a point of one of its descendants. */
    juce::Point<int> pixelOf (const juce::Component& c, juce::Point<int> local) const
    {
        return top.getLocalPoint (&c, local);
    }

private:
    void move (juce::Point<int> at, int buttons)
    {
        held = buttons;
        send (at);
    }
    void send (juce::Point<int> at)
    {
        if (auto* peer = top.getPeer())
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at.toFloat(), juce::ModifierKeys (held),
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    clock += 10);
    }

    juce::Component& top;
    int held = 0;
    juce::int64 clock = juce::Time::currentTimeMillis();
};
} // namespace rondivo::test
