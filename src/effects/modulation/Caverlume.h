#pragma once

#include "effects/dynamics/CompressorProcessor.h"
#include "effects/filters/MultiBandEQProcessor.h"
#include "effects/modulation/FIRImpulseFilter.h"
#include "effects/modulation/PreDelayRing.h"
#include "framework/InternalPlugin.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>

/** "Caverlume" (type 36), the convolution reverb: a copy of the input runs through the
    convolution unit, a pre-delay, a three-band EQ and a compressor, is mixed with the input, and
    the sum passes the "Out" gain and a cubic soft clip. Its impulse responses travel as the asset
    of its presets (audio clips of the pack "Caverlume"); a user may load an own file, which makes
    the state a new preset whose file is uploaded once when the preset is saved.

    Threads: the block runs on the audio thread and allocates nothing (blocks longer than prepared
    run in pieces). Files are read by the convolution unit on the calling thread (scene loads on
    the load/save worker, the editor on the message thread). `outputLevels` and
    `feedbackDetected` are atomics the editor reads; the editor's click clears the flag. A block
    with a non-finite sample in or out comes out silent and clears the engine, the ring and the
    inner units, so the next block is clean. */
class CaverlumeProcessor : public InternalPlugin
{
public:
    static constexpr INTERNAL_PLUGIN_TYPE typeCode = 36;

    enum ParamIndex { mixIndex = 0, pushIndex, preDelayIndex, hiIndex, midHiIndex, midIndex, loIndex, outIndex, numParams };

    static constexpr float maxPreDelayMs = 200.0f;
    static constexpr double ringSeconds = 0.5;
    /** Longer than the three-band equaliser rings at any setting. */
    static constexpr double equaliserRingSeconds = 0.5;
    static constexpr float defaultMix = 0.85f;
    /** Output RMS (channel 0) above this, held for feedbackSeconds of consecutive blocks, raises
        `feedbackDetected`; a quieter block starts the count again. */
    static constexpr double feedbackRms = 1.0, feedbackSeconds = 1.0;
    /** Share of the new level a falling meter takes per block. */
    static constexpr float meterFall = 0.1f;

    /** The pack its impulse responses belong to, the factory preset and its response. */
    static constexpr const char* packName = "Caverlume";
    static constexpr const char* factoryPresetName = "Caverlume Hall";
    /** The factory response's link; it resolves below the downloads folder. */
    static juce::URL factoryImpulseURL();

    CaverlumeProcessor();
    ~CaverlumeProcessor() override;

    const juce::String getName() const override { return "Caverlume"; }
    void releaseResources() override {}
    bool hasEditor() const override { return true; }
    void* getPlatformSpecificData() override { return nullptr; }
    /** A null head is ignored; another one is kept here and in every inner unit. */
    void setPlayHead (juce::AudioPlayHead* head) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    /** The response's length, the longest pre-delay, the equaliser's ringing and the
        compressor's own tail. */
    double getSilentTailSeconds() const override;
    void processSilentBlock (int numSamples) override { compressor.processSilentBlock (numSamples); }
    juce::Component* createNativeUI() override;
    /** "convFile" (the file playing, when it exists) and the EQ's unit tree. */
    void saveScene (juce::ValueTree tree) override;
    /** Takes the response from the preset's asset file (never from "convFile"). */
    void loadScene (juce::ValueTree tree) override;
    void forEachMember (const std::function<void (InternalPlugin&)>& visit) override { visit (eq); }
    /** Uploads the response file the user loaded, once per file; never a downloaded asset. A
        valid answer becomes the preset's asset. Blocks the calling thread for the upload. */
    void uploadAssets (bool isAdmin) override;
    void uploadAssetsTelling (bool isAdmin, AssetUploadOutcome outcome) override;
    /** An asset that arrives after the scene that wanted it is loaded then, read off the message
        thread. */
    void API_DownloadFinished (API_Adaptor::Response response) override;

    /** The user's own response file: loads it and makes the state a new, unsaved preset named
        after the file (message thread). False, changing nothing, when the file cannot serve:
        the user is told which file and why, and the preset keeps its name and state. */
    bool loadOwnImpulse (const juce::File& file);
    /** As loadOwnImpulse, the file read and converted to the processing rate on a worker of
        the unit's own, so the message thread never waits for it: the preset becomes the new one
        (or the user is told why not) on the message thread afterwards, and `done` hears
        whether the file was taken. Files chosen one after another are taken in that order. */
    void loadOwnImpulseInBackground (const juce::File& file, std::function<void (bool taken)> done = {});
    /** Own files handed to loadOwnImpulseInBackground whose outcome has reached the message
        thread, taken or refused. Any thread. */
    int getOwnFilesSettled() const noexcept { return ownFilesSettled.load(); }
    /** The own response file waiting for its upload; empty when there is none. */
    juce::String getOwnImpulseFile() const;

    /** Writes the factory response and preset where they are missing. */
    void installFactoryContent();

    MultiBandEQProcessor eq;
    CompressorProcessor compressor;
    ConvolutionProcessor convolution;

    std::array<std::atomic<float>, 2> outputLevels {};
    std::atomic<bool> feedbackDetected { false };

    int getRingLength() const noexcept { return preDelayRing.length(); }

private:
    void processPiece (juce::AudioBuffer<float>& buffer, int start, int n, juce::MidiBuffer& midi) noexcept;
    void updateMetersAndGuard (const juce::AudioBuffer<float>& buffer) noexcept;
    void resetState() noexcept;
    void writeFactoryPreset (const juce::File& presetFile);
    /** The state becomes a new preset named after an own response file just taken. */
    void takeOwnImpulse (const juce::File& file);

    /** Runs a job that reads a response file, one at a time in the order given, off the
        message thread. */
    void readResponseFile (std::function<void()> job);
    /** Reads the user's own files and late assets (made on first use). */
    std::unique_ptr<juce::ThreadPool> responseReader;
    std::atomic<int> ownFilesSettled { 0 };

    juce::AudioBuffer<float> wetCopy;
    PreDelayRing preDelayRing;
    int pieceCapacity = 0;
    double rate = 44100.0;
    /** Samples of consecutive loud blocks (the feedback guard's count). */
    juce::int64 loudSamples = 0;
    /** Gains of the previous piece, ramped from. */
    float previousDry = -1.0f, previousWet = 0.0f, previousOut = -1.0f;
    juce::MidiBuffer noMidi;

    /** Guards the two file names below; the audio thread never takes it. */
    juce::CriticalSection fileLock;
    juce::String ownImpulseFile, awaitedAsset;
    juce::StringArray uploadedFiles;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CaverlumeProcessor)
};
