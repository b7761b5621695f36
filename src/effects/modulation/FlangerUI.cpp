/*
 * Hands the flanger's LFO generator, scope queues and two handle parameters to the shared layout;
 * the unit is dereferenced at once, so it cannot be null.
 */
#include "effects/modulation/FlangerUI.h"

#include "effects/modulation/Flanger.h"

FlangerUI::FlangerUI (FlangerProcessor* unitToEdit)
    : SweepAndScopeUI (*unitToEdit, unitToEdit->lfo.generator, unitToEdit->scope.left, unitToEdit->scope.right,
                       unitToEdit->getControlParameter (FlangerProcessor::freqIndex),
                       unitToEdit->getControlParameter (FlangerProcessor::depthIndex)),
      unit (unitToEdit)
{
    setTooltip (tooltip);
    setSize (editorWidth, editorHeight);
}
