#include "processor/TurntableMidiAdaptor.h"

#include "params/ParamShaping.h"
#include "processor/Turntable.h"

#include "params/MidiParam.h"

#include <cmath>

namespace
{
// The platter speed glides to each new target over 5 ms.
constexpr double rampSeconds = 0.005;
// Mode 0: no tick for this long (1 / 20 s) while touched means the hand holds the record still.
constexpr double stillDivisor = 20.0;
// Mode 0: a tick's speed is (sensitivity x 250 + 10) / samples since the last tick.
constexpr double tickSpeedScale = 250.0, tickSpeedFloor = 10.0;
constexpr double largestTickSpeed = 128.0;
// Mode 0: a tick message this many values off the learnt one still counts, as that many steps.
constexpr int tickTolerance = 10;
// Mode 1: one counter step per this many samples plays at normal speed.
constexpr double samplesPerCounterStep = 500.0;
// Mode 2: platter position units of one jog step, and the widest plausible speed.
constexpr int positionPerJogStep = 2109;
constexpr double largestPresetSpeed = 24.0;
constexpr int presetPositionWrap = 16383;
constexpr int presetIdleSamples = 4001;
constexpr float presetIdleDecay = 0.75f;
constexpr double stillSpeed = 0.001;
// Touch is let go once the deck runs within this of the play speed.
constexpr double releaseTolerance = 0.05;
constexpr juce::int64 learnTimeoutMs = 5001;
constexpr double butterworthQ = 0.70710677;
// Room for events and offsets allocated up front, so the audio thread does not grow them.
constexpr size_t eventCapacity = 1024;

float valueOf (const MidiParam* p) noexcept { return p != nullptr ? p->getPlainValue() : 0.0f; }

float normalisedValueOf (const MidiParam* p) noexcept
{
    return p != nullptr ? p->convertTo0to1 (p->getPlainValue()) : 0.0f;
}

void setIfDifferent (MidiParam* p, float plain)
{
    if (p != nullptr && p->getPlainValue() != plain)
        p->updateValue (p->convertTo0to1 (plain), true, 0.0);
}

/** Channel messages shorter than their status byte needs are ignored. */
bool isComplete (const juce::MidiMessage& m) noexcept
{
    const auto size = m.getRawDataSize();
    if (size < 1)
        return false;
    const auto status = m.getRawData()[0];
    if (status < 0x80)
        return false;
    return size >= juce::MidiMessage::getMessageLengthFromFirstByte (status);
}

/** A learnt mapping of p matches m; the mapping takes the event's value. Audio thread: it
    only try-locks the mappings and reports no match while another thread edits them. */
bool matchesMapping (MidiParam* p, const juce::MidiMessage& m, bool exact)
{
    if (p == nullptr)
        return false;
    const juce::ScopedTryLock lock (p->mapLock);
    if (! lock.isLocked())
        return false;
    for (auto* mapping : p->mappings)
    {
        if (! mapping->fine && mapping->isEqualTo (m, exact))
        {
            mapping->lastReceivedValue = MidiLearner::getNormalizedValue (m);
            return true;
        }
    }
    return false;
}

/** Distance of m from the first mapping of p when both are the same controller, going
    up (or down) modulo 128; -1 when they are not comparable. */
int controllerDistance (MidiParam* p, const juce::MidiMessage& m, bool upwards)
{
    if (p == nullptr || ! m.isController() || m.getRawDataSize() != 3)
        return -1;
    const juce::ScopedTryLock lock (p->mapLock);
    if (! lock.isLocked() || p->mappings.isEmpty())
        return -1;
    const auto& first = p->mappings.getFirst()->message;
    if (first.getRawDataSize() != 3 || ! first.isController() || first.getChannel() != m.getChannel()
        || first.getControllerNumber() != m.getControllerNumber())
        return -1;
    const int learnt = first.getControllerValue(), v = m.getControllerValue();
    return ((upwards ? v - learnt : learnt - v) + 128) % 128;
}

/** Iterates the complete channel messages of a block (system exclusive and broken messages skipped). */
template <typename Fn>
void forEachEvent (juce::MidiBuffer& midi, Fn&& fn)
{
    for (const auto metadata : midi)
    {
        if (metadata.numBytes > 3)
            continue; // nothing here reads longer messages; skipping them also avoids a copy
        const auto m = metadata.getMessage();
        if (isComplete (m))
            fn (m, (double) metadata.samplePosition);
    }
}
} // namespace

