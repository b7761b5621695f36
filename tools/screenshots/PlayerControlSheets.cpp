// Sheets of a sample player's controls: the envelope panel in its phases, the tempo-and-key control.

#include "Sheets.h"

#include "sampler/ADSR_Generator.h"
#include "sampler/ADSR_UI.h"
#include "sampler/SamplePlayer.h"
#include "ui/deck/SyncControl.h"

#include <memory>

namespace
{
/** Envelope panels side by side: holding, releasing, attacking with bent slopes, and without decay. */
struct EnvelopeGallery : juce::Component
{
    EnvelopeGallery()
    {
        setEnvelope (envs[0], ADSR_Generator::sustain, 0.5, 0.0, true);
        setEnvelope (envs[1], ADSR_Generator::release, 0.5, 150.0, true);
        envs[2].attackSlope.setParamValue (80.0f);
        envs[2].releaseSlope.setParamValue (-60.0f);
        setEnvelope (envs[2], ADSR_Generator::attack, 0.9, 300.0, true);
        setEnvelope (envs[3], ADSR_Generator::release, 0.2, 400.0, false);

        for (int i = 0; i < numPanels; ++i)
        {
            panels[(size_t) i] = std::make_unique<ADSR_ControlUI> (&envs[i]);
            addAndMakeVisible (*panels[(size_t) i]);
            panels[(size_t) i]->setBounds (10 + i * 170, 10, 150, 200);
            panels[(size_t) i]->changeListenerCallback (nullptr);
        }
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
        unlocked->keyBox.setSelectedId (SyncControl::keyItemId (-3), juce::sendNotificationSync);

        lockedPlayer.setPlayHead (&shared->playHead);
        locked = std::make_unique<SyncControl> (&lockedPlayer);
        wide = std::make_unique<SyncControl> (&lockedPlayer);
        for (auto* c : { unlocked.get(), locked.get(), wide.get() })
            addAndMakeVisible (c);
        unlocked->setBounds (10, 10, 180, 150);
        locked->setBounds (210, 10, 180, 150);
        wide->setBounds (410, 10, 300, 200);
        setSize (720, 220);
    }

    juce::SharedResourcePointer<MySharedData> shared;
    SamplePlayer player, lockedPlayer;
    std::unique_ptr<SyncControl> unlocked, locked, wide;
};

juce::Image syncSheet()
{
    SyncGallery gallery;
    return snapshot (gallery);
}

juce::Image envelopeSheet()
{
    EnvelopeGallery gallery;
    return snapshot (gallery);
}
} // namespace

std::vector<Sheet> playerControlSheets()
{
    return {
        { "player-envelope.png", [] { return envelopeSheet(); } },
        { "player-tempo-key.png", [] { return syncSheet(); } },
    };
}
