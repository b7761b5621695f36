#pragma once

#include "effects/filters/AnalogPrototype.h"
#include "realtime/Biquad.h"
#include "effects/filters/FilterParams.h"

#include <array>
#include <complex>

/** Filter families, by the ids of the design menus. */
enum class FilterFamily : int
{
    rbj = 1,         ///< RBJ cookbook biquads
    butterworth = 2, ///< maximally flat
    chebyshevI = 3,  ///< equal ripple in the pass band
    chebyshevII = 4, ///< equal ripple in the stop band
    elliptic = 5,    ///< equal ripple in both bands
    bessel = 6,      ///< maximally flat group delay
    legendre = 7,    ///< steepest monotonic ("optimum L")
    custom = 8       ///< poles and zeros placed by hand
};

/** Filter types, by the ids of the type menus (their meaning depends on the family). */
namespace FilterType
{
constexpr int lowPass = 1;
constexpr int highPass = 2;
constexpr int bandPass1 = 3; ///< RBJ only: constant skirt gain
constexpr int bandPass = 4;  ///< RBJ: constant 0 dB peak ("Band Pass 2"); other families: band-pass
constexpr int bandStop = 5;
constexpr int lowShelf = 6;
constexpr int highShelf = 7;
constexpr int bandShelf = 8;
constexpr int allPass = 9;  ///< RBJ only
constexpr int twoPole = 1;  ///< custom family
constexpr int onePole = 2;  ///< custom family
} // namespace FilterType

/** One row of the design table: a design and its parameters' kinds in position order
    (position 0 is always the sample rate). */
struct FilterDesignSpec
{
    FilterFamily family;
    int type;
    const char* name;
    int maxOrder; ///< capacity of the order parameter (1 for designs without one)
    int numParams;
    std::array<FilterParamKind, maxFilterParams> kinds;
};

/** The table row for a family and type, or null when the pair has no design. */
const FilterDesignSpec* findFilterDesign (FilterFamily family, int type) noexcept;
const FilterDesignSpec* findFilterDesign (int family, int type) noexcept;

/** Most second-order sections a design needs (a band design of order 50). */
constexpr int maxCascadeSections = maxPrototypeOrder;

/** Second-order sections run one after another; the overall gain is folded into the first.
    Other units take sections from here for their own banks (graphic and band equalisers). */
struct SectionCascade
{
    std::array<BiquadCoefficients, maxCascadeSections> sections {};
    int numSections = 0;

    std::complex<double> response (double normalisedFrequency) const noexcept;
    /** Every pole strictly inside the unit circle and every coefficient finite. */
    bool isStable() const noexcept;
};

/** A design of the table with its parameter values and the sections they give. A plain value:
    copy it freely (a display keeps its own copy); nothing in it allocates, so it may be
    redesigned on the audio thread.

    Values are kept in their kinds' native ranges; the designs themselves keep every frequency
    below 0.49 of the sample rate and every pole inside the unit circle. */
class FilterDesign
{
public:
    /** The design with every parameter at its kind's default. */
    explicit FilterDesign (const FilterDesignSpec& spec) noexcept;

    const FilterDesignSpec& getSpec() const noexcept { return *spec; }
    int getNumParams() const noexcept { return spec->numParams; }
    FilterParamKind getParamKind (int index) const noexcept;
    /** Descriptor of the parameter at a position (the sample rate's for positions out of range). */
    const FilterParamInfo& getParamInfo (int index) const noexcept;
    /** First position of a kind, or -1. */
    int findParamId (FilterParamKind kind) const noexcept;

    double getParam (int index) const noexcept;
    const FilterParamValues& getParams() const noexcept { return values; }
    double getSampleRate() const noexcept { return values[0]; }

    /** Sets one position (clamped to its kind's range) and redesigns. */
    void setParam (int index, double value) noexcept;
    /** Sets the last position of a kind; false (and nothing set) when the design lacks it. */
    bool setParamOfKind (FilterParamKind kind, double value) noexcept;
    /** Sets every position (each clamped) and redesigns once. */
    void setParams (const FilterParamValues& newValues) noexcept;
    /** The values setParams would keep for newValues (positions beyond the design's own stay as
        they are), without designing anything. */
    FilterParamValues legalParams (const FilterParamValues& newValues) const noexcept;
    /** Takes a set that is legal already and redesigns without clamping it again: a set from
        legalParams, or one lying position by position between two such sets of the same order and
        rate (every kind's range is one interval). Gliding filters redesign every few samples and
        pay for the design alone this way. */
    void setLegalParams (const FilterParamValues& legal) noexcept;
    /** Takes the defaults, then every kind that the other design shares (clamped). */
    void copyParamsFrom (const FilterDesign& other) noexcept;

    const SectionCascade& getSections() const noexcept { return cascade; }
    /** Complex response at a frequency given as a share of the sample rate. */
    std::complex<double> response (double normalisedFrequency) const noexcept { return cascade.response (normalisedFrequency); }

private:
    void redesign() noexcept;
    void designRbj() noexcept;
    void designCustom() noexcept;
    void designAnalog() noexcept;
    const AnalogPrototype& prototypeFor (int order, double ripple, double stop, double width) noexcept;
    double valueOf (FilterParamKind kind) const noexcept;

    const FilterDesignSpec* spec;
    FilterParamValues values {};
    SectionCascade cascade;

    // The analog prototype depends only on these; kept so gliding frequencies and gains do not
    // redo root finding.
    AnalogPrototype prototype;
    int prototypeOrder = 0;
    double prototypeRipple = -1.0, prototypeStop = -1.0, prototypeWidth = -1.0e9;
};
