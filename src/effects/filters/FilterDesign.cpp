#include "effects/filters/FilterDesign.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
using K = FilterParamKind;
using Complex = std::complex<double>;
constexpr double pi = 3.14159265358979323846;
constexpr int rbj = 1, butter = 2, chebI = 3, chebII = 4, ellip = 5, bessel = 6, legendre = 7, custom = 8;
/** Pole and zero radii of the hand-placed designs stay below this: on the circle they ring for ever. */
constexpr double maxCustomRadius = 0.9999;
/** Band edges keep at least this share of the rate above 0 Hz. */
constexpr double minEdgeShare = 1.0e-6;
/** Imaginary parts below this (relative) are rounding noise of a real root. */
constexpr double realTolerance = 1.0e-9;

#define ROW(f, t, name, maxOrder, ...)                                                                  \
    FilterDesignSpec { (FilterFamily) f, t, name, maxOrder, (int) std::size ({ K::sampleRate, __VA_ARGS__ }), \
                       { K::sampleRate, __VA_ARGS__ } }

const FilterDesignSpec table[] {
    ROW (rbj, 1, "RBJ Low Pass", 1, K::frequency, K::q),
    ROW (rbj, 2, "RBJ High Pass", 1, K::frequency, K::q),
    ROW (rbj, 3, "RBJ Band Pass 1", 1, K::frequency, K::bandwidthOctaves),
    ROW (rbj, 4, "RBJ Band Pass 2", 1, K::frequency, K::bandwidthOctaves),
    ROW (rbj, 5, "RBJ Band Stop", 1, K::frequency, K::bandwidthOctaves),
    ROW (rbj, 6, "RBJ Low Shelf", 1, K::frequency, K::gain, K::slope),
    ROW (rbj, 7, "RBJ High Shelf", 1, K::frequency, K::gain, K::slope),
    ROW (rbj, 8, "RBJ Band Shelf", 1, K::frequency, K::gain, K::bandwidthOctaves),
    ROW (rbj, 9, "RBJ All Pass", 1, K::frequency, K::q),

    ROW (butter, 1, "Butterworth Low Pass", 50, K::order, K::frequency),
    ROW (butter, 2, "Butterworth High Pass", 50, K::order, K::frequency),
    ROW (butter, 4, "Butterworth Band Pass", 50, K::order, K::frequency, K::bandwidthHz),
    ROW (butter, 5, "Butterworth Band Stop", 50, K::order, K::frequency, K::bandwidthHz),
    ROW (butter, 6, "Butterworth Low Shelf", 50, K::order, K::frequency, K::gain),
    ROW (butter, 7, "Butterworth High Shelf", 50, K::order, K::frequency, K::gain),
    ROW (butter, 8, "Butterworth Band Shelf", 50, K::order, K::frequency, K::bandwidthHz, K::gain),

    ROW (chebI, 1, "Chebyshev I Low Pass", 50, K::order, K::frequency, K::ripple),
    ROW (chebI, 2, "Chebyshev I High Pass", 50, K::order, K::frequency, K::ripple),
    ROW (chebI, 4, "Chebyshev I Band Pass", 50, K::order, K::frequency, K::bandwidthHz, K::ripple),
    ROW (chebI, 5, "Chebyshev I Band Stop", 50, K::order, K::frequency, K::bandwidthHz, K::ripple),
    ROW (chebI, 6, "Chebyshev I Low Shelf", 50, K::order, K::frequency, K::gain, K::ripple),
    ROW (chebI, 7, "Chebyshev I High Shelf", 50, K::order, K::frequency, K::gain, K::ripple),
    ROW (chebI, 8, "Chebyshev I Band Shelf", 50, K::order, K::frequency, K::bandwidthHz, K::gain, K::ripple),

    ROW (chebII, 1, "Chebyshev II Low Pass", 50, K::order, K::frequency, K::stopBand),
    ROW (chebII, 2, "Chebyshev II High Pass", 50, K::order, K::frequency, K::stopBand),
    ROW (chebII, 4, "Chebyshev II Band Pass", 50, K::order, K::frequency, K::bandwidthHz, K::stopBand),
    ROW (chebII, 5, "Chebyshev II Band Stop", 50, K::order, K::frequency, K::bandwidthHz, K::stopBand),
    ROW (chebII, 6, "Chebyshev II Low Shelf", 50, K::order, K::frequency, K::gain, K::stopBand),
    ROW (chebII, 7, "Chebyshev II High Shelf", 50, K::order, K::frequency, K::gain, K::stopBand),
    ROW (chebII, 8, "Chebyshev II Band Shelf", 50, K::order, K::frequency, K::bandwidthHz, K::gain, K::stopBand),

    ROW (ellip, 1, "Elliptic Low Pass", 50, K::order, K::frequency, K::ripple, K::transitionWidth),
    ROW (ellip, 2, "Elliptic High Pass", 50, K::order, K::frequency, K::ripple, K::transitionWidth),
    ROW (ellip, 4, "Elliptic Band Pass", 50, K::order, K::frequency, K::bandwidthHz, K::ripple, K::transitionWidth),
    ROW (ellip, 5, "Elliptic Band Stop", 50, K::order, K::frequency, K::bandwidthHz, K::ripple, K::transitionWidth),

    ROW (bessel, 1, "Bessel Low Pass", 25, K::order, K::frequency),
    ROW (bessel, 2, "Bessel High Pass", 25, K::order, K::frequency),
    ROW (bessel, 4, "Bessel Band Pass", 25, K::order, K::frequency, K::bandwidthHz),
    ROW (bessel, 5, "Bessel Band Stop", 25, K::order, K::frequency, K::bandwidthHz),
    ROW (bessel, 6, "Bessel Low Shelf", 25, K::order, K::frequency, K::gain),

    ROW (legendre, 1, "Legendre Low Pass", 25, K::order, K::frequency),
    ROW (legendre, 2, "Legendre High Pass", 25, K::order, K::frequency),
    ROW (legendre, 4, "Legendre Band Pass", 25, K::order, K::frequency, K::bandwidthHz),
    ROW (legendre, 5, "Legendre Band Stop", 25, K::order, K::frequency, K::bandwidthHz),

    ROW (custom, 1, "Custom Two-Pole", 1, K::gain, K::poleRadius, K::poleAngle, K::zeroRadius, K::zeroAngle),
    ROW (custom, 2, "Custom One-Pole", 1, K::gain, K::onePole, K::oneZero),
};
#undef ROW

