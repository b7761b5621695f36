// The deck's speed engine: one per-sample speed array per block.

#include "processor/Turntable.h"

#include "processor/TurntableMidiAdaptor.h"
#include "processor/VinylAdaptor.h"
#include "realtime/SampleRunKernels.h"
#include "sampler/BarArithmetic.h"

#include <algorithm>

namespace
{
bool isOn (float v) noexcept { return v != 0.0f; }

// Guards the speeds carried from block to block: one NaN or infinity let into them would feed back
// into each later target.
double finiteOr (double v, double fallback) noexcept { return std::isfinite (v) ? v : fallback; }

bool inGesture (const MidiParam* p)
{
    return p != nullptr && (bool) p->pvo->gesture.getValue();
}
} // namespace

// Chooses the speed the deck heads for, before computeSpeed applies winding, scratch playback and
// snapping. A mouse hold comes first, then the motor, then the spin-down. It reads startSpeed and
// lastSpeed, so computeSpeed has to set startSpeed before calling it.
double Turntable::rawTarget (double play)
{
    const float friction = valueOf (frictionIndex);
    const bool touched = isOn (valueOf (touchIndex));

    // A held but untouched platter stands still. When touched, sensitivity 100, scratch 2 and play
    // speed 1 give 100 / 200 * 2 * 1 = 1.0.
    if (mouseHold.load())
        return touched ? (valueOf (sensitivityIndex) / 200.0) * valueOf (scratchIndex) * play : 0.0;

    if (isOn (enabledParam.getPlainValue()))
    {
        // The motor pulls the platter a share of the way to the play speed every block.
        const double g = lastSpeed + friction * (play - lastSpeed);
        // From 0 towards 1 with friction 0.5, the first target is 0.5. A step smaller than
        // motorSettle is dropped, and computeSpeed then snaps to the play speed if it is that
        // close.
        const double t = std::abs (g - lastSpeed) < motorSettle ? lastSpeed : g;

        auto* scratch = param (scratchIndex);
        // The scratch gesture stays open after the hand lets go, until the published speed is
        // within 0.05 of the play speed, so the run back is part of it.
        if (! touched && inGesture (scratch) && std::abs (FreqShift.getPlainValue() - play) < 0.05)
            scratch->endGesture();
        return t;
    }

    // Motor off: the platter spins down.
    if (isOn (valueOf (syncIndex)))
        setParamValueFromAudio (syncIndex, 0.0f);
    // Each block takes off a tenth of the friction's share: from 1.0 with friction 0.5 the target
    // is 0.95.
    return startSpeed + (0.0 - startSpeed) * 0.1 * friction;
}

// Fills speedArray for the block and then spends it. The order matters: the ramp is filtered,
// timecode and platter act on the result, and only then do the history, sync, slip mode, loop roll
// and bar phase read it.
void Turntable::computeSpeed (int numSamples)
{
    const int n = juce::jmax (0, numSamples);
    const double play = playTarget();

    startSpeed = finiteOr (currentSpeed.value, 0.0);

    double t = finiteOr (rawTarget (play), lastSpeed);

    if (isOn (valueOf (touchIndex)) && isOn (valueOf (syncIndex)))
        setParamValueFromAudio (syncIndex, 0.0f);

    // Winding overrides whatever rawTarget chose, and with both controls on, fast forward wins
    // because it is tested last.
    if (isOn (valueOf (rewIndex))) t = -windSpeed;
    if (isOn (valueOf (ffIndex))) t = windSpeed;

    targetSpeed = std::abs (play - t) < motorSettle ? play : t;
    // Scratch playback replaces even a winding speed; a value that is not finite leaves the target
    // as it was.
    if (scratchPlayback.load())
        targetSpeed = finiteOr (valueOf (scratchIndex), targetSpeed);
    if (std::abs (play - targetSpeed) < playSnap)
        targetSpeed = play;

    speedArray.resize ((size_t) n);
    const float from = (float) startSpeed, to = (float) targetSpeed;
    const float playF = (float) play;
    // The ramp divides by n, so it ends one step short of the target: 0 to 1 over 4 samples gives
    // 0, 0.25, 0.5, 0.75. The clamp catches rounding past the target.
    for (int i = 0; i < n; ++i)
    {
        const float f = (float) i / (float) n;
        float v = from + (to - from) * f;
        if ((to >= from && v > to) || (to < from && v < to))
            v = to;
        if (std::abs (playF - v) < (float) playSnap)
            v = playF;
        speedArray[(size_t) i] = v;
    }

    // Taken before the filter, timecode and platter, so the motor goes on from its own ramp and
    // not from what a record or hand adds.
    lastSpeed = n > 0 ? speedArray[(size_t) n - 1] : 0.0;

    deckSpeedFilter.process (speedArray.data(), n);

    const float last = n > 0 ? speedArray[(size_t) n - 1] : 0.0f;
    if (currentSpeed.value != last)
        currentSpeed.storeAndNotify (std::abs (last) < 1.0e-8f ? 0.0f : last);

    // The speed recorded into the scratch parameter further down already contains timecode and
    // platter movement; applying them again during playback would count them twice.
    if (! scratchPlayback.load())
        applyTimecodeAndPlatter (n);

    updateHistory (n);

    // The block's first sample decides. Outside normalLow to normalHigh, sync is dropped and the
    // run of normal samples starts over; followSlipMode needs that run to switch sync back on.
    const float s0 = n > 0 ? speedArray[0] : 0.0f;
    if (s0 > normalHigh || s0 < normalLow)
    {
        if (valueOf (syncIndex) == 1.0f)
            setParamValueFromAudio (syncIndex, 0.0f);
        normalRunSamples = 0.0f;
    }
    else
    {
        normalRunSamples += (float) n;
    }

    // Told only when it changes: each telling brings the value's record up to date on the
    // message thread, which a deck running at a steady speed would otherwise post every block.
    const float shown = n > 0 ? speedArray[(size_t) n - 1] : 0.0f;
    if (const float speed = juce::jlimit (-16.0f, 16.0f, shown); std::isfinite (shown) && FreqShift.getPlainValue() != speed)
        FreqShift.updateValue (FreqShift.convertTo0to1 (speed), false, 0.0);

    followSlipMode (n);
    advanceBarPhase (runLoopRoll (n));

    // While the host records "Scratch" (a gesture is open), write the real speed into it.
    if (! mouseHold.load() && ! scratchPlayback.load() && n > 0 && targetSpeed != shown
        && inGesture (param (scratchIndex)))
        setParamValueFromAudio (scratchIndex, juce::jlimit (-16.0f, 16.0f, shown));
}

