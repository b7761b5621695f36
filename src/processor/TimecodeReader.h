#pragma once

#include "realtime/Biquad.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

// Processors with AVX2 and FMA get a second build of the decoding loop, chosen at run time.
#if defined(__x86_64__) && defined(__clang__)
 #define TIMECODE_WIDE_UNITS 1
 #define TIMECODE_WIDE_UNITS_TARGET __attribute__ ((target ("avx2,fma")))
#elif defined(__x86_64__) && defined(__GNUC__)
 #define TIMECODE_WIDE_UNITS 1
 #define TIMECODE_WIDE_UNITS_TARGET __attribute__ ((target ("avx2,fma"), optimize ("fp-contract=fast")))
#else
 #define TIMECODE_WIDE_UNITS 0
 #define TIMECODE_WIDE_UNITS_TARGET
#endif

/** Decodes the pilot tone of timecoded vinyl into a per-sample speed factor.

    The record carries one tone on both channels, a quarter period apart. The reader
    band-limits both channels around the pilot, finds every zero crossing of either
    channel with sub-sample precision, and measures the speed over the last full period
    of each kind of crossing (left rising, left falling, right rising, right falling), so
    four measurements arrive per pilot period and DC offsets or clipping cancel out.
    The direction comes from which channel leads. A short critically damped low-pass
    turns the measurements into a per-sample speed; an optional, slower control filter
    can smooth it further.

    DSP core only: prepare / reset / process on the audio thread; the setters may be
    called from any thread and take effect at the start of the next block. */
class TimecodeReader
{
public:
    /** Number of entries of the type table, including type 0 ("none"). */
    static constexpr int numTypes = 8;

    /** Signed pilot frequency of a timecode type in hertz; 0 for "none" and unknown types.
        A negative pilot flips the sign of every measured speed. */
    static float pilotForType (int type) noexcept;

    /** Menu name of a timecode type ("none" for unknown types). */
    static const char* nameForType (int type) noexcept;

    TimecodeReader();

    /** Sizes every buffer; a sample rate of 0 is taken as 44100. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** Clears the measurement and the filters; the output starts again from 0. */
    void reset() noexcept;

    /** Decodes one block of the timecode pair into numSamples speed factors.
        Returns false (leaving speedsOut untouched) when there is nothing to decode:
        not prepared, type 0 or a type without a pilot. NaN and Inf samples count as silence. */
    bool process (const float* left, const float* right, float* speedsOut, int numSamples) noexcept;

    //==============================================================================
    // Settings. Until a setter is called the reader uses its initial values.

    /** Timecode type 0..7; 0 makes the reader inactive. Types above 7 keep the reader
        active without a pilot, so nothing is decoded. */
    void setTimecodeType (int type) noexcept;
    /** Width of the noise band, 0 (widest, pilot / 8 .. pilot x 8) to 1 (the pilot alone). */
    void setSharpness (float zeroToOne) noexcept;
    /** Length of the moving RMS window in milliseconds (at least one sample). */
    void setRmsSizeMs (float milliseconds) noexcept;
    /** Length of the running means that track each channel's DC level, in milliseconds. */
    void setAverageSizeMs (float milliseconds) noexcept;
    /** Smallest half width of the edge trigger band, in sample units. */
    void setThreshold (float threshold) noexcept;
    /** Control filter: cutoff in hertz and width in percent (0 narrow .. 100 wide). */
    void setSmoothing (float cutoffHz, float widthPercent) noexcept;
    /** Level gate: edges of a signal whose RMS is at or below this level do not measure. */
    void setGateLevelDb (float decibels) noexcept;
    /** Input gain applied before everything else. */
    void setGainDb (float decibels) noexcept;
    void setUseNoiseFilter (bool shouldFilter) noexcept;
    void setUseControlFilter (bool shouldFilter) noexcept;

    //==============================================================================
    int getTimecodeType() const noexcept { return type.load(); }
    float getPilot() const noexcept { return pilotForType (getTimecodeType()); }
    bool isActive() const noexcept { return getTimecodeType() != 0; }
    /** The noise band setting the next block picks up. */
    bool usesNoiseFilter() const noexcept { return useNoiseFilter.load(); }
    int getSampleRate() const noexcept { return (int) sampleRate; }
    /** The last measured speed, before the low-pass (the decay rules work on it). */
    float getSpeed() const noexcept { return lastMeasuredSpeed.load (std::memory_order_relaxed); }
    /** Moving RMS of the band-limited pair (0.5 L^2 + 0.5 R^2), for meters. */
    float getRms() const noexcept { return currentRms.load (std::memory_order_relaxed); }

