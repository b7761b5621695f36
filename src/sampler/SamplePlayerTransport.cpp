// Transport, sync, recording and stacking of the sample player.
#include "sampler/SamplePlayer.h"

#include "sampler/BarArithmetic.h"
#include "sampler/ClipMetadata.h"
#include "sampler/SamplePlayerAdaptors.h"
#include "realtime/MessageThreadCheck.h"

#include <cmath>

namespace
{
/** Default tempo when nothing better is known. */
constexpr double neutralBpm = 120.0;
} // namespace

// Answers from the position, the queued jumps and the envelope, and settles the state on the way:
// it can start a player with queued jumps or rewind one that has ended. An unusable clip, a
// running recording or a recorder still finishing gives false before any of that state is touched.
bool SamplePlayer::isPlaying()
{
    if (! isClipUsable() || recording || loopRecorder->isFinishing())
        return false;

    // Shared by both ways of ending, so a stopped player is left at the head of the clip with
    // playing cleared.
    auto finish = [this]
    {
        shifter.playPosition = 0.0f;
        playing = false;
        return false;
    };

    if (playing)
    {
        // The position may run from two seconds before the clip to four seconds past its end. At
        // 44100 Hz with a clip of 88200 samples, anything between -88200 and 264600 still counts
        // as playing.
        const double p = std::trunc (shifter.playPosition);
        const double rate = getSampleRate();
        if (p > -2.0 * rate && p < 4.0 * rate + getClipLength())
            return true;
        if (isLooping())
            return true;
        if (shifter.hasQueuedJumps())
            return true;

        playing = false;
        launched = false;
        // A release already under way is left to run out; in any other state the envelope is
        // stopped here.
        if (! (shifter.envelope.state.load() == ADSR_Generator::release))
            shifter.envelope.stopNow();
        return finish();
    }

    // A jump queued while stopped acts as a launch: the flags go up and the volume is worked out
    // for the new state.
    if (shifter.hasQueuedJumps())
    {
        playing = true;
        launched = true;
        outputNode.calculateCurrentVolume();
        return true;
    }

    auto& env = shifter.envelope;
    // An attack also begins at level zero, so it is excluded here; otherwise a note that has just
    // started would be closed.
    if (env.currentValue.load() <= 0.0 && env.state.load() != ADSR_Generator::attack)
    {
        env.gate = false;
        env.state = ADSR_Generator::idle;
    }

    if (env.gate.load())
        return true;
    return finish();
}

// Starts the clip at a sample position. A position of -1 means the first cue point, stored as a
// fraction of the length: a cue of 0.25 in a clip of 88200 samples starts at 22050, and without
// cues the start is 0.
void SamplePlayer::play (int position, float level, bool unused)
{
    juce::ignoreUnused (level, unused);

    if (! isClipUsable())
        return;

    if (position == -1)
        position = (int) ((cuePoints.isEmpty() ? 0.0f : cuePoints[0]) * (float) getClipLength());

    // The position, the gains and the output stage's volume are the block's: changed between blocks.
    const juce::ScopedLock sl (shifter.renderLock);
    shifter.resetToPosition (position, 0.0, 1.0f);
    // The slip position follows the launch only when both sync settings are off. With either on,
    // it keeps its place, and a later resync() can still return to it.
    if (valueOf (syncPositionIndex) < 0.5f && valueOf (syncLockIndex) < 0.5f)
        shifter.slipPos = (float) position;

    launchGain = 1.0f;
    outputNode.gainFactor = 1.0f;
    playing = true;
    launched = true;
    outputNode.calculateCurrentVolume();
}

