// The overdrive's and the saturation unit's editors: layout, section titles, the amp scope's
// trace, fade and drift, and the shared inset frame.

#include "effects/distortion/AmpOscScope.h"
#include "effects/distortion/Overdrive.h"
#include "effects/distortion/OverdriveUI.h"
#include "effects/distortion/Vovozad.h"
#include "effects/distortion/VovozadUI.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/DynamicsCurveGraph.h"
#include "support/PaintProbe.h"
#include "support/WidgetEvents.h"
#include "ui/style/SectionPainting.h"
#include "ui/style/SkinColours.h"
#include "ui/style/StyleSheet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace rondivo::test;

namespace
{
// Puts a fresh skin in place as the process-wide default look for the length of one test, so the
// editors opened in the body resolve their colours through it.
struct DistortionEditors : public ::testing::Test
{
    DistortionEditors() { juce::LookAndFeel::setDefaultLookAndFeel (&skin); }
    // The default is cleared in the destructor body, which runs before the members are destroyed.
    // Left set, it would point at a skin that no longer exists.
    ~DistortionEditors() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    // Hands back the unit's editor as its concrete type, or null when the unit makes another kind
    // of component. Callers therefore assert on the result before reading its members.
    template <typename Editor>
    static std::unique_ptr<Editor> open (InternalPlugin& unit)
    {
        std::unique_ptr<juce::Component> made (unit.createNativeUI());
        auto* editor = dynamic_cast<Editor*> (made.get());
        // Ownership moves to the returned pointer only after the cast succeeds. On a failed cast
        // `made` keeps the component and deletes it on return, so nothing leaks and nothing is
        // deleted twice.
        if (editor != nullptr)
            made.release();
        return std::unique_ptr<Editor> (editor);
    }

    StyleSheet skin;
};

// Position and size are rounded separately, so the right edge is the rounded x plus the rounded
// width.
juce::Rectangle<int> rect (float x, float y, float w, float h) { return juce::Rectangle<float> (x, y, w, h).toNearestInt(); }
} // namespace

