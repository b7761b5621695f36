#include "effects/filters/AnalogPrototype.h"

#include <algorithm>
#include <cmath>

namespace
{
using Complex = AnalogPrototype::Complex;
constexpr double pi = 3.14159265358979323846;
const Complex j { 0.0, 1.0 };

int clampOrder (int order) noexcept { return std::clamp (order, 1, maxPrototypeOrder); }

/** Keeps a pole in the left half plane (numerical noise must never make a design unstable). */
Complex leftHalf (Complex p) noexcept { return { -std::abs (p.real()), p.imag() }; }

//==============================================================================
// Polynomials with real coefficients, lowest power first.
constexpr int maxPolynomialDegree = maxPrototypeOrder + 2;
// Extended precision: the Legendre polynomials of high order lose too many digits in double.
using Real = long double;
using ComplexL = std::complex<Real>;

struct Polynomial
{
    std::array<Real, maxPolynomialDegree + 1> c {};
    int degree = 0;

    Real at (Real x) const noexcept
    {
        Real v = 0.0;
        for (int i = degree; i >= 0; --i)
            v = v * x + c[(size_t) i];
        return v;
    }

    ComplexL at (ComplexL x) const noexcept
    {
        ComplexL v = 0.0;
        for (int i = degree; i >= 0; --i)
            v = v * x + c[(size_t) i];
        return v;
    }
};

Polynomial multiply (const Polynomial& a, const Polynomial& b) noexcept
{
    Polynomial r;
    r.degree = std::min (a.degree + b.degree, maxPolynomialDegree);
    for (int i = 0; i <= a.degree; ++i)
        for (int k = 0; k <= b.degree && i + k <= r.degree; ++k)
            r.c[(size_t) (i + k)] += a.c[(size_t) i] * b.c[(size_t) k];
    return r;
}

Polynomial linear (Real constant, Real slope) noexcept
{
    Polynomial p;
    p.c[0] = constant;
    p.c[1] = slope;
    p.degree = 1;
    return p;
}

/** Roots closer than this (relative) to the real axis are real. */
constexpr double realSnap = 1.0e-7;

/** All roots of p by the Durand-Kerner iteration, polished by Newton's method (p's degree at
    most maxPrototypeOrder). */
int findRoots (const Polynomial& p, std::array<Complex, maxPrototypeOrder>& out) noexcept
{
    int n = std::min (p.degree, maxPrototypeOrder);
    while (n > 0 && p.c[(size_t) n] == 0.0)
        --n;
    if (n < 1)
        return 0;

    // Start on a circle of the roots' geometric mean radius, off the real axis.
    std::array<ComplexL, maxPrototypeOrder> roots {};
    const Real lead = p.c[(size_t) n];
    const Real radius = std::max (std::pow (std::abs (p.c[0] / lead), (Real) 1.0 / n), (Real) 1.0e-3);
    for (int k = 0; k < n; ++k)
        roots[(size_t) k] = std::polar (radius, (Real) (2.0 * pi * k / n + 0.4));

    constexpr int maxIterations = 2000; // degree 50 converges in a few hundred
    constexpr Real tolerance = 1.0e-16L;
    for (int iteration = 0; iteration < maxIterations; ++iteration)
    {
        Real largestStep = 0.0;
        for (int k = 0; k < n; ++k)
        {
            ComplexL denominator = lead;
            for (int m = 0; m < n; ++m)
                if (m != k)
                    denominator *= roots[(size_t) k] - roots[(size_t) m];
            if (std::abs (denominator) == 0.0)
                denominator = 1.0e-30L;
            const ComplexL step = p.at (roots[(size_t) k]) / denominator;
            roots[(size_t) k] -= step;
            largestStep = std::max (largestStep, std::abs (step) / std::max ((Real) 1.0, std::abs (roots[(size_t) k])));
        }
        if (largestStep < tolerance)
            break;
    }

    // Polish by Newton's method, and make roots real that only rounding took off the axis (a
    // lone real pole with a speck of imaginary part would otherwise pair with itself).
    for (int k = 0; k < n; ++k)
    {
        auto& r = roots[(size_t) k];
        for (int step = 0; step < 4; ++step)
        {
            ComplexL value = 0.0, slope = 0.0;
            for (int i = n; i >= 0; --i)
            {
                slope = slope * r + value;
                value = value * r + p.c[(size_t) i];
            }
            if (std::abs (slope) > 0.0)
                r -= value / slope;
        }
        out[(size_t) k] = Complex ((double) r.real(), (double) r.imag());
        if (std::abs (out[(size_t) k].imag()) < realSnap * std::abs (out[(size_t) k]))
            out[(size_t) k] = out[(size_t) k].real();
    }
    return n;
}

/** Moves the -3 dB point of a pole-only prototype to 1 rad/s. */
void normaliseHalfPower (AnalogPrototype& proto) noexcept
{
    auto magnitude = [&proto] (double w) { return std::abs (proto.evaluate ({ 0.0, w }) / proto.evaluate (0.0)); };
    const double halfPower = std::sqrt (0.5);
    double lo = 1.0e-3, hi = 1.0e3;
    for (int i = 0; i < 200; ++i)
    {
        const double mid = std::sqrt (lo * hi);
        (magnitude (mid) > halfPower ? lo : hi) = mid;
    }
    const double w3 = std::sqrt (lo * hi);
    for (int k = 0; k < proto.numPoles; ++k)
        proto.poles[(size_t) k] /= w3;
}

//==============================================================================
// Jacobi elliptic functions through Landen's transformation (Orfanidis' formulation).
constexpr int maxLanden = 12;
struct LandenSequence
{
    std::array<double, maxLanden> v {};
    int size = 0;
};

LandenSequence landen (double k) noexcept
{
    LandenSequence s;
    while (s.size < maxLanden && k > 1.0e-16)
    {
        k = k / (1.0 + std::sqrt ((1.0 - k) * (1.0 + k)));
        k *= k;
        s.v[(size_t) s.size++] = k;
    }
    return s;
}

/** Carries w = cos or sin (u pi / 2) down the Landen sequence of k to cd or sn (uK, k). */
Complex descend (Complex w, double k) noexcept
{
    const auto seq = landen (k);
    for (int n = seq.size - 1; n >= 0; --n)
        w = (1.0 + seq.v[(size_t) n]) * w / (1.0 + seq.v[(size_t) n] * w * w);
    return w;
}

/** cd(uK, k) for complex u. */
Complex cde (Complex u, double k) noexcept { return descend (std::cos (u * (pi / 2.0)), k); }

/** sn(uK, k) for complex u. */
Complex sne (Complex u, double k) noexcept { return descend (std::sin (u * (pi / 2.0)), k); }

/** The u with sn(uK, k) = w. */
Complex asne (Complex w, double k) noexcept
{
    const auto seq = landen (k);
    double previous = k;
    for (int n = 0; n < seq.size; ++n)
    {
        w = w / (1.0 + std::sqrt (1.0 - w * w * previous * previous)) * 2.0 / (1.0 + seq.v[(size_t) n]);
        previous = seq.v[(size_t) n];
    }
    return 1.0 - std::acos (w) * (2.0 / pi);
}
} // namespace

