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
    /** The same step folded into one matrix over the two integrators and the input:
        next = A state + B x, output = C state + D x. Each integrator then waits for one multiply
        and add per sample instead of a chain of four, which is what bounds a cascade's speed. */
    double a11 = 1.0, a12 = 0.0, a21 = 0.0, a22 = 1.0, b1 = 0.0, b2 = 0.0, c1 = 0.0, c2 = 0.0, d = 1.0;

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
        s.fold();
        return s;
    }

    /** Works out the matrix form from g, k and the mix. The damped terms are formed from
        g (g + k) directly, not as differences of numbers near 1, so a pole near z = 1 keeps its
        distance from it to full precision. */
    void fold() noexcept
    {
        const double gk = g * (g + k);
        // band = a1 ic1 - a2 ic2 + a2 x;  low = a2 ic1 + (1 - a3) ic2 + a3 x
        const double lowFromLow = (1.0 + g * k) * a1; // 1 - a3
        a11 = (1.0 - gk) * a1;                         // 2 a1 - 1
        a12 = -2.0 * a2;
        a21 = 2.0 * a2;
        a22 = (1.0 + g * k - g * g) * a1;              // 1 - 2 a3
        b1 = 2.0 * a2;
        b2 = 2.0 * a3;
        c1 = mb * a1 + ml * a2;
        c2 = -mb * a2 + ml * lowFromLow;
        d = mx + mb * a2 + ml * a3;
    }
};

/** One channel's state of a TrapezoidalSection: the two integrators' memories. */
struct TrapezoidalState
{
    double ic1 = 0.0, ic2 = 0.0;

    double process (const TrapezoidalSection& s, double x) noexcept
    {
        const double y = s.c1 * ic1 + s.c2 * ic2 + s.d * x;
        const double next1 = s.a11 * ic1 + s.a12 * ic2 + s.b1 * x;
        ic2 = s.a21 * ic1 + s.a22 * ic2 + s.b2 * x;
        ic1 = next1;
        return y;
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
