#pragma once

#include "framework/InternalPlugin.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <functional>
#include <mutex>

/** "Impulse Tester": convolves its stereo block with an impulse response read from an audio
    file. No type code; the convolution reverb owns one as its wet path and hands it files.

    Until a file has been taken the unit passes its input. Each response runs in an engine of
    its own (a zero-latency partitioned convolution, PartitionedConvolution) that the loading thread builds and
    prepares completely, then hands to the audio thread through an atomic pointer. The audio
    thread picks the newest one up at the start of a block and crossfades from the response it
    had over fadeSeconds, so the previous response plays until the new one is in and no block
    waits or falls silent for a load. Replaced engines go back through a lock-free queue and are
    freed by the loading side; the audio thread never allocates, frees or takes a lock.

    Files are decoded by the caller's thread (a load worker, or the message thread for a file
    at the processing rate; never the audio thread) and checked first: a file that is not
    audio, holds no samples, has a rate outside what the unit converts (lowestFileRate to
    highestFileRate), a header claiming more samples than the file holds, samples that are not
    numbers, is all but silent, or changes on disk while it is read, changes nothing, and the
    caller learns why in words it can show. At most the file's first maxImpulseSeconds are used,
    counted in the file's own time, whatever the processing rate and also before the first
    prepare. A block with a non-finite sample anywhere comes out silent and clears the engine. */
class ConvolutionProcessor : public InternalPlugin
{
public:
    /** Longest impulse response taken from a file. */
    static constexpr double maxImpulseSeconds = 4.0;
    /** A response whose peak is below this (-80 dB) counts as silent and is refused. */
    static constexpr float silentPeak = 1.0e-4f;
    /** Rates a response file may have: the converter takes a file at any of them to any rate a
        host runs at (8 kHz to 768 kHz) within the ratios it handles (256 either way); a header
        outside them is damaged, and one of megahertz would have the unit read gigabytes. */
    static constexpr double lowestFileRate = 8000.0, highestFileRate = 768000.0;

    ConvolutionProcessor();
    ~ConvolutionProcessor() override;

    const juce::String getName() const override { return "Impulse Tester"; }
    void releaseResources() override {}
    bool hasEditor() const override { return false; }
    void* getPlatformSpecificData() override { return nullptr; }
    void valueChanged (juce::Value&) override {}
    /** A null head is ignored. */
    void setPlayHead (juce::AudioPlayHead* head) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createNativeUI() override { return nullptr; }

    /** Clears the engine's running state (the response stays loaded) and forgets the file. */
    void reset() override;

    /** Reads the file and hands its response to the engine; then the file is remembered. A
        missing file, a folder or a file that cannot serve as a response changes nothing and
        returns false, with the reason in `whyNot` when given. Not for the audio thread. */
    bool loadImpulseFromFile (const juce::File& file, juce::String* whyNot = nullptr);

    /** The file last handed to the engine (full path), empty before and after reset. Any thread. */
    juce::String getImpulseFile() const;

    /** Responses handed to the engine so far. */
    int getLoadCount() const noexcept { return loadCount.load(); }
    /** Samples of the response last built into an engine (trimmed, at the processing rate);
        0 before the first. Any thread. */
    int getResponseLength() const noexcept { return responseLength.load(); }
    /** Decodes at most maxImpulseSeconds of a file into `response` and tells its rate. Returns
        why the file cannot serve as a response (see the class note), in words that follow
        refusal()'s, or nothing when it can. */
    static juce::String readResponse (const juce::File& file, juce::AudioBuffer<float>& response, double& fileRate);
    /** readResponse for callers that need no reason: true when the file serves. */
    static bool readImpulse (const juce::File& file, juce::AudioBuffer<float>& response, double& fileRate)
    {
        return readResponse (file, response, fileRate).isEmpty();
    }
    /** What the user is told of a file refused for `why`: it names the file. */
    static juce::String refusal (const juce::File& file, const juce::String& why);

    /** Called with the file once its samples are read, before it is checked to be as it was at
        the opening (a test changes the file there). Returns the hook it replaces. */
    using ReadHook = std::function<void (const juce::File&)>;
    static ReadHook setReadHook (ReadHook hook);

    /** A response at another rate, band-limited to the lower of the two and aligned: a tap at a
        file's sample 0 stays at sample 0. */
    static juce::AudioBuffer<float> resample (const juce::AudioBuffer<float>& response, double from, double to);

    /** Clears the engine's running state from the audio thread (a block with a bad sample). */
    void clearEngineState() noexcept;

    /** Crossfade from the response playing to a new one. */
    static constexpr double fadeSeconds = 0.05;

    /** Whole-number rate of the last prepare; 0 before it. */
    std::atomic<int> lastSampleRate { 0 };
    /** Engines the audio thread has taken up so far (the first prepare's included). */
    std::atomic<int> swapCount { 0 };

private:
    struct Engine;

    void setImpulseFile (const juce::String& path);
    /** Builds an engine for the response at the prepared rate and block size and hands it to
        the audio thread (replacing one it has not taken yet). Caller holds buildLock. */
    void buildAndPublish (const juce::AudioBuffer<float>& response, double responseRate);
    /** At most two channels, the silent ends trimmed (below -80 dB on every channel). */
    static juce::AudioBuffer<float> shapeResponse (const juce::AudioBuffer<float>& response);
    /** Scales the response so that its loudest channel's energy is 1/64. */
    static void normalise (juce::AudioBuffer<float>& response);
    /** Frees the engines the audio thread has let go of. Caller holds buildLock. */
    void freeRetired();
    /** Audio thread: takes up a published engine unless a crossfade is still running. */
    void takeUpNewEngine() noexcept;
    /** Audio thread: hands an engine back for freeing; false when the queue is full. */
    bool retire (Engine* engine) noexcept;
    void processPiece (juce::AudioBuffer<float>& buffer, int channels, int start, int n) noexcept;

    /** Serialises the loading threads and preparation: the spec, the kept response, the
        published slot's replacement and the freeing of retired engines. Never the audio thread's. */
    std::mutex buildLock;
    juce::dsp::ProcessSpec spec { 0.0, 0, 2 };
    /** The last response handed over, kept to build engines for a new block size. */
    juce::AudioBuffer<float> keptResponse;
    double keptRate = 0.0;

    /** Built and prepared, waiting for the audio thread. */
    std::atomic<Engine*> published { nullptr };
    // Audio thread: the engine playing and, during a crossfade, the one fading out (null
    // stands for passing the input through).
    Engine* current = nullptr;
    Engine* previous = nullptr;
    int fadeLength = 0, fadePosition = 0;
    bool fading = false;
    juce::AudioBuffer<float> fadeBuffer;

    /** Engines the audio thread let go of, waiting to be freed by the loading side. */
    static constexpr int retiredCapacity = 16;
    juce::AbstractFifo retiredFifo { retiredCapacity };
    std::array<Engine*, retiredCapacity> retiredSlots {};

    std::atomic<bool> clearRequested { false };

    /** Guards impulseFile; the audio thread never takes it. */
    juce::CriticalSection fileLock;
    juce::String impulseFile;
    std::atomic<int> loadCount { 0 }, responseLength { 0 };
    std::atomic<double> preparedRate { 0.0 };
    int pieceCapacity = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConvolutionProcessor)
};
