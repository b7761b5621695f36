#include "ui/style/MidiMonitor.h"

#include "params/MidiLearner.h"
#include "ui/style/TextContrast.h"
#include "ui/style/SkinColours.h"
#include "ui/style/WrappedLines.h"

namespace
{
/** The hint shown until the first message arrives. */
constexpr float hintFontHeight = 12.0f, rowFontHeight = 14.0f;
constexpr float borderThickness = 2.0f;
/** Text inset from the left and right edges in list mode. */
constexpr int textInset = 4;
/** A row's later lines start this much further in, so a long row reads as one. */
constexpr int laterLineIndent = 12;
} // namespace

MidiMonitor::MidiMonitor() : selectedMessage (emptySysExMessage())
{
    startTimer (refreshMs);
}

MidiMonitor::~MidiMonitor()
{
    stopTimer();
}

juce::Font MidiMonitor::rowFont()
{
    return juce::Font (rowFontHeight);
}

bool MidiMonitor::sameControl (const juce::MidiMessage& row, const juce::MidiMessage& picked) noexcept
{
    const bool bothControllers = row.isController() && picked.isController();
    const bool bothNotes = row.isNoteOnOrOff() && picked.isNoteOnOrOff();
    if (! (bothControllers || bothNotes) || row.getChannel() != picked.getChannel())
        return false;
    // The first data byte: the controller number or the note number.
    return row.getRawData()[1] == picked.getRawData()[1];
}

juce::Array<MidiMonitor::Row> MidiMonitor::currentRows() const
{
    const auto history = shared->midiHistory.snapshot();
    juce::Array<Row> rows;
    // The ring's placeholders are no messages: only what really arrived is shown.
    if (history.received == 0)
        return rows;

    if (isOneLine())
    {
        const auto& newest = history.newest (0);
        rows.add ({ newest, getLocalBounds(), false, { newest.getDescription() } });
        return rows;
    }

    // A row that would end below the monitor is left out rather than cut (the first always shows).
    const int textWidth = juce::jmax (0, getWidth() - 2 * textInset);
    int y = 0;
    for (int k = 0; k < juce::jmin (visibleRows, history.received); ++k)
    {
        const auto& message = history.newest (k);
        const auto lines = wrappedLines (message.getDescription(), rowFont(), (float) textWidth, (float) (textWidth - laterLineIndent));
        const int height = rowPitch * lines.size();
        if (k > 0 && y + height > getHeight())
            break;
        rows.add ({ message, { textInset, y, textWidth, height - rowPitch + rowHeight }, sameControl (message, selectedMessage), lines });
        y += height;
    }
    return rows;
}

void MidiMonitor::paint (juce::Graphics& g)
{
    g.fillAll (findColour (skinColour34));

    const auto rows = currentRows();
    if (rows.isEmpty())
    {
        g.setFont (juce::Font (hintFontHeight, juce::Font::italic));
        g.setColour (dimmedReadableOn (findColour (skinColour06), findColour (skinColour34), *this));
        g.drawText ("last message received", getLocalBounds(), juce::Justification::centred, false);
    }
    else
    {
        g.setFont (rowFont());
        for (const auto& row : rows)
        {
            g.setColour (readableOn (findColour (row.highlighted ? skinColour05 : skinColour06), findColour (skinColour34), *this));
            if (isOneLine())
                g.drawText (row.lines[0], row.area, juce::Justification::centred, false);
            else
                for (int i = 0; i < row.lines.size(); ++i)
                {
                    auto line = row.area.withY (row.area.getY() + rowPitch * i).withHeight (rowHeight);
                    if (i > 0)
                        line.removeFromLeft (laterLineIndent);
                    g.drawText (row.lines[i], line, juce::Justification::centredLeft, false);
                }
        }
    }

    g.setColour (findColour (skinColour20));
    g.drawRect (getLocalBounds().toFloat(), borderThickness);
}

void MidiMonitor::mouseDown (const juce::MouseEvent& e)
{
    const auto rows = currentRows();
    if (rows.isEmpty())
        return;

    // The pick is the message drawn under the pointer: the single line in one-line mode, else
    // the row whose lines span that height; below the last drawn row nothing is picked.
    const int y = juce::roundToInt (e.position.y);
    selectedMessage = emptySysExMessage();
    if (isOneLine())
        selectedMessage = rows.getReference (0).message;
    else
        for (const auto& row : rows)
            if (y >= row.area.getY() && y < row.area.getY() + rowPitch * row.lines.size())
                selectedMessage = row.message;
    repaint();
}
