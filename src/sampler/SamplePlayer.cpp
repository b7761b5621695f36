/*
 * Plays, records and overdubs one clip inside the host's audio callback. Parameter change points
 * are read early in a block and become queued jumps or changes of the launched, playing and
 * recording flags; measure events then start or stop loops at bar positions, the rates are built,
 * input is written into the clip, and the shifter renders the result through the output node and
 * the effect chain. launched holds what the user asked for and playing what has taken effect, so
 * the two differ while a change waits for its point. Parameters are reached by index, so their
 * order of creation matters.
 */
#include "sampler/SamplePlayer.h"
#include "framework/LaterOnMessageThread.h"
#include "sampler/SamplePlayerEffectsHost.h"

#include "framework/EffectHost.h"
#include "library/LibraryManager.h"
#include "params/ParamClock.h"
#include "params/QueuedPoints.h"
#include "realtime/SampleRunKernels.h"
#include "sampler/BarArithmetic.h"
#include "sampler/SamplePlayerAdaptors.h"
#include "ui/deck/SamplePlayerUI.h"
#include "ui/style/ParameterIcons.h"
#include "ui/style/StyleSheet.h"
#include "realtime/MessageThreadCheck.h"

#include <array>
#include <cmath>

namespace
{
/** Every player constructed in the process takes the next number; never reset. */
int samplerIndex = 0;

/** Change points a single parameter can deliver in one block before the rest wait for the next block. */
constexpr int maxEventsPerBlock = 256;

juce::NormalisableRange<float> plainRange() { return { 0.0f, 1.0f }; }

// Snaps to 0 or 1, with 0.5 counting as on. Buttons made with plainRange() instead keep the values
// between, as Play does, so a press can carry its velocity into the queued jump.
juce::NormalisableRange<float> buttonRange()
{
    return { 0.0f, 1.0f, [] (float s, float e, float v) { return s + (e - s) * v; },
             [] (float s, float e, float v) { return (v - s) / (e - s); },
             [] (float, float, float v) { return v >= 0.5f ? 1.0f : 0.0f; } };
}

juce::Colour cueColour (int k)
{
    return juce::Colours::lime.withRotatedHue ((float) (k - 1) / 12.0f).withSaturation (0.2f).withBrightness (0.2f);
}

/** Relative difference below which a parameter counts as holding a value already. */
constexpr float sameValueTolerance = 1.0e-6f;

float dbToGain (float db) { return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f; }

/** The pictures the transport buttons and pads draw for the player's triggers. */
void giveTriggerIcons (SamplePlayer& player)
{
    auto& skin = StyleSheet::installIfNeeded();
    struct Icons { int index; const juce::DrawablePath* off; const juce::DrawablePath* on; };
    for (const auto& i : { Icons { SamplePlayer::launchIndex, &skin.skinIcon08, &skin.skinIcon10 },
                           Icons { SamplePlayer::recordIndex, &skin.skinIcon03, &skin.skinIcon04 },
                           Icons { SamplePlayer::playIndex, &skin.skinIcon08, &skin.skinIcon10 },
                           Icons { SamplePlayer::stopIndex, &skin.skinIcon13, &skin.skinIcon16 },
                           Icons { SamplePlayer::stackIndex, &skin.skinIcon07, nullptr },
                           Icons { SamplePlayer::sliceTriggerIndex, &skin.skinIcon00, nullptr },
                           Icons { SamplePlayer::syncLockIndex, &skin.skinIcon58, nullptr } })
        if (auto* p = player.param (i.index))
        {
            takeSkinIcon (*p->pvo, *i.off);
            if (i.on != nullptr)
                takeSkinIcon (*p->pvo, *i.on, true);
        }
}
} // namespace

