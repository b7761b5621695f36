// Sheets of the modulation screens, drawn after their units have run: the automation panel, the
// LFO unit's editor, the auto filter's editor with its LFO graph, the Gain effect's knob, and the
// chorus, flanger, vibrato, tremolo, ring modulator, MadMod and vocoder editors with their scopes after a stereo
// test signal.

#include "Sheets.h"

#include "effects/GainProcessor.h"
#include "effects/distortion/Goniometer.h"
#include "effects/filters/AutoFilter.h"
#include "effects/modulation/Caverlume.h"
#include "effects/modulation/CaverlumeUI.h"
#include "effects/modulation/Chorus.h"
#include "effects/modulation/ImpulseFiles.h"
#include "effects/modulation/Reverb.h"
#include "effects/modulation/Flanger.h"
#include "effects/modulation/MadMod.h"
#include "effects/modulation/MadModUI.h"
#include "effects/modulation/RingMod.h"
#include "effects/modulation/RingModUI.h"
#include "effects/modulation/FlangerUI.h"
#include "effects/modulation/Vibrato.h"
#include "effects/modulation/VibratoUI.h"
#include "effects/modulation/LFOUI.h"
#include "effects/modulation/Tremolo.h"
#include "effects/modulation/Vocoder.h"
#include "effects/modulation/WaveGenProcessor.h"
#include "ui/editor/AutomationControl.h"

namespace
{
/** A second of silence: enough for automators and generators to move. */
void runForASecond (InternalPlugin& unit)
{
    runUnit (unit, 1.0);
}

juce::Image automationPanelSheet()
{
    WaveGenProcessor unit;
    unit.parameterSections.add ({ 0, 1, "Rate and level" });
    AutomationControl panel;
    panel.linkToAP (&unit);
    AutomationList::myMenuCallback (WaveGenProcessor::ampIndex + 1, &panel.automationList);
    AutomationList::myMenuCallback (WaveGenProcessor::warpIndex + 1, &panel.automationList);
    panel.refreshUI();
    if (auto* automator = panel.automationList.getSelectedAutomator())
    {
        automator->rateValue->storeAndNotify (0.25f);
        automator->depthValue->storeAndNotify (80.0f);
    }
    runForASecond (unit);

    auto image = editorSnapshot (panel);
    panel.linkToAP (nullptr);
    return image;
}
/** The unit's own editor content after a second of running. */
juce::Image unitEditorSheet (InternalPlugin& unit)
{
    runForASecond (unit);
    std::unique_ptr<juce::Component> content (unit.createNativeUI());
    return editorSnapshot (*content);
}

juce::Image lfoEditorSheet()
{
    WaveGenProcessor lfo;
    lfo.generator.setWaveType (WaveGenerator::triangle);
    lfo.getControlParameter (WaveGenProcessor::freqIndex)->setParamValue (4.0f);
    lfo.getControlParameter (WaveGenProcessor::ampIndex)->setParamValue (70.0f);
    return unitEditorSheet (lfo);
}

juce::Image autoFilterEditorSheet()
{
    AutoFilterProcessor filter;
    filter.lfo.generator.setWaveType (WaveGenerator::risingSaw);
    filter.getControlParameter (AutoFilterProcessor::lfoFreqIndex)->setValueNotifyingHost (0.8f);
    filter.getControlParameter (AutoFilterProcessor::lfoAmpIndex)->setValueNotifyingHost (0.6f);
    return unitEditorSheet (filter);
}

juce::Image gainEditorSheet()
{
    std::unique_ptr<InternalPlugin> gain (InternalPlugin::CreatePluginInstance (GainProcessor::typeCode));
    return unitEditorSheet (*gain);
}
/** A stereo test signal: two slightly detuned chords, so the scope draws a figure rather than a line. */
float testSignal (int channel, int i)
{
    const double t = i / 48000.0, twoPi = juce::MathConstants<double>::twoPi;
    return channel == 0 ? (float) (0.4 * std::sin (twoPi * 220.0 * t) + 0.2 * std::sin (twoPi * 331.0 * t))
                        : (float) (0.4 * std::sin (twoPi * 221.5 * t) + 0.2 * std::sin (twoPi * 440.0 * t));
}

/** Runs a prepared unit on the test signal for a while, calling `tick` every 50 ms of audio as
    the editor's timers would. */
void runWithTicks (InternalPlugin& unit, double seconds, const std::function<void()>& tick)
{
    constexpr double rate = 48000.0;
    constexpr int block = 480, blocksPerTick = 5;
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    int index = 0;
    for (int b = 0; b < (int) (seconds * rate / block); ++b)
    {
        for (int i = 0; i < block; ++i, ++index)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, testSignal (c, index));
        unit.processBlock (buffer, midi);
        if (b % blocksPerTick == blocksPerTick - 1)
            tick();
    }
}

