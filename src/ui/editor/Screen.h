#pragma once

#include "ui/style/InWindowTooltip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A dimmed overlay over the display holding one panel over the middle of the window it was
    opened from (the main display's middle when there is none).

    The dimming needs a compositing manager: without one a translucent window is drawn over black
    and would hide the whole screen, the host's window included. There the screen is only as large
    as its panel, draws no dimming, and a press in any other window of the process (the editor)
    closes it as a press on the dimmed area would; presses in menus and other passing windows do
    not.

    The screen owns itself: it deletes itself (and the panel) on a press outside the panel or when
    the panel is shown or hidden; it lets the panel go and deletes itself when the panel leaves it
    (a SettingsWindow torn off onto the desktop) or is deleted elsewhere. The on-close callback
    runs once, from the destructor, with the panel, or null when the panel was let go or deleted
    elsewhere. Message thread only.
*/
class Screen : public juce::Component,
               public juce::ComponentListener,
               public juce::DeletedAtShutdown
{
public:
    /** Takes the content and shows the overlay; a null content builds an empty, unshown screen. */
    Screen (juce::Component* content, std::function<void (juce::Component*)> onClose = {});
    ~Screen() override;

    /** Frames content in a SettingsWindow with this title and shows it on a new screen (which
        owns itself). */
    static void show (juce::Component* content, const juce::String& title);

    juce::Component* getContent() const noexcept { return content.get(); }
    /** True when the screen dims everything behind its panel (a compositing manager runs). */
    bool isDimming() const noexcept { return dims; }

    void mouseDown (const juce::MouseEvent&) override;
    void childrenChanged() override;
    void childBoundsChanged (juce::Component*) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void componentVisibilityChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;

    /** Size given to a content that has none yet. */
    static constexpr int defaultContentWidth = 300, defaultContentHeight = 450;
    /** The dimming: black at about 70 %. */
    static constexpr juce::uint8 dimAlpha = 0xb2;

    /** The screen area of the process's window a panel opened from a press at this point belongs
        over: the window holding the point, else the window nearest it; passing windows (menus,
        tooltips) and screens left out. Empty when the process shows no other window. */
    static juce::Rectangle<int> ownerWindowArea (juce::Point<int> press);

    /** Number of screens alive (tests and diagnostics). Message thread. */
    static int liveCount() noexcept;

    /** Deletes a panel framed by show(), which closes its window and screen: at once on the
        message thread or a thread holding it (a unit's teardown), else later on the message
        thread. A panel not framed by show() is left alone. */
    static void closeShownPanel (juce::Component& panel);

private:
    /** Stops listening to the content and gives it up without deleting it. */
    void letContentGo();
    /** Whether a press, seen by the global listener of an undimmed screen, lands outside the
        panel in a window that is neither this one nor a passing one (menu, tooltip, message). */
    bool isPressElsewhere (const juce::MouseEvent&) const;

    std::unique_ptr<juce::Component> content;
    std::function<void (juce::Component*)> onClose;
    bool closing = false;
    bool dims = true;
    /** Where the panel's centre stands on a dimming screen, in its own coordinates: over the
        window it was opened from. */
    juce::Point<int> panelCentre;
    /** The panel's tooltips: on a display the screen is a window of its own, which the editor's
        tooltips do not reach. */
    std::unique_ptr<InWindowTooltip> tooltips;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Screen)
};
