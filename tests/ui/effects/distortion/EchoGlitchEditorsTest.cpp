// The delay, stutter and glitch machine panels: layout, the stutter's buttons and measure viewer
// clicks, the glitch panel's names and viewer scale.

#include "effects/distortion/GlitchMachine.h"
#include "effects/distortion/GlitchMachineUI.h"
#include "effects/distortion/Stutter.h"
#include "effects/distortion/StutterUI.h"
#include "effects/modulation/Delay.h"
#include "effects/modulation/DelayUI.h"
#include "effects/TimedEffectRig.h"
#include "support/WidgetEvents.h"
#include "ui/style/StyleSheet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace rondivo::test;

namespace
{
// Builds a stutter, glitch or delay unit, takes its own editor through panelOf and checks that
// panel: widget geometry against fixed numbers, and clicks, fed straight to the handlers, against
// the unit's parameters and flags. SkinScope comes first in a test body, so the style sheet is the
// default look and feel before the panel exists and goes away after it. The panel is declared
// after its unit and so is destroyed before it. Where a click needs audio processing to take
// effect, a rig runs a silent block before the check.
struct SkinScope
{
    SkinScope() { juce::LookAndFeel::setDefaultLookAndFeel (&skin); }
    // The destructor body runs before the skin member is destroyed, so the default never points at
    // a dead style sheet.
    ~SkinScope() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
    StyleSheet skin;
};

// Turns the unit's generic component into the concrete panel type and passes on ownership. A
// component of another type stays with the temporary owner and is deleted, and the caller gets
// null, which it can assert on before touching the widgets.
template <typename Panel, typename Unit>
std::unique_ptr<Panel> panelOf (Unit& unit)
{
    std::unique_ptr<juce::Component> made (unit.createNativeUI());
    auto* panel = dynamic_cast<Panel*> (made.get());
    // Two pointers refer to the panel here; without the release both owners would delete it.
    if (panel != nullptr)
        made.release();
    return std::unique_ptr<Panel> (panel);
}

// The silent flip comes first so that the handler reads the new state, as after a real press. The
// flip is unconditional, which suits toggling buttons only, and onClick must be set, because
// calling an empty std::function throws.
void click (juce::TextButton& b)
{
    b.setToggleState (! b.getToggleState(), juce::dontSendNotification);
    b.onClick();
}
} // namespace

TEST (StutterEditor, KnobsButtonsAndViewerClicks)
{
    SkinScope scope;
    StutterProcessor stutter;
    stutter.prepareToPlay (44100.0, 512);
    auto panel = panelOf<StutterUI> (stutter);
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getWidth(), 700);
    EXPECT_EQ (panel->getHeight(), 250);
    ASSERT_EQ (panel->sliders.size(), StutterProcessor::numParams);
    for (int i = StutterProcessor::sizeIndex; i <= StutterProcessor::fadeIndex; ++i)
        EXPECT_EQ (panel->sliders[i]->getBounds(), juce::Rectangle<int> (150 + 80 * (i - StutterProcessor::sizeIndex), 129, 80, 80)) << i;
    EXPECT_TRUE (panel->sliders[StutterProcessor::enabledIndex]->getBounds().isEmpty());
    EXPECT_TRUE (panel->sliders[StutterProcessor::mixIndex]->getBounds().isEmpty());
    EXPECT_EQ (panel->viewer.getBounds(), juce::Rectangle<int> (4, 4, 692, 117));

    // Gate on asks the next block to take the input gain back to 1.
    click (panel->gateButton);
    EXPECT_TRUE (stutter.gateOn.load());
    EXPECT_TRUE (stutter.inputGainResetRequested.load());
    click (panel->dynamicsButton);
    EXPECT_TRUE (stutter.dynamicsOn.load());

    // A press at the top right: the unit on, the largest Size, the last window.
    stutter.enabledParam.setParamValue (0.0f);
    auto& viewer = panel->viewer;
    viewer.mouseDown (mouseAt (viewer, { (float) viewer.getWidth() - 0.5f, 0.0f }));
    EXPECT_FLOAT_EQ (stutter.enabledParam.getPlainValue(), 1.0f);
    EXPECT_FLOAT_EQ (stutter.getControlParameter (StutterProcessor::sizeIndex)->getValue(), 1.0f);
    EXPECT_FLOAT_EQ (stutter.getControlParameter (StutterProcessor::sizeIndex)->getPlainValue(), 0.5f);
    // Position lies in the last window, early enough that the grid keeps it there.
    const double m = stutter.measureLength.load(), w = stutter.getWinLength();
    const double at = stutter.getControlParameter (StutterProcessor::positionIndex)->getPlainValue() / 100.0 * m;
    // The last window is found from the last sample, m - 1. With m = 88200 and w = 11025, m / w
    // would be 8, one past the end, while 88199 / 11025 truncates to 7.
    EXPECT_EQ ((int) (at / w), (int) ((m - 1.0) / w));
    EXPECT_LE (std::fmod (at, w) / w, StutterProcessor::snapForward);
    viewer.mouseUp (mouseAt (viewer, { (float) viewer.getWidth() - 0.5f, 0.0f }));
    EXPECT_FLOAT_EQ (stutter.enabledParam.getPlainValue(), 1.0f); // stays on outside Live mode

    // Reopening shows both buttons off whatever the unit's flags.
    panel.reset();
    panel = panelOf<StutterUI> (stutter);
    EXPECT_FALSE (panel->gateButton.getToggleState());
    EXPECT_FALSE (panel->dynamicsButton.getToggleState());
}

