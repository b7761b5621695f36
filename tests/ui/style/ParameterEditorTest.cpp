// The parameter editor: narrowing the range, learning a picked message and the map view's
// "fine" toggle, and closing once its parameter has gone.

#include "ui/style/ParameterEditor.h"
#include "ui/editor/Screen.h"
#include "framework/MySharedData.h"
#include "ui/editor/PressEvents.h"
#include "support/PaintProbe.h"
#include "support/TestSupport.h"
#include "ui/TextSeen.h"

#include <gtest/gtest.h>

using namespace rondivo::test;

namespace
{
// Works the parameter editor through its range, learn button, monitor and mapping view, and checks
// the outcome on the parameter itself: its current range, its live mappings and the entries stored
// in its settings tree. Learning runs from the message selected in the monitor, through the
// button's callback, to a mapping and a stored entry, which the map view then shows as a clickable
// row. The editor does not keep its parameter alive, so tests declare the parameter first and let
// the editor go before it, except where the parameter's loss is the subject.
struct ParamEditing : public ::testing::Test
{
    juce::SharedResourcePointer<MySharedData> shared;  // the skin

    static std::unique_ptr<MidiParam> makeParam (float start = 0.0f, float end = 10.0f)
    {
        auto p = std::make_unique<MidiParam> ("Cutoff", juce::NormalisableRange<float> (start, end));
        p->setId ("Cutoff");
        return p;
    }

    // A missing child gives an invalid tree, which has no children, so a parameter without stored
    // mappings reads as zero entries.
    static juce::ValueTree storedEntries (MidiParam& p)
    {
        return p.getSettingsTree().getChildWithName (p.learnerId).getChildWithName ("midiMap");
    }

    // Sets the monitor's selection directly instead of clicking a row, then runs the button's
    // callback synchronously, so the result can be checked as soon as this returns.
    static void learn (ParameterEditor& editor, const juce::MidiMessage& m)
    {
        editor.getMonitor().selectedMessage = m;
        editor.getLearnButton().onClick();
    }
};
} // namespace

TEST_F (ParamEditing, ThePanelLaysOutItsPartsAndShowsTheCurrentRange)
{
    auto p = makeParam();
    // Narrowed before the editor is built, so the slider's limits (0 and 10) and its thumbs (2 and
    // 8) can be told apart.
    p->setRange (2.0f, 8.0f);
    ParameterEditor editor (p.get());

    EXPECT_EQ (editor.getWidth(), 420);
    EXPECT_EQ (editor.getHeight(), 400);
    EXPECT_EQ (editor.getRangeSlider().getBounds(), juce::Rectangle<int> (10, 10, 100, 20));
    EXPECT_EQ (editor.getLearnButton().getBounds(), juce::Rectangle<int> (10, 100, 60, 20));
    EXPECT_EQ (editor.getLearnButton().getButtonText(), "learn");
    EXPECT_EQ (editor.getMonitor().getBounds(), juce::Rectangle<int> (4, 120, 202, 200));
    EXPECT_EQ (editor.getMapView().getBounds(), juce::Rectangle<int> (210, 120, 202, 200));

    auto& slider = editor.getRangeSlider();
    EXPECT_EQ (slider.getSliderStyle(), juce::Slider::TwoValueHorizontal);
    EXPECT_EQ (slider.getMinimum(), 0.0);
    EXPECT_EQ (slider.getMaximum(), 10.0);
    EXPECT_EQ (slider.getMinValue(), 2.0);
    EXPECT_EQ (slider.getMaxValue(), 8.0);

    // A value set from code never rewrites the range.
    slider.setMinAndMaxValues (4.0, 5.0, juce::sendNotificationSync);
    // The synchronous notification has already run the slider's listeners, so a rewritten range
    // would show here without pumping messages.
    EXPECT_EQ (p->getSharedValue()->getCurrentRange().start, 2.0f);
    EXPECT_EQ (p->getSharedValue()->getCurrentRange().end, 8.0f);
}

TEST_F (ParamEditing, ThumbsNarrowTheRangeWithinItsLimits)
{
    struct Case { double lower, upper; float expectedStart, expectedEnd; };
    // With limits of 0 and 10, thumbs that meet end up 0.1 apart: 5 and 5 raise the upper end to
    // 5.1, but 10 and 10 leave no room above, so the lower end drops to 9.9. An upper thumb at 0.5
    // is raised to 1.0.
    const Case cases[] = {
        { 10.0, 10.0, 9.9f, 10.0f },  // both at the far right
        { 5.0, 5.0, 5.0f, 5.1f },     // together: the upper one just above
        { 0.0, 0.5, 0.0f, 1.0f },     // an upper thumb below a tenth
        { 2.0, 7.0, 2.0f, 7.0f },
    };

    for (const auto& c : cases)
    {
        // A new parameter for each case keeps one case's narrowed range from affecting the next.
        auto p = makeParam();
        ParameterEditor editor (p.get());
        editor.applyRange (c.lower, c.upper);
        const auto& range = p->getSharedValue()->getCurrentRange();
        EXPECT_NEAR (range.start, c.expectedStart, 1e-4f) << c.lower << ".." << c.upper;
        EXPECT_NEAR (range.end, c.expectedEnd, 1e-4f) << c.lower << ".." << c.upper;
    }
}

