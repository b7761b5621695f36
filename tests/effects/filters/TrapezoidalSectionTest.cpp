// The state-variable form runs a section with the same response as its direct form, for every
// kind of stable section the designs give: complex and real poles, poles near DC and Nyquist,
// sections with no poles at all. A section it cannot take passes its input through.

#include "effects/filters/TrapezoidalSection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
struct Section
{
    const char* what;
    BiquadCoefficients c;
};

std::vector<Section> sections()
{
    const double fs = 44100.0;
    auto poles = [] (double p1, double p2, double b0, double b1, double b2) {
        return BiquadCoefficients { b0, b1, b2, -(p1 + p2), p1 * p2 };
    };
    return {
        { "low-pass 1 kHz", BiquadCoefficients::lowPass (fs, 1000.0, 0.7071) },
        { "high-pass 10 Hz, Q 16", BiquadCoefficients::highPass (fs, 10.0, 16.0) },
        { "low shelf 10 Hz +24 dB", BiquadCoefficients::lowShelf (fs, 10.0, 24.0, 1.0) },
        { "high shelf 20 kHz -24 dB", BiquadCoefficients::highShelf (fs, 20000.0, -24.0, 1.0) },
        { "band shelf 30 Hz +24 dB, 1/16 octave", BiquadCoefficients::bandShelf (fs, 30.0, 24.0, 0.0625) },
        { "band-pass 21 kHz", BiquadCoefficients::bandPassPeak (fs, 21000.0, 0.1) },
        { "all-pass 5 kHz", BiquadCoefficients::allPass (fs, 5000.0, 2.0) },
        { "real poles near DC", poles (0.99999, 0.9999, 1.0, -1.9, 0.91) },
        { "real poles either side", poles (0.95, -0.9, 0.3, 0.1, -0.2) },
        { "no poles (FIR)", { 0.5, -0.25, 0.125, 0.0, 0.0 } },
        { "one pole near Nyquist", poles (-0.999, 0.0, 1.0, 1.0, 0.0) },
    };
}
} // namespace

TEST (TrapezoidalSectionTest, RunsEverySectionWithItsDirectFormResponse)
{
    for (const auto& s : sections())
    {
        ASSERT_TRUE (s.c.isStable()) << s.what;
        const auto t = TrapezoidalSection::from (s.c);
        EXPECT_GT (t.g, 0.0) << s.what;
        EXPECT_GT (t.k, 0.0) << s.what;
        BiquadStateDF1 direct;
        TrapezoidalState svf;
        double scale = 0.0, worst = 0.0;
        for (int i = 0; i < 4000; ++i)
        {
            // An impulse, then a few hundred samples of a sine, then silence.
            const double x = i == 0 ? 1.0 : (i > 100 && i < 600 ? std::sin (0.03 * i) : 0.0);
            const double a = direct.process (s.c, x), b = svf.process (t, x);
            scale = std::max (scale, std::abs (a));
            worst = std::max (worst, std::abs (a - b));
        }
        EXPECT_LE (worst, 1.0e-9 * std::max (1.0, scale)) << s.what;
    }
}

TEST (TrapezoidalSectionTest, ASectionWithoutAStableFormPassesItsInputThrough)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const BiquadCoefficients bad[] {
        { 1.0, 0.0, 0.0, -2.0, 1.0 },   // double pole on z = 1
        { 1.0, 0.0, 0.0, 0.0, 1.5 },    // poles outside the circle
        { 1.0, 0.0, 0.0, 2.0, 1.0 },    // double pole on z = -1
        { nan, 0.0, 0.0, 0.0, 0.0 },
    };
    for (const auto& c : bad)
    {
        const auto t = TrapezoidalSection::from (c);
        TrapezoidalState state;
        for (double x : { 1.0, -0.5, 0.25, 0.0, 0.75 })
            EXPECT_DOUBLE_EQ (state.process (t, x), x);
    }
}
