/*
 * Lets a user narrow one parameter's range, learn a MIDI mapping for it and switch mappings
 * between fine and normal. A drag on the slider goes through applyRange to the parameter; the
 * learn button takes the message picked in the monitor, maps it and repaints the map view. The
 * view keeps no list of its own: painting and clicking both lay the rows out afresh from the
 * parameter's mappings. The parameter may go at any time, so each action fetches it from the weak
 * reference and tests it for null first.
 */
#include "ui/style/ParameterEditor.h"

#include "ui/style/SkinColours.h"
#include "ui/style/TextContrast.h"
#include "ui/style/WrappedLines.h"

namespace
{
/** Range proportions: the lower thumb stops short of the top, the upper short of the bottom. */
constexpr double maxLower = 0.99, minUpper = 0.1, minGap = 0.01;
/** Controller values below this learn as 0 (a resting knob's jitter). */
constexpr int controllerFloor = 4;
/** The map view's text inset and font size. */
constexpr int mapTextInset = 4;
/** A row's later lines start this much further in, so a long row reads as one. */
constexpr int laterLineIndent = 12;
constexpr float mapFontHeight = 14.0f;

bool isNote (const juce::MidiMessage& m) noexcept { return m.isNoteOnOrOff(); }

/** The mapping's message number and kind, as the stored entries record them. */
int numberOf (const juce::MidiMessage& m) noexcept
{
    return m.isController() ? m.getControllerNumber() : m.getNoteNumber();
}

// Channels are not compared, so controller 7 on channels 1 and 2 counts as the same. A note-on and
// a note-off of one note match too.
bool sameKindAndNumber (const juce::MidiMessage& a, const juce::MidiMessage& b) noexcept
{
    if (a.isController() && b.isController())
        return a.getControllerNumber() == b.getControllerNumber();
    if (isNote (a) && isNote (b))
        return a.getNoteNumber() == b.getNoteNumber();
    return false;
}

// The "controllerNumber" property alone tells a controller entry from a note entry.
bool entryMatches (const juce::ValueTree& entry, bool controller, int number)
{
    if (controller)
        return entry.hasProperty ("controllerNumber") && (int) entry["controllerNumber"] == number;
    return ! entry.hasProperty ("controllerNumber") && entry["type"].toString() == "NoteOn"
           && (int) entry["number"] == number;
}
} // namespace

//==============================================================================
ParameterEditor::ParameterEditor (MidiParam* parameter)
    : param (parameter), mapView (parameter)
{
    if (parameter != nullptr)
    {
        auto* value = parameter->getSharedValue();
        const auto& full = value->getFullRange();
        const auto& current = value->getCurrentRange();
        if (full.start < full.end)
            rangeSlider.setRange (full.start, full.end, 0.0);
        // The thumbs are set after the range, since the slider clips values to the range it has.
        // No notification is sent, so opening the panel does not write the range back.
        rangeSlider.setMinAndMaxValues (current.start, current.end, juce::dontSendNotification);
    }
    // The true argument counts a press on the slider, which is a child of this panel.
    rangeSlider.onValueChange = [this]
    {
        // Only a user's drag rewrites the range, never a value set from code.
        if (isMouseButtonDown (true))
            applyRange (rangeSlider.getMinValue(), rangeSlider.getMaxValue());
    };
    addAndMakeVisible (rangeSlider);

    learnButton.onClick = [this] { learnPickedMessage(); };
    addAndMakeVisible (learnButton);

    addAndMakeVisible (monitor);
    addAndMakeVisible (mapView);

    setSize (editorWidth, editorHeight);
    startTimer (parameterCheckMs);
}

ParameterEditor::~ParameterEditor() = default;

void ParameterEditor::resized()
{
    const int w = getWidth();
    rangeSlider.setBounds (10, 10, 100, 20);
    learnButton.setBounds (10, 100, 60, 20);
    monitor.setBounds (4, 120, w / 2 - 8, 200);
    mapView.setBounds (w / 2, 120, w / 2 - 8, 200);
}

void ParameterEditor::timerCallback()
{
    // A panel built with a null parameter also ends here, at its first tick while visible.
    if (param == nullptr && isVisible())
    {
        stopTimer();
        setVisible (false);
    }
}

void ParameterEditor::applyRange (double lowerThumb, double upperThumb)
{
    auto* p = param.get();
    if (p == nullptr)
        return;

    // Two thumbs at the bottom give 0 and 0.1, two at the top 0.99 and 1. Two at 0.5 pass both
    // limits unchanged, so the upper is moved to 0.51; as the lower is at most 0.99, that step
    // cannot pass 1.
    double lo = juce::jlimit (0.0, maxLower, rangeSlider.valueToProportionOfLength (lowerThumb));
    double hi = juce::jlimit (minUpper, 1.0, rangeSlider.valueToProportionOfLength (upperThumb));
    if (! (hi > lo))
        hi = lo + minGap;

    const auto& range = p->getNormalisableRange();
    // Rounding to float can bring close proportions to one value; the parameter then keeps its
    // range.
    const float lower = range.convertFrom0to1 ((float) lo), upper = range.convertFrom0to1 ((float) hi);
    if (upper > lower)
        p->setRange (lower, upper);
    repaint();
}

