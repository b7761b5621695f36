// Sheets of the player screens, drawn on a running processor whose five players stand in
// different states: a loop playing, a clip stopped, an empty player, an armed empty player and
// a recording.

#include "Sheets.h"

#include "PlayingDeck.h"

#include "processor/PluginProcessor.h"
#include "sampler/SamplePlayer.h"
#include "ui/deck/PlayModeToggle.h"
#include "ui/deck/PlayerTransportButtons.h"
#include "ui/deck/SamplePlayerUI.h"
#include "ui/deck/WaveformViewer.h"
#include "ui/deck/SamplerPad.h"
#include "ui/deck/SamplerPads.h"

#include <cmath>

namespace
{
constexpr double rate = 44100.0;
constexpr int block = 512;
const char* const stateNames[] = { "loop playing", "stopped", "empty", "armed", "recording" };

void fill (SamplePlayer& p, int length)
{
    const juce::ScopedLock sl (p.clip->clipLock);
    auto& b = p.clip->buffer;
    b.setSize (2, length);
    for (int s = 0; s < length; ++s)
    {
        const float beat = (float) (s % 11025) / 11025.0f;
        const float v = 0.8f * std::exp (-5.0f * beat) * std::sin (0.03f * (float) s);
        b.setSample (0, s, v);
        b.setSample (1, s, v * 0.8f);
    }
}

/** A processor whose players show the five states above after a few blocks. */
struct Running
{
    Running()
    {
        startProcessor (processor, rate, block);

        auto& loop = *processor.player (0);
        fill (loop, 4 * (int) rate);
        loop.setLooping (true);
        loop.refreshMode();
        loop.play (0);
        fill (*processor.player (1), 2 * (int) rate);
        processor.player (3)->armToRec = true;
        processor.player (4)->recordNewClip();

        juce::AudioBuffer<float> buffer (4, block);
        juce::MidiBuffer midi;
        for (int i = 0; i < 40; ++i)
        {
            buffer.clear();
            for (int c = 0; c < 2; ++c)
                for (int s = 0; s < block; ++s)
                    buffer.setSample (c, s, 0.3f * std::sin (0.02f * (float) (i * block + s)));
            processor.processBlock (buffer, midi);
        }
    }

    juce::SharedResourcePointer<MySharedData> shared;
    RondivoProcessor processor;
};

/** One row per player: its pad, launch button, transport buttons and play-mode toggle. */
struct PlayerRows : juce::Component
{
    explicit PlayerRows (RondivoProcessor& processor)
    {
        for (int i = 0; i < 5; ++i)
        {
            auto* p = processor.player (i);
            auto* pad = pads.add (new SamplerPad (p));
            auto* launch = launches.add (new LaunchButton (p->param (SamplePlayer::launchIndex)));
            launch->setPlayer (p);
            auto add = [&] (PlayerStateButton* b) { b->setPlayer (p); buttons.add (b); addAndMakeVisible (b); };
            add (new PlayButton (p->param (SamplePlayer::playIndex)));
            add (new StopButton (p->param (SamplePlayer::stopIndex)));
            add (new RecButton (p->param (SamplePlayer::recordIndex)));
            add (new StackButton (p->param (SamplePlayer::stackIndex)));
            auto* toggle = toggles.add (new PlayModeToggle (p));
            for (auto* c : std::initializer_list<juce::Component*> { pad, launch, toggle })
                addAndMakeVisible (c);
        }
        setSize (560, 5 * rowHeight + 10);
    }

    void resized() override
    {
        for (int i = 0; i < 5; ++i)
        {
            const int y = 5 + i * rowHeight;
            pads[i]->setBounds (130, y, 80, 70);
            launches[i]->setBounds (225, y + 5, 60, 60);
            for (int k = 0; k < 4; ++k)
                buttons[4 * i + k]->setBounds (295 + 20 * (k % 2), y + 15 + 20 * (k / 2), 20, 20);
            toggles[i]->setBounds (350, y + 17, 75, 36);
        }
    }

    void paint (juce::Graphics& g) override
    {
        for (int i = 0; i < 5; ++i)
            caption (g, stateNames[i], { 10, 5 + i * rowHeight, 110, 70 });
    }

    static constexpr int rowHeight = 80;
    juce::OwnedArray<SamplerPad> pads;
    juce::OwnedArray<LaunchButton> launches;
    juce::OwnedArray<PlayerStateButton> buttons;
    juce::OwnedArray<PlayModeToggle> toggles;
};

juce::Image playerRowsSheet()
{
    Running running;
    PlayerRows rows (running.processor);
    return snapshot (rows, 2.0f);
}

/** The "Samplers" view as the deck shows it, tall enough for its own background and title. */
juce::Image padsSheet()
{
    Running running;
    juce::Array<SamplePlayer*> players;
    for (int i = 0; i < 5; ++i)
        players.add (running.processor.player (i));
    PadsContainer pads (players);
    pads.setSize (420, 120);
    juce::Component frame;
    frame.setSize (440, 140);
    frame.addAndMakeVisible (pads);
    pads.setTopLeftPosition (10, 10);
    return snapshot (frame, 2.0f);
}
/** Transport panels: the playing loop, the recording player and a narrow one without waveform. */
juce::Image panelsSheet()
{
    Running running;
    juce::Component frame;
    juce::OwnedArray<SamplePlayerUI> panels;
    for (int i : { 0, 4, 1 })
        frame.addAndMakeVisible (panels.add (new SamplePlayerUI (running.processor.player (i))));
    panels[0]->setTopLeftPosition (10, 10);
    panels[1]->setTopLeftPosition (320, 10);
    panels[2]->setBounds (630, 10, 95, 180);
    frame.setSize (735, 200);
    // The views draw the clip they were told about: tell them once, as the player would.
    for (auto* panel : panels)
        panel->getWaveform().changeListenerCallback (nullptr);
    return snapshot (frame, 2.0f);
}

/** A loaded player's panel as a user sees it: in a window on the screen, left to build its
    waveform by itself. */
juce::Image shownPanelSheet()
{
    Running running;
    juce::Component window;
    SamplePlayerUI panel (running.processor.player (0));
    window.addAndMakeVisible (panel);
    panel.setTopLeftPosition (10, 10);
    window.setSize (panel.getRight() + 10, panel.getBottom() + 10);
    window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window.setVisible (true);
    letMessagesRun();
    rondivo::demo::settleOverviews (*running.processor.firstDeck());
    letMessagesRun();
    auto image = snapshot (window, 2.0f);
    window.removeFromDesktop();
    return image;
}
} // namespace

std::vector<Sheet> playerSheets()
{
    return {
        { "player-transport-and-pads.png", [] { return playerRowsSheet(); } },
        { "sampler-pads.png", [] { return padsSheet(); } },
        { "sample-player-panels.png", [] { return panelsSheet(); } },
        { "sample-player-panel-shown.png", [] { return shownPanelSheet(); } },
    };
}