//==============================================================================
SamplePlayer::SamplePlayer()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    // Its own weak references are taken on its workers too: their shared record is made here,
    // before any other thread knows of the player (see InternalPlugin's constructor).
    masterReference.getSharedPointer (this);
    pluginType = -1;
    offersAudioSearch = true;
    shifter.envelope.setSampleRate (44100);

    playerIndex = samplerIndex++;
    trackTempo = 120.0f;

    if (enabledParam.getPlainValue() != 1.0f)
        enabledParam.setParamValue (1.0f);
    enabledParam.displayName = "enabled";

    // Positions are fractions of the clip's length. A negative one marks a free cue, which
    // readCues() fills from the playback position at the cue's next event.
    cuePoints.addArray ({ 0.0f, 0.25f, 0.5f, 0.75f, -1.0f, -1.0f, -1.0f, -1.0f });

    clip = std::make_unique<AudioClip>();

    if (outputNode.muteParam->getPlainValue() != 0.0f)
        outputNode.muteParam->setParamValue (0.0f);

    // In and Out are fractions of the clip too; handleMeasureEvents() starts playback at the first
    // and ends a loop at the second.
    loopPoints.add (new MidiParam ("In", plainRange()));
    loopPoints.add (new MidiParam ("Out", plainRange()));

    // The icons are looked up by parameter index, so the parameters have to exist first.
    makeParameters();
    giveTriggerIcons (*this);
    initParams();

    // A new player's envelope has the ranges a loaded one has, so its song saves the same
    // bytes before and after a reload.
    applySceneEnvelopeRanges();
    if (playMode != loopMode)
        applyOneShotEnvelopeRanges();

    midiAdaptor = std::make_unique<SamplePlayerMidiAdaptor> (*this);
    loopRecorder = std::make_unique<LoopRecordHelper> (*this);

    shifter.setInputBuffer (&clip->buffer);

    // The player's own effect chain replaces any the base made.
    delete unitEffects;
    unitEffects = new SamplePlayerEffectsHost (*this);
    unitEffects->setName ("Sampler" + juce::String (playerIndex));
    unitEffects->displayName = "Sampler " + juce::String (playerIndex + 1);
    // Made here, the chain has told nobody of its first slot: it does once the player listens.
    unitEffects->addChangeListener (this);
    unitEffects->sendChangeMessage();

    // The clip and the recorder are the player's own and no other thread knows them yet: they
    // are listened to from here, on the constructing thread. The library's client is shared and
    // its listeners are walked on the message thread, so a player made elsewhere joins them there
    // (a host may make an instance on a worker its message thread joins: nothing here waits).
    clip->addChangeListener (this);
    loopRecorder->addChangeListener (this);
    if (isMessageThread())
        sharedData->getLibrary()->webClient.addChangeListener (this);
    else
        laterOnMessageThread (this, [] (SamplePlayer& player)
        {
            player.sharedData->getLibrary()->webClient.addChangeListener (&player);
            // Replies that came in meanwhile are read as if told.
            player.handleLibraryReplies();
        });

    // takeChangePoints() stops at this many entries, so adding them on the audio thread does not
    // have to grow the array.
    events.ensureStorageAllocated (maxEventsPerBlock);
}

SamplePlayer::~SamplePlayer()
{
    // A scene load on the worker reaches into the clip, the chain and the envelope: it ends
    // first; the message thread's reactions cannot run from then on.
    beginTeardown();
    masterReference.clear();
    focusRequest.cancelPendingUpdate();

    cuePoints.clear();
    // Listeners are removed while the clip, the recorder and the chain still exist; the resets
    // below would leave nothing to call.
    clip->removeChangeListener (this);
    loopRecorder->removeChangeListener (this);
    sharedData->getLibrary()->webClient.removeChangeListener (this);
    if (unitEffects != nullptr)
        unitEffects->removeChangeListener (this);
    focusedItem = nullptr;

    loopRecorder.reset();
    clip.reset();
    midiAdaptor.reset();
}

// The order of the calls is the index of each parameter: param() and the index constants rely on
// it, so a new one belongs at the place its constant names and numPlayerParams has to grow with
// it. The assertion at the end checks the count but not the order.
void SamplePlayer::makeParameters()
{
    auto add = [this] (MidiParam* p) { addParam (p); return p; };

    auto button = [&] (const juce::String& name, int mode, juce::Colour colour, bool meta, bool sampleAccurate, bool plain = false)
    {
        auto* p = add (new MidiParam (name, plain ? plainRange() : buttonRange()));
        p->buttonMode = mode;
        p->pvo->accentColour = colour;
        p->isMeta = meta;
        p->pvo->realTimeEnabled = sampleAccurate;
        return p;
    };

    button ("Launch", 0, juce::Colours::green, true, true);
    button ("Record", 1, juce::Colours::red, false, false);
    button ("Play", 2, juce::Colours::green, true, true, true);
    button ("Stop", 2, juce::Colours::blue, true, false);
    button ("Stack", 1, juce::Colours::red, false, false);
    button ("Clear", 2, juce::Colours::transparentBlack, false, false);

    for (int k = 1; k <= numCues; ++k)
        button ("Cue" + juce::String (k), 2, cueColour (k), true, true)->displayName = juce::String (k);
    // A loop of its own keeps the cue triggers in one unbroken run, which readCues() addresses as
    // cue1Index + i.
    for (int k = 1; k <= numCues; ++k)
        button ("Clear Cue" + juce::String (k), 2, cueColour (k), false, false, true)->displayName = "X";

    add (new MidiParam ("Volume", *outputNode.volumeParam));
    add (new MidiParam ("Pan", *outputNode.panParam));
    add (new MidiParam ("Mute", *outputNode.muteParam));
    add (new MidiParam ("Solo", *outputNode.soloParam));
    if (outputNode.soloParam->getPlainValue() != 0.0f)
        outputNode.soloParam->setParamValue (0.0f);

    {
        // Skewed so that 20 % sits at the middle of the control.
        const float skew = std::log (0.5f) / std::log (20.0f / 100.0f);
        // recordAndStack() reads this as the share of old audio kept under new input: at 0 a full
        // overdub replaces what was there, at 100 it is added on top. The skew is about 0.43, and
        // 0.2 to that power is 0.5.
        auto* decay = add (new MidiParam ("Stack Decay", { 0.0f, 100.0f, 0.0f, skew }));
        decay->setUnits ("%");
        decay->pvo->unquantisedProps.defaultValue = 0.0f;
        decay->pvo->storeAndNotify (0.0f);
    }

    auto& env = shifter.envelope;
    // The envelope starts as a plain gate: shortest attack and decay, full sustain, a 1 ms release.
    struct EnvelopeStart { const char* name; MidiParam& master; float position; };
    for (auto e : { EnvelopeStart { "Attack", env.attackParam, 0.0f }, EnvelopeStart { "Decay", env.decayParam, 0.0f },
                    EnvelopeStart { "Sustain", env.sustainParam, 1.0f }, EnvelopeStart { "Release", env.releaseParam, 0.02f } })
    {
        auto* p = add (new MidiParam (e.name, e.master));
        p->setValue (e.position);
        p->pvo->getActiveProps().defaultValue = e.position;
    }

    add (new MidiParam ("Tempo", *shifter.tempoParam));
    add (new MidiParam ("PitchSemis", *shifter.pitchSemis));
    add (new MidiParam ("Speed", *shifter.speed));
    add (new MidiParam ("Freq", *shifter.freq));
    add (new MidiParam ("syncedLength_Measures", *shifter.syncedLength));

    button ("Slice Trigger", 0, juce::Colours::gold, false, false, true);
    {
        // 1/64 to 16 measures, quantised to straight note values.
        constexpr float shortest = 0.015625f, longest = 16.0f, skew = 0.2f;
        auto* length = add (new MidiParam ("Slice Length", plainRange()));
        length->setRange (shortest, longest);
        if (length->getPlainValue() != 0.25f)
            length->setParamValue (0.25f);
        length->setQProps (QuantizeType::beat, { shortest, longest, 0.0f, skew });
        length->pvo->setBeatQuant (BeatQuantizations::straight);
        length->setUnits ("meas");
        length->displayFormat = "1/";
    }
    add (new MidiParam ("Slice Offset", plainRange()));
    button ("Resync", 1, juce::Colours::gold, false, false, true);
    button ("Sync Position", 1, juce::Colours::white, false, false, true)->pvo->getActiveProps().defaultValue = 1.0f;
    {
        auto* lock = add (new MidiParam ("Sync Lock", *shifter.syncLock));
        lock->buttonMode = 1;
        lock->pvo->accentColour = juce::Colours::gold;
        lock->setParamValue (1.0f);
        lock->pvo->getActiveProps().defaultValue = 1.0f;
    }

    jassert (size() == numPlayerParams);
}

