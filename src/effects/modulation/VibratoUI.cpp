/*
 * Hands the shared sweep-and-scope editor the unit's LFO generator, both scope channels and the
 * LFO's own rate and amplitude parameters, then sets its size.
 */
#include "effects/modulation/VibratoUI.h"

#include "effects/modulation/Vibrato.h"

VibratoUI::VibratoUI (VibratoProcessor* unitToEdit)
    : SweepAndScopeUI (*unitToEdit, unitToEdit->lfo.generator, unitToEdit->scope.left, unitToEdit->scope.right,
                       unitToEdit->lfo.getControlParameter (WaveGenProcessor::freqIndex),
                       unitToEdit->lfo.getControlParameter (WaveGenProcessor::ampIndex)),
      unit (unitToEdit)
{
    setSize (editorWidth, editorHeight);
}
