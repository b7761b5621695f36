#pragma once

#include "effects/filters/FFTProcessor.h"
#include "framework/AudioNode.h"
#include "framework/MySharedData.h"
#include "processor/TimecodeReader.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <vector>

class MidiParam;
class Turntable;

/** The timecode input of a deck: takes a stereo pair of the vinyl input, applies its input gain,
    meters it and lets
    its TimecodeReader measure the record's speed for every sample of the block.

    Its controls (save scope: settings) set the reader up; they reach it through change
    messages on the message thread, so until one changes the reader keeps its own initial
    settings. The block step runs on the audio thread and only try-locks the adaptor's lock:
    while the set-up panel or the settings loader holds it, the block is not decoded. */
class VinylAdaptor : public juce::DeletedAtShutdown, public juce::ChangeBroadcaster, public juce::ChangeListener
{
public:
    /** owner is the deck whose speed the adaptor steers; null for an adaptor on its own. */
    explicit VinylAdaptor (Turntable* owner = nullptr);
    ~VinylAdaptor() override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** The deck's preparation; a sample rate of 0 is taken as 44100. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** Switches the decoder to a timecode type (0 "none" switches it off); any thread but audio. */
    void setTimecodeType (int type);

    /** Block step: learns MIDI for its controls, copies the timecode pair out of input (zeros
        when the input lacks a pair) and decodes it into readerSpeeds. Audio thread. */
    void processBlock (const juce::AudioBuffer<float>& input, juce::MidiBuffer& midi);

    /** The first channel of the timecode pair in an input of `channels` channels: the chosen one
        (inputChannel) while the input holds it whole, else the first pair. */
    static int pairIn (int chosenFirst, int channels) noexcept
    {
        return chosenFirst + 1 >= channels && channels >= 2 ? 0 : chosenFirst;
    }

    /** True when the last block was decoded: readerSpeeds then holds one factor per sample. */
    bool hasSpeeds() const noexcept { return decodedLastBlock; }

    //==============================================================================
    std::unique_ptr<TimecodeReader> timecodeReader;
    /** Spectrum of the timecode input for the set-up panel; prepared with the deck, fed by the panel. */
    FFTProcessor analyser;
    Turntable* deck = nullptr;
    juce::SharedResourcePointer<MySharedData> sharedData;
    /** Guards the reader's type and the pair choice against the set-up panel and the settings. */
    juce::CriticalSection lock;
    std::vector<float> readerSpeeds; // the last decoded block's speed factors
    std::vector<float> speedCopy;    // the deck speed engine's copy of readerSpeeds
    std::atomic<int> preparedRate { 0 };

    std::unique_ptr<MidiParam> bend, cutoff, sharpness, rmsSize, avgSize, threshold, freq, bw;

    /** Input gain and meters of the timecode pair. */
    AudioNode inputNode;
    float inputPeaks[2] {};
    std::atomic<int> inputChannel { 0 };
    juce::Value panelValue; // kept for the set-up panel
    std::atomic<bool> useNoiseF { true };
    std::atomic<bool> useControlFilter { true };
    std::atomic<bool> enabled { true };

private:
    MidiParam* makeParam (const char* name, juce::NormalisableRange<float> range, const char* units,
                          float value, float resetPosition);
    void updateFromParam (juce::ChangeBroadcaster* source);

    juce::AudioBuffer<float> pair; // the timecode pair of the block
    std::vector<float> spareSpeeds; // output of blocks longer than announced
    bool decodedLastBlock = false;

    JUCE_DECLARE_NON_COPYABLE (VinylAdaptor)
};