// True only when no hold, platter, scratch playback, roll, trigger, crossfade or unsettled MIDI
// input is at work. A deck without a MIDI adaptor counts as settled.
bool Turntable::isStill() const noexcept
{
    if (mouseHold.load() || platterActive.load() || scratchPlayback.load() || rollLength.load() != 0.0)
        return false;
    for (const int index : { touchIndex, rewIndex, ffIndex, sliceTriggerIndex })
        if (isOn (valueOf (index)))
            return false;
    return ! crossfadeGain.isSmoothing() && (midiAdaptor == nullptr || midiAdaptor->isSettled());
}

// Timecode scales the speed and the platter offset is added afterwards, so the offset is not
// scaled: speed 1.0, timecode 0.5 and offset 0.2 give 0.7. Values that are not finite leave their
// sample alone.
void Turntable::applyTimecodeAndPlatter (int n)
{
    if (vinylAdaptor != nullptr && vinylAdaptor->timecodeReader != nullptr
        && vinylAdaptor->timecodeReader->isActive() && vinylAdaptor->hasSpeeds())
    {
        auto& copy = vinylAdaptor->speedCopy;
        const auto& source = vinylAdaptor->readerSpeeds;
        // Copying only what fits the reserved room keeps the assignment from allocating during a
        // block. Speeds whose count differs from n are ignored.
        if (source.size() <= copy.capacity())
        {
            copy.assign (source.begin(), source.end());
            if ((int) copy.size() == n)
                for (int i = 0; i < n; ++i)
                    if (std::isfinite (copy[(size_t) i]))
                        speedArray[(size_t) i] *= copy[(size_t) i];
        }
    }

    if (platterActive.load() && midiAdaptor != nullptr)
    {
        const auto& offsets = midiAdaptor->platterOffsets;
        if ((int) offsets.size() == n)
            for (int i = 0; i < n; ++i)
                if (std::isfinite (offsets[(size_t) i]))
                    speedArray[(size_t) i] += offsets[(size_t) i];
    }
}

// Keeps one speed out of each historyStride samples. With a stride of 8, a block of 100 adds 12
// values, from samples 0 to 88; a block shorter than the stride adds and publishes nothing.
void Turntable::updateHistory (int n)
{
    const size_t added = std::min ((size_t) std::max (0, n / historyStride), maxHistory);
    if (added == 0)
        return;

    // Room for this block's values is made in one move; the vector never grows past its reserve.
    const size_t kept = std::min (speedHistory.size(), maxHistory - added);
    speedHistory.erase (speedHistory.begin(), speedHistory.end() - (std::ptrdiff_t) kept);
    const size_t first = (size_t) (n / historyStride) - added; // a block longer than the history keeps its end
    for (size_t k = first; k < first + added; ++k)
        speedHistory.push_back (speedArray[k * (size_t) historyStride]);

    // Readers get this published copy through historyCopy, never the vector that is being changed
    // here.
    publishedHistory.publish (speedHistory.data(), (int) speedHistory.size());
}

int Turntable::historyCopy (History& out) const noexcept
{
    return publishedHistory.read (out);
}

std::vector<float> Turntable::historyCopy() const
{
    History copy;
    const int n = historyCopy (copy);
    return { copy.begin(), copy.begin() + n };
}

