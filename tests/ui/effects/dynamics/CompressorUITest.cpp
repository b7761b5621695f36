// The compressor's editor with its curve and history views: layout, mode and routing buttons,
// shaper switches, drags and painting.

#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/CompressorUI.h"
#include "support/PaintProbe.h"
#include "support/WidgetEvents.h"
#include "ui/style/StyleSheet.h"

#include <gtest/gtest.h>

#include <memory>

using namespace rondivo::test;
using P = CompressorProcessor;

namespace
{
// Works the compressor through its editor in both directions: clicks and drags are checked against
// the processor's parameters and flags, and values set on the processor against what the widgets
// show or paint. The fixture gives each test a fresh processor and editor, with the default look
// and feel set before the editor is built. Handlers, timer callbacks and paints are called
// directly, so the tests run no message loop. If the component is of another type, editor stays
// null, which the first test asserts on.
struct CompressorEditor : public ::testing::Test
{
    CompressorEditor()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&skin);
        std::unique_ptr<juce::Component> made (compressor.createNativeUI());
        if (auto* ui = dynamic_cast<CompressorUI*> (made.get()))
        {
            made.release();
            editor.reset (ui);
        }
    }
    ~CompressorEditor() override
    {
        // Members are destroyed only after this body, so without the reset the editor would still
        // be alive when the default look and feel is cleared.
        editor.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    /** A click as the button delivers it: toggling buttons flip first, then the callback runs. */
    static void click (juce::TextButton& b)
    {
        if (b.getClickingTogglesState())
            b.setToggleState (! b.getToggleState(), juce::dontSendNotification);
        b.onClick();
    }

    StyleSheet skin;
    CompressorProcessor compressor;
    std::unique_ptr<CompressorUI> editor;
};
} // namespace

TEST_F (CompressorEditor, BuildsAKnobPerParameterAndLaysOutTheViews)
{
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 600);
    EXPECT_EQ (editor->getHeight(), 500);
    ASSERT_EQ (editor->sliders.size(), 23);
    for (int i = 0; i < 23; ++i)
        EXPECT_EQ (editor->sliders[i]->getMidiParam(), compressor.getControlParameter (i)) << i;
    EXPECT_TRUE (editor->sliders[P::attackIndex]->alwaysKnob);
    EXPECT_EQ (compressor.getControlParameter (P::ratioIndex)->displayFormat, ":1");

    // m = 335, G = 350, U = 177, V = 135.
    EXPECT_EQ (editor->historyGraph.getBounds(), juce::Rectangle<int> (60, 0, 480, 331));
    // The two views share the row at y = 350. The first ends at 119 + 177 = 296, which leaves 21
    // pixels before the second at 317.
    EXPECT_EQ (editor->detectorChart->getBounds(), juce::Rectangle<int> (119, 350, 177, 135));
    EXPECT_EQ (editor->curveGraph->getBounds(), juce::Rectangle<int> (317, 350, 177, 135));
    EXPECT_EQ (editor->inputMeter.getBounds(), juce::Rectangle<int> (10, 4, 40, 166));
    EXPECT_EQ (editor->sliders[P::thresholdIndex]->getBounds(), juce::Rectangle<int> (121, 221, 85, 90));
    EXPECT_EQ (editor->getIndexOfChildComponent (&editor->historyGraph), 0) << "the history lies behind everything";
    EXPECT_EQ (editor->inputSelector.getSelectedItemIndex(), 0);

    // paintEntireComponent takes in the children as well. The picture has 300000 pixels, so over a
    // third must be painted.
    const auto picture = paintInto (600, 500, [&] (juce::Graphics& g) { editor->paintEntireComponent (g, true); });
    EXPECT_GT (paintedPixels (picture), 100000);

    // Compact forms: too wide gives itself 2.5 times its height; narrow keeps the meters at the edges.
    editor->setSize (800, 200);
    EXPECT_EQ (editor->getWidth(), 500);
    editor->setSize (299, 400);
    EXPECT_EQ (editor->inputMeter.getBounds(), juce::Rectangle<int> (0, 0, 20, 400));
    // Only the editor's own paint runs here, so nothing drawn by the child widgets can spoil the
    // count of zero.
    EXPECT_EQ (paintedPixels (paintInto (299, 400, [&] (juce::Graphics& g) { editor->paint (g); })), 0) << "no headers";
}

TEST_F (CompressorEditor, ModeButtonsPairCompressOrExpandWithUpOrDown)
{
    // A pointer to member lets the table name a button without an editor; it is bound to the
    // fixture's editor at the click.
    struct Step { juce::TextButton CompressorUI::*button; int mode; };
    // The mode is 2 for expand plus 1 for up. Each click changes one part and keeps the other:
    // expand gives 2, up makes it 3, compress drops the 2 and leaves 1, down leaves 0. The steps
    // therefore depend on their order.
    const Step steps[] {
        { &CompressorUI::expandButton, 2 }, { &CompressorUI::upButton, 3 }, { &CompressorUI::compressButton, 1 },
        { &CompressorUI::downButton, 0 }, { &CompressorUI::expandButton, 2 },
    };
    for (const auto& s : steps)
    {
        // Cleared before the click, so a flag found set afterwards comes from this step and not
        // from an earlier one.
        compressor.gainCurveDirty = false;
        click ((*editor).*(s.button));
        EXPECT_EQ (compressor.compressorMode.load(), s.mode);
        EXPECT_TRUE (compressor.gainCurveDirty.load());
        EXPECT_EQ (editor->compressButton.getToggleState(), s.mode < 2);
        EXPECT_EQ (editor->upButton.getToggleState(), s.mode == 1 || s.mode == 3);
    }
}

