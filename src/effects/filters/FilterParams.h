#pragma once

#include <array>

/** What one parameter of a filter design means. Controls find their target in a design by kind
    (not by position), so the numbers are shared by every design and every routing table. */
enum class FilterParamKind : int
{
    sampleRate = 0,       ///< "Fs", Hz
    frequency = 1,        ///< "Fc": cutoff or centre, Hz
    q = 2,                ///< "Q": resonance
    bandwidthOctaves = 3, ///< "BW", octaves
    bandwidthHz = 4,      ///< "BW", Hz
    gain = 5,             ///< "Gain", dB
    slope = 6,            ///< "Slope" of a shelf
    order = 7,            ///< "Order" of the analog prototype
    ripple = 8,           ///< "Ripple": pass-band ripple, dB
    stopBand = 9,         ///< "Stop": stop-band attenuation, dB
    transitionWidth = 10, ///< "Width": log2 of (stop edge / pass edge - 1) of an elliptic design
    poleRadius = 11,      ///< two-pole: distance of the poles from the origin
    poleAngle = 12,       ///< two-pole: angle of the poles, radians
    zeroRadius = 13,      ///< two-pole: distance of the zeros from the origin
    zeroAngle = 14,       ///< two-pole: angle of the zeros, radians
    onePole = 15,         ///< one-pole: position of the pole on the real axis
    oneZero = 16          ///< one-pole: position of the zero on the real axis
};

/** The descriptor of one kind: its labels, native range, default and how a control position
    0..1 spreads over the range. */
struct FilterParamInfo
{
    enum class Spread
    {
        linear,    ///< evenly over the range
        geometric, ///< evenly in the logarithm (frequencies, Q, bandwidths, slope)
        whole      ///< evenly, rounded to whole numbers
    };

    FilterParamKind kind;
    const char* label; ///< short label shown by controls, e.g. "Fc", "Q"
    const char* name;  ///< longer name for menus and read-outs
    double minimum, maximum, defaultValue;
    Spread spread;

    /** Maps a control position 0..1 (clamped) to the native value. */
    double toNativeValue (double control) const noexcept;
    /** Maps a native value back to its control position 0..1. */
    double toControlValue (double native) const noexcept;
    /** The native value brought into the range (NaN becomes the default). */
    double clamp (double native) const noexcept;
};

/** The descriptor of a kind; every kind has one. */
const FilterParamInfo& filterParamInfo (FilterParamKind kind) noexcept;

/** The rate a design is computed for: the rate its unit runs at, whatever the host chose. The
    "Fs" descriptor's range is only what a display offers; a design follows any rate between
    these bounds, which hold off rates no host runs at. A rate that is not a number gives the
    descriptor's default. */
constexpr double minDesignRate = 1.0, maxDesignRate = 1.0e7;
double designRate (double rate) noexcept;

/** Most parameters any design has (the sample rate included). */
constexpr int maxFilterParams = 8;

/** A design's parameter values in position order; unused positions are ignored. */
using FilterParamValues = std::array<double, maxFilterParams>;
