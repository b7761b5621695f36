#include "realtime/Biquad.h"

#include <algorithm>

namespace
{
constexpr double pi = 3.14159265358979323846;
/** Lowest frequency share kept: a finite design even for cutoffs of a fraction of a hertz. */
constexpr double minFrequencyShare = 1.0e-12;
/** Smallest Q, octave bandwidth or slope a design takes: zero would divide by zero. */
constexpr double minShape = 1.0e-6;
/** Smallest root term of the shelf's alpha: at zero both poles sit on the unit circle. */
constexpr double minShelfRoot = 1.0e-4;

/** Frequency as a share of the rate, kept where every design is finite and stable; 0 when the
    rate is unusable. */
double shareOf (double sampleRate, double frequency) noexcept
{
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return 0.0;
    const double share = frequency / sampleRate;
    if (! std::isfinite (share))
        return share > 0.0 ? BiquadCoefficients::maxFrequencyShare : minFrequencyShare;
    return std::clamp (share, minFrequencyShare, BiquadCoefficients::maxFrequencyShare);
}

/** pi f / fs of a share-limited frequency, in the operation order the deck's filters were
    tuned with; 0 when the rate is unusable. */
double halfAngle (double sampleRate, double frequency) noexcept
{
    const double share = shareOf (sampleRate, frequency);
    if (share <= 0.0)
        return 0.0;
    return share == frequency / sampleRate ? pi * frequency / sampleRate : pi * share;
}

double positive (double v) noexcept { return std::isfinite (v) ? std::max (v, minShape) : 1.0; }
double finiteGain (double db) noexcept { return std::isfinite (db) ? db : 0.0; }

/** Normalises by a0 into a section. */
BiquadCoefficients normalised (double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}

/** sinh to within a few units in the last place, several times faster than the library's:
    gliding band designs take one every few samples. Small arguments, where the difference of
    exponentials would cancel, take the series. */
double quickSinh (double x) noexcept
{
    const double m = std::abs (x);
    if (m < 0.5)
    {
        const double x2 = x * x;
        return x * (1.0 + x2 / 6.0 * (1.0 + x2 / 20.0 * (1.0 + x2 / 42.0 * (1.0 + x2 / 72.0 * (1.0 + x2 / 110.0 * (1.0 + x2 / 156.0))))));
    }
    const double e = std::exp (m);
    return std::copysign (0.5 * (e - 1.0 / e), x);
}

/** The cookbook's alpha for a bandwidth in octaves, from w0 and its sine. */
double octaveAlpha (double w0, double sinW0, double octaves) noexcept
{
    return sinW0 * quickSinh (std::log (2.0) / 2.0 * positive (octaves) * w0 / sinW0);
}
} // namespace

BiquadCoefficients BiquadCoefficients::lowPass (double sampleRate, double cutoff, double q) noexcept
{
    const double angle = halfAngle (sampleRate, cutoff);
    if (angle <= 0.0)
        return identity();
    q = positive (q);
    const double w = 1.0 / std::tan (angle);
    const double c = 1.0 / (1.0 + w / q + w * w);
    return { c, 2.0 * c, c, 2.0 * c * (1.0 - w * w), c * (1.0 - w / q + w * w) };
}

BiquadCoefficients BiquadCoefficients::highPass (double sampleRate, double cutoff, double q) noexcept
{
    const double angle = halfAngle (sampleRate, cutoff);
    if (angle <= 0.0)
        return identity();
    q = positive (q);
    const double w = std::tan (angle);
    const double c = 1.0 / (1.0 + w / q + w * w);
    return { c, -2.0 * c, c, 2.0 * c * (w * w - 1.0), c * (1.0 - w / q + w * w) };
}

namespace
{
/** The terms every octave-bandwidth design starts from; valid is false for an unusable rate. */
struct OctaveTerms
{
    bool valid;
    double sinW0, alpha, c; // sin w0, the cookbook's alpha, -2 cos w0
};

OctaveTerms octaveTerms (double sampleRate, double centre, double octaves) noexcept
{
    const double share = shareOf (sampleRate, centre);
    if (share <= 0.0)
        return { false, 0.0, 0.0, 0.0 };
    const double w0 = 2.0 * pi * share;
    const double sinW0 = std::sin (w0);
    return { true, sinW0, octaveAlpha (w0, sinW0, octaves), -2.0 * std::cos (w0) };
}
} // namespace

BiquadCoefficients BiquadCoefficients::bandPassSkirt (double sampleRate, double centre, double octaves) noexcept
{
    const auto t = octaveTerms (sampleRate, centre, octaves);
    if (! t.valid)
        return identity();
    return normalised (t.sinW0 / 2.0, 0.0, -t.sinW0 / 2.0, 1.0 + t.alpha, t.c, 1.0 - t.alpha);
}

BiquadCoefficients BiquadCoefficients::bandPassPeak (double sampleRate, double centre, double octaves) noexcept
{
    const auto t = octaveTerms (sampleRate, centre, octaves);
    if (! t.valid)
        return identity();
    return normalised (t.alpha, 0.0, -t.alpha, 1.0 + t.alpha, t.c, 1.0 - t.alpha);
}

