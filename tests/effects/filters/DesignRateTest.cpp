// Filter designs follow the rate their unit runs at, from 8 kHz to 384 kHz, against the
// textbook magnitude formulas computed here in double precision.

#include "effects/dynamics/DynFilterProcessor.h"
#include "effects/filters/AutoFilter.h"
#include "effects/filters/FilterDesign.h"
#include "framework/TestUnit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <memory>

namespace
{
using K = FilterParamKind;
constexpr double pi = 3.14159265358979323846;
constexpr double rates[] { 8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 };

/** Prewarped analog frequency of f relative to the cutoff's: the bilinear transform's map. */
double warped (double f, double fc, double fs) { return std::tan (pi * f / fs) / std::tan (pi * fc / fs); }

// Chebyshev polynomial of order n, by cosine within -1 to 1 and by hyperbolic cosine outside,
// where acos would give NaN. The last factor restores the sign that abs removes for odd orders.
// For example, order 4 at x = 2 gives 97, the same as 8x^4 - 8x^2 + 1.
double chebyshevT (int n, double x)
{
    return std::abs (x) <= 1.0 ? std::cos (n * std::acos (x)) : std::cosh (n * std::acosh (std::abs (x))) * (x < 0.0 && n % 2 != 0 ? -1.0 : 1.0);
}

// Takes a power, a squared magnitude, hence the factor 10: 0.5 gives about -3.01 dB. Plain
// magnitudes use 20, as in cookbookDb.
double db (double power) { return 10.0 * std::log10 (power); }

/** The cookbook's biquad evaluated at f: coefficients b, a straight from its formulas. */
double cookbookDb (const double (&b)[3], const double (&a)[3], double f, double fs)
{
    // The negative angle makes this z^-1, a delay of one sample, so b[1] and a[1] multiply it
    // directly and b[2] and a[2] its square.
    const auto z = std::polar (1.0, -2.0 * pi * f / fs);
    const auto h = (b[0] + b[1] * z + b[2] * z * z) / (a[0] + a[1] * z + a[2] * z * z);
    return 20.0 * std::log10 (std::abs (h));
}

// One design to look up, the settings it needs beyond rate and cutoff, and the formula its
// response must match.
struct Case
{
    // Shown in failure messages to tell the cases apart.
    const char* what;
    FilterFamily family;
    int type;
    std::vector<std::pair<K, double>> settings;
    /** Expected level in dB at f for cutoff fc and rate fs. */
    std::function<double (double f, double fc, double fs)> expected;
};

// The lambdas outlive this function inside the returned vector, so they capture the local
// constants by value; a capture by reference would dangle.
std::vector<Case> cases()
{
    const double q = 2.0, octaves = 1.0, ripple = 1.0, stop = 40.0;
    const int order = 4;
    // Scaled so that the level at the cutoff is minus the ripple: 10^0.1 - 1 is about 0.259, the
    // polynomial is 1 there, and -10 log10(1.259) is -1 dB.
    const double rippleEps2 = std::pow (10.0, ripple / 10.0) - 1.0;
    // Here the cutoff is the edge of the stop band: 1 / 9999 for 40 dB, so at the cutoff the level
    // is -10 log10(1 + 9999) = -40 dB.
    const double stopEps2 = 1.0 / (std::pow (10.0, stop / 10.0) - 1.0);
    // Turns a bandwidth in octaves into the cookbook's alpha. It divides by sin(w0), which stays
    // above zero because the test keeps the cutoff at or below 0.4 of the rate.
    auto octaveAlpha = [octaves] (double w0) { return std::sin (w0) * std::sinh (std::log (2.0) / 2.0 * octaves * w0 / std::sin (w0)); };

    return {
        { "RBJ low-pass", FilterFamily::rbj, FilterType::lowPass, { { K::q, q } },
          [q] (double f, double fc, double fs) { const double w = warped (f, fc, fs); return -db ((1 - w * w) * (1 - w * w) + w * w / (q * q)); } },
        { "RBJ high-pass", FilterFamily::rbj, FilterType::highPass, { { K::q, q } },
          [q] (double f, double fc, double fs) { const double w = warped (f, fc, fs); return db (w * w * w * w) - db ((1 - w * w) * (1 - w * w) + w * w / (q * q)); } },
        { "RBJ band-pass", FilterFamily::rbj, FilterType::bandPass, { { K::bandwidthOctaves, octaves } },
          [octaveAlpha] (double f, double fc, double fs)
          {
              const double w0 = 2.0 * pi * fc / fs, alpha = octaveAlpha (w0);
              // The numerator's alpha puts the peak at 0 dB whatever the bandwidth.
              const double b[3] { alpha, 0.0, -alpha }, a[3] { 1.0 + alpha, -2.0 * std::cos (w0), 1.0 - alpha };
              return cookbookDb (b, a, f, fs);
          } },
        { "RBJ notch", FilterFamily::rbj, FilterType::bandStop, { { K::bandwidthOctaves, octaves } },
          [octaveAlpha] (double f, double fc, double fs)
          {
              const double w0 = 2.0 * pi * fc / fs, alpha = octaveAlpha (w0);
              // The numerator is zero exactly at the cutoff, where the level falls to minus
              // infinity; the comparison loop skips such points.
              const double b[3] { 1.0, -2.0 * std::cos (w0), 1.0 }, a[3] { 1.0 + alpha, -2.0 * std::cos (w0), 1.0 - alpha };
              return cookbookDb (b, a, f, fs);
          } },
        { "Butterworth low-pass, order 4", FilterFamily::butterworth, FilterType::lowPass, { { K::order, order } },
          [order] (double f, double fc, double fs) { return -db (1.0 + std::pow (warped (f, fc, fs), 2 * order)); } },
        { "Butterworth high-pass, order 4", FilterFamily::butterworth, FilterType::highPass, { { K::order, order } },
          [order] (double f, double fc, double fs) { return -db (1.0 + std::pow (1.0 / warped (f, fc, fs), 2 * order)); } },
        { "Chebyshev I low-pass, order 4, 1 dB", FilterFamily::chebyshevI, FilterType::lowPass, { { K::order, order }, { K::ripple, ripple } },
          [=] (double f, double fc, double fs) { const double t = chebyshevT (order, warped (f, fc, fs)); return -db (1.0 + rippleEps2 * t * t); } },
        { "Chebyshev II low-pass, order 4, 40 dB", FilterFamily::chebyshevII, FilterType::lowPass, { { K::order, order }, { K::stopBand, stop } },
          [=] (double f, double fc, double fs) { const double t = chebyshevT (order, 1.0 / warped (f, fc, fs)); return -db (1.0 + 1.0 / (stopEps2 * t * t)); } },
    };
}
} // namespace

