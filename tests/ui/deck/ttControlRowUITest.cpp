// The "Turntable" link row of a sample player on a real processor.

#include "processor/ProcessorFixture.h"
#include "processor/TurntableManager.h"
#include "ui/deck/ttControlRowUI.h"
#include "ui/style/DisplayInfo.h"
#include "ui/style/StyleSheet.h"

#include <gtest/gtest.h>

namespace
{
using rondivo::test::pumpMessages;

// Counts the player's change messages while it lives. It holds a reference and unregisters in its
// destructor, so the player must outlive it.
struct PlayerMessages : juce::ChangeListener
{
    explicit PlayerMessages (SamplePlayer& p) : player (p) { player.addChangeListener (this); }
    ~PlayerMessages() override { player.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    /** Messages that arrive within a short run of the message loop. */
    int take()
    {
        // JUCE delivers change messages later and merges those still pending, so the loop has to
        // run first, and a count of 1 can stand for several changes. Reading also resets the
        // count, so each call covers the time since the last.
        pumpMessages (30);
        return std::exchange (count, 0);
    }
    SamplePlayer& player;
    int count = 0;
};

// Puts a row on the processor's first player, with a pinned display so that the machine's own
// screen does not matter. Presses call the row's click handler directly, so a toggle state seen
// afterwards was set by the row and not by the button itself.
class LinkRowTest : public rondivo::test::ProcessorFixture
{
protected:
    void SetUp() override
    {
        ProcessorFixture::SetUp();
        root.setLookAndFeel (&skin);
        // Cleared before the row is built because the constructor already reads the link. The pump
        // at the end delivers what the set-up caused, so that message counts start from nothing.
        player().linkedTurntable = nullptr;
        row = std::make_unique<ttControlRowUI> (&player());
        root.addAndMakeVisible (*row);
        pumpMessages (30);
    }

    void TearDown() override
    {
        // The row works on the player and so goes before the processor. The root then lets go of
        // the skin, since JUCE wants no component left using a look-and-feel that is destroyed.
        row.reset();
        root.setLookAndFeel (nullptr);
        ProcessorFixture::TearDown();
    }

    SamplePlayer& player() { return *processor->player (0); }
    LinkedDeck* linked() { return player().linkedTurntable; }
    void press (juce::Button& b) { row->buttonClicked (&b); }