namespace
{
/** The controls of no deck: every one absent. */
const DeckLink& noDeck()
{
    static const DeckLink none;
    return none;
}
} // namespace

TurntableMidiAdaptor::TurntableMidiAdaptor (Turntable* owner)
    : TurntableMidiAdaptor (owner != nullptr ? owner->deckLink : noDeck())
{
    turntable = owner;
}

TurntableMidiAdaptor::TurntableMidiAdaptor (const DeckLink& deckToDrive) : deck (deckToDrive)
{
    pendingEvents.reserve (eventCapacity);
    platterOffsets.reserve (eventCapacity);

    if (deck.sensitivity != nullptr)
        sensitivity = std::make_unique<MidiParam> ("Sensitivity", *deck.sensitivity);
    if (deck.friction != nullptr)
        friction = std::make_unique<MidiParam> ("Friction", *deck.friction);

    juce::NormalisableRange<float> freqRange (10.0f, 50.0f);
    freqRange.setSkewForCentre (25.0f);
    freqParam = std::make_unique<MidiParam> ("Freq", freqRange);
    freqParam->setUnits ("Hz");
    freqParam->setParamValue (25.0f);
    setDefaultPlain (freqParam->getSharedValue()->getActiveProps(), 25.0f);

    bwParam = std::make_unique<MidiParam> ("BW", juce::NormalisableRange<float> (0.0f, 100.0f));
    bwParam->setUnits ("%");
    bwParam->setParamValue (75.0f);
    bwParam->getSharedValue()->getActiveProps().defaultValue = 0.25f;

    freqParam->addChangeListener (this);
    bwParam->addChangeListener (this);
}

TurntableMidiAdaptor::~TurntableMidiAdaptor()
{
    masterReference.clear(); // pending device selections now do nothing
    cancelPendingUpdate();
    freqParam->removeChangeListener (this);
    bwParam->removeChangeListener (this);
}

void TurntableMidiAdaptor::prepare (double newSampleRate, int maximumBlockSize)
{
    sampleRate = std::floor (newSampleRate);
    platterSpeed.reset ((int) std::floor (rampSeconds * sampleRate));
    platterSpeed.setCurrentAndTargetValue (0.0f);
    if ((size_t) maximumBlockSize > platterOffsets.capacity())
        platterOffsets.reserve ((size_t) maximumBlockSize);
    rebuildControlFilter();
}

//==============================================================================
void TurntableMidiAdaptor::rebuildControlFilter()
{
    const double rate = sampleRate;
    if (rate <= 0.0)
        return;

    const double cutoff = juce::jlimit (1.0 / rate, rate / 2.0, (double) freqParam->getPlainValue());
    const double q = (1.0 - 0.8 * (double) normalisedValueOf (bwParam.get())) * butterworthQ;
    TransposedBiquad design;
    design.setLowPass (rate, cutoff, q);
    {
        const juce::SpinLock::ScopedLockType lock (designLock);
        pendingDesign = design;
    }
    designChanged = true;
}

void TurntableMidiAdaptor::pickUpControlFilter() noexcept
{
    if (! designChanged.load())
        return;
    const juce::SpinLock::ScopedTryLockType lock (designLock);
    if (! lock.isLocked())
        return; // next block
    designChanged = false;
    controlFilter = pendingDesign;
    controlFilter.clear();
    controlFilterActive = true;
}