// Switches sync back on once the deck has run at normal speed for long enough, but only where the
// host passes into another pair of quarter notes.
void Turntable::followSlipMode (int n)
{
    juce::ignoreUnused (n);
    if (! isOn (valueOf (slipModeIndex)) || isOn (valueOf (syncIndex)) || isOn (valueOf (sliceTriggerIndex)))
        return;

    const auto position = hostPosition();
    const double ppq = finiteOr (position.getPpqPosition().orFallback (0.0), 0.0);

    // The cast comes before the division, so 3.9 gives 1 and 4.0 gives 2: a boundary every two
    // quarter notes.
    if ((long long) ppq / 2 != (long long) lastBeatPosition / 2)
    {
        const double rate = sharedData->getSampleRate();
        const auto signature = position.getTimeSignature();
        // An eighth of a bar in samples: at 48000 Hz, 4 beats of 0.5 s make 96000, so the
        // threshold is 12000.
        const double threshold = rate > 0.0 && signature.hasValue()
                                     ? rate * BarArithmetic::beatsPerBar (signature->numerator)
                                           * BarArithmetic::secondsPerBeat (position) * 0.125
                                     : fallbackSlipThreshold;

        if (normalRunSamples > threshold && valueOf (syncIndex) != 1.0f)
            setParamValueFromAudio (syncIndex, 1.0f);
    }
    lastBeatPosition = (float) ppq;
}

// Returns the distance the deck moved in this block, loop jumps included, for advanceBarPhase, and
// queues the matching jumps in the players.
double Turntable::runLoopRoll (int n)
{
    // The reactions may start, stop or move the roll from the message thread while this runs:
    // work on copies and let a position set meanwhile win over this block's.
    const double length = rollLength.load();
    const double startPosition = rollPosition.load();
    double position = startPosition;

    double distance = 0.0;
    // Without a roll the sums are all this block needs; a steady speed whose sums are exact
    // gives them at once.
    if (length == 0.0 && n > 0)
    {
        const float* speeds = speedArray.data();
        const double v = speeds[0];
        if (SampleRunKernels::allEqual (speeds, speeds[0], n) && SampleRunKernels::stepsSumExactly (0.0, v, n)
            && SampleRunKernels::stepsSumExactly (position, v, n))
        {
            distance = (double) n * v;
            position += (double) n * v;
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                distance += (double) speeds[i];
                position += (double) speeds[i];
            }
        }
        double expected = startPosition;
        rollPosition.compare_exchange_strong (expected, position);
        return distance;
    }

    for (int i = 0; i < n; ++i)
    {
        const double v = speedArray[(size_t) i];
        distance += v;
        position += v;

        if (length == 0.0)
            continue;

        // The roll position is kept from 0 up to, but not including, length. Running past the end
        // sends players back; scratching below 0 sends them forward.
        const bool forwards = position >= length;
        if (! forwards && position >= 0.0)
            continue;

        for (auto* player : linkedPlayers)
        {
            if (player == nullptr || ! player->isLoaded() || ! player->isPlaying())
                continue;
            if (forwards && player->linkedTurntable != static_cast<LinkedDeck*> (this))
                continue;

            const double tempo = player->valueOf (SamplePlayer::tempoIndex);
            // The roll is measured in deck samples, the jump in clip samples: length 1000 at tempo
            // 1.5 moves a player by 1500.
            const double step = tempo * length;
            double jumpTarget = std::trunc ((double) player->shifter.playPosition) + (forwards ? -step : step);

            if (player->clip != nullptr && ! player->clip->isLoading())
            {
                // This length is the clip's and hides the roll's within the block. A target of
                // -200 in a clip of 10000 becomes 9800.
                const double length = player->clip->getNumSamples();
                if (jumpTarget < 0.0)
                    jumpTarget += length;
                else if (jumpTarget >= length)
                    jumpTarget -= length;
            }
            player->shifter.queueJump ({ (float) jumpTarget, (float) i, 1.0f });
        }

        // The distance wraps too, so the bar phase jumps with the audio: at 995 of 1000, a step of
        // 10 leaves position 5 and adds -990 in total.
        const double wrap = forwards ? -length : length;
        position += wrap;
        distance += wrap;
    }

    double expected = startPosition;
    rollPosition.compare_exchange_strong (expected, position);
    return distance;
}

void Turntable::advanceBarPhase (double distance)
{
    const auto position = hostPosition();
    const double bar = BarArithmetic::measureLength (sharedData->getSampleRate(), position);
    const auto step = (float) (distance / bar);
    // A bar length of zero or an invalid one gives a step that is not finite; the phase then stays
    // put.
    if (! std::isfinite (step))
        return;

    // A resync or slice on the message thread may set the phase meanwhile: add to whatever
    // it holds now rather than overwrite it.
    float phase = barPhase.load();
    for (;;)
    {
        float next = phase + step;
        if (next >= 1.0f)
            next -= 1.0f;
        // On failure the exchange reloads phase, so next is worked out afresh from the other
        // thread's value.
        if (barPhase.compare_exchange_weak (phase, next))
            break;
    }
}
