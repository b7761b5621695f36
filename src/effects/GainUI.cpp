/*
 * Makes a hidden knob for each parameter of the unit, then centres and shows the first.
 */
#include "effects/GainUI.h"

#include "effects/GainProcessor.h"

GainUI::GainUI (GainProcessor* unitToEdit) : unit (unitToEdit)
{
    for (int i = 0; i < unit->getNumRegisteredParams(); ++i)
        addChildComponent (sliders.add (new QV_Slider (unit->getControlParameter (i))));
    // Setting the size calls resized(), which needs the knobs, so it comes last.
    setSize (editorSize, editorSize);
}

GainUI::~GainUI()
{
    sliders.clear();
}

void GainUI::resized()
{
    // Only the first knob is placed; the unit has no other.
    if (auto* knob = sliders.getFirst())
    {
        knob->setVisible (true);
        knob->setBounds (getWidth() / 2 - knobSize / 2, getHeight() / 2 - knobSize / 2, knobSize, knobSize);
    }
}
