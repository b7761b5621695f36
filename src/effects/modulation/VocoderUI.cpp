/*
 * Makes one slider per parameter and listens to the unit, laying the sliders out again on each
 * change it reports.
 */
#include "effects/modulation/VocoderUI.h"

#include "effects/modulation/EditorParts.h"
#include "effects/modulation/Vocoder.h"

VocoderUI::VocoderUI (Vocoder* unitToEdit) : unit (unitToEdit)
{
    EditorParts::addSliderPerParameter (*this, *unit, sliders);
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
    // Empty bounds keep the mix slider out of sight.
    if (auto* mix = sliders[Vocoder::mixIndex])
        mix->setBounds ({});
}
