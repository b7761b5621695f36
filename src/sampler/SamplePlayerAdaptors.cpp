#include "sampler/SamplePlayerAdaptors.h"

#include "framework/ThreadStopping.h"
#include "sampler/BarArithmetic.h"
#include "sampler/SamplePlayer.h"
#include "realtime/MessageThreadCheck.h"

#include <cmath>

//==============================================================================
SamplePlayerMidiAdaptor::SamplePlayerMidiAdaptor (SamplePlayer& owner) : player (owner)
{
    for (int i = 0; i < SamplePlayer::numPlayerParams; ++i)
        if (auto* p = player.param (i))
            p->addListener (this);
}

SamplePlayerMidiAdaptor::~SamplePlayerMidiAdaptor()
{
    for (int i = 0; i < SamplePlayer::numPlayerParams; ++i)
        if (auto* p = player.param (i))
            p->removeListener (this);
}

void SamplePlayerMidiAdaptor::parameterValueChanged (int parameterIndex, float newValue)
{
    for (int i = 0; i < SamplePlayer::numPlayerParams; ++i)
        if (auto* p = player.param (i); p != nullptr && p->getParameterIndex() == parameterIndex)
            return handleChange (i, newValue);
}

void SamplePlayerMidiAdaptor::handleChange (int index, float newValue)
{
    using P = SamplePlayer;

    // A scene loading on the unit's worker sets these controls itself and ends by refreshing the
    // player's mode and state; reacting here meanwhile would rewrite the ranges the load is
    // reading. Held while reacting, the worker's lock also keeps a load from starting midway.
    const juce::ScopedTryLock noLoadUnderWay (player.loadSaveLock);
    if (! noLoadUnderWay.isLocked() && player.loadSaveJob.load() == InternalPlugin::loadJob)
        return;

    switch (index)
    {
        case P::resyncIndex:
            if (newValue > 0.0f)
                player.resync();
            else
                player.refreshMode();
            break;

        case P::syncLockIndex:
            if (player.valueOf (P::syncLockIndex) >= 0.5f && (player.isLooping() || player.isTrackLength()))
            {
                player.resync();
                player.refreshState();
            }
            break;

        case P::tempoIndex:
        case P::pitchSemisIndex:
        case P::speedIndex:
            player.refreshMode();
            break;

        case P::recordIndex:
            if (player.isClipUsable())
            {
                if (player.recording)
                {
                    player.triggerStopRecording();
                }
                else if (auto* record = player.param (P::recordIndex); record != nullptr && record->getValue() != newValue)
                {
                    record->setValue (newValue);
                    if (auto* stack = player.param (P::stackIndex))
                        stack->setValue (newValue);
                }
            }
            else if (player.valueOf (P::recordIndex) >= 0.5f)
            {
                player.recordNewClip();
            }
            break;

        case P::stopIndex:
            player.playing = false;
            player.launched = false;
            player.stacking = false;
            player.shifter.envelope.noteOff();
            break;

        case P::stackIndex:
            player.setStacking (newValue != 0.0f);
            break;

        case P::clearIndex:
            if (newValue > 0.0f)
            {
                if (auto* clearParam = player.param (P::clearIndex))
                    clearParam->setValue (0.0f);
                player.clear();
            }
            break;

        case P::syncedLengthIndex:
            if (player.isClipUsable() && newValue != 0.0f && ! player.recording)
                player.setSyncedLength (player.valueOf (P::syncedLengthIndex));
            break;

        default:
            // Only a press clears: a state load also writes the button's resting 0, which must not
            // wipe the cue points the same load restores.
            if (index >= P::clearCue1Index && index < P::clearCue1Index + P::numCues && newValue > 0.0f)
            {
                const int cue = index - P::clearCue1Index;
                if (cue < player.cuePoints.size())
                    player.cuePoints.set (cue, -1.0f);
                player.sendChangeMessage();
            }
            break;
    }
}

//==============================================================================
LoopRecordHelper::Storage::Storage (int cap) : capacity (juce::jmax (1, cap))
{
    data.calloc ((size_t) capacity * 2);
    channels[0] = data.get();
    channels[1] = data.get() + capacity;
}

LoopRecordHelper::LoopRecordHelper (SamplePlayer& owner)
    : juce::Thread ("Record helper thread"), player (owner)
{
}

LoopRecordHelper::~LoopRecordHelper()
{
    signalThreadShouldExit();
    wake.post();
    stopThreadPatiently (*this, 4000);
    delete ready.exchange (nullptr);
    delete grown.exchange (nullptr);
    for (auto& slot : retired)
        delete slot.exchange (nullptr);
}

void LoopRecordHelper::prepare (double sampleRate, double measureLength)
{
    const int capacity = (int) juce::jmax (storageMeasures * measureLength, minStorageSeconds * sampleRate);
    if (capacity > spareCapacity.load())
        spareCapacity = capacity;

    if (auto* spare = ready.load(); spare == nullptr || spare->capacity < spareCapacity.load())
        delete ready.exchange (new Storage (spareCapacity.load()));

    if (! isThreadRunning())
        startThread();
    else
        wake.post();
}