void TurntableMidiAdaptor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == freqParam.get() || source == bwParam.get())
        rebuildControlFilter();
}

//==============================================================================
void TurntableMidiAdaptor::listenToDevice (juce::String name)
{
    preferredDevice = name;
    juce::WeakReference<TurntableMidiAdaptor> self (this);
    juce::MessageManager::callAsync ([self, name] {
        if (self.get() == nullptr)
            return;
        auto* devices = self->sharedData->getDeviceManager();
        if (devices == nullptr)
            return;
        const bool all = name.substring (0, 3).equalsIgnoreCase ("all");
        for (const auto& input : juce::MidiInput::getAvailableDevices())
            devices->setMidiInputDeviceEnabled (input.identifier, all || input.name == name);
    });
}

void TurntableMidiAdaptor::openLampOutput()
{
    for (const auto& device : juce::MidiOutput::getAvailableDevices())
    {
        if (device.name.equalsIgnoreCase (presetControllerName))
        {
            lampOutput = juce::MidiOutput::openDevice (device.identifier);
            if (lampOutput != nullptr)
                lampOutput->startBackgroundThread();
            return;
        }
    }
}

void TurntableMidiAdaptor::armLearning (bool forward)
{
    learnStartTime = milliseconds();
    (forward ? learnForward : learnBack) = true;
}

void TurntableMidiAdaptor::handleAsyncUpdate()
{
    if (timeoutPending.exchange (false))
        MidiLearner::showNotice (learnTimeoutText);

    if (learntPending.exchange (false))
    {
        juce::MidiMessage message;
        bool forward;
        {
            const juce::SpinLock::ScopedLockType lock (learnLock);
            message = learntMessage;
            forward = learntForward;
        }
        if (auto* control = forward ? deck.tickForward : deck.tickBack)
        {
            control->clearMap();
            MidiMessageParsed mapping (message, {});
            control->mapMidiCommand (mapping);
        }
        MidiLearner::showNotice (learnedPrefix + message.getDescription());
    }
}

//==============================================================================
bool TurntableMidiAdaptor::isSettled() const noexcept
{
    // The glide towards the play speed may rest a rounding step short of it: what counts is
    // that nothing is under way.
    return ! learnForward.load() && ! learnBack.load() && pendingEvents.empty() && ! platterSpeed.isSmoothing();
}

float TurntableMidiAdaptor::playSpeed() const noexcept
{
    return valueOf (deck.play) != 0.0f ? (float) std::pow (2.0, (double) valueOf (deck.playSpeed) / 12.0) : 0.0f;
}

void TurntableMidiAdaptor::setSpeedTarget (float speed) noexcept
{
    if (! std::isfinite (speed) || juce::approximatelyEqual (speed, platterSpeed.getTargetValue()))
        return;
    platterSpeed.setTargetValue (speed);
}

void TurntableMidiAdaptor::queue (double time, float speed) noexcept
{
    if (! std::isfinite (speed) || pendingEvents.size() == pendingEvents.capacity())
        return; // a flood of events beyond the reserved room is dropped rather than allocating
    pendingEvents.push_back ({ time, speed, 1.0f });
}

void TurntableMidiAdaptor::engage()
{
    if (deck.platterActive != nullptr && ! deck.platterActive->load())
    {
        deck.platterActive->store (true);
        setIfDifferent (deck.touch, 1.0f);
        if (deck.scratch != nullptr)
            deck.scratch->startGesture();
    }
}

