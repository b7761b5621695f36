// The MIDI monitor: one-line and list modes over the shared history, picking the row under the
// pointer, and the highlight of rows that address the picked control.

#include "ui/style/MidiMonitor.h"
#include "params/MidiLearner.h"
#include "ui/editor/PressEvents.h"
#include "ui/style/SkinColours.h"

#include <gtest/gtest.h>

using namespace rondivo::test;

namespace
{
// Feeds MIDI messages into the shared history and checks which rows the monitor makes of them,
// which row a press picks, and what is painted. The fixture holds the shared object, receive()
// adds to its history, and a monitor created in the test reads from there. Rows come newest first,
// while receive() takes messages oldest first, so expected lists run the other way round. Presses
// are sent straight to mouseDown() and the result is read from selectedMessage, where an empty
// SysEx message means that nothing is picked.
struct Monitoring : public ::testing::Test
{
    // The shared object lives as long as some pointer holds it. This member keeps it through the
    // test, also between monitors, and lets go at the end so that the next test can start with a
    // fresh history.
    juce::SharedResourcePointer<MySharedData> shared;

    /** Messages written as the audio thread would, oldest first. */
    void receive (std::initializer_list<juce::MidiMessage> messages)
    {
        // A failed ASSERT leaves only this helper, not the calling test; the macro also needs a
        // function returning void.
        for (const auto& m : messages)
            ASSERT_TRUE (shared->midiHistory.add (m));
    }

    static juce::StringArray texts (const MidiMonitor& monitor)
    {
        juce::StringArray result;
        for (const auto& row : monitor.currentRows())
            result.add (row.message.getDescription());
        return result;
    }

    // Counts exact matches only, so the blended pixels at the edges of letters do not count as the
    // colour. Right and bottom are exclusive.
    static int pixelsOf (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += image.getPixelAt (x, y) == colour ? 1 : 0;
        return n;
    }
};

// The velocity must not default to 0, since JUCE treats a note-on of velocity 0 as a note-off. The
// cast picks the integer overload over the one taking a float from 0 to 1.
const auto note = [] (int channel, int number, int velocity = 100) { return juce::MidiMessage::noteOn (channel, number, (juce::uint8) velocity); };
const auto cc = [] (int channel, int number, int value = 64) { return juce::MidiMessage::controllerEvent (channel, number, value); };
} // namespace

TEST_F (Monitoring, ShowsOnlyMessagesThatArrivedNeverTheRingsPlaceholders)
{
    // A count of 1 means that the fixture alone holds the object, so no messages from elsewhere
    // can be in the history.
    ASSERT_EQ (shared.getReferenceCount(), 1) << "a fresh shared object holds only placeholders";
    MidiMonitor monitor;
    monitor.setSize (200, 200);

    // Before any MIDI: no row, the hint, and a press picks nothing.
    EXPECT_TRUE (monitor.currentRows().isEmpty());
    const auto image = monitor.createComponentSnapshot (monitor.getLocalBounds(), false, 1.0f);
    // The area has 192 * 20 = 3840 pixels; fewer in the background colour means that something is
    // drawn there.
    EXPECT_LT (pixelsOf (image, { 4, 90, 192, 20 }, monitor.findColour (skinColour34)), 192 * 20) << "the hint is written";
    monitor.mouseDown (pressOn (monitor, { 50.0f, 5.0f }));
    EXPECT_TRUE (monitor.selectedMessage.isSysEx());
    EXPECT_EQ (monitor.selectedMessage.getSysExDataSize(), 0);
    monitor.setSize (200, 20);
    EXPECT_TRUE (monitor.currentRows().isEmpty()) << "one-line mode";

    // Three messages: three rows, and rows below them pick nothing.
    receive ({ cc (3, 1), cc (3, 2), cc (3, 3) });
    monitor.setSize (200, 200);
    EXPECT_EQ (texts (monitor), juce::StringArray (cc (3, 3).getDescription(), cc (3, 2).getDescription(), cc (3, 1).getDescription()));
    const auto last = monitor.currentRows().getLast();
    // Built from the line count because a long description can take several lines. This point is 5
    // pixels past the row's last line; the press 10 pixels higher is 5 pixels inside it.
    const float belowLast = (float) (last.area.getY() + MidiMonitor::rowPitch * last.lines.size() + 5);
    monitor.mouseDown (pressOn (monitor, { 50.0f, belowLast }));
    EXPECT_TRUE (monitor.selectedMessage.isSysEx()) << "the fourth row is not drawn";
    monitor.mouseDown (pressOn (monitor, { 50.0f, belowLast - 10.0f }));
    EXPECT_EQ (monitor.selectedMessage.getControllerNumber(), 1);
}