    /** Factor by which the measured speed shrinks at every timeout or gated edge. */
    static constexpr double decayFactor = 0.975;

private:
    /** One kind of edge (left or right channel, rising or falling): its latest zero crossings,
        one pilot period apart, newest last. */
    struct EdgeTrack
    {
        static constexpr int depth = 32; // a power of two: the longest baseline plus the held-back crossing
        double times[depth] {};
        int count = 0;  // valid crossings in times
        int newest = 0; // index of the newest one
        int rotation = 0;
        bool armed = false;    // a crossing is known, the next edge measures
        bool measured = false; // at least one full period is known
        // The track's share of the speed: the time its baseline spans and the periods in it. Kept
        // up to date whenever its crossings or the baseline's reach change, so an edge of another
        // kind adds it up without reading the crossings again.
        double span = 0.0;
        int spanPeriods = 0;

        void start (double time, int rot) noexcept
        {
            times[0] = time;
            newest = 0;
            count = 1;
            rotation = rot;
            armed = true;
            measured = false;
        }
        void push (double time) noexcept
        {
            newest = (newest + 1) & (depth - 1);
            times[newest] = time;
            count = count < depth ? count + 1 : depth;
            measured = true;
        }
        /** The crossing `back` crossings before the newest one. */
        double at (int back) const noexcept { return times[(newest - back) & (depth - 1)]; }
        /** Measures the span over up to periodsBack periods, leaving the newest `skip` crossings out. */
        void measureSpan (int periodsBack, int skip) noexcept
        {
            const int n = std::min (periodsBack, count - 1 - skip);
            span = n >= 1 ? at (skip) - at (skip + n) : 0.0;
            spanPeriods = n >= 1 ? n : 0;
        }
    };

    /** Running mean and spread of the other channel's level at the crossings of one channel:
        a pilot's other channel stands at its crest, noise at a random level. */
    struct CrestLevel
    {
        double mean = 0.0, spread = 0.0; // spread: mean squared deviation from the mean
        int seen = 0;
        bool clear = false; // the crest stands clear of its own scatter: a pilot rather than noise

        void add (double level) noexcept;
    };

    enum { leftChannel = 0, rightChannel = 1 };

    void pickUpSettings() noexcept;
    void rebuildNoiseFilters() noexcept;
    void rebuildControlFilter() noexcept;
    void resizeRmsRing (int newSize) noexcept;
    void disarm() noexcept;
    void noteStrayEdge() noexcept;
    /** The next sample at which a timeout or the speed limit may act. */
    double nextSlowSample (double timeout, double speedLimitScale) const noexcept;
    template <bool noiseFilter, bool smoothing>
    void decodeBlock (const float* left, const float* right, float* out, int n, int timeoutSamples) noexcept;
    template <bool noiseFilter, bool smoothing>
    void decode (const float* left, const float* right, float* out, int n, int timeoutSamples) noexcept;
    template <bool noiseFilter, bool smoothing>
    TIMECODE_WIDE_UNITS_TARGET void decodeWide (const float* left, const float* right, float* out, int n,
                                                int timeoutSamples) noexcept;
    bool wideUnits = false; // the processor has AVX2 and FMA
    void onEdge (int channel, bool rising, double now, double power, std::uint32_t historyPosition) noexcept;
    void catchUp (double& stage0, double& stage1, TransposedBiquad& control, bool smoothing) noexcept;

    //==============================================================================
    // Settings handed over from other threads.
    std::atomic<int> type { 0 };
    std::atomic<float> sharpness { 0.5f };
    std::atomic<float> rmsSizeMs { -1.0f };     // < 0: the initial ring of 1024 samples
    std::atomic<float> averageSizeMs { -1.0f }; // < 0: the initial 1024 samples
    std::atomic<float> threshold { 0.01f };
    std::atomic<float> smoothingCutoff { -1.0f }; // < 0: the initial 10 Hz Butterworth
    std::atomic<float> smoothingWidth { 50.0f };
    std::atomic<float> gateLevelDb { -30.0f };
    std::atomic<float> gainDb { 0.0f };
    std::atomic<bool> useNoiseFilter { true };
    std::atomic<bool> useControlFilter { true };
    std::atomic<std::uint32_t> settingsVersion { 1 };

