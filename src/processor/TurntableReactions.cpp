// The deck's reactions to its own controls, and its realignment with the host's bar.
// Everything here runs on the message thread, next to the audio thread's speed engine.

#include "processor/Turntable.h"

#include "processor/VinylAdaptor.h"
#include "sampler/BarArithmetic.h"

#include <cmath>

namespace
{
bool isOn (float v) noexcept { return v != 0.0f; }

/** Each slice button starts its loop this far into the bar times its number minus one. */
constexpr float sliceStep = 0.125f;
} // namespace

//==============================================================================
double Turntable::samplesPerBar() const
{
    return BarArithmetic::measureLength (sharedData->getSampleRate(), hostPosition());
}

float Turntable::hostBarPhase() const
{
    return (float) BarArithmetic::measurePhase (hostPosition());
}

double Turntable::pitchShiftRatio() const noexcept
{
    auto* p = param (pitchShiftIndex);
    if (p == nullptr)
        return 1.0;
    // With its pitch quantisation in force the control holds semitones, otherwise a ratio.
    const double v = p->getPlainValue();
    return p->pvo->activeType == QuantizeType::pitch ? std::pow (2.0, v / 12.0) : v;
}

bool Turntable::drives (const SamplePlayer* player) const noexcept
{
    return player != nullptr && player->linkedTurntable == static_cast<const LinkedDeck*> (this);
}

void Turntable::setNotifying (int index, float plain)
{
    if (auto* p = param (index); p != nullptr && p->getPlainValue() != plain)
        p->setParamValue (plain);
}

//==============================================================================
void Turntable::parameterValueChanged (int parameterIndex, float newValue)
{
    InternalPlugin::parameterValueChanged (parameterIndex, newValue);

    // Host indices follow the list order once registered; look the index up to be sure.
    if (auto* p = param (parameterIndex); p != nullptr && p->getParameterIndex() == parameterIndex)
        return reactTo (parameterIndex, newValue);

    for (int i = 0; i < numDeckParams; ++i)
        if (deckParams[(size_t) i] != nullptr && deckParams[(size_t) i]->getParameterIndex() == parameterIndex)
            return reactTo (i, newValue);
}

void Turntable::reactTo (int index, float newValue)
{
    switch (index)
    {
        case playIndex:
            return;

        case stopIndex:
            stopLinkedPlayers();
            setNotifying (stopIndex, 0.0f);
            return;

        case syncIndex:
            if (isOn (valueOf (syncIndex)))
                resync();
            if (isSynced())
                setNotifying (syncIndex, 1.0f);
            return;

        case playSpeedIndex:
            if (isOn (valueOf (playSpeedIndex)))
                setNotifying (syncIndex, 0.0f);
            return;

        case sliceTriggerIndex:
        case sliceLengthIndex:
            if (! isOn (valueOf (sliceTriggerIndex)))
            {
                rollLength = 0.0;
                // Slip mode puts the deck back on the host's bar after a roll, at the speed
                // and pitch the roll found.
                if (isOn (valueOf (slipModeIndex)))
                    resync (Realign::barOnly);
                return;
            }
            followSliceTrigger (index);
            break;

        default:
            if (index >= cue1Index && index < cue1Index + numCues)
            {
                if (auto* focused = currentPlayer.load())
                    if (auto* cue = focused->param (SamplePlayer::cue1Index + index - cue1Index))
                        cue->updateValue (newValue, true, 0.0);
            }
            else if (index >= clearCue1Index && index < clearCue1Index + numCues)
            {
                const int cue = index - clearCue1Index;
                if (auto* focused = currentPlayer.load(); focused != nullptr && cue < focused->cuePoints.size())
                {
                    focused->cuePoints.set (cue, -1.0f);
                    focused->sendChangeMessage();
                }
            }
            else if (index >= slice1Index && index < slice1Index + numSlices)
            {
                jumpToSlice (index - slice1Index + 1, newValue);
            }
            break;
    }

    // Whatever else changed, the screens redraw.
    sendChangeMessage();
}