TEST_F (ParamEditing, LearnMapsOnlyAPickedNoteOrControllerWithItsValue)
{
    auto p = makeParam();
    ParameterEditor editor (p.get());

    editor.getLearnButton().onClick();  // nothing picked yet
    EXPECT_EQ (p->getNumMappings(), 0);
    learn (editor, juce::MidiMessage::programChange (1, 5));
    EXPECT_EQ (p->getNumMappings(), 0) << "only notes and controllers are learnt";

    struct Case { juce::MidiMessage message; float value; };
    // A note's value is its velocity over 127, so 64 gives about 0.504, while controller value 100
    // is kept as 100. The low controller value 3 is learnt as 0, as is the note-off.
    const Case cases[] = {
        { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 64), 64.0f / 127.0f },
        { juce::MidiMessage::controllerEvent (1, 7, 3), 0.0f },
        { juce::MidiMessage::controllerEvent (1, 8, 100), 100.0f },
        { juce::MidiMessage::noteOff (1, 61), 0.0f },
    };
    for (const auto& c : cases)
    {
        learn (editor, c.message);
        // New mappings go at the end, so the last index is the one just learnt.
        const auto mapping = p->getMapping (p->getNumMappings() - 1);
        EXPECT_TRUE (mapping.message.getDescription() == c.message.getDescription()) << c.message.getDescription();
        EXPECT_FLOAT_EQ (mapping.learnedValue, c.value) << c.message.getDescription();
        EXPECT_TRUE (mapping.deviceName.isEmpty());
    }
    EXPECT_EQ (p->getNumMappings(), 4);
    EXPECT_EQ (storedEntries (*p).getNumChildren(), 4);
}

TEST_F (ParamEditing, AClickTogglesFineOnEveryMappingAndStoredEntryOfThatKindAndNumber)
{
    auto p = makeParam();
    ParameterEditor editor (p.get());
    // All three share the number 7: two controllers on different channels and one note. A click
    // must therefore match by kind as well as number, and ignore the channel.
    learn (editor, juce::MidiMessage::controllerEvent (1, 7, 50));
    learn (editor, juce::MidiMessage::controllerEvent (2, 7, 60));
    learn (editor, juce::MidiMessage::noteOn (1, 7, (juce::uint8) 90));

    auto& map = editor.getMapView();
    // The width decides how the text wraps, so it is fixed before the row lines are read; resizing
    // later would put the row tops below out of date.
    map.setSize (200, 200);
    auto fineFlags = [&p]
    {
        juce::String flags;
        for (int i = 0; i < p->getNumMappings(); ++i)
            flags << (p->getMapping (i).fine ? "F" : "-");
        return flags;
    };
    // Runs in the opposite order to fineFlags: mappings reading "FF-" are stored as "-FF", because
    // the note was learnt last.
    auto storedFine = [&p]
    {
        juce::String flags;
        for (const auto& entry : storedEntries (*p))  // newest first
            flags << ((bool) entry["fine"] ? "F" : "-");
        return flags;
    };

    // Where each row starts: a row has a line per pitch, as many as its text needs.
    const auto lines = map.rowLines();
    ASSERT_EQ (lines.size(), 3);
    // A running total with one extra slot for the bottom of the last row. Rows of 2, 1 and 1 lines
    // would start at 0, 2 and 3 pitches and end at 4.
    int rowTops[4] { 0 };
    for (int i = 0; i < 3; ++i)
        rowTops[i + 1] = rowTops[i] + ParameterEditor::MidiMapUI::rowPitch * lines[i].size();
    auto pressRow = [&] (float y) { map.mouseDown (pressOn (map, { 20.0f, y })); };

    pressRow ((float) rowTops[2] - 5.0f);  // the last line of row 1: controller 7 on channel 2
    EXPECT_EQ (fineFlags(), "FF-");
    EXPECT_EQ (storedFine(), "-FF") << "both stored controller entries, not the note of the same number";

    pressRow ((float) rowTops[2] + 8.0f);  // row 2: the note
    EXPECT_EQ (fineFlags(), "FFF");
    EXPECT_EQ (storedFine(), "FFF");

    // Row 1 switched these two on, and row 0 switches them both off, since either row stands for
    // the whole group.
    pressRow (2.0f);  // row 0 again: both controllers back
    EXPECT_EQ (fineFlags(), "--F");
    EXPECT_EQ (storedFine(), "F--");

    pressRow ((float) rowTops[3] + 2.0f);  // below the last row
    EXPECT_EQ (fineFlags(), "--F");

    // Fine rows are drawn green.
    const auto image = paintInto (200, 200, [&map] (juce::Graphics& g) { map.paint (g); });
    // Only the note is still fine, so only row 2 is searched. Text edges are blended, so one
    // clearly green pixel is enough; white or grey cannot pass, as their red equals their green.
    bool green = false;
    for (int x = 4; x < 190 && ! green; ++x)
        for (int y = rowTops[2] + 2; y < rowTops[3] && ! green; ++y)
            green = image.getPixelAt (x, y).getGreen() > 100 && image.getPixelAt (x, y).getRed() < 60;
    EXPECT_TRUE (green);
}

