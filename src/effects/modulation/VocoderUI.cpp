#include "effects/modulation/VocoderUI.h"

#include "effects/modulation/Vocoder.h"

VocoderUI::VocoderUI (Vocoder* unitToEdit) : unit (unitToEdit)
{
    for (int i = 0; i < unit->getNumRegisteredParams(); ++i)
        addAndMakeVisible (sliders.add (new QV_Slider (unit->getControlParameter (i))));
    unit->addChangeListener (this);
    setSize (editorWidth, editorHeight);
}

VocoderUI::~VocoderUI()
{
    unit->removeChangeListener (this);
    sliders.clear();
}

void VocoderUI::resized()
{
    if (auto* pitch = sliders[Vocoder::pitchIndex])
        pitch->setBounds (10, 10, 80, 80);
    if (auto* mix = sliders[Vocoder::mixIndex])
        mix->setBounds ({});
}
