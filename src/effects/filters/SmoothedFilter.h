#pragma once

#include "effects/filters/FilterDesign.h"
#include "effects/filters/TrapezoidalSection.h"

#include <vector>

/** A design of the table running over a fixed number of channels, in double precision, whose
    parameter changes glide: a new parameter set is reached over `glideSamples` samples (frequencies,
    Q, bandwidths and slopes geometrically, gains and the rest linearly), so knob moves and
    modulation do not click. Sets given before any audio has run (after construction or a reset)
    apply at once, and so does a set with another order or sample rate (those cannot glide).

    Not thread-safe: one thread (normally the audio thread) owns it. Build and configure it
    elsewhere, then hand it over whole (`RealtimeHandover`); send later parameter changes through
    a `FilterParamMailbox`. process() never allocates.

    A block that puts a non-finite value into the state comes out silent, and the state is
    cleared, so the next block starts clean. */
class SmoothedFilter
{
public:
    /** Samples a parameter change takes to arrive. */
    static constexpr int defaultGlideSamples = 1024;
    /** Unit of the stretches between redesigns while gliding. */
    static constexpr int glideStep = 16;
    /** Shortest stretch between two redesigns of a glide: a 24 dB step still moves under 1 dB
        per redesign, and the trigonometry stays off the per-sample path. */
    static constexpr int finestStride = 2 * glideStep;
    /** Largest move between two redesigns of a glide: a quarter of a semitone for values that
        glide geometrically (frequencies, Qs, bandwidths, slopes), a quarter of a decibel (or unit)
        for the rest. A glide redesigns as seldom as that allows, and never more often than every
        finestStride samples: a small knob move or a slow sweep costs a redesign a block or fewer. */
    static constexpr double largestGeometricStep = 0.69314718055994531 / 48.0, largestLinearStep = 0.25;

    /** glideSamples 0 applies every set at once. */
    SmoothedFilter (const FilterDesignSpec& spec, int numChannels, int glideSamples = defaultGlideSamples);

    const FilterDesignSpec& getSpec() const noexcept { return design.getSpec(); }
    int getNumChannels() const noexcept { return (int) states.size(); }
    int getGlideSamples() const noexcept { return glideSamples; }

    /** The design running now (part way along a glide, the current step of it). */
    const FilterDesign& getDesign() const noexcept { return design; }
    /** The set the filter is gliding to (or has reached). */
    const FilterParamValues& getTargetParams() const noexcept { return target; }
    bool isGliding() const noexcept { return remaining > 0; }

    /** Starts a glide to the set (each value clamped to its kind's range). */
    void setParams (const FilterParamValues& values) noexcept;
    /** Starts a glide with one position changed. */
    void setParam (int index, double value) noexcept;
    /** Starts a glide to the defaults plus every kind the other design shares. */
    void copyParamsFrom (const FilterDesign& other) noexcept;

    /** Filters numSamples of each of getNumChannels() channels in place. */
    void process (int numSamples, float* const* channels) noexcept;
    /** Clears the state and ends any glide at its target. */
    void reset() noexcept;

    /** Complex response of the running design at a share of the sample rate. */
    std::complex<double> response (double normalisedFrequency) const noexcept { return design.response (normalisedFrequency); }

private:
    void stepGlide (int samples) noexcept;
    /** Runs two stretches of stride samples from start: the design at the end of the second,
        and for the first the mean of the sections before and after. */
    void blendedStretches (float* const* channels, int start) noexcept;
    void processChunk (const SectionCascade& cascade, float* const* channels, int start, int count) noexcept;
    using ChannelState = std::array<TrapezoidalState, maxCascadeSections>;
    void processPair (int numSections, ChannelState& left, ChannelState& right, float* l, float* r, int count) noexcept;
    void processSingle (int numSections, ChannelState& state, float* x, int count) noexcept;
    bool stateIsFinite() const noexcept;
    void clearState() noexcept;

    /** How a position moves along a glide. */
    enum class Glide : unsigned char
    {
        rest,      ///< start and target agree
        linear,    ///< start + span * t
        geometric  ///< start * exp (span * t), span the logarithm of target / start
    };

    FilterDesign design;
    FilterParamValues start {}, target {};
    /** Per position, what the glide adds (see Glide); worked out once per glide, so a step pays
        one exponential per moving frequency and no table look-ups. */
    FilterParamValues span {};
    std::array<Glide, maxFilterParams> shapes {};
    int glideSamples;
    int remaining = 0;
    /** Samples between redesigns of the running glide (a multiple of finestStride). */
    int stride = finestStride;
    bool hasParams = false;
    /** Each section runs in the trapezoidal state-variable form (see TrapezoidalSection): a
        glide moves the coefficients under a running state, and with band edges near DC the
        direct form's state turns that into a transient without bound. */
    std::vector<ChannelState> states;
    /** The running sections in that form; rebuilt whenever the cascade run changes. */
    std::array<TrapezoidalSection, maxCascadeSections> running {};
    /** Whether any audio has run since construction or a reset: until then there is nothing to
        glide from, and a new set applies at once. */
    bool hasRun = false;
    /** The blended sections of a stretch between two designs. */
    SectionCascade held;
};