TEST (StutterEditor, ViewerClicksPickTheWindowUnderThePointer)
{
    // 120 bpm in 4/4 at 44.1 kHz: a measure of 88200 samples, Window 1/8 of it.
    SkinScope scope;
    rondivo::test::TimedEffectRig rig (StutterProcessor::typeCode, 44100.0, 512);
    auto& stutter = rig.as<StutterProcessor>();
    rig.runSilence (512);
    // At 120 bpm a beat lasts half a second, so four take 2 s or 88200 samples, and an eighth of
    // that is 11025.
    constexpr int window = 11025;
    ASSERT_DOUBLE_EQ (stutter.getWinLength(), (double) window);
    auto panel = panelOf<StutterUI> (stutter);
    auto& viewer = panel->viewer;
    const float w = (float) viewer.getWidth();

    struct Case { const char* what; float x; int grainStart; };
    // x is (window + fraction) / 8 of the width. A fraction of 0.75 keeps the window and 0.85
    // moves on to the next, so the switch lies between them. The last window has no next one, so
    // 0.9 there still gives 7.
    const Case cases[] {
        { "late in the last window", w * (7.0f + 0.9f) / 8.0f, 7 * window },
        { "late in the third window: the next", w * (2.0f + 0.85f) / 8.0f, 3 * window },
        { "the right edge", w - 0.5f, 7 * window },
        { "early in the fifth window: its start", w * (4.0f + 0.75f) / 8.0f, 4 * window },
        { "the left edge", 0.0f, 0 },
    };
    for (const auto& c : cases)
    {
        // Each case starts from a grain (1/16 measure, from mid-height) elsewhere, so the click's
        // start never lies inside it.
        stutter.grainStart = 5 * window + window / 2;
        const juce::Point<float> at { c.x, (float) viewer.getHeight() / 2.0f };
        viewer.mouseDown (mouseAt (viewer, at));
        viewer.mouseUp (mouseAt (viewer, at));
        rig.runSilence (512);
        // The start planted before the click is 5 * 11025 + 5512 = 60637, which matches no
        // expected value, so a click that moves nothing fails.
        EXPECT_EQ (stutter.grainStart.load(), c.grainStart) << c.what;
    }
}

TEST (StutterEditor, ViewerDrawsNothingWhileTheHostStandsStill)
{
    SkinScope scope;
    StutterProcessor stutter;
    stutter.prepareToPlay (44100.0, 512);
    auto panel = panelOf<StutterUI> (stutter);
    auto& viewer = panel->viewer;
    // A juce::Image copied by value shares its pixels, so without createCopy the loop below would
    // compare one image with itself.
    const auto before = viewer.image.createCopy();
    viewer.drawNewColumns();
    for (int y = 0; y < before.getHeight(); ++y)
        for (int x = 0; x < before.getWidth(); ++x)
            ASSERT_EQ (before.getPixelAt (x, y), viewer.image.getPixelAt (x, y));
    EXPECT_EQ (viewer.drawnPosition, 0);
}

