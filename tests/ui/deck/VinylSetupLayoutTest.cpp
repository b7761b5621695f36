// The timecode set-up area on a real deck: placement, the gate line over the input meter, the
// filter switches, and the two speed views (graph and staff debug view) fed by the deck's history.

#include "processor/ProcessorFixture.h"
#include "processor/TimecodeReader.h"
#include "processor/VinylAdaptor.h"
#include "support/PaintProbe.h"
#include "ui/deck/TT_FreqGraph.h"
#include "ui/deck/TurntableDebugView.h"
#include "ui/deck/VinylSetupLayout.h"
#include "ui/style/DisplayInfo.h"
#include "ui/style/SkinColours.h"
#include "ui/style/StyleSheet.h"

namespace
{
using rondivo::test::paintInto;

// Joins a prepared deck with a fixed display and the application's skin, so that layouts and
// colours come out the same on every machine. The tests either read component bounds or paint into
// an image and examine its pixels; no window is opened.
class SetupViewsTest : public rondivo::test::ProcessorFixture
{
protected:
    void SetUp() override
    {
        ProcessorFixture::SetUp();
        juce::LookAndFeel::setDefaultLookAndFeel (&skin);
    }

    void TearDown() override
    {
        // The skin is a member of this fixture and dies with it, so the global default must let go
        // of it here, while it still exists.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        ProcessorFixture::TearDown();
    }

    VinylAdaptor& adaptor() { return *deck().vinylAdaptor; }

    /** Runs the deck's speed engine until its history is full and the motor has settled. */
    void fillHistory()
    {
        // 200 blocks of 512 samples are 102400 samples. The graph test asserts afterwards that the
        // history holds Turntable::maxHistory values, all exactly 1, so a shorter run could break
        // that precondition.
        for (int b = 0; b < 200; ++b)
            deck().computeSpeed (512);
    }

    // Calls the component's own paint() only. Child components are not drawn, and pixels the
    // component leaves alone stay at alpha 0, which is what the alpha checks rely on.
    static juce::Image paintOf (juce::Component& c)
    {
        return paintInto (c.getWidth(), c.getHeight(), [&] (juce::Graphics& g) { c.paint (g); });
    }

    /** First and last row of column x with any paint; -1 when the column is empty. */
    static std::pair<int, int> paintedRows (const juce::Image& image, int x)
    {
        // Minus one doubles as "nothing found yet" and as the result for an empty column.
        int first = -1, last = -1;
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y).getAlpha() > 0)
            {
                // The first hit is kept while the last is overwritten by each later one, so a gap
                // between two painted rows goes unnoticed.
                first = first < 0 ? y : first;
                last = y;
            }
        return { first, last };
    }

    // Declared before the skin, so the override is in place when the skin is built and is lifted
    // only after the skin is gone.
    DisplayInfo::ScopedOverride display { juce::Array<juce::Rectangle<int>> { juce::Rectangle<int> (0, 0, 1920, 1080) } };
    StyleSheet skin;
};
} // namespace

TEST_F (SetupViewsTest, LayoutPlacesMeterKnobsAndPlatter)
{
    VinylSetupLayout layout (adaptor());
    // The right-hand column is 500 - 346 = 154 px wide, which is also the height of the square
    // disc. The graph starts at the disc's lower edge and takes 136 px, ending at 290, where the
    // filter buttons begin.
    layout.setBounds (0, 0, 500, 320);
    EXPECT_EQ (layout.inputMeter.getBounds(), juce::Rectangle<int> (250, 10, 30, 250));
    EXPECT_EQ (layout.gainKnob.getBounds(), juce::Rectangle<int> (284, 0, 50, 83));
    EXPECT_EQ (layout.cutoffKnob.getBounds(), juce::Rectangle<int> (284, 85, 50, 83));
    EXPECT_EQ (layout.disc.getBounds(), juce::Rectangle<int> (346, 0, 154, 154));
    EXPECT_EQ (layout.freqGraph.getBounds(), juce::Rectangle<int> (346, 154, 154, 136));
    // q = 154 / 4 = 38: the filter rows along the bottom.
    EXPECT_EQ (layout.noiseFilterButton.getBounds(), juce::Rectangle<int> (16, 290, 76, 20));
    // The widths are multiples of q: a button takes 2 x 38 = 76 px, this knob 1.5 x 38 = 57 and
    // the two knobs on the right 38 each. Those two follow their button without a gap, at 346 + 76
    // = 422 and 422 + 38 = 460.
    EXPECT_EQ (layout.sharpnessKnob.getBounds(), juce::Rectangle<int> (91, 270, 57, 50));
    EXPECT_EQ (layout.controlFilterButton.getBounds(), juce::Rectangle<int> (346, 290, 76, 20));
    EXPECT_EQ (layout.freqKnob.getBounds(), juce::Rectangle<int> (422, 270, 38, 50));
    EXPECT_EQ (layout.bwKnob.getBounds(), juce::Rectangle<int> (460, 270, 38, 50));

    EXPECT_EQ (layout.inputMeter.getName(), "In");
    EXPECT_FALSE (layout.inputMeter.showFader);
    // The fader exists although it is hidden. The assertion stops the test before the next line
    // would go through a null pointer.
    ASSERT_NE (layout.inputMeter.getFader(), nullptr);
    EXPECT_FALSE (layout.inputMeter.getFader()->isVisible());
    EXPECT_EQ (layout.inputMeter.floorDb, -80.0f);
    EXPECT_EQ (layout.inputMeter.ceilingDb, 0.0f);
    // Compares addresses: the knob must hold the input node's own parameter, not merely one with
    // the same value.
    EXPECT_EQ (layout.gainKnob.getMidiParam(), adaptor().inputNode.volumeParam.get());
}

