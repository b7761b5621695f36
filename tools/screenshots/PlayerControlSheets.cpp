// Sheets of a sample player's controls: the envelope panel in its phases, the tempo-and-key control,
// the cue control with its cue waveform.

#include "Sheets.h"

#include "params/ADSR_Generator.h"
#include "sampler/ADSR_UI.h"
#include "sampler/SamplePlayer.h"
#include "ui/deck/CueControl.h"
#include "ui/deck/CueWaveform.h"
#include "ui/deck/SyncControl.h"

#include <cmath>

#include <memory>

namespace
{
/** Envelope panels side by side: holding, releasing, attacking with bent slopes, and without decay. */
struct EnvelopeGallery : juce::Component
{
    // No audio runs in this sheet: each generator is set by hand to one moment of its envelope
    // before a panel is made to look at it.
    EnvelopeGallery()
    {
        setEnvelope (envs[0], ADSR_Generator::sustain, 0.5, 0.0, true);
        setEnvelope (envs[1], ADSR_Generator::release, 0.5, 150.0, true);
        // setEnvelope leaves the slopes alone, so values set before it survive. The opposite signs
        // bend attack and release differently.
        envs[2].attackSlope.setParamValue (80.0f);
        envs[2].releaseSlope.setParamValue (-60.0f);
        setEnvelope (envs[2], ADSR_Generator::attack, 0.9, 300.0, true);
        setEnvelope (envs[3], ADSR_Generator::release, 0.2, 400.0, false);

        for (int i = 0; i < numPanels; ++i)
        {
            // The panel is given the address of the generator, so envs must stay in place while
            // the panels exist.
            panels[(size_t) i] = std::make_unique<ADSR_ControlUI> (&envs[i]);
            addAndMakeVisible (*panels[(size_t) i]);
            panels[(size_t) i]->setBounds (10 + i * 170, 10, 150, 200);
            // Called directly because envelopeSheet takes its snapshot without running the message
            // loop, so a posted change message would not arrive in time.
            panels[(size_t) i]->changeListenerCallback (nullptr);
        }
        // The last panel starts at 520 and is 240 wide, ending at 760; the sheet's width of 770
        // leaves the usual margin of 10.
        panels[3]->setBounds (10 + 3 * 170, 10, 240, 200);
        setSize (10 + 3 * 170 + 250, 220);
    }

    static void setEnvelope (ADSR_Generator& env, int state, double level, double phaseMs, bool withDecay)
    {
        env.attackParam.setParamValue (400.0f);
        env.decayParam.setParamValue (300.0f);
        env.sustainParam.setParamValue (-6.0f);
        env.releaseParam.setParamValue (600.0f);
        env.decayEnabled = withDecay;
        // State, level and phase are written straight into the generator. The phase is read
        // against the times above: 150 into a release of 600, or 300 into an attack of 400.
        env.state = state;
        env.currentValue = level;
        env.phaseTime = phaseMs;
    }

    static constexpr int numPanels = 4;
    ADSR_Generator envs[numPanels];
    std::array<std::unique_ptr<ADSR_ControlUI>, numPanels> panels;
};

/** Tempo-and-key controls at their usual size and wider: unlocked with a chosen key, and locked. */
struct SyncGallery : juce::Component
{
    SyncGallery()
    {
        player.setPlayHead (&shared->playHead);
        player.param (SamplePlayer::syncLockIndex)->setParamValue (0.0f);
        player.param (SamplePlayer::tempoIndex)->setParamValue (1.25f);
        unlocked = std::make_unique<SyncControl> (&player);
        // The synchronous notification runs the box's own listeners within this call; what they
        // post onwards waits for the message loop in syncSheet.
        unlocked->keyBox.setSelectedId (SyncControl::keyItemId (-3), juce::sendNotificationSync);

        lockedPlayer.setPlayHead (&shared->playHead);
        // This player's lock and tempo are left as constructed, so the locked look rests on the
        // parameters' starting values.
        locked = std::make_unique<SyncControl> (&lockedPlayer);
        wide = std::make_unique<SyncControl> (&lockedPlayer);
        for (auto* c : { unlocked.get(), locked.get(), wide.get() })
            addAndMakeVisible (c);
        unlocked->setBounds (10, 10, 180, 150);
        locked->setBounds (210, 10, 180, 150);
        wide->setBounds (410, 10, 300, 200);
        setSize (720, 220);
    }

