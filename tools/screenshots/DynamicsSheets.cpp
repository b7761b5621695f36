// Sheets of the dynamics editors, drawn after their units have run on a test signal.

#include "Sheets.h"

#include "effects/dynamics/CompressorUI.h"
#include "effects/dynamics/EnvFollowerProcessor.h"
#include "effects/dynamics/GaterProcessor.h"
#include "effects/dynamics/LimiterProcessor.h"
#include "effects/dynamics/LimiterUI.h"
#include "effects/dynamics/MBandCompressorProcessor.h"

#include <cmath>

namespace
{
/** Two seconds of a tone (1 kHz unless told) that swells and fades every half second. */
void runOnSwellingTone (InternalPlugin& unit, double hz = 1000.0)
{
    constexpr double rate = 48000.0;
    runUnit (unit, 2.0, [hz] (int n)
    {
        const float level = (n / 24000) % 2 == 0 ? 0.8f : 0.02f;
        return level * (float) std::sin (juce::MathConstants<double>::twoPi * hz * n / rate);
    });
}

juce::Image limiterSheet (bool bands)
{
    LimiterProcessor limiter;
    runOnSwellingTone (limiter);
    LimiterUI editor (&limiter);
    editor.graph.timeGraph.setToggleState (bands, juce::dontSendNotification);
    showKnobNames (editor);
    return snapshot (editor);
}
juce::Image compressorSheet (bool midSide)
{
    CompressorProcessor compressor;
    compressor.useMidSideMode = midSide;
    runOnSwellingTone (compressor);
    CompressorUI editor (&compressor);
    editor.curveGraph->timerCallback();
    // The views draw what waits in the queues when they paint; a second paint shows the trail.
    editor.historyGraph.setBounds (editor.historyGraph.getBounds());
    showKnobNames (editor);
    return snapshot (editor);
}

/** The unit's own panel drawn at a size (its own size when none is given). */
juce::Image panelSheet (InternalPlugin& unit, juce::Rectangle<int> size = {})
{
    std::unique_ptr<juce::Component> panel (unit.createNativeUI());
    if (panel == nullptr)
        return {};
    if (! size.isEmpty())
        panel->setSize (size.getWidth(), size.getHeight());
    showKnobNames (*panel);
    return snapshot (*panel);
}

juce::Image multibandSheet()
{
    MBandCompressorProcessor compressor;
    compressor.getControlParameter (MBandCompressorProcessor::hiThresholdIndex)->setParamValue (-30.0f);
    compressor.getControlParameter (MBandCompressorProcessor::midThresholdIndex + MBandCompressorProcessor::ratioOffset)->setParamValue (0.9f);
    runOnSwellingTone (compressor, 150.0);
    return panelSheet (compressor);
}

juce::Image followerSheet()
{
    EnvFollowerProcessor follower;
    follower.enabledParam.setParamValue (1.0f);
    runOnSwellingTone (follower);
    return panelSheet (follower, { 0, 0, 480, 240 });
}

juce::Image gaterSheet()
{
    GaterProcessor gate;
    for (int i = 0; i < ProbabilitySequencer::numSteps; ++i)
        gate.sequencer.probabilities[(size_t) i] = (float) ((i * 7) % 16) / 15.0f;
    gate.sequencer.currentStep = 5;
    return panelSheet (gate);
}
} // namespace

std::vector<Sheet> dynamicsSheets()
{
    return {
        { "limiter-trail.png", [] { return limiterSheet (false); } },
        { "limiter-bands.png", [] { return limiterSheet (true); } },
        { "compressor.png", [] { return compressorSheet (false); } },
        { "compressor-mid-side.png", [] { return compressorSheet (true); } },
        { "multiband-compressor.png", multibandSheet },
        { "envelope-follower.png", followerSheet },
        { "chance-gate.png", gaterSheet },
    };
}