TEST_F (DistortionEditors, OverdrivePanelPlacesEachControlAndHidesTheBandCopies)
{
    // Declared before the editor so that it is destroyed after it: the sliders keep pointers to
    // this unit's parameters.
    OverdriveProcessor overdrive;
    auto ui = open<OverdriveUI> (overdrive);
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getWidth(), 700);
    EXPECT_EQ (ui->getHeight(), 220);
    ASSERT_EQ (ui->sliders.size(), 15);

    using P = OverdriveProcessor;
    auto bounds = [&] (int i) { return ui->sliders[i]->getBounds(); };
    EXPECT_EQ (bounds (P::preGainIndex), juce::Rectangle<int> (0, 0, 20, 220));
    EXPECT_EQ (ui->scope.getBounds(), juce::Rectangle<int> (24, 12, 280, 120));
    // Five knobs and one gap of a fifth of a knob fill the scope's 280 pixels: 5 + 0.2 = 5.2 knob
    // widths, about 53.85 pixels each. The gap comes after the first knob, hence the jump from 0
    // to 1.2 in the offsets.
    const float knob = 280.0f / 5.2f;
    const float offsets[] { 0.0f, 1.2f, 2.2f, 3.2f, 4.2f };
    for (int k = 0; k < 5; ++k)
    {
        // For k = 1, x is 24 + 1.2 * 53.85 = 88.6, rounded to 89. For k = 4 it is 250, and with
        // the rounded width of 54 the row ends at 304, the scope's right edge. The loop needs the
        // five parameter indices to be consecutive from `fattenIndex`.
        EXPECT_EQ (bounds (P::fattenIndex + k), rect (24.0f + offsets[k] * knob, 136.0f, knob, 84.0f)) << k;
        EXPECT_TRUE (ui->sliders[P::fattenIndex + k]->alwaysKnob) << k;
    }
    ASSERT_NE (ui->equaliserPanel, nullptr);
    EXPECT_EQ (ui->equaliserPanel->getBounds(), juce::Rectangle<int> (308, 12, 140, 203));
    EXPECT_EQ (ui->compressorGraph->getBounds(), juce::Rectangle<int> (472, 12, 188, 188));
    // The threshold, gain and mix sliders share the graph's top and height, and the ratio slider
    // below it shares its left edge and width.
    EXPECT_EQ (bounds (P::thresholdIndex), juce::Rectangle<int> (455, 12, 15, 188));
    EXPECT_EQ (bounds (P::ratioIndex), juce::Rectangle<int> (472, 200, 188, 15));
    EXPECT_EQ (bounds (P::gainIndex), juce::Rectangle<int> (665, 12, 15, 188));
    EXPECT_EQ (bounds (P::mixIndex), juce::Rectangle<int> (682, 12, 15, 188));
    for (int i : { 0, 8, 9, 10, 11 })
        EXPECT_TRUE (bounds (i).isEmpty()) << i;
    // A slider's place in the array is its parameter's index, hidden ones included. The index
    // constants used on `sliders` above depend on that.
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ (ui->sliders[i]->getMidiParam(), overdrive.getControlParameter (i)) << i;

    // The titles sit in 10-pixel strips right above their sections.
    const auto image = paintInto (700, 220, [&] (juce::Graphics& g) { ui->paint (g); });
    const auto header = ui->findColour (skinColour31);
    // The casts give the three pointers one type, which the braced list needs.
    for (const auto* section : { (const juce::Component*) &ui->scope, (const juce::Component*) ui->equaliserPanel.get(), (const juce::Component*) ui->compressorGraph.get() })
    {
        // Five pixels up is inside the 10-pixel strip; twelve up is two pixels past its top, where
        // the panel must have painted nothing.
        EXPECT_EQ (image.getPixelAt (section->getX() + 4, section->getY() - 5), header) << section->getX();
        EXPECT_EQ (image.getPixelAt (section->getX() + 4, section->getY() - 12).getAlpha(), 0) << section->getX();
    }
}

TEST_F (DistortionEditors, QuietScopeDrawsAFlatLineAtMidHeightAndFadesItsTrail)
{
    OverdriveProcessor overdrive;
    AmpOscScope scope (&overdrive);
    // A timer tick changes the drift and the glow, so the timer is stopped before they are given
    // fixed values.
    scope.stopTimer();
    // Sizing comes before any pixel is planted, because a new size also resizes the trail image.
    scope.setBounds (0, 0, 500, 100);
    scope.driftX = scope.driftY = 0.5f; // below a whole pixel: the trail stays where it is
    scope.glow = 0.5f;

    // An old trace pixel away from the line.
    scope.trail.setPixelAt (10, 10, juce::Colours::white.withAlpha ((juce::uint8) 200));

    const auto picture = paintInto (500, 100, [&] (juce::Graphics& g) { scope.paint (g); });
    // One paint fades the trail once. With silence and a glow of 0.5 the factor is 0.8, so 200
    // becomes 160; the tolerance leaves room for 8-bit rounding.
    EXPECT_NEAR (scope.trail.getPixelAt (10, 10).getAlpha(), 200 * (0.7f + 0.2f * 0.5f), 1.5f);
    for (int x : { 50, 250, 450 })
    {
        EXPECT_GT (scope.trail.getPixelAt (x, 50).getAlpha(), 100) << x << " the line at mid height";
        EXPECT_EQ (scope.trail.getPixelAt (x, 30).getAlpha(), 0) << x;
        EXPECT_EQ (scope.trail.getPixelAt (x, 70).getAlpha(), 0) << x;
    }
    EXPECT_NE (picture.getPixelAt (250, 50), picture.getPixelAt (250, 30));
    EXPECT_EQ (picture.getPixelAt (250, 30), scope.findColour (skinColour34)) << "the well shows around the line";
}

