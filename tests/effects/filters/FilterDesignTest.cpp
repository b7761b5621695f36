/*
 * Checks the filter designs, from the table of families and types to audio running through them.
 * Most response tests build a design with make and measure it in decibels without any audio. The
 * SmoothedFilter tests run blocks instead, since gliding, recovery and numeric precision depend on
 * state carried between samples and blocks. Parameters are reached by kind where the design may
 * vary, and by index where the test knows the layout: 0 is the sample rate, and what follows
 * depends on the design. The mailbox test covers how new values reach a filter of the same design.
 */
#include "effects/filters/FilterDesign.h"
#include "effects/filters/FilterParamMailbox.h"
#include "effects/filters/SmoothedFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
using K = FilterParamKind;
constexpr double pi = 3.14159265358979323846;

// response takes the frequency as a fraction of the sample rate: 1000 Hz at 48 kHz goes in as
// 0.0208.
double decibels (const FilterDesign& d, double hz)
{
    return 20.0 * std::log10 (std::abs (d.response (hz / d.getSampleRate())));
}

// Starts from the table's defaults and overrides the sample rate and the listed kinds, so an order
// that isn't listed stays at the default. The family and type must be a pair of the table. A
// listed kind that the design lacks fails the calling test, because setParamOfKind then returns
// false.
FilterDesign make (FilterFamily family, int type, std::initializer_list<std::pair<K, double>> settings, double fs = 48000.0)
{
    const auto* spec = findFilterDesign (family, type);
    EXPECT_NE (spec, nullptr) << (int) family << "/" << type;
    FilterDesign d (*spec);
    d.setParamOfKind (K::sampleRate, fs);
    for (auto [kind, v] : settings)
        EXPECT_TRUE (d.setParamOfKind (kind, v)) << spec->name << " lacks kind " << (int) kind;
    return d;
}

/** Group delay in samples by the phase slope around f. */
double groupDelay (const FilterDesign& d, double hz)
{
    const double df = 0.5;
    const double fs = d.getSampleRate();
    const double p1 = std::arg (d.response ((hz - df) / fs)), p2 = std::arg (d.response ((hz + df) / fs));
    // std::arg answers within -pi to pi, so two close phases can seem a whole turn apart. From
    // -3.1 to 3.1 the raw difference is 6.2, which the loops bring back to about -0.083.
    double dp = p2 - p1;
    while (dp > pi) dp -= 2.0 * pi;
    while (dp < -pi) dp += 2.0 * pi;
    // Delay is minus the phase change per radian per sample. At 48 kHz the 1 Hz span is 2 pi /
    // 48000 = 0.0001309 radians per sample, so a phase change of -0.001309 means 10 samples.
    return -dp / (2.0 * pi * 2.0 * df / fs);
}
} // namespace

