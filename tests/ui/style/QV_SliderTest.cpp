// The parameter slider: dragging, fine dragging, reset, typed entry, learn, rebinding, drawing.

#include "effects/GainProcessor.h"
#include "params/ParameterAutomator.h"
#include "support/PaintProbe.h"
#include "support/RepaintCounter.h"
#include "support/WidgetEvents.h"
#include "support/TestSupport.h"
#include "ui/style/QV_Slider.h"
#include "ui/style/StyleSheet.h"

#include <gtest/gtest.h>

using namespace rondivo::test;

namespace
{
/** A free parameter over 0..1 at a start value, and a slider on it drawn by its own skin. */
struct SliderFixture : public ::testing::Test
{
    SliderFixture() { param.setParamValue (0.2f); }
    // The slider was given param and skin by pointer, so it has to go before them. As the last
    // member declared it would go first anyway; the explicit reset keeps that true if the members
    // are ever reordered.
    ~SliderFixture() override { slider.reset(); }

    // Builds a fresh slider on each call, so flags set on the previous one, such as displayStyle
    // or alwaysKnob, are gone, and so is any reference this method returned earlier. The parameter
    // keeps its value, since only the slider is replaced.
    QV_Slider& make (int w, int h, MidiParam* p = nullptr)
    {
        slider = std::make_unique<QV_Slider> (p != nullptr ? p : &param);
        slider->setLookAndFeel (&skin);
        // The bounds are set while the slider still has its default style. A test that changes
        // displayStyle afterwards has not had its layout run for the new style, unless it resizes
        // the slider or calls resized() itself.
        slider->setBounds (0, 0, w, h);
        slider->setVisible (true);
        return *slider;
    }

    /** Presses at the centre and drags by an offset, then releases. */
    float drag (juce::Point<float> offset, juce::ModifierKeys mods = leftButton())
    {
        // The handlers are called directly, with no message loop between them. The drag and the
        // release carry the press position as well, so a drag's distance is measured from the
        // centre and not from the last event.
        const auto start = slider->getLocalBounds().toFloat().getCentre();
        slider->mouseDown (mouseAt (*slider, start, mods));
        slider->mouseDrag (mouseAt (*slider, start + offset, mods, start));
        slider->mouseUp (mouseAt (*slider, start + offset, mods, start));
        return param.getValue();
    }

    StyleSheet skin;
    MidiParam param { "Level", juce::NormalisableRange<float> (0.0f, 1.0f) };
    std::unique_ptr<QV_Slider> slider;
};

/** Counts host gestures of one unit. */
struct GestureCounter : public juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }
    int begins = 0, ends = 0;
};
} // namespace

TEST_F (SliderFixture, KnobsDragRelativelyAndFinely)
{
    struct Case { float dx, dy; int extraMods; float expected; };
    // A drag of 300 px covers the whole range, and moving right or up both add: 150 px right gives
    // 0.2 + 0.5 = 0.7, and 150 px up as well gives 1.2, clamped to 1. Shift takes a tenth of the
    // way to the clamped target, not of the raw distance: 0.2 + (1.0 - 0.2) / 10 = 0.28, where the
    // raw distance would give 0.3.
    const Case cases[] = {
        { 150, 0, 0, 0.7f },
        { 150, -150, 0, 1.0f },
        { 150, 0, juce::ModifierKeys::shiftModifier, 0.25f },
        { 150, -150, juce::ModifierKeys::shiftModifier, 0.28f },
        { -150, 150, 0, 0.0f },
    };
    make (40, 40);
    for (const auto& c : cases)
    {
        // A knob drags from the value it had at the press, so each case has to start from 0.2
        // again or the results would add up.
        param.setParamValue (0.2f);
        EXPECT_NEAR (drag ({ c.dx, c.dy }, leftButton (c.extraMods)), c.expected, 1.0e-4f) << c.dx << "," << c.dy;
    }
}