TEST_F (DistortionEditors, ScopeDrainsTheQueueIntoItsSweepAndLoudOutputFadesFaster)
{
    OverdriveProcessor overdrive;
    AmpOscScope scope (&overdrive);
    scope.stopTimer();
    scope.setBounds (0, 0, 300, 100);
    scope.driftX = scope.driftY = 0.0f;
    scope.glow = 1.0f;

    // The sweep is as long as the scope is wide. Samples 0 to 299 fill it and the last 50
    // overwrite its start, so writing stops at index 50 and the loud sample 320 lands at 320 - 300
    // = 20. Index 100 still holds its value from the first pass.
    for (int i = 0; i < 350; ++i)
        overdrive.scopeQueue.push (i == 320 ? 2.0f : 0.25f);
    scope.trail.setPixelAt (5, 5, juce::Colours::white.withAlpha ((juce::uint8) 250));
    paintInto (300, 100, [&] (juce::Graphics& g) { scope.paint (g); });

    EXPECT_EQ (overdrive.scopeQueue.getNumReady(), 0);
    EXPECT_EQ (scope.writeIndex, 50);
    EXPECT_EQ (scope.history[20], 2.0f) << "the sweep wraps at 300";
    EXPECT_EQ (scope.history[100], 0.25f);
    // Level 2: the fade factor is 0.7 + 0.2 - 0.4.
    EXPECT_NEAR (scope.trail.getPixelAt (5, 5).getAlpha(), 250 * 0.5f, 1.5f);
    EXPECT_FLOAT_EQ (AmpOscScope::fadeFor (0.0f, 0.0f), 0.7f);

    // The drift and glow wander; the glow stays within 0..1.
    for (int i = 0; i < 2000; ++i)
    {
        // Called directly, so 2000 ticks pass without waiting for a running timer.
        scope.timerCallback();
        ASSERT_GE (scope.glow, 0.0f);
        ASSERT_LE (scope.glow, 1.0f);
    }

    // A scope smaller than 50 pixels keeps drawing into its image.
    scope.setBounds (0, 0, 40, 100);
    // At 40 pixels wide the image keeps the earlier width of 300; the next size, 200 by 80, is
    // large enough to replace it.
    EXPECT_EQ (scope.trail.getWidth(), 300);
    scope.setBounds (0, 0, 200, 80);
    EXPECT_EQ (scope.trail.getBounds(), juce::Rectangle<int> (0, 0, 200, 80));
}

TEST_F (DistortionEditors, VovozadPanelShowsTheEqualiserBesideItsSwitchesAndTwoKnobs)
{
    VovozadProcessor vovozad;
    auto ui = open<VovozadProcessorUI> (vovozad);
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getWidth(), 670);
    EXPECT_EQ (ui->getHeight(), 280);
    ASSERT_EQ (ui->sliders.size(), 36);
    ASSERT_NE (ui->equaliserPanel, nullptr);
    EXPECT_EQ (ui->equaliserPanel->getBounds(), juce::Rectangle<int> (0, 4, 612, 276));
    EXPECT_EQ (ui->limiterButton.getBounds(), juce::Rectangle<int> (616, 4, 50, 22));
    EXPECT_EQ (ui->filterButton.getBounds(), juce::Rectangle<int> (616, 26, 50, 22));
    EXPECT_EQ (ui->sliders[VovozadProcessor::qIndex]->getBounds(), juce::Rectangle<int> (616, 52, 50, 108));
    EXPECT_EQ (ui->sliders[VovozadProcessor::mixIndex]->getBounds(), juce::Rectangle<int> (616, 164, 50, 108));
    for (int i = 0; i < 36; ++i)
    {
        EXPECT_TRUE (ui->sliders[i]->alwaysKnob) << i;
        // Just these two parameters get a knob on the panel; the other sliders exist but take no
        // space.
        if (i != VovozadProcessor::qIndex && i != VovozadProcessor::mixIndex)
            EXPECT_TRUE (ui->sliders[i]->getBounds().isEmpty()) << i;
    }

    // The switches act on the unit.
    const auto centre = ui->limiterButton.getLocalBounds().getCentre().toFloat();
    // A click takes both the press and the release. The same point serves both buttons because
    // they are equal in size and it is in local coordinates. The two switches end at opposite
    // values: the limiter's parameter at 1, the filter mix at 0.
    ui->limiterButton.mouseDown (mouseAt (ui->limiterButton, centre));
    ui->limiterButton.mouseUp (mouseAt (ui->limiterButton, centre));
    EXPECT_EQ (vovozad.getControlParameter (VovozadProcessor::useLimiterIndex)->getPlainValue(), 1.0f);
    ui->filterButton.mouseDown (mouseAt (ui->filterButton, centre));
    ui->filterButton.mouseUp (mouseAt (ui->filterButton, centre));
    EXPECT_EQ (vovozad.getControlParameter (VovozadProcessor::filterMixIndex)->getPlainValue(), 0.0f);
}

