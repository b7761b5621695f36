// The deck's speed as a bar from the centre and as a glow behind the play-speed slider.

#include "processor/ProcessorFixture.h"
#include "support/PaintProbe.h"
#include "ui/deck/FreqBarDisplay.h"
#include "ui/deck/PlaySpeedControl.h"
#include "ui/style/DisplayInfo.h"
#include "ui/style/StyleSheet.h"

#include <limits>

namespace
{
class SpeedIndicatorTest : public rondivo::test::ProcessorFixture
{
protected:
    void SetUp() override
    {
        ProcessorFixture::SetUp();
        root.setLookAndFeel (&skin);
        root.setBounds (0, 0, 800, 600);
    }
    void TearDown() override
    {
        root.setLookAndFeel (nullptr);
        ProcessorFixture::TearDown();
    }

    void setSpeed (float s) { deck().FreqShift.getSharedValue()->value = s; }

    template <typename C>
    juce::Image snapshot (C& c)
    {
        return rondivo::test::paintInto (c.getWidth(), c.getHeight(), [&c] (juce::Graphics& g) { c.paint (g); });
    }

    /** Leftmost and rightmost painted columns along the middle row; {-1, -1} when none. */
    static std::pair<int, int> paintedSpan (const juce::Image& image)
    {
        int first = -1, last = -1;
        const int y = image.getHeight() / 2;
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
            {
                if (first < 0)
                    first = x;
                last = x;
            }
        return { first, last };
    }

    DisplayInfo::ScopedOverride display { juce::Array<juce::Rectangle<int>> { juce::Rectangle<int> (0, 0, 1920, 1080) } };
    StyleSheet skin;
    juce::Component root;
};
} // namespace

TEST_F (SpeedIndicatorTest, BarGrowsFromTheCentreBySpeed)
{
    FreqBarDisplay bar (&deck().FreqShift);
    root.addAndMakeVisible (bar);
    bar.setBounds (0, 0, 600, 40); // a sixth is 100 px, the centre at 300

    struct Case { float speed; int from, to; };
    const Case cases[] = {
        { 1.0f, -1, -1 },   // normal speed: nothing
        { 0.0f, 200, 300 }, // stopped: a sixth to the left
        { -1.0f, 150, 300 },// backwards: a quarter to the left
        { 2.0f, 300, 350 }, // double: a twelfth to the right
        { 5.0f, 300, 400 },
        { std::numeric_limits<float>::quiet_NaN(), -1, -1 },
    };
    for (const auto& c : cases)
    {
        setSpeed (c.speed);
        const auto span = paintedSpan (snapshot (bar));
        if (c.from < 0)
        {
            EXPECT_EQ (span.first, -1) << c.speed;
            continue;
        }
        EXPECT_NEAR (span.first, c.from, 1) << c.speed;
        EXPECT_NEAR (span.second, c.to, 1) << c.speed;
    }

    FreqBarDisplay unbound (nullptr);
    unbound.setBounds (0, 0, 600, 40);
    EXPECT_NEAR (paintedSpan (snapshot (unbound)).first, 200, 1) << "no parameter shows a stopped deck";
}

TEST_F (SpeedIndicatorTest, GlowReachesTenPixelsFromTheEdgeAtStopAndDoubleSpeed)
{
    PlaySpeedControl control (deck());
    control.displayStyle = QV_Slider::faderStyle; // as the deck panels show it
    root.addAndMakeVisible (control);
    control.setBounds (0, 0, 30, 200);
    EXPECT_EQ (control.getMidiParam(), deck().param (Turntable::playSpeedIndex));

    setSpeed (1.0f);
    const auto still = snapshot (control);

    /** Rows of a column beside the fader's track that differ from the picture at normal speed. */
    auto glowRows = [&] (float speed)
    {
        setSpeed (speed);
        const auto image = snapshot (control);
        int top = -1, bottom = -1;
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (4, y) != still.getPixelAt (4, y))
            {
                if (top < 0)
                    top = y;
                bottom = y;
            }
        return std::make_pair (top, bottom);
    };

    const auto stopped = glowRows (0.0f);
    EXPECT_NEAR (stopped.first, 10, 2);
    EXPECT_LE (stopped.second, 100);
    const auto fast = glowRows (2.0f);
    EXPECT_GE (fast.first, 99);
    EXPECT_NEAR (fast.second, 190, 2);
    EXPECT_EQ (glowRows (std::numeric_limits<float>::quiet_NaN()).first, -1);
}