TEST_F (Monitoring, ShortMonitorsShowOnlyTheNewestTallerOnesTenNewestFirst)
{
    // Controllers 20 to 31 arrive, two more than the list shows, so 20 and 21 must drop out.
    for (int i = 0; i < 12; ++i)
        receive ({ cc (1, 20 + i) });

    MidiMonitor monitor;
    // 25 is the tallest one-line height and 26 the first with a list. The row's area tells the
    // modes apart: the whole monitor here, an inset row there.
    monitor.setSize (200, 25);
    auto rows = monitor.currentRows();
    ASSERT_EQ (rows.size(), 1);
    EXPECT_EQ (rows[0].message.getControllerNumber(), 31);
    EXPECT_EQ (rows[0].area, monitor.getLocalBounds());

    // Taller: as many rows as fit, up to ten.
    monitor.setSize (200, 26);
    rows = monitor.currentRows();
    ASSERT_EQ (rows.size(), 1);
    EXPECT_EQ (rows[0].area, juce::Rectangle<int> (4, 0, 192, 22));
    monitor.setSize (200, 200);
    rows = monitor.currentRows();
    ASSERT_EQ (rows.size(), 10);
    for (int k = 0; k < rows.size(); ++k)
    {
        // Row 0 holds controller 31 and row 9 holds 22.
        EXPECT_EQ (rows[k].message.getControllerNumber(), 31 - k);
        // Rows start 20 pixels apart but are 22 high, so neighbouring areas overlap by 2 pixels.
        EXPECT_EQ (rows[k].area, juce::Rectangle<int> (4, 20 * k, 192, 22));
    }
}

TEST_F (Monitoring, AClickPicksTheRowDrawnUnderThePointer)
{
    for (int i = 0; i < 10; ++i)
        receive ({ note (2, 40 + i) });  // newest: note 49

    MidiMonitor monitor;
    monitor.setSize (200, 200);
    struct Case { float y; int expectedNote; };  // -1: nothing picked
    // Row k holds note 49 - k and is picked by the 20-pixel pitch, not by the 22-pixel area: y
    // 19.4 is still row 0, while y 20 is row 1 although row 0's area reaches to 22. Likewise 85 /
    // 20 gives row 4, note 45.
    const Case cases[] = {
        { 5.0f, 49 }, { 19.4f, 49 }, { 20.0f, 48 },
        { 85.0f, 45 },   // the fifth-newest row spans y 80..102
        { 199.0f, 40 },  // the tenth row
    };
    for (const auto& c : cases)
    {
        monitor.mouseDown (pressOn (monitor, { 50.0f, c.y }));
        ASSERT_TRUE (monitor.selectedMessage.isNoteOn()) << c.y;
        EXPECT_EQ (monitor.selectedMessage.getNoteNumber(), c.expectedNote) << c.y;
        EXPECT_EQ (monitor.selectedMessage.getChannel(), 2);
    }

    // The tenth row was picked just before, so this also shows that a press on no row clears the
    // earlier pick.
    monitor.mouseDown (pressOn (monitor, { 50.0f, 230.0f }));
    EXPECT_TRUE (monitor.selectedMessage.isSysEx()) << "no row is drawn below the tenth";

    monitor.setSize (200, 20);
    monitor.mouseDown (pressOn (monitor, { 50.0f, 19.0f }));
    EXPECT_EQ (monitor.selectedMessage.getNoteNumber(), 49) << "one-line mode shows only the newest";
}

