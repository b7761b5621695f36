#pragma once

#include "effects/dynamics/EnvFollowerProcessor.h"
#include "effects/filters/AutoFilter.h"
#include "framework/InternalPlugin.h"

#include <array>

/** The "MadMod" effect (type 20): an envelope-driven filter. A nested envelope follower turns
    the input's level into an envelope (0..1) once per block; the envelope opens or closes the
    nested auto filter's cutoff and, each by its own signed depth, moves the dry/wet mix, the
    resonance and the rate and depth of the filter's LFO. The unit's "Mix" is the filter's.
    A new unit is bypassed and in track mode (the envelope skips its decay stage).

    Threads: the block runs on the audio thread and writes the modulated parameters there
    through their modulation offsets (never a non-finite value). The members are prepared for the
    host's block length; longer blocks run in pieces. The mode reaction may run on any thread: it sets
    atomics and names and posts change messages. */
class MadModProcessor : public InternalPlugin
{
public:
    static constexpr INTERNAL_PLUGIN_TYPE typeCode = 20;

    enum ParamIndex
    {
        mixIndex = 0,
        modeIndex,
        thresholdIndex,
        attackIndex,
        decayIndex,
        sustainIndex,
        releaseIndex,
        attackSlopeIndex,
        releaseSlopeIndex,
        mixModIndex,
        freqModIndex,
        resModIndex,
        lfoFreqModIndex,
        lfoAmpModIndex,
        baseIndex,
        resIndex,
        lfoFreqIndex,
        lfoAmpIndex,
        lfoSkewIndex,
        lfoPhaseIndex
    };

    /** Piece length before the first prepare. */
    static constexpr int initialBufferLength = 512;
    /** Skew of the cutoff after a load: mid travel near 644 Hz. */
    static constexpr float baseSkew = 0.2f;
    /** An envelope-scaled cutoff push smaller than this leaves the cutoff exactly alone. */
    static constexpr float cutoffGate = 0.00001f;

    MadModProcessor();
    ~MadModProcessor() override;

    const juce::String getName() const override { return "MadMod"; }
    void releaseResources() override {}
    bool hasEditor() const override { return true; }
    void* getPlatformSpecificData() override { return nullptr; }
    /** A null head is ignored; another one goes to the follower and the filter (and its members). */
    void setPlayHead (juce::AudioPlayHead* head) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void parameterValueChanged (int index, float normalisedValue) override;
    juce::Component* createNativeUI() override;
    /** The filter's and then the follower's unit trees, as children "AutoFilter" and "EnvelopeFollower". */
    void saveScene (juce::ValueTree tree) override;
    /** Loads the members' trees, then restores the ranges, skews and units the members' own
        loads may have replaced. A loaded "Threshold" keeps its value. */
    void loadScene (juce::ValueTree tree) override;
    void forEachMember (const std::function<void (InternalPlugin&)>& visit) override { visit (filter); visit (follower); }

    /** The envelope the last block used (0..1). */
    float getEnvelope() const noexcept { return envelope; }

    EnvFollowerProcessor follower;
    AutoFilterProcessor filter;

private:
    /** Renames the mode parameter on the message thread for a change made elsewhere. */
    struct ModeNamer : juce::AsyncUpdater
    {
        explicit ModeNamer (MadModProcessor& u) : unit (u) {}
        void handleAsyncUpdate() override { unit.nameMode(); }
        MadModProcessor& unit;
    };

    void applyMode (bool trigger);
    void nameMode();
    void processPiece (juce::AudioBuffer<float>& buffer, int start, int n, juce::MidiBuffer& midi) noexcept;
    /** Moves one modulated target to the envelope at its depth and advances it over the piece.
        `resting` marks a target whose modulation this unit ended at an offset of 0. */
    void modulate (MidiParam& p, bool& resting, int n) noexcept;

    juce::MidiBuffer noMidi;
    int preparedLength = initialBufferLength;
    float envelope = 0.0f;
    /** Per modulated target (mix, res, LFO rate, LFO depth): see modulate(). Audio thread. */
    std::array<bool, 4> restingAtZero {};
    ModeNamer modeNamer { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MadModProcessor)
};
