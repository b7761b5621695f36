// The sample player panel: its children on the player, its layout and its life cycle.

#include "PlayerScreenFixture.h"
#include "ui/deck/SamplePlayerUI.h"
#include "ui/deck/WaveformViewer.h"

namespace
{
// A panel is built on player 3 and its children are compared with that player's parameters and
// with exact pixel bounds. SetUp() gives the panel no size, so the layout tests start from the
// size it chooses itself. Resizing it, or sending a change message from the player, then drives
// the layout again.
class SamplePlayerUITest : public rondivo::test::PlayerScreenFixture
{
public:
    void SetUp() override
    {
        PlayerScreenFixture::SetUp();
        player = &playerAt (3);
        panel = std::make_unique<SamplePlayerUI> (player);
        root.addAndMakeVisible (*panel);
    }

    // The panel's buttons refer to the processor's parameters, so the panel has to go before the
    // base class removes the processor.
    void TearDown() override
    {
        panel.reset();
        PlayerScreenFixture::TearDown();
    }

    SamplePlayer* player = nullptr;
    std::unique_ptr<SamplePlayerUI> panel;
};
} // namespace

TEST_F (SamplePlayerUITest, ButtonsSitOnTheirParametersAndLaunchAndStopAreMomentary)
{
    EXPECT_EQ (panel->getName(), "Transport");
    EXPECT_EQ (panel->getWaveform().getSamplePlayer(), player);
    EXPECT_EQ (panel->getPlayModeToggle().getPlayer(), player);

    struct Case { QV_Button* button; int index; juce::String tooltip; };
    const Case cases[] = {
        { &panel->getLaunchButton(), SamplePlayer::launchIndex, "Launch the current default action on the player" },
        { &panel->getPlayButton(), SamplePlayer::playIndex, "Play" },
        { &panel->getStopButton(), SamplePlayer::stopIndex, "Stop" },
        { &panel->getRecButton(), SamplePlayer::recordIndex, "Record" },
        { &panel->getStackButton(), SamplePlayer::stackIndex, "Stack - record new audio layer" },
    };
    for (const auto& c : cases)
    {
        // Compares pointers, so a button on another parameter with an equal value would still
        // fail.
        EXPECT_EQ (c.button->getMidiParam(), player->param (c.index)) << c.tooltip;
        EXPECT_EQ (c.button->getTooltip(), c.tooltip);
        EXPECT_EQ (c.button->getParentComponent(), panel.get());
    }
    EXPECT_EQ (player->param (SamplePlayer::launchIndex)->buttonMode, 2);
    EXPECT_EQ (player->param (SamplePlayer::stopIndex)->buttonMode, 2);
}

TEST_F (SamplePlayerUITest, LayoutOfTheFullAndTheNarrowPanel)
{
    // The bounds below follow from this size, so a mismatch ends the test here. Launch is a 60
    // pixel square at the bottom left, 180 - 60 = 120 down. The four small buttons form a two by
    // two grid starting at its right edge, x = 60.
    ASSERT_EQ (panel->getBounds().getWidth(), 300);
    ASSERT_EQ (panel->getBounds().getHeight(), 180);
    EXPECT_EQ (panel->getWaveform().getBounds(), juce::Rectangle<int> (0, 0, 300, 100));
    EXPECT_TRUE (panel->getWaveform().isVisible());
    EXPECT_EQ (panel->getPlayModeToggle().getBounds(), juce::Rectangle<int> (225, 134, 75, 36));
    EXPECT_EQ (panel->getLaunchButton().getBounds(), juce::Rectangle<int> (0, 120, 60, 60));
    EXPECT_EQ (panel->getPlayButton().getBounds(), juce::Rectangle<int> (60, 134, 20, 20));
    EXPECT_EQ (panel->getStopButton().getBounds(), juce::Rectangle<int> (80, 134, 20, 20));
    EXPECT_EQ (panel->getRecButton().getBounds(), juce::Rectangle<int> (60, 154, 20, 20));
    EXPECT_EQ (panel->getStackButton().getBounds(), juce::Rectangle<int> (80, 154, 20, 20));

    // At 99 wide the waveform is hidden and the toggle is not laid out again, so it keeps bounds
    // beyond the panel's right edge. Launch shrinks to 50 and sits at 150 - 50 = 100. Stack, in
    // the second column and row, lands at x = 50 + 20 = 70 and ends at the bottom, 130 + 20 = 150.
    panel->setSize (99, 150);
    EXPECT_FALSE (panel->getWaveform().isVisible());
    EXPECT_EQ (panel->getPlayModeToggle().getBounds(), juce::Rectangle<int> (225, 134, 75, 36)) << "kept";
    EXPECT_EQ (panel->getLaunchButton().getBounds(), juce::Rectangle<int> (0, 100, 50, 50));
    for (juce::Component* b : { (juce::Component*) &panel->getLaunchButton(), (juce::Component*) &panel->getPlayButton(),
                                (juce::Component*) &panel->getStopButton(), (juce::Component*) &panel->getRecButton(),
                                (juce::Component*) &panel->getStackButton() })
        EXPECT_TRUE (b->isVisible());
    EXPECT_EQ (panel->getStackButton().getBounds(), juce::Rectangle<int> (70, 130, 20, 20));
}

TEST_F (SamplePlayerUITest, SmallPanelsKeepEveryTransportButtonInside)
{
    // A details row gives the panel its own height, often well under the panel's 180 pixels.
    for (auto size : { juce::Point<int> (300, 180), { 300, 149 }, { 300, 120 }, { 300, 90 }, { 99, 180 }, { 80, 60 }, { 60, 30 } })
    {
        panel->setSize (size.x, size.y);
        const juce::Component* buttons[] = { &panel->getLaunchButton(), &panel->getPlayButton(), &panel->getStopButton(),
                                             &panel->getRecButton(), &panel->getStackButton() };
        for (int i = 0; i < 5; ++i)
        {
            const auto b = buttons[i]->getBounds();
            EXPECT_TRUE (panel->getLocalBounds().contains (b)) << size.toString() << ": button " << i << " at " << b.toString();
            // Without a minimum width, buttons shrunk to nothing would pass the other two checks,
            // as an empty rectangle overlaps nothing.
            EXPECT_GE (b.getWidth(), 10) << size.toString() << ": button " << i;
            // Starting at i + 1 tests each pair once, ten pairs for each size.
            for (int j = i + 1; j < 5; ++j)
                EXPECT_FALSE (b.intersects (buttons[j]->getBounds())) << size.toString() << ": buttons " << i << " and " << j;
        }
    }
}

TEST_F (SamplePlayerUITest, PlayerChangesRelayoutThePanel)
{
    // Wrong bounds are set on purpose. The panel's own size stays the same, so only the reaction
    // to the player's message can restore them. That message arrives asynchronously, hence the
    // pumping of the message loop.
    panel->getLaunchButton().setBounds (1, 1, 5, 5);
    player->sendChangeMessage();
    EXPECT_TRUE (rondivo::test::pumpUntil ([&] { return panel->getLaunchButton().getBounds() == juce::Rectangle<int> (0, 120, 60, 60); }));
}

TEST_F (SamplePlayerUITest, ThePlayersOwnEditorIsThePanel)
{
    // The caller owns the returned component. As a local it is deleted before TearDown() removes
    // the player it refers to.
    std::unique_ptr<juce::Component> editor (player->createNativeUI());
    auto* ownPanel = dynamic_cast<SamplePlayerUI*> (editor.get());
    ASSERT_NE (ownPanel, nullptr);
    EXPECT_EQ (ownPanel->getPlayModeToggle().getPlayer(), player);
}
