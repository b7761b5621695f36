// The multiband compressor's, envelope follower's and chance gate's panels: layout, bindings,
// mouse edits and what their paint shows.

#include "effects/dynamics/ChanceSequenceUI.h"
#include "effects/dynamics/EnvFollowerProcessor.h"
#include "effects/dynamics/EnvFollowerUI.h"
#include "effects/dynamics/GaterMachineUI.h"
#include "effects/dynamics/GaterProcessor.h"
#include "effects/dynamics/MBandCompressorProcessor.h"
#include "effects/dynamics/MBandCompressorUI.h"
#include "framework/TestUnit.h"
#include "support/PaintProbe.h"
#include "support/WidgetEvents.h"
#include "ui/style/LitBevel.h"
#include "ui/style/SkinColours.h"
#include "ui/style/StyleSheet.h"

#include <gtest/gtest.h>

#include <memory>

using namespace rondivo::test;
using MB = MBandCompressorProcessor;

namespace
{
// Each test opens panels as locals of its body, so they are gone before the fixture and its skin
// are destroyed. The skin is the default look and feel for that whole time, which is where panels
// without one of their own get colours and fonts.
struct DynamicsPanels : public ::testing::Test
{
    DynamicsPanels() { juce::LookAndFeel::setDefaultLookAndFeel (&skin); }
    // The default is cleared here because the destructor body runs before the member it points to
    // is destroyed.
    ~DynamicsPanels() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    // Builds the panel the way a host does, through createNativeUI, and hands it over as its
    // concrete type. The result is null when the unit makes another kind of panel, so callers
    // assert on it before using it.
    template <typename Panel, typename Unit>
    static std::unique_ptr<Panel> open (Unit& unit)
    {
        // The raw pointer is owned at once. It is released only after the cast succeeds, so a
        // panel of the wrong type is deleted here and a right one gets exactly one new owner.
        std::unique_ptr<juce::Component> made (unit.createNativeUI());
        auto* panel = dynamic_cast<Panel*> (made.get());
        if (panel != nullptr)
            made.release();
        return std::unique_ptr<Panel> (panel);
    }

    StyleSheet skin;
};

// Goes through the component's full painting, children included, unlike the tests that call
// paint() alone.
juce::Image snap (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds());
}

// Accepts green after blending with the ground: juce::Colours::green (0, 128, 0) passes, while
// white fails because 255 is not above 2 * 255. The last condition keeps out near-black pixels
// with a faint green cast.
bool isGreenish (juce::Colour c)
{
    return c.getGreen() > 2 * c.getRed() && c.getGreen() > 2 * c.getBlue() && c.getGreen() > 60;
}
} // namespace

//==============================================================================
TEST_F (DynamicsPanels, MultibandEditorPlacesItsKnobsAndBandDisplay)
{
    MBandCompressorProcessor unit;
    auto ui = open<MBandCompressorUI> (unit);
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getBounds(), juce::Rectangle<int> (0, 0, 400, 200));
    EXPECT_EQ (ui->display->getBounds(), juce::Rectangle<int> (50, 20, 260, 120));

    // The second knob sits on parameter 2 and the third on parameter 4, so the knob index cannot
    // stand in for the parameter index.
    const int params[] { 1, 2, 4 };
    const int tops[] { 20, 60, 100 };
    ASSERT_EQ (ui->knobs.size(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (ui->knobs[i]->getMidiParam(), unit.getControlParameter (params[i])) << i;
        EXPECT_EQ (ui->knobs[i]->getBounds(), juce::Rectangle<int> (10, tops[i], 35, 35)) << i;
    }
}