void TurntableMidiAdaptor::processMidi (juce::MidiBuffer& midi, int numSamples)
{
    numSamples = std::max (0, numSamples);
    pickUpControlFilter();

    if (learnForward.load() || learnBack.load())
        learnTicks (midi);

    const float play = playSpeed();
    switch (midiTouchMode.load())
    {
        case 0: trackTicks (midi, numSamples, play); break;
        case 1: trackCounter (midi, numSamples); break;
        case 2: trackPreset (midi, numSamples); break;
        default: break;
    }

    // Glide: an untouched platter drifts towards the play speed by the friction share per block.
    // A step that would move nothing is not queued: waiting on it would keep the platter from
    // counting as settled in blocks shorter than the step's delay.
    if (valueOf (deck.touch) == 0.0f && pendingEvents.empty())
    {
        const float target = platterSpeed.getTargetValue();
        const float next = target + normalisedValueOf (deck.friction) * (play - target);
        if (! juce::approximatelyEqual (next, target))
            queue (sampleRate / 1000.0, next);
    }

    // Render: at most one event takes effect per sample.
    platterOffsets.resize ((size_t) numSamples); // within the reserved room once prepared
    float* offsets = platterOffsets.data();
    size_t next = 0;
    // The first sample after j at which the next pending event takes effect (or the block's end).
    auto nextEventAfter = [&] (int j)
    {
        if (next >= pendingEvents.size())
            return numSamples;
        const double t = pendingEvents[next].time;
        if (t <= (double) (j + 1))
            return j + 1;
        return t < (double) numSamples ? (int) std::ceil (t) : numSamples;
    };

    for (int j = 0; j < numSamples; ++j)
    {
        if (next < pendingEvents.size() && pendingEvents[next].time <= (double) j)
            setSpeedTarget (pendingEvents[next++].speed);

        const bool filtered = useControl.load() && controlFilterActive;
        double speed = platterSpeed.getNextValue();
        bool atRest = ! platterSpeed.isSmoothing();
        if (filtered)
        {
            const double s1 = controlFilter.s1, s2 = controlFilter.s2;
            speed = controlFilter.process (speed);
            if (std::abs (speed) <= 1.0e-8)
                speed = 0.0;
            atRest = atRest && controlFilter.s1 == s1 && controlFilter.s2 == s2;
        }
        offsets[j] = (float) (speed - play);

        // A platter at rest on its target, its filter settled on it, gives the same offset up to
        // the next event.
        if (atRest)
        {
            const int stop = nextEventAfter (j);
            std::fill (offsets + j + 1, offsets + stop, offsets[j]);
            j = stop - 1;
        }
    }
    pendingEvents.erase (pendingEvents.begin(), pendingEvents.begin() + (std::ptrdiff_t) next);
    for (auto& e : pendingEvents)
        e.time -= numSamples;
}

//==============================================================================
void TurntableMidiAdaptor::learnTicks (juce::MidiBuffer& midi)
{
    bool ended = false;
    if (milliseconds() - learnStartTime.load() >= learnTimeoutMs)
    {
        timeoutPending = true;
        ended = true;
    }

    const bool forward = learnForward.load();
    forEachEvent (midi, [&] (const juce::MidiMessage& m, double) {
        if (ended || ! (m.isController() || (m.isNoteOn() && m.getVelocity() > 0) || m.isPitchWheel()))
            return;
        if (matchesMapping (deck.touch, m, false) || ! m.isController())
            return; // the touch control and notes are never taken for ticks

        const int v = m.getControllerValue();
        int learnt = -1;
        if (forward)
            learnt = (v >= 65 && v <= 75) ? 65 : (v >= 0 && v <= 10) ? 1 : -1;
        else
            learnt = (v >= 53 && v <= 63) ? 63 : (v >= 117 && v <= 127) ? 127 : -1;
        if (learnt < 0)
            return;

        {
            const juce::SpinLock::ScopedLockType lock (learnLock);
            learntMessage = juce::MidiMessage::controllerEvent (m.getChannel(), m.getControllerNumber(), learnt);
            learntForward = forward;
        }
        learntPending = true;
        ended = true;
    });

    if (ended)
    {
        learnForward = false;
        learnBack = false;
        triggerAsyncUpdate();
    }
}

