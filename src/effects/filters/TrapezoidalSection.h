#pragma once

#include "realtime/Biquad.h"

#include <cmath>

/** A second-order section run as a trapezoidal state-variable filter: the same transfer function
    as its biquad, with a state that holds the section's own low-pass and band-pass signals
    instead of past inputs and outputs.

    Why: in direct form the state of a section whose poles sit close to z = 1 (a shelf or a band
    edge near DC) is integrated twice by the recursion, so when the coefficients move under it
    the mismatch between old state and new coefficients grows by 1 / (1 - r)^2 — over 100 dB for
    a band edge below 1 Hz. Here the state stays the size of the section's own band signals, and
    the output is a mix of them whose weights are the section's gains at DC, Nyquist and its
    centre: moving coefficients change what is mixed, never what has been integrated. */
struct TrapezoidalSection
{
    /** Integrator gain per sample, damping, and 1 / (1 + g (g + k)) times 1, g and g squared;
        as constructed, a section that passes its input through. */
    double g = 1.0, k = 2.0, a1 = 0.25, a2 = 0.25, a3 = 0.25;
    /** Output = mx * input + mb * band + ml * low. */
    double mx = 1.0, mb = 0.0, ml = 0.0;

    /** The section with a biquad's response. Every stable biquad has one (its poles inside the
        unit circle give 1 + a1 + a2 > 0, 1 - a1 + a2 > 0 and a2 < 1, so g > 0 and k > 0);
        an unstable or non-finite one gives the identity. */
    static TrapezoidalSection from (const BiquadCoefficients& c) noexcept
    {
        TrapezoidalSection s;
        const double p = 1.0 + c.a1 + c.a2, m = 1.0 - c.a1 + c.a2;
        if (! (p > 0.0 && m > 0.0 && c.a2 < 1.0) || ! c.isFinite())
            return s;
        s.g = std::sqrt (p / m);
        s.k = 2.0 * (1.0 - c.a2) / (m * s.g);
        s.a1 = 1.0 / (1.0 + s.g * (s.g + s.k));
        s.a2 = s.g * s.a1;
        s.a3 = s.g * s.a2;
        // The gains at Nyquist (high-pass weight), DC (low-pass weight) and the band weight.
        const double high = (c.b0 - c.b1 + c.b2) / m;
        const double low = (c.b0 + c.b1 + c.b2) / p;
        const double band = 2.0 * (c.b0 - c.b2) / (m * s.g);
        // high * (x - k band - low) + band weight * band + low weight * low
        s.mx = high;
        s.mb = band - high * s.k;
        s.ml = low - high;
        return s;
    }
};

/** One channel's state of a TrapezoidalSection: the two integrators' memories. */
struct TrapezoidalState
{
    double ic1 = 0.0, ic2 = 0.0;

    double process (const TrapezoidalSection& s, double x) noexcept
    {
        const double v3 = x - ic2;
        const double v1 = s.a1 * ic1 + s.a2 * v3;
        const double v2 = ic2 + s.a2 * ic1 + s.a3 * v3;
        ic1 = 2.0 * v1 - ic1;
        ic2 = 2.0 * v2 - ic2;
        return s.mx * x + s.mb * v1 + s.ml * v2;
    }

    void clear() noexcept { ic1 = ic2 = 0.0; }
    bool isFinite() const noexcept { return std::isfinite (ic1 + ic2); }
    /** Clears values that decayed far below audibility, before they turn denormal. */
    void flushTiny() noexcept
    {
        if (std::abs (ic1) < BiquadStateDF1::tinyState && std::abs (ic2) < BiquadStateDF1::tinyState)
            clear();
    }
};