bool LoopRecordHelper::clipRefersTo (const Storage* storage) const
{
    return storage != nullptr && player.clip->buffer.getNumChannels() > 0
        && player.clip->buffer.getReadPointer (0) == storage->channels[0];
}

void LoopRecordHelper::retire (Storage* storage)
{
    if (storage == nullptr)
        return;

    // Only this thread frees storages: it may be copying from the one being retired right now.
    if (juce::Thread::getCurrentThread() == this)
    {
        freeRetired (storage);
        return;
    }

    for (;;)
    {
        for (auto& slot : retired)
        {
            Storage* expected = nullptr;
            if (slot.compare_exchange_strong (expected, storage))
            {
                wake.post();
                return;
            }
        }

        // Each filled slot has woken the thread, which empties them all; only the audio thread may
        // not wait for that.
        if (! isMessageThread() || ! isThreadRunning())
        {
            jassertfalse;
            return;
        }
        juce::Thread::sleep (1);
    }
}

void LoopRecordHelper::giveBack (Storage* spare)
{
    Storage* expected = nullptr;
    if (spare != nullptr && ! ready.compare_exchange_strong (expected, spare))
        retire (spare);   // this thread made another spare meanwhile
}

bool LoopRecordHelper::evictClipMemory()
{
    auto& buffer = player.clip->buffer;

    if (clipRefersTo (inUse.get()))
        return true; // the recorder's own storage: retired by the caller

    if (isMessageThread() || juce::Thread::getCurrentThread() == this)
    {
        const juce::ScopedLock storage (player.clip->storageLock); // an overview may be reading it
        juce::AudioBuffer<float> released;
        std::swap (released, buffer);
        return true;
    }

    // The audio thread hands the clip's memory to this thread instead of freeing it.
    if (evictedFull.load() != 0)
        return false;
    std::swap (evicted, buffer);
    evictedFull = 1;
    return true;
}

void LoopRecordHelper::pointClipAt (Storage& storage, int length)
{
    player.clip->buffer.setDataToReferTo (storage.channels, 2, juce::jlimit (0, storage.capacity, length));
}

bool LoopRecordHelper::startRecordingBuffer (int length)
{
    length = juce::jmax (1, length);
    const bool mayAllocate = isMessageThread();

    auto* storage = ready.exchange (nullptr);
    if (storage == nullptr || storage->capacity < length + SamplePlayer::recordHeadroom)
    {
        if (! mayAllocate)
        {
            giveBack (storage);
            spareCapacity = juce::jmax (spareCapacity.load(), 2 * (length + SamplePlayer::recordHeadroom));
            wake.post();   // a spare of the new size is made there
            return false;
        }
        delete storage;
        storage = new Storage (juce::jmax (spareCapacity.load(), 2 * (length + SamplePlayer::recordHeadroom)));
    }

    if (! evictClipMemory())
    {
        giveBack (storage);
        wake.post();   // the clip memory still waiting to be freed holds this start up
        return false;
    }

    retire (inUse.release());
    inUse.reset (storage);
    juce::FloatVectorOperations::clear (storage->channels[0], length);
    juce::FloatVectorOperations::clear (storage->channels[1], length);
    pointClipAt (*storage, length);
    wake.post();   // the spare was taken, and the clip's old memory may wait to be freed
    return true;
}

bool LoopRecordHelper::makeRoom (int needed, int step)
{
    if (inUse == nullptr || ! clipRefersTo (inUse.get()))
        return false;

    auto& buffer = player.clip->buffer;
    int length = buffer.getNumSamples();

    // A larger storage is ready: bring over what was written since it was copied, then move onto it.
    if (auto* bigger = grown.exchange (nullptr); bigger != nullptr && grownSource.load() != inUse.get())
    {
        retire (bigger);   // a copy of an earlier recording
    }
    else if (bigger != nullptr)
    {
        const int from = juce::jmin (grownValid.load(), length);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::copy (bigger->channels[c] + from, inUse->channels[c] + from, length - from);
        retire (inUse.release());
        inUse.reset (bigger);
        pointClipAt (*inUse, length);
    }

    step = juce::jmax (1, step);
    while (needed >= length)
    {
        const int next = length + step;
        if (next > inUse->capacity)
            break;
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::clear (inUse->channels[c] + length, step);
        length = next;
    }
    pointClipAt (*inUse, length);

    if (inUse->capacity - length < growAheadMeasures * step && growFrom.load() == nullptr && grown.load() == nullptr)
    {
        growValid = (int) player.shifter.writePosition;
        growCapacity = juce::jmax (2 * inUse->capacity, length + 4 * growAheadMeasures * step);
        growFrom = inUse.get();
        wake.post();
    }

    return needed < length;
}

void LoopRecordHelper::cutTo (int length)
{
    if (inUse != nullptr && clipRefersTo (inUse.get()))
        pointClipAt (*inUse, length);
}