TEST_F (SliderFixture, ProportionsDecideBetweenAbsoluteAndRelativeDragging)
{
    make (120, 20);
    EXPECT_EQ (slider->getForm(), QV_Slider::Form::horizontalBar);
    // The press alone sets a bar's value, before any drag: 90 / 120 = 0.75. The same press is
    // repeated below with alwaysKnob set, where the same proportions must leave 0.2 untouched.
    slider->mouseDown (mouseAt (*slider, { 90.0f, 10.0f }));
    EXPECT_NEAR (param.getValue(), 0.75f, 1.0e-4f) << "a bar takes x / w";
    slider->mouseUp (mouseAt (*slider, { 90.0f, 10.0f }));

    slider->alwaysKnob = true;
    param.setParamValue (0.2f);
    slider->mouseDown (mouseAt (*slider, { 90.0f, 10.0f }));
    EXPECT_NEAR (param.getValue(), 0.2f, 1.0e-4f) << "a knob only moves by dragging";
    slider->mouseUp (mouseAt (*slider, { 90.0f, 10.0f }));

    // At exactly h = 1.5 w the slider drags as the vertical bar it draws.
    make (20, 30);
    EXPECT_EQ (slider->getForm(), QV_Slider::Form::verticalBar);
    // Vertical forms count from the bottom: 1 - 6 / 30 = 0.8.
    slider->mouseDown (mouseAt (*slider, { 10.0f, 6.0f }));
    EXPECT_NEAR (param.getValue(), 0.8f, 1.0e-4f);
    slider->mouseUp (mouseAt (*slider, { 10.0f, 6.0f }));

    make (30, 100);
    slider->displayStyle = QV_Slider::faderStyle;
    EXPECT_EQ (slider->getForm(), QV_Slider::Form::verticalFader);
    // The press is measured over the full height of 100 px and not over the shorter faderTrack: 1
    // - 25 / 100 = 0.75.
    slider->mouseDown (mouseAt (*slider, { 15.0f, 25.0f }));
    EXPECT_NEAR (param.getValue(), 0.75f, 1.0e-4f);
    slider->mouseUp (mouseAt (*slider, { 15.0f, 25.0f }));
}

TEST_F (SliderFixture, AStandingFadersTrackStartsBelowItsLabelsStripWhereThereIsRoom)
{
    // The label's text in the strip at the top lies on the panel alone, never across the track's
    // outline; a fader too short to spare the strip keeps its track the whole height.
    struct Case { int w, h; bool stripKept; };
    // The last two cases sit on either side of the limit: at 24 px of height the track still
    // starts below the strip, at 22 px it no longer does.
    const Case cases[] = { { 30, 130, true }, { 40, 400, true }, { 20, 24, true }, { 20, 22, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h));
        // Built by hand instead of through make(), because the style and the labels must be in
        // place before setBounds runs the layout. make() would lay the slider out in its default
        // style first.
        slider = std::make_unique<QV_Slider> (&param);
        slider->setLookAndFeel (&skin);
        slider->displayStyle = QV_Slider::faderStyle;
        slider->showLabels();
        slider->setBounds (0, 0, c.w, c.h);
        ASSERT_EQ (slider->getForm(), QV_Slider::Form::verticalFader);
        auto* label = slider->getLabel();
        ASSERT_NE (label, nullptr);
        ASSERT_EQ (label->getBounds(), juce::Rectangle<int> (0, 0, c.w, QV_Slider::labelHeight));

        const auto track = slider->faderTrack();
        // Comparing with stripKept checks both directions: the short fader's track must really
        // start above the label's lower edge, not merely be allowed to.
        EXPECT_EQ (track.getY() >= (float) label->getBottom(), c.stripKept) << track.toString();
        EXPECT_NEAR (track.getBottom(), (float) c.h - 2.0f, 0.01f);
        if (! c.stripKept)
            continue;
        // Painted without its label, the fader leaves the strip untouched.
        for (const float value : { 0.0f, 0.5f, 1.0f })
        {
            param.setParamValue (value);
            // Calling paint() directly draws the slider without its children, so a visible pixel
            // in the strip can only come from the fader itself and not from the label's text.
            const auto image = paintInto (c.w, c.h, [&] (juce::Graphics& g) { slider->paint (g); });
            int inStrip = 0;
            for (int y = 0; y < label->getBottom(); ++y)
                for (int x = 0; x < c.w; ++x)
                    inStrip += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
            EXPECT_EQ (inStrip, 0) << value;
        }
    }
}

