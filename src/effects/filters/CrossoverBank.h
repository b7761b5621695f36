#pragma once

#include "realtime/Biquad.h"
#include "realtime/LinearRamp.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

/** The crossover sections of the band equalisers: the layer's second-order low- and high-pass
    sections, designed and run in double precision. Low crossovers at high rates put the poles
    so close to 1 that single-precision coefficients move the response (a 20 Hz section at
    384 kHz by more than a decibel). */
namespace CrossoverSections
{
using Section = BiquadCoefficients;

/** Crossovers are held below this share of the rate: higher up, a low graphic-equaliser Q
    puts the bilinear sections' poles outside the unit circle. */
constexpr double maxCrossoverShare = 0.45;
/** Damping of a second-order Butterworth section (Q = 1 / sqrt 2). */
constexpr float butterworthDamping = 1.41421356f;

/** Low-pass at fc with damping d (1 / Q); the identity for an unusable rate. */
Section lowPass (double sampleRate, float fc, float damping) noexcept;
/** High-pass at fc with damping d. */
Section highPass (double sampleRate, float fc, float damping) noexcept;

/** One section with its state, transposed direct form II in double precision. */
struct Filter : TransposedBiquad
{
    /** Runs a channel in place. State values within snapThreshold of zero are snapped to
        zero afterwards, so a fading tail never turns denormal. */
    void process (float* samples, int numSamples) noexcept;

    static constexpr double snapThreshold = 1.0e-8;
};
} // namespace CrossoverSections

/** One band of a band equaliser: up to four filters, each optional,

        slot 0  low-pass at the band's upper edge, left
        slot 1  low-pass at the band's upper edge, right
        slot 2  high-pass at the band's lower edge, left
        slot 3  high-pass at the band's lower edge, right

    and the linear ramp of the band's gain. Nothing here allocates. */
class CrossoverBand
{
public:
    enum Slot { lowPassLeft = 0, lowPassRight = 1, highPassLeft = 2, highPassRight = 3, numSlots = 4 };
    using Filter = CrossoverSections::Filter;

    /** The filter in a slot, or null. */
    const Filter* getFilter (int slot) const noexcept { return present[(size_t) slot] ? &slots[(size_t) slot] : nullptr; }

    /** Puts a filter with cleared state in the slot. */
    void replaceFilter (int slot, const CrossoverSections::Section& section) noexcept;
    /** A slot's filter takes new coefficients and keeps its state; an empty slot gets a filter
        with cleared state. */
    void setCoefficients (int slot, const CrossoverSections::Section& section) noexcept;

    /** Runs one channel (0 or 1) in place: its low-pass slot, then its high-pass slot. */
    void processChannel (int channel, float* samples, int numSamples) noexcept;
    /** Clears every filter's state. */
    void resetFilters() noexcept;

    /** Start and end gain of a stretch of samples. */
    struct GainSpan
    {
        float start = 0.0f, end = 0.0f;
        /** Samples the gain takes from start to end; it stays at end for the rest. */
        int rampSamples = 0;
        bool isSilent() const noexcept { return start == 0.0f && end == 0.0f; }
    };
    /** Moves the gain's target (a change starts a ramp) and advances it by numSamples. */
    GainSpan advanceGain (float target, int numSamples) noexcept;

    LinearRamp gain;

private:
    std::array<Filter, numSlots> slots {};
    std::array<bool, numSlots> present {};
};

/** Splits a stereo signal into bands through their filters and adds the bands back together
    with their ramped gains. Every band filters the unprocessed input.

    prepare() sizes the work buffers; process() never allocates and runs blocks longer than the
    prepared length in pieces. A mono block runs channel 0 only. A stretch whose result is not a
    finite number comes out silent and clears every filter, so the next block starts clean. */
class CrossoverBank
{
public:
    explicit CrossoverBank (int numBands);

    int getNumBands() const noexcept { return (int) bands.size(); }
    CrossoverBand& getBand (int index) noexcept { return bands[(size_t) index]; }
    const CrossoverBand& getBand (int index) const noexcept { return bands[(size_t) index]; }

    /** Sizes the work buffers for pieces of maxBlockSize and gives every gain a ramp of
        rampSamples; each gain jumps to its target. */
    void prepare (int maxBlockSize, int rampSamples);
    /** Every gain jumps to its target and keeps ramps of rampSamples. */
    void rearmGains (int rampSamples) noexcept;
    int getRampSamples() const noexcept { return rampSamples; }

    /** Crossover c joins band c (its low-pass) and band c + 1 (its high-pass): filters with
        cleared state. */
    void replaceCrossover (int crossover, const CrossoverSections::Section& lowPass, const CrossoverSections::Section& highPass);
    /** The same, keeping the filters' state (cleared only in slots that were empty). */
    void setCrossover (int crossover, const CrossoverSections::Section& lowPass, const CrossoverSections::Section& highPass);

    /** Equalises channels 0 and 1 of the buffer in place towards the band gain targets (one
        per band). Channels beyond the second are cleared when clearExtraChannels is set, else
        left alone. Returns false when the block came out silent for not being finite. */
    bool process (juce::AudioBuffer<float>& buffer, const float* targets, bool clearExtraChannels) noexcept;

    /** Clears every filter's state. */
    void resetFilters() noexcept;

private:
    using SlotWriter = void (CrossoverBand::*) (int, const CrossoverSections::Section&);
    void installCrossover (int crossover, const CrossoverSections::Section& lowPass,
                           const CrossoverSections::Section& highPass, SlotWriter write);
    bool processPiece (juce::AudioBuffer<float>& buffer, int start, int numSamples, int numChannels, const float* targets) noexcept;

    std::vector<CrossoverBand> bands;
    juce::AudioBuffer<float> work, sum;
    int pieceLength = 0;
    int rampSamples = 0;
};
