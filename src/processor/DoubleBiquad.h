#pragma once

#include <cmath>

/** A second-order IIR section in double precision (transposed direct form II).

    The speed paths of the deck run filters with cutoffs of a few hertz at up to
    192 kHz; in single precision their coefficients lose so many digits that the
    filtered speed drifts by percents. This section keeps everything in double
    and has no lock: owners redesign it on the thread that runs it. */
struct DoubleBiquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double s1 = 0.0, s2 = 0.0;

    /** Low-pass by the bilinear transform with pre-warping; q is the pole quality. */
    void setLowPass (double sampleRate, double cutoff, double q) noexcept
    {
        const double w = 1.0 / std::tan (pi * cutoff / sampleRate);
        const double c = 1.0 / (1.0 + w / q + w * w);
        b0 = c;
        b1 = 2.0 * c;
        b2 = c;
        a1 = 2.0 * c * (1.0 - w * w);
        a2 = c * (1.0 - w / q + w * w);
    }

    /** High-pass by the bilinear transform with pre-warping; q is the pole quality. */
    void setHighPass (double sampleRate, double cutoff, double q) noexcept
    {
        const double w = std::tan (pi * cutoff / sampleRate);
        const double c = 1.0 / (1.0 + w / q + w * w);
        b0 = c;
        b1 = -2.0 * c;
        b2 = c;
        a1 = 2.0 * c * (w * w - 1.0);
        a2 = c * (1.0 - w / q + w * w);
    }

    /** Passes the input through unchanged. */
    void setIdentity() noexcept
    {
        b0 = 1.0;
        b1 = b2 = a1 = a2 = 0.0;
    }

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
        if (std::abs (s1) < tinyState) s1 = 0.0;
        if (std::abs (s2) < tinyState) s2 = 0.0;
    }

private:
    static constexpr double pi = 3.14159265358979323846;
    // Far below anything audible or measurable in a speed, far above denormals.
    static constexpr double tinyState = 1.0e-30;
};
