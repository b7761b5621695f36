#pragma once

#include <juce_dsp/juce_dsp.h>

#include <complex>
#include <vector>

/** One channel of a response run by partitions in the frequency domain, with no latency and no
    thread of its own: built where it is made (allocates), then run on the audio thread (never
    allocates). The first headSamples of the response run in partitions of the block size, so each
    block's own output comes in that block; the rest in partitions of headSamples, whose transforms
    are far fewer per second at small blocks: their sums land together in one block every
    headSamples. No latency either way. */
class PartitionedConvolution
{
public:
    /** The response's first samples, run in block-size partitions. */
    static constexpr int headSamples = 1024;

    /** The response and the largest block process() will be handed. */
    PartitionedConvolution (const float* response, int length, int maximumBlockSize);

    /** out = response * in, for any n (also in place). */
    void process (const float* in, float* out, int n) noexcept;
    /** Forgets the input heard so far. */
    void reset() noexcept;

    /** One uniformly partitioned stage. Zero-latency stages answer each call from the partial
        block it completes; delayed ones answer a whole partition once its input is in, for a
        response that starts a partition late. */
    class Stage
    {
    public:
        Stage (const float* response, int length, int partition, bool delayed);
        /** Adds this stage's output for n samples of input (n may cross partitions). */
        void addTo (const float* in, float* out, int n) noexcept;
        void reset() noexcept;

    private:
        using Bins = std::vector<std::complex<float>>;
        void transformWindow (Bins& into) noexcept;
        void sumOlderPartitions() noexcept;
        void inverse (const Bins& spectrum) noexcept;

        const int partition, size;
        const bool delayed;
        juce::dsp::FFT fft;
        std::vector<Bins> responseParts, inputParts;
        /** [previous partition | current partition] of input; the transform's work area. */
        std::vector<float> window, work;
        Bins older, spectrum;
        /** A delayed stage's answer for the partition now being played. */
        std::vector<float> answer;
        int fill = 0, newest = 0;
    };

private:
    std::vector<Stage> stages;
};
