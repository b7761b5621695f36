#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The one place where the user interface asks about monitors.

    JUCE answers "no displays" when there is no X server (tests, headless hosts), and several of
    its own helpers (Component::getParentMonitorArea among them) then dereference null. Every
    monitor query of src/ui goes through here instead: when JUCE reports no display, the answer is
    a single fixed 1920 x 1080 display at the origin. Tests may replace the list of displays.

    Message thread only.
*/
namespace DisplayInfo
{
/** The display assumed when JUCE reports none. */
inline const juce::Rectangle<int> fallbackArea { 0, 0, 1920, 1080 };

/** The user areas of all displays (logical pixels), the main display first; never empty. */
juce::Array<juce::Rectangle<int>> getUserAreas();

/** The user area of the display that holds most of a rectangle given in screen coordinates
    (the nearest display when it lies on none). */
juce::Rectangle<int> getUserAreaFor (juce::Rectangle<int> screenArea);

/** The user area of the display holding a component: what getParentMonitorArea would answer. */
juce::Rectangle<int> getUserAreaFor (const juce::Component& component);

/** The user area of the main display. */
juce::Rectangle<int> getMainUserArea();

/** The component's centre in screen coordinates (integer halves of its size). */
juce::Point<int> getScreenCentre (const juce::Component& component);

/** Component::centreWithSize without its monitor query: centres the component at the new size
    in its parent, or on its display when it has none. */
void centreWithSize (juce::Component& component, int width, int height);

/** The frame rate assumed for a display that reports none. */
inline constexpr double fallbackFrameRateHz = 60.0;

/** Gives each display that reports no refresh rate (virtual and remote X servers do not) the
    fallback rate. JUCE paces a window's frames, and with them its repaints, by its display's rate,
    and where there is none it picks 100 Hz: a hundred wakes a second of its timer thread and of
    the message thread for a window at rest. 60 Hz is what nearly every monitor runs and more than
    the editor animates at. A window takes the rate as it is next placed or sized; JUCE forgets it
    when it reads the displays again, so this is called again as the editor checks its window. */
void settleFrameRates();

/** True when the areas come from JUCE rather than from the fallback or a test override. */
bool hasRealDisplays();

/** True when a window may be drawn translucent over what lies behind it: an X server with a
    compositing manager. Without one a translucent window shows black wherever it is not painted
    opaque, so whatever it covers disappears. False without a display. */
bool canBlendWindows();

/** Sets canBlendWindows for tests while it lives. */
class ScopedBlending
{
public:
    explicit ScopedBlending (bool canBlend);
    ~ScopedBlending();

private:
    int previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedBlending)
};

/** Replaces the displays for tests while it lives; the previous setting comes back after it. */
class ScopedOverride
{
public:
    explicit ScopedOverride (juce::Array<juce::Rectangle<int>> userAreas);
    ~ScopedOverride();

private:
    juce::Array<juce::Rectangle<int>> previous;
    bool hadPrevious;

    JUCE_DECLARE_NON_COPYABLE (ScopedOverride)
};
} // namespace DisplayInfo
