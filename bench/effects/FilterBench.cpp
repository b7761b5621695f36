/*
 * Times filter work at four scales: one low-pass section against a JUCE filter, a stereo design
 * held still or gliding, a whole auto filter unit, and one spectrum view step. Input is made by
 * noise() and objects are set up before the timed loop, so the loop holds only per-block work. The
 * section and design cases end in perSample(), which reports nanoseconds per sample; the unit case
 * reports a share of real time instead, and the spectrum case keeps the library's plain time per
 * iteration.
 */
#include "effects/filters/AutoFilter.h"
#include "effects/filters/FFTProcessor.h"
#include "effects/filters/SmoothedFilter.h"
#include "effects/filters/SpectrumBands.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr double benchRate = 48000.0;
constexpr int sectionBlock = 4096;
constexpr int unitBlock = 128;
// Playing time of one unit block in seconds: 128 / 48000 = 0.002667.
constexpr double budgetSeconds = unitBlock / benchRate;

// Uniform noise from -0.25 up to 0.25. The fixed seed makes each call return the same sequence, so
// compared filters start from equal input, and two calls of equal length give identical channels.
std::vector<float> noise (int n)
{
    juce::Random random (11);
    std::vector<float> v ((size_t) n);
    for (auto& x : v)
        x = random.nextFloat() * 0.5f - 0.25f;
    return v;
}

// Call after the timed loop, when the iteration count is final. Rate with invert divides the
// elapsed time by the value: 1000 iterations of 4096 samples give 0.004096, so a run of 4.096 ms
// reads as 1 ns per sample.
void perSample (benchmark::State& state, int samples)
{
    state.SetItemsProcessed ((int64_t) state.iterations() * samples);
    state.counters["ns_per_sample"] = benchmark::Counter ((double) state.iterations() * samples * 1.0e-9,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/** One RBJ low-pass section of the layer (double inside), one channel, coefficients still. */
void BM_LayerBiquad (benchmark::State& state)
{
    SmoothedFilter filter (*findFilterDesign (FilterFamily::rbj, FilterType::lowPass), 1);
    auto values = filter.getTargetParams();
    // Rate and cutoff are set by position here, so these indices depend on the design's parameter
    // order; BM_DesignGlide sets them by kind.
    values[0] = benchRate;
    values[1] = 1000.0;
    filter.setParams (values);
    auto block = noise (sectionBlock);
    float* channels[] { block.data() };
    for (auto _ : state)
    {
        filter.process (sectionBlock, channels);
        benchmark::DoNotOptimize (block.data());
    }
    perSample (state, sectionBlock);
}
BENCHMARK (BM_LayerBiquad);

/** The same section in JUCE's float IIR filter: the anchor. */
void BM_JuceIirFloat (benchmark::State& state)
{
    juce::dsp::IIR::Filter<float> filter (juce::dsp::IIR::Coefficients<float>::makeLowPass (benchRate, 1000.0f));
    filter.prepare ({ benchRate, (juce::uint32) sectionBlock, 1 });
    auto block = noise (sectionBlock);
    float* channels[] { block.data() };
    juce::dsp::AudioBlock<float> audio (channels, 1, (size_t) sectionBlock);
    for (auto _ : state)
    {
        // Filters in place: each pass takes the previous pass's output, which keeps refilling the
        // block out of the measured time.
        filter.process (juce::dsp::ProcessContextReplacing<float> (audio));
        benchmark::DoNotOptimize (block.data());
    }
    perSample (state, sectionBlock);
}
BENCHMARK (BM_JuceIirFloat);

/** A design gliding all the time (a new target every block) against the same design still:
    arg 0 still, 1 gliding. Arg 1 of the design: 0 RBJ low-pass, 1 Butterworth order 8. */
void BM_DesignGlide (benchmark::State& state)
{
    const bool gliding = state.range (0) != 0;
    const auto* spec = state.range (1) == 0 ? findFilterDesign (FilterFamily::rbj, FilterType::lowPass)
                                            : findFilterDesign (FilterFamily::butterworth, FilterType::lowPass);
    SmoothedFilter filter (*spec, 2);
    FilterDesign design (*spec);
    design.setParamOfKind (FilterParamKind::sampleRate, benchRate);
    design.setParamOfKind (FilterParamKind::order, 8.0);
    design.setParamOfKind (FilterParamKind::frequency, 1000.0);
    filter.setParams (design.getParams());
    auto left = noise (unitBlock), right = noise (unitBlock);
    float* channels[] { left.data(), right.data() };
    double fc = 1000.0;
    for (auto _ : state)
    {
        if (gliding)
        {
            // Rises 5% a block and drops to 500 Hz once above 4000: from 500 it takes 43 steps to
            // reach about 4075, then restarts.
            fc = fc > 4000.0 ? 500.0 : fc * 1.05;
            design.setParamOfKind (FilterParamKind::frequency, fc);
            // Inside the timed loop on purpose: the gliding figure includes handing over the new
            // target.
            filter.setParams (design.getParams());
        }
        filter.process (unitBlock, channels);
        benchmark::DoNotOptimize (left.data());
    }
    perSample (state, unitBlock);
}
BENCHMARK (BM_DesignGlide)->ArgsProduct ({ { 0, 1 }, { 0, 1 } });

struct BenchPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        return info;
    }
};

/** The auto filter per 128-sample stereo block at 48 kHz: arg 0 LFO still (depth 0), 1 moving. */
void BM_AutoFilterBlock (benchmark::State& state)
{
    // Declared before the unit, which keeps a pointer to it, so that it is destroyed after the
    // unit.
    BenchPlayHead playHead;
    AutoFilterProcessor unit;
    unit.sharedData->setSampleRateAndBlockSize (benchRate, unitBlock);
    unit.setPlayHead (&playHead);
    unit.prepareToPlay (benchRate, unitBlock);
    unit.getControlParameter (AutoFilterProcessor::lfoAmpIndex)->setParamValue (state.range (0) != 0 ? 100.0f : 0.0f);
    unit.getControlParameter (AutoFilterProcessor::lfoFreqIndex)->setParamValue (5.0f);

    juce::AudioBuffer<float> buffer (2, unitBlock);
    juce::MidiBuffer midi;
    auto source = noise (unitBlock);
    for (auto _ : state)
    {
        // The unit overwrites its buffer, so each block starts from the same noise again; this
        // copy is part of the measured time.
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, source.data(), unitBlock);
        unit.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    // Elapsed time over a hundredth of the audio time processed, hence a percentage: 26.67 µs per
    // block reads as 1.
    state.counters["rt_percent"] = benchmark::Counter ((double) state.iterations() * budgetSeconds / 100.0,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_AutoFilterBlock)->Arg (0)->Arg (1);

/** One spectrum view step: a transform of N points and the band sums of 512 display points. */
void BM_SpectrumFrame (benchmark::State& state)
{
    FFTProcessor analyser;
    analyser.setResolution ((int) state.range (0));
    // Read after the resolution is set, since it fixes the frame length.
    const int n = analyser.fftSize;
    auto frame = noise (n);
    constexpr int points = 512;
    analyser.magnitudes.resize (points);
    for (auto _ : state)
    {
        analyser.calculateFFT (frame.data(), analyser.spectrum, true);
        SpectrumBands::sumBands (analyser.spectrum, n, benchRate, points, analyser.magnitudes);
        benchmark::DoNotOptimize (analyser.magnitudes.data());
    }
}
BENCHMARK (BM_SpectrumFrame)->Arg (8192)->Arg (16384)->Arg (32768)->Unit (benchmark::kMicrosecond);
} // namespace
