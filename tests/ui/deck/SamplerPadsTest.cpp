// The "Samplers" container: one pad per player, its layout and its own painting.

#include "PlayerScreenFixture.h"
#include "ui/deck/SamplerPads.h"

namespace
{
using rondivo::test::paintInto;
using rondivo::test::paintedPixels;

// Checks the container that lays out one pad for each of the five players it is given: their
// order, the sharing of its width and height, and the background and title it paints. Each test
// resizes the container and reads back the bounds of its pads or the pixels of its own paint()
// call.
class PadsContainerTest : public rondivo::test::PlayerScreenFixture
{
public:
    void SetUp() override
    {
        PlayerScreenFixture::SetUp();
        juce::Array<SamplePlayer*> players;
        for (int i = 0; i < 5; ++i)
            players.add (processor->player (i));
        container = std::make_unique<PadsContainer> (players);
        root.addAndMakeVisible (*container);
    }

    void TearDown() override
    {
        // The container is a child of root and its pads refer to the players, so it goes before
        // the base.
        container.reset();
        PlayerScreenFixture::TearDown();
    }

    std::unique_ptr<PadsContainer> container;
};
} // namespace

TEST_F (PadsContainerTest, OnePadPerPlayerInPlayerOrder)
{
    EXPECT_EQ (container->getName(), "Samplers");
    EXPECT_EQ (container->getComponentID(), "Samplers");
    EXPECT_FALSE (container->getWantsKeyboardFocus());
    EXPECT_EQ (container->getBounds().getWidth(), 200);
    EXPECT_EQ (container->getBounds().getHeight(), 50);
    ASSERT_EQ (container->getNumPads(), 5);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (container->getPad (i)->getPlayer(), processor->player (i));
        EXPECT_EQ (container->getPad (i)->getParentComponent(), container.get());
        EXPECT_TRUE (container->getPad (i)->getWantsKeyboardFocus());
    }
}

TEST_F (PadsContainerTest, PadsShareTheWidthDownToTheirMinimumAndTheContainerGrowsInstead)
{
    // The margins take 10 pixels across and 20 down: (200 - 10) / 5 = 38 wide and 120 - 20 = 100
    // high.
    container->setSize (200, 120);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (container->getPad (i)->getBounds(), juce::Rectangle<int> (5 + 38 * i, 15, 38, 100)) << i;

    // A fifth of 90 is 18, below the minimum of 25, so the container widens itself to 5 * 25 + 10
    // = 135.
    container->setSize (100, 50);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (container->getPad (i)->getBounds(), juce::Rectangle<int> (5 + 25 * i, 15, 25, 30)) << i;
    EXPECT_EQ (container->getWidth(), 135);
    EXPECT_EQ (container->getHeight(), 50);

    // 25 - 20 leaves 5, so the minimum of 15 applies and the height becomes 15 + 20 = 35.
    container->setSize (300, 25); // pads keep 15 pixels of height
    EXPECT_EQ (container->getPad (0)->getHeight(), 15);
    EXPECT_EQ (container->getHeight(), 35);
}

TEST_F (PadsContainerTest, OnlyAContainerOfAtLeast101PixelsPaintsItself)
{
    auto ownPaint = [this] { return paintInto (container->getWidth(), container->getHeight(), [this] (juce::Graphics& g) { container->paint (g); }); };
    // The limit is on the height: the width stays 300 while 100 paints nothing and 101 paints.
    container->setSize (300, 100);
    EXPECT_EQ (paintedPixels (ownPaint()), 0);
    container->setSize (300, 101);
    const auto painted = ownPaint();
    EXPECT_GT (paintedPixels (painted), 300 * 101 * 99 / 100) << "the background, all but the rounded corners";
}

TEST_F (PadsContainerTest, TitleBrightensWhileAPadHoldsTheKeyboardFocus)
{
    container->setSize (300, 150);
    // Keyboard focus needs a component that is showing in a real window.
    root.addToDesktop (0);
    root.setVisible (true);
    auto title = [this]
    {
        auto image = paintInto (300, 150, [this] (juce::Graphics& g) { container->paint (g); });
        // Cuts out the title strip, so changes elsewhere in the picture do not count.
        return image.getClippedImage ({ 5, 2, 100, 12 }).createCopy();
    };
    const auto dim = title();
    container->getPad (2)->grabKeyboardFocus();
    ASSERT_TRUE (container->hasKeyboardFocus (true));
    EXPECT_FALSE (rondivo::test::samePixels (dim, title()));
    container->getPad (2)->giveAwayKeyboardFocus();
    EXPECT_TRUE (rondivo::test::samePixels (dim, title()));
    root.removeFromDesktop();
}