TEST (SectionPainting, InsetFrameDepthAndShades)
{
    EXPECT_FLOAT_EQ (insetFrameDepth (500.0f, 30.0f), 2.0f);
    EXPECT_FLOAT_EQ (insetFrameDepth (500.0f, 100.0f), 4.0f);
    EXPECT_FLOAT_EQ (insetFrameDepth (1000.0f, 1000.0f), 5.32f);

    // Light from straight above (theta = pi): the top face is brightest, the bottom darkest.
    const auto shades = insetFrameShades (juce::MathConstants<float>::pi);
    // The order is top, bottom, then the two sides. The sides stand square to the light and get
    // the midpoint, (1.0 + 0.2) / 2 = 0.6.
    EXPECT_NEAR (shades[0], 1.0f, 1.0e-6f);
    EXPECT_NEAR (shades[1], 0.2f, 1.0e-6f);
    EXPECT_NEAR (shades[2], 0.6f, 1.0e-6f);
    EXPECT_NEAR (shades[3], 0.6f, 1.0e-6f);
}

TEST_F (DistortionEditors, TheCurveGraphDrawnFirstInAnotherSkinShowsThatSkinsWell)
{
    // The graph is made in the dark skin and first drawn after the skin turned light: what it
    // shows must be the light well, not a trail filled in the dark one.
    CompressorProcessor compressor;
    DynamicsCurveGraph graph (&compressor);
    graph.setSize (200, 200);
    // Read before the skin is rebuilt, since the same lookup gives the light colour afterwards.
    const auto darkWell = graph.findColour (skinColour34);

    // The unit's shared state may have put its own skin in place: turn the one the graph draws with.
    auto* drawnWith = dynamic_cast<StyleSheet*> (&graph.getLookAndFeel());
    ASSERT_NE (drawnWith, nullptr);
    drawnWith->buildColors (juce::Colours::skyblue.withBrightness (0.7f), StyleSheet::defaultSat, StyleSheet::defaultContrast);
    graph.refreshColors();
    const auto lightWell = graph.findColour (skinColour34);
    // The comparison at the end means something only if the two wells are clearly apart in
    // brightness.
    ASSERT_GT (std::abs (lightWell.getPerceivedBrightness() - darkWell.getPerceivedBrightness()), 0.3f);

    // The snapshot is the graph's first paint; nothing before it in this test draws the graph.
    const auto image = graph.createComponentSnapshot (graph.getLocalBounds());
    // Left of the middle, above the curve's knee and clear of the scale's labels.
    const auto seen = image.getPixelAt (30, 100);
    // Asks which well the pixel is nearer to instead of demanding an exact colour, so slight
    // shading over the well does not fail the test.
    EXPECT_LT (std::abs (seen.getPerceivedBrightness() - lightWell.getPerceivedBrightness()),
               std::abs (seen.getPerceivedBrightness() - darkWell.getPerceivedBrightness()))
        << seen.toDisplayString (true) << " light " << lightWell.toDisplayString (true) << " dark " << darkWell.toDisplayString (true);
}