    // Declared first and so destroyed last: the players hold a pointer to its play head.
    juce::SharedResourcePointer<MySharedData> shared;
    SamplePlayer player, lockedPlayer;
    std::unique_ptr<SyncControl> unlocked, locked, wide;
};

juce::Image syncSheet()
{
    SyncGallery gallery;
    letMessagesRun();   // the knobs hear of the chosen key as they would on screen
    return snapshot (gallery);
}

/** Four seconds of decaying beats in the player's clip. */
void fillClip (SamplePlayer& player)
{
    // Held through both the resize and the fill, so a reader taking the same lock never meets a
    // half-written clip.
    const juce::ScopedLock sl (player.clip->clipLock);
    auto& b = player.clip->buffer;
    b.setSize (2, 4 * 44100);
    for (int s = 0; s < b.getNumSamples(); ++s)
    {
        // Runs from 0 to just under 1 every 22050 samples, giving eight beats in 176400 samples.
        // The decay below ends each at about 0.04 of full scale (0.8 times e to the -3).
        const float beat = (float) (s % 22050) / 22050.0f;
        const float v = 0.8f * std::exp (-3.0f * beat) * std::sin (0.03f * (float) s);
        b.setSample (0, s, v);
        b.setSample (1, s, v);
    }
}

/** A cue control with a picked position and a picked cue, and cue waveforms at the small sizes. */
struct CueGallery : juce::Component
{
    CueGallery()
    {
        player.setPlayHead (&shared->playHead);
        fillClip (player);
        player.cuePoints.set (5, 0.6f);
        control = std::make_unique<CueControl> (&player);
        addAndMakeVisible (*control);
        control->setBounds (10, 10, 350, 150);
        auto& strip = *control->cueWaveform;
        // A made-up single click at (130, 40) in the strip's own coordinates. The control needs
        // its bounds first, so that the strip is laid out when the point is picked.
        strip.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 130.0f, 40.0f }, {}, 0.0f,
                                           0.0f, 0.0f, 0.0f, 0.0f, &strip, &strip, juce::Time(), { 130.0f, 40.0f },
                                           juce::Time(), 1, false));
        player.setLooping (true);
        player.play (0);
        // Written after play, and no audio block follows to move it, so the snapshot finds the
        // position at 42% of the clip.
        player.shifter.playPosition = 0.42f * (float) player.getClipLength();
        player.currentRate = 1.0f;

        thin = std::make_unique<CueWaveform> (&player);
        low = std::make_unique<CueWaveform> (&player);
        for (auto* c : { thin.get(), low.get() })
            addAndMakeVisible (c);
        thin->setBounds (380, 10, 100, 20);
        low->setBounds (380, 40, 200, 30);
        setSize (600, 170);
    }

    juce::SharedResourcePointer<MySharedData> shared;
    SamplePlayer player;
    std::unique_ptr<CueControl> control;
    std::unique_ptr<CueWaveform> thin, low;
};

juce::Image cueSheet()
{
    CueGallery gallery;
    return snapshot (gallery);
}

juce::Image envelopeSheet()
{
    EnvelopeGallery gallery;
    return snapshot (gallery);
}
} // namespace

// Nothing is drawn here: each painter builds its gallery when called, and the omitted third field
// keeps the contrast minimum of 3.0.
std::vector<Sheet> playerControlSheets()
{
    return {
        { "player-envelope.png", [] { return envelopeSheet(); } },
        { "player-tempo-key.png", [] { return syncSheet(); } },
        { "player-cues.png", [] { return cueSheet(); } },
    };
}