//==============================================================================
Complex AnalogPrototype::evaluate (Complex s) const noexcept
{
    Complex h = 1.0;
    for (int k = 0; k < numZeros; ++k)
        h *= s - zeros[(size_t) k];
    for (int k = 0; k < numPoles; ++k)
        h /= s - poles[(size_t) k];
    return h;
}

AnalogPrototype AnalogPrototype::butterworth (int order) noexcept
{
    AnalogPrototype proto;
    const int n = clampOrder (order);
    for (int k = 0; k < n; ++k)
        proto.poles[(size_t) k] = leftHalf (std::polar (1.0, pi * (2 * k + n + 1) / (2.0 * n)));
    proto.numPoles = n;
    return proto;
}

AnalogPrototype AnalogPrototype::chebyshevI (int order, double rippleDb) noexcept
{
    AnalogPrototype proto;
    const int n = clampOrder (order);
    const double epsilon = std::sqrt (std::pow (10.0, std::max (rippleDb, 1.0e-6) / 10.0) - 1.0);
    const double v0 = std::asinh (1.0 / epsilon) / n;
    for (int k = 0; k < n; ++k)
    {
        const double theta = pi * (2 * k + 1) / (2.0 * n);
        proto.poles[(size_t) k] = leftHalf ({ -std::sinh (v0) * std::sin (theta), std::cosh (v0) * std::cos (theta) });
    }
    proto.numPoles = n;
    proto.referenceGain = n % 2 == 0 ? 1.0 / std::sqrt (1.0 + epsilon * epsilon) : 1.0;
    return proto;
}

