// Sheets of the distortion editors, drawn after their units have run on a test signal.

#include "Sheets.h"

#include "effects/distortion/BitCrusher.h"
#include "effects/distortion/BitCrusherUI.h"
#include "effects/distortion/Goniometer.h"
#include "effects/distortion/Overdrive.h"
#include "effects/distortion/OverdriveUI.h"
#include "effects/distortion/Vovozad.h"
#include "effects/dynamics/DynamicsCurveGraph.h"

#include <cmath>

namespace
{
/** Two seconds of a 220 Hz tone that swells and fades every half second. */
void runOnSwellingTone (InternalPlugin& unit)
{
    constexpr double rate = 48000.0;
    runUnit (unit, 2.0, [] (int n) {
        const float level = (n / 24000) % 2 == 0 ? 0.7f : 0.1f;
        return level * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * n / rate);
    });
}

juce::Image overdriveSheet()
{
    OverdriveProcessor overdrive;
    using P = OverdriveProcessor;
    const std::pair<int, float> settings[] { { P::enabledIndex, 1.0f }, { P::preGainIndex, 6.0f }, { P::fattenIndex, 20.0f },
                                             { P::distBIndex, 60.0f }, { P::distCIndex, 30.0f }, { P::hiIndex, -6.0f },
                                             { P::thresholdIndex, -20.0f } };
    for (const auto& [index, value] : settings)
        overdrive.getControlParameter (index)->setParamValue (value);
    runOnSwellingTone (overdrive);

    OverdriveUI editor (&overdrive);
    // The trace holds its place and glow rather than wandering at random from paint to paint.
    editor.scope.driftX = editor.scope.driftY = editor.scope.wander = 0.0f;
    editor.compressorGraph->timerCallback();
    // A few paints leave a trail behind the newest trace.
    for (int i = 0; i < 4; ++i)
    {
        editor.scope.timerCallback();
        snapshot (editor);
        runOnSwellingTone (overdrive);
    }
    return editorSnapshot (editor);
}

juce::Image vovozadSheet()
{
    VovozadProcessor vovozad;
    using P = VovozadProcessor;
    vovozad.getControlParameter (P::enabledIndex)->setParamValue (1.0f);
    vovozad.getControlParameter (P::useLimiterIndex)->setParamValue (1.0f);
    for (int k = 0; k < 31; ++k)
        vovozad.getControlParameter (P::firstBandIndex + k)->setParamValue (6.0f * std::sin ((float) k * 0.4f));
    runOnSwellingTone (vovozad);
    std::unique_ptr<juce::Component> panel (vovozad.createNativeUI());
    return panel != nullptr ? editorSnapshot (*panel) : juce::Image();
}
/** The crusher on a swelling tone with a little following noise, drawn at a width. */
juce::Image bitCrusherSheet (int width)
{
    BitCrusherProcessor crusher;
    using P = BitCrusherProcessor;
    crusher.getControlParameter (P::bitsIndex)->setParamValue (5.0f);
    crusher.getControlParameter (P::rateReductionIndex)->setParamValue (6.0f);
    crusher.getControlParameter (P::noiseIndex)->setParamValue (-20.0f);
    crusher.seedNoise (1);
    runOnSwellingTone (crusher);
    BitCrusherUI editor (&crusher);
    editor.setSize (width, BitCrusherUI::defaultHeight);
    editor.scope->seedDrift (1);
    for (int i = 0; i < 4; ++i)
    {
        editor.scope->timerCallback();
        runOnSwellingTone (crusher);
    }
    editor.scope->timerCallback();
    return editorSnapshot (editor);
}
} // namespace

std::vector<Sheet> distortionSheets()
{
    return {
        { "overdrive.png", overdriveSheet },
        { "vovozad.png", vovozadSheet },
        { "bit-crusher.png", [] { return bitCrusherSheet (BitCrusherUI::defaultWidth); } },
        { "bit-crusher-wide.png", [] { return bitCrusherSheet (700); } },
    };
}
