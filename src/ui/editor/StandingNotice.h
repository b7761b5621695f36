#pragma once

#include "ui/style/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A message that stays until the user dismisses it: a title over a text that can be read at
    leisure, scrolled and copied (a path, a list of what failed), and an "OK" button.

    It owns itself: show() makes one and forgets it; "OK" deletes it (as does shutdown). On a
    display it is a window of its own kept above the program's others, the account and update
    overlays included, and a press in it never counts as a press outside them. Without a display
    (headless hosts, tests) it is made all the same, off the desktop. Any thread may call show();
    the notice is made on the message thread. */
class StandingNotice : public ColorShiftingComponent,
                       public juce::DeletedAtShutdown
{
public:
    StandingNotice (const juce::String& title, const juce::String& text);
    ~StandingNotice() override;

    /** Shows a notice: at once on the message thread, else posted to it. */
    static void show (const juce::String& title, const juce::String& text);

    /** The notices alive, oldest first (tests and diagnostics). Message thread. */
    static const juce::Array<StandingNotice*>& getLiveNotices() noexcept;

    const juce::String& getTitle() const noexcept { return title; }
    juce::String getText() const { return body.getText(); }

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int noticeWidth = 560, titleHeight = 34, buttonHeight = 24, margin = 10;
    /** Body lines shown without scrolling; a longer text scrolls. */
    static constexpr int maxVisibleLines = 14;

    juce::TextEditor body;
    juce::TextButton okButton { "OK" };

private:
    juce::String title;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandingNotice)
};