/** A flanger or vibrato editor after two seconds of the test signal, its scope ticking. */
template <typename Unit, typename Editor>
juce::Image sweepAndScopeSheet (Unit& unit)
{
    runUnit (unit, 0.1); // prepares it with a play head
    Editor editor (&unit);
    editor.goniometer.seedDrift (1);
    runWithTicks (unit, 2.0, [&editor] { editor.goniometer.timerCallback(); });
    return editorSnapshot (editor);
}

juce::Image chorusEditorSheet()
{
    ChorusProcessor chorus;
    chorus.getControlParameter (ChorusProcessor::depthIndex)->setParamValue (80.0f);
    runUnit (chorus, 0.1);
    std::unique_ptr<juce::Component> editor (chorus.createNativeUI());
    runWithTicks (chorus, 1.0, [] {});
    return editorSnapshot (*editor);
}

juce::Image flangerEditorSheet()
{
    FlangerProcessor flanger;
    flanger.getControlParameter (FlangerProcessor::feedbackIndex)->setParamValue (30.0f);
    return sweepAndScopeSheet<FlangerProcessor, FlangerUI> (flanger);
}

juce::Image vibratoEditorSheet()
{
    VibratoProcessor vibrato;
    return sweepAndScopeSheet<VibratoProcessor, VibratoUI> (vibrato);
}

juce::Image tremoloEditorSheet()
{
    TremoloProcessor tremolo;
    tremolo.getControlParameter (TremoloProcessor::depthIndex)->setParamValue (60.0f);
    tremolo.lfo.generator.setWaveType (WaveGenerator::triangle);
    return unitEditorSheet (tremolo);
}

juce::Image reverbEditorSheet()
{
    ReverbProcessor reverb;
    reverb.getControlParameter (ReverbProcessor::preDelayIndex)->setParamValue (40.0f);
    reverb.getControlParameter (ReverbProcessor::sizeIndex)->setParamValue (80.0f);
    return unitEditorSheet (reverb);
}

/** What the convolution reverb's editor is shown with. */
enum class CaverlumeScene { plain, responseGone, feedback };

/** The convolution reverb with its factory hall, knobs and browser area shown; optionally with
    a response file that has gone, or with the feedback alert raised. */
juce::Image caverlumeEditorSheet (CaverlumeScene scene)
{
    CaverlumeProcessor reverb;
    for (int i = 0; i < 20 && reverb.convolution.getImpulseFile().isEmpty(); ++i)
        letMessagesRun();
    reverb.waitForLoadSaveIdle (10000);
    runUnit (reverb, 1.0, [] (int i) { return 0.3f * (float) std::sin (i * 0.05); });

    CaverlumeUI editor (&reverb);
    // A stand-in picture of a space (the image box shows the market's pictures here).
    juce::Image space (juce::Image::RGB, 460, 230, true);
    {
        juce::Graphics g (space);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a4a5a), 0.0f, 0.0f, juce::Colour (0xff101418), 460.0f, 230.0f, false));
        g.fillAll();
    }
    editor.picture.setImage (space);
    editor.controlsToggle.setToggleState (true, juce::dontSendNotification);
    editor.browserToggle.setToggleState (true, juce::dontSendNotification);
    if (scene == CaverlumeScene::responseGone)
    {
        const auto gone = juce::File::createTempFile (".wav");
        ImpulseFiles::writeWav (gone, ImpulseFiles::synthesiseHall (48000.0, 0.1), 48000.0);
        reverb.convolution.loadImpulseFromFile (gone);
        gone.deleteFile();
    }
    if (scene == CaverlumeScene::feedback)
    {
        editor.controlsToggle.setToggleState (false, juce::dontSendNotification);
        reverb.feedbackDetected = true;
        editor.feedbackAlert.timerCallback();
    }
    editor.resized();
    auto image = editorSnapshot (editor);
    reverb.feedbackDetected = false;
    return image;
}

