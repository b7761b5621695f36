#pragma once

#include "effects/modulation/RealTransform.h"

#include <cstddef>
#include <vector>

/** One channel of a response run by partitions in the frequency domain, with no latency and no
    thread of its own: built where it is made (allocates), then run on the audio thread (never
    allocates). The first headSamples of the response run in partitions of the block size, so each
    block's own output comes in that block; the rest in stages of longer partitions, each starting
    as many samples into the response as its partitions are long (1024, then 2048 up to
    largestPartition), whose transforms are far fewer per second. A later stage's sum over its
    older partitions is spread over the blocks of each partition, so the block that completes one
    does little more than any other: one transform each way and one partition's products. No
    latency either way. */
class PartitionedConvolution
{
public:
    /** The response's first samples, run in block-size partitions. */
    static constexpr int headSamples = 1024;
    /** The longest partitions, of the response's later part. Longer ones would cut the products
        further but put ever larger transforms into the blocks that complete them. */
    static constexpr int largestPartition = 2048;

    /** The response and the largest block process() will be handed. The two convolutions of a
        stereo pair take lanes 0 and 1: their later stages then complete their partitions at
        samples at least 256 apart, never in the same block of up to 256. The output is the same
        in either lane. */
    PartitionedConvolution (const float* response, int length, int maximumBlockSize, int lane = 0);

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
        /** A stage's partitions end `phase` samples before each multiple of the partition. */
        Stage (const float* response, int length, int partition, bool delayed, int phase = 0);
        /** Adds this stage's output for n samples of input (n may cross partitions). */
        void addTo (const float* in, float* out, int n) noexcept;
        void reset() noexcept;

    private:
        /** Partition j's bins: the real parts, then the imaginary ones, bins apart. */
        float* bins (std::vector<float>& parts, int j) noexcept { return parts.data() + (std::size_t) j * 2 * (std::size_t) binCount; }
        const float* bins (const std::vector<float>& parts, int j) const noexcept { return parts.data() + (std::size_t) j * 2 * (std::size_t) binCount; }
        /** The window's transform into split bins. */
        void transformWindow (float* into) noexcept;
        /** The sum of older partitions' products up to the j-th, for the coming partition. */
        void sumOlderUpTo (int j) noexcept;
        /** Inverse transform of split bins into work. */
        void inverse (const float* split) noexcept;
        /** Into work: the older partitions' sum plus the newest bins x against the response's
            first partition, transformed back. */
        void answerWith (const float* x) noexcept;

        const int partition, phase, size, binCount, parts;
        const bool delayed;
        RealTransform transform;
        /** Response and heard input per partition, split bins; the input is a ring, newest last. */
        std::vector<float> responseParts, inputParts;
        /** [previous partition | current partition] of input; the transform's work area. */
        std::vector<float> window, work;
        /** The older partitions' sum for the partition being heard; the partial partition's
            bins; their sum with its product. */
        std::vector<float> older, spectrum, product;
        /** A delayed stage's answer for the partition now being played. */
        std::vector<float> answer;
        int fill = 0, newest = 0, olderSummed = 0;
    };

private:
    std::vector<Stage> stages;
    /** The input of a call read ahead of the output it may share. */
    std::vector<float> piece;
};