// Derives the play mode from the clip's length and the looping setting, sets up the envelope to
// match, then realigns a sync-locked player. It does nothing until a sample rate is known.
void SamplePlayer::refreshMode()
{
    if (sharedSampleRate() == 0.0)
        return;

    auto oneShotSetup = [this]
    {
        shifter.envelope.decayEnabled = true;
        shifter.envelope.sendChangeMessage();
        applyOneShotEnvelopeRanges();
    };

    auto loopSetup = [this]
    {
        // A looping player's envelope runs over the ranges a scene gives it, whatever mode it
        // came from, so its song saves the same ranges before and after a reload.
        applySceneEnvelopeRanges();
        setLooping (true);
        resetSlipPosToMaster();
        shifter.envelope.decayEnabled = false;
        shifter.envelope.sendChangeMessage();
    };

    if (isTrackLength())
    {
        playMode = trackMode;
        // A clip of track length does not loop: looping is switched off, and this pass ends in
        // one-shot mode instead of track mode.
        if (isLooping())
        {
            playMode = oneShotMode;
            shifter.looping->setParamValue (0.0f);
            outputNode.gainFactor = 1.0f;
        }
    }
    else if (playMode == trackMode)
    {
        playMode = oneShotMode;
        oneShotSetup();
    }
    else if (isLooping())
    {
        playMode = loopMode;
        loopSetup();
    }
    else if (playMode == loopMode)
    {
        // The mode says loop but the looping parameter does not, so setLooping (true) inside
        // loopSetup brings the two together.
        loopSetup();
    }
    else
    {
        oneShotSetup();
    }

    // The atomic is loaded once, so the null test and the call see the same pointer. resync()
    // moves the play position, so it is held back while a hand is on the deck or a scrub is
    // running.
    const auto* deck = linkedTurntable.load();
    const bool touched = deck != nullptr && deck->isTouched();
    if (valueOf (syncLockIndex) >= 0.5f && ! touched && ! scrubbing)
        resync();
}

void SamplePlayer::applyOneShotEnvelopeRanges()
{
    for (int index : { attackIndex, releaseIndex })
        if (auto* p = param (index))
        {
            p->pvo->setBeatQuant (BeatQuantizations::none);
            p->setQProps (QuantizeType::unquantised, { oneShotShortestMs, oneShotLongestMs });
            p->setRange (oneShotShortestMs, oneShotLongestMs);
        }
}

// Does nothing when the state already matches, so the gain and tempo are left alone in that case.
// The tempo is refitted only when looping is switched on in a sync-locked player that is already
// playing.
void SamplePlayer::setLooping (bool on)
{
    if (on == isLooping())
        return;

    playMode = on ? loopMode : oneShotMode;
    shifter.looping->setParamValue (on ? 1.0f : 0.0f);
    outputNode.gainFactor = 1.0f;

    if (valueOf (syncLockIndex) >= 0.5f && on && isPlaying())
        setParam (tempoIndex, (float) calculateSyncTempo(), true);
}

// Places the clip where the host is within the synced length. With four beats to the bar and a
// length of 2, the span is 8 beats; at beat 10 the remainder is 2, so a clip of 88200 samples
// lands on 22050. A player that does not loop gets 0.
float SamplePlayer::resetSlipPosToMaster()
{
    float slip = 0.0f;
    if (isLooping())
    {
        const auto position = hostPosition();
        const int numerator = position.getTimeSignature().hasValue() ? position.getTimeSignature()->numerator : 0;
        const double span = (double) numerator * valueOf (syncedLengthIndex);

        // Without a time signature or a synced length there is no span to place the clip in.
        if (span > 0.0)
            slip = (float) (int) (std::fmod (position.getPpqPosition().orFallback (0.0), span) / span * getClipLength());
    }

    // Every block advances it under renderLock (already held when a block resyncs).
    const juce::ScopedLock sl (shifter.renderLock);
    shifter.slipPos = slip;
    return slip;
}

// Returns a speed ratio in which 1.0 means unchanged, also used when there is nothing to fit. A
// track at 120 under a host at 126 gives 1.05.
double SamplePlayer::calculateSyncTempo()
{
    const double t = hostTempoOr120();
    if (t == 0.0)
        return 1.0;

    if (playMode == trackMode)
        return trackTempo != 0.0f ? t / trackTempo : 1.0;

    if (isClipUsable() && isLooping() && ! recording)
    {
        const double fit = getMeasureLength() * valueOf (syncedLengthIndex);
        if (fit <= 0.0)
            return 1.0;
        // A loop is squeezed or stretched into its measures: 100000 samples over one measure of
        // 80000 give 1.25. A deck set to +12 semitones doubles that ratio.
        double r = getClipLength() / fit;
        if (const auto* deck = linkedTurntable.load(); deck != nullptr && deck->getPlaySpeedSemitones() != 0.0f)
            r *= std::pow (2.0, deck->getPlaySpeedSemitones() / 12.0);
        return r;
    }
    return 1.0;
}

