#pragma once

#include <juce_core/juce_core.h>

#include <complex>
#include <vector>

class FFTProcessor;

/** The analysis behind a spectrum view: pulls frames from an analyser's queue, transforms them
    and folds the bins into display points spaced evenly in mel from 20 Hz to 20 kHz.
    Message thread only (the analyser's queue has this as its single reader). */
namespace SpectrumBands
{
/** Display points for a view of that width: 512 from 641 pixels, 256 from 301, else 128. */
int pointsForWidth (int width) noexcept;

/** Lower edge (Hz) of display point u of `points` (u may be fractional); point `points` is 20 kHz. */
double bandEdge (double u, int points) noexcept;

/** Folds a spectrum (bins 0 .. fftSize / 2 used) into `points` magnitudes, log10 (1 + weighted
    sum): each point sums the bins around its lower edge with a triangle of half-width equal to
    its band's width. A point whose bin range is empty keeps its previous value. */
void sumBands (const juce::Array<std::complex<float>>& spectrum, int fftSize, double sampleRate, int points,
               std::vector<float>& magnitudes) noexcept;

/** One analysis step of the view: reads the oldest frame when a whole one waits (otherwise the
    previous frame is analysed again while any samples wait), transforms it with the window and
    updates the analyser's magnitudes for `points` display points. Returns false when nothing
    waited (the magnitudes stay). Never overlaps a change of the analyser's resolution. */
bool analyse (FFTProcessor& analyser, int points);
} // namespace SpectrumBands