AnalogPrototype AnalogPrototype::chebyshevII (int order, double stopDb) noexcept
{
    AnalogPrototype proto;
    const int n = clampOrder (order);
    const double epsilon = 1.0 / std::sqrt (std::pow (10.0, std::max (stopDb, 1.0e-3) / 10.0) - 1.0);
    const double v0 = std::asinh (1.0 / epsilon) / n;
    for (int k = 0; k < n; ++k)
    {
        const double theta = pi * (2 * k + 1) / (2.0 * n);
        const Complex q { -std::sinh (v0) * std::sin (theta), std::cosh (v0) * std::cos (theta) };
        proto.poles[(size_t) k] = leftHalf (1.0 / q);
        if (2 * k + 1 != n) // the middle zero of an odd order lies at infinity
            proto.zeros[(size_t) proto.numZeros++] = Complex { 0.0, 1.0 / std::cos (theta) };
    }
    proto.numPoles = n;
    return proto;
}

AnalogPrototype AnalogPrototype::elliptic (int order, double rippleDb, double widthLog2) noexcept
{
    AnalogPrototype proto;
    const int n = clampOrder (order);
    const double k = 1.0 / (1.0 + std::pow (2.0, widthLog2)); // selectivity: pass edge / stop edge
    const double epsilonP = std::sqrt (std::pow (10.0, std::max (rippleDb, 1.0e-6) / 10.0) - 1.0);

    // Discrimination k1 from the degree equation.
    const int pairs = n / 2;
    double k1 = std::pow (k, n);
    for (int i = 1; i <= pairs; ++i)
        k1 *= std::pow (std::abs (sne ((2.0 * i - 1.0) / n, k)), 4.0);
    k1 = std::clamp (k1, 1.0e-300, 1.0 - 1.0e-15);

    const Complex v0 = -j * asne (j / epsilonP, k1) / (double) n;
    for (int i = 1; i <= pairs; ++i)
    {
        const double u = (2.0 * i - 1.0) / n;
        const Complex zeta = cde (u, k);
        const Complex zero = j / (k * zeta);
        proto.zeros[(size_t) proto.numZeros++] = zero;
        proto.zeros[(size_t) proto.numZeros++] = std::conj (zero);
        const Complex pole = leftHalf (j * cde (u - j * v0, k));
        proto.poles[(size_t) proto.numPoles++] = pole;
        proto.poles[(size_t) proto.numPoles++] = std::conj (pole);
    }
    if (n % 2 == 1)
        proto.poles[(size_t) proto.numPoles++] = { -std::abs ((j * sne (j * v0, k)).real()), 0.0 };

    proto.referenceGain = n % 2 == 0 ? 1.0 / std::sqrt (1.0 + epsilonP * epsilonP) : 1.0;
    return proto;
}