TEST_F (ParamEditing, EveryMappingsTextReadsWholeOverAsManyLinesAsItNeeds)
{
    auto p = makeParam();
    ParameterEditor editor (p.get());
    const juce::MidiMessage messages[] = { juce::MidiMessage::controllerEvent (16, 80, 127), juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100),
                                           juce::MidiMessage::controllerEvent (16, 7, 64) };
    for (const auto& m : messages)
        learn (editor, m);

    auto& map = editor.getMapView();
    const auto lines = map.rowLines();
    ASSERT_EQ (lines.size(), 3);
    // Text may use the view's width less 8 pixels, which is 194 of the panel's 202.
    const float width = (float) (map.getWidth() - 8);
    int top = 0;
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (lines[i].joinIntoString (" "), p->getMapping (i).message.getDescription()) << "every word, in order";
        for (const auto& line : lines[i])
            EXPECT_LE (ParameterEditor::MidiMapUI::rowFont().getStringWidthFloat (line), width) << line;
        // A row owns the pixels from its top up to, but not including, its bottom, which is
        // already the next row's top.
        const int bottom = top + ParameterEditor::MidiMapUI::rowPitch * lines[i].size();
        EXPECT_EQ (map.rowAt (top), i);
        EXPECT_EQ (map.rowAt (bottom - 1), i);
        top = bottom;
    }
    EXPECT_GT (lines[0].size(), 1) << "the long controller name does not fit the view's width";
    // After the loop, top is the end of the last row, where no row is left to hit.
    EXPECT_EQ (map.rowAt (top), -1);
    EXPECT_EQ (map.rowAt (-1), -1);

    // Painted, nothing is shortened with dots.
    EXPECT_EQ (textOf (map).ellipses, 0);
}

TEST_F (ParamEditing, APanelWhoseParameterWentClosesItsWindow)
{
    auto p = makeParam();
    // Nothing in the test deletes the editor: it goes when its window closes, and the SafePointer
    // then turns null.
    auto* editor = new ParameterEditor (p.get());
    juce::Component::SafePointer<ParameterEditor> watch (editor);
    Screen::show (editor, "Parameter");
    // Waits past one check interval, so a check made while the parameter is alive must leave the
    // panel open.
    pumpMessages (ParameterEditor::parameterCheckMs + 50);
    EXPECT_NE (watch.getComponent(), nullptr);

    p.reset();
    // No messages are pumped between the reset and these calls, so the window has not closed yet
    // and the raw editor pointer is still valid while its parameter is gone.
    editor->applyRange (1.0, 2.0);  // harmless now
    editor->learnPickedMessage();
    editor->getMapView().toggleFine (0);
    ASSERT_TRUE (pumpUntil ([&] { return watch == nullptr; }));
}

TEST_F (ParamEditing, LearnMapsTheMessagePickedInTheMonitor)
{
    auto p = makeParam();
    ParameterEditor editor (p.get());
    // The monitor takes its rows from this shared history, even for messages added after the
    // editor was built.
    shared->midiHistory.add (juce::MidiMessage::controllerEvent (3, 21, 90));
    shared->midiHistory.add (juce::MidiMessage::noteOn (3, 64, (juce::uint8) 127));

    auto& monitor = editor.getMonitor();
    // Rows run newest first, so this click lands on the controller, which was added before the
    // note. Unlike learn(), it goes through the monitor's own mouse handling to make the
    // selection.
    monitor.mouseDown (pressOn (monitor, { 30.0f, 25.0f }));  // the second-newest row
    editor.getLearnButton().onClick();

    ASSERT_EQ (p->getNumMappings(), 1);
    const auto mapping = p->getMapping (0);
    EXPECT_TRUE (mapping.message.isController());
    EXPECT_EQ (mapping.message.getControllerNumber(), 21);
    EXPECT_EQ (mapping.message.getChannel(), 3);
    EXPECT_FLOAT_EQ (mapping.learnedValue, 90.0f);
}
