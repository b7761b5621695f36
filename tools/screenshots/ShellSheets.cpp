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
#include "ui/style/PresetsComboBox.h"
#include "ui/style/StyleSheet.h"
#include "ui/style/TextContrast.h"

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

/** The framed master editor as the app's window shows it at both ends of the skin panel's
    brightness, its preset box empty and then showing a preset: the header's texts (the preset
    box, the CPU figure) and the lower row's names sit at the editor's edges, where its vignette
    darkens or lightens the ground most. */
juce::Image brightnessEndsSheet()
{
    auto& style = *StyleSheet::get();
    const auto sheetSeed = style.findColour (skinColour22);
    const auto sat = style.getSat(), contrast = style.getContrast();

    struct Look { const char* name; float brightness; bool preset; };
    const Look looks[] = { { "darkest brightness, no preset", (float) ColorShifter::minBrightness, false },
                           { "darkest brightness, a preset", (float) ColorShifter::minBrightness, true },
                           { "lightest brightness, no preset", (float) ColorShifter::maxBrightness, false },
                           { "lightest brightness, a preset", (float) ColorShifter::maxBrightness, true } };
    std::vector<juce::Image> shots;
    for (const auto& look : looks)
    {
        auto master = startMaster();
        if (look.preset)
            master->getPresetMetaData().setProperty ("name", "Warm Up", nullptr);
        std::unique_ptr<AP_Editor> editor (dynamic_cast<AP_Editor*> (master->createEditor()));
        style.buildColors (juce::Colour::fromHSV (sheetSeed.getHue(), 1.0f, look.brightness, 1.0f), sat, contrast);
        editor->sendLookAndFeelChange();
        editor->layout.presetPicker->refreshUI();
        editor->layout.notificationScreen->timerCallback();
        shots.push_back (editorSnapshot (*editor));
    }
    style.buildColors (sheetSeed, sat, contrast);

    constexpr int captionHeight = 20, gap = 10;
    int height = gap, width = 0;
    for (const auto& shot : shots)
    {
        height += captionHeight + shot.getHeight() + gap;
        width = juce::jmax (width, shot.getWidth() + 2 * gap);
    }
    juce::Image sheet (juce::Image::ARGB, width, height, true);
    juce::Graphics g (sheet);
    g.fillAll (style.findColour (skinColour00));
    int y = gap;
    for (size_t i = 0; i < shots.size(); ++i)
    {
        caption (g, looks[i].name, { gap, y, 400, 16 });
        g.drawImageAt (shots[i], gap, y + captionHeight);
        y += captionHeight + shots[i].getHeight() + gap;
    }
    return sheet;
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
        { "editor-brightness-ends.png", [] { return brightnessEndsSheet(); } },
        { "main-editor-pads.png", [] { return mainEditorSheet (0); } },
        { "main-editor-fx.png", [] { return mainEditorSheet (1); } },
        { "main-editor-cues.png", [] { return mainEditorSheet (2); } },
        { "main-editor-playing.png", [] { return playingEditorSheet(); } },
    };
}
