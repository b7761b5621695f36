// The learn menu a learnable widget opens: only on a popup click, never while learning is armed
// (the notice comes back instead).

#include "params/MidiLearner.h"
#include "support/TestSupport.h"
#include "support/WidgetEvents.h"

#include <gtest/gtest.h>

using namespace rondivo::test;

namespace
{
// Each test gets its own learner and an on-screen widget, passes mouse modifiers to
// displayMenuIfAppropriate, and then compares its return value with the notices caught and with
// whether a menu was there to dismiss.
struct LearnMenu : public ::testing::Test
{
    LearnMenu()
    {
        MidiLearner::setNoticeHandler ([this] (const juce::String& t) { notices.add (t); });
        widget.setBounds (100, 100, 80, 40);
        widget.addToDesktop (0);
        widget.setVisible (true);
    }
    ~LearnMenu() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        // The handler is static and captures this fixture; left installed, a later notice would
        // append to a destroyed array.
        MidiLearner::setNoticeHandler (nullptr);
    }

    /** True when a menu was open (it is closed now). */
    static bool menuWasOpen()
    {
        pumpMessages (20);
        // JUCE returns whether any menu was active, so asking also clears the way for the next
        // check.
        return juce::PopupMenu::dismissAllActiveMenus();
    }

    // Declared first, so it is released last, after the widget and the learner are gone.
    juce::SharedResourcePointer<MySharedData> shared;
    juce::StringArray notices;
    juce::Component widget;
    MidiLearner learner;
};
} // namespace

TEST_F (LearnMenu, OpensOnlyOnARightOrControlClick)
{
    EXPECT_FALSE (learner.displayMenuIfAppropriate (&widget, leftButton()));
    EXPECT_FALSE (menuWasOpen());

    EXPECT_TRUE (learner.displayMenuIfAppropriate (&widget, rightButton()));
    EXPECT_TRUE (menuWasOpen());

    EXPECT_TRUE (learner.displayMenuIfAppropriate (&widget, leftButton (juce::ModifierKeys::ctrlModifier)));
    EXPECT_TRUE (menuWasOpen());
    EXPECT_TRUE (notices.isEmpty());
}

TEST_F (LearnMenu, WhileArmedAClickShowsTheNoticeAgainAndOpensNoMenu)
{
    learner.mapNextMidi();
    ASSERT_EQ (notices, juce::StringArray (" Waiting for Midi "));

    for (auto mods : { leftButton(), rightButton() })
    {
        // True while armed as well, so the result alone does not mean that a menu opened.
        EXPECT_TRUE (learner.displayMenuIfAppropriate (&widget, mods));
        EXPECT_FALSE (menuWasOpen());
        EXPECT_TRUE (learner.learnArmed.load());
    }
    // One notice from mapNextMidi plus one for each of the two clicks: 1 + 2 = 3.
    EXPECT_EQ (notices.size(), 3);
    EXPECT_EQ (notices[2], " Waiting for Midi ");
}
