#pragma once

#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/SharedTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A one-line message that appears in the middle of the main display, shrinks to half its size
    while fading out over two seconds, and deletes itself.

    It owns itself: create it with new and forget it. It is shown at construction, moved onto the
    desktop and animated on its first timer tick and deleted once the animation is over (or at
    shutdown). Message thread only; other threads call displayMessageWindow.
*/
class DisplayWindow : public ColorShiftingComponent,
                      public SharedTimer,
                      public juce::DeletedAtShutdown
{
public:
    /** The second argument has no effect (kept for callers that pass one). */
    DisplayWindow (const juce::String& text, bool unused = false);
    ~DisplayWindow() override;

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    /** Window size for a text: 15 px per character plus 80, by 60. */
    static juce::Rectangle<int> sizeFor (const juce::String& text);
    /** The text as the window draws it in an area of its size: one line at half the height when
        it fits, else two lines, smaller as need be; never cut. */
    static void layOutText (juce::GlyphArrangement& glyphs, const juce::String& text, juce::Rectangle<int> area);

    /** The message windows alive, oldest first (tests and diagnostics). Message thread. */
    static const juce::Array<DisplayWindow*>& getLiveWindows() noexcept;

    /** Where the fade is heading (the current bounds before it started). */
    juce::Rectangle<int> getFadeTarget() const;

    /** How long the window takes to shrink and fade out. */
    static constexpr int fadeDurationMs = 2000;
    /** Tick period: first tick starts the fade, later ones wait for its end. */
    static constexpr int tickMs = 50;

    const juce::String& getText() const noexcept { return text; }

private:
    void startFading();

    float ticks = 0.0f;
    juce::String text;
    std::unique_ptr<juce::ComponentAnimator> animator;
    bool fading = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DisplayWindow)
};

/** Shows a fading message window from any thread, the audio thread included, and returns at once.

    On the message thread the window is made right away. Any other thread hands the text to a
    preallocated lock-free queue of fixed-size texts (longer texts are cut at a character
    boundary); a message-thread timer empties it and shows one window per text. The caller never
    waits and never takes the message-manager lock. When the queue is full the text is dropped.
    The const char* form lets real-time callers pass a literal without building a String. */
void displayMessageWindow (const juce::String& text);
void displayMessageWindow (const char* utf8Text);

namespace MessageWindowQueue
{
/** Longest text (UTF-8 bytes, terminator included) carried from another thread. */
constexpr int maxTextBytes = 128;
/** Texts that can wait for the message thread at once (a power of two). */
constexpr int capacity = 16;
/** How often the message thread looks for texts from other threads. */
constexpr int drainIntervalMs = 50;

/** Starts the message-thread timer that shows queued texts; idempotent. Message thread only
    (elsewhere it does nothing). The shared data starts it, so texts from other threads show as
    soon as a unit exists. */
void startDraining();
/** Shows every queued text now (message thread); returns how many were shown. */
int drainNow();
/** Queues a text from a thread that is not the message thread; false when the queue was full. */
bool push (const char* utf8Text) noexcept;
} // namespace MessageWindowQueue
