// Sheets of the delay, stutter and glitch machine editors, drawn after their units have run on a
// rhythmic test signal under a moving host transport (120 bpm, 4/4).

#include "Sheets.h"

#include "effects/distortion/GlitchMachine.h"
#include "effects/distortion/GlitchMachineUI.h"
#include "effects/distortion/Stutter.h"
#include "effects/distortion/StutterUI.h"
#include "effects/modulation/Delay.h"

#include <cmath>

namespace
{
// One block is 10 ms, so an eighth note at 120 bpm (12000 samples) fills exactly 25 blocks and
// each beat starts on a block edge.
constexpr double rate = 48000.0;
constexpr int block = 480;

/** Runs a unit for some seconds on a tone that beats in eighth notes, the shared transport moving
    from the start of a bar as a playing host's would. The transport is left where it ended. */
void runOnBeats (InternalPlugin& unit, double seconds)
{
    struct StillHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override { return PositionInfo {}; }
    };
    // Static because the unit is left holding this pointer after the function returns, while its
    // editor is built and drawn.
    static StillHead head;

    unit.sharedData->setSampleRateAndBlockSize (rate, block);
    unit.prepareToPlay (rate, block);
    unit.setPlayHead (&head);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    juce::AudioPlayHead::PositionInfo position;
    position.setBpm (120.0);
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    position.setIsPlaying (true);
    for (int n = 0; n < (int) (seconds * rate); n += block)
    {
        // At 120 bpm two quarter notes pass per second, so sample 24000 gives position 1.0. It is
        // set before processBlock so that the unit finds the position of the block's first sample.
        position.setPpqPosition (n / rate * 2.0);
        unit.sharedData->playHead.setPosition (position);
        for (int i = 0; i < block; ++i)
        {
            const int t = n + i;
            // Each eighth decays to under a hundredth of its start before the next one, and the
            // starting levels cycle through 0.3, 0.6 and 0.9.
            const float beat = std::exp (-(float) (t % 12000) / 2500.0f) * (0.3f + 0.6f * (float) ((t / 12000) % 3) / 2.0f);
            // The pitch steps through 220, 330, 440 and 550 Hz, one quarter note each. Every step
            // falls on a whole number of cycles (330 Hz enters at 0.5 s, after 165), so the sine
            // has no jump there.
            const float v = beat * (float) std::sin (juce::MathConstants<double>::twoPi * (220.0 + 110.0 * ((t / 24000) % 4)) * t / rate);
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, 0.8f * v);
        }
        unit.processBlock (buffer, midi);
    }
}

juce::Image delaySheet()
{
    DelayProcessor delay;
    delay.lineParam (0, DelayProcessor::feedbackParam)->setParamValue (45.0f);
    delay.lineParam (1, DelayProcessor::panParam)->setParamValue (60.0f);
    runOnBeats (delay, 2.0);
    // Declared after the unit, so the panel is destroyed first, while its unit still exists.
    std::unique_ptr<juce::Component> panel (delay.createNativeUI());
    letMessagesRun();
    return editorSnapshot (*panel);
}

juce::Image stutterSheet (bool gated)
{
    StutterProcessor stutter;
    stutter.gateOn = gated;
    stutter.getControlParameter (StutterProcessor::positionIndex)->setParamValue (40.0f);
    // The last block starts at quarter note 3.78, still inside the first bar.
    runOnBeats (stutter, 1.9);
    StutterUI panel (&stutter);
    // The unit already has this gate state from before the run; the button is only matched to it,
    // without notifying listeners.
    panel.gateButton.setToggleState (gated, juce::dontSendNotification);
    for (int tick = 0; tick < 3; ++tick)
        panel.viewer.drawNewColumns();
    return editorSnapshot (panel);
}

juce::Image glitchSheet()
{
    GlitchProcessor glitch;
    // Both generators are seeded before the run so that their draws repeat from run to run.
    glitch.sequencer.random.setSeed (3);
    glitch.glitchRandom.setSeed (3);
    for (int i = 0; i < ProbabilitySequencer::numSteps; ++i)
        glitch.sequencer.probabilities[(size_t) i] = i % 4 == 2 ? 0.9f : (float) ((i * 5) % 7) / 20.0f;
    glitch.getControlParameter (GlitchProcessor::lengthIndex)->setParamValue (1.0f / 8.0f);
    glitch.getControlParameter (GlitchProcessor::pitchChanceIndex)->setParamValue (40.0f);
    glitch.getControlParameter (GlitchProcessor::pitchShiftIndex)->setParamValue (7.0f);
    runOnBeats (glitch, 1.6);
    GlitchMachineUI panel (&glitch);
    letMessagesRun();
    return editorSnapshot (panel);
}
} // namespace

std::vector<Sheet> echoGlitchSheets()
{
    // Each entry builds its own unit when rendered, so the gated stutter sheet inherits nothing
    // from the ungated one.
    return {
        { "delay-editor.png", [] { return delaySheet(); } },
        { "stutter-editor.png", [] { return stutterSheet (false); } },
        { "stutter-editor-gated.png", [] { return stutterSheet (true); } },
        { "glitch-machine-editor.png", [] { return glitchSheet(); } },
    };
}