TEST_F (SetupViewsTest, TheMetersCaptionIsDrawnWholeInsideTheLayout)
{
    // Painted with room all round: nothing of "IN" may land outside the layout's own area, and
    // all of it lies in the strip above the meter.
    VinylSetupLayout layout (adaptor());
    layout.setBounds (0, 0, 492, 240);
    constexpr int margin = 20;
    // The image is larger than the layout by the margin on each side, and the origin is moved to
    // match. Without that room, stray caption pixels would be clipped at the image's edge and
    // never counted.
    const auto image = paintInto (layout.getWidth() + 2 * margin, layout.getHeight() + 2 * margin, [&] (juce::Graphics& g) {
        g.setOrigin (margin, margin);
        layout.paintOverChildren (g);
    });
    const auto inside = layout.getLocalBounds().translated (margin, margin);
    // Keeps the layout's left, top and width but ends at the meter's top edge, so paint on the
    // meter itself counts as elsewhere.
    const auto strip = inside.withHeight (layout.inputMeter.getY());
    int inStrip = 0, elsewhere = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                ++(strip.contains (x, y) ? inStrip : elsewhere);
    // A minimum of ink is needed, because a caption that is not drawn at all would also leave
    // nothing elsewhere.
    EXPECT_GT (inStrip, 10);
    EXPECT_EQ (elsewhere, 0);
}

TEST_F (SetupViewsTest, GateLineFollowsCutoffOnTheMetersScale)
{
    struct Case { float cutoffDb; float share; };
    // The share is measured from the top of a scale that runs from 0 down to -80 dB: -50 / -80 =
    // 0.625. A cutoff of -120 would give 1.5 and is held at 1, the bottom of the meter.
    const Case cases[] = { { -50.0f, 0.625f }, { -80.0f, 1.0f }, { -20.0f, 0.25f }, { 0.0f, 0.0f }, { -120.0f, 1.0f } };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (VinylInAudioLevel::gateLineShare (c.cutoffDb), c.share) << c.cutoffDb;
    // NaN fails every ordered comparison, so a plain range limit could let it through. The
    // expected result is the bottom of the scale.
    EXPECT_FLOAT_EQ (VinylInAudioLevel::gateLineShare (std::numeric_limits<float>::quiet_NaN()), 1.0f);

    // On the painted meter of a silent input: nothing above the line, the line, the tint below.
    VinylInAudioLevel meter (adaptor());
    meter.setBounds (0, 0, 30, 200);
    for (float dB : { -50.0f, -20.0f })
    {
        adaptor().cutoff->setParamValue (dB);
        const auto image = paintOf (meter);
        // On 200 px the line falls on row 125 for -50 dB and on row 50 for -20 dB. The probes
        // three rows above and below keep clear of the line itself.
        const int lineRow = juce::roundToInt (VinylInAudioLevel::gateLineShare (dB) * 200.0f);
        EXPECT_EQ (image.getPixelAt (15, lineRow - 3).getAlpha(), 0) << dB;
        const auto line = image.getPixelAt (15, lineRow), text = meter.findColour (skinColour06);
        EXPECT_EQ (line.getAlpha(), 255) << dB;
        EXPECT_NEAR (line.getBrightness(), text.getBrightness(), 0.02f) << dB << ": the line, under the tint's first row";
        EXPECT_GT (image.getPixelAt (15, lineRow + 3).getAlpha(), 0) << dB;
    }
}

TEST_F (SetupViewsTest, FilterSwitchesWriteTheAdaptorsFlags)
{
    VinylSetupLayout layout (adaptor());
    // The rate must be set for this test: the same click on an unprepared adaptor changes the flag
    // but leaves the reader as it was.
    ASSERT_NE (adaptor().preparedRate.load(), 0);
    ASSERT_TRUE (layout.noiseFilterButton.getToggleState());

    // The synchronous notification runs the button's callback before the call returns, so the
    // flags can be read on the next line without pumping messages.
    layout.noiseFilterButton.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (adaptor().useNoiseF.load());
    EXPECT_FALSE (adaptor().timecodeReader->usesNoiseFilter()) << "a prepared reader redesigns its band";

    layout.controlFilterButton.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (adaptor().useControlFilter.load());
    layout.controlFilterButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (adaptor().useControlFilter.load());
}

