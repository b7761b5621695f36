#pragma once

#include "framework/MySharedData.h"
#include "realtime/RealtimeWake.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

class SamplePlayer;

/** Turns changes of a player's parameters into player actions (transport, stacking, cues, sync).
    Registered as listener of every parameter of the player's list; hosts are told of changes on the
    message thread, so the actions run there. */
class SamplePlayerMidiAdaptor : public juce::Timer,
                                public juce::AudioProcessorParameter::Listener
{
public:
    explicit SamplePlayerMidiAdaptor (SamplePlayer& owner);
    ~SamplePlayerMidiAdaptor() override;

    void timerCallback() override {}
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    /** The action for the player's own list index (what parameterValueChanged maps host indices to). */
    void handleChange (int listIndex, float newValue);

    SamplePlayer& player;

private:
    JUCE_DECLARE_NON_COPYABLE (SamplePlayerMidiAdaptor)
};

/**
    Owns the recording storage of a player and finishes recorded loops.

    While recording, the clip's buffer refers to storage owned here, so growing the recording never
    reallocates a buffer another thread reads: the audio thread only widens its view within the storage.
    When the storage runs short, this thread builds a larger one with a copy of what has been written and
    hands it over; the audio thread copies the few samples written since, re-points the clip and gives
    the old storage back to be freed here. A spare storage is kept ready so that a recording can start on
    the audio thread without allocating. Memory the clip held before a recording is freed here as well.

    The thread ("Record helper thread") runs while the player is prepared. A stopped looping recording is
    folded into a seamless loop of whole measures here (finishLoop); the player reports not playing until
    that is done. At rest it sleeps until a call below hands it work: an app with five idle players
    wakes none of them.

    Storage calls (startRecordingBuffer, makeRoom, cutTo, emptyClip) need the player's renderLock and the
    clip's clipLock held by the caller.
*/
class LoopRecordHelper : public juce::Thread,
                         public juce::ChangeBroadcaster
{
public:
    explicit LoopRecordHelper (SamplePlayer& owner);
    ~LoopRecordHelper() override;

    /** Message thread: sizes the storages for the current measure length and starts the thread. */
    void prepare (double sampleRate, double measureLength);

    /** The clip's buffer becomes `length` cleared samples in recording storage. False (nothing changed)
        when no storage is ready and the caller is the audio thread; the next attempt will find one. */
    bool startRecordingBuffer (int length);

    /** Audio thread, while recording: makes the clip at least `needed` samples long by whole steps of
        `step` samples. False when the storage has no room yet (the block is then not recorded). */
    bool makeRoom (int needed, int step);

    /** Shortens the clip's view of the recording to `length` samples. */
    void cutTo (int length);

    /** Audio thread: empties the clip's buffer at once; its memory, file and overview are released on
        this thread. (Other threads call AudioClip::clear themselves.) */
    void emptyClip();

    /** Starts folding the recording into a loop of `loopLength` samples (start and end of the recording). */
    void finishLoop (int start, int end, int loopLength);

    /** True from finishLoop until the loop is finished. */
    bool isFinishing() const noexcept { return finishing.load(); }

    /** Any thread, the audio thread included: the player started recording or stacking, so the
        thread looks for work every pollMs until it stops. */
    void wakeUp() noexcept { wake.post(); }

    /** How many times the thread has looked for work since it started. */
    std::uint64_t getPassCount() const noexcept { return passes.load(); }

    /** True while the thread sleeps with nothing to do and no time-out, until the next wakeUp or
        request. */
    bool isResting() const noexcept { return resting.load(); }

    /** True while a request made to this thread waits to be served. */
    bool hasWorkWaiting() const noexcept;

    /** Fade at each end of a recording when the host gives no time signature. */
    static constexpr int fallbackFadeLength = 1378;
    /** A recording storage holds at least this many measures, and at least minStorageSeconds. */
    static constexpr int storageMeasures = 4;
    static constexpr double minStorageSeconds = 10.0;
    /** Storage is grown (doubled) when fewer than this many measures are left. */
    static constexpr int growAheadMeasures = 2;
    /** How often the thread looks for work while the player records or stacks, or a job waits.
        At rest it looks only when woken. */
    static constexpr int pollMs = 5;

    void run() override;

    std::atomic<int> recordingStart { 0 }, recordingEnd { 0 }, loopLength { 0 };
    juce::SharedResourcePointer<MySharedData> shared;

private:
    struct Storage
    {
        explicit Storage (int capacity);
        juce::HeapBlock<float> data;
        int capacity;
        float* channels[2];
    };

    void foldLoop();
    void serveStorage();
    /** True while the player records or stacks, or work waits for this thread. */
    bool isBusy() const noexcept;
    void retire (Storage* storage);
    void freeRetired (Storage* storage);
    void giveBack (Storage* spare);
    bool evictClipMemory();
    void pointClipAt (Storage& storage, int length);
    bool clipRefersTo (const Storage* storage) const;

    SamplePlayer& player;
    std::unique_ptr<Storage> inUse;                      // the clip refers to it; under the player's locks
    std::atomic<Storage*> ready { nullptr };             // spare, made here
    std::atomic<Storage*> grown { nullptr };             // larger copy of inUse, made here
    std::atomic<int> grownValid { 0 };
    std::atomic<Storage*> grownSource { nullptr };       // the storage `grown` copies; compared, never read
    std::atomic<Storage*> growFrom { nullptr };
    std::atomic<int> growValid { 0 }, growCapacity { 0 };
    std::atomic<int> spareCapacity { 0 };
    std::array<std::atomic<Storage*>, 16> retired {};
    juce::AudioBuffer<float> evicted;                    // memory the clip held before a recording
    std::atomic<int> evictedFull { 0 };
    std::atomic<bool> clipClearRequested { false };
    std::atomic<bool> finishRequested { false }, finishing { false };
    RealtimeWake wake;                                   // posted by every request, from any thread
    std::atomic<std::uint64_t> passes { 0 };
    std::atomic<bool> resting { false };

    JUCE_DECLARE_NON_COPYABLE (LoopRecordHelper)
};
