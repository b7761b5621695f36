#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <mutex>

/*  A multi-channel circular buffer whose length follows the host measure (or a fraction of it),
    for effects that delay, feed back or replay up to a measure of audio: the flanger, the
    vibrato, the stutter, the delay and the glitch machine.

    The audio thread asks for a length each block with setLength(). A length within the store's
    room is taken at once: growing keeps every sample at its index and clears the new tail,
    shrinking keeps the samples below the new length. A length beyond the room asks the shared
    grower thread for a larger store and keeps the present length meanwhile; the grower offers the
    store through an atomic slot, the audio thread copies the kept samples into it (no
    allocation), hands the replaced store back through another slot and the next setLength()
    takes the length. The grower frees the replaced store only once the audio thread has let go of
    it, and offers no new store while one is offered or not yet freed.

    prepare() sizes the store directly (not while the audio thread runs the ring).

    A ring made with a spare keeps a second store of the same room for emptying changes of length
    (a new tempo): the change swaps stores when the spare is silent far enough, instead of clearing
    up to a minute of samples in one block, and the store let go of becomes the spare. The audio
    thread silences the spare a stretch per block (silenceSpare()), so the cost of a clear is
    spread over the blocks after a change; a change that finds the spare not yet silent enough
    clears in place as before. A grown room brings its own spare. It costs the room twice.

    Threads: setLength(), the pointers and the view belong to the audio thread. getLength() and
    getCapacity() may be read anywhere (display values). */
class MeasureRing
{
public:
    /** Longest measure a ring follows: slower tempos and longer bars are held here. */
    static constexpr double longestMeasureSeconds = 60.0;

    /** Whether emptying changes of length may swap in a spare store (see above). */
    enum class Spare { none, kept };

    explicit MeasureRing (int numChannels = 2, Spare spare = Spare::none);
    ~MeasureRing();

    /** Samples in one host measure at a sample rate: beats (the numerator limited to 20, under 3
        counting as 2) x seconds per beat (60 / tempo, 0.5 without a usable tempo); 44100 without
        a sample rate or time signature; at most longestMeasureSeconds, at least 1. */
    static int measureLength (double sampleRate, const juce::AudioPlayHead::PositionInfo& position) noexcept;

    /** Gives the ring room for `capacity` samples and the length `length` (at most the room),
        cleared, and its spare of the same room if it keeps one. Not while the audio thread uses
        the ring. */
    void prepare (int length, int capacity);

    /** Audio thread: makes the ring `length` samples long (at least 1). True when it now has that
        length; false when the room is short: a larger store has been asked for, and the ring
        keeps its length until a later call finds it. Never allocates. With `emptied`, a change
        of length leaves every sample silent, each cleared once (a clear() after a growth would
        clear the new tail twice: at a minute's measure that is megabytes in one block), or none
        at all when the spare is silent far enough. */
    bool setLength (int length, bool emptied = false) noexcept;

    /** Audio thread: as setLength(), for a caller that writes every sample of the new length
        before it reads any (a grain re-cut whole from a ring): nothing is cleared. */
    bool setLengthToOverwrite (int length) noexcept;
    /** Samples of the spare silenced per block and channel by default: 16 KB of writes a
        channel; a two-second measure at 48 kHz in 24 blocks, a minute's in two seconds of
        128-sample blocks. */
    static constexpr int spareSilencedPerBlock = 4096;

    /** Audio thread, once a block: silences up to `samples` more of the spare (per channel). */
    void silenceSpare (int samples = spareSilencedPerBlock) noexcept;

    /** Clears the samples of the present length (audio thread, or before it runs); those past it
        are cleared when the ring grows over them. */
    void clear() noexcept;

    int getLength() const noexcept { return length.load (std::memory_order_relaxed); }
    int getCapacity() const noexcept { return capacity.load (std::memory_order_relaxed); }
    int getNumChannels() const noexcept { return channels; }
    /** True while a larger store has been asked for and not yet taken by the audio thread. */
    bool isGrowing() const noexcept { return wantedCapacity.load() > capacity.load(); }

    /** The ring as a buffer of exactly getLength() samples (audio thread; valid until the next
        setLength()). */
    juce::AudioBuffer<float>& buffer() noexcept { return view; }
    float* getWritePointer (int channel) noexcept { return view.getWritePointer (channel); }
    const float* getReadPointer (int channel) const noexcept { return view.getReadPointer (channel); }

    /** Adds numSamples of the ring from `position` on (wrapping) into `destination` (audio thread). */
    void addFrom (int channel, int position, float* destination, int numSamples) const noexcept;
    /** Writes numSamples into the ring from `position` on (wrapping), ramping the gain linearly
        from `startGain` to `endGain` over the run (audio thread). */
    void writeTo (int channel, int position, const float* source, int numSamples, float startGain = 1.0f,
                  float endGain = 1.0f) noexcept;

    /** Grower side: builds a store when the audio thread asked for more room, and frees stores it
        has let go of. Called by the shared grower thread; tests may call it directly. */
    void serviceGrowth();

private:
    struct Store
    {
        Store (int numChannels, int numSamples) : data (numChannels, numSamples) { data.clear(); }
        juce::AudioBuffer<float> data;
        /** Every sample from here on is silent: the longest length the store had since it was
            last silent. */
        int soundEnd = 0;
        /** A grown room's spare travels with it; a replaced store takes its old spare along. */
        std::unique_ptr<Store> twin;
    };

    /** What a change of length clears: the grown tail, every sample, or nothing. */
    enum class Clearing { tail, all, none };
    bool resize (int newLength, Clearing clearing) noexcept;
    void adopt (Store* next) noexcept;
    bool swapInSpare (int newLength) noexcept;
    void refreshView() noexcept;

    struct GrowerHold;

    const int channels;
    /** The store the audio thread works in (owned). */
    Store* current = nullptr;
    /** A larger store the grower built, waiting for the audio thread (owned while here). */
    std::atomic<Store*> offered { nullptr };
    /** A store the audio thread let go of, waiting for the grower to free it (owned while here). */
    std::atomic<Store*> replaced { nullptr };
    const bool keepsSpare;
    /** The store an emptying change swaps in (audio thread, owned), silent below spareSilent. */
    Store* spare = nullptr;
    int spareSilent = 0;
    juce::AudioBuffer<float> view;

    std::atomic<int> length { 0 };
    std::atomic<int> capacity { 0 };
    std::atomic<int> wantedCapacity { 0 };
    /** Serialises prepare() and the grower. */
    std::mutex growLock;
    /** Keeps the process's grower thread alive while the ring exists; registered with it. */
    std::unique_ptr<GrowerHold> grower;

    JUCE_DECLARE_NON_COPYABLE (MeasureRing)
};
