#pragma once

#include <cmath>
#include <complex>

/** The coefficients of one second-order section,
        H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2),
    in double precision: low cutoffs at high sample rates lose too many digits in float (a 10 Hz
    low-pass at 192 kHz is 5 dB off at DC in float, exact in double).

    The factory functions are the RBJ cookbook designs (frequencies in Hz). They never return an
    unstable section: frequencies are kept below `maxFrequencyShare` of the rate and every
    pole radius below 1. */
struct BiquadCoefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

    /** Cutoffs and centres stay below this share of the sample rate: at Nyquist the designs
        degenerate (sin w0 = 0) and the bilinear transform's warping runs away. */
    static constexpr double maxFrequencyShare = 0.49;

    static BiquadCoefficients identity() noexcept { return {}; }

    /** Resonant low-pass (the bilinear transform of 1 / (s^2 + s/q + 1), prewarped). */
    static BiquadCoefficients lowPass (double sampleRate, double cutoff, double q) noexcept;
    /** Resonant high-pass. */
    static BiquadCoefficients highPass (double sampleRate, double cutoff, double q) noexcept;
    /** Band-pass with constant skirt gain: the peak gain is Q. */
    static BiquadCoefficients bandPassSkirt (double sampleRate, double centre, double octaves) noexcept;
    /** Band-pass with a constant 0 dB peak. */
    static BiquadCoefficients bandPassPeak (double sampleRate, double centre, double octaves) noexcept;
    /** Notch. */
    static BiquadCoefficients bandStop (double sampleRate, double centre, double octaves) noexcept;
    /** Low shelf of gainDb below the cutoff, with half the gain at the cutoff. Slopes steeper
        than the design allows for the gain (it turns complex there) are clamped. */
    static BiquadCoefficients lowShelf (double sampleRate, double cutoff, double gainDb, double slope) noexcept;
    /** High shelf, likewise. */
    static BiquadCoefficients highShelf (double sampleRate, double cutoff, double gainDb, double slope) noexcept;
    /** Peaking equaliser: gainDb at the centre, 0 dB far from it. */
    static BiquadCoefficients bandShelf (double sampleRate, double centre, double gainDb, double octaves) noexcept;
    /** All-pass with its 180 degree point at the centre. */
    static BiquadCoefficients allPass (double sampleRate, double centre, double q) noexcept;

    /** Steepest shelf slope the cookbook shelf allows at gainDb (infinite at 0 dB). */
    static double maxShelfSlope (double gainDb) noexcept;

    /** Complex response at a frequency given as a share of the sample rate (0 .. 0.5). */
    std::complex<double> response (double normalisedFrequency) const noexcept;
    /** Both poles strictly inside the unit circle. */
    bool isStable() const noexcept;
    bool isFinite() const noexcept;
    /** Multiplies the numerator. */
    void scale (double g) noexcept;
};

/** Direct form I state of one channel of a section: the form whose output stays bounded best
    when coefficients change while it runs (gliding and modulated designs). */
struct BiquadStateDF1
{
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

    double process (const BiquadCoefficients& c, double x) noexcept
    {
        const double y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    void clear() noexcept { x1 = x2 = y1 = y2 = 0.0; }
    bool isFinite() const noexcept { return std::isfinite (x1 + x2 + y1 + y2); }
    /** Clears values that decayed far below audibility, before they turn denormal. */
    void flushTiny() noexcept
    {
        if (std::abs (y1) < tinyState && std::abs (y2) < tinyState && std::abs (x1) < tinyState && std::abs (x2) < tinyState)
            clear();
    }

    // Far below anything audible, far above the denormal range.
    static constexpr double tinyState = 1.0e-30;
};

/** One section with its own transposed direct form II state and no lock, for owners that
    redesign it on the thread that runs it (the deck's speed paths). */
struct TransposedBiquad : BiquadCoefficients
{
    double s1 = 0.0, s2 = 0.0;

    /** Low-pass by the bilinear transform with pre-warping; q is the pole quality. */
    void setLowPass (double sampleRate, double cutoff, double q) noexcept { setCoefficients (lowPass (sampleRate, cutoff, q)); }
    /** High-pass by the bilinear transform with pre-warping; q is the pole quality. */
    void setHighPass (double sampleRate, double cutoff, double q) noexcept { setCoefficients (highPass (sampleRate, cutoff, q)); }
    /** Passes the input through unchanged. */
    void setIdentity() noexcept { setCoefficients (identity()); }
    void setCoefficients (const BiquadCoefficients& c) noexcept { static_cast<BiquadCoefficients&> (*this) = c; }

    void clear() noexcept { s1 = s2 = 0.0; }

    /** Sets the state so that a constant input x passes without a transient. */
    void settleAt (double x) noexcept
    {
        // Steady state of the transposed form: y = x * dcGain.
        const double y = x * (b0 + b1 + b2) / (1.0 + a1 + a2);
        s2 = b2 * x - a2 * y;
        s1 = b1 * x - a1 * y + s2;
    }

    double process (double x) noexcept
    {
        const double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    /** Clears a state that has decayed into the denormal range. */
    void flushTinyState() noexcept
    {
        if (std::abs (s1) < BiquadStateDF1::tinyState) s1 = 0.0;
        if (std::abs (s2) < BiquadStateDF1::tinyState) s2 = 0.0;
    }
};
