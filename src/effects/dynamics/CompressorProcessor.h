#pragma once

#include "effects/dynamics/CompressorDetector.h"
#include "effects/dynamics/DynamicsGainComputer.h"
#include "effects/dynamics/LookaheadRing.h"
#include "effects/filters/AutoFilter.h"
#include "framework/InternalPlugin.h"
#include "realtime/LockFreeQueue.h"
#include "realtime/LinearRamp.h"

#include <array>
#include <atomic>
#include <vector>

/** A stereo compressor: pre-gain, optional sidechain (channels 3 and 4), a detector signal that
    is linked left/right or mid/side and runs through an equaliser, an RMS or peak detector with
    optional feedback and automatic release, a four-mode gain computer with a soft knee, a
    lookahead delay, manual or automatic make-up, three output shapers and an audition of the
    detector. It publishes levels, level histories and its transfer curve for its editor.

    Other units embed it by value (the limiter's three stages) and run it through the unit
    block routine after setting its parameters and `compressorMode`. */
class CompressorProcessor : public InternalPlugin
{
public:
    static constexpr INTERNAL_PLUGIN_TYPE typeCode = 37;

    enum ParamIndex
    {
        preGainIndex = 0, thresholdIndex, ratioIndex, attackIndex, releaseIndex, kneeIndex,
        lookaheadIndex, windowIndex, postGainIndex, autoMakeupIndex, sidechainIndex,
        midSideModeIndex, stereoLinkIndex, autoReleaseIndex, feedbackIndex, usePeakIndex,
        softClipIndex, saturationIndex, tanhIndex, filterEnabledIndex, filterFreqIndex,
        filterResIndex, mixIndex, numParams
    };

    /** Slots of each level history queue; a new queue holds half of them at the floor. */
    static constexpr int historySlots = 1000;
    static constexpr int historyPrefill = 500;
    /** Level histories are in dB, never below this. */
    static constexpr float historyFloorDb = -100.0f;

    CompressorProcessor();
    ~CompressorProcessor() override;

    const juce::String getName() const override { return "Compressor"; }
    void releaseResources() override {}
    bool hasEditor() const override { return true; }
    void* getPlatformSpecificData() override { return nullptr; }
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;
    /** Hands the play head to the detector filter too; a null one is ignored. */
    void setPlayHead (juce::AudioPlayHead* playHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    /** Forgets every running level and the lookahead (on the thread that runs the blocks). */
    void reset() override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void parameterValueChanged (int index, float value) override;
    void refreshOnMessageThread() override;
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;

    /** The gain change in dB for a linear level at the current Threshold, Ratio, Knee and
        mode (positive lowers the level). Safe on any thread. */
    float getGainTargetFor (float level) const;

    /** Rebuilds `gainCurve` when it is out of date; message thread. */
    void rebuildGainCurve();

    /** The gain computer the parameters describe right now. */
    DynamicsGainComputer currentGainComputer() const;

    /** Its detector's attack and release, the lookahead and the make-up ramp: after that long
        in silence nothing of the last sound is left to hear or see. */
    double getSilentTailSeconds() const override;
    /** At rest the history goes on scrolling while the transport plays, with the levels it
        settled at. */
    void processSilentBlock (int numSamples) override;

    /** Attack or Release in ms: a value in measures ("meas") is converted at the shared play
        position's tempo and metre (120 bpm, 4/4 when it has none). */
    float timeParamMs (int index) const;

    //==============================================================================
    /** The equaliser of the detector signal; it never sweeps. */
    AutoFilterProcessor detectorFilter;

    /** Modes, routing and audition: written by owners and editors, read once per block. */
    std::atomic<int> compressorMode { DynamicsGainComputer::compressDown };
    std::atomic<bool> useMidSideMode { false };
    std::atomic<int> midCompBy { 0 }, sideCompBy { 2 };
    std::atomic<bool> auditionDetector { false };
    /** History points per second (the editor keeps it between 100 and 2000). */
    std::atomic<float> historyRate { 200.0f };
    /** Set with a mode change: the transfer curve is out of date. */
    std::atomic<bool> gainCurveDirty { true };

    /** Published levels (linear), written once per block. */
    std::array<std::atomic<float>, 2> detectorEnvelope {};
    std::atomic<float> inputLevel { 0.0f }, outputLevel { 0.0f }, shaperLevelChange { 0.0f };

    /** Level histories per detector channel, in dB; the audio thread writes, one view reads. */
    LockFreeQueue inputHistory[2], outputHistory[2], gainHistory[2];

    /** The transfer curve (100 x 60 box) and the knee it was drawn with; message thread. */
    juce::Path gainCurve;
    float currentKnee = 0.0f;

    //==============================================================================
    // Audio-thread state, readable by tests after a block.
    float cachedThreshold = 0.0f, cachedSlope = 0.0f, cachedAttackMs = 0.0f, cachedReleaseMs = 0.0f,
          cachedLookaheadMs = 0.0f, cachedWindow = 16.0f;
    std::array<float, 2> detectorInputRms {};
    std::array<CompressorDetector, 2> detectors;
    std::array<int, 2> historyCounter {};
    /** The last history point per channel (linear level and gain), repeated while at rest. */
    std::array<float, 2> lastHistoryRms {}, lastHistoryGain { 1.0f, 1.0f };
    float lastPreGain = 0.0f;
    std::array<LinearRamp, 2> makeupGain;
    LookaheadRing lookaheadBuffer;

private:
    struct BlockSettings;

    BlockSettings readSettings();
    const DetectorGainKernel& gainKernelFor (const DynamicsGainComputer& computer);
    void processPiece (juce::AudioBuffer<float>& piece, juce::MidiBuffer& midi, const BlockSettings& s);
    void buildDetectorSignal (const juce::AudioBuffer<float>& piece, int base, const BlockSettings& s);
    void runDetectors (int numSamples, const BlockSettings& s);
    void runOpenDetectors (int numSamples, const BlockSettings& s, const std::array<CompressorDetector::Tracks, 2>& tracks);
    void runFeedbackDetectors (int numSamples, const BlockSettings& s, const std::array<CompressorDetector::Tracks, 2>& tracks);
    void pushHistoryPoints (int channel, int numSamples, int interval, bool playing);
    void pushHistory (int channel, float rms, float gain);
    void applyGains (juce::AudioBuffer<float>& piece, const BlockSettings& s);
    void applyMakeup (juce::AudioBuffer<float>& piece, int base, const BlockSettings& s);
    void applyShapers (juce::AudioBuffer<float>& piece, const BlockSettings& s);
    void sanitise (juce::AudioBuffer<float>& piece);
    void resetDetectorState();
    void updateLatency();
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void refreshShaperFlags();

    /** Longest piece a block is processed in (prepared block size, and room in the ring). */
    int pieceCapacity = 0;
    juce::AudioBuffer<float> detectorBuffer;
    std::array<std::vector<float>, 2> gainTrack;
    /** Per-sample peak follower and RMS level of each detector channel in the current piece. */
    std::array<std::vector<float>, 2> peakTrack, rmsTrack;
    juce::MidiBuffer noMidi;
    std::array<std::atomic<bool>, 3> shaperEnabled {};
    /** The gain kernel of the latest block and the curve it was built from. Audio thread. */
    DynamicsGainComputer kernelSource;
    DetectorGainKernel kernel;
    bool kernelBuilt = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompressorProcessor)
};