Complex bilinear (Complex s) noexcept { return (1.0 + s) / (1.0 - s); }

/** Poles or zeros of the digital design, before they are paired into sections. */
struct RootList
{
    std::array<Complex, 2 * maxCascadeSections> roots {};
    int size = 0;
    void add (Complex r) noexcept
    {
        if (size < (int) roots.size())
            roots[(size_t) size++] = r;
    }
};

/** The conjugate pairs (upper half) and the real roots, two by two, as quadratic factors
    1 + c1 z^-1 + c2 z^-2; returns how many factors were written. */
int quadraticFactors (const RootList& list, std::array<std::pair<double, double>, maxCascadeSections>& out) noexcept
{
    int count = 0;
    double pendingReal = 0.0;
    bool havePending = false;
    for (int i = 0; i < list.size && count < maxCascadeSections; ++i)
    {
        const Complex r = list.roots[(size_t) i];
        if (std::abs (r.imag()) > realTolerance * std::max (1.0, std::abs (r)))
        {
            if (r.imag() > 0.0)
                out[(size_t) count++] = { -2.0 * r.real(), std::norm (r) };
            continue;
        }
        if (havePending)
        {
            out[(size_t) count++] = { -(pendingReal + r.real()), pendingReal * r.real() };
            havePending = false;
        }
        else
        {
            pendingReal = r.real();
            havePending = true;
        }
    }
    if (havePending && count < maxCascadeSections)
        out[(size_t) count++] = { -pendingReal, 0.0 };
    return count;
}

/** The roots s of a s^2 + b s + c = 0. */
std::pair<Complex, Complex> quadraticRoots (Complex a, Complex b, Complex c) noexcept
{
    const Complex root = std::sqrt (b * b - 4.0 * a * c);
    return { (-b + root) / (2.0 * a), (-b - root) / (2.0 * a) };
}
/** The two roots a band design makes of one prototype root (their product is the centre
    squared), the one at the lower edge first. Sections are made in the order of the roots, and a
    gliding filter's state belongs to a section's place in the cascade: the order the square root
    happens to give swaps as the band moves, and with it the sections under their state. A
    complex prototype root never gives two roots of one size, so this order never swaps; and the
    zeros of a shelf, made from their poles' roots, come in the same order as the poles. */
std::pair<Complex, Complex> edgeOrdered (std::pair<Complex, Complex> roots) noexcept
{
    if (std::norm (roots.second) < std::norm (roots.first))
        std::swap (roots.first, roots.second);
    return roots;
}
} // namespace

