// The platter: mouse scratching on a real deck and the plate's drawing.

#include "processor/ProcessorFixture.h"
#include "processor/TurntableManager.h"
#include "support/PaintProbe.h"
#include "support/WidgetEvents.h"
#include "ui/deck/TT_DiscUI.h"
#include "ui/style/DisplayInfo.h"
#include "ui/style/StyleSheet.h"

namespace
{
using rondivo::test::mouseAt;

// Drives a TT_DiscUI against the deck of the processor fixture by calling its mouse handlers, the
// scratcher's timer and its paint method directly. Mouse events set the scratcher's target, a tick
// turns that target into the deck's scratch parameter, and the tests read both ends. A tick has to
// follow a drag before the scratch value can be expected to change. Drawing is judged by comparing
// pixels of offscreen images, mostly against other pixels rather than against set colours.
class PlatterTest : public rondivo::test::ProcessorFixture
{
protected:
    void SetUp() override
    {
        ProcessorFixture::SetUp();
        root.setLookAndFeel (&skin);
        root.setBounds (0, 0, 400, 400);
        disc = std::make_unique<TT_DiscUI> (&deck());
        root.addAndMakeVisible (*disc);
        disc->setBounds (0, 0, 200, 100);
        // Full sensitivity and a scratch value of zero make the expected speeds independent of
        // whatever the deck starts with.
        sensitivity().setValueNotifyingHost (1.0f);
        scratch().setParamValue (0.0f);
    }

    void TearDown() override
    {
        // The disc holds a pointer to the deck, so it goes before the base class tears the
        // processor down.
        disc.reset();
        root.setLookAndFeel (nullptr);
        ProcessorFixture::TearDown();
    }

    MidiParam& scratch() { return deckParam (Turntable::scratchIndex); }
    MidiParam& touch() { return deckParam (Turntable::touchIndex); }
    MidiParam& sensitivity() { return deckParam (Turntable::sensitivityIndex); }

    juce::Point<float> press { 100.0f, 50.0f };
    void down() { disc->mouseDown (mouseAt (*disc, press)); }
    // The offset counts from the press point and not from the previous drag, because the event
    // carries press as its mouse-down position.
    void drag (float dx, float dy) { disc->mouseDrag (mouseAt (*disc, press + juce::Point<float> (dx, dy), rondivo::test::leftButton(), press)); }
    void up() { disc->mouseUp (mouseAt (*disc, press)); }
    void tick (int times = 1)
    {
        // Calling the callback by hand makes the number of ticks exact, with no waiting on a real
        // timer.
        for (int i = 0; i < times; ++i)
            disc->getScratcher().timerCallback();
    }

    juce::Image snapshot() { return rondivo::test::paintInto (disc->getWidth(), disc->getHeight(), [this] (juce::Graphics& g) { disc->paint (g); }); }

    DisplayInfo::ScopedOverride display { juce::Array<juce::Rectangle<int>> { juce::Rectangle<int> (0, 0, 1920, 1080) } };
    // Declared before root, so it is destroyed after the component that uses it.
    StyleSheet skin;
    juce::Component root;
    std::unique_ptr<TT_DiscUI> disc;
};
} // namespace

TEST_F (PlatterTest, PressHoldsTheDeckAndFocusesItsChainUntilTheRelease)
{
    // Both focus holders are emptied first; otherwise a focus left from set-up could satisfy the
    // checks after the press.
    manager().focusedTurntable->setEffectsHost (nullptr);
    manager().focusedItem->setEffectsHost (nullptr);

    down();
    EXPECT_EQ (touch().getPlainValue(), 1.0f);
    EXPECT_TRUE (deck().mouseHold.load());
    EXPECT_EQ (manager().focusedTurntable->getEffectsHost(), deck().effectsHost.get());
    EXPECT_EQ (manager().focusedItem->getEffectsHost(), deck().effectsHost.get());

    up();
    EXPECT_EQ (touch().getPlainValue(), 0.0f);
    EXPECT_FALSE (deck().mouseHold.load());
    EXPECT_FALSE (disc->getScratcher().active);
}

