#pragma once

#include "framework/InternalPlugin.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>

/** "Impulse Tester": convolves its stereo block with an impulse response read from an audio
    file. No type code; the convolution reverb owns one as its wet path and hands it files.

    Until a file has been taken the engine holds a single 1.0, so the unit passes its input.
    The engine is JUCE's zero-latency partitioned convolution; a new response is prepared on
    JUCE's loader thread and swapped in by the engine itself, so the previous one plays until
    then and the audio thread never waits for a file.

    Files are decoded by the caller's thread (the message thread or a load worker, never the
    audio thread) and checked first: an undecodable, empty or all but silent file, or one that
    claims a rate of 0, changes nothing. At most the file's first maxImpulseSeconds are used,
    counted in the file's own time, whatever the processing rate and also before the first
    prepare. A block with a non-finite sample anywhere comes out silent and clears the engine. */
class ConvolutionProcessor : public InternalPlugin
{
public:
    /** Longest impulse response taken from a file. */
    static constexpr double maxImpulseSeconds = 4.0;
    /** A response whose peak is below this (-80 dB) counts as silent and is refused. */
    static constexpr float silentPeak = 1.0e-4f;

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
        returns false. Not for the audio thread. */
    bool loadImpulseFromFile (const juce::File& file);

    /** The file last handed to the engine (full path), empty before and after reset. Any thread. */
    juce::String getImpulseFile() const;

    /** Responses handed to the engine so far. */
    int getLoadCount() const noexcept { return loadCount.load(); }

    /** Decodes at most maxImpulseSeconds of a file into `response` and tells its rate; false for
        anything that cannot serve as a response (see the class note). */
    static bool readImpulse (const juce::File& file, juce::AudioBuffer<float>& response, double& fileRate);

    /** A response at another rate (windowed-sinc interpolation). */
    static juce::AudioBuffer<float> resample (const juce::AudioBuffer<float>& response, double from, double to);

    /** Clears the engine's running state from the audio thread (a block with a bad sample);
        skipped while another thread is handing the engine a response. */
    void clearEngineState() noexcept;

    juce::dsp::Convolution convolution;
    /** Whole-number rate of the last prepare; 0 before it. */
    std::atomic<int> lastSampleRate { 0 };

private:
    void setImpulseFile (const juce::String& path);

    /** The engine's own hand-over of a new response is not safe against a block running at the
        same moment, so other threads hold this while they call the engine; the audio thread
        only tries it, and a block that finds it held (a few microseconds of a load) comes out
        silent rather than wait. */
    juce::SpinLock engineLock;
    /** Guards impulseFile; the audio thread never takes it. */
    juce::CriticalSection fileLock;
    juce::String impulseFile;
    std::atomic<int> loadCount { 0 };
    std::atomic<double> preparedRate { 0.0 };
    int pieceCapacity = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConvolutionProcessor)
};