TEST_F (DynamicsPanels, MultibandEditorNamesEachBandRowBesideTheDisplay)
{
    MBandCompressorProcessor unit;
    auto ui = open<MBandCompressorUI> (unit);
    ASSERT_NE (ui, nullptr);
    // Only the panel's own paint runs here, so the display adds no pixels and whatever differs
    // from the ground right of it was drawn by the panel.
    const auto image = paintInto (ui->getWidth(), ui->getHeight(), [&] (juce::Graphics& g) { ui->paint (g); });
    const auto ground = ui->findColour (skinColour00);
    const auto d = ui->display->getBounds();
    // With the display at (50, 20, 260, 120), row 0 is searched over y 30 to 54 and row 1 over y
    // 70 to 94, both from x 311 to the panel's right edge.
    for (int row = 0; row < 3; ++row)
    {
        // Row r's block spans 30 pixels from 5 + 40 r inside the display; the column titles end above.
        int ink = 0;
        for (int y = d.getY() + 10 + 40 * row; y < d.getY() + 35 + 40 * row; ++y)
            for (int x = d.getRight() + 1; x < ui->getWidth(); ++x)
                ink += image.getPixelAt (x, y) != ground ? 1 : 0;
        EXPECT_GT (ink, 20) << "row " << row << " has no band name";
    }
}

TEST_F (DynamicsPanels, DraggingInABandRowSetsThatBandsThreshold)
{
    MBandCompressorProcessor unit;
    MBandCompressorUI ui (&unit);
    auto& display = *ui.display;
    const float w = (float) display.getWidth(), h = (float) display.getHeight();

    // The display is 260 by 120, so y 5, 60 and 118 fall in the high, middle and low rows. Across
    // the width the threshold runs from -48 dB to 0 dB, which puts the centre at -24 dB; x = -30
    // is held at the left end.
    struct Case { float x, y; CompressorProcessor* band; float db; };
    const Case cases[] {
        { 0.0f, 5.0f, &unit.hiBand, -48.0f },
        { w, h / 2.0f, &unit.midBand, 0.0f },
        { w / 2.0f, h - 2.0f, &unit.loBand, -24.0f },
        { -30.0f, 5.0f, &unit.hiBand, -48.0f },
    };
    for (const auto& c : cases)
    {
        // All three bands restart at -15 dB, a value that no case expects, so a drag that reaches
        // the wrong band or none at all is noticed.
        for (auto* band : { &unit.loBand, &unit.midBand, &unit.hiBand })
            band->getControlParameter (CompressorProcessor::thresholdIndex)->setParamValue (-15.0f);
        display.mouseDrag (mouseAt (display, { c.x, c.y }));
        for (auto* band : { &unit.loBand, &unit.midBand, &unit.hiBand })
            EXPECT_NEAR (band->getControlParameter (CompressorProcessor::thresholdIndex)->getPlainValue(), band == c.band ? c.db : -15.0f, 0.01f)
                << c.x << "," << c.y;
    }
}

TEST_F (DynamicsPanels, LevelBarsShowEachBandsOutputLevel)
{
    // Amplitude 1 ends the bar 10 pixels short of the 260 pixel width, and 0.01, which is -40 dB,
    // ends it 10 pixels from the left. Anything ending below zero has no length to draw.
    EXPECT_NEAR (BandedAudioLevelIndicators::levelBarEnd (1.0f, 260.0f), 250.0f, 1.0e-3f);
    EXPECT_NEAR (BandedAudioLevelIndicators::levelBarEnd (0.01f, 260.0f), 10.0f, 1.0e-3f);
    EXPECT_LT (BandedAudioLevelIndicators::levelBarEnd (0.0f, 260.0f), 0.0f) << "silence shows no bar";
    EXPECT_EQ (BandedAudioLevelIndicators::levelColour (0.4f), juce::Colours::green);
    EXPECT_EQ (BandedAudioLevelIndicators::levelColour (1.0f), juce::Colours::red);

    MBandCompressorProcessor unit;
    MBandCompressorUI ui (&unit);
    auto& display = *ui.display;
    // Thresholds at the top keep the blocks out of the bars' left ends.
    for (auto* band : { &unit.loBand, &unit.midBand, &unit.hiBand })
        band->getControlParameter (CompressorProcessor::thresholdIndex)->setParamValue (0.0f);
    // The level is written straight into the band, so no audio has to run. The pixels read below
    // at y 20, 60 and 100 are the middles of the three 40 pixel rows, with the high band on top.
    unit.loBand.outputLevel = 0.3f;
    const auto image = snap (display);
    EXPECT_TRUE (isGreenish (image.getPixelAt (30, 100))) << "the low band's bar";
    EXPECT_FALSE (isGreenish (image.getPixelAt (30, 20))) << "the silent high band has none";
    EXPECT_FALSE (isGreenish (image.getPixelAt (30, 60)));
}

