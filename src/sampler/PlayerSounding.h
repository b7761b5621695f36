#pragma once

#include "sampler/SamplePlayer.h"

/** True while a player's clip sounds by its flags alone: played, or its envelope still running
    (a scrub, or a loop switched on by its toggle, sounds through the envelope before anything
    sets the play flag). Changes nothing, unlike SamplePlayer::isPlaying(), so views may ask it
    from the message thread. */
inline bool isPlayerSounding (const SamplePlayer& p) noexcept
{
    const auto& envelope = p.shifter.envelope;
    const bool envelopeRuns = envelope.gate.load() && envelope.state.load() != ADSR_Generator::idle;
    return p.isClipUsable() && ! p.recording.load() && (p.playing.load() || envelopeRuns);
}
