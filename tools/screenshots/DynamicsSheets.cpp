// Sheets of the dynamics editors, drawn after their units have run on a test signal.

#include "Sheets.h"

#include "effects/dynamics/CompressorUI.h"
#include "effects/dynamics/LimiterProcessor.h"
#include "effects/dynamics/LimiterUI.h"

#include <cmath>

namespace
{
struct StillHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return PositionInfo {}; }
};

/** Two seconds of a 1 kHz tone that swells and fades every half second. */
void runUnit (InternalPlugin& limiter)
{
    constexpr double rate = 48000.0;
    constexpr int block = 480;
    StillHead head;
    limiter.prepareToPlay (rate, block);
    limiter.setPlayHead (&head);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int n = 0; n < 2 * (int) rate; n += block)
    {
        const float level = (n / 24000) % 2 == 0 ? 0.8f : 0.02f;
        for (int i = 0; i < block; ++i)
        {
            const float v = level * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (n + i) / rate);
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        limiter.processBlock (buffer, midi);
    }
}

juce::Image limiterSheet (bool bands)
{
    LimiterProcessor limiter;
    runUnit (limiter);
    LimiterUI editor (&limiter);
    editor.graph.timeGraph.setToggleState (bands, juce::dontSendNotification);
    return snapshot (editor);
}
juce::Image compressorSheet (bool midSide)
{
    CompressorProcessor compressor;
    compressor.useMidSideMode = midSide;
    runUnit (compressor);
    CompressorUI editor (&compressor);
    editor.curveGraph->timerCallback();
    // The views draw what waits in the queues when they paint; a second paint shows the trail.
    editor.historyGraph.setBounds (editor.historyGraph.getBounds());
    return snapshot (editor);
}
} // namespace

std::vector<Sheet> dynamicsSheets()
{
    return {
        { "limiter-trail.png", [] { return limiterSheet (false); } },
        { "limiter-bands.png", [] { return limiterSheet (true); } },
        { "compressor.png", [] { return compressorSheet (false); } },
        { "compressor-mid-side.png", [] { return compressorSheet (true); } },
    };
}
