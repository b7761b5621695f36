#pragma once

#include "effects/dynamics/ProbabilitySequencer.h"
#include "effects/filters/AutoFilter.h"
#include "framework/InternalPlugin.h"
#include "framework/MeasureEnvelope.h"
#include "framework/MeasureRing.h"
#include "framework/SkipFader.h"

#include <array>
#include <atomic>

/** A tempo-synced stutter on the sixteen steps of the host measure. The last measure of input is
    kept in a ring written in phase with the host. At every sixteenth boundary a draw against the
    step's chance decides whether the step just recorded is replayed: a set number of passes over a
    slice of the ring, each quieter than the last, possibly reversed and transposed, the
    transposition gliding back toward normal speed. The replays run through the unit's band-pass,
    get their own level and pan, and are added to the dry input.

    Jumps of the read position (a trigger during a replay, a new pass) hand the old read to a skip
    fader and fade the new one in over a millisecond, so replays never click.

    Threads: everything runs on the audio thread and allocates nothing after preparation (blocks
    longer than prepared run in pieces; the ring grows off the audio thread). Displays read the
    slice, the read position, the levels and the ring's envelope (never the ring) as atomics. */
class GlitchProcessor : public InternalPlugin
{
public:
    static constexpr INTERNAL_PLUGIN_TYPE typeCode = 11;
    /** A draw never reaches 1, so a chance of 1 always fires. */
    static constexpr float highestDraw = 0.9999999f;
    /** The new read of a jump fades in over this long (seconds). */
    static constexpr double jumpFadeSeconds = 0.001;

    enum ParamIndex
    {
        enabledIndex = 0, dryIndex, wetIndex, lengthIndex, repeatsIndex, decayIndex, panIndex, reverseIndex,
        pitchChanceIndex, pitchShiftIndex, pitchRampIndex, filterFirstIndex, numParams = filterFirstIndex + 8
    };

    GlitchProcessor();
    ~GlitchProcessor() override;

    const juce::String getName() const override { return "Glitch Machine"; }
    void releaseResources() override {}
    bool hasEditor() const override { return true; }
    void* getPlatformSpecificData() override { return nullptr; }
    double getTailLengthSeconds() const override;
    void setPlayHead (juce::AudioPlayHead* head) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;
    void forEachMember (const std::function<void (InternalPlugin&)>& visit) override { visit (filter); }

    /** The host measure in samples for the shared position and rate (held at a minute). */
    int hostMeasureLength() const;

    /** The glitch's band-pass, run on the replays only. */
    AutoFilterProcessor filter;
    ProbabilitySequencer sequencer;
    /** The replays' own level stage; only its "Pan" is a parameter of the unit. */
    AudioNode wetNode;
    /** Decides the reverse and pitch draws of a trigger. */
    juce::Random glitchRandom;

    //==============================================================================
    // For displays (any thread).
    MeasureEnvelope envelope;
    std::atomic<int> sliceStart { 0 }, sliceEnd { 0 };
    /** Read position in ring samples. */
    std::atomic<double> readPosition { 0.0 };
    /** The step playing, -1 when none. */
    std::atomic<int> activeStep { -1 };
    /** Meters: wet left, wet right, dry left, dry right. */
    std::array<std::atomic<float>, 4> levels {};
    /** The ring's length (its measure), for displays. */
    int getRingLength() const noexcept { return ring.getLength(); }

    // Audio thread state, readable by tests after a block.
    int repeatCounter = 0;
    float rate = 1.0f, pitchRatio = 1.0f;

private:
    struct BlockSettings;

    void processPiece (juce::AudioBuffer<float>& piece, double phase, int measure, int quarterStep, const BlockSettings& s);
    void trigger (int step, int measure, int sampleIndex, const BlockSettings& s);
    void startPass() noexcept;
    float passGain (const BlockSettings& s) const noexcept;
    void meter (int first, const juce::AudioBuffer<float>& buffer, int channels) noexcept;
    void applySettingsOfTheTable();

    // A new tempo empties the ring: it swaps in a spare silenced over the blocks before.
    MeasureRing ring { 2, MeasureRing::Spare::kept };
    SkipFader fader;
    juce::AudioBuffer<float> wet;
    juce::MidiBuffer noMidi;
    int pieceCapacity = 0;
    bool ringReady = false;
    float previousDry = 0.0f, previousWet = 0.0f;
    double position = 0.0;
    /** Ring samples the current pass has covered, and how many it covers in all. */
    double travelled = 0.0, passSpan = 0.0;
    int fadeInLength = 1, fadeInDone = 0;
    /** The block being processed: where the piece starts in it, its length, and the rate the
        glide starts from at sample blockRampOrigin. */
    int blockStart = 0, blockLength = 1, blockRampOrigin = 0;
    float blockRate = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlitchProcessor)
};