TEST (DesignRateTest, DesignsMatchTheTextbookAtEveryRate)
{
    for (const auto& c : cases())
    {
        const auto* spec = findFilterDesign (c.family, c.type);
        ASSERT_NE (spec, nullptr) << c.what;
        for (double fs : rates)
        {
            // The third cutoff scales with low rates and stops at 20 kHz for high ones: 3200 Hz at
            // 8 kHz, 19200 Hz at 48 kHz, 20000 Hz at 96 kHz. This keeps it below half the rate.
            for (double fc : { 100.0, 1000.0, std::min (0.4 * fs, 20000.0) })
            {
                FilterDesign d (*spec);
                d.setParamOfKind (K::sampleRate, fs);
                d.setParamOfKind (K::frequency, fc);
                // A setting the design refuses ends the test here, rather than letting a default
                // value be compared with the wrong formula.
                for (auto [kind, v] : c.settings)
                    ASSERT_TRUE (d.setParamOfKind (kind, v)) << c.what;
                ASSERT_EQ (d.getSampleRate(), fs) << c.what << ": the design runs at the unit's rate";

                int compared = 0;
                // Steps of 10 % give 65 points spread evenly on a logarithmic scale, from 0.001 to
                // about 0.446 of the rate: 48 Hz to 21.4 kHz at 48 kHz. The limit stays below 0.5,
                // where the tangent in warped has its pole.
                for (double share = 0.001; share < 0.49; share *= 1.1)
                {
                    const double f = share * fs;
                    const double want = c.expected (f, fc, fs);
                    // Deep in a stop band both sides are rounding noise.
                    if (! std::isfinite (want) || want < -100.0)
                        continue;
                    // The design's response takes the frequency as a share of the rate, not in
                    // hertz.
                    const double got = 20.0 * std::log10 (std::abs (d.response (share)));
                    EXPECT_NEAR (got, want, 0.01) << c.what << " at " << fs << " Hz, fc " << fc << ", " << f << " Hz";
                    ++compared;
                }
                // Without this, a case whose points were all skipped would pass having compared
                // nothing.
                EXPECT_GT (compared, 10) << c.what;
            }
        }
    }
}

