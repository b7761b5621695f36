/*
 * Lays out and draws the chorus controls: a wave graph above a row of knobs, with position marks
 * painted on top. The constructor builds the children before setting the size, because resized
 * places them by index. Painting reads only the display values that the unit publishes, never its
 * ring.
 */
#include "effects/modulation/ChorusUI.h"

#include "effects/modulation/Chorus.h"
#include "effects/modulation/EditorParts.h"

namespace
{
/** The knob row leaves this much room at the bottom. */
constexpr int knobRowGap = 4;
// Sliders follow parameter order, so index 4, "Stereo", is the one left out.
constexpr int knobsInRow = 4;
} // namespace

ChorusUI::ChorusUI (ChorusProcessor* unitToEdit)
    : unit (unitToEdit), graph (&unitToEdit->lfo.generator)
{
    EditorParts::addSliderPerParameter (*this, *unit, sliders);
    addAndMakeVisible (graph);
    EditorParts::bindToLfo (graph, unit->lfo);

    setSize (editorWidth, editorHeight);
}

ChorusUI::~ChorusUI()
{
    sliders.clear();
}

void ChorusUI::resized()
{
    const int w = getWidth(), h = getHeight();
    graph.setBounds (0, 0, w, h / 2);

    for (int i = 0; i < sliders.size(); ++i)
    {
        auto* s = sliders[i];
        // At 250 x 150 the third knob sits at x 125, y 71 and is 62 wide and 71 high.
        if (i < knobsInRow)
            s->setBounds (i * w / knobsInRow, h / 2 - knobRowGap, w / knobsInRow, h / 2 - knobRowGap);
        else
            s->setVisible (false); // "Stereo" is reached through MIDI and the host only
        s->showLabels();
    }
}

int ChorusUI::markX (int width, int ringLength, float samples) noexcept
{
    if (ringLength <= 0 || ! std::isfinite (samples))
        return width / 2;
    // In a 250 pixel width and a ring of 48000, an offset of 480 samples lands 50 pixels right of
    // the middle, at 175.
    const double x = (double) width / ringLength * samples * markScale + width / 2.0;
    // Limiting before the cast keeps huge values inside what an int can hold.
    return (int) juce::jlimit ((double) std::numeric_limits<int>::min() / 2, (double) std::numeric_limits<int>::max() / 2, x);
}

void ChorusUI::paintOverChildren (juce::Graphics& g)
{
    const int ringLength = unit->shownRingLength.load();
    const int writePosition = unit->shownWritePosition.load();
    const float centre = unit->shownCentreDelay.load();
    const float offset = unit->shownLeftOffset.load();
    // True only for a negative centre delay, in which case no marks are drawn.
    if ((float) writePosition - centre > (float) writePosition)
        return;

    const int w = getWidth();
    g.setColour (juce::Colours::white);
    g.fillRect (w / 2, 0, 1, markHeight);
    g.setColour (juce::Colours::yellowgreen);
    g.fillRect (markX (w, ringLength, offset), 0, 1, markHeight);
    g.setColour (juce::Colours::red);
    g.fillRect (markX (w, ringLength, centre), 0, 1, markHeight);
}