const FilterDesignSpec* findFilterDesign (FilterFamily family, int type) noexcept
{
    for (const auto& row : table)
        if (row.family == family && row.type == type)
            return &row;
    return nullptr;
}

const FilterDesignSpec* findFilterDesign (int family, int type) noexcept
{
    return findFilterDesign ((FilterFamily) family, type);
}

//==============================================================================
std::complex<double> SectionCascade::response (double normalisedFrequency) const noexcept
{
    std::complex<double> h = 1.0;
    for (int i = 0; i < numSections; ++i)
        h *= sections[(size_t) i].response (normalisedFrequency);
    return h;
}

bool SectionCascade::isStable() const noexcept
{
    for (int i = 0; i < numSections; ++i)
        if (! sections[(size_t) i].isStable())
            return false;
    return true;
}

//==============================================================================
FilterDesign::FilterDesign (const FilterDesignSpec& s) noexcept : spec (&s)
{
    for (int i = 0; i < maxFilterParams; ++i)
        values[(size_t) i] = i < spec->numParams ? filterParamInfo (spec->kinds[(size_t) i]).defaultValue : 0.0;
    redesign();
}

FilterParamKind FilterDesign::getParamKind (int index) const noexcept
{
    return index >= 0 && index < spec->numParams ? spec->kinds[(size_t) index] : FilterParamKind::sampleRate;
}

const FilterParamInfo& FilterDesign::getParamInfo (int index) const noexcept
{
    return filterParamInfo (getParamKind (index));
}

int FilterDesign::findParamId (FilterParamKind kind) const noexcept
{
    for (int i = 0; i < spec->numParams; ++i)
        if (spec->kinds[(size_t) i] == kind)
            return i;
    return -1;
}

double FilterDesign::getParam (int index) const noexcept
{
    return index >= 0 && index < spec->numParams ? values[(size_t) index] : 0.0;
}

void FilterDesign::setParam (int index, double value) noexcept
{
    if (index < 0 || index >= spec->numParams)
        return;
    auto next = values;
    next[(size_t) index] = value;
    setParams (next);
}

bool FilterDesign::setParamOfKind (FilterParamKind kind, double value) noexcept
{
    for (int i = spec->numParams - 1; i >= 0; --i)
    {
        if (spec->kinds[(size_t) i] == kind)
        {
            setParam (i, value);
            return true;
        }
    }
    return false;
}

void FilterDesign::setParams (const FilterParamValues& newValues) noexcept
{
    values = legalParams (newValues);
    redesign();
}

void FilterDesign::setLegalParams (const FilterParamValues& legal) noexcept
{
    values = legal;
    redesign();
}

FilterParamValues FilterDesign::legalParams (const FilterParamValues& newValues) const noexcept
{
    FilterParamValues legal = values;
    for (int i = 0; i < spec->numParams; ++i)
    {
        const auto kind = spec->kinds[(size_t) i];
        double v = kind == FilterParamKind::sampleRate ? designRate (newValues[(size_t) i])
                                                       : filterParamInfo (kind).clamp (newValues[(size_t) i]);
        if (kind == FilterParamKind::order)
            v = std::min (v, (double) spec->maxOrder);
        legal[(size_t) i] = v;
    }
    return legal;
}

void FilterDesign::copyParamsFrom (const FilterDesign& other) noexcept
{
    FilterParamValues next {};
    for (int i = 0; i < spec->numParams; ++i)
    {
        const auto kind = spec->kinds[(size_t) i];
        const int there = other.findParamId (kind);
        next[(size_t) i] = there >= 0 ? other.getParam (there) : filterParamInfo (kind).defaultValue;
    }
    setParams (next);
}

double FilterDesign::valueOf (FilterParamKind kind) const noexcept
{
    const int i = findParamId (kind);
    return i >= 0 ? values[(size_t) i] : filterParamInfo (kind).defaultValue;
}

void FilterDesign::redesign() noexcept
{
    cascade.numSections = 0;
    switch (spec->family)
    {
        case FilterFamily::rbj: designRbj(); break;
        case FilterFamily::custom: designCustom(); break;
        default: designAnalog(); break;
    }
}