TEST_F (CompressorEditor, StereoRoutingShapersAndOptions)
{
    // The three escaped bytes are one UTF-8 bullet, which needs fromUTF8 because a plain
    // juce::String constructor expects ASCII. The space after the last byte also ends the hex
    // escape.
    EXPECT_EQ (editor->stereoModeButton.getButtonText(), juce::String::fromUTF8 ("Left \xe2\x80\xa2 Right"));
    EXPECT_FALSE (editor->midRowMButton.isVisible());
    click (editor->stereoModeButton);
    EXPECT_TRUE (compressor.useMidSideMode.load());
    EXPECT_EQ (editor->stereoModeButton.getButtonText(), juce::String::fromUTF8 ("Mid \xe2\x80\xa2 Side"));
    EXPECT_TRUE (editor->midRowMButton.isVisible());
    EXPECT_FALSE (editor->sliders[P::stereoLinkIndex]->isVisible());

    EXPECT_TRUE (editor->midRowMButton.getToggleState());
    click (editor->midRowMButton);
    EXPECT_EQ (compressor.midCompBy.load(), 2) << "the lit M clicked again turns the row off";
    EXPECT_FALSE (editor->midRowMButton.getToggleState());
    EXPECT_FALSE (editor->midRowSButton.getToggleState());
    click (editor->sideRowSButton);
    EXPECT_EQ (compressor.sideCompBy.load(), 1);

    auto* soft = compressor.getControlParameter (P::softClipIndex);
    // The button works the parameter's enabled flag and leaves the value alone, so the amount is
    // still 100 when the shaper is switched off.
    click (editor->softButton);
    EXPECT_TRUE (soft->isEnabled());
    EXPECT_EQ (soft->getPlainValue(), 100.0f);
    click (editor->softButton);
    EXPECT_FALSE (soft->isEnabled());
    EXPECT_EQ (soft->getPlainValue(), 100.0f) << "only the switch follows the button";

    compressor.getControlParameter (P::autoReleaseIndex)->setParamValue (1.0f);
    // The parameter was changed without a widget, so the refresh is called by hand to bring the
    // release knob into line with automatic release.
    editor->refreshUI();
    EXPECT_FALSE (editor->sliders[P::releaseIndex]->isEnabled());

    click (editor->auditionButton);
    EXPECT_TRUE (compressor.auditionDetector.load());
    // A synchronous notification runs the handler before the next line reads the parameter; an
    // asynchronous one would wait for a message loop.
    editor->inputSelector.setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_EQ (compressor.getControlParameter (P::sidechainIndex)->getPlainValue(), 1.0f);
}

TEST_F (CompressorEditor, ViewsDragThresholdRatioAndZoom)
{
    auto& curve = *editor->curveGraph;
    curve.mouseDown (mouseAt (curve, { 0.0f, 0.0f }));
    curve.mouseDrag (mouseAt (curve, { -40.0f, 1000.0f }));
    curve.mouseUp (mouseAt (curve, { -40.0f, 1000.0f }));
    EXPECT_EQ (compressor.getControlParameter (P::thresholdIndex)->getValue(), 0.0f) << "clamped at the foot";
    EXPECT_EQ (compressor.getControlParameter (P::ratioIndex)->getValue(), 0.0f);
    // This drag follows the release with no new press, so the values must come from the pointer's
    // position alone. The top right corner is 1 for both parameters, as the bottom left is 0.
    curve.mouseDrag (mouseAt (curve, { (float) curve.getWidth(), 0.0f }));
    EXPECT_EQ (compressor.getControlParameter (P::thresholdIndex)->getValue(), 1.0f);
    EXPECT_EQ (compressor.getControlParameter (P::ratioIndex)->getValue(), 1.0f);

    auto& zoom = editor->historyGraph.zoomButton;
    zoom.mouseDown (mouseAt (zoom, { 10.0f, 10.0f }));
    // The last point repeats where the press was, so the drag is 5 pixels right and 5 up. The next
    // one goes 510 pixels left, and the rate stops at 100.
    zoom.mouseDrag (mouseAt (zoom, { 15.0f, 5.0f }, leftButton(), { 10.0f, 10.0f }));
    EXPECT_FLOAT_EQ (compressor.historyRate.load(), 300.0f);
    zoom.mouseDrag (mouseAt (zoom, { -500.0f, 10.0f }, leftButton(), { 10.0f, 10.0f }));
    EXPECT_FLOAT_EQ (compressor.historyRate.load(), 100.0f);

    // The curve view rebuilds a stale curve on its timer; the history advances once points wait.
    compressor.compressorMode = 1;
    compressor.gainCurveDirty = true;
    curve.timerCallback();
    EXPECT_FALSE (compressor.gainCurveDirty.load());
    const auto painted = paintInto (curve.getWidth(), curve.getHeight(), [&] (juce::Graphics& g) { curve.paint (g); });
    EXPECT_EQ (painted.getPixelAt (curve.getWidth() / 2, curve.getHeight() / 2).getAlpha(), 255);

    auto& history = editor->historyGraph;
    const auto before = history.historyImage.createCopy();
    // Painting this view has a side effect: it takes the waiting points out of the queue and draws
    // them into historyImage. The deep copy above is what makes the change visible.
    paintInto (history.getWidth(), history.getHeight(), [&] (juce::Graphics& g) { history.paint (g); });
    EXPECT_EQ (compressor.inputHistory[0].getNumReady(), 0) << "the 500 waiting points were drawn";
    EXPECT_FALSE (samePixels (before, history.historyImage));
}