void LoopRecordHelper::emptyClip()
{
    auto& buffer = player.clip->buffer;
    // An empty two-channel view that owns nothing: the clip stays a valid, empty stereo buffer.
    static float nothing[2][1] {};
    static float* emptyChannels[2] { nothing[0], nothing[1] };

    if (clipRefersTo (inUse.get()) || evictClipMemory())
        buffer.setDataToReferTo (emptyChannels, 2, 0);
    clipClearRequested = true;
    wake.post();
}

void LoopRecordHelper::finishLoop (int start, int end, int length)
{
    recordingStart = start;
    recordingEnd = end;
    loopLength = length;
    finishing = true;
    finishRequested = true;
    wake.post();
}

void LoopRecordHelper::run()
{
    while (! threadShouldExit())
    {
        ++passes;

        if (finishRequested.exchange (false))
        {
            foldLoop();
            finishing = false;
            sendChangeMessage();
        }

        serveStorage();

        if (isBusy())
        {
            wake.wait (pollMs);
            continue;
        }

        // A request that came during this pass has been served by it; its wake is taken here, so
        // that the thread does not come straight back for nothing once at rest.
        if (wake.wait (0))
            continue;

        // Every request wakes the thread, so at rest it needs no time-out: a player that is not
        // recording costs no wakes at all.
        resting = true;
        wake.wait (-1);
        resting = false;
    }
}

bool LoopRecordHelper::hasWorkWaiting() const noexcept
{
    if (finishRequested.load() || clipClearRequested.load() || evictedFull.load() != 0 || growFrom.load() != nullptr
        || (ready.load() == nullptr && spareCapacity.load() > 0))
        return true;

    for (auto& slot : retired)
        if (slot.load() != nullptr)
            return true;
    return false;
}

bool LoopRecordHelper::isBusy() const noexcept
{
    return player.recording.load() || player.stacking.load() || hasWorkWaiting();
}

void LoopRecordHelper::serveStorage()
{
    if (auto* from = growFrom.load())
    {
        auto* bigger = new Storage (growCapacity.load());
        const int valid = juce::jmin (growValid.load(), from->capacity);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::copy (bigger->channels[c], from->channels[c], valid);
        grownValid = valid;
        grownSource = from;
        delete grown.exchange (bigger);
        growFrom = nullptr;
    }

    if (ready.load() == nullptr && spareCapacity.load() > 0)
    {
        Storage* expected = nullptr;
        auto* spare = new Storage (spareCapacity.load());
        if (! ready.compare_exchange_strong (expected, spare))
            delete spare;
    }

    for (auto& slot : retired)
        freeRetired (slot.exchange (nullptr));

    if (evictedFull.load() != 0)
    {
        const juce::ScopedLock reading (player.clip->storageLock); // as in freeRetired
        juce::AudioBuffer<float> released;
        std::swap (released, evicted);
        evictedFull = 0;
    }

    if (clipClearRequested.exchange (false))
        player.clip->clear();
}

void LoopRecordHelper::freeRetired (Storage* storage)
{
    // A growth may have been asked for from this storage just before it was retired: that request
    // is void now, or the next pass would copy from freed memory.
    Storage* expected = storage;
    growFrom.compare_exchange_strong (expected, nullptr);
    // The clip may have pointed at it while an overview was being read from it.
    const juce::ScopedLock reading (player.clip->storageLock);
    delete storage;
}

void LoopRecordHelper::foldLoop()
{
    const juce::ScopedLock render (player.shifter.renderLock);
    const juce::ScopedLock clipGuard (player.clip->clipLock);

    auto& buffer = player.clip->buffer;
    const int end = juce::jmin (recordingEnd.load(), buffer.getNumSamples());
    const int length = loopLength.load();
    const int start = juce::jlimit (0, end, recordingStart.load());

    if (length <= 0 || length > end)
        return;

    const auto position = shared->playHead.getStoredPosition();
    int fade = fallbackFadeLength;
    if (shared->getSampleRate() != 0.0 && position.getTimeSignature().hasValue())
    {
        const int m = (int) BarArithmetic::measureLength (shared->getSampleRate(), position);
        fade = m > 31 ? m / 32 : 0;
    }

    const bool silent = buffer.hasBeenCleared();
    const int overshoot = end - length;

    for (int c = 0; c < buffer.getNumChannels() && c < 2; ++c)
    {
        auto* data = buffer.getWritePointer (c);
        if (silent)
        {
            juce::FloatVectorOperations::copy (data, data + length, overshoot);
            continue;
        }

        if (fade > 0)
        {
            const float step = 1.0f / (float) fade;
            for (int i = 0; i < fade && start + i < end; ++i)
                data[start + i] *= (float) i * step;
            for (int j = 0; j < fade && end - fade + j >= start; ++j)
                data[end - fade + j] *= 1.0f - (float) j * step;
        }

        juce::FloatVectorOperations::add (data, data + length, overshoot);
    }

    cutTo (length);
    player.clip->rebuildCacheRegion (0, length);
}
