#pragma once

#include "effects/modulation/SweepAndScopeUI.h"

class FlangerProcessor;

/** The flanger's editor (400 x 250): the shared sweep-and-scope layout, its graph handle on the
    flanger's "Freq" and "Depth", with the flanger's tooltip. */
class FlangerUI : public SweepAndScopeUI,
                  public juce::SettableTooltipClient
{
public:
    explicit FlangerUI (FlangerProcessor* unit);

    static constexpr int editorWidth = 400, editorHeight = 250;
    static constexpr const char* tooltip =
        "Flanger\nA flanger creates a subtle audio doubling effect.  We use stereo spreading and feedback to heighten the effect.";

    FlangerProcessor* unit;
};