void FilterDesign::designRbj() noexcept
{
    // Every RBJ row of the table lists the rate, the frequency, then its one or two shape and
    // gain kinds in the order they are read here: a gliding design redesigns every few samples,
    // and finding each kind by its name cost a good share of that.
    const double fs = values[0], fc = values[1], first = values[2], second = values[3];
    auto& section = cascade.sections[0];
    switch (spec->type)
    {
        case FilterType::lowPass: section = BiquadCoefficients::lowPass (fs, fc, first); break;
        case FilterType::highPass: section = BiquadCoefficients::highPass (fs, fc, first); break;
        case FilterType::bandPass1: section = BiquadCoefficients::bandPassSkirt (fs, fc, first); break;
        case FilterType::bandPass: section = BiquadCoefficients::bandPassPeak (fs, fc, first); break;
        case FilterType::bandStop: section = BiquadCoefficients::bandStop (fs, fc, first); break;
        case FilterType::lowShelf: section = BiquadCoefficients::lowShelf (fs, fc, first, second); break;
        case FilterType::highShelf: section = BiquadCoefficients::highShelf (fs, fc, first, second); break;
        case FilterType::bandShelf: section = BiquadCoefficients::bandShelf (fs, fc, first, second); break;
        case FilterType::allPass: section = BiquadCoefficients::allPass (fs, fc, first); break;
        default: section = BiquadCoefficients::identity(); break;
    }
    cascade.numSections = 1;
}

void FilterDesign::designCustom() noexcept
{
    const double g = std::pow (10.0, valueOf (K::gain) / 20.0);
    auto& section = cascade.sections[0];
    if (spec->type == FilterType::twoPole)
    {
        const double rp = std::min (valueOf (K::poleRadius), maxCustomRadius);
        const double rz = std::min (valueOf (K::zeroRadius), maxCustomRadius);
        section = { g, -2.0 * rz * std::cos (valueOf (K::zeroAngle)) * g, rz * rz * g,
                    -2.0 * rp * std::cos (valueOf (K::poleAngle)), rp * rp };
    }
    else
    {
        const double p = std::clamp (valueOf (K::onePole), -maxCustomRadius, maxCustomRadius);
        const double z = std::clamp (valueOf (K::oneZero), -maxCustomRadius, maxCustomRadius);
        section = { g, -z * g, 0.0, -p, 0.0 };
    }
    cascade.numSections = 1;
}

const AnalogPrototype& FilterDesign::prototypeFor (int order, double ripple, double stop, double width) noexcept
{
    if (order == prototypeOrder && ripple == prototypeRipple && stop == prototypeStop && width == prototypeWidth)
        return prototype;

    switch (spec->family)
    {
        case FilterFamily::chebyshevI: prototype = AnalogPrototype::chebyshevI (order, ripple); break;
        case FilterFamily::chebyshevII: prototype = AnalogPrototype::chebyshevII (order, stop); break;
        case FilterFamily::elliptic: prototype = AnalogPrototype::elliptic (order, ripple, width); break;
        case FilterFamily::bessel: prototype = AnalogPrototype::bessel (order); break;
        case FilterFamily::legendre: prototype = AnalogPrototype::legendre (order); break;
        default: prototype = AnalogPrototype::butterworth (order); break;
    }
    prototypeOrder = order;
    prototypeRipple = ripple;
    prototypeStop = stop;
    prototypeWidth = width;
    return prototype;
}