void TurntableMidiAdaptor::trackTicks (juce::MidiBuffer& midi, int numSamples, float play)
{
    const bool platterHeld = deck.platterActive != nullptr && deck.platterActive->load();
    if (midi.isEmpty() && lastEventTime <= -(sampleRate / stillDivisor) && platterHeld
        && valueOf (deck.touch) != 0.0f && platterSpeed.getTargetValue() != 0.0f)
    {
        setSpeedTarget (0.0f);
        queue ((double) (numSamples / 2), 0.0f);
    }

    if (platterHeld && valueOf (deck.touch) == 0.0f
        && std::abs (valueOf (deck.freqShift) - play) < releaseTolerance)
    {
        deck.platterActive->store (false);
        setIfDifferent (deck.touch, 0.0f);
        if (deck.scratch != nullptr)
            deck.scratch->endGesture();
    }

    forEachEvent (midi, [&] (const juce::MidiMessage& m, double t) {
        if (matchesMapping (deck.touch, m, true))
        {
            const bool pressed = (m.isNoteOn() && m.getVelocity() > 0) || (m.isController() && m.getControllerValue() > 0);
            if (pressed)
                engage();
            return;
        }
        if (valueOf (deck.touch) == 0.0f)
            return;

        int forwardMultiplier = 1, backMultiplier = 1;
        Hit hit = matchesMapping (deck.tickForward, m, true) ? Hit::forward
                  : matchesMapping (deck.tickBack, m, true)  ? Hit::back
                                                              : Hit::none;
        if (hit == Hit::none)
        {
            const int up = controllerDistance (deck.tickForward, m, true);
            const int down = controllerDistance (deck.tickBack, m, false);
            if (up >= 0 && up < tickTolerance)
            {
                forwardMultiplier = up + 1;
                hit = Hit::forward;
            }
            else if (down >= 0 && down < tickTolerance)
            {
                backMultiplier = down + 1;
                hit = Hit::back;
            }
            else
            {
                return;
            }
        }

        forwardDirection = hit == Hit::forward;
        setIfDifferent (deck.tickForward, forwardDirection ? 1.0f : 0.0f);
        setIfDifferent (deck.tickBack, forwardDirection ? 0.0f : 1.0f);

        if (t > lastEventTime)
        {
            const double s = (normalisedValueOf (deck.sensitivity) * tickSpeedScale + tickSpeedFloor) / (t - lastEventTime);
            if (s >= -largestTickSpeed && s <= largestTickSpeed)
            {
                const auto speed = (float) (forwardDirection ? s * forwardMultiplier : -s * backMultiplier);
                queue (t, speed);
                lastEventTime = t;
                setSpeedTarget (speed);
            }
        }
    });

    // From now on relative to the next block's start. Shifting by this block's own length
    // (rather than the next one's) keeps tick spacings right when block sizes vary.
    lastEventTime -= numSamples;
}

void TurntableMidiAdaptor::trackCounter (juce::MidiBuffer& midi, int numSamples)
{
    engage();

    double lastStep = 0.0;
    forEachEvent (midi, [&] (const juce::MidiMessage& m, double t) {
        if (! matchesMapping (deck.touch, m, false) || ! m.isController())
            return;
        const int v = m.getControllerValue();
        int step = 0;
        if (v == ((int) (lastControllerValue + 1.0f)) % 128)
            step = 1;
        else if (v == ((int) (lastControllerValue - 1.0f + 128.0f)) % 128)
            step = -1;

        // Two steps stamped with the same sample carry no timing: they move the counter only.
        const double interval = t - lastStep + carriedSamples;
        if (step != 0 && interval > 0.0)
        {
            const auto speed = (float) (step * std::abs (samplesPerCounterStep / interval));
            carriedSamples = 0.0f;
            queue (t, speed);
            lastEventTime = t;
            setSpeedTarget (speed);
            lastStep = t;
        }
        lastControllerValue = (float) v;
    });
    carriedSamples += (float) (numSamples - lastStep);
}

