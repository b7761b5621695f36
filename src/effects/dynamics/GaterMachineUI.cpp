#include "effects/dynamics/GaterMachineUI.h"

#include "effects/dynamics/GaterProcessor.h"

namespace
{
/** Gap between the chance editor and the knobs. */
constexpr int knobGap = 5;
} // namespace

GaterMachineUI::GaterMachineUI (GaterProcessor* p) : processor (p), chanceEditor (&p->sequencer)
{
    addAndMakeVisible (chanceEditor);
    setTooltip ("Gater Machine\nA simple Gater effect, used to stutter short portions of the audio");
    for (int i = 0; i < p->getNumRegisteredParams(); ++i)
        addAndMakeVisible (sliders.add (new QV_Slider (p->getControlParameter (i))));
    setSize (defaultWidth, defaultHeight);
}

GaterMachineUI::~GaterMachineUI()
{
    sliders.clear();
}

void GaterMachineUI::resized()
{
    const int w = getWidth(), h = getHeight();
    chanceEditor.setBounds (0, 0, w, h / 2);
    // Square knobs under the editor, ending at the panel's bottom edge rather than past it.
    const int bottom = chanceEditor.getBottom(), c = h - bottom, side = juce::jmax (0, c - knobGap);
    for (int i = 0; i < sliders.size(); ++i)
        sliders[i]->setBounds (i * c, bottom + knobGap, side, side);
}