TEST (FilterDesignTest, DesignsMatchTheirAnalyticResponses)
{
    struct Case { const char* what; FilterDesign design; double hz, db; };
    const Case cases[] {
        { "Butterworth LP at Fc", make (FilterFamily::butterworth, FilterType::lowPass, { { K::frequency, 1000 } }), 1000, -3.01 },
        { "Butterworth LP an octave up", make (FilterFamily::butterworth, FilterType::lowPass, { { K::frequency, 1000 } }), 2000, -12.37 },
        { "RBJ band pass lower edge", make (FilterFamily::rbj, FilterType::bandPass, { { K::frequency, 1000 }, { K::bandwidthOctaves, 1 } }), 706.9, -3.01 },
        { "RBJ band pass upper edge", make (FilterFamily::rbj, FilterType::bandPass, { { K::frequency, 1000 }, { K::bandwidthOctaves, 1 } }), 1413.6, -3.01 },
        { "RBJ band pass peak", make (FilterFamily::rbj, FilterType::bandPass, { { K::frequency, 1000 }, { K::bandwidthOctaves, 1 } }), 1000, 0.0 },
        { "RBJ low shelf at Fc", make (FilterFamily::rbj, FilterType::lowShelf, { { K::frequency, 1000 }, { K::gain, -6 } }), 1000, -3.00 },
        { "RBJ low shelf at DC", make (FilterFamily::rbj, FilterType::lowShelf, { { K::frequency, 1000 }, { K::gain, -6 } }), 1, -6.00 },
        { "Chebyshev I an octave up", make (FilterFamily::chebyshevI, FilterType::lowPass, { { K::frequency, 1000 }, { K::ripple, 1 } }), 2000, -11.44 },
        { "Chebyshev II at the stop edge", make (FilterFamily::chebyshevII, FilterType::lowPass, { { K::frequency, 1000 }, { K::stopBand, 20 } }), 1000, -20.00 },
        { "Bessel at Fc", make (FilterFamily::bessel, FilterType::lowPass, { { K::frequency, 1000 } }), 1000, -3.01 },
        { "Bessel order 5 at Fc", make (FilterFamily::bessel, FilterType::lowPass, { { K::frequency, 1000 }, { K::order, 5 } }), 1000, -3.01 },
        { "Legendre order 4 at Fc", make (FilterFamily::legendre, FilterType::lowPass, { { K::frequency, 1000 }, { K::order, 4 } }), 1000, -3.01 },
        { "Butterworth order 50 at Fc", make (FilterFamily::butterworth, FilterType::lowPass, { { K::frequency, 1000 }, { K::order, 50 } }), 1000, -3.01 },
        { "Bessel order 25 at Fc", make (FilterFamily::bessel, FilterType::lowPass, { { K::frequency, 1000 }, { K::order, 25 } }), 1000, -3.01 },
        { "Legendre order 25 at Fc", make (FilterFamily::legendre, FilterType::lowPass, { { K::frequency, 1000 }, { K::order, 25 } }), 1000, -3.01 },
        { "Chebyshev I order 50 at Fc", make (FilterFamily::chebyshevI, FilterType::lowPass, { { K::frequency, 1000 }, { K::order, 50 }, { K::ripple, 1 } }), 1000, -1.0 },
        { "Elliptic order 9 at Fc", make (FilterFamily::elliptic, FilterType::lowPass, { { K::frequency, 1000 }, { K::order, 9 }, { K::ripple, 0.5 } }), 1000, -0.5 },
        { "Butterworth HP at Fc", make (FilterFamily::butterworth, FilterType::highPass, { { K::frequency, 1000 } }), 1000, -3.01 },
        { "Butterworth low shelf at Fc", make (FilterFamily::butterworth, FilterType::lowShelf, { { K::frequency, 1000 }, { K::gain, 12 } }), 1000, 6.0 },
        { "Butterworth band shelf at the centre", make (FilterFamily::butterworth, FilterType::bandShelf, { { K::frequency, 1000 }, { K::gain, 12 } }), 1000, 12.0 },
        { "Butterworth band stop at the centre", make (FilterFamily::butterworth, FilterType::bandStop, { { K::frequency, 1000 } }), 10, 0.0 },
        { "Custom one-pole gain", make (FilterFamily::custom, FilterType::onePole, { { K::gain, -6 }, { K::onePole, 0 }, { K::oneZero, 0 } }), 5000, -6.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (decibels (c.design, c.hz), c.db, 0.05) << c.what;
}

TEST (FilterDesignTest, RippleDesignsKeepTheirBands)
{
    const auto chebI = make (FilterFamily::chebyshevI, FilterType::lowPass, { { K::frequency, 1000 }, { K::ripple, 1 } });
    const auto chebII = make (FilterFamily::chebyshevII, FilterType::lowPass, { { K::frequency, 1000 }, { K::stopBand, 20 } });
    for (double f = 5.0; f <= 1000.0; f += 5.0)
    {
        const double db = decibels (chebI, f);
        EXPECT_TRUE (db >= -1.0 - 1e-6 && db <= 1e-6) << f << " Hz: " << db;
    }
    // Chebyshev II has its ripple in the stop band, which starts at Fc: from there on, the level
    // may come back up to -20 dB but not above it.
    for (double f = 1000.0; f < 23900.0; f += 10.0)
        EXPECT_LE (decibels (chebII, f), -20.0 + 1e-6) << f;

    // Elliptic order 4, 1 dB ripple: the pass band stays within the ripple, and the stop band's
    // peaks (between its zeros) are all equally high.
    const auto ellip = make (FilterFamily::elliptic, FilterType::lowPass, { { K::frequency, 1000 }, { K::order, 4 }, { K::ripple, 1 } });
    for (double f = 5.0; f <= 1000.0; f += 5.0)
    {
        const double db = decibels (ellip, f);
        EXPECT_TRUE (db >= -1.0 - 1e-3 && db <= 1e-3) << f << " Hz: " << db;
    }
    std::vector<double> peaks;
    double prev2 = decibels (ellip, 1500.0), prev = decibels (ellip, 1501.0);
    for (double f = 1502.0; f < 23900.0; f += 1.0)
    {
        const double now = decibels (ellip, f);
        // The middle of three levels 1 Hz apart is a peak when it beats both neighbours. The -10
        // dB limit keeps anything near pass-band level out of the list.
        if (prev > prev2 && prev > now && prev < -10.0)
            peaks.push_back (prev);
        prev2 = prev;
        prev = now;
    }
    peaks.push_back (decibels (ellip, 24000.0 - 1e-6)); // the last peak sits at Nyquist
    ASSERT_GE (peaks.size(), 2u);
    for (double p : peaks)
        EXPECT_NEAR (p, peaks.front(), 0.05);
    EXPECT_LT (peaks.front(), -20.0);
}

TEST (FilterDesignTest, LegendreOrderTwoIsButterworthAndBesselDelayIsFlat)
{
    // Both designs keep the default order 2. The Legendre polynomial for that order is w^4, the
    // same as Butterworth's, so the curves must coincide.
    const auto legendre = make (FilterFamily::legendre, FilterType::lowPass, { { K::frequency, 1000 } });
    const auto butter = make (FilterFamily::butterworth, FilterType::lowPass, { { K::frequency, 1000 } });
    for (double f : { 10.0, 300.0, 1000.0, 3000.0, 15000.0 })
        EXPECT_NEAR (decibels (legendre, f), decibels (butter, f), 1e-6) << f;

    const auto bessel = make (FilterFamily::bessel, FilterType::lowPass, { { K::frequency, 1000 } });
    // 2 Hz stands in for DC. Dividing by that delay makes the check relative: at half the cutoff,
    // the Bessel delay may differ by at most 3 percent.
    const double atDc = groupDelay (bessel, 2.0);
    EXPECT_NEAR (groupDelay (bessel, 500.0) / atDc, 1.0, 0.03);
    // Butterworth's delay is visibly less flat there.
    EXPECT_GT (std::abs (groupDelay (butter, 500.0) / groupDelay (butter, 2.0) - 1.0), 0.03);
}

TEST (FilterDesignTest, EveryDesignIsStableAtEveryRateAndEdge)
{
    for (int family = 1; family <= 8; ++family)
    {
        for (int type = 1; type <= 9; ++type)
        {
            const auto* spec = findFilterDesign (family, type);
            if (spec == nullptr)
                continue;
            for (double fs : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
            {
                // The bottom of the cutoff range, a point close to Nyquist, and the top of the
                // range. At 44.1 kHz, 22040 Hz lies only 10 Hz below Nyquist, where the tangent in
                // the bilinear transform grows very large.
                for (double fc : { 10.0, 0.49 * fs, 22040.0 })
                {
                    for (int order : { 1, 2, 7, spec->maxOrder })
                    {
                        FilterDesign d (*spec);
                        // A design that lacks a kind just answers false, so one list of extremes
                        // serves all families and the results aren't checked.
                        d.setParamOfKind (K::sampleRate, fs);
                        d.setParamOfKind (K::frequency, fc);
                        d.setParamOfKind (K::order, order);
                        d.setParamOfKind (K::gain, 24.0);
                        d.setParamOfKind (K::slope, 4.0); // beyond what a +24 dB RBJ shelf allows
                        // A pole radius of 1 and a one-pole value of -1 ask for poles on the unit
                        // circle itself, the border of stability; the sections must still come out
                        // stable.
                        d.setParamOfKind (K::poleRadius, 1.0);
                        d.setParamOfKind (K::onePole, -1.0);
                        EXPECT_TRUE (d.getSections().isStable()) << spec->name << " fs " << fs << " fc " << fc << " order " << order;
                        EXPECT_TRUE (std::isfinite (std::abs (d.response (0.1)))) << spec->name;
                    }
                }
            }
        }
    }
}

TEST (FilterDesignTest, LowCutoffAtHighRateIsExactAtDc)
{
    // A 10 Hz Butterworth low-pass at 192 kHz: single precision would be 5 dB off at DC.
    SmoothedFilter filter (*findFilterDesign (FilterFamily::butterworth, FilterType::lowPass), 1);
    // In this design's layout index 0 is the sample rate, 1 the order and 2 the cutoff.
    auto values = filter.getTargetParams();
    values[0] = 192000.0;
    values[2] = 10.0;
    filter.setParams (values);
    // One second of a constant 1 at 192 kHz, ten periods of the 10 Hz cutoff, lets the step
    // response settle. The last sample is then the DC gain of the running filter, while response
    // (0.0) gives that of its design.
    std::vector<float> block (192000, 1.0f);
    float* channels[] { block.data() };
    filter.process ((int) block.size(), channels);
    EXPECT_NEAR (20.0 * std::log10 (block.back()), 0.0, 0.005);
    EXPECT_NEAR (20.0 * std::log10 (std::abs (filter.response (0.0))), 0.0, 1e-9);
}

TEST (FilterDesignTest, KindsMapControlPositionsOntoTheirRanges)
{
    struct Case { K kind; double control, native; };
    // Frequency and Q run geometrically: halfway between 10 and 22040 Hz lies sqrt (10 * 22040) =
    // 469.5 Hz, and Q has reached 1 halfway up from 1/16.
    const Case cases[] {
        { K::frequency, 0.0, 10.0 }, { K::frequency, 1.0, 22040.0 }, { K::frequency, 0.5, std::sqrt (10.0 * 22040.0) },
        { K::q, 0.5, 1.0 }, { K::q, 0.0, 1.0 / 16 }, { K::bandwidthOctaves, 1.0, 16.0 }, { K::slope, 0.5, 1.0 },
        { K::gain, 0.5, 0.0 }, { K::gain, 0.0, -24.0 }, { K::stopBand, 1.0, 60.0 }, { K::ripple, 0.0, 0.001 },
        { K::frequency, 2.0, 22040.0 }, // positions beyond 0..1 are clamped
    };
    for (const auto& c : cases)
    {
        const auto& info = filterParamInfo (c.kind);
        EXPECT_NEAR (info.toNativeValue (c.control), c.native, 1e-9 * std::abs (c.native) + 1e-12) << info.name;
        // A clamped position can't come back: 22040 Hz maps to 1, not to the 2 that was asked.
        if (c.control <= 1.0)
        {
            EXPECT_NEAR (info.toControlValue (c.native), c.control, 1e-12) << info.name;
        }
    }
    EXPECT_STREQ (filterParamInfo (K::frequency).label, "Fc");
    EXPECT_EQ (filterParamInfo (K::order).toNativeValue (0.51), 26.0); // whole numbers
    EXPECT_EQ (filterParamInfo (K::gain).clamp (NAN), -6.0);         // the default
}

TEST (FilterDesignTest, TableAndCopyingParameters)
{
    // Families' type ids: no item 3 outside RBJ, no shelves for Elliptic.
    EXPECT_EQ (findFilterDesign (FilterFamily::butterworth, FilterType::bandPass1), nullptr);
    EXPECT_EQ (findFilterDesign (FilterFamily::elliptic, FilterType::lowShelf), nullptr);
    EXPECT_EQ (findFilterDesign (9, 1), nullptr);
    ASSERT_NE (findFilterDesign (FilterFamily::custom, FilterType::onePole), nullptr);

    // Defaults of the kit.
    FilterDesign bandPass (*findFilterDesign (FilterFamily::rbj, FilterType::bandPass));
    EXPECT_EQ (bandPass.getNumParams(), 3);
    EXPECT_EQ (bandPass.getParam (0), 44100.0);
    EXPECT_EQ (bandPass.getParam (1), 2000.0);
    EXPECT_EQ (bandPass.getParamInfo (2).kind, K::bandwidthOctaves);

    // RBJ low-pass to Butterworth low-pass: Fc carries over, Q is dropped, the order is 2.
    auto rbj = make (FilterFamily::rbj, FilterType::lowPass, { { K::frequency, 440 }, { K::q, 4 } });
    FilterDesign butter (*findFilterDesign (FilterFamily::butterworth, FilterType::lowPass));
    // Values are matched by kind, not by index: the cutoff is index 1 in the RBJ low-pass and 2 in
    // the Butterworth one. The order has no counterpart in the source and keeps its default, while
    // the 48000 from make replaces the design's own sample rate.
    butter.copyParamsFrom (rbj);
    EXPECT_EQ (butter.getParam (butter.findParamId (K::frequency)), 440.0);
    EXPECT_EQ (butter.getParam (butter.findParamId (K::order)), 2.0);
    EXPECT_EQ (butter.getSampleRate(), 48000.0);
    EXPECT_EQ (butter.findParamId (K::q), -1);
    EXPECT_FALSE (butter.setParamOfKind (K::q, 2.0));

    // Orders beyond a design's capacity are clamped to it.
    auto bessel = make (FilterFamily::bessel, FilterType::lowPass, { { K::order, 50 } });
    EXPECT_EQ (bessel.getParam (bessel.findParamId (K::order)), 25.0);
}

TEST (FilterDesignTest, GlidesKeepFastModulationBounded)
{
    // Noise through a Q 15 low-pass whose cutoff sweeps 20 Hz..20 kHz twenty times a second,
    // a new cutoff every 32 samples.
    const double fs = 48000.0;
    SmoothedFilter filter (*findFilterDesign (FilterFamily::rbj, FilterType::lowPass), 1);
    auto values = filter.getTargetParams();
    values[0] = fs;
    // Index 2 is Q here; the RBJ low-pass has no order, so the cutoff moves to index 1.
    values[2] = 15.0;
    filter.setParams (values);

    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    float inputPeak = 0.0f, outputPeak = 0.0f;
    std::vector<float> block (32);
    // 96000 samples in blocks of 32 make 3000 blocks: two seconds, or forty sweeps.
    for (int b = 0; b < (int) fs * 2 / 32; ++b)
    {
        const double t = b * 32 / fs;
        // The raised cosine runs from 0 up to 1 and back twenty times a second. Used as an
        // exponent, it sweeps the cutoff in octaves: 0 gives 20 Hz, 0.5 gives 632 Hz and 1 gives
        // 20 kHz.
        const double sweep = 0.5 - 0.5 * std::cos (2.0 * pi * 20.0 * t);
        filter.setParam (1, 20.0 * std::pow (1000.0, sweep));
        for (auto& x : block)
        {
            x = noise (random);
            inputPeak = std::max (inputPeak, std::abs (x));
        }
        float* channels[] { block.data() };
        filter.process (32, channels);
        for (auto x : block)
            outputPeak = std::max (outputPeak, std::abs (x));
    }
    // The resonance of a Q 15 low-pass alone lifts its corner by about 23.5 dB, so 30 dB leaves
    // some 6 dB for what the moving coefficients add.
    EXPECT_LT (20.0 * std::log10 (outputPeak / inputPeak), 30.0);
}

TEST (FilterDesignTest, ShelfStepGlidesAndTheFirstSetIsImmediate)
{
    // A 1 kHz low shelf stepped from 0 to +24 dB under a 1 kHz sine: with the glide the level
    // climbs by at most 1.5 dB per period; without it, most of the step lands at once.
    const double fs = 48000.0;
    const int period = 48;
    // Returns the largest rise from one period to the next and the level of the last period, both
    // in dB. A glide of 0 makes the step land at once.
    auto run = [&] (int glide) {
        SmoothedFilter filter (*findFilterDesign (FilterFamily::rbj, FilterType::lowShelf), 1, glide);
        auto values = filter.getTargetParams();
        values[0] = fs;
        values[1] = 1000.0;
        values[2] = 0.0;
        filter.setParams (values); // first set: at once, no glide
        EXPECT_FALSE (filter.isGliding());
        // 200 periods of 48 samples: 40 to settle at 0 dB, then 160 under the new gain. The filter
        // works in place, so one buffer holds both parts.
        std::vector<float> signal (period * 200);
        for (size_t i = 0; i < signal.size(); ++i)
            signal[i] = (float) std::sin (2.0 * pi * 1000.0 * (double) i / fs);
        float* channels[] { signal.data() };
        filter.process (period * 40, channels); // settle
        values[2] = 24.0;
        filter.setParams (values);
        float* rest[] { signal.data() + period * 40 };
        filter.process (period * 160, rest);

        double largestRise = 0.0, previous = 0.0;
        // Period 39 is the last before the step. It only sets the reference for the first
        // difference, so the step itself is measured too.
        for (int p = 39; p < 200; ++p)
        {
            float peak = 0.0f;
            for (int i = 0; i < period; ++i)
                peak = std::max (peak, std::abs (signal[(size_t) (p * period + i)]));
            const double db = 20.0 * std::log10 (peak);
            if (p > 39)
                largestRise = std::max (largestRise, db - previous);
            previous = db;
        }
        return std::make_pair (largestRise, previous);
    };

    const auto [glidedRise, glidedEnd] = run (SmoothedFilter::defaultGlideSamples);
    EXPECT_LE (glidedRise, 1.5);
    EXPECT_NEAR (glidedEnd, 12.0, 0.3); // half the shelf's gain at its corner
    const auto [instantRise, instantEnd] = run (0);
    EXPECT_GT (instantRise, 8.0);
    EXPECT_NEAR (instantEnd, 12.0, 0.3);
}

TEST (FilterDesignTest, NonFiniteInputSilencesItsBlockOnly)
{
    SmoothedFilter filter (*findFilterDesign (FilterFamily::butterworth, FilterType::lowPass), 2);
    for (float bad : { NAN, INFINITY })
    {
        std::vector<float> left (64, 0.5f), right (64, 0.5f);
        // One bad sample in one channel must silence both channels for the whole block, including
        // the ten samples before it.
        left[10] = bad;
        float* channels[] { left.data(), right.data() };
        filter.process (64, channels);
        for (int i = 0; i < 64; ++i)
        {
            EXPECT_EQ (left[(size_t) i], 0.0f);
            EXPECT_EQ (right[(size_t) i], 0.0f);
        }
        // Had the bad value stayed in the state, the feedback would carry it into this block as
        // well. A second sample above 0 shows that the filter runs again and isn't just muted, and
        // equal outputs show that both channels start from the same state.
        std::vector<float> next (64, 0.0f), next2 (64, 0.0f);
        next[0] = next2[0] = 1.0f;
        float* again[] { next.data(), next2.data() };
        filter.process (64, again); // a clean impulse response again
        for (auto x : next)
            EXPECT_TRUE (std::isfinite (x));
        EXPECT_GT (next[1], 0.0f);
        EXPECT_EQ (next, next2);
    }
}

TEST (FilterDesignTest, OrderAndRateChangesJumpWhileOthersGlide)
{
    SmoothedFilter filter (*findFilterDesign (FilterFamily::butterworth, FilterType::lowPass), 1);
    auto values = filter.getTargetParams();
    values[2] = 300.0;
    filter.setParams (values);
    values[2] = 500.0;
    filter.setParams (values);
    // No audio has run yet: there is nothing to glide from, and every set applies at once.
    EXPECT_FALSE (filter.isGliding());
    EXPECT_EQ (filter.getDesign().getParam (2), 500.0);
    // A block of silence gives the filter something to glide from; the next change of the cutoff
    // no longer applies at once.
    std::vector<float> block (512, 0.0f);
    float* channels[] { block.data() };
    filter.process (512, channels);
    values[2] = 5000.0;
    filter.setParams (values);
    EXPECT_TRUE (filter.isGliding());
    filter.process (512, channels);
    // sqrt (500 * 5000) is 1581 Hz, where a linear glide would read 2750.
    const double halfWay = filter.getDesign().getParam (2);
    EXPECT_NEAR (halfWay, std::sqrt (500.0 * 5000.0), 1.0); // geometric: half the glide, half the octaves
    // Order 4 takes two sections instead of one, with nothing in between to glide through. The
    // jump also ends the pending glide: the cutoff goes from 1581 to 5000 Hz at once.
    values[1] = 4.0; // order
    filter.setParams (values);
    EXPECT_FALSE (filter.isGliding());
    EXPECT_EQ (filter.getDesign().getParam (1), 4.0);
    EXPECT_EQ (filter.getDesign().getParam (2), 5000.0);
}

TEST (FilterDesignTest, MailboxHandsValuesToTheFilterOfTheirDesign)
{
    const auto& lowPass = *findFilterDesign (FilterFamily::rbj, FilterType::lowPass);
    const auto& shelf = *findFilterDesign (FilterFamily::rbj, FilterType::lowShelf);
    FilterParamMailbox mailbox;
    EXPECT_EQ (mailbox.snapshot (lowPass).getSpec().name, lowPass.name); // nothing posted yet

    FilterDesign posted (lowPass);
    posted.setParam (1, 300.0);
    mailbox.post (posted);
    // The reader keeps this counter, and collect brings it up to date. A refused collect mustn't
    // do so, or the filter the values are meant for would miss them.
    std::uint32_t seen = 0;
    FilterParamValues values {};
    EXPECT_FALSE (mailbox.collect (shelf, seen, values)); // meant for another design
    ASSERT_TRUE (mailbox.collect (lowPass, seen, values));
    EXPECT_EQ (values[1], 300.0);
    EXPECT_FALSE (mailbox.collect (lowPass, seen, values)); // nothing new

    mailbox.postParam (2, 4.0);
    ASSERT_TRUE (mailbox.collect (lowPass, seen, values));
    EXPECT_EQ (values[2], 4.0);
    // Once something is posted, the argument no longer decides: the snapshot is of the low-pass.
    // The addresses match, so a design refers to its table entry instead of holding a copy.
    const auto copy = mailbox.snapshot (shelf);
    EXPECT_EQ (&copy.getSpec(), &lowPass);
    EXPECT_EQ (copy.getParam (2), 4.0);
}

TEST (FilterDesignTest, BandSectionsKeepTheirPlacesAndTheSignalBetweenThemNeverGrows)
{
    // A gliding filter's state belongs to a section's place: as a band moves by a small step,
    // each section moves a little, never onto another's place or partner. And the edge that cuts
    // runs first, so no partial cascade is much louder than the louder of the input and the
    // output at any frequency (the other order lifts what lies outside the band by the whole
    // gain; sections of a narrow band overlap, and one alone lifts its half of the band: only
    // bands wider than their centre frequency are held to this).
    auto sectionDistance = [] (const BiquadCoefficients& a, const BiquadCoefficients& b) {
        // Compares the poles through a1 and a2, and the zeros through b1 and b2 divided by b0. The
        // division takes out the section's gain, so a mere change of level doesn't count as a
        // move.
        return std::abs (a.a1 - b.a1) + std::abs (a.a2 - b.a2) + std::abs (a.b1 / a.b0 - b.b1 / b.b0) + std::abs (a.b2 / a.b0 - b.b2 / b.b0);
    };
    for (double order : { 2.0, 4.0, 6.0 })
        for (double gain : { 24.0, 6.0, -6.0, -24.0 })
            for (double bw : { 100.0, 1000.0, 8000.0 })
            {
                SectionCascade before;
                // 384 steps per octave over 10 octaves take the centre from 16000 Hz down to 15.6
                // Hz, about 0.18 percent at a time.
                for (int step = 0; step <= 384 * 10; ++step)
                {
                    const double fc = 16000.0 * std::pow (2.0, -step / 384.0);
                    const auto d = make (FilterFamily::butterworth, FilterType::bandShelf,
                                         { { K::order, order }, { K::frequency, fc }, { K::bandwidthHz, bw }, { K::gain, gain } }, 44100.0);
                    const auto& now = d.getSections();
                    // The first step has nothing to compare with. The order stays fixed during a
                    // scan, so the two cascades line up section by section.
                    for (int s = 0; step > 0 && s < now.numSections; ++s)
                            ASSERT_LE (sectionDistance (now.sections[(size_t) s], before.sections[(size_t) s]), 0.05)
                                << "order " << order << ", gain " << gain << ", bandwidth " << bw << " at " << fc << " Hz: section " << s
                                << " jumped";
                    before = now;

                    // The level check runs on every 64th step, six times per octave, as it is much
                    // slower than the distance check.
                    if (step % 64 != 0 || bw < fc)
                        continue;
                    for (int k = 1; k < 400; ++k)
                    {
                        const double f = 0.49 * k / 400.0;
                        std::complex<double> partial = 1.0;
                        // The input counts as 0 dB, so a band that cuts is still compared with the
                        // input.
                        const double louder = std::max (0.0, 20.0 * std::log10 (std::abs (now.response (f))));
                        // Stops one section short, since the whole cascade is the output itself.
                        // Sections in series multiply, so partial holds the response of the first
                        // s + 1 of them.
                        for (int s = 0; s + 1 < now.numSections; ++s)
                        {
                            SectionCascade one;
                            one.numSections = 1;
                            one.sections[0] = now.sections[(size_t) s];
                            partial *= one.response (f);
                            ASSERT_LE (20.0 * std::log10 (std::abs (partial)), louder + 12.0)
                                << "order " << order << ", gain " << gain << ", bandwidth " << bw << " at " << fc
                                << " Hz: the first " << s + 1 << " sections at " << f * 44100.0 << " Hz";
                        }
                    }
                }
            }
}