// The units hand their own rate to their designs, whatever it is; rates no host runs at give
// stable, finite designs rather than a crash.
TEST (DesignRateTest, UnitsDesignForTheRateTheyArePreparedFor)
{
    // At a rate of 1 Hz, any audible cutoff lies far above half the rate, which is the hardest
    // case for the designs.
    for (double fs : { 8000.0, 11025.0, 96000.0, 384000.0, 768000.0, 1.0 })
    {
        AutoFilterProcessor autoFilter;
        DynFilterProcessor dynFilter;
        rondivo::test::FixedPlayHead playHead;
        for (InternalPlugin* unit : { (InternalPlugin*) &autoFilter, (InternalPlugin*) &dynFilter })
        {
            unit->prepareToPlay (fs, 256);
            unit->setPlayHead (&playHead);
        }

        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        for (InternalPlugin* unit : { (InternalPlugin*) &autoFilter, (InternalPlugin*) &dynFilter })
        {
            // Seeded anew for each unit, so both get the same noise; the block must be refilled
            // because processBlock works in place.
            juce::Random random (7);
            for (int i = 0; i < 256; ++i)
                block.setSample (0, i, random.nextFloat() * 2.0f - 1.0f), block.setSample (1, i, block.getSample (0, i));
            unit->processBlock (block, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    ASSERT_TRUE (std::isfinite (block.getSample (c, i))) << unit->getName() << " at " << fs;
        }

        // Compared exactly: even 1 Hz and 768 kHz must reach the designs without being held to a
        // range.
        EXPECT_EQ (dynFilter.getDesign().getSampleRate(), fs);
        EXPECT_EQ (autoFilter.getDesignCopy().getSampleRate(), fs);
        EXPECT_TRUE (dynFilter.getDesign().getSections().isStable()) << fs;
    }
}

TEST (DesignRateTest, NonFiniteFrequencyGivesAStableDesign)
{
    // Walks the grid of families and types; pairs for which the lookup returns null are passed
    // over.
    for (double fs : { 8000.0, 48000.0, 384000.0 })
        for (int family = 1; family <= 7; ++family)
            for (int type = 1; type <= 9; ++type)
                if (const auto* spec = findFilterDesign (family, type))
                {
                    FilterDesign d (*spec);
                    d.setParamOfKind (K::sampleRate, fs);
                    for (double bad : { std::nan (""), HUGE_VAL, -HUGE_VAL })
                    {
                        // The bad values go into the same design one after another, so the later
                        // ones also meet whatever state the earlier ones left.
                        d.setParamOfKind (K::frequency, bad);
                        EXPECT_TRUE (d.getSections().isStable()) << spec->name << " at " << fs;
                        // The magnitude is finite only if both the real and the imaginary part
                        // are.
                        EXPECT_TRUE (std::isfinite (std::abs (d.response (0.1)))) << spec->name;
                    }
                    // A rate that is not a number must still leave a finite, positive one in the
                    // design.
                    d.setParamOfKind (K::sampleRate, std::nan (""));
                    EXPECT_TRUE (std::isfinite (d.getSampleRate()) && d.getSampleRate() > 0.0) << spec->name;
                }
}