AnalogPrototype AnalogPrototype::bessel (int order) noexcept
{
    AnalogPrototype proto;
    const int n = std::min (clampOrder (order), maxPolynomialDegree);

    // Reverse Bessel polynomial, monic: a_k / a_(k+1) = (2n - k)(k + 1) / (2 (n - k)).
    Polynomial theta;
    theta.degree = n;
    theta.c[(size_t) n] = 1.0;
    for (int k = n - 1; k >= 0; --k)
        theta.c[(size_t) k] = theta.c[(size_t) (k + 1)] * (2.0 * n - k) * (k + 1.0) / (2.0 * (n - k));

    proto.numPoles = findRoots (theta, proto.poles);
    for (int k = 0; k < proto.numPoles; ++k)
        proto.poles[(size_t) k] = leftHalf (proto.poles[(size_t) k]);
    normaliseHalfPower (proto);
    return proto;
}

AnalogPrototype AnalogPrototype::legendre (int order) noexcept
{
    const int n = clampOrder (order);
    if (n == 1)
        return butterworth (1);

    // |H(jw)|^2 = 1 / (1 + L(w^2)), L(w^2) the integral from -1 to 2w^2 - 1 of the squared
    // weighted sum of Legendre polynomials (times x + 1 for even orders), scaled so L(1) = 1.
    const bool even = n % 2 == 0;
    const int k = even ? (n - 2) / 2 : (n - 1) / 2;

    Polynomial sum;
    Polynomial previous, current; // P_(i-1), P_i
    previous.c[0] = 0.0;
    current.c[0] = 1.0;
    for (int i = 0; i <= k; ++i)
    {
        const bool used = ! even || (i % 2 == k % 2);
        if (used)
        {
            for (int m = 0; m <= current.degree; ++m)
                sum.c[(size_t) m] += (2.0 * i + 1.0) * current.c[(size_t) m];
            sum.degree = std::max (sum.degree, current.degree);
        }
        // (i + 1) P_(i+1) = (2i + 1) x P_i - i P_(i-1)
        Polynomial next = multiply (current, linear (0.0, (2.0 * i + 1.0) / (i + 1.0)));
        for (int m = 0; m <= previous.degree; ++m)
            next.c[(size_t) m] -= i / (i + 1.0) * previous.c[(size_t) m];
        previous = current;
        current = next;
    }

    Polynomial integrand = multiply (sum, sum);
    if (even)
        integrand = multiply (integrand, linear (1.0, 1.0));

    Polynomial integral; // antiderivative, then minus its value at -1
    integral.degree = integrand.degree + 1;
    for (int m = 0; m <= integrand.degree; ++m)
        integral.c[(size_t) (m + 1)] = integrand.c[(size_t) m] / (m + 1.0);
    integral.c[0] = -integral.at ((Real) -1.0);

    // Substitute x = 2w - 1 (Horner on polynomials).
    Polynomial inW;
    for (int m = integral.degree; m >= 0; --m)
    {
        inW = multiply (inW, linear (-1.0, 2.0));
        inW.c[0] += integral.c[(size_t) m];
    }
    const Real atOne = inW.at ((Real) 1.0);
    for (int m = 0; m <= inW.degree; ++m)
        inW.c[(size_t) m] /= atOne;
    inW.c[0] += 1.0; // 1 + L(w)

    std::array<Complex, maxPrototypeOrder> roots {};
    const int numRoots = findRoots (inW, roots);
    AnalogPrototype proto;
    for (int r = 0; r < numRoots; ++r)
        proto.poles[(size_t) proto.numPoles++] = leftHalf (std::sqrt (-roots[(size_t) r])); // w = -s^2
    return proto;
}

void AnalogPrototype::makeShelf (double gainDb) noexcept
{
    const int n = std::max (1, numPoles);
    // The gain's 2n-th root, in one power.
    const double factor = std::pow (10.0, (std::isfinite (gainDb) ? gainDb : 0.0) / (40.0 * n));
    numZeros = numPoles;
    for (int k = 0; k < numPoles; ++k)
    {
        zeros[(size_t) k] = poles[(size_t) k] * factor;
        poles[(size_t) k] /= factor;
    }
    referenceGain = 1.0;
    referenceAtInfinity = true;
}