    std::atomic<float> lastMeasuredSpeed { 1.0f };
    std::atomic<float> currentRms { 0.0f };

    //==============================================================================
    // Audio-thread state.
    double sampleRate = 0.0;
    bool prepared = false;
    std::uint32_t seenVersion = 0;
    int activeType = 0;
    double pilotHz = 0.0; // signed
    double pilotOverRate = 0.0; // |pilot| / sample rate: periods per sample at speed 1
    int pilotFlip = 1;          // -1 for a positive pilot, whose right channel leads backwards
    double appliedSharpness = -1.0;
    float appliedCutoff = -2.0f, appliedWidth = -1.0f;
    double gain = 1.0, gateLevel = 0.0, hysteresis = 0.01, meanCoefficient = 1.0 / 1024.0;
    bool noiseFilterOn = true, controlFilterOn = true;

    /** Two channels through one second-order section at once. */
    struct PairBiquad
    {
        using Pair = double __attribute__ ((vector_size (16)));
        Pair b0 {}, b1 {}, b2 {}, a1 {}, a2 {}, s1 {}, s2 {};

        void setFrom (const TransposedBiquad& design) noexcept;
        void clear() noexcept { s1 = s2 = Pair {}; }
        Pair process (Pair x) noexcept
        {
            const Pair y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }
    };
    using Pair = PairBiquad::Pair;
    using Mask = long long __attribute__ ((vector_size (16)));

    PairBiquad noiseLow, noiseHigh;
    double trackerCoefficient = 1.0; // two equal one-pole stages: critically damped
    double trackerStage[2] {};
    // The speed filters run at a quarter of the sample rate: their bandwidth is a few hundred
    // hertz at most, and it keeps the per-sample cost of the decoder down.
    static constexpr int outputDecimation = 4;
    double outputRate() const noexcept { return sampleRate / outputDecimation; }
    double heldSum = 0.0; // held speeds of the current group so far
    int groupPhase = 0;
    double output = 0.0, outputStep = 0.0; // the glide between group results
    bool outputAtUnity = false;
    double heldSpeed = 0.0; // the measured speed within its limit
    TransposedBiquad controlFilter;

    std::vector<double> rmsRing;
    int rmsSize = 1024, rmsIndex = 0;
    unsigned rmsLaps = 0;
    double rmsSum = 0.0; // of L^2 + R^2 over the ring: twice the summed power

    Pair mean {};
    bool triggerState[2] {};
    EdgeTrack tracks[2][2]; // [channel][rising]

    // The last samples of both channels with their DC removed; an edge looks back in
    // it for the zero crossing that led up to it.
    static constexpr std::uint32_t historyLength = 256;
    std::array<Pair, historyLength> history {};
    std::uint32_t historyPosition = 0;

    double clock = 0.0;        // index of the current sample since reset
    double speed = 0.0;        // last measured speed; timeouts and gated edges decay it
    double lastAcceptedEdge = 0.0; // clock of the last measuring or arming edge (or timeout)
    double lastAnyEdge = 0.0;      // clock of the last trigger edge of either channel
    double lastEdgeTime = 0.0;     // zero crossing of the last edge that passed the edge test
    double lastQuarter = 0.0;      // time between the last two such edges
    int lastEdgeChannel = -1;
    int lastRotation = 0;          // its rotation; 0 before the first
    double hysteresisBand = 0.01; // the trigger's half width for this block

    // Telling a pilot from noise: a pilot's edges come in turn from both channels, all turning
    // one way, a quarter period apart, with the other channel at its crest.
    CrestLevel crest[2];     // [channel whose crossing was seen]
    int pilotEdges = 0;      // edges in a row that looked like a pilot's
    int strayEdges = 0;      // edges in a row that did not
    bool locked = false;     // the pair is a pilot: edges measure
    int reversalEdges = 0;   // edges in a row against the locked rotation
    double runStart = 0.0;   // crossing time of the first edge of the current pilot-like run
    double lockedRun = 0.0;  // samples the run took when it locked a standing record; 0: none
    double runSpeed = 0.0;   // the speed over that run
    bool strayCrossing[2] {}; // a channel's last edge was dropped as stray: its next crossing repeats one
    // Scatter of the crossing times (variance, as a share of the period squared), from the
    // second differences of each track's periods.
    double jitter = 0.0;
    double jitterRoot = 0.0; // its square root
    double curvature = 0.0; // running mean of that second difference
    int periodsBack = 1;    // how many periods back each track's baseline reaches

};