//==============================================================================
TEST_F (DynamicsPanels, EnvelopeGraphFloorsItsLevelsBelowTheAttachedThreshold)
{
    EnvFollowerProcessor follower;
    auto* threshold = follower.getControlParameter (EnvFollowerProcessor::thresholdIndex);

    // A graph may be built without a parameter. It then uses the fixed floor of -100 dB, and the
    // press at the top edge, which would move an attached threshold, has to leave the follower's
    // own value alone.
    EnvGraph detached (&follower, nullptr);
    detached.setSize (300, 120);
    EXPECT_FLOAT_EQ (detached.getFloor(), -100.0f);
    const float before = threshold->getPlainValue();
    detached.mouseDown (mouseAt (detached, { 10.0f, 0.0f }));
    EXPECT_FLOAT_EQ (threshold->getPlainValue(), before) << "without a parameter the mouse does nothing";

    EnvGraph attached (&follower, threshold);
    attached.setSize (300, 120);
    // The floor lies 15 dB under the threshold but never below -100 dB: -40 gives -55, while -90
    // would give -105 and is held at -100.
    threshold->setParamValue (-40.0f);
    EXPECT_FLOAT_EQ (attached.getFloor(), -55.0f);
    threshold->setParamValue (-90.0f);
    EXPECT_FLOAT_EQ (attached.getFloor(), -100.0f);

    attached.mouseDown (mouseAt (attached, { 10.0f, 0.0f }));
    EXPECT_FLOAT_EQ (threshold->getPlainValue(), -6.0f) << "the top edge is the top of the range";
    // The bottom edge means -100 dB, the end of the parameter's range, although a threshold of -6
    // dB would put the drawn floor at -21 dB. Mouse height therefore maps to the range and not to
    // the visible levels.
    attached.mouseDrag (mouseAt (attached, { 10.0f, 120.0f }));
    EXPECT_FLOAT_EQ (threshold->getPlainValue(), -100.0f);
}

TEST_F (DynamicsPanels, EnvelopeGraphDrainsTheFollowersQueuesAndDrawsThem)
{
    EnvFollowerProcessor follower;
    FixedPlayHead head;
    follower.enabledParam.setParamValue (1.0f);
    follower.prepareToPlay (48000.0, 256);
    follower.setPlayHead (&head);

    auto ui = DynamicsPanels::open<EnvFollowerUI> (follower);
    ASSERT_NE (ui, nullptr);
    // The graph takes the upper half of the given size and the eight sliders share the width below
    // it, 400 / 8 = 50 pixels each, so the last one starts at 350.
    ui->setSize (400, 200);
    EXPECT_EQ (ui->graph.getBounds(), juce::Rectangle<int> (0, 0, 400, 100));
    ASSERT_EQ (ui->sliders.size(), 8);
    EXPECT_EQ (ui->sliders[7]->getBounds(), juce::Rectangle<int> (350, 100, 50, 100));
    EXPECT_EQ (ui->sliders[3]->getMidiParam(), follower.getControlParameter (3));

    // Taken before any block is processed, as the picture that the later one must differ from.
    const auto quiet = snap (ui->graph);
    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    // Thirty loud blocks are followed by ten silent ones. The block is refilled on each pass
    // because processBlock works in place and leaves its output there.
    for (int b = 0; b < 40; ++b)
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (block.getWritePointer (c), b < 30 ? 0.5f : 0.0f, 256);
        follower.processBlock (block, midi);
    }
    // Painting is what drains the queues, so this snapshot has to come before the write positions
    // are read. They stand at 40, one entry per block, and entry 29 belongs to the last loud
    // block.
    const auto busy = snap (ui->graph);
    EXPECT_EQ (ui->graph.levelWritePos, 40);
    EXPECT_EQ (ui->graph.envelopeWritePos, 40);
    EXPECT_GT (ui->graph.envelopeHistory[29], 0.5f);
    EXPECT_FALSE (samePixels (quiet, busy)) << "the traces show what was drained";
}