TEST_F (SliderFixture, FadersLyingDownTakeXAndStandingOnesTakeY)
{
    // Style 0 and style 1 are both faders; a fader as wide as tall stands.
    struct Case { int style, w, h; juce::Point<float> press; QV_Slider::Form form; float expected; };
    // Each press lies off the middle of the other axis, so reading the wrong one would fail. For
    // 24x20 at (18, 19), x gives 18 / 24 = 0.75 while y would give 0.05; for 30x30 at (29, 21), y
    // gives 1 - 21 / 30 = 0.3 while x would give about 0.97.
    const Case cases[] = {
        { QV_Slider::faderStyle, 100, 20, { 25.0f, 3.0f }, QV_Slider::Form::horizontalFader, 0.25f },
        { 0, 144, 26, { 108.0f, 20.0f }, QV_Slider::Form::horizontalFader, 0.75f },
        { 0, 24, 20, { 18.0f, 19.0f }, QV_Slider::Form::horizontalFader, 0.75f },
        { QV_Slider::faderStyle, 20, 80, { 2.0f, 20.0f }, QV_Slider::Form::verticalFader, 0.75f },
        { 0, 30, 30, { 29.0f, 21.0f }, QV_Slider::Form::verticalFader, 0.3f },
        { QV_Slider::knobStyle, 120, 20, { 30.0f, 2.0f }, QV_Slider::Form::horizontalBar, 0.25f },
    };
    for (const auto& c : cases)
    {
        make (c.w, c.h);
        slider->displayStyle = c.style;
        // None of the cases expects 0.5, so a press that did nothing would be noticed.
        param.setParamValue (0.5f);
        EXPECT_EQ (slider->getForm(), c.form) << c.style << " " << c.w << "x" << c.h;
        slider->mouseDown (mouseAt (*slider, c.press));
        EXPECT_NEAR (param.getValue(), c.expected, 1.0e-4f) << c.style << " " << c.w << "x" << c.h;
        slider->mouseUp (mouseAt (*slider, c.press));
    }

    // A fader squeezed to nothing has no travel: a press leaves the value alone.
    make (20, 20);
    slider->displayStyle = QV_Slider::faderStyle;
    // The fader style must be set before this, since a knob-style slider would grow back to its
    // minimum height. With a length of 0, dividing the press position by it would give no usable
    // value.
    slider->setSize (0, 0);
    param.setParamValue (0.4f);
    slider->mouseDown (mouseAt (*slider, { 0.0f, 10.0f }));
    slider->mouseDrag (mouseAt (*slider, { 5.0f, 10.0f }, leftButton(), { 0.0f, 10.0f }));
    slider->mouseUp (mouseAt (*slider, { 5.0f, 10.0f }));
    EXPECT_FLOAT_EQ (param.getValue(), 0.4f);
}