BiquadCoefficients BiquadCoefficients::bandStop (double sampleRate, double centre, double octaves) noexcept
{
    const auto t = octaveTerms (sampleRate, centre, octaves);
    if (! t.valid)
        return identity();
    return normalised (1.0, t.c, 1.0, 1.0 + t.alpha, t.c, 1.0 - t.alpha);
}

double BiquadCoefficients::maxShelfSlope (double gainDb) noexcept
{
    // alpha's root term (A + 1/A)(1/S - 1) + 2 turns negative beyond this slope.
    const double a = std::pow (10.0, finiteGain (gainDb) / 40.0);
    const double sum = a + 1.0 / a;
    return sum - 2.0 > 1.0e-12 ? sum / (sum - 2.0) : HUGE_VAL;
}

namespace
{
struct ShelfTerms
{
    double a, cosW0, rootAlpha; // A, cos w0, 2 sqrt(A) alpha
};

ShelfTerms shelfTerms (double share, double gainDb, double slope) noexcept
{
    const double a = std::pow (10.0, finiteGain (gainDb) / 40.0);
    const double w0 = 2.0 * pi * share;
    const double s = std::min (positive (slope), BiquadCoefficients::maxShelfSlope (gainDb));
    const double root = std::max ((a + 1.0 / a) * (1.0 / s - 1.0) + 2.0, minShelfRoot);
    const double alpha = std::sin (w0) / 2.0 * std::sqrt (root);
    return { a, std::cos (w0), 2.0 * std::sqrt (a) * alpha };
}
} // namespace

BiquadCoefficients BiquadCoefficients::lowShelf (double sampleRate, double cutoff, double gainDb, double slope) noexcept
{
    const double share = shareOf (sampleRate, cutoff);
    if (share <= 0.0)
        return identity();
    const auto [a, c, r] = shelfTerms (share, gainDb, slope);
    return normalised (a * ((a + 1.0) - (a - 1.0) * c + r),
                       2.0 * a * ((a - 1.0) - (a + 1.0) * c),
                       a * ((a + 1.0) - (a - 1.0) * c - r),
                       (a + 1.0) + (a - 1.0) * c + r,
                       -2.0 * ((a - 1.0) + (a + 1.0) * c),
                       (a + 1.0) + (a - 1.0) * c - r);
}

BiquadCoefficients BiquadCoefficients::highShelf (double sampleRate, double cutoff, double gainDb, double slope) noexcept
{
    const double share = shareOf (sampleRate, cutoff);
    if (share <= 0.0)
        return identity();
    const auto [a, c, r] = shelfTerms (share, gainDb, slope);
    return normalised (a * ((a + 1.0) + (a - 1.0) * c + r),
                       -2.0 * a * ((a - 1.0) + (a + 1.0) * c),
                       a * ((a + 1.0) + (a - 1.0) * c - r),
                       (a + 1.0) - (a - 1.0) * c + r,
                       2.0 * ((a - 1.0) - (a + 1.0) * c),
                       (a + 1.0) - (a - 1.0) * c - r);
}

BiquadCoefficients BiquadCoefficients::bandShelf (double sampleRate, double centre, double gainDb, double octaves) noexcept
{
    const auto t = octaveTerms (sampleRate, centre, octaves);
    if (! t.valid)
        return identity();
    const double a = std::pow (10.0, finiteGain (gainDb) / 40.0);
    return normalised (1.0 + t.alpha * a, t.c, 1.0 - t.alpha * a, 1.0 + t.alpha / a, t.c, 1.0 - t.alpha / a);
}

BiquadCoefficients BiquadCoefficients::allPass (double sampleRate, double centre, double q) noexcept
{
    const double share = shareOf (sampleRate, centre);
    if (share <= 0.0)
        return identity();
    const double w0 = 2.0 * pi * share;
    const double alpha = std::sin (w0) / (2.0 * positive (q));
    const double c = -2.0 * std::cos (w0);
    return normalised (1.0 - alpha, c, 1.0 + alpha, 1.0 + alpha, c, 1.0 - alpha);
}

std::complex<double> BiquadCoefficients::response (double normalisedFrequency) const noexcept
{
    const double w = 2.0 * pi * normalisedFrequency;
    const std::complex<double> z1 = std::polar (1.0, -w); // z^-1
    const std::complex<double> z2 = z1 * z1;
    return (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
}

bool BiquadCoefficients::isStable() const noexcept
{
    // Jury's conditions for z^2 + a1 z + a2.
    return isFinite() && std::abs (a2) < 1.0 && std::abs (a1) < 1.0 + a2;
}

bool BiquadCoefficients::isFinite() const noexcept
{
    return std::isfinite (b0 + b1 + b2 + a1 + a2);
}

void BiquadCoefficients::scale (double g) noexcept
{
    b0 *= g;
    b1 *= g;
    b2 *= g;
}