TEST_F (PlatterTest, DragDistanceBecomesTheScratchSpeed)
{
    struct Case { const char* what; float dx, dy, sensitivity; double target, step; };
    // The target is 2 * (dx - dy) * sensitivity and one tick yields a twentieth of it: 10 pixels
    // right give 20 and then 1.0, while 10 right with 10 down give 0.
    const Case cases[] = {
        { "right", 10.0f, 0.0f, 1.0f, 20.0, 1.0 },
        { "up", 0.0f, -10.0f, 1.0f, 20.0, 1.0 },
        { "left", -10.0f, 0.0f, 1.0f, -20.0, -1.0 },
        { "right and down cancel", 10.0f, 10.0f, 1.0f, 0.0, 0.0 },
        { "sensitivity 0 only holds", 40.0f, 0.0f, 0.0f, 0.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        sensitivity().setValueNotifyingHost (c.sensitivity);
        scratch().setParamValue (0.0f);
        down();
        drag (c.dx, c.dy);
        tick();
        auto& s = disc->getScratcher();
        EXPECT_DOUBLE_EQ (s.mousePosition, c.target) << c.what;
        EXPECT_DOUBLE_EQ (s.scratchSpeed, c.step) << c.what;
        EXPECT_FLOAT_EQ (scratch().getPlainValue(), (float) c.step) << c.what;
        up();
    }
}

TEST_F (PlatterTest, AStillMouseKeepsTheSpeedFor51TicksThenStops)
{
    down();
    drag (10.0f, 0.0f);
    // The drag is not repeated, so these ticks count as a resting hand: the speed is still 1.0
    // after the 51st and drops to 0 on the 52nd.
    tick (51);
    EXPECT_FLOAT_EQ (scratch().getPlainValue(), 1.0f);
    tick();
    EXPECT_FLOAT_EQ (scratch().getPlainValue(), 0.0f);
    up();
}

TEST_F (PlatterTest, WithoutADeckThePlateIsDrawnAndTheMouseIgnored)
{
    disc->setTurntable (nullptr);
    down();
    drag (30.0f, 0.0f);
    tick (3);
    EXPECT_EQ (touch().getPlainValue(), 0.0f);
    EXPECT_FLOAT_EQ (scratch().getPlainValue(), 0.0f);
    EXPECT_FALSE (deck().mouseHold.load());

    const auto image = snapshot();
    // A 98-pixel plate centred in 200 x 100: x 51..149.
    EXPECT_EQ (image.getPixelAt (49, 50).getAlpha(), 0);
    EXPECT_GT (image.getPixelAt (54, 50).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (151, 50).getAlpha(), 0);
    // The marker points straight down at phase 0: below the centre differs from above it.
    EXPECT_NE (image.getPixelAt (100, 85), image.getPixelAt (100, 15));
    // Two points away from the marker match, which shows that the difference found above comes
    // from the marker and not from shading.
    EXPECT_EQ (image.getPixelAt (100, 15), image.getPixelAt (85, 50));

    disc->setTurntable (&deck());
    down();
    EXPECT_EQ (touch().getPlainValue(), 1.0f) << "rebinding brings the mouse back";
    up();
}

TEST_F (PlatterTest, MarkerTurnsWithTheBarAndTheRingAsksForThreeMeasures)
{
    // Phase 0 points down and 0.25 points left, so the marker runs clockwise; the right side must
    // then look like the bare plate above the centre.
    deck().barPhase = 0.25f;
    const auto image = snapshot();
    EXPECT_EQ (deck().overviewBars, 3.0f);
    EXPECT_GE (deck().overviewArray.size(), 800u);
    // At a quarter of the bar the marker points left.
    EXPECT_NE (image.getPixelAt (60, 50), image.getPixelAt (140, 50));
    EXPECT_EQ (image.getPixelAt (140, 50), image.getPixelAt (100, 15));
}

TEST_F (PlatterTest, RingShowsAPlayingClipAroundTheCentre)
{
    disc->setBounds (0, 0, 200, 200);
    // Taken before the clip plays, as the reference for the comparison below.
    const auto quiet = snapshot();
    playLoop (0, 4 * 44100);
    for (int i = 0; i < 4; ++i)
        process (512);
    // The overview may not be ready at the first request, so the request is repeated while
    // messages are pumped; painting earlier could show an empty ring.
    ASSERT_TRUE (rondivo::test::pumpUntil ([this] { return deck().updateArray (TT_DiscUI::pointsPerPixel * 200, TT_DiscUI::ringMeasures); }));
    const auto loud = snapshot();

    // r0 = 45: the ring lies between the centre and the rim; silence leaves it plate-coloured.
    int changed = 0;
    // Row 60 lies 40 pixels above the centre, inside r0, so it passes radius 45 about 21 pixels to
    // either side of the middle and crosses the ring twice.
    for (int x = 100 - 90; x <= 100 + 90; ++x)
        changed += quiet.getPixelAt (x, 60) != loud.getPixelAt (x, 60) ? 1 : 0;
    EXPECT_GT (changed, 20);
}