//==============================================================================
MidiParam* SamplePlayer::param (int index) const noexcept
{
    return index >= 0 && index < numPlayerParams ? (*this)[index] : nullptr;
}

float SamplePlayer::valueOf (int index) const noexcept
{
    if (auto* p = param (index))
        return p->getPlainValue();
    return 0.0f;
}

void SamplePlayer::setParam (int index, float plainValue, bool notify)
{
    auto* p = param (index);
    if (p == nullptr)
        return;
    // A skewed range gives back a value a hair off the one set (2 comes back as 1.9999999), so
    // "already there" allows for that: otherwise each reaction that sets the value again would
    // notify again, and two reactions could keep each other going for ever.
    const float current = p->getPlainValue();
    if (std::abs (current - plainValue) <= sameValueTolerance * juce::jmax (1.0f, std::abs (plainValue)))
        return;

    // Quantisation can move a value further than that: asking again for a value the parameter
    // already answered its own way changes nothing either.
    auto& memo = lastSet[(size_t) index];
    // Both halves have to match. If 3 was asked and 4 stored, asking for 3 again does nothing
    // while the parameter is at 4, but goes through once something else has moved it.
    if (memo.asked == plainValue && memo.stored == current)
        return;

    if (notify)
        p->setParamValue (plainValue);
    else
        p->setValue (p->pvo->getFullRange().convertTo0to1 (plainValue));

    memo.asked = plainValue;
    memo.stored = p->getPlainValue();
}

juce::uint32 SamplePlayer::nowMs() { return ParamClock::nowMs(); }

juce::AudioPlayHead::PositionInfo SamplePlayer::hostPosition() const { return sharedData->playHead.getStoredPosition(); }

// The fallback covers a host that reports no tempo. A reported 0 is passed on, which is why
// followTempo() tests for it.
double SamplePlayer::hostTempoOr120() const { return hostPosition().getBpm().orFallback (120.0); }

int SamplePlayer::sharedBlockSize() const { return sharedData->getBlockSize(); }

double SamplePlayer::sharedSampleRate() const { return sharedData->getSampleRate(); }

double SamplePlayer::getMeasureLength() const { return BarArithmetic::measureLength (sharedSampleRate(), hostPosition()); }

double SamplePlayer::getMeasurePhase() const { return BarArithmetic::measurePhase (hostPosition()); }

bool SamplePlayer::isLooping() const { return shifter.looping->getPlainValue() >= 0.5f; }

bool SamplePlayer::isClipUsable() const
{
    return clip != nullptr && ! clip->isLoading() && clip->buffer.getNumSamples() > 0;
}

int SamplePlayer::getClipLength() const { return clip != nullptr ? clip->buffer.getNumSamples() : 0; }

bool SamplePlayer::isTrackLength() const
{
    return clip != nullptr && (double) getClipLength() > trackSeconds * sharedSampleRate();
}

bool SamplePlayer::isLoaded() const { return isClipUsable(); }

