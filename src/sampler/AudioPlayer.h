#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

/** The process-wide audition player: the first three seconds of a local file or of a web link,
    converted to the host rate and played once into the plug-in's output.

    loadFile(), play() and unload() run on the message thread and change the preview only while
    holding `playLock`; the audio thread's getNextAudioBlock() only tries that lock and skips the
    block when it is busy, so it never waits, and it never allocates. The preview is decoded
    completely before it starts. */
class AudioPlayer : public juce::ChangeBroadcaster,
                    public juce::AudioSource
{
public:
    AudioPlayer();
    ~AudioPlayer() override;

    /** Takes the host rate: previews are converted to it and limited to three seconds of it. */
    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    /** Audio thread: adds the preview into the buffer range `info` names. */
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    /** Previews a local file (ignored before a rate is known, and for the file last previewed,
        in any letter case, until unload() forgets it). Sends a change message when it starts. */
    void loadFile (const juce::File& file);
    /** Downloads the start of a link (blocking) and previews it. */
    void play (juce::URL url);
    /** Stops a running preview; when none runs, forgets the last file so it can be previewed again. */
    void unload();

    bool isPlaying() const noexcept { return previewPlaying.load(); }
    /** The link last given to play() (with its parameters); empty after a local file was loaded.
        Message thread. */
    const juce::String& getSourceAddress() const noexcept { return sourceAddress; }

    /** Guards the preview against the audio thread, which only ever tries it. */
    static juce::CriticalSection playLock;

    /** Longest preview, in seconds of the source. */
    static constexpr double previewSeconds = 3.0;
    /** Bytes read from a link per sample of the longest preview: enough for a compressed start. */
    static constexpr int downloadBytesPerSample = 10;
    /** A link that does not answer within this time previews nothing. */
    static constexpr int connectionTimeoutMs = 5000;
    /** A preview cut before the end of its source fades out over this long instead of clicking. */
    static constexpr double fadeOutSeconds = 0.01;

    std::unique_ptr<juce::AudioFormatReader> previewReader;
    juce::AudioFormatManager previewFormats;
    int previewRate = 0;
    int previewPosition = 0;
    std::atomic<bool> previewPlaying { false };
    juce::AudioBuffer<float> previewBuffer { 2, 6000 };
    std::unique_ptr<juce::WebInputStream> previewStream; ///< open only while play() downloads
    juce::MemoryBlock downloadMemory { 100000, true };
    juce::File previewFile;
    juce::String sourceAddress;
    int maxPreviewSamples = 10000;
    int downloadBudget = 100000;

private:
    void readToPreviewBuffer();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioPlayer)
};