// Puts the speed and pitch controls back to their synced values, refits the tempo and then moves
// the play position. The first four parameters are set even for a player without a usable clip;
// the tempo and position need a clip, no recording and a play head.
void SamplePlayer::resync()
{
    if (isLoading() || isSaving())
        return;

    setParam (resyncIndex, 1.0f, true);
    setParam (freqIndex, 1.0f, true);
    setParam (speedIndex, 0.0f, true);
    setParam (pitchSemisIndex, shifter.key->getPlainValue(), true);

    if (! isClipUsable() || recording || getPlayHead() == nullptr)
        return;

    const bool track = isTrackLength();
    if (track)
    {
        const double host = hostTempoOr120();
        setParam (tempoIndex, host == 0.0 ? 1.0f : (float) (host / trackTempo), true);
    }
    else if (isLooping())
    {
        setParam (tempoIndex, (float) calculateSyncTempo(), true);
        if (valueOf (syncLockIndex) >= 0.5f)
            syncPosition();
    }
    else
    {
        setParam (tempoIndex, 1.0f, true);
    }

    if (isLooping() || track)
    {
        // The lock is re-entrant, so resetSlipPosToMaster() can take it again. Holding it across
        // both steps keeps a block from running between the new slip position and the jump to it.
        const juce::ScopedLock sl (shifter.renderLock); // the slip position is the audio thread's
        if (valueOf (syncLockIndex) >= 0.5f && ! track)
            resetSlipPosToMaster();
        shifter.resetToPosition (shifter.slipPos, 0.0, 1.0f);
    }
}

// Moves the play position without touching any parameter. Without sync lock, or for a track, it
// returns to the slip position as it stands.
void SamplePlayer::syncPosition()
{
    if (! isClipUsable())
        return;
    const juce::ScopedLock sl (shifter.renderLock); // the slip position is the audio thread's
    if (valueOf (syncLockIndex) >= 0.5f && ! isTrackLength())
        resetSlipPosToMaster();
    shifter.resetToPosition (shifter.slipPos, 0.0, 1.0f);
}

// Estimates the tempo from the clip's length alone. Clips longer than trackSeconds give 0.0,
// meaning no estimate; a missing, loading or empty clip gives the default.
double SamplePlayer::getBPM()
{
    if (clip == nullptr || clip->isLoading())
        return neutralBpm;

    const int n = getClipLength();
    const double r = sharedSampleRate();
    if ((double) n > trackSeconds * r)
        return 0.0;
    // The division below uses the rate cut to an int, so that same int is tested for zero. 88200
    // samples at 44100 Hz pass on a length of 2.0 seconds.
    if ((int) r == 0 || n == 0)
        return neutralBpm;

    return ClipMetadata::tempoForLength ((double) n / (int) r);
}

void SamplePlayer::refreshState()
{
    // resync() computes these three values itself for a locked loop or track, so they are not left
    // open to editing.
    if (valueOf (syncLockIndex) >= 0.5f && (isLooping() || isTrackLength()))
        for (int index : { tempoIndex, pitchSemisIndex, speedIndex })
            if (auto* p = param (index))
                p->setEnabled (false);
}