void FilterDesign::designAnalog() noexcept
{
    const int type = spec->type;
    const bool shelf = type == FilterType::lowShelf || type == FilterType::highShelf || type == FilterType::bandShelf;
    AnalogPrototype proto = prototypeFor ((int) valueOf (K::order), valueOf (K::ripple), valueOf (K::stopBand), valueOf (K::transitionWidth));
    if (shelf)
        proto.makeShelf (valueOf (K::gain));

    const double fs = valueOf (K::sampleRate);
    const double top = BiquadCoefficients::maxFrequencyShare * fs;
    const double fc = std::clamp (valueOf (K::frequency), minEdgeShare * fs, top);
    auto prewarp = [fs] (double f) { return std::tan (pi * f / fs); };

    RootList poles, zeros;
    double referenceOmega = 0.0; // digital frequency (radians) where the gain is set
    const int infiniteZeros = proto.numPoles - proto.numZeros;

    if (type == FilterType::bandPass || type == FilterType::bandStop || type == FilterType::bandShelf)
    {
        // Edges around fc, geometric about it, bandwidth in Hz apart.
        const double bw = valueOf (K::bandwidthHz);
        double lo = -bw / 2.0 + std::sqrt (bw * bw / 4.0 + fc * fc);
        double hi = std::min (lo + bw, top);
        lo = std::clamp (lo, minEdgeShare * fs, hi * (1.0 - 1.0e-6));
        const double w1 = prewarp (lo), w2 = prewarp (hi);
        const double b = w2 - w1, w0Squared = w1 * w2;

        if (type == FilterType::bandStop)
        {
            auto split = [&] (RootList& list, Complex p) {
                if (std::abs (p) == 0.0)
                {
                    list.add (1.0);
                    list.add (-1.0);
                    return;
                }
                const auto [s1, s2] = edgeOrdered (quadraticRoots (p, -b, p * w0Squared));
                list.add (bilinear (s1));
                list.add (bilinear (s2));
            };
            for (int k = 0; k < proto.numPoles; ++k)
                split (poles, proto.poles[(size_t) k]);
            for (int k = 0; k < proto.numZeros; ++k)
                split (zeros, proto.zeros[(size_t) k]);
            for (int k = 0; k < infiniteZeros; ++k)
            {
                zeros.add (bilinear ({ 0.0, std::sqrt (w0Squared) }));
                zeros.add (bilinear ({ 0.0, -std::sqrt (w0Squared) }));
            }
            referenceOmega = 0.0;
        }
        else
        {
            // The sections of the lower edge come apart from those of the upper edge, so each
            // keeps its place as the band moves, and a shelf's zeros meet the poles of their own
            // edge. A real prototype root gives one section across both edges; it stays whole.
            RootList upperPoles, upperZeros;
            auto split = [&] (RootList& lower, RootList& upper, Complex p) {
                const auto [s1, s2] = edgeOrdered (quadraticRoots (1.0, -p * b, w0Squared));
                const bool real = std::abs (p.imag()) <= realTolerance * std::max (1.0, std::abs (p));
                lower.add (bilinear (s1));
                (real ? lower : upper).add (bilinear (s2));
            };
            for (int k = 0; k < proto.numPoles; ++k)
                split (poles, upperPoles, proto.poles[(size_t) k]);
            for (int k = 0; k < proto.numZeros; ++k)
                split (zeros, upperZeros, proto.zeros[(size_t) k]);
            for (int k = 0; k < infiniteZeros; ++k)
            {
                zeros.add (1.0);
                zeros.add (-1.0);
            }
            // The edge that cuts goes first: a boost's lower edge cuts what lies below the band,
            // a cut's upper edge what lies below its top, so the signal between sections never
            // grows past the input, and a moving section's state stays the input's size. At
            // 0 dB, where the order turns, every section passes its input whatever its state.
            const bool upperFirst = shelf && valueOf (K::gain) < 0.0;
            auto joined = [upperFirst] (const RootList& lower, const RootList& upper) {
                RootList all;
                for (const auto* part : { upperFirst ? &upper : &lower, upperFirst ? &lower : &upper })
                    for (int k = 0; k < part->size; ++k)
                        all.add (part->roots[(size_t) k]);
                return all;
            };
            poles = joined (poles, upperPoles);
            zeros = joined (zeros, upperZeros);
            referenceOmega = shelf ? 0.0 : 2.0 * std::atan (std::sqrt (w0Squared));
        }
    }
    else
    {
        const double w = prewarp (fc);
        const bool high = type == FilterType::highPass || type == FilterType::highShelf;
        for (int k = 0; k < proto.numPoles; ++k)
            poles.add (bilinear (high ? w / proto.poles[(size_t) k] : w * proto.poles[(size_t) k]));
        for (int k = 0; k < proto.numZeros; ++k)
        {
            const Complex z = proto.zeros[(size_t) k];
            zeros.add (high ? (std::abs (z) == 0.0 ? Complex (-1.0) : bilinear (w / z)) : bilinear (w * z));
        }
        for (int k = 0; k < infiniteZeros; ++k)
            zeros.add (high ? 1.0 : -1.0);
        // Pass designs are set where the prototype's s = 0 lands, shelves where s = infinity lands.
        referenceOmega = (high != shelf) ? pi : 0.0;
    }

    std::array<std::pair<double, double>, maxCascadeSections> a {}, b {};
    const int numA = quadraticFactors (poles, a);
    const int numB = quadraticFactors (zeros, b);
    const int n = std::max (numA, numB);
    for (int i = 0; i < n; ++i)
    {
        auto& s = cascade.sections[(size_t) i];
        s = { 1.0, i < numB ? b[(size_t) i].first : 0.0, i < numB ? b[(size_t) i].second : 0.0,
              i < numA ? a[(size_t) i].first : 0.0, i < numA ? a[(size_t) i].second : 0.0 };
    }
    cascade.numSections = n;

    const double magnitude = std::abs (cascade.response (referenceOmega / (2.0 * pi)));
    if (n > 0 && magnitude > 0.0 && std::isfinite (magnitude))
        cascade.sections[0].scale (proto.referenceGain / magnitude);
}
