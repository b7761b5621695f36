/*
 * Lets a user edit one equaliser band at a time with three knobs, picked either from the numbered
 * rows or from the graph's rings. A row press and a ring press both arrive as change messages in
 * changeListenerCallback, which copies the pick to the other side and then rebinds the knobs
 * through showBand. The pick is held in the selector and in the graph, while shownBand separately
 * records what the knobs edit, so it survives when nothing is picked. Copying a pick across sends
 * no message of its own, which keeps the two sides from answering each other endlessly.
 */
#include "effects/filters/ParaEQControls.h"

#include "effects/filters/ParaFreqGraphGeometry.h"
#include "effects/filters/ParametricEQProcessor.h"
#include "ui/style/SkinColours.h"
#include "ui/style/TextContrast.h"

namespace
{
namespace G = ParaFreqGraphGeometry;
using Peq = ParametricEQProcessor;

/** Rows' labels: inset, width and height inside their row. */
constexpr int labelX = 5, labelWidth = 50, labelHeight = 15;

/** Layout of the panel: the selector column, the knob column, the graph. */
constexpr int selectorWidth = 25, verticalMargin = 10;
constexpr int knobX = 35, knobWidth = 35, knobTop = 20, knobRowSpare = 25, knobHeightSpare = 15;
constexpr int graphX = 100, graphBottomSpare = 15;
} // namespace

//==============================================================================
BasicSelector::BasicSelector (juce::StringArray itemTexts) : items (std::move (itemTexts)) {}

void BasicSelector::mouseDown (const juce::MouseEvent& e)
{
    // The row may lie past the last item: with 17-pixel rows, a press at y = 70 gives 4, one
    // beyond the four bands. The message still goes out, and the listener turns such a row into
    // "no band".
    selectedIndex = G::selectorRowAt (e.getPosition().y);
    sendChangeMessage();
    repaint();
}

void BasicSelector::paint (juce::Graphics& g)
{
    refreshColors();
    const auto line = findColour (skinColour06), frame = findColour (skinColour20);
    const float w = (float) getWidth(), h = (float) getHeight();
    const int rowHeight = G::selectorRowHeight;

    // The column's right edge continues below the rows.
    g.setColour (line);
    // Starts where the rows end, at y = 68 for four items, because each row draws its own stretch
    // of the right edge or leaves it open.
    g.drawLine (w, (float) (rowHeight * items.size()), w, h);

    for (int k = 0; k < items.size(); ++k)
    {
        const float y0 = (float) (rowHeight * k), y1 = y0 + (float) rowHeight;
        if (k == selectedIndex)
        {
            // Open towards the graph: the picked row reaches into it.
            g.setColour (line);
            g.drawLine (0.0f, y0, 0.0f, y1);
            g.drawLine (0.0f, y0, w, y0);
            g.drawLine (0.0f, y1, w, y1);
            g.setColour (readableOn (findColour (skinColour05), groundUnder (*this), *this));
        }
        else
        {
            g.setColour (frame);
            g.drawLine (0.0f, y0, 0.0f, y1);
            g.drawLine (0.0f, y0, w - 2.0f, y0);
            g.drawLine (0.0f, y1 - 1.0f, w - 1.0f, y1 - 1.0f);
            g.setColour (line);
            g.drawLine (w, y0, w, y1);
            g.setColour (readableOn (ParaFreqGraph::dimmed (line), groundUnder (*this), *this));
        }
        g.drawText (items[k], labelX, (int) y0 + 1, labelWidth, labelHeight, juce::Justification::centredLeft, false);
    }
}

//==============================================================================
ParaEQControls::ParaEQControls (ParametricEQProcessor* p)
    : ColorShiftingComponent ("tt filter control"),
      processor (p),
      graph (p),
      selector ({ "1", "2", "3", "4" })
{
    // The panel listens to the processor too; such a message matches neither branch of the
    // callback and just repaints.
    processor->addChangeListener (this);
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::focusContainer);
    setRepaintsOnMouseActivity (true);

    for (int k = 0; k < Peq::paramsPerBand; ++k)
        addAndMakeVisible (sliders.add (new QV_Slider (nullptr)));
    // The sliders must exist by now, since showBand walks them. shownBand is still -1, so band 0
    // is not taken for one already shown, and neither the selector nor the graph is marked as
    // picked.
    showBand (0);

    addAndMakeVisible (selector);
    addAndMakeVisible (graph);
    selector.addChangeListener (this);
    graph.addChangeListener (this);

    setSize (defaultWidth, defaultHeight);
}

ParaEQControls::~ParaEQControls()
{
    processor->removeChangeListener (this);
    selector.removeChangeListener (this);
    graph.removeChangeListener (this);
}

void ParaEQControls::showBand (int band)
{
    // A negative band leaves the knobs on the last one, and a repeated band skips the rebinding.
    if (band < 0 || band == shownBand)
        return;
    shownBand = band;
    const auto& unit = processor->getBand (band);
    for (int k = 0; k < sliders.size(); ++k)
    {
        // The unit's copies lie three to a band, so band 2 binds the knobs to controls 6, 7 and 8.
        // The same k counted from freqIndex finds the matching control inside the band, whose name
        // decides below whether the knob shows.
        auto* copy = processor->getControlParameter (Peq::paramsPerBand * band + k);
        sliders[k]->setMidiParam (copy);
        sliders[k]->setName (copy->getName (100));
        sliders[k]->showLabels();
        // A shelf has no width: its Res reaches nothing, so its knob would only mislead.
        const auto reached = const_cast<DynFilterProcessor&> (unit).getControlParameter (DynFilterProcessor::freqIndex + k)->getName (100);
        sliders[k]->setVisible (reached != "none");
    }
}

void ParaEQControls::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &selector)
    {
        if (selector.selectedIndex == -1)
            return;
        // A row beyond the bands becomes -1 here: the graph drops its pick, and showBand then
        // changes nothing.
        graph.setSelectedBand (G::bandForRow (selector.selectedIndex, Peq::numBands));
        showBand (graph.getSelectedBand());
    }
    else if (source == &graph)
    {
        // Set directly rather than through mouseDown, so the selector announces nothing back.
        selector.selectedIndex = graph.getSelectedBand();
        selector.repaint();
        showBand (graph.getSelectedBand());
    }
    repaint();
}

void ParaEQControls::paint (juce::Graphics& g)
{
    refreshColors();
    g.fillAll (findColour (skinColour00));
}

void ParaEQControls::resized()
{
    const int w = getWidth(), h = getHeight();
    selector.setBounds (0, verticalMargin, selectorWidth, h - 2 * verticalMargin);
    // The row pitch and the knob height shrink by different spares, which leaves a gap: at height
    // 200 the knobs start at 20, 78 and 136 and are 51 high.
    for (int k = 0; k < sliders.size(); ++k)
        sliders[k]->setBounds (knobX, ((h - knobRowSpare) / 3) * k + knobTop, knobWidth, h / 3 - knobHeightSpare);
    graph.setBounds (graphX, verticalMargin, w - graphX, h - graphBottomSpare);
}