// Stops the player, resets its parameters and empties the clip. The thread matters twice: for
// dropping the track data and for emptying the buffer.
void SamplePlayer::clear (LaunchOnClear launch)
{
    setDirty (true);
    if (launch == LaunchOnClear::release)
        setParam (launchIndex, 0.0f, true);

    if (isPlaying())
        stopAndRelease();
    playing = false;
    launched = false;
    shifter.envelope.stopNow();
    shifter.envelope.sendChangeMessage();

    // The track data lives in the unit's trees, which only the message thread may swap: the audio thread's
    // hold-to-clear and the workers leave that to a pending update.
    if (isMessageThread())
    {
        // An earlier clear from another thread may still have its update queued; since the work is
        // done right here, that one is dropped.
        trackDataReset.cancelPendingUpdate();
        clearMetaAndState();
    }
    else
    {
        trackDataReset.triggerAsyncUpdate();
    }

    {
        // The position is reset together with the pitch and tempo under the render lock, so no
        // block runs with only some of them changed.
        const juce::ScopedLock sl (shifter.renderLock);
        setParam (freqIndex, 1.0f, true);
        setParam (tempoIndex, 1.0f, true);
        setParam (pitchSemisIndex, 0.0f, true);
        shifter.playPosition = -1.0f;
    }

    shifter.SoundTouch::clear();

    setParam (speedIndex, 0.0f, true);
    setParam (pitchSemisIndex, 0.0f, true);
    setParam (tempoIndex, 1.0f, true);
    stopPending = false;
    setParam (recordIndex, 0.0f, true);
    setParam (stackIndex, 0.0f, true);
    recording = false;
    stacking = false;

    // Off the audio thread the clip empties itself under its own lock (it may wait for a running load,
    // so nothing of ours is held then); on the audio thread the recorder takes its memory away at once.
    if (isMessageThread())
    {
        clip->clear();
    }
    else
    {
        const BufferLocks locks (*this);
        loopRecorder->emptyClip();
    }

    // The exchange returns the old state, so clearing an already empty player sends no message
    // from here.
    if (playerState.exchange (emptyState) != emptyState)
        sendChangeMessage();
}

void SamplePlayer::recordNewClip()
{
    const double m = getMeasureLength();
    {
        // The locks cover only the buffer's start and are released before the parameters are set.
        // If the recorder refuses, the player keeps its settings.
        const BufferLocks locks (*this);
        if (! loopRecorder->startRecordingBuffer ((int) m))
            return;
    }

    setParam (syncedLengthIndex, 1.0f, true);
    setParam (tempoIndex, 1.0f, true);
    setParam (speedIndex, 0.0f, true);
    setParam (pitchSemisIndex, 0.0f, true);

    int t = 0;
    // A loop recording starts at the current place in the measure, less one block. With a measure
    // of 88200 and blocks of 512, phase 0.5 gives 43588; phase 0 gives 87688, because the added
    // measure keeps the remainder from going negative.
    if (isLooping())
        t = (int) std::fmod (getMeasurePhase() * m - sharedBlockSize() + m, m);

    // stopRecording() hands this offset to finishLoop(). Play and write positions start from the
    // same sample.
    recordStart = t;
    shifter.resetToPosition (t, 0.0, 1.0f);
    shifter.writePosition = (float) t;
    recording = true;
    loopRecorder->wakeUp();
    if (isLooping())
    {
        playing = true;
        launched = true;
    }
    // FOCUS
    sendChangeMessage();
}

// Stacking ends at once and a one-shot recording is finished at once. A loop recording only gets
// stopPending and the waiting state here, and recording stays true.
void SamplePlayer::triggerStopRecording()
{
    if (stacking)
    {
        recording = false;
        stacking = false;
    }
    else if (isLooping())
    {
        stopPending = true;
        if (playerState.exchange (waitingToStopState) != waitingToStopState)
            sendChangeMessage();
    }
    else
    {
        stopRecording();
    }
    outputNode.calculateCurrentVolume();
}

void SamplePlayer::stopRecording()
{
    const BufferLocks locks (*this);

    // Must be false before setStacking() is called below, which would otherwise postpone the
    // stacking again.
    recording = false;
    stopPending = false;
    const double m = getMeasureLength();
    const int w = (int) std::trunc (shifter.writePosition);
    auto& source = clip->buffer;

    if (isLooping())
    {
        // Splits the written length into whole measures and a remainder. With a measure of 80000
        // and 200000 samples written, e is 40000 and d is 160000, so both loop points become 0.25.
        // Less than one measure gives d = 0.
        const int e = m >= 1.0 ? (int) std::fmod ((double) w, m) : 0;
        const int d = w - e;
        if (d > 0 && d < source.getNumSamples())
            loopRecorder->finishLoop (recordStart, w, d);

        // A recording stopped before its first whole measure keeps its length and gets no loop points.
        if (d > 0)
        {
            const float point = (float) e / (float) d;
            loopPoints[0]->setParamValue (point);
            loopPoints[1]->setParamValue (point);
        }
    }
    else if (w < source.getNumSamples())
    {
        // A one-shot keeps just what was written; a position before the start counts as nothing. A
        // recording that filled the buffer needs no cut.
        loopRecorder->cutTo (juce::jmax (0, w));
    }

    auto* buffer = &source;
    // The buffer's address is the same as before the cut, so passing through nullptr makes the
    // second call a real change of pointer.
    shifter.setInputBuffer (nullptr);
    shifter.setInputBuffer (buffer);

    if (stackPending)
    {
        setStacking (true);
        stackPending = false;
    }
}