//==============================================================================
TEST_F (DynamicsPanels, GaterPanelPutsTheChanceEditorOverTwoKnobs)
{
    GaterProcessor gate;
    auto ui = open<GaterMachineUI> (gate);
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getBounds(), juce::Rectangle<int> (0, 0, 250, 200));
    EXPECT_EQ (ui->chanceEditor.getBounds(), juce::Rectangle<int> (0, 0, 250, 100));
    ASSERT_EQ (ui->sliders.size(), 2);
    // The knobs end at the panel's bottom edge.
    EXPECT_EQ (ui->sliders[0]->getBounds(), juce::Rectangle<int> (0, 105, 95, 95));
    EXPECT_EQ (ui->sliders[1]->getBounds(), juce::Rectangle<int> (100, 105, 95, 95));
    EXPECT_EQ (ui->sliders[0]->getMidiParam()->getName (100), "Attack");
    EXPECT_EQ (ui->sliders[1]->getMidiParam()->getName (100), "Release");
    EXPECT_TRUE (ui->getTooltip().startsWith ("Gater Machine\n"));
}

TEST_F (DynamicsPanels, ChanceEditorSetsTheStepUnderTheMouse)
{
    ProbabilitySequencer sequencer (1);
    ChanceSequenceUI editor (&sequencer);
    editor.setSize (250, 100);

    // Height gives the chance as 1 - y / 100, held to 0..1: y 25 gives 0.75, y -40 gives 1 and y
    // 300 gives 0. The right edge, x 250, still counts as step 15 and not as a sixteenth index
    // past the end.
    struct Case { float x, y; int step; float chance; };
    const Case cases[] {
        { 250.0f, 25.0f, 15, 0.75f },
        { 0.0f, -40.0f, 0, 1.0f },
        { 120.0f, 300.0f, 7, 0.0f },
    };
    for (const auto& c : cases)
    {
        // A common start value lets the check below prove that the other fifteen steps were left
        // alone.
        for (auto& p : sequencer.probabilities)
            p = 0.5f;
        editor.mouseDrag (mouseAt (editor, { c.x, c.y }));
        for (int i = 0; i < 16; ++i)
            EXPECT_FLOAT_EQ (sequencer.probabilities[(size_t) i], i == c.step ? c.chance : 0.5f) << c.x << " step " << i;
    }

    for (auto& p : sequencer.probabilities)
        p = 0.5f;
    for (float x : { -1.0f, 251.0f })
        editor.mouseDown (mouseAt (editor, { x, 10.0f }));
    for (const auto& p : sequencer.probabilities)
        EXPECT_FLOAT_EQ (p, 0.5f) << "outside 0..W nothing changes";
}

