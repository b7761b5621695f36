// The ring modulator's editor and its circle scope.
#include "effects/modulation/RingMod.h"
#include "effects/modulation/RingModUI.h"

#include "effects/modulation/ModulationRig.h"
#include "support/TestSupport.h"
#include "support/WidgetEvents.h"

#include <gtest/gtest.h>

#include <memory>

using rondivo::test::ModulationRig;
using rondivo::test::mouseAt;

namespace
{
juce::Image paintOf (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
    return image;
}

} // namespace

TEST (RingModEditorsTest, SectionButtonsFollowAndSetTheSections)
{
    ModulationRig<RingModProcessor> rig;
    std::unique_ptr<juce::Component> editor (rig.unit.createNativeUI());
    auto* ui = dynamic_cast<RingModUI*> (editor.get());
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getBounds(), juce::Rectangle<int> (0, 0, 620, 400));
    ASSERT_EQ (ui->sliders.size(), 19);
    for (int hidden : { 0, 7, 11, 15 })
        EXPECT_TRUE (ui->sliders[hidden]->getBounds().isEmpty()) << hidden;
    for (int i = 8; i < 19; ++i)
        EXPECT_TRUE (ui->sliders[i]->alwaysKnob) << i;
    EXPECT_EQ (ui->sliders[10]->getName(), "Feedback");
    // The bars along the scope hold their names' text whole.
    for (int bar : { (int) RingModProcessor::freqIndex, (int) RingModProcessor::mixIndex })
    {
        const auto b = ui->sliders[bar]->getBounds();
        ASSERT_NE (ui->sliders[bar]->getLabel(), nullptr) << bar;
        EXPECT_GE ((float) juce::jmin (b.getWidth(), b.getHeight()), ui->sliders[bar]->getLabel()->getFont().getHeight()) << bar;
    }

    // Chorus on, then off through its button: the section follows, its knobs grey out.
    ui->chorusButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (rig.unit.chorus.enabledParam.getPlainValue(), 1.0f);
    ui->chorusButton.setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (rig.unit.chorus.enabledParam.getPlainValue(), 0.0f);
    for (int i = 12; i <= 14; ++i)
        EXPECT_FALSE (ui->sliders[i]->isEnabled()) << i;

    // A load that switches the filter on shows at the next refresh.
    rig.unit.filter.enabledParam.setParamValue (1.0f);
    ui->refreshUI();
    EXPECT_TRUE (ui->filterButton.getToggleState());
    EXPECT_TRUE (ui->sliders[17]->isEnabled());

    // A wave chosen in the graph becomes the carrier's.
    ui->graph.shapeSelector.selectedIndex = WaveGenerator::square;
    ui->graph.shapeSelector.sendSynchronousChangeMessage();
    EXPECT_EQ (rig.unit.carrier.generator.waveType, WaveGenerator::square);
}

TEST (RingModEditorsTest, TheCircleScopeTracesPadsAndShrinksToItsBorder)
{
    ModulationRig<RingModProcessor> rig;
    RingModUI ui (&rig.unit);
    auto& scope = ui.scope;
    scope.stopTimer();

    // Fewer than ten queued values: the canvas fades and turns, no trace is added.
    float drain[RingModProcessor::scopeQueueSize];
    rig.unit.scopeQueue.readFrom (drain, RingModProcessor::scopeQueueSize);
    for (int i = 0; i < 5; ++i)
        rig.unit.scopeQueue.push (0.8f);
    const float angleBefore = scope.angle;
    paintOf (scope);
    EXPECT_EQ (scope.angle, angleBefore);
    EXPECT_EQ (rig.unit.scopeQueue.getNumReady(), 0);

    // Enough values: a trace goes into the canvas and the angle moves by spin per point.
    for (int i = 0; i < 300; ++i)
        rig.unit.scopeQueue.push (0.8f);
    paintOf (scope);
    EXPECT_NE (scope.angle, angleBefore);
    bool drawn = false;
    for (int y = 0; y < scope.canvas.getHeight() && ! drawn; y += 2)
        for (int x = 0; x < scope.canvas.getWidth() && ! drawn; x += 2)
            drawn = scope.canvas.getPixelAt (x, y).getAlpha() > 0;
    EXPECT_TRUE (drawn);

    // The pad: a press sets "Freq" across and "Mix" up; drags past the edges clamp.
    auto* freq = rig.unit.getControlParameter (RingModProcessor::freqIndex);
    auto* mix = rig.unit.getControlParameter (RingModProcessor::mixIndex);
    const float w = (float) scope.getWidth(), h = (float) scope.getHeight();
    scope.mouseDown (mouseAt (scope, { w / 4.0f, h / 4.0f }));
    EXPECT_NEAR (mix->getValue(), 0.75f, 1.0e-3f);
    scope.mouseDrag (mouseAt (scope, { w + 50.0f, -30.0f }));
    EXPECT_EQ (freq->getValue(), 1.0f);
    EXPECT_EQ (mix->getValue(), 1.0f);
    scope.mouseDrag (mouseAt (scope, { -50.0f, h + 30.0f }));
    EXPECT_EQ (freq->getValue(), 0.0f);
    EXPECT_EQ (mix->getValue(), 0.0f);
    scope.mouseUp (mouseAt (scope, { 0.0f, 0.0f }));

    // Under 20 x 20 only the border: the queue is left alone and the canvas untouched.
    scope.setSize (15, 15);
    for (int i = 0; i < 50; ++i)
        rig.unit.scopeQueue.push (0.5f);
    const float spinBefore = scope.spin;
    paintOf (scope);
    EXPECT_EQ (rig.unit.scopeQueue.getNumReady(), 50);
    EXPECT_EQ (scope.spin, spinBefore);
}