TEST (GlitchMachineEditor, NamesLayoutAndViewerScale)
{
    SkinScope scope;
    GlitchProcessor glitch;
    auto panel = panelOf<GlitchMachineUI> (glitch);
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getTooltip(), "Glitch Machine\nA simple glitch effect, used to stutter short portions of the audio");
    EXPECT_EQ (glitch.getControlParameter (GlitchProcessor::dryIndex)->getName (100), "Thru");
    EXPECT_EQ (glitch.getControlParameter (GlitchProcessor::dryIndex)->learnerId.toString(), "Dry");
    EXPECT_EQ (panel->getWidth(), 720);
    ASSERT_EQ (panel->sliders.size(), GlitchProcessor::numParams);
    for (int hidden : { 0, 1, 2, 11, 12, 18 })
        EXPECT_TRUE (panel->sliders[hidden]->getBounds().isEmpty()) << hidden;
    for (int knob = 3; knob <= 10; ++knob)
    {
        EXPECT_TRUE (panel->sliders[knob]->alwaysKnob) << knob;
        EXPECT_EQ (panel->sliders[knob]->getY(), panel->chanceEditor.getBottom() + 16) << knob;
    }
    // Knob 8 follows knob 6, not 7, so the order on screen is not the order of the indices.
    EXPECT_EQ (panel->sliders[8]->getX(), panel->sliders[6]->getRight() + 4);
    EXPECT_EQ (panel->sliders[8]->getName(), "Chance");

    // -54 dB is a gain of about 0.002 and lands near the foot of the scale. 2^-9.5 is about
    // 0.00138, or -57 dB, and must give exactly 0, not a negative level. Zero has no finite
    // decibel value, so it gets a check of its own.
    EXPECT_NEAR (StutterViewer::levelFor (std::pow (10.0f, -54.0f / 20.0f)), 0.0f, 0.003f);
    EXPECT_EQ (StutterViewer::levelFor (std::pow (2.0f, -9.5f)), 0.0f);
    EXPECT_NEAR (StutterViewer::levelFor (1.0f), 0.6f, 1.0e-6f);
    EXPECT_EQ (StutterViewer::levelFor (0.0f), 0.0f);

    // Smaller than 50 x 50 the layout stays as it was.
    const auto chartBounds = panel->chart->getBounds();
    panel->setSize (40, 40);
    EXPECT_EQ (panel->chart->getBounds(), chartBounds);
}

TEST (DelayEditor, LinesChartsAndHiddenSliders)
{
    SkinScope scope;
    DelayProcessor delay;
    auto panel = panelOf<DelayUI> (delay);
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getWidth(), 550);
    ASSERT_EQ (panel->sliders.size(), DelayProcessor::numParams);
    for (int hidden : { 0, DelayProcessor::lineBase (0) + DelayProcessor::offsetParam, DelayProcessor::lineBase (1) + DelayProcessor::offsetParam })
        EXPECT_TRUE (panel->sliders[hidden]->getBounds().isEmpty()) << hidden;
    // c is 125, so the first chart is 250 wide and 170 high, the second starts at x = 250, and the
    // Dry and Wet sliders stand at 505 and 525.
    const int c = (550 - 50) / 4;
    EXPECT_EQ (panel->charts[0]->getBounds(), juce::Rectangle<int> (0, 40, 2 * c, 250 - 80));
    EXPECT_EQ (panel->charts[1]->getX(), panel->charts[0]->getRight());
    EXPECT_EQ (panel->sliders[DelayProcessor::dryIndex]->getBounds(), juce::Rectangle<int> (4 * c + 5, 31, 20, 187));
    EXPECT_EQ (panel->sliders[DelayProcessor::wetIndex]->getX(), 4 * c + 25);
}
