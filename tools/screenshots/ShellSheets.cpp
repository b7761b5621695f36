// Sheets of the editor shell: the framed master and Gain editors (quick-launch bar on, loading
// veil showing) and the panels the header and its menu open.

#include "Sheets.h"

#include "effects/GainProcessor.h"
#include "processor/PluginProcessor.h"
#include "ui/editor/AP_Editor.h"
#include "ui/editor/AudioSettingsLayout.h"
#include "ui/editor/ColorShifter.h"
#include "ui/editor/MetronomeWidget.h"
#include "ui/editor/NotificationScreen.h"
#include "ui/editor/PresetQuickLaunch.h"
#include "ui/editor/RondivoEditor.h"
#include "ui/deck/DeckControl.h"
#include "ui/deck/TT_LinearWaveDisplay.h"
#include "sampler/SamplePlayer.h"

#include <cmath>

namespace
{
/** A Gain unit that reports a load in progress, so the veil shows. */
class LoadingGain : public GainProcessor
{
public:
    bool isLoading() const override { return true; }
};

juce::Image framed (juce::AudioProcessor& unit, bool favourites, float load)
{
    if (auto* internal = dynamic_cast<InternalPlugin*> (&unit))
    {
        internal->cpuLoad = load;
        internal->favorites = { "Warm Up", "", "Peak Time" };
    }
    std::unique_ptr<AP_Editor> editor (dynamic_cast<AP_Editor*> (unit.createEditor()));
    applySheetSkin (*editor);
    if (favourites)
    {
        // Set directly: running the message loop here would let unrelated popups reach the X server.
        editor->layout.favoritesButton.setToggleState (true, juce::dontSendNotification);
        editor->layout.resized();
    }
    editor->layout.notificationScreen->timerCallback();
    return snapshot (*editor);
}

juce::Image masterSheet()
{
    auto master = startMaster();
    return framed (*master, true, 0.35f);
}

/** The deck screen in its frame at scale 1, two players holding clips, one tab lit. */
juce::Image mainEditorSheet (int tab)
{
    auto master = startMaster();
    startProcessor (*master, 44100.0, 512);
    for (int i = 0; i < 2; ++i)
    {
        auto* p = master->player (i);
        const juce::ScopedLock sl (p->clip->clipLock);
        auto& b = p->clip->buffer;
        b.setSize (2, 44100);
        for (int s = 0; s < b.getNumSamples(); ++s)
            for (int c = 0; c < 2; ++c)
                b.setSample (c, s, 0.5f * std::sin (0.01f * (float) (s * (i + 1))));
    }
    std::unique_ptr<AP_Editor> editor (dynamic_cast<AP_Editor*> (master->createEditor()));
    applySheetSkin (*editor);
    if (auto* screen = dynamic_cast<RondivoEditor*> (editor->layout.getContent()))
        if (screen->waveDisplay != nullptr && tab > 0)
            screen->waveDisplay->tabView.switchTo (tab);
    editor->layout.notificationScreen->timerCallback();
    return snapshot (*editor);
}

/** The deck screen while its deck plays: the strip, the meters and, beside the frame, the deck's
    transport panel with its platter. */
juce::Image playingEditorSheet()
{
    auto master = startMaster();
    playClip (*master);
    auto& deck = *master->firstDeck();
    std::unique_ptr<AP_Editor> editor (dynamic_cast<AP_Editor*> (master->createEditor()));
    applySheetSkin (*editor);
    DeckControl transport (&deck);

    juce::Component sheet;
    sheet.addAndMakeVisible (*editor);
    sheet.addAndMakeVisible (transport);
    transport.setBounds (editor->getRight() + 10, 0, 250, 200);
    sheet.setSize (transport.getRight() + 10, juce::jmax (editor->getHeight(), transport.getBottom()));
    // Levels as a second of the clip leaves them.
    juce::AudioBuffer<float> buffer (4, 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < 90; ++i)
    {
        buffer.clear();
        master->processBlock (buffer, midi);
    }
    editor->layout.notificationScreen->timerCallback();
    auto image = settledSnapshot (sheet, deck);
    sheet.removeAllChildren();
    return image;
}

juce::Image gainSheet (bool loading)
{
    // Built as a host or a slot builds it: through the factory, which also makes its parameters.
    std::unique_ptr<InternalPlugin> gain;
    if (loading)
    {
        gain = std::make_unique<LoadingGain>();
        gain->initParams();
    }
    else
    {
        gain.reset (InternalPlugin::CreatePluginInstance (GainProcessor::typeCode));
    }
    return framed (*gain, ! loading, loading ? 0.9f : 0.12f);
}

juce::Image panelsSheet()
{
    juce::Component sheet;
    sheet.setSize (700, 560);

    ColorShifter* shifter = new ColorShifter();  // owned by the sheet below
    std::unique_ptr<juce::Component> shifterOwner (shifter);
    sheet.addAndMakeVisible (shifter);
    shifter->setBounds (10, 10, 150, 150);

    MetronomeWidget metronome;
    sheet.addAndMakeVisible (metronome);
    metronome.setBounds (10, 180, 130, 18);

    GainProcessor gain;
    PresetQuickLaunch bar (gain);
    gain.favorites = {};
    sheet.addAndMakeVisible (bar);
    bar.setBounds (10, 210, 660, 35);

    juce::AudioDeviceManager manager;
    AudioSettingsLayout audio (&manager);
    sheet.addAndMakeVisible (audio);
    audio.setBounds (190, 10, 400, 190);

    auto image = snapshot (sheet);
    sheet.removeAllChildren();
    return image;
}
} // namespace

std::unique_ptr<RondivoProcessor> startMaster()
{
    auto p = std::make_unique<RondivoProcessor>();
    p->setAsMasterProcessor();
    p->initParams();
    p->waitForLoadSaveIdle (5000);
    return p;
}

std::vector<Sheet> shellSheets()
{
    return {
        { "editor-master.png", [] { return masterSheet(); } },
        { "editor-gain.png", [] { return gainSheet (false); } },
        { "editor-gain-loading.png", [] { return gainSheet (true); } },
        { "editor-panels.png", [] { return panelsSheet(); } },
        { "main-editor-pads.png", [] { return mainEditorSheet (0); } },
        { "main-editor-fx.png", [] { return mainEditorSheet (1); } },
        { "main-editor-cues.png", [] { return mainEditorSheet (2); } },
        { "main-editor-playing.png", [] { return playingEditorSheet(); } },
    };
}