void SamplePlayer::setStacking (bool on)
{
    // Stacking needs something to stack on, so an empty player first gets a buffer of one measure.
    if (on && ! isClipUsable())
    {
        const BufferLocks locks (*this);
        loopRecorder->startRecordingBuffer ((int) getMeasureLength());
    }

    // Stacking cannot begin during a recording; stackPending makes stopRecording() call back here
    // once it is finished.
    if (recording)
    {
        stackPending = true;
        return;
    }

    if (on)
    {
        // Writing starts on the whole sample being played, so new sound lands on top of what is
        // heard.
        shifter.writePosition = std::trunc (shifter.playPosition);
        playing = true;
        launched = true;
    }

    stacking = on;
    if (on)
        loopRecorder->wakeUp();
    setParam (recordIndex, on ? 1.0f : 0.0f, false);
    setParam (stackIndex, on ? 1.0f : 0.0f, false);
    sendChangeMessage();
}

// A length of zero is ignored because it would leave no span to fit the loop into. Loading or
// saving stores the new length but skips the resync.
void SamplePlayer::setSyncedLength (float measures)
{
    if (measures == 0.0f || getPlayHead() == nullptr)
        return;
    setParam (syncedLengthIndex, measures, true);
    if (valueOf (syncLockIndex) >= 0.5f && ! isLoading() && ! isSaving())
        resync();
}

// Picks the colour from the state. It asks isPlaying(), which may itself settle a player that has
// ended. Recording is tested first because isPlaying() is false during it.
juce::Colour SamplePlayer::getStateColour()
{
    const auto base = juce::Colour (0xff303030);   // SKIN COLOUR 00
    const auto skin01 = juce::Colour (0xff505050); // SKIN COLOUR 01

    juce::Colour colour = base;
    if (recording || (playerState == stackingState && isPlaying()))
    {
        colour = base.interpolatedWith (juce::Colours::red, 0.66f);
    }
    else if (isPlaying() && std::trunc (shifter.playPosition) < (isClipUsable() ? getClipLength() : 0))
    {
        // Brightness follows the mean level of both channels: silence gives 0.2 and a level of 0.5
        // gives 0.35. The green shows only before the clip's end, although isPlaying() stays true
        // for a while after it.
        const float level = 0.5f * outputNode.outputRms[0] + 0.5f * outputNode.outputRms[1];
        colour = (isLooping() ? juce::Colours::yellowgreen : juce::Colours::green).withBrightness (0.3f * level + 0.2f);
    }
    else
    {
        juce::Colour chosen = base;
        if (isLoaded())
            chosen = skin01;
        else if (isLoading() || isSaving())
            chosen = juce::Colours::orange;
        colour = base.interpolatedWith (chosen, 0.66f);
    }

    if (focusedItem != nullptr && unitEffects != nullptr && focusedItem->getEffectsHost() == unitEffects)
        colour = colour.withMultipliedBrightness (2.0f).withRotatedHue (0.08f);

    return colour.interpolatedWith (skin01.withBrightness (0.5f), 0.33f);
}

//==============================================================================
void SamplePlayer::focus()
{
    // Off the message thread only a request is posted, and nothing below runs in this call.
    if (! isMessageThread())
    {
        focusRequest.triggerAsyncUpdate();
        return;
    }

    if (auto* deck = linkedTurntable.load())
        deck->makeCurrentPlayer (this);
    // The effects host is switched before either change message goes out, so listeners already
    // find the new one.
    if (focusedItem != nullptr)
        focusedItem->setEffectsHost (unitEffects);
    if (unitEffects != nullptr)
        unitEffects->sendChangeMessage();
    sendChangeMessage();
}