void Turntable::stopLinkedPlayers()
{
    for (int i = linkedPlayers.size(); --i >= 0;)
    {
        auto* player = linkedPlayers.getUnchecked (i);
        if (! drives (player) || ! player->isPlaying())
            continue;
        player->playing = false;
        player->launched = false;
        player->stacking = false;
        player->shifter.envelope.noteOff();
    }
}

void Turntable::followSliceTrigger (int index)
{
    const double bar = samplesPerBar();
    const auto length = (double) (valueOf (sliceLengthIndex) * (float) bar);

    if (const auto whole = (long long) length; index == sliceTriggerIndex && whole > 0)
    {
        // The roll starts where the deck stands in its bar, moved by the slice offset. Set the
        // position before the length, so the engine never pairs the new length with an old start.
        const auto start = (long long) ((double) barPhase.load() * bar + (double) valueOf (sliceOffsetIndex) * bar);
        rollPosition = (double) (start % whole);
    }
    rollLength = length;

    // A loop roll leaves the host's grid.
    setNotifying (syncIndex, 0.0f);
}

void Turntable::jumpToSlice (int slice, float newValue)
{
    const float f = (float) (slice - 1) * sliceStep;

    for (auto* player : linkedPlayers)
    {
        if (! drives (player) || ! player->isPlaying())
            continue;

        const auto position = player->sharedData->playHead.getStoredPosition();
        const auto bar = (long long) BarArithmetic::measureLength (player->sharedData->getSampleRate(), position);
        if (bar < 1)
            continue; // an absurd host tempo leaves no whole bar to jump within

        const auto at = (long long) player->shifter.playPosition;
        const auto barStart = at - at % bar;
        const auto target = (long long) ((float) barStart + (float) bar * f);

        player->shifter.resetToPosition ((double) target, 0.0, 1.0f);
        const juce::ScopedLock sl (player->shifter.renderLock);
        player->shifter.slipPos = (float) target;
    }

    barPhase = f;
    setNotifying (sliceOffsetIndex, f);
    // The trigger's own reaction starts (or ends) the loop roll from the new offset.
    setNotifying (sliceTriggerIndex, isOn (newValue) ? 1.0f : 0.0f);
}

//==============================================================================
void Turntable::resync (Realign what)
{
    if (const float sync = valueOf (syncIndex); isOn (sync) && sync != 1.0f)
        setNotifying (syncIndex, 1.0f);

    for (auto* player : linkedPlayers)
        if (drives (player) && player->shifter.looping != nullptr && isOn (player->shifter.looping->getPlainValue()))
            player->resync();

    if (isSynced())
        return;

    if (mixerChannel.muteParam->getPlainValue() != 0.0f)
        mixerChannel.muteParam->setParamValue (0.0f);

    if (what == Realign::everything)
    {
        // The engine starts its next block from currentSpeed, so this also resets its start speed.
        if (currentSpeed.value != 1.0f)
            currentSpeed.storeAndNotify (1.0f);

        auto* pitch = param (pitchShiftIndex);
        setNotifying (pitchShiftIndex, pitch != nullptr && pitch->pvo->activeType == QuantizeType::pitch ? 0.0f : 1.0f);
        setNotifying (tempoShiftIndex, 1.0f);
        setNotifying (playSpeedIndex, 0.0f);
    }

    barPhase = hostBarPhase();
    setNotifying (sliceTriggerIndex, 0.0f);
}

bool Turntable::isSynced()
{
    const bool synced = FreqShift.getPlainValue() == 1.0f
                        && valueOf (playSpeedIndex) == 0.0f
                        && valueOf (tempoShiftIndex) == 1.0f
                        && pitchShiftRatio() == 1.0
                        && valueOf (sliceTriggerIndex) == 0.0f
                        && barPhase.load() == hostBarPhase();
    if (! synced)
        return false;

    if (! isOn (valueOf (syncIndex)))
        if (auto* sync = param (syncIndex))
            sync->setParamValue (1.0f);
    return true;
}

//==============================================================================
void Turntable::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != nullptr && source == vinylAdaptor.get() && source != effectsHost.get())
        sendChangeMessage();
    InternalPlugin::changeListenerCallback (source);
}