void TurntableMidiAdaptor::trackPreset (juce::MidiBuffer& midi, int numSamples)
{
    if (numSamples <= 0)
        return;

    engage();
    setIfDifferent (deck.touch, 1.0f);

    double lastJog = 0.0;
    bool jogSeen = false;
    forEachEvent (midi, [&] (const juce::MidiMessage& m, double t) {
        const auto* raw = m.getRawData();

        // Touch notes toggle the touch lamp.
        for (const auto* touchNote : { &presetTouchA, &presetTouchB })
        {
            if (m.isNoteOnOrOff() && raw[0] == touchNote->getRawData()[0] && raw[1] == touchNote->getRawData()[1]
                && raw[2] == 127)
            {
                const bool wasOn = lampOn;
                lampOn = ! lampOn;
                if (lampOutput != nullptr)
                {
                    const auto velocity = (juce::uint8) (wasOn ? 0 : 127);
                    lampOutput->sendMessageNow (juce::MidiMessage (raw[0], 7, velocity));
                    lampOutput->sendMessageNow (juce::MidiMessage (raw[0], 127, velocity));
                }
            }
        }

        if (raw[0] == presetJog.getRawData()[0] && raw[1] == presetJog.getRawData()[1])
        {
            const float v = raw[2];
            float d = v - lastControllerValue;
            if (d < -100.0f)
                d += 128.0f;
            if (d > 100.0f)
                d -= 128.0f;
            if (d > -10.0f && d < 10.0f)
                jogDelta = (int) d;
            samplesSinceJog += (int) (t - lastJog);
            lastControllerValue = v;
            lastJog = t;
            jogSeen = true;
        }
        else if (raw[0] == 0xE2)
        {
            const int position = raw[2] * 128 + raw[1];
            double diff = (position - lastPitchBend + presetPositionWrap) % presetPositionWrap;
            if (jogDelta != 0)
            {
                if (std::abs (jogDelta) >= 2)
                    diff += (std::abs (jogDelta) - 1) * positionPerJogStep;
                if (jogDelta < 0)
                    diff = -diff;
            }

            double ratio = 1.0;
            if (samplesSinceJog >= 1)
            {
                const double n = samplesSinceJog, ms = sampleRate / 1000.0;
                if (ms > 0.0 && n > ms / 2.0)
                    diff = diff / (n / ms) / (n / ms);
                ratio = previousInterval != 0 ? n / previousInterval : 1.0;
                previousInterval = samplesSinceJog;
                samplesSinceJog = 0;
            }

            const double stepRatio = previousJogDelta != 0 ? (double) jogDelta / previousJogDelta : 1.0;
            double speed = diff / positionPerJogStep / std::max (stepRatio, 1.0);
            if ((ratio > 1.2 || ratio < 0.8) && steadyInterval)
            {
                // An irregular interval is not trusted: keep the speed heading where it was.
                speed = pendingEvents.empty() ? platterSpeed.getCurrentValue() : pendingEvents.back().speed;
                steadyInterval = false;
            }
            else
            {
                steadyInterval = true;
            }

            if (speed >= -largestPresetSpeed && speed <= largestPresetSpeed)
                queue (lastJog, (float) speed);
            lastPitchBend = position;
            previousJogDelta = jogDelta;
            jogDelta = 0;
            jogSeen = true;
        }
    });

    if (! jogSeen && samplesSinceJog >= presetIdleSamples && platterSpeed.getTargetValue() != 0.0f)
    {
        const float decayed = platterSpeed.getTargetValue() * presetIdleDecay;
        queue ((double) numSamples - 1.0, std::abs (decayed) < stillSpeed ? 0.0f : decayed);
    }
    samplesSinceJog += (int) (numSamples - lastJog);
}