/** The ring modulator with a fast carrier and its flanger and filter on, its circle scope
    painted every 50 ms of the test signal so the trails build up. */
juce::Image ringModEditorSheet()
{
    RingModProcessor ring;
    ring.getControlParameter (RingModProcessor::freqIndex)->setValue (0.8f);
    ring.getControlParameter (RingModProcessor::flangerEnableIndex)->setParamValue (1.0f);
    ring.getControlParameter (RingModProcessor::filterEnableIndex)->setParamValue (1.0f);
    runUnit (ring, 0.1);
    RingModUI editor (&ring);
    editor.scope.stopTimer();
    editor.scope.seedDrift (1);
    runWithTicks (ring, 2.0, [&editor] { snapshot (editor.scope); });
    return editorSnapshot (editor);
}

/** MadMod switched on and in trigger mode after the test signal, its envelope and spectrum moving. */
juce::Image madModEditorSheet()
{
    MadModProcessor mad;
    mad.enabledParam.setParamValue (1.0f);
    mad.getControlParameter (MadModProcessor::modeIndex)->setParamValue (1.0f);
    mad.getControlParameter (MadModProcessor::resModIndex)->setParamValue (40.0f);
    runUnit (mad, 0.1);
    std::unique_ptr<juce::Component> editor (mad.createNativeUI());
    runWithTicks (mad, 1.0, [] {});
    return editorSnapshot (*editor);
}

/** The vocoder an octave up after the test signal. */
juce::Image vocoderEditorSheet()
{
    Vocoder vocoder;
    vocoder.getControlParameter (Vocoder::pitchIndex)->setParamValue (12.0f);
    return unitEditorSheet (vocoder);
}

/** A large goniometer as an XY pad, fed the test signal directly. */
juce::Image goniometerSheet()
{
    LockFreeQueue left, right;
    left.setTotalSize (2000);
    right.setTotalSize (2000);
    MidiParam x ("x", juce::NormalisableRange<float> (0.0f, 1.0f)), y ("y", juce::NormalisableRange<float> (0.0f, 1.0f));
    x.setParamValue (0.3f);
    y.setParamValue (0.6f);

    Goniometer scope (&left, &right);
    scope.stopTimer();
    scope.seedDrift (1);
    scope.xParam = &x;
    scope.yParam = &y;
    scope.setSize (300, 300);
    for (int tick = 0; tick < 30; ++tick)
    {
        for (int i = 0; i < 240; ++i)
        {
            const int index = (tick * 240 + i) * 10;
            left.push (testSignal (0, index));
            right.push (testSignal (1, index));
        }
        scope.timerCallback();
    }
    return editorSnapshot (scope);
}
} // namespace

std::vector<Sheet> modulationSheets()
{
    return {
        { "automation-panel.png", [] { return automationPanelSheet(); } },
        { "lfo-editor.png", [] { return lfoEditorSheet(); } },
        { "auto-filter-editor.png", [] { return autoFilterEditorSheet(); } },
        { "gain-editor.png", [] { return gainEditorSheet(); } },
        { "chorus-editor.png", [] { return chorusEditorSheet(); } },
        { "flanger-editor.png", [] { return flangerEditorSheet(); } },
        { "vibrato-editor.png", [] { return vibratoEditorSheet(); } },
        { "goniometer.png", [] { return goniometerSheet(); } },
        { "tremolo-editor.png", [] { return tremoloEditorSheet(); } },
        { "reverb-editor.png", [] { return reverbEditorSheet(); } },
        { "caverlume-editor.png", [] { return caverlumeEditorSheet (CaverlumeScene::plain); } },
        { "caverlume-not-loaded.png", [] { return caverlumeEditorSheet (CaverlumeScene::responseGone); } },
        { "caverlume-feedback.png", [] { return caverlumeEditorSheet (CaverlumeScene::feedback); } },
        { "ring-mod-editor.png", [] { return ringModEditorSheet(); } },
        { "madmod-editor.png", [] { return madModEditorSheet(); } },
        { "vocoder-editor.png", [] { return vocoderEditorSheet(); } },
    };
}