void ParameterEditor::learnPickedMessage()
{
    auto* p = param.get();
    const auto& m = monitor.selectedMessage;
    if (p == nullptr || ! (m.isNoteOnOrOff() || m.isController()))
        return;

    // Notes learn a velocity scaled to 0..1, so 100 gives about 0.79, while controllers keep their
    // raw value: 3 learns as 0, 4 as 4. A note-off learns as 0, and so does a note-on of velocity
    // 0, which JUCE counts as a note-off.
    MidiMessageParsed mapping (m, {});
    if (m.isNoteOn())
        mapping.learnedValue = (float) m.getVelocity() / 127.0f;
    else if (m.isController())
        mapping.learnedValue = m.getControllerValue() < controllerFloor ? 0.0f : (float) m.getControllerValue();
    else
        mapping.learnedValue = 0.0f;

    p->mapMidiCommand (mapping);
    mapView.repaint();
}

//==============================================================================
ParameterEditor::MidiMapUI::MidiMapUI (MidiParam* parameter) : param (parameter) {}

void ParameterEditor::MidiMapUI::paint (juce::Graphics& g)
{
    g.fillAll (findColour (skinColour34));
    auto* p = param.get();
    if (p == nullptr)
        return;

    // Fine mappings stay green in every skin: a deep green on a light well.
    const auto well = findColour (skinColour34);
    const auto green = juce::Colours::green.withBrightness (well.getPerceivedBrightness() > 0.5f ? 0.35f : 1.0f);
    // A description wider than the view goes on over further lines of its row: every text reads whole.
    const auto rows = rowLines();
    g.setFont (rowFont());
    int y = rowTop;
    for (int i = 0; i < rows.size(); ++i)
    {
        g.setColour (readableOn (p->getMapping (i).fine ? green : juce::Colours::white, well, *this));
        const auto& lines = rows.getReference (i);
        for (int k = 0; k < lines.size(); ++k)
        {
            const int indent = k > 0 ? laterLineIndent : 0;
            g.drawText (lines[k], juce::Rectangle<int> (mapTextInset + indent, y, juce::jmax (0, getWidth() - 2 * mapTextInset - indent), rowHeight),
                        juce::Justification::centredLeft, false);
            y += rowPitch;
        }
    }
}

juce::Font ParameterEditor::MidiMapUI::rowFont()
{
    // Wrapping and painting must use the same font, or lines measured to fit would be cut off when
    // drawn.
    return juce::Font (mapFontHeight);
}

juce::Array<juce::StringArray> ParameterEditor::MidiMapUI::rowLines() const
{
    juce::Array<juce::StringArray> rows;
    auto* p = param.get();
    if (p == nullptr)
        return rows;
    // Later lines get less width by the indent that paint gives them: in a view 202 px wide, 194
    // px for the first line and 182 px for the rest.
    const float width = (float) juce::jmax (0, getWidth() - 2 * mapTextInset);
    for (int i = 0; i < p->getNumMappings(); ++i)
        rows.add (wrappedLines (p->getMapping (i).message.getDescription(), rowFont(), width, width - (float) laterLineIndent));
    return rows;
}

// With a one-line row above a two-line row, heights 0 to 21 give 0, 22 to 65 give 1, and 66 gives
// -1.
int ParameterEditor::MidiMapUI::rowAt (int y) const
{
    // Rows are picked on a whole pitch from the top, the first one's lead included.
    int top = 0;
    const auto rows = rowLines();
    for (int i = 0; i < rows.size(); ++i)
    {
        const int bottom = top + rowPitch * rows.getReference (i).size();
        if (y >= top && y < bottom)
            return i;
        top = bottom;
    }
    return -1;
}

void ParameterEditor::MidiMapUI::mouseDown (const juce::MouseEvent& e)
{
    const int row = rowAt (juce::roundToInt (e.position.y));
    if (row >= 0)
        toggleFine (row);
}

void ParameterEditor::MidiMapUI::toggleFine (int row)
{
    auto* p = param.get();
    if (p == nullptr)
        return;

    {
        // The lock covers the live mappings and the stored entries together, so both change in one
        // step for other holders of it.
        const juce::ScopedLock sl (p->mapLock);
        auto* clicked = p->mappings[row];
        if (clicked == nullptr)
            return;

        const auto clickedMessage = clicked->message;
        // The clicked mapping decides for all that match: if it was off and another of its number
        // was on, both end up on, not swapped.
        const bool fine = ! clicked->fine;
        for (auto* m : p->mappings)
            if (sameKindAndNumber (m->message, clickedMessage))
                m->fine = fine;

        // Missing tree nodes are created on the way. A ValueTree is a handle to shared data, so
        // setting a property on the loop's copy changes the stored entry; the null undo manager
        // keeps it out of any undo history.
        auto map = p->getSettingsTree().getOrCreateChildWithName (p->learnerId, nullptr).getOrCreateChildWithName ("midiMap", nullptr);
        const bool controller = clickedMessage.isController();
        const int number = numberOf (clickedMessage);
        for (auto entry : map)
            if (entryMatches (entry, controller, number))
                entry.setProperty ("fine", fine, nullptr);
    }
    repaint();
}