    DisplayInfo::ScopedOverride display { juce::Array<juce::Rectangle<int>> { juce::Rectangle<int> (0, 0, 1920, 1080) } };
    StyleSheet skin;
    juce::Component root;
    std::unique_ptr<ttControlRowUI> row;
};
} // namespace

TEST_F (LinkRowTest, LaysOutPlatterSlidersAndButtonsIn130By100)
{
    EXPECT_EQ (row->getName(), "Turntable Link");
    EXPECT_EQ (row->getTooltip(), "Turntable \nLink this item to a turntable and scratch it");
    EXPECT_EQ (row->getBounds().getWidth(), 130);
    EXPECT_EQ (row->getBounds().getHeight(), 100);
    EXPECT_EQ (row->disc.getBounds(), juce::Rectangle<int> (0, 0, 65, 100));
    // Two 28 px columns start at 69 and 97, each with a link button under its slider; the second
    // ends at 125, 5 px inside the row.
    EXPECT_EQ (row->speedSlider.getBounds(), juce::Rectangle<int> (69, 0, 28, 50));
    EXPECT_EQ (row->scratchSlider.getBounds(), juce::Rectangle<int> (97, 0, 28, 50));
    EXPECT_EQ (row->linkI.getBounds(), juce::Rectangle<int> (69, 76, 28, 22));
    EXPECT_EQ (row->linkII.getBounds(), juce::Rectangle<int> (97, 76, 28, 22));
    EXPECT_EQ (row->linkI.getName(), "Toggle I ");
    EXPECT_EQ (row->linkI.getButtonText(), "I ");
    EXPECT_EQ (row->linkII.getName(), "Toggle II");
    EXPECT_EQ (row->linkII.getButtonText(), "II");
}

TEST_F (LinkRowTest, ButtonIOfTheLitDeckUnlinksAndOtherwiseLinks)
{
    PlayerMessages messages (player());

    // Unlinked: sliders disabled on their placeholders, the platter inert.
    EXPECT_FALSE (row->speedSlider.isEnabled());
    EXPECT_FALSE (row->scratchSlider.isEnabled());
    EXPECT_EQ (row->disc.getTurntable(), nullptr);
    EXPECT_EQ (row->speedSlider.getMidiParam()->getName (100), "freq");

    press (row->linkI);
    EXPECT_EQ (linked(), static_cast<LinkedDeck*> (&deck()));
    EXPECT_EQ (messages.take(), 1);
    EXPECT_TRUE (row->linkI.getToggleState());
    EXPECT_FALSE (row->linkII.getToggleState());
    EXPECT_TRUE (row->speedSlider.isEnabled());
    EXPECT_TRUE (row->scratchSlider.isEnabled());
    EXPECT_EQ (row->speedSlider.getMidiParam(), deck().param (Turntable::playSpeedIndex));
    EXPECT_EQ (row->scratchSlider.getMidiParam(), deck().param (Turntable::scratchIndex));
    EXPECT_EQ (row->speedSlider.getName(), "Speed");
    EXPECT_EQ (row->scratchSlider.getName(), "Scratch");
    EXPECT_EQ (row->disc.getTurntable(), &deck());

    press (row->linkI);
    EXPECT_EQ (linked(), nullptr);
    EXPECT_EQ (messages.take(), 1);
    EXPECT_FALSE (row->linkI.getToggleState());
    EXPECT_FALSE (row->speedSlider.isEnabled());
    EXPECT_EQ (row->disc.getTurntable(), nullptr);
    // Unlinking disables the slider but leaves it on the deck's parameter; the placeholder from
    // the start does not come back.
    EXPECT_EQ (row->speedSlider.getMidiParam(), deck().param (Turntable::playSpeedIndex)) << "keeps its parameter";
}

TEST_F (LinkRowTest, ButtonIIActsOnlyWithASecondDeck)
{
    PlayerMessages messages (player());
    press (row->linkII);
    EXPECT_EQ (linked(), nullptr);
    EXPECT_EQ (messages.take(), 0) << "one deck: nothing happens at all";

    press (row->linkI);
    // Uses up the message of the link just made, so the next count belongs to button II alone.
    messages.take();
    press (row->linkII);
    EXPECT_EQ (linked(), static_cast<LinkedDeck*> (&deck()));
    EXPECT_EQ (messages.take(), 0);

    auto* second = manager().turntables.add (new Turntable (&manager()));
    // With a second deck present, one press moves the link straight over from the first.
    press (row->linkII);
    EXPECT_EQ (linked(), static_cast<LinkedDeck*> (second));
    EXPECT_EQ (messages.take(), 1);
    EXPECT_FALSE (row->linkI.getToggleState());
    EXPECT_TRUE (row->linkII.getToggleState());
    EXPECT_EQ (row->disc.getTurntable(), second);
    EXPECT_EQ (row->speedSlider.getMidiParam(), second->param (Turntable::playSpeedIndex));

    press (row->linkI);
    EXPECT_EQ (linked(), static_cast<LinkedDeck*> (&deck()));
    press (row->linkII);
    press (row->linkII);
    EXPECT_EQ (linked(), nullptr);

    // The last press has cleared the link, so the player no longer points at the second deck when
    // it is removed.
    row->refreshUI();
    manager().turntables.removeObject (second);
}

TEST_F (LinkRowTest, APlayerWithoutManagerCanOnlyUnlink)
{
    SamplePlayer alone;
    // Set by hand, as this player has no manager through which a button could find a deck.
    alone.linkedTurntable = &deck();
    ttControlRowUI lonely (&alone);
    EXPECT_TRUE (lonely.speedSlider.isEnabled());
    EXPECT_FALSE (lonely.linkI.getToggleState()) << "no deck list to find the deck in";

    // The link is dropped although the button is not lit; the second press finds no deck to link
    // and leaves null.
    lonely.buttonClicked (&lonely.linkI);
    EXPECT_EQ (alone.linkedTurntable, nullptr);
    lonely.buttonClicked (&lonely.linkI);
    EXPECT_EQ (alone.linkedTurntable, nullptr);

    // A row without a player has to accept presses and refreshes and stay disabled.
    ttControlRowUI none (nullptr);
    none.buttonClicked (&none.linkI);
    none.refreshUI();
    EXPECT_FALSE (none.speedSlider.isEnabled());
}
