#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Whether a component and all its parents are visible in a window on the desktop: what
    Component::isShowing() tells, without asking the window system whether the window is
    minimised (a round trip to the X server that a timer must not make on every tick). A minimised
    window paints nothing anyway. Message thread. */
inline bool isVisibleInWindow (const juce::Component& c) noexcept
{
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
    {
        if (! p->isVisible())
            return false;
        if (p->isOnDesktop())
            return true;
    }
    return false;
}
