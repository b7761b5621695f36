/*
 * Turns queued audio samples into the magnitudes of a spectrum display. A step runs under the
 * analyser's lock: it takes a frame from the queue, transforms it and folds the bins into points
 * whose edges come from the mel formula. The frame, spectrum and magnitudes live in the analyser,
 * so they carry over from one step to the next.
 */
#include "effects/filters/SpectrumBands.h"

#include "effects/filters/FFTProcessor.h"

#include <cmath>

namespace
{
/** Mel of 20 Hz, and the span of mel up to 20 kHz. */
constexpr double lowestMel = 31.748415, melSpan = 3785.165;
/** Rate assumed for an analyser that was never prepared. */
constexpr double fallbackRate = 44100.0;
} // namespace

int SpectrumBands::pointsForWidth (int width) noexcept
{
    return width >= 641 ? 512 : (width >= 301 ? 256 : 128);
}

double SpectrumBands::bandEdge (double u, int points) noexcept
{
    const double mel = lowestMel + melSpan * u / points;
    return 700.0 * (std::pow (10.0, mel / 2595.0) - 1.0);
}

void SpectrumBands::sumBands (const juce::Array<std::complex<float>>& spectrum, int fftSize, double sampleRate,
                              int points, std::vector<float>& magnitudes) noexcept
{
    if (points <= 0 || fftSize < 2 || (int) magnitudes.size() < points)
        return;
    const int half = fftSize / 2;
    const double nyquist = (sampleRate > 0.0 ? sampleRate : fallbackRate) / 2.0;
    // An empty spectrum gives -1 here, so no bin is summed and the points come out as 0.
    const int lastBin = juce::jmin (half, spectrum.size() - 1);

    for (int i = 0; i < points; ++i)
    {
        // The triangle peaks at lo and reaches zero one width either side. With 128 points, point
        // 0 has lo = 20 Hz and width about 19.1 Hz; a 2048-point FFT at 44100 Hz has bins 21.5 Hz
        // apart, so only bin 1 counts, weighted about 0.92.
        const double lo = bandEdge (i, points), width = bandEdge (i + 1, points) - lo;
        const int first = (int) std::ceil ((lo - width) / nyquist * half);
        const int last = (int) std::floor ((lo + width) / nyquist * half);
        if (first > last)
            continue;

        double sum = 0.0;
        for (int j = juce::jmax (0, first); j <= juce::jmin (lastBin, last); ++j)
        {
            const double d = std::abs (lo - (double) j / half * nyquist);
            if (d < width)
                sum += std::abs (spectrum.getReference (j)) * (1.0 - d / width);
        }
        magnitudes[(size_t) i] = (float) std::log10 (1.0 + sum);
    }
}

bool SpectrumBands::analyse (FFTProcessor& analyser, int points)
{
    const juce::ScopedLock sl (analyser.analysisLock);
    const int n = analyser.fftSize;
    if (n < 1 || points < 1)
        return false;

    if (analyser.frameBuffer.getNumChannels() < 2 || analyser.frameBuffer.getNumSamples() < n)
        analyser.frameBuffer.setSize (2, n, true, true);
    // sumBands() writes nothing into a vector shorter than points, so it has to grow first.
    if ((int) analyser.magnitudes.size() < points)
        analyser.magnitudes.resize ((size_t) points, 0.0f);

    const int waiting = analyser.sampleQueue.getNumReady();
    if (waiting == 0)
        return false;
    if (waiting >= n)
        analyser.sampleQueue.readFrom (analyser.frameBuffer.getWritePointer (0), n);

    analyser.calculateFFT (analyser.frameBuffer.getReadPointer (0), analyser.spectrum, true);
    double rate = analyser.getSampleRate();
    // The negated test also catches NaN.
    if (! (rate > 0.0))
        rate = analyser.sharedData->getSampleRate();
    sumBands (analyser.spectrum, n, rate, points, analyser.magnitudes);
    return true;
}