// True when nothing is under way: no flag or queued jump, an idle envelope, no loading or recorder
// work, and Launch not held. One pending cause is enough to return false.
bool SamplePlayer::isStill() const noexcept
{
    if (playing.load() || launched.load() || recording.load() || stacking.load() || stackPending.load()
        || stopPending.load() || scrubbing.load() || armToRec.load() || shifter.hasQueuedJumps())
        return false;

    // An idle envelope stays idle until its owner starts it, whatever its gate says.
    if (shifter.envelope.state.load() != ADSR_Generator::idle)
        return false;

    if (InternalPlugin::isLoading() || (clip != nullptr && (clip->isLoading() || clip->isThreadRunning()))
        || (loopRecorder != nullptr && loopRecorder->isFinishing()))
        return false;

    // The one control that acts by time alone, while held: Launch clears a loop.
    return valueOf (launchIndex) == 0.0f;
}

bool SamplePlayer::isLoading() const
{
    return InternalPlugin::isLoading() || (clip != nullptr && clip->isLoading());
}

juce::Component* SamplePlayer::createNativeUI() { return new SamplePlayerUI (this); }

//==============================================================================
void SamplePlayer::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);

    // Hosted effects of the chain follow the same play head.
    if (unitEffects != nullptr)
        if (auto* head = getPlayHead())
            for (auto* slot : unitEffects->getSlots())
                if (auto* instance = slot->effect->getInstance())
                    instance->setPlayHead (head);
}

void SamplePlayer::prepareToPlay_internal (double sampleRate, int blockSize)
{
    shifter.prepare (sampleRate, blockSize);
    shifter.envelope.setSampleRate ((int) sampleRate);
    shifter.resampler.filterEnabled = true;

    if (rateArray.size() < 10 * blockSize)
        rateArray.ensureStorageAllocated (((15 * blockSize) / 8) * 8 + 8);
    rateArray.resize (blockSize);

    events.ensureStorageAllocated (maxEventsPerBlock);
    midiCopy.ensureSize (2048);
    midiOut.ensureSize (2048);
    outputNode.prepare (blockSize);
    outputNode.nodeBuffer.setSize (2, blockSize);

    loopRecorder->prepare (sampleRate, getMeasureLength());
    if (unitEffects != nullptr)
        unitEffects->prepareToPlay (sampleRate, blockSize);

    reloadClipAtRate (sampleRate);
}

//==============================================================================
void SamplePlayer::takeChangePoints (int index, juce::Array<Event>& into)
{
    // Nothing queued anywhere (the usual block): no batch to set up.
    auto* p = param (index);
    if (p == nullptr || ! QueuedPoints::anyQueued())
        return;

    // Taken in small batches: a block rarely brings any point, and a batch for the largest
    // possible block would be cleared on the stack every block for nothing.
    constexpr int batch = 8;
    std::array<RealTimeCurve, batch> points;
    // Room is counted over the whole array, so parameters read into the same one share the limit.
    // Twenty waiting points come out as 8, 8 and 4, and the short batch ends the loop; points
    // beyond the room stay queued.
    for (int room = maxEventsPerBlock - into.size(); room > 0;)
    {
        const int count = p->pvo->takeRealTimePoints (points.data(), juce::jmin (batch, room));
        for (int i = 0; i < count; ++i)
            into.add ({ points[(size_t) i].value, points[(size_t) i].sampleTime });
        room -= count;
        if (count < batch)
            break;
    }
}

void SamplePlayer::releaseEnvelope()
{
    shifter.envelope.noteOff();
}

void SamplePlayer::stopAndRelease()
{
    // The sound is not cut here: the envelope runs through its release, and updatePlayerState()
    // reports changingState meanwhile unless a stop is pending or a recording runs.
    playing = false;
    launched = false;
    stacking = false;
    releaseEnvelope();
}

