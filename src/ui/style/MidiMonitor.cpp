#include "ui/style/MidiMonitor.h"

#include "params/MidiLearner.h"
#include "ui/style/TextContrast.h"
#include "ui/style/SkinColours.h"

namespace
{
/** The hint shown until the first message arrives. */
constexpr float hintFontHeight = 12.0f;
constexpr float borderThickness = 2.0f;
/** Text inset from the left and right edges in list mode. */
constexpr int textInset = 4;
} // namespace

MidiMonitor::MidiMonitor() : selectedMessage (emptySysExMessage())
{
    startTimer (refreshMs);
}

MidiMonitor::~MidiMonitor()
{
    stopTimer();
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
        rows.add ({ history.newest (0), getLocalBounds(), false });
        return rows;
    }

    const int textWidth = juce::jmax (0, getWidth() - 2 * textInset);
    for (int k = 0; k < juce::jmin (visibleRows, history.received); ++k)
    {
        const auto& message = history.newest (k);
        rows.add ({ message, { textInset, rowPitch * k, textWidth, rowHeight }, sameControl (message, selectedMessage) });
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
        for (const auto& row : rows)
        {
            g.setColour (readableOn (findColour (row.highlighted ? skinColour05 : skinColour06), findColour (skinColour34), *this));
            g.drawText (row.message.getDescription(), row.area,
                        isOneLine() ? juce::Justification::centred : juce::Justification::centredLeft, false);
        }
    }

    g.setColour (findColour (skinColour20));
    g.drawRect (getLocalBounds().toFloat(), borderThickness);
}

void MidiMonitor::mouseDown (const juce::MouseEvent& e)
{
    const auto history = shared->midiHistory.snapshot();
    if (history.received == 0)
        return;

    // The pick is the message drawn under the pointer: the single line in one-line mode, else
    // the row at that height; below the last drawn row nothing is picked.
    const int y = juce::roundToInt (e.position.y);
    const int row = isOneLine() ? 0 : (y >= 0 ? y / rowPitch : -1);
    if (row < 0 || row >= juce::jmin (visibleRows, history.received))
        selectedMessage = emptySysExMessage();
    else
        selectedMessage = history.newest (row);
    repaint();
}
