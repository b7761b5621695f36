// Cost per output frame (stereo) of the variable-speed reader, beside libsamplerate's linear and
// fastest sinc converters fed the same audio. libsamplerate cannot read backwards: its "reverse"
// rows run forwards at the same magnitude, and its scratch row follows |speed| in 16-frame steps.

#include "realtime/Resampler.h"

#include <benchmark/benchmark.h>

#include <samplerate.h>

#include <cmath>
#include <vector>

namespace
{
constexpr int rate = 48000;
constexpr int blockSize = 512;
constexpr int sourceLength = rate * 20;
// Room left at either end of the source so that a block at any benchmarked speed stays inside it.
constexpr int margin = blockSize * 8;

enum Shape
{
    unit = 0,
    oneAndHalf,
    reverse,
    scratch
};

const char* shapeName (int shape)
{
    switch (shape)
    {
        case unit: return "speed_1.0";
        case oneAndHalf: return "speed_1.5";
        case reverse: return "speed_-1.0";
        default: return "scratch";
    }
}

// A hand moving the record back and forth about four times a second, up to 2.5x either way.
float speedAt (int shape, long frame)
{
    switch (shape)
    {
        case unit: return 1.0f;
        case oneAndHalf: return 1.5f;
        case reverse: return -1.0f;
        default: return (float) (2.5 * std::sin (juce::MathConstants<double>::twoPi * 4.0 * (double) frame / rate));
    }
}

const juce::AudioBuffer<float>& sourceAudio()
{
    static const juce::AudioBuffer<float> buffer = []
    {
        juce::AudioBuffer<float> b (2, sourceLength);
        juce::Random random (3);
        for (int i = 0; i < sourceLength; ++i)
        {
            const auto tone = (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / rate);
            b.setSample (0, i, 0.5f * tone + 0.1f * (random.nextFloat() - 0.5f));
            b.setSample (1, i, 0.5f * tone - 0.1f * (random.nextFloat() - 0.5f));
        }
        return b;
    }();
    return buffer;
}

void setFrameCounters (benchmark::State& state)
{
    const auto frames = (double) state.iterations() * blockSize;
    state.SetItemsProcessed ((int64_t) frames);
    // Shown in seconds per frame with an SI prefix ("23.7n" is 23.7 ns).
    state.counters["per_frame"] = benchmark::Counter (frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One full back-and-forth of the scratch shape, so that blocks can read their speeds from a table
// (as a deck hands over its per-sample speed array) instead of the benchmark computing them.
constexpr int scratchPeriod = rate / 4;

void BM_LiveResampler (benchmark::State& state)
{
    const int shape = (int) state.range (0);
    state.SetLabel (shapeName (shape));
    auto& source = const_cast<juce::AudioBuffer<float>&> (sourceAudio());

    std::vector<float> speeds ((size_t) (scratchPeriod + blockSize));
    for (size_t k = 0; k < speeds.size(); ++k)
        speeds[k] = speedAt (shape, (long) k);
    std::vector<double> travel ((size_t) scratchPeriod);
    for (int offset = 0; offset < scratchPeriod; ++offset)
    {
        double sum = 0.0;
        for (int k = 0; k < blockSize; ++k)
            sum += speeds[(size_t) (offset + k)];
        travel[(size_t) offset] = sum;
    }

    LiveResampler resampler;
    resampler.prepareToPlay (rate);
    juce::AudioBuffer<float> out (2, blockSize);

    double position = sourceLength / 2;
    int offset = 0;

    for (auto _ : state)
    {
        out.clear();
        resampler.resample_Using_Freq_Array (&source, out, speeds.data() + offset, blockSize, (float) position);
        benchmark::DoNotOptimize (out.getReadPointer (0));

        position += travel[(size_t) offset];
        offset = (offset + blockSize) % scratchPeriod;
        if (position < margin || position > sourceLength - margin)
            position = sourceLength / 2;
    }

    setFrameCounters (state);
}
BENCHMARK (BM_LiveResampler)->DenseRange (unit, scratch);

void BM_libsamplerate (benchmark::State& state)
{
    const int converter = (int) state.range (0);
    const int shape = (int) state.range (1);
    state.SetLabel ((juce::String (converter == SRC_LINEAR ? "linear " : "sinc_fastest ") + shapeName (shape)).toStdString());

    static const std::vector<float> interleaved = []
    {
        const auto& b = sourceAudio();
        std::vector<float> v ((size_t) sourceLength * 2);
        for (int i = 0; i < sourceLength; ++i)
        {
            v[(size_t) i * 2] = b.getSample (0, i);
            v[(size_t) i * 2 + 1] = b.getSample (1, i);
        }
        return v;
    }();

    int error = 0;
    SRC_STATE* src = src_new (converter, 2, &error);
    if (src == nullptr)
    {
        state.SkipWithError (src_strerror (error));
        return;
    }

    std::vector<float> out ((size_t) blockSize * 2);
    long inputFrame = sourceLength / 2;
    long frame = 0;

    for (auto _ : state)
    {
        for (int done = 0; done < blockSize;)
        {
            const int chunk = shape == scratch ? juce::jmin (16, blockSize - done) : blockSize - done;
            const double speed = juce::jlimit (0.05, 8.0, (double) std::abs (speedAt (shape, frame + done)));
            SRC_DATA data {};
            data.data_in = interleaved.data() + (size_t) inputFrame * 2;
            data.input_frames = (long) std::ceil (chunk * speed) + 8;
            data.data_out = out.data() + (size_t) done * 2;
            data.output_frames = chunk;
            data.src_ratio = 1.0 / speed;
            src_process (src, &data);
            inputFrame += data.input_frames_used;
            done += (int) juce::jmax (1L, data.output_frames_gen);
        }
        benchmark::DoNotOptimize (out.data());

        frame += blockSize;
        if (inputFrame > sourceLength - margin)
            inputFrame = sourceLength / 2;
    }

    src_delete (src);
    setFrameCounters (state);
}
BENCHMARK (BM_libsamplerate)->ArgsProduct ({ { SRC_LINEAR, SRC_SINC_FASTEST }, { unit, oneAndHalf, reverse, scratch } });
} // namespace