// Runs one block in a fixed order: triggers, measure events, rates, recording, rendering, tempo,
// volume, effects, state. The early returns leave the output buffer cleared and the caller's MIDI
// untouched.
void SamplePlayer::processBlock_internal (juce::AudioBuffer<float>& liveMix, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int n = liveMix.getNumSamples();
    auto& out = outputNode.nodeBuffer;

    // A loading clip silences the player.
    if (clip->isLoading() || clip->isThreadRunning())
    {
        out.clear();
        return;
    }

    midiCopy.clear();
    midiCopy.addEvents (midi, 0, -1, 0);

    if (out.getNumSamples() != n || out.getNumChannels() != 2)
        out.setSize (2, n, false, false, true);

    if (n == 0 || getPlayHead() == nullptr)
    {
        out.clear();
        return;
    }
    out.clear();
    outputNode.processMidi (midiCopy, midiOut);
    if (unitEffects != nullptr)
        unitEffects->processMidi (midiCopy, midiOut);

    // Positions, the source and its buffers belong to renderLock; a block that finds another thread
    // holding it stays silent rather than wait.
    const juce::ScopedTryLock renderGuard (shifter.renderLock);
    if (! renderGuard.isLocked())
        return;
    const juce::ScopedTryLock clipGuard (clip->clipLock);
    if (! clipGuard.isLocked())
        return;

    // 4. A looping player is silent while the host is stopped.
    if (isLooping() && ! hostPosition().getIsPlaying())
        return;

    if (isPlaying())
        runSlicer (n);

    bool gateRelease = false;
    readLaunchAndPlay (n, gateRelease);
    readCues (n);
    applyVelocity();

    const double m = getMeasureLength();
    // The host's place in the measure in whole samples: 120 bpm in 4/4 at 44100 Hz makes a measure
    // of 88200, and a phase of 0.25 gives 22050.
    const double q = (double) (int) (getMeasurePhase() * m);
    handleMeasureEvents (n, m, q);

    // A first recording can start with no usable clip, so recording alone is enough to enter.
    if (isClipUsable() || recording)
    {
        buildRates (n);

        if (recording || (playerState == stackingState && isPlaying()))
            recordAndStack (liveMix, n, m);

        if (isPlaying())
        {
            // Advances regardless of queued jumps and wraps at the clip's length: 88000 plus a
            // block of 512 at tempo and rate 1 in a clip of 88200 gives 312. The floor of 1 keeps
            // fmod from dividing by zero.
            shifter.slipPos = (float) std::fmod ((double) n * shifter.getEffectiveTempo() * shifter.getEffectiveRate() + shifter.slipPos,
                                                  (double) juce::jmax (1, getClipLength()));
            shifter.renderBlock (rateArray, out, valueOf (freqIndex));
            applyNearStopFade (n);
        }
    }

    // After the render, so a new tempo is heard from the next block on.
    followTempo();

    outputNode.calculateCurrentVolume();
    outputNode.applyCurrentVolume();

    if (unitEffects != nullptr)
        unitEffects->applyEffects (outputNode.nodeBuffer, midiCopy);

    outputNode.calculateOutputLevels();
    updatePlayerState();

    midi.clear();
    midi.addEvents (midiCopy, 0, 100, 0);
}

// Repeats a slice of the clip while Slice Trigger is on. The slice starts where playback stood
// when the trigger was first seen, and -1 means that no start is held.
void SamplePlayer::runSlicer (int n)
{
    if (valueOf (sliceTriggerIndex) <= 0.0f)
    {
        sliceStart = -1.0f;
        return;
    }

    if (sliceStart == -1.0f)
        sliceStart = std::trunc (shifter.playPosition);

    const double bpm = getBPM();
    // A measure is four beats here, so 120 bpm is 0.5 measures per second, the value also used at
    // 0 bpm. At 44100 Hz a slice length of 0.25 then lasts 22050 samples.
    const double measuresPerSecond = bpm != 0.0 ? bpm / 240.0 : 0.5;
    const double length = getSampleRate() * valueOf (sliceLengthIndex) / measuresPerSecond;

    double p = std::trunc (shifter.playPosition);
    // Walks a copy of the play position through the block at one source sample per output sample.
    // With a slice from 1000 to 23050 and p at 22900, the jump back is queued at offset 150. That
    // sample plays the slice's start, so p goes on from the one after.
    for (int k = 0; k < n; ++k)
    {
        if (p < sliceStart || p >= sliceStart + length)
        {
            shifter.queueJump ({ sliceStart, (float) k, 1.0f });
            p = sliceStart + 1.0;
        }
        else
        {
            p += 1.0;
        }
    }
}

// Handles the presses and releases of Play, then those of Launch. A looping player has its
// launched flag flipped and waits for handleMeasureEvents(); the other modes queue a jump to the
// first cue. gateRelease is collected in the loop and acted on after it, so a jump queued later in
// the list cancels an earlier release.
void SamplePlayer::readLaunchAndPlay (int n, bool& gateRelease)
{
    events.clearQuick();
    takeChangePoints (playIndex, events);
    takeChangePoints (launchIndex, events);

    const auto now = nowMs();

    for (auto& e : events)
    {
        const float v = e.value;

        if (isLooping() && v > 0.0f && now - lastLaunchTime <= doublePressMs)
        {
            const bool s = ! (playerState == stackingState && isPlaying());
            setParam (recordIndex, s ? 1.0f : 0.0f, true);
            setStacking (s);
        }

        // Releases stamp the time as well, so the double-press window runs from the last change of
        // either button.
        lastLaunchTime = now;

        if (v != 0.0f && recording)
        {
            triggerStopRecording();
            continue;
        }

        if (v != 0.0f && isClipUsable())
        {
            if (playerState == stackingState && isPlaying())
            {
                setStacking (false);
                continue;
            }

            if (! isLooping())
            {
                if (isPlaying() && isTrackLength())
                {
                    stopAndRelease();
                    continue;
                }
                if (v > 0.0f)
                {
                    // A time below 0 lies before this block: a press at -100 jumps 100 samples
                    // past the cue at offset 0, one at 30 jumps to the cue itself at offset 30.
                    shifter.queueJump ({ cuePoints[0] * (float) getClipLength() - (float) juce::jmin (e.time, 0.0),
                                         (float) juce::jmax (e.time, 0.0), v });
                    // FOCUS
                    gateRelease = false;
                }
            }
            else if (v > 0.0f)
            {
                launched = ! launched;
                outputNode.calculateCurrentVolume();
            }
            continue;
        }

        if (v != 0.0f && ! isClipUsable())
        {
            if (armToRec)
                recordNewClip();
            continue;
        }

        if (v == 0.0f && playMode == gatedMode)
            gateRelease = true;
    }

    // 7. Holding Launch clears a looping player.
    if (auto* launch = param (launchIndex); launch != nullptr && launch->getPlainValue() != 0.0f && playMode == loopMode)
    {
        const auto held = now - launch->lastChangeMs.load();
        if (held >= holdToClearFromMs && held <= holdToClearToMs)
        {
            if (isLoading())
                launch->setValue (0.0f);
            else
                clear();
        }
    }

    if (gateRelease)
        stopAndRelease();

    juce::ignoreUnused (n);
}

