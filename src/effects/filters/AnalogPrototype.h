#pragma once

#include <array>
#include <complex>

/** Highest order of an analog prototype (the largest design capacity). */
constexpr int maxPrototypeOrder = 50;

/** A normalised analog low-pass (pass edge, or the -3 dB point, at 1 rad/s): its poles and
    finite zeros in the s-plane, conjugates included; missing zeros lie at infinity.

    The families are the textbook ones; none of them allocates, so a design may be redone on the
    audio thread (the polynomial families only when their order changes). */
struct AnalogPrototype
{
    using Complex = std::complex<double>;

    std::array<Complex, maxPrototypeOrder> poles {};
    std::array<Complex, maxPrototypeOrder> zeros {};
    int numPoles = 0;
    int numZeros = 0;
    /** Magnitude wanted where the design is normalised: at s = 0 for pass designs (below 1 for
        even-order ripple designs), at s = infinity (always 1) for shelves. */
    double referenceGain = 1.0;
    bool referenceAtInfinity = false;

    static AnalogPrototype butterworth (int order) noexcept;
    /** Equal ripple of rippleDb in the pass band, which ends at 1 rad/s. */
    static AnalogPrototype chebyshevI (int order, double rippleDb) noexcept;
    /** Equal ripple stopDb down in the stop band, which starts at 1 rad/s. */
    static AnalogPrototype chebyshevII (int order, double stopDb) noexcept;
    /** Equal ripple in both bands: rippleDb in the pass band ending at 1 rad/s, the stop band
        starting at 1 + 2^widthLog2 rad/s. */
    static AnalogPrototype elliptic (int order, double rippleDb, double widthLog2) noexcept;
    /** Maximally flat group delay, -3 dB at 1 rad/s. */
    static AnalogPrototype bessel (int order) noexcept;
    /** Steepest monotonic roll-off ("optimum L"), -3 dB at 1 rad/s. */
    static AnalogPrototype legendre (int order) noexcept;

    /** Turns the low-pass into a low shelf of gainDb below the corner, with half the gain (in dB)
        at the corner for the flat families: the poles move down and matching zeros up by the
        N-th root of the square root of the gain. */
    void makeShelf (double gainDb) noexcept;

    /** H(s) up to a constant factor. */
    Complex evaluate (Complex s) const noexcept;
};