TEST_F (SetupViewsTest, NoiseFilterBeforePreparationOnlyFlipsTheFlag)
{
    // Declared before the layout, which works on it, and therefore destroyed after it.
    VinylAdaptor unprepared;
    VinylSetupLayout layout (unprepared);
    ASSERT_EQ (unprepared.preparedRate.load(), 0);

    layout.noiseFilterButton.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (unprepared.useNoiseF.load());
    // Flag and reader disagree here on purpose: the flag records the choice, while the reader
    // still has its noise filter.
    EXPECT_TRUE (unprepared.timecodeReader->usesNoiseFilter()) << "nothing is redesigned without a rate";
}

TEST_F (SetupViewsTest, SpeedGraphIsBlankWithoutHistoryAndDrawsNormalSpeedAtASixth)
{
    TT_FreqGraph graph (&deck());
    graph.setBounds (0, 0, 120, 60);
    ASSERT_TRUE (deck().historyCopy().empty());
    EXPECT_EQ (rondivo::test::paintedPixels (paintOf (graph)), 0);

    fillHistory();
    const auto history = deck().historyCopy();
    // Full length and a constant speed are preconditions of the row numbers below. A single other
    // value would bend the line at one of the probed columns.
    ASSERT_EQ (history.size(), Turntable::maxHistory);
    for (float s : history)
        ASSERT_EQ (s, 1.0f);

    // Range -1.5..1.5 over 60 px: speed 1 at y = 10, the zero line at y = 30.
    const auto image = paintOf (graph);
    // One column near each end and one in the middle, so a trace that stops short of either side
    // is noticed.
    for (int x : { 5, 60, 115 })
    {
        const auto rows = paintedRows (image, x);
        // Accepts rows 8 to 10 as the first painted one, which leaves room for the thickness of a
        // line centred on y = 10.
        EXPECT_NEAR (rows.first, 9, 1) << x;
        EXPECT_NEAR (rows.second, 30, 1) << x << ": the tint ends at the zero line";
    }
}

TEST_F (SetupViewsTest, SpeedGraphSurvivesDamagedHistories)
{
    TT_FreqGraph graph (&deck());
    graph.setBounds (0, 0, 120, 60);
    // Histories of NaNs, of huge values and of infinities, each followed by one real speed.
    for (float v : { std::numeric_limits<float>::quiet_NaN(), 1.0e30f, -std::numeric_limits<float>::infinity() })
    {
        // Written straight into the deck's working history. The graph sees it only after
        // computeSpeed() has published it.
        deck().speedHistory.assign (3, v);
        deck().computeSpeed (32); // publishes the history with one value more
        const auto image = paintOf (graph);
        // No shape is demanded, only that painting returns and leaves some pixels despite values
        // that cannot be scaled.
        EXPECT_GT (rondivo::test::paintedPixels (image), 0) << v;
    }
}

TEST_F (SetupViewsTest, DebugViewDrawsItsFrameAndATraceOnlyWhileTheSpeedMoves)
{
    // The processor hands out a plain pointer and the caller owns the view, hence the unique_ptr.
    std::unique_ptr<juce::Component> view (processor->getDebugView());
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (view->getBounds(), juce::Rectangle<int> (10, 10, 700, 300));
    EXPECT_TRUE (view->isAlwaysOnTop());
    EXPECT_TRUE (view->isVisible());

    // A view without a deck has no speeds to draw, so its picture serves as the reference for the
    // bare frame.
    TurntableDebugView frameOnly (nullptr);
    frameOnly.setBounds (view->getBounds()); // the same place: the same colour shift
    const auto frame = paintOf (frameOnly);
    EXPECT_EQ (frame.getPixelAt (0, 0).getAlpha(), 0) << "rounded corner";
    EXPECT_EQ (frame.getPixelAt (350, 150), frameOnly.findColour (skinColour01));

    fillHistory(); // a steady deck: nothing but the frame
    EXPECT_TRUE (rondivo::test::samePixels (paintOf (*view), frame));

    // From here on the speed changes from block to block, which is what makes the view draw a
    // trace.
    deckParam (Turntable::playIndex).setParamValue (0.0f); // the motor winds down
    for (int b = 0; b < 20; ++b)
        deck().computeSpeed (512);
    const auto moving = paintOf (*view);
    int green = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 700; ++x)
        {
            const auto c = moving.getPixelAt (x, y);
            // A pixel counts as green only when green exceeds both red and blue by more than 60,
            // so greys and faint tints of the frame are left out.
            green += c.getGreen() > c.getRed() + 60 && c.getGreen() > c.getBlue() + 60 ? 1 : 0;
        }
    EXPECT_GT (green, 100);
}