// A press on a set cue jumps there with its value as gain; an event on a free cue stores a
// position in it. In gated mode a release stops the player.
void SamplePlayer::readCues (int n)
{
    for (int i = 0; i < numCues; ++i)
    {
        events.clearQuick();
        takeChangePoints (cue1Index + i, events);
        bool gateRelease = false;

        for (auto& e : events)
        {
            const float clipLength = isClipUsable() ? (float) getClipLength() : 0.0f;
            const float c = (i < cuePoints.size() ? cuePoints[i] : 0.0f) * clipLength;

            // Without a usable clip the length is 0 and a free cue's product is -0, which passes
            // this test. The branch that stores a cue, and divides by the length, therefore runs
            // only with a clip loaded.
            if (c >= 0.0f)
            {
                const double w = std::trunc (e.time);
                if (w >= oldestCuePress)
                {
                    if (e.value != 0.0f)
                    {
                        shifter.queueJump ({ c - (float) juce::jmin (w, 0.0), (float) juce::jmax (w, 0.0), e.value });
                        gateRelease = false;
                    }
                    else if (playMode == gatedMode)
                    {
                        gateRelease = true;
                    }
                }
            }
            else
            {
                // Playing at 22050 of 88200 stores 0.25. When nothing plays, or while recording,
                // the cue goes to the start.
                const float setTo = (! recording && isPlaying()) ? juce::jmin (1.0f, shifter.playPosition / clipLength) : 0.0f;
                while (cuePoints.size() <= i)
                    cuePoints.add (-1.0f);
                cuePoints.set (i, setTo);
                sendChangeMessage();
                if (auto* p = param (cue1Index + i))
                    p->sendChangeMessage();
            }
        }

        if (gateRelease)
            stopAndRelease();
    }
    juce::ignoreUnused (n);
}

// Turns the gain of the queued jumps into the output gain for one-shot and gated clips; loops and
// tracks are left alone. The last jump with a gain decides, and in gated mode a gain of 0 stops
// the player and discards the presses before it.
void SamplePlayer::applyVelocity()
{
    if (! shifter.hasQueuedJumps() || isLooping() || ! isClipUsable() || isTrackLength()
        || (playMode != oneShotMode && playMode != gatedMode))
        return;

    float c = 0.0f;
    for (auto& jump : shifter.getJumpQueue())
    {
        if (playMode == gatedMode && jump.gain == 0.0f)
        {
            playing = false;
            releaseEnvelope();
            c = 0.0f;
            continue;
        }
        if (jump.gain != 0.0f)
            c = jump.gain;
    }

    if (c != 0.0f)
    {
        // The fifth root of the gain is laid over 80 dB: 0.5 becomes about 0.87, then -10.4 dB, a
        // factor of about 0.30. Full velocity gives 0 dB.
        const float db = juce::jmin (1.0f, std::pow (c, 0.2f)) * 80.0f - 80.0f;
        launchGain = dbToGain (db);
    }
    outputNode.gainFactor = launchGain;
}

