/*
 * Converts between the equaliser's bands and positions on its graph, keeping no state between
 * calls. For the curve, the designs of the enabled bands are copied, their magnitudes multiplied
 * at each column's frequency and the product turned into decibels. For the mouse, a position
 * becomes normalised values that are compared with handles in the same units.
 */
#include "effects/filters/ParaFreqGraphGeometry.h"

#include "effects/filters/ParametricEQProcessor.h"

#include <cmath>

namespace ParaFreqGraphGeometry
{
float yForLevel (float db, float height) noexcept
{
    // On a graph 200 high, +20 dB gives 0, 0 dB gives 100 and -20 dB gives 200. Nothing is
    // clamped, so the -100 dB floor lands at 600, far below the graph.
    return height * (topDb - db) / spanDb;
}

float levelDb (double magnitude) noexcept
{
    // Written as a negation so that NaN, which fails every comparison, takes this branch as well.
    if (! (magnitude > 0.0) || ! std::isfinite (magnitude))
        return floorDb;
    return std::max (floorDb, (float) (20.0 * std::log10 (magnitude)));
}

std::vector<float> responseLevels (const ParametricEQProcessor& eq, int width)
{
    const int n = width - 2 * inset;
    if (n <= 0)
        return {};

    std::vector<FilterDesign> designs;
    for (int b = 0; b < ParametricEQProcessor::numBands; ++b)
        if (eq.getBand (b).enabledParam.getPlainValue() != 0.0f)
            designs.push_back (eq.getBand (b).getDesign());

    const auto& frequency = filterParamInfo (FilterParamKind::frequency);
    std::vector<float> levels ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const double f = frequency.toNativeValue ((double) i / (double) n);
        // Starting from unity makes the curve a flat 0 dB when no band is enabled.
        double m = 1.0;
        for (const auto& d : designs)
        {
            // Each band at the frequency on its own rate's scale.
            const double rate = d.getSampleRate();
            // The response takes frequency as a fraction of the rate, held at one half: at 32 kHz,
            // 22 kHz would be 0.6875.
            m *= std::abs (d.response (rate > 0.0 ? std::min (0.5, f / rate) : 0.0));
        }
        levels[(size_t) i] = levelDb (m);
    }
    return levels;
}

juce::Point<float> handleOf (const DynFilterProcessor& band) noexcept
{
    auto normalised = [&band] (int index) {
        auto* p = const_cast<DynFilterProcessor&> (band).getControlParameter (index);
        return p != nullptr ? p->getValue() : 0.0f;
    };
    return { normalised (DynFilterProcessor::freqIndex), normalised (DynFilterProcessor::gainIndex) };
}

juce::Point<float> valuesAt (juce::Point<float> position, float width, float height) noexcept
{
    if (! (width > 0.0f) || ! (height > 0.0f))
        return {};
    return { juce::jlimit (0.0f, 1.0f, position.x / width), juce::jlimit (0.0f, 1.0f, (height - position.y) / height) };
}

int hitTest (const std::vector<juce::Point<float>>& handles, juce::Point<float> p) noexcept
{
    int hit = -1;
    // No early exit, so the last match wins; a distance of exactly hitX or hitY misses.
    for (int i = 0; i < (int) handles.size(); ++i)
        if (std::abs (handles[(size_t) i].x - p.x) < hitX && std::abs (handles[(size_t) i].y - p.y) < hitY)
            hit = i;
    return hit;
}

int selectorRowAt (int y) noexcept
{
    // Division truncates towards zero: y = 16 is row 0, y = 17 is row 1, and y = -5 still counts
    // as row 0.
    return y / selectorRowHeight;
}

int bandForRow (int row, int numBands) noexcept
{
    return row >= 0 && row < numBands ? row : -1;
}
} // namespace ParaFreqGraphGeometry