TEST_F (SliderFixture, AStandingFadersCapStopsBelowItsValueLabel)
{
    make (30, 150);
    slider->displayStyle = QV_Slider::faderStyle;
    // make() laid the slider out before it became a fader, so the layout is run again for the
    // label to take its strip at the top.
    slider->resized();
    auto* label = slider->getLabel();
    ASSERT_NE (label, nullptr);
    ASSERT_EQ (label->getBounds(), juce::Rectangle<int> (0, 0, 30, 12)) << "the label's strip at the top";

    auto paintAt = [&] (float value)
    {
        param.setParamValue (value);
        return paintInto (30, 150, [&] (juce::Graphics& g) { slider->paint (g); });
    };
    // Counts the differing pixels in rows fromRow up to but not including toRow, so the label's
    // strip and the rest of the fader can be judged apart.
    auto differingPixels = [] (const juce::Image& a, const juce::Image& b, int fromRow, int toRow)
    {
        int n = 0;
        for (int y = fromRow; y < toRow; ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return n;
    };

    const auto atTop = paintAt (1.0f), atBottom = paintAt (0.0f);
    EXPECT_EQ (differingPixels (atTop, atBottom, 0, label->getBottom()), 0) << "the cap at the top leaves the label's strip bare";
    EXPECT_GT (differingPixels (atTop, atBottom, label->getBottom(), 150), 0) << "the cap still travels";

    // Without its label the cap goes on up to the top edge.
    label->setVisible (false);
    // Only the label's visibility has changed since the first pictures, with no new layout asked
    // for here, so the picture at 0 from before still serves for comparison.
    EXPECT_GT (differingPixels (paintAt (1.0f), atBottom, 0, 12), 0);
}

TEST (QV_Slider, DoubleClickResetsToTheHostDefaultInOneHostGesture)
{
    StyleSheet skin;
    GainProcessor unit;
    unit.initParams();
    GestureCounter gestures;
    unit.addListener (&gestures);
    auto* gain = unit.getControlParameter (0);
    auto& props = gain->pvo->getActiveProps();
    props.defaultValue = 0.5f;
    // A skew makes a position along the range differ from the normalised value. Running the
    // default of 0.5 through this skew would give 0.25 one way and about 0.71 the other, so the
    // checks below hold only if it is stored unconverted.
    props.fullRange.skew = 0.5f;
    gain->updateValue (0.1f, false, 0.0);

    {
        // The slider lives in a block of its own, so the gestures are counted after it is
        // destroyed. One that it opened or closed only in its destructor would show up in the
        // counts too.
        QV_Slider slider (gain);
        slider.setBounds (0, 0, 40, 40);
        slider.mouseDoubleClick (mouseAt (slider, { 20.0f, 20.0f }, leftButton(), { 20.0f, 20.0f }, 2));
    }
    EXPECT_NEAR (gain->getValue(), gain->getDefaultValue(), 1.0e-6f);
    EXPECT_NEAR (gain->getValue(), 0.5f, 1.0e-4f);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
    // Locals are destroyed in reverse order, so the counter goes before the unit. Without this the
    // unit would be left with a pointer to a listener that no longer exists.
    unit.removeListener (&gestures);
}

TEST_F (SliderFixture, TypedEntryTakesPlainNumbersOnly)
{
    MidiParam db ("Volume", juce::NormalisableRange<float> (-80.0f, 6.0f));
    db.setUnits ("dB");
    db.setParamValue (-20.0f);
    auto& s = make (40, 40, &db);

    // Ends an edit the way the label would, by handing the slider an editor with the text in it.
    // The parameter keeps its value between calls, so a refused entry shows as the result of the
    // entry before it.
    auto type = [&] (const juce::String& text)
    {
        juce::TextEditor editor;
        editor.setText (text);
        s.editorHidden (s.getLabel(), editor);
        return db.getPlainValue();
    };
    EXPECT_FLOAT_EQ (type ("-6"), -6.0f);
    // 4 lies inside the range of -80 to 6, so it is the text after the number that gets this
    // refused, not a range check.
    EXPECT_FLOAT_EQ (type ("4 dB"), -6.0f);
    EXPECT_FLOAT_EQ (type ("abc"), -6.0f);
    EXPECT_FLOAT_EQ (type (""), 0.0f);

    db.invertedFlag = true;
    EXPECT_FLOAT_EQ (type ("-12.5"), -12.5f) << "an inverted parameter stores what was typed";

    MidiParam ratio ("Ratio", juce::NormalisableRange<float> (0.0f, 1.0f));
    // With this display format the typed number is the ratio's left side, and the stored value is
    // 1 - 1 / ratio: 4 gives 0.75. A ratio of 0 would divide by zero, so it leaves the 0.75 in
    // place.
    ratio.displayFormat = ":1";
    make (40, 40, &ratio);
    juce::TextEditor editor;
    editor.setText ("4");
    slider->editorHidden (slider->getLabel(), editor);
    EXPECT_FLOAT_EQ (ratio.getPlainValue(), 0.75f);
    editor.setText ("0");
    slider->editorHidden (slider->getLabel(), editor);
    EXPECT_FLOAT_EQ (ratio.getPlainValue(), 0.75f) << "a ratio of 0 is no value";
}

TEST_F (SliderFixture, CommandClickOpensTypedEntryWithThePlainValue)
{
    make (40, 40);
    slider->mouseDown (mouseAt (*slider, { 20.0f, 20.0f }, leftButton (juce::ModifierKeys::commandModifier)));
    ASSERT_TRUE (slider->getLabel()->isBeingEdited());
    // The expected text is made from the float widened to double, because its digits can differ
    // from those of the double literal 0.2.
    EXPECT_EQ (slider->getLabel()->getText(), juce::String ((double) 0.2f));
    EXPECT_FLOAT_EQ (param.getPlainValue(), 0.2f);
    // Passing true discards the editor's text, so closing it does not count as an entry.
    slider->getLabel()->hideEditor (true);
}

TEST_F (SliderFixture, RightClickOpensTheLearnMenuAndArmedLearningGlows)
{
    make (40, 40);
    slider->mouseDown (mouseAt (*slider, { 20.0f, 20.0f }, rightButton()));
    // This returns true only if a menu was open, so it both proves that the right click opened one
    // and closes it again for the steps that follow.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    EXPECT_FLOAT_EQ (param.getPlainValue(), 0.2f);

    param.mapNextMidi();
    slider->refreshUI();
    auto* glow = dynamic_cast<juce::GlowEffect*> (slider->getComponentEffect());
    ASSERT_NE (glow, nullptr);

    slider->mouseDown (mouseAt (*slider, { 20.0f, 20.0f }));
    // Unarmed, this drag of 60 px would add 60 / 300 = 0.2 and end at 0.4, so an unchanged 0.2
    // shows that armed learning holds the drag back.
    slider->mouseDrag (mouseAt (*slider, { 80.0f, 20.0f }, leftButton(), { 20.0f, 20.0f }));
    EXPECT_FLOAT_EQ (param.getPlainValue(), 0.2f) << "a press only re-arms learning";
    EXPECT_TRUE (param.learnArmed.load());

    param.clearMap();
    slider->refreshUI();
    EXPECT_EQ (slider->getComponentEffect(), nullptr);
}

TEST_F (SliderFixture, RebindingMovesTheAttachmentsAndNullGivesThePlaceholder)
{
    make (40, 40);
    MidiParam other ("Other", juce::NormalisableRange<float> (0.0f, 10.0f));
    slider->setMidiParam (&other);
    EXPECT_EQ (slider->getMidiParam(), &other);
    other.setParamValue (5.0f);
    // Called by hand because JUCE delivers change messages through the message loop, which this
    // test does not run. The label then shows the number, a space and the unit, which is empty
    // here.
    slider->changeListenerCallback (&other);
    EXPECT_EQ (slider->getLabel()->getText(), "5 ");

    slider->setMidiParam (nullptr);
    ASSERT_NE (slider->getMidiParam(), nullptr);
    EXPECT_EQ (slider->getMidiParam()->getName (10), "none");
    EXPECT_EQ (slider->getMidiParam()->getNormalisableRange().end, 1.0f);

    QV_Slider none (nullptr);
    EXPECT_EQ (none.getMidiParam()->getName (10), "none");
}

TEST_F (SliderFixture, SetValueStoresThePlainValueAskedFor)
{
    MidiParam skewed ("Freq", juce::NormalisableRange<float> (20.0f, 20000.0f, 0.0f, 0.3f));
    auto& s = make (40, 40, &skewed);
    s.setValue (1000.0f);
    // The value passes through the skewed 0 to 1 scale and back as a float, so at 1000 it may be
    // slightly off; hence the tolerance of 0.5. The inverted case below checks that flipping the
    // scale does not change which plain value is read back.
    EXPECT_NEAR (skewed.getPlainValue(), 1000.0f, 0.5f);
    skewed.invertedFlag = true;
    s.setValue (440.0f);
    EXPECT_NEAR (skewed.getPlainValue(), 440.0f, 0.5f);
}

TEST_F (SliderFixture, KnobGeometryAndForms)
{
    make (40, 40);
    ASSERT_EQ (slider->getLabel()->getHeight(), QV_Slider::labelHeight);
    EXPECT_EQ (slider->getForm(), QV_Slider::Form::largeKnob);
    // With a radius of 12 the knob reaches from y = 15 to y = 39, which leaves 1 px below it in a
    // height of 40.
    EXPECT_EQ (slider->getKnobCentre(), juce::Point<float> (20.0f, 27.0f));
    EXPECT_FLOAT_EQ (slider->getKnobRadius(), 12.0f);

    make (30, 30);
    EXPECT_EQ (slider->getForm(), QV_Slider::Form::smallKnob);
    EXPECT_FLOAT_EQ (slider->getKnobRadius(), 7.0f);

    make (40, 8);
    EXPECT_EQ (slider->getHeight(), QV_Slider::minKnobHeight);

    // Knobs squeezed down to a strip keep their label inside them, never reaching out of them.
    for (auto size : { juce::Point<int> (182, 14), { 12, 15 }, { 60, 20 }, { 40, 40 } })
    {
        make (size.x, size.y);
        EXPECT_TRUE (slider->getLocalBounds().contains (slider->getLabel()->getBounds()))
            << size.toString() << ": " << slider->getLabel()->getBounds().toString();
    }
}

TEST_F (SliderFixture, DrawingShowsANarrowedRangeAndARunningLfo)
{
    make (60, 60);
    auto image = [&] { return paintInto (60, 60, [&] (juce::Graphics& g) { slider->paint (g); }); };
    const auto plain = image();
    EXPECT_GT (paintedPixels (plain), 0);
    // This must hold for the comparisons below to mean anything: if painting were not repeatable,
    // every later difference could be chance.
    EXPECT_TRUE (samePixels (image(), plain)) << "painting twice in place changes nothing";

    auto& props = param.pvo->getActiveProps();
    props.currentRange = juce::NormalisableRange<float> (0.1f, 0.6f);
    EXPECT_FALSE (samePixels (image(), plain)) << "the yellow arc of a narrowed range";
    props.currentRange = props.fullRange;
    EXPECT_TRUE (samePixels (image(), plain));

    auto& lfo = param.getOrCreateAutomator();
    // The base value is set away from the live value of 0.2, as the arc between the two would
    // otherwise have no length.
    lfo.baseValue = 0.8f;
    lfo.setAutomating (true);
    EXPECT_FALSE (samePixels (image(), plain)) << "the arc between pointer and live value";
    lfo.setAutomating (false);
}

TEST_F (SliderFixture, BadSizesAndInvertedParametersDrawSafely)
{
    // 200x3 is the case that grows into something drawable, to 200 px by at least the minimum
    // height, so it only has to paint without failing. The other three stay narrower than 5 px and
    // must come out blank.
    for (auto size : { juce::Point<int> (4, 4), { 0, 0 }, { 3, 200 }, { 200, 3 } })
    {
        make (size.x, size.y);
        const auto image = paintInto (size.x, size.y, [&] (juce::Graphics& g) { slider->paint (g); });
        // A knob-style slider grows to 14 px high; below 5 px either way it draws nothing.
        EXPECT_GE (slider->getHeight(), QV_Slider::minKnobHeight);
        if (slider->getWidth() < 5)
        {
            EXPECT_EQ (paintedPixels (image), 0) << size.x << "x" << size.y;
        }
    }

    // An inverted bar at rest shows no band between set and live value.
    make (120, 20);
    const auto upright = paintInto (120, 20, [&] (juce::Graphics& g) { slider->paint (g); });
    param.invertedFlag = true;
    // An inverted 0.8 is drawn where an upright 0.2 is, since 1 - 0.8 = 0.2, so the two pictures
    // must match pixel for pixel. Mixing an inverted value with an upright one would show as a
    // band from 0.2 to 0.8.
    param.setParamValue (0.8f);
    const auto inverted = paintInto (120, 20, [&] (juce::Graphics& g) { slider->paint (g); });
    EXPECT_TRUE (samePixels (upright, inverted));
}

TEST_F (SliderFixture, ItsTimerRepaintsOnlyWhileAnLfoMovesTheValueAndSlowsDownWithoutOne)
{
    make (60, 60);
    int repaints = 0;
    // The component owns its cached image and tells it about every repaint, which makes it a
    // counter. It writes to a local variable of this test, so it has to be taken off before the
    // test ends.
    slider->setCachedComponentImage (new RepaintCounter (repaints));
    EXPECT_TRUE (slider->isTimerRunning());
    EXPECT_EQ (slider->getTimerInterval(), QV_Slider::lfoRepaintMs);

    constexpr int ticks = 12;
    // The audio thread moves an automated value between two ticks (or leaves it where it is).
    auto repaintsOverTicks = [&] (bool valueMoves)
    {
        repaints = 0;
        for (int i = 0; i < ticks; ++i)
        {
            if (valueMoves)
                param.getSharedValue()->value.store (0.1f + 0.05f * (float) i);
            slider->timerCallback();
        }
        return repaints;
    };

    EXPECT_EQ (repaintsOverTicks (false), 0) << "no LFO: the timer leaves the slider alone";
    EXPECT_EQ (slider->getTimerInterval(), QV_Slider::automationLookMs) << "and only looks now and then for one starting";

    auto& lfo = param.getOrCreateAutomator();
    lfo.baseValue = 0.6f;
    lfo.setAutomating (true);
    EXPECT_EQ (repaintsOverTicks (true), ticks) << "a running LFO that moves the value repaints it on every tick";
    EXPECT_EQ (slider->getTimerInterval(), QV_Slider::lfoRepaintMs) << "at the LFO's pace";
    EXPECT_EQ (repaintsOverTicks (false), 0) << "an LFO whose value stands still (no audio running) costs no repaint";

    lfo.setAutomating (false);
    // The arc of the running LFO is still on screen when it stops, although the value no longer
    // moves, so one last repaint is needed to remove it. The run after this one must then be free
    // of repaints.
    EXPECT_EQ (repaintsOverTicks (false), 1) << "the slider shows once that the LFO has stopped";
    EXPECT_EQ (repaintsOverTicks (false), 0);
    EXPECT_EQ (slider->getTimerInterval(), QV_Slider::automationLookMs);
    slider->setCachedComponentImage (nullptr);   // the fixture's slider outlives the count
}