void SamplePlayer::handleMeasureEvents (int n, double m, double q)
{
    // Source samples per output sample; n * f is the window used below, so that a point lying
    // between two block starts can still be met.
    const double f = shifter.getEffectiveTempo() * valueOf (freqIndex);
    // The In point's place inside one measure, in samples. Four measures with In at 0.3125 is
    // measure 1.25, so with 88200 samples per measure e is 22050.
    const double e = std::fmod ((double) valueOf (syncedLengthIndex) * loopPoints[0]->getPlainValue(), 1.0) * m;
    const int length = getClipLength();

    // 13. A looping recording stops at the measure-aligned point after its start.
    if (recording && stopPending)
    {
        const double s0 = recordStart + m / 16.0;
        const double s1 = s0 + n * f;
        // When the window reaches past the end of the measure, a measure is added to q to compare
        // like with like: with m at 88200 and recordStart at 86000, s0 is 91512.5 and is met as q
        // passes 3312.5.
        const double phase = s1 < m ? q : q + m;
        if (phase >= s0 && phase <= s1)
            stopRecording();
    }

    // Called for its effect on the player's state; the result is not used.
    if (playerState == stackingState)
        isPlaying();

    // 15. Entrance at the In point.
    if (entranceType != 0)
    {
        if (q >= e && q <= e + n * f)
        {
            if (isLooping() && launched && ! playing && isLoaded())
            {
                playing = true;
                shifter.slipPos = (float) q;
                resync();
                sendChangeMessage();
            }
            else if (isTrackLength())
            {
                if (launched && ! playing)
                {
                    playing = true;
                    const double position = loopPoints[0]->getPlainValue() * length;
                    shifter.resetToPosition (position, 0.0, 1.0f);
                    shifter.slipPos = (float) position;
                    sendChangeMessage();
                }
                else if (! launched && playing)
                {
                    playing = false;
                    releaseEnvelope();
                    sendChangeMessage();
                }
            }
        }
    }
    else if (isLooping() && launched && ! playing)
    {
        // With no entrance type set, a launched loop starts in this very block, wherever the host
        // is in its measure.
        shifter.resetToPosition ((double) length * loopPoints[0]->getPlainValue(), 0.0, 1.0f);
        playing = true;
        sendChangeMessage();
    }

    // 16. A looping player stops at the Out point once it is no longer launched.
    if (length > 0 && isPlaying())
    {
        // The modulo turns an Out point at the very end into 0, the sample the loop wraps to:
        // 88200 % 88200.
        double o = (double) ((int) ((double) length * loopPoints[1]->getPlainValue()) % length);
        double d = std::trunc (shifter.playPosition);
        if (entranceType == 1 && m > 0.0)
        {
            // Compared within a measure, so a loop of four measures may stop at the next matching
            // bar position instead of playing to its end: with o at 0 and m at 88200, position
            // 176400 gives d = 0 and stops it.
            o = std::fmod (o, m);
            d = std::fmod (d, m);
        }
        if (isLooping() && d >= o && d <= o + n * f && playing && ! launched)
        {
            playing = false;
            releaseEnvelope();
            sendChangeMessage();
        }
    }
}

void SamplePlayer::buildRates (int n)
{
    const float target = std::pow (2.0f, valueOf (speedIndex) / 12.0f) * valueOf (freqIndex);
    const auto* deck = linkedTurntable.load();

    if ((deck != nullptr && deck->isTouched()) || scrubbing)
    {
        if (valueOf (resyncIndex) != 0.0f)
            setParam (resyncIndex, 0.0f, true);
        currentRate = target;
    }
    else
    {
        const float k = deck != nullptr ? deck->getFriction() : 0.5f;
        // Covers the fraction k of the remaining distance in each block: at 0.5, from 0 towards 1,
        // it goes 0.5, 0.75, 0.875.
        currentRate += (target - currentRate) * k;
    }

    // The glide adds to the old value, so a NaN let through once would stay for good.
    if (! std::isfinite (currentRate))
        currentRate = 0.0f;

    rateArray.resize (n);
    auto* rates = rateArray.getRawDataPointer();
    // Ramps from the rate the last block ended on, so the speed has no step at the block's edge.
    SampleRunKernels::fillRamp (rates, previousRate, currentRate, n);

    if (deck != nullptr)
        if (auto* speed = deck->getSpeedArray())
            juce::FloatVectorOperations::multiply (rates, speed, n);

    // Sanitise at the boundary: a broken speed input must not send the reader across the whole clip.
    if (! SampleRunKernels::allWithin (rates, maxRate, n))
        SampleRunKernels::finiteWithin (rates, maxRate, n);

    previousRate = currentRate;
}

// The fade in decibels grows in a straight line from 0 at nearStopRate to standstillDb at rate 0,
// so there is no jump at the threshold: half of nearStopRate gives half of standstillDb. NaN fails
// the comparison and gives 1.
float SamplePlayer::nearStopGain (float rate) noexcept
{
    const float r = std::abs (rate);
    if (! (r < nearStopRate))
        return 1.0f;
    return std::pow (10.0f, standstillDb * (nearStopRate - r) / nearStopRate / 20.0f);
}

void SamplePlayer::applyNearStopFade (int n)
{
    if (linkedTurntable == nullptr)
        return;

    if (! SampleRunKernels::anyBelow (rateArray.getRawDataPointer(), nearStopRate, n))
        return;

    auto* left = outputNode.nodeBuffer.getWritePointer (0);
    auto* right = outputNode.nodeBuffer.getWritePointer (1);
    for (int i = 0; i < n; ++i)
    {
        const float r = rateArray.getUnchecked (i);
        if (std::abs (r) < nearStopRate)
        {
            const float gain = nearStopGain (r);
            left[i] *= gain;
            right[i] *= gain;
        }
    }
}

