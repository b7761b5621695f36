#pragma once

#include "effects/modulation/SweepAndScopeUI.h"

class VibratoProcessor;

/** The vibrato's editor (250 x 150): the shared sweep-and-scope layout, its graph handle on the
    LFO's own "Freq" and "Amp" (the LFO's amplitude is reached only here). No tooltip. */
class VibratoUI : public SweepAndScopeUI
{
public:
    explicit VibratoUI (VibratoProcessor* unit);

    static constexpr int editorWidth = 250, editorHeight = 150;

    VibratoProcessor* unit;
};