TEST_F (DynamicsPanels, ChanceEditorsSideLabelKeepsOffTheLitEdge)
{
    // The bevel lit along the left edge is pale in a light skin: a letter reaching onto it would
    // stand half on a ground it does not read on.
    struct GlyphBoxes : public juce::LowLevelGraphicsSoftwareRenderer
    {
        using LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;
        // Notes where the glyph's ink lands on the image, then draws it as usual.
        void drawGlyph (int glyph, const juce::AffineTransform& t) override
        {
            const auto& font = stack->font;
            const float h = font.getHeight();
            juce::Path outline;
            if (auto typeface = font.getTypefacePtr())
                typeface->getOutlineForGlyph (glyph, outline);
            // Typeface outlines are made for a font height of 1, so they are first scaled to the
            // font's size and horizontal scale, then placed by the glyph's transform and finally
            // by the context's own.
            const auto toDevice = stack->transform.getTransformWith (
                juce::AffineTransform::scale (h * font.getHorizontalScale(), h).followedBy (t));
            // Glyphs without ink, such as a space, would add boxes that say nothing about the
            // edge.
            if (! outline.isEmpty())
                boxes.add (outline.getBoundsTransformed (toDevice));
            LowLevelGraphicsSoftwareRenderer::drawGlyph (glyph, t);
        }
        juce::Array<juce::Rectangle<float>> boxes;
    };

    ProbabilitySequencer sequencer (1);
    ChanceSequenceUI editor (&sequencer);
    for (auto size : { juce::Point<int> (328, 100), juce::Point<int> (420, 150), juce::Point<int> (820, 300) })
    {
        editor.setSize (size.x, size.y);
        juce::Image image (juce::Image::ARGB, size.x, size.y, true);
        GlyphBoxes recorder (image);
        {
            juce::Graphics g (recorder);
            editor.paint (g);
        }
        // Without this the loop below would pass when no glyph was recorded at all.
        ASSERT_FALSE (recorder.boxes.isEmpty());
        // The depth is worked out from the size, so it is asked for again at each size.
        const float bevel = LitBevel::depth ((float) size.x, (float) size.y);
        for (const auto& box : recorder.boxes)
            EXPECT_GE (box.getX(), bevel) << box.toString() << " in " << size.toString();
    }
}

TEST_F (DynamicsPanels, ChanceEditorLightsTheLastStepAndFollowsThePosition)
{
    ProbabilitySequencer sequencer (1);
    ChanceSequenceUI editor (&sequencer);
    editor.setSize (328, 100);
    // Steps are (328 - 8) / 16 = 20 px wide from x = 4: step 3's bar centre is at 74, step 4's at 94.
    sequencer.probabilities[3] = 1.0f;
    // Both neighbours get the same chance, so their bars are equally tall and only the lit state
    // can make the two sampled pixels differ.
    sequencer.probabilities[4] = 1.0f;
    sequencer.currentStep = 3;

    juce::SharedResourcePointer<MySharedData> shared;
    // The play head is shared by everything that holds this pointer, so its position is saved here
    // and put back right after the snapshot, before the checks, to keep it from leaking into other
    // tests.
    const auto saved = shared->playHead.getStoredPosition();
    auto position = saved;
    // Two quarter notes into a bar taken as four beats is one half, so the line stands at 4 + 0.5
    // * 320 = 164. Two pixels further right its colour must be gone.
    position.setPpqPosition (2.0);
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 0, 4 });
    shared->playHead.setPosition (position);

    const auto image = snap (editor);
    shared->playHead.setPosition (saved);

    EXPECT_NE (image.getPixelAt (74, 60), image.getPixelAt (94, 60)) << "the fired step is lit";
    // Numerator 0 divides nothing: half of four beats puts the line at the middle.
    EXPECT_EQ (image.getPixelAt (164, 50), editor.findColour (skinColour05));
    EXPECT_NE (image.getPixelAt (166, 50), editor.findColour (skinColour05));

    ChanceSequenceUI narrow (&sequencer);
    narrow.setSize (79, 100);
    // The image starts fully transparent, so a single painted pixel would be counted.
    juce::Image blank (juce::Image::ARGB, 79, 100, true);
    {
        juce::Graphics g (blank);
        narrow.paint (g);
    }
    EXPECT_EQ (paintedPixels (blank), 0) << "narrower than 80 pixels it draws nothing";
}