void SamplePlayer::recordAndStack (const juce::AudioBuffer<float>& liveMix, int n, double m)
{
    auto& source = clip->buffer;
    const int inChannels = juce::jmin (2, liveMix.getNumChannels());

    if (recording)
    {
        if (! loopRecorder->makeRoom ((int) shifter.writePosition + n + recordHeadroom, (int) m))
            return;  // no room prepared yet: this block is not recorded

        const int at = (int) shifter.writePosition;
        for (int c = 0; c < 2; ++c)
            source.copyFrom (c, at, liveMix, juce::jmin (c, inChannels - 1), 0, n);

        // The measure in progress counts as whole: 100000 samples in, at 88200 per measure, gives
        // 2.
        const float measures = (float) (int) ((shifter.writePosition - (float) recordStart) / m) + 1.0f;
        setParam (syncedLengthIndex, measures, true);
        clip->rebuildCacheRegion (at, 2 * n);
        shifter.writePosition += (float) n;
        return;
    }

    // The fade outlives the stacking flag, so overdubbing goes on until it has run down to 0 and
    // does not end on an abrupt edge.
    if (stacking || stackFade > 0.0f)
    {
        const int length = source.getNumSamples();
        // The block's input is stretched over w source samples to match the clip's tempo: 512
        // samples at 1.25 fill 640, and j = 320 reads the input at 256. A zero w or length would
        // divide by zero below.
        const double w = (double) n * valueOf (tempoIndex);
        if (w <= 0.0 || length <= 0)
            return;

        const float keep = valueOf (stackDecayIndex) / 100.0f;
        const int start = (int) shifter.writePosition;
        const bool fadeIn = stacking;

        for (int j = 0; (double) j < w; ++j)
        {
            const double x = (double) j / w * n;
            const int i0 = juce::jlimit (0, n - 1, (int) x);
            const int i1 = juce::jlimit (0, n - 1, (int) x + 1);
            const float frac = (float) (x - std::floor (x));
            const int index = (start + length + j) % length;

            stackFade = juce::jlimit (0.0f, 1.0f, stackFade + (fadeIn ? stackFadeStep : -stackFadeStep));

            for (int c = 0; c < 2; ++c)
            {
                const auto* in = liveMix.getReadPointer (juce::jmin (c, inChannels - 1));
                const float input = in[i0] + (in[i1] - in[i0]) * frac;
                auto* dst = source.getWritePointer (c);
                // With keep at 0.5 and the fade full, old 0.4 and input 0.2 give 0.4 * 0.5 + 0.2 =
                // 0.4; with the fade at 0 the old sample stays as it is.
                dst[index] = dst[index] * (1.0f - (1.0f - keep) * stackFade) + input * stackFade;
            }
        }

        clip->rebuildCacheRegion (start, (int) (10 * w));
        shifter.writePosition = (float) std::fmod ((double) shifter.writePosition + w, (double) length);
        if (shifter.writePosition < 0.0f)
            shifter.writePosition += (float) length;
    }
}

// Sets a sync-locked loop to the tempo calculateSyncTempo() gives. It stays out while material is
// being written or a stop is pending, so the tempo does not shift under a take.
void SamplePlayer::followTempo()
{
    if (! isLooping() || ! isPlaying() || valueOf (syncLockIndex) < 0.5f || recording
        || (playerState == stackingState) || playerState == waitingToStopState)
        return;

    if (hostTempoOr120() <= 0.0)
        return;

    const double t = calculateSyncTempo();
    // Differences up to 0.01 are left alone, so tiny changes do not set the parameter again in
    // block after block.
    if (std::abs (shifter.getEffectiveTempo() - t) > 0.01)
    {
        if (auto* p = param (tempoIndex))
            p->setParamValue ((float) t);
        shifter.setTempo (t);
    }
}

// The first matching case wins, so a pending stop hides a recording and a recording hides
// stacking. It runs at the end of a block, and the trigger code of the next block reads the state
// stored here. A block that returns early leaves the old state standing.
void SamplePlayer::updatePlayerState()
{
    int state;
    if (stopPending)
        state = waitingToStopState;
    else if (recording)
        state = hostPosition().getIsPlaying() ? recordingState : waitingToStopState;
    else if (stacking)
        state = stackingState;
    else if (playing != launched || (shifter.envelope.state.load() == ADSR_Generator::release))
        state = changingState;
    else if (isPlaying())
        state = isLooping() ? loopState : (isTrackLength() ? trackState : oneShotState);
    else
        state = isLoaded() ? loadedState : emptyState;

    if (playerState.exchange (state) != state)
        sendChangeMessage();
}

//==============================================================================
void SamplePlayer::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    InternalPlugin::valueTreePropertyChanged (tree, property);

    auto metaTree = getPresetMetaData();
    if (! metaTree.isValid())
        return;
    // ValueTree compares by identity, so only changes on the asset node itself count, and an id
    // that is missing or -1 is ignored.
    const auto asset = metaTree.getOrCreateChildWithName ("asset", nullptr);
    if (tree != asset || (int) asset.getProperty ("id", -1) == -1)
        return;

    // A clip the player holds or is loading stays; an empty player takes the asset's file, from
    // disk when it is there, else once its download has arrived (API_DownloadFinished).
    if (isLoaded() || isLoading())
        return;

    const auto file = getAssetFile();
    if (file.existsAsFile())
        loadAudio (file);
    else if (const auto url = getAssetURL(); url.toString (true).isNotEmpty())
        webClient.download (url);
}

void SamplePlayer::valueTreeRedirected (juce::ValueTree& tree)
{
    sendChangeMessage();
    auto metaTree = getPresetMetaData();
    // The redirected tree may lack an asset node; it is made here, without undo, rather than on
    // the first property change.
    if (metaTree.isValid())
        metaTree.getOrCreateChildWithName ("asset", nullptr);
    juce::ignoreUnused (tree);
}
