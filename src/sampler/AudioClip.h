#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

class OverviewBuilder;

/** The audio of one sample player: a two-channel buffer at the host rate, the file it came from
    (or was last written to) and an RMS overview for the waveform views.

    Files load on the clip's own "Clip Loader" thread. The file is decoded and converted into a
    private buffer and only swapped into `buffer` under `clipLock` at the end, so a reader that
    try-locks `clipLock` (the audio thread) never sees a half-loaded clip and never waits for a
    decode. Change messages (asynchronous) follow a finished load, a clear and an overview rebuild;
    getContentVersion() tells a listener whether its message brought new audio or only a new overview.
*/
class AudioClip : public juce::ChangeBroadcaster,
                  public juce::Thread
{
public:
    AudioClip();
    ~AudioClip() override;

    /** Asks for a file to be loaded on the clip's thread; returns at once. Loading the clip's current
        file again (any letter case) does nothing; a path that is not a file empties the clip. */
    void loadFileToClip (const juce::File& file);

    void run() override;

    /** Writes the clip (WAV 32-bit float for ".wav", ".aif", ".aiff"; 24-bit FLAC otherwise) on the
        calling thread through a temporary file that replaces the target only when complete.
        Refuses to write over an existing file that is not the clip's own. On success the clip's
        file becomes `file`; on failure it is unchanged and getLastError() says why. */
    bool saveClipToFile (const juce::File& file);

    /** Empties the clip. Unless called on the clip's own thread, first stops a running load,
        waiting up to 10 s for it: never call it from the audio thread. */
    void clear();

    /** One overview of the clip: an RMS level per point for each channel at one resolution
        (0 for an overview that could not be made). */
    struct Overview
    {
        float resolution = 0.0f;
        juce::Array<float> left, right;
    };

    /** Rebuilds the whole overview at the given resolution and broadcasts: computes it aside and
        swaps it in, so a playing player never finds the clip locked for the build. */
    void buildCachedArray (float samplesPerPoint);

    /** Computes an overview at samplesPerPoint aside from the one in use. Takes no lock the audio
        thread takes: it holds storageLock, which keeps the sample memory alive, and reads the
        samples without clipLock. Resolution 0 for a bad resolution, a loading or an empty clip. */
    Overview computeOverview (float samplesPerPoint) const;
    /** Swaps a computed overview in for the one in use (the old one comes back in `overview`, to
        be freed by the caller). Waits at most for a region update of the audio thread, which in
        turn only try-locks and skips rather than wait. Off the audio thread. */
    void installOverview (Overview& overview);
    /** Asks for an overview of at most samplesPerPoint to be built on the clip's overview worker
        and installed, with a change message, on the message thread; returns at once, the
        overview in use staying until then. Message thread. */
    void requestOverview (float samplesPerPoint);
    /** True from a request until its overview is installed or dropped. */
    bool isOverviewPending() const;

    /** Recomputes the overview points covering one range of the buffer, without a change message.
        Safe on the audio thread: it only try-locks, and skips the update (returning false) while
        another thread holds the clip. */
    bool rebuildCacheRegion (int startSample, int numSamples);
    /** Makes room in the overview for a buffer of numSamples at the resolution in force (512 when
        none), so that rebuildCacheRegion() on the audio thread never allocates. Call it where the
        recording buffer is sized, off the audio thread. */
    void reserveOverview (int numSamples);

    bool isLoading() const noexcept { return loading.load(); }
    int getNumSamples() const noexcept { return buffer.getNumSamples(); }
    float getSampleRate() const noexcept { return sampleRate.load(); }
    /** The host rate the clip is held at; set by the owner before loads. */
    void setSampleRate (float newRate) noexcept { sampleRate = newRate; }
    /** Takes only the file's own lock, never clipLock: views ask on every repaint, and a block
        that finds clipLock held goes silent. */
    juce::File getClipFile() const;
    /** Changes whenever the samples or the file change (a finished load, a clear, a save under a
        new file), never for an overview: listeners that react to new audio compare it. */
    juce::uint32 getContentVersion() const noexcept { return contentVersion.load(); }
    /** Why the last load or save failed (empty after a success). */
    juce::String getLastError() const;

    /** Set while a load is requested or running; readers must not use the buffer or overview then. */
    std::atomic<bool> loading { false };
    /** The clip: always two channels, at `sampleRate`. Swapped whole by loads under `clipLock`. */
    juce::AudioBuffer<float> buffer { 2, 0 };
    /** Held while the buffer is swapped or cleared, for each overview rebuild and while a save
        copies the samples out (the file is written from the copy, without the lock). */
    juce::CriticalSection clipLock;
    /** Guarded by fileLock alone (taken last, nothing taken inside it). */
    juce::File clipFile;
    mutable juce::CriticalSection fileLock;
    std::atomic<float> sampleRate { 0.0f };
    /** Held, after clipLock when both are taken, by whoever frees the buffer's sample memory off
        the audio thread, and while an overview is read aside from the buffer. The audio thread
        never takes it (it hands memory it drops to other threads to free). */
    mutable juce::CriticalSection storageLock;
    /** Guards the overview below against being swapped while the audio thread updates a region of
        it; the audio thread only try-locks it. */
    juce::SpinLock overviewLock;
    /** Samples per overview point; 0 means no overview has been asked for. */
    float cacheResolution = 0.0f;
    juce::Array<float> leftCache, rightCache;

private:
    void setClipFile (const juce::File& file);
    /** A two-channel copy of the buffer, taken under clipLock, which is held only for the copy. */
    juce::AudioBuffer<float> copyAudio() const;
    std::atomic<juce::uint32> contentVersion { 0 };

    bool decode (const juce::File& file, juce::AudioBuffer<float>& out, juce::String& error);
    void convertRate (juce::AudioBuffer<float>& audio, double fileRate, juce::int64 fileLength);
    void setError (const juce::String& message);
    void computePoint (int index, float resolution);
    /** RMS of one overview point of one channel of numSamples samples. */
    static float pointLevel (const float* data, int numSamples, int index, float resolution) noexcept;

    // Set by clear() and the destructor to end a save running on another thread between blocks.
    std::atomic<bool> cancelWrite { false };
    juce::CriticalSection errorLock;
    // Samples the last reserveOverview made room for: a swapped-in overview keeps that room.
    std::atomic<int> reservedSamples { 0 };
    juce::String lastError;
    // Last, so that it is destroyed first: its worker stops before anything it reads goes.
    std::unique_ptr<OverviewBuilder> overviewBuilder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioClip)
};

/** Normalises a stored clip path: backslashes become slashes, doubled slashes single, and a
    "C:" drive prefix before a slash is dropped (paths written on another platform). */
juce::String cleanFilePath (juce::String path);