TEST_F (Monitoring, RowsOfThePickedControlOnItsChannelAreHighlighted)
{
    // Newest first: note-off 60 ch1, cc 60 ch1, note-on 60 ch2, note-on 61 ch1, cc 7 ch1, note-on 60 ch1.
    receive ({ note (1, 60), cc (1, 7), note (1, 61), note (2, 60), cc (1, 60), juce::MidiMessage::noteOff (1, 60) });

    MidiMonitor monitor;
    monitor.setSize (220, 200);
    auto highlighted = [&monitor]
    {
        juce::String flags;
        // The k-th character stands for row k, newest first. The rows are fetched anew, so the
        // flags follow the latest press.
        for (int k = 0; k < 6; ++k)
            flags << (monitor.currentRows()[k].highlighted ? "H" : "-");
        return flags;
    };
    EXPECT_EQ (highlighted(), "------");

    // 105 / 20 gives row 5, the oldest message. Row 0 is its note-off; row 1 has the same number
    // but is a controller, and row 2 is the same note on channel 2.
    monitor.mouseDown (pressOn (monitor, { 10.0f, 105.0f }));  // the note-on 60 on channel 1
    EXPECT_EQ (highlighted(), "H----H") << "the note-off of the same note counts, other channels and controllers do not";

    monitor.mouseDown (pressOn (monitor, { 10.0f, 85.0f }));  // cc 7
    EXPECT_EQ (highlighted(), "----H-");

    // The highlight is painted in the accent colour, only on highlighted rows.
    const auto image = monitor.createComponentSnapshot (monitor.getLocalBounds(), false, 1.0f);
    const auto accent = monitor.findColour (skinColour05);
    ASSERT_NE (accent, monitor.findColour (skinColour06));
    // y 82 to 98 lies within row 4, the picked controller. The next check covers y 2 to 78, rows 0
    // to 3, which must have no accent pixel.
    EXPECT_GT (pixelsOf (image, { 4, 82, 200, 16 }, accent), 10);
    EXPECT_EQ (pixelsOf (image, { 4, 2, 200, 76 }, accent), 0);
}

TEST_F (Monitoring, LongDescriptionsGoOnOverFurtherLinesAndReadWhole)
{
    // Newest first: a long controller name, a short note, the longest kind of controller name.
    const juce::MidiMessage messages[] = { cc (16, 80, 127), note (1, 60), cc (16, 7, 64) };
    // Passed in reverse, since receive() wants the oldest first; messages[k] then matches rows[k]
    // in the loop below.
    receive ({ messages[2], messages[1], messages[0] });

    for (const int width : { 200, 300, 420 })
    {
        SCOPED_TRACE (width);
        MidiMonitor monitor;
        monitor.setSize (width, 200);
        const auto rows = monitor.currentRows();
        ASSERT_EQ (rows.size(), 3);
        int y = 0;
        for (int k = 0; k < rows.size(); ++k)
        {
            const auto& row = rows.getReference (k);
            // Joining with single spaces gives back the description only if lines break at spaces
            // and no word is lost, repeated or moved.
            EXPECT_EQ (row.lines.joinIntoString (" "), messages[k].getDescription()) << "every word, in order";
            for (const auto& line : row.lines)
                EXPECT_LE (MidiMonitor::rowFont().getStringWidthFloat (line), (float) row.area.getWidth()) << line;
            EXPECT_EQ (row.area.getY(), y) << k;
            // A press on a row's last line picks that row's message.
            const int lastLine = y + MidiMonitor::rowPitch * (row.lines.size() - 1) + 10;
            monitor.mouseDown (pressOn (monitor, { 20.0f, (float) lastLine }));
            EXPECT_EQ (monitor.selectedMessage.getDescription(), messages[k].getDescription()) << k;
            // The next row must start right after this one's lines, so a wrapped row pushes the
            // later ones down.
            y += MidiMonitor::rowPitch * row.lines.size();
        }
        // The middle width has no check on the line count, only those that hold at every width.
        if (width == 200)
        {
            EXPECT_GT (rows[0].lines.size(), 1) << "the long name is broken";
        }
        else if (width == 420)
        {
            EXPECT_EQ (rows[0].lines.size(), 1) << "the wide monitor has room for it";
        }
    }

    // Rows that would end below the monitor are left out, never cut.
    MidiMonitor low;
    low.setSize (200, 50);
    // At this width the newest message needs more than one line. With two it ends at 40, and the
    // short note after it would end at 60, past the height of 50.
    ASSERT_EQ (low.currentRows().size(), 1);
    EXPECT_LE (low.currentRows()[0].area.getY() + MidiMonitor::rowPitch * low.currentRows()[0].lines.size(), 50);
}

TEST_F (Monitoring, PaintsTheWellAndItsBorder)
{
    MidiMonitor monitor;
    // Ten one-line rows would end at 200, so 240 leaves a strip beneath them for the background
    // check at y 225.
    monitor.setSize (200, 240);
    const auto image = monitor.createComponentSnapshot (monitor.getLocalBounds(), false, 1.0f);
    EXPECT_EQ (image.getPixelAt (0, 60), monitor.findColour (skinColour20));
    EXPECT_EQ (image.getPixelAt (1, 60), monitor.findColour (skinColour20));
    EXPECT_EQ (image.getPixelAt (199, 5), monitor.findColour (skinColour20));
    EXPECT_EQ (image.getPixelAt (100, 225), monitor.findColour (skinColour34)) << "below the rows, inside the border";
}
