#include "processor/TimecodeReader.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace
{
struct TypeEntry
{
    const char* name;
    float pilot;
};

// Pilot frequency and sign of each supported timecode system, in menu order.
constexpr TypeEntry typeTable[TimecodeReader::numTypes] = {
    { "none", 0.0f },      { "ms pinky", 1200.0f }, { "traktor", -2000.0f }, { "traktor MKII", -3000.0f },
    { "torq", 1200.0f },   { "serato", -1000.0f },  { "mixvibes", 1200.0f }, { "mixvibes CDJ", 3000.0f },
};

// The ring holds 1024 samples until an RMS size is set.
constexpr int initialWindowSamples = 1024;
// Longest RMS window the settings offer, in seconds; the ring is allocated for it once.
constexpr double longestRmsWindowSeconds = 0.030;
// Butterworth quality of the control filter before its width is set.
constexpr double butterworthQ = 0.70710678118654752;
constexpr double initialControlCutoff = 10.0;
// Quality of the noise band's low- and high-pass sections.
constexpr double noiseBandQ = 1.41421356237309505;
// Measurements become a per-sample speed through two equal one-pole low-passes
// (critically damped, no overshoot). At 160 Hz a speed step settles within about
// 8 ms while the jitter of a 10 dB SNR pilot stays well under half a percent.
constexpr double trackerCutoff = 160.0;
// In quadrature the other channel stands near a crest when one channel crosses zero;
// below this share of the amplitude the pair is not a pilot (noise burst, mono signal).
constexpr double crestShare = 0.3;
// Edges in a row that must look like a pilot's (alternating channels, one rotation, even
// spacing) before any of them measures: two periods. Noise rarely manages it by chance.
constexpr int lockEdges = 8;
// Longest stretch before a lock that the speed filters are caught up on, in seconds: the
// check of a clean pilot at half speed, while the jump it leaves in the output stays small.
constexpr double longestCatchUpSeconds = 0.005;
// Edges in a row that do not look like a pilot's before the lock is given up.
constexpr int unlockEdges = 8;
// The other channel's level at the crossings must stand this many times its own scatter (RMS
// deviation) above zero: about 2 for noise alone, over 4 for a pilot 6 dB above white noise.
constexpr double crestClearance = 2.0;
// Crossings over which the crest level and the crossing-time scatter are averaged.
constexpr int crestAveraging = 32;
constexpr double jitterAveraging = 16.0;
// Second differences further than this many deviations from their mean are clipped.
constexpr double clipDeviations = 3.0;
// Periods over which the smooth part of their second difference is followed.
constexpr double curvatureAveraging = 4.0;
// Scatter (share of the period) assumed even for a perfect pilot, so one odd period cannot pass as jitter.
constexpr double jitterFloor = 0.001;
// Periods that differ from the one before by more than this share are a change of speed, not noise.
constexpr double steadyPeriodShare = 0.1;
// Crossing-time scatter (share of the period) above which the reader treats the pilot as noisy.
constexpr double noisyJitter = 0.002;
// Under noise the baseline reaches back far enough that the scatter of its end points biases
// the speed by less than 0.002 % (the bias of one over a mean is its relative variance).
constexpr double baselineScale = 1000.0;
constexpr int longestBaselinePeriods = 30;
// Edges in a row against the rotation that make a reversal when the pilot is noisy.
constexpr int reversalConfirmEdges = 2;
// The trigger band sits between these shares of the pilot's amplitude whatever the threshold.
constexpr double narrowestBandShare = 0.25, widestBandShare = 0.5;
// Nothing quieter than this share of the gate's amplitude fires the trigger.
constexpr double quietestEdgeShare = 0.25;
// A period shorter than this (above a quarter of the sample rate) is not the pilot.
constexpr double shortestPeriodSamples = 4.0;
// Speeds this close to 1 are taken as exactly 1 so a nominal record plays untouched.
constexpr double unitySnap = 0.001;
// Below this a decaying speed is taken as stopped.
constexpr double stoppedSpeed = 0.001;
// A timeout waits at least this long, so small blocks do not time out between the
// edges of a slowly turning record.
constexpr double shortestTimeoutSeconds = 0.010;
constexpr double gateFloorDb = -120.0;
// Laps of the RMS ring between exact recounts of its sum (a power of two); rounding over a few
// thousand additions stays far below the levels that matter.
constexpr unsigned lapsPerRecount = 8;
constexpr double pi = 3.14159265358979323846;

double decibelsToGain (double dB) noexcept { return dB > gateFloorDb ? std::pow (10.0, dB / 20.0) : 0.0; }

/** atan on [-1, 1] with an error below 1e-5 rad (Abramowitz and Stegun 4.4.49). */
double fastArcTan (double x) noexcept
{
    const double x2 = x * x;
    return x * (0.9998660 + x2 * (-0.3302995 + x2 * (0.1801410 + x2 * (-0.0851330 + x2 * 0.0208351))));
}

// Anything that is not a finite sample (NaN, Inf) counts as silence.
constexpr double largestSample = 1.0e30;

/** Whether either lane of a two-lane comparison result is set. */
template <typename Mask>
forcedinline bool anyLane (Mask m) noexcept
{
#if defined(__SSE2__)
    return _mm_movemask_pd ((__m128d) m) != 0; // one instruction instead of combining the lanes
#else
    return (m[0] | m[1]) != 0;
#endif
}

} // namespace

float TimecodeReader::pilotForType (int t) noexcept
{
    return t >= 0 && t < numTypes ? typeTable[t].pilot : 0.0f;
}

const char* TimecodeReader::nameForType (int t) noexcept
{
    return t >= 0 && t < numTypes ? typeTable[t].name : typeTable[0].name;
}

TimecodeReader::TimecodeReader()
{
    rmsRing.assign ((size_t) initialWindowSamples, 0.0);
}

void TimecodeReader::prepare (double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    juce::ignoreUnused (maximumBlockSize); // the decoder runs in place on any block length
    static_assert (longestBaselinePeriods + 2 <= EdgeTrack::depth, "a baseline and the held-back crossing fit a track");
#if TIMECODE_WIDE_UNITS
    wideUnits = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
#endif
    prepared = true;

    const auto ringCapacity = std::max (initialWindowSamples, (int) std::ceil (sampleRate * longestRmsWindowSeconds));
    rmsRing.assign ((size_t) ringCapacity, 0.0);
    rmsRing.resize ((size_t) std::min (rmsSize, ringCapacity));

    trackerCoefficient = 1.0 - std::exp (-2.0 * pi * trackerCutoff / outputRate());
    seenVersion = 0; // every setting is applied again at the next block
    appliedSharpness = -1.0;
    appliedCutoff = -2.0f;
    reset();
}

void TimecodeReader::reset() noexcept
{
    noiseLow.clear();
    noiseHigh.clear();
    controlFilter.clear();
    trackerStage[0] = trackerStage[1] = 0.0;
    heldSum = 0.0;
    groupPhase = 0;
    output = outputStep = 0.0;
    outputAtUnity = false;
    heldSpeed = 0.0;
    mean = Pair {};
    history.fill (Pair {});
    historyPosition = 0;

    std::fill (rmsRing.begin(), rmsRing.end(), 0.0);
    rmsIndex = 0;
    rmsSum = 0.0;
    for (int c = 0; c < 2; ++c)
    {
        triggerState[c] = false;
        for (int r = 0; r < 2; ++r)
        {
            tracks[c][r] = {};
        }
    }
    clock = 0.0;
    speed = 0.0;
    lastAcceptedEdge = 0.0;
    lastAnyEdge = -1.0e12; // no edge yet: the record stands still
    lastEdgeTime = 0.0;
    lastQuarter = 0.0;
    lastEdgeChannel = -1;
    lastRotation = 0;
    crest[0] = crest[1] = {};
    pilotEdges = strayEdges = reversalEdges = 0;
    runStart = lockedRun = runSpeed = 0.0;
    locked = false;
    strayCrossing[0] = strayCrossing[1] = false;
    jitter = curvature = jitterRoot = 0.0;
    periodsBack = 1;
    currentRms.store (0.0f);
}

//==============================================================================
void TimecodeReader::setTimecodeType (int t) noexcept
{
    type.store (std::max (0, t));
    settingsVersion.fetch_add (1);
}

void TimecodeReader::setSharpness (float s) noexcept
{
    sharpness.store (std::isfinite (s) ? std::clamp (s, 0.0f, 1.0f) : 0.5f);
    settingsVersion.fetch_add (1);
}

void TimecodeReader::setRmsSizeMs (float ms) noexcept
{
    rmsSizeMs.store (std::isfinite (ms) ? std::max (0.0f, ms) : 0.0f);
    settingsVersion.fetch_add (1);
}

void TimecodeReader::setAverageSizeMs (float ms) noexcept
{
    averageSizeMs.store (std::isfinite (ms) ? std::max (0.0f, ms) : 0.0f);
    settingsVersion.fetch_add (1);
}

void TimecodeReader::setThreshold (float t) noexcept
{
    threshold.store (std::isfinite (t) ? std::max (0.0f, t) : 0.01f);
    settingsVersion.fetch_add (1);
}

void TimecodeReader::setSmoothing (float cutoffHz, float widthPercent) noexcept
{
    smoothingCutoff.store (std::isfinite (cutoffHz) ? cutoffHz : initialControlCutoff);
    smoothingWidth.store (std::isfinite (widthPercent) ? std::clamp (widthPercent, 0.0f, 100.0f) : 50.0f);
    settingsVersion.fetch_add (1);
}

void TimecodeReader::setGateLevelDb (float dB) noexcept
{
    gateLevelDb.store (std::isfinite (dB) ? dB : -30.0f);
    settingsVersion.fetch_add (1);
}

void TimecodeReader::setGainDb (float dB) noexcept
{
    gainDb.store (std::isfinite (dB) ? dB : 0.0f);
    settingsVersion.fetch_add (1);
}

void TimecodeReader::setUseNoiseFilter (bool b) noexcept
{
    useNoiseFilter.store (b);
    settingsVersion.fetch_add (1);
}

void TimecodeReader::setUseControlFilter (bool b) noexcept
{
    useControlFilter.store (b);
    settingsVersion.fetch_add (1);
}

//==============================================================================
void TimecodeReader::pickUpSettings() noexcept
{
    const auto version = settingsVersion.load();
    if (version == seenVersion)
        return;
    seenVersion = version;

    const int newType = type.load();
    const double newSharpness = sharpness.load();
    if (newType != activeType || newSharpness != appliedSharpness)
    {
        activeType = newType;
        pilotHz = pilotForType (newType);
        pilotOverRate = sampleRate > 0.0 ? std::abs (pilotHz) / sampleRate : 0.0;
        pilotFlip = pilotHz > 0.0 ? -1 : 1;
        appliedSharpness = newSharpness;
        rebuildNoiseFilters();
    }

    const float cutoff = smoothingCutoff.load(), width = smoothingWidth.load();
    if (cutoff != appliedCutoff || width != appliedWidth)
    {
        appliedCutoff = cutoff;
        appliedWidth = width;
        rebuildControlFilter();
    }

    const auto samplesFor = [this] (float ms) {
        return (int) std::clamp (sampleRate / 1000.0 * (double) ms, 1.0, (double) std::numeric_limits<int>::max());
    };
    const float rmsMs = rmsSizeMs.load();
    resizeRmsRing (rmsMs < 0.0f ? initialWindowSamples : samplesFor (rmsMs));
    const float avgMs = averageSizeMs.load();
    meanCoefficient = 1.0 / (double) std::max (1, avgMs < 0.0f ? initialWindowSamples : samplesFor (avgMs));

    gain = decibelsToGain (gainDb.load());
    gateLevel = decibelsToGain (gateLevelDb.load());
    hysteresis = threshold.load();
    noiseFilterOn = useNoiseFilter.load();
    controlFilterOn = useControlFilter.load();
}

void TimecodeReader::rebuildNoiseFilters() noexcept
{
    const double p = std::abs (pilotHz);
    if (sampleRate <= 0.0 || p <= 0.0)
        return;

    const double k = 8.0 - 7.0 * appliedSharpness;
    const auto rate = (int) sampleRate;
    const double upper = std::min (k * p, (double) (rate / 4));
    const double lower = std::max (p / k, (double) (rate / 1000));
    TransposedBiquad design;
    design.setLowPass (sampleRate, upper, noiseBandQ);
    noiseLow.setFrom (design);
    design.setHighPass (sampleRate, lower, noiseBandQ);
    noiseHigh.setFrom (design);
    noiseLow.clear();
    noiseHigh.clear();
}

void TimecodeReader::rebuildControlFilter() noexcept
{
    if (sampleRate <= 0.0)
        return;

    if (appliedCutoff < 0.0f)
    {
        controlFilter.setLowPass (outputRate(), initialControlCutoff, butterworthQ);
    }
    else
    {
        const double cutoff = std::max (std::min ((double) appliedCutoff, (double) ((int) sampleRate / 2)), 1.0 / sampleRate);
        const double q = (2.0 - 1.5 * appliedWidth / 100.0) * butterworthQ;
        controlFilter.setLowPass (outputRate(), std::min (cutoff, 0.45 * outputRate()), q);
    }
    // Continue from the current speed rather than from 0, so a new cutoff does not
    // throw the deck into a transient.
    controlFilter.settleAt (trackerStage[1]);
}

void TimecodeReader::PairBiquad::setFrom (const TransposedBiquad& d) noexcept
{
    b0 = Pair { d.b0, d.b0 };
    b1 = Pair { d.b1, d.b1 };
    b2 = Pair { d.b2, d.b2 };
    a1 = Pair { d.a1, d.a1 };
    a2 = Pair { d.a2, d.a2 };
}

void TimecodeReader::resizeRmsRing (int newSize) noexcept
{
    newSize = std::clamp (newSize, 1, (int) rmsRing.capacity());
    if (newSize == rmsSize && (int) rmsRing.size() == newSize)
        return;
    rmsSize = newSize;
    rmsRing.resize ((size_t) newSize); // within the capacity reserved by prepare: no allocation
    std::fill (rmsRing.begin(), rmsRing.end(), 0.0);
    rmsIndex %= newSize;
    rmsSum = 0.0;
}

double TimecodeReader::nextSlowSample (double timeout, double speedLimitScale) const noexcept
{
    if (speed == 0.0)
        return std::numeric_limits<double>::infinity(); // nothing to decay or to limit
    return std::min (lastAcceptedEdge + timeout, lastAnyEdge + std::floor (speedLimitScale / std::abs (speed)) + 1.0);
}

void TimecodeReader::disarm() noexcept
{
    for (auto& channel : tracks)
        for (auto& t : channel)
            t.armed = t.measured = false;
    locked = false;
    pilotEdges = 0;
}

//==============================================================================
bool TimecodeReader::process (const float* left, const float* right, float* speedsOut, int numSamples) noexcept
{
    if (numSamples <= 0 || ! prepared || left == nullptr || right == nullptr || speedsOut == nullptr)
        return false;

    pickUpSettings();
    if (activeType == 0 || pilotHz == 0.0)
        return false;

    juce::ScopedNoDenormals noDenormals;
    // A record without edges for 1.25 blocks is slowing down.
    const int timeoutSamples = std::max ((int) (1.25 * numSamples), (int) (shortestTimeoutSeconds * sampleRate));

    // The trigger band follows the level of the pilot; the level moves slowly, so once per block is enough.
    // The user's threshold holds where it lies between a quarter and half the amplitude: wider
    // would miss the crossings of a quiet record, narrower lets noise on a crossing fire twice.
    const double amplitude = std::sqrt (std::max (0.0, rmsSum) / rmsSize);
    hysteresisBand = std::max (std::clamp (hysteresis, narrowestBandShare * amplitude, widestBandShare * amplitude),
                               quietestEdgeShare * std::sqrt (2.0) * gateLevel);

    using Decoder = void (TimecodeReader::*) (const float*, const float*, float*, int, int) noexcept;
    static constexpr Decoder decoders[2][2][2] = {
        { { &TimecodeReader::decode<false, false>, &TimecodeReader::decode<false, true> },
          { &TimecodeReader::decode<true, false>, &TimecodeReader::decode<true, true> } },
        { { &TimecodeReader::decodeWide<false, false>, &TimecodeReader::decodeWide<false, true> },
          { &TimecodeReader::decodeWide<true, false>, &TimecodeReader::decodeWide<true, true> } },
    };
    (this->*decoders[wideUnits][noiseFilterOn][controlFilterOn]) (left, right, speedsOut, numSamples, timeoutSamples);

    controlFilter.flushTinyState();

    lastMeasuredSpeed.store ((float) speed, std::memory_order_relaxed);
    currentRms.store ((float) std::sqrt (0.5 * std::max (0.0, rmsSum) / rmsSize), std::memory_order_relaxed);
    return true;
}

forcedinline void TimecodeReader::CrestLevel::add (double level) noexcept
{
    if (seen++ == 0)
    {
        // Until more crossings are seen the level counts as scattered as noise.
        mean = level;
        spread = level * level;
    }
    else
    {
        const double share = seen >= crestAveraging ? 1.0 / crestAveraging : 1.0 / seen;
        const double deviation = level - mean;
        mean += share * deviation;
        spread += share * (deviation * deviation - spread);
    }
    clear = seen >= 4 && mean * mean > crestClearance * crestClearance * spread;
}

void TimecodeReader::noteStrayEdge() noexcept
{
    pilotEdges = 0;
    if (++strayEdges >= unlockEdges)
        locked = false;
}

forcedinline void TimecodeReader::onEdge (int channel, bool rising, double now, double power,
                                          std::uint32_t position) noexcept
{
    // power: the moving mean of 0.5 L^2 + 0.5 R^2
    lastAnyEdge = now;
    auto& track = tracks[channel][rising ? 1 : 0];
    const int other = 1 - channel;

    // Look back for the zero crossing that led to this edge; with noise riding on it,
    // the last one counts.
    // (now counts the samples written since reset)
    const auto reach = (std::uint32_t) std::min ((double) historyLength - 1.0, now);
    std::uint32_t back = 0;
    for (; back < reach; ++back)
    {
        // (the history holds no NaN: below zero for a rising edge, at or above it for a falling one)
        const double before = history[(position - back - 1) & (historyLength - 1)][channel];
        if ((before < 0.0) == rising)
            break;
    }
    if (back >= reach)
    {
        track.armed = track.measured = false; // too slow to place the crossing: measure from the next one
        return;
    }
    const Pair after = history[(position - back) & (historyLength - 1)];
    const Pair before = history[(position - back - 1) & (historyLength - 1)];

    // Where between the two samples the channel crossed its mean. For a quadrature pair the
    // phase atan(this / other) runs linearly in time, so interpolating it is exact for a pure
    // tone even a few samples per period; without a crest on the other channel fall back to
    // a straight line between the samples.
    double fraction;
    const double p = before[channel], c = after[channel], po = before[other], co = after[other];
    if ((po > 0.0) == (co > 0.0) && std::abs (po) > std::abs (p) && std::abs (co) > std::abs (c))
    {
        const double reciprocal = 1.0 / (po * co);
        const double a0 = fastArcTan (p * co * reciprocal);
        const double a1 = fastArcTan (c * po * reciprocal);
        fraction = a0 / (a0 - a1);
    }
    else
    {
        fraction = p / (p - c);
    }
    const double crossingTime = now - (double) back - 1.0 + fraction;
    const double otherLevel = std::abs (co) > std::abs (po) ? co : po;
    crest[channel].add (std::abs (otherLevel));

    // The level-relative edge test: a pilot's other channel stands near a crest.
    // (amplitude^2 = 2 x power)
    if (otherLevel * otherLevel < crestShare * crestShare * 2.0 * power)
    {
        track.armed = track.measured = false;
        noteStrayEdge();
        return;
    }

    // Rotation of the pair (right + j left): +1 when the right channel leads.
    // (left rising with the right channel up, or the mirror of it on either count)
    const int rotation = (rising == (otherLevel > 0.0)) != (channel == rightChannel) ? 1 : -1;

    // A right channel that leads plays a positive pilot backwards.
    const double sign = (double) (rotation * pilotFlip);
    // RMS above the gate, and the other channel's level at the crossings of both channels
    // clear of its scatter: the level belongs to a pilot, not to noise.
    const bool loudEnough = (power > gateLevel * gateLevel) & crest[0].clear & crest[1].clear;

    const bool noisy = jitter > noisyJitter * noisyJitter;

    if (rotation != lastRotation && lastRotation != 0 && locked && noisy && ++reversalEdges < reversalConfirmEdges)
    {
        // A lone edge against the rotation: noise fired the trigger back at a crossing. The
        // channel's next edge repeats the crossing its track already holds.
        strayCrossing[channel] = true;
        return;
    }

    // A record that changed direction passed through standstill: what was measured in the
    // old direction no longer holds.
    if (rotation != lastRotation)
    {
        for (auto& channelTracks : tracks)
            for (auto& t : channelTracks)
                t.measured = false;
        if (lastRotation != 0)
            speed = 0.0;
        if (! locked)
            pilotEdges = 0;
        lastRotation = rotation;
        lastEdgeTime = crossingTime;
        lastQuarter = 0.0;
        lastEdgeChannel = channel;
        reversalEdges = 0;
        strayCrossing[0] = strayCrossing[1] = false;
    }
    else
    {
        reversalEdges = 0;
        const double quarter = crossingTime - lastEdgeTime;
        const bool repeat = strayCrossing[channel] && channel == lastEdgeChannel;
        if (! repeat)
        {
            // A pilot's edges alternate between the channels, evenly spaced.
            // (bitwise rather than short-circuit: one comparison chain instead of a branch each)
            const bool pilotLike = (channel != lastEdgeChannel)
                                   & ((lastQuarter <= 0.0) | ((quarter < 2.0 * lastQuarter) & (2.0 * quarter > lastQuarter)));
            if (pilotLike)
            {
                strayEdges = 0;
                if (pilotEdges == 0)
                    runStart = lastEdgeTime;
                if (++pilotEdges >= lockEdges && loudEnough && ! locked)
                {
                    locked = true;
                    // A standing record that starts to turn was turning since the run began;
                    // the check only took its time to believe it. The run's quarters give its
                    // speed more evenly than its last quarter alone.
                    const double span = crossingTime - runStart;
                    if (speed == 0.0 && span * 4.0 >= shortestPeriodSamples * pilotEdges)
                    {
                        lockedRun = now - runStart;
                        runSpeed = sign * sampleRate * pilotEdges / (4.0 * span * std::abs (pilotHz));
                    }
                }
            }
            else
            {
                noteStrayEdge();
            }

            // Until a full period of the new direction is known, neighbouring edges (a quarter
            // period apart on a pilot) give a quick, rougher speed.
            const bool anyMeasured = tracks[0][0].measured || tracks[0][1].measured || tracks[1][0].measured
                                     || tracks[1][1].measured;
            if (! anyMeasured && locked && loudEnough && quarter * 4.0 >= shortestPeriodSamples)
            {
                speed = sign * sampleRate / (4.0 * quarter * std::abs (pilotHz));
                lastAcceptedEdge = now;
            }
            lastQuarter = quarter;
        }
        lastEdgeTime = crossingTime;
        lastEdgeChannel = channel;
    }

    if (std::exchange (strayCrossing[channel], false) && track.armed && track.rotation == rotation)
    {
        track.times[track.newest] = crossingTime; // the repeated crossing: the last one counts
        track.measureSpan (periodsBack, 0);
        return;
    }

    if (! track.armed || track.rotation != rotation)
    {
        track.start (crossingTime, rotation);
        lastAcceptedEdge = now;
        return;
    }

    if (loudEnough)
    {
        const double period = crossingTime - track.at (0);
        if (period < shortestPeriodSamples)
        {
            track.times[track.newest] = crossingTime;
            track.measureSpan (periodsBack, 0);
            return;
        }
        track.push (crossingTime);
        if (! locked)
        {
            track.measureSpan (periodsBack, 0);
            return;
        }

        // The scatter of the crossing times against the period, from the second difference of
        // the left rising edge's last periods around its running mean: a smooth change of speed (a
        // scratch slowing down) moves the mean, noise scatters around it. Periods that change by
        // more than noise could (a step) are left out.
        if (rising && channel == leftChannel && track.count >= 4 && speed != 0.0)
        {
            const double newer = track.at (0) - track.at (1), older = track.at (1) - track.at (2);
            if (std::abs (newer - older) < steadyPeriodShare * older)
            {
                // (one over the period from the last speed: no division on the edge)
                const double secondDifference = (newer - older - (older - (track.at (2) - track.at (3)))) * std::abs (speed) * pilotOverRate;
                curvature += (secondDifference - curvature) * (1.0 / curvatureAveraging);
                const double limit = clipDeviations * std::sqrt (20.0) * jitterRoot + jitterFloor;
                const double clipped = std::clamp (secondDifference - curvature, -limit, limit);
                jitter += (clipped * clipped * (1.0 / 20.0) - jitter) * (1.0 / jitterAveraging);
                jitterRoot = std::sqrt (jitter);
                // Under noise the periods reach further back, so the scatter of the end points
                // shrinks against the time between them.
                const int reach = std::min ((int) (baselineScale * jitterRoot) + 1, longestBaselinePeriods);
                if (reach != periodsBack)
                {
                    periodsBack = reach;
                    for (auto& channelTracks : tracks)
                        for (auto& t : channelTracks)
                            t.measureSpan (periodsBack, 0);
                }
            }
        }

        // The speed is the number of periods over the time they took, summed over all four kinds
        // of edge: their end points are eight different crossings, which halves the jitter of a
        // single period, and averaging periods rather than speeds keeps noise from biasing the
        // result upwards. Under noise the crossing that timed this edge waits for the next edge:
        // held until the next edge, a speed made from it would be held longer the earlier noise
        // moved the crossing, which favours short periods.
        // Only this edge's track changed: the others bring the spans they hold.
        const int holdBack = noisy ? 1 : 0;
        track.measureSpan (periodsBack, holdBack);
        double sum = 0.0;
        int periods = 0;
        // (a measured track always turns the current way: a reversal unmeasures every track)
        const auto add = [&sum, &periods] (const EdgeTrack& t) {
            sum += t.measured ? t.span : 0.0;
            periods += t.measured ? t.spanPeriods : 0;
        };
        add (tracks[0][0]);
        add (tracks[0][1]);
        add (tracks[1][0]);
        add (tracks[1][1]);
        if (holdBack != 0)
            track.measureSpan (periodsBack, 0); // as the other kinds of edge will count it

        if (periods > 0 && sum > 0.0)
        {
            speed = sign * sampleRate * periods / (sum * std::abs (pilotHz));
            lastAcceptedEdge = now;
        }
    }
    else if (channel == leftChannel)
    {
        // Too quiet to trust: let the speed fade instead of measuring noise. A run of edges that
        // look like a pilot's goes on counting, though: a pair only locks at an edge that is
        // loud and clear enough, and a pilot whose crest is still being learnt is not set back.
        speed *= decayFactor;
        lastAcceptedEdge = now;
        const int run = pilotEdges;
        disarm();
        pilotEdges = run;
    }
    else
    {
        track.armed = track.measured = false;
    }
}

void TimecodeReader::catchUp (double& stage0, double& stage1, TransposedBiquad& control, bool smoothing) noexcept
{
    // The filters fed nothing while the pilot was being checked. They are linear, so adding
    // what the run's speed would have brought them over that time (their response from
    // rest) puts them where they would be had the speed been known from the run's first
    // edge, whatever they held before.
    const auto groups = (int) std::lround (std::min (lockedRun, longestCatchUpSeconds * sampleRate) / outputDecimation);
    lockedRun = 0.0;
    if (speed == 0.0)
        return; // the lock did not measure after all
    const double k = trackerCoefficient, keep = 1.0 - trackerCoefficient;
    TransposedBiquad response = control;
    response.clear();
    double first = 0.0, second = 0.0;
    for (int g = 0; g < groups; ++g)
    {
        first = first * keep + runSpeed * k;
        second = second * keep + first * k;
        if (smoothing)
            response.process (second);
    }
    stage0 += first;
    stage1 += second;
    control.s1 += response.s1;
    control.s2 += response.s2;
}

template <bool noiseFilter, bool smoothing>
void TimecodeReader::decode (const float* left, const float* right, float* out, int n, int timeoutSamples) noexcept
{
    decodeBlock<noiseFilter, smoothing> (left, right, out, n, timeoutSamples);
}

// The same loop compiled for processors with AVX2 and FMA: three-operand instructions and fused
// multiply-adds shorten it by about a third. Chosen at run time where the compiler can build it.
template <bool noiseFilter, bool smoothing>
TIMECODE_WIDE_UNITS_TARGET void TimecodeReader::decodeWide (const float* left, const float* right, float* out, int n, int timeoutSamples) noexcept
{
    decodeBlock<noiseFilter, smoothing> (left, right, out, n, timeoutSamples);
}

template <bool noiseFilter, bool smoothing>
forcedinline void TimecodeReader::decodeBlock (const float* left, const float* right, float* out, int n,
                                               int timeoutSamples) noexcept
{
    const double speedLimitScale = sampleRate / (2.0 * std::abs (pilotHz));
    const Pair gainPair = { gain, gain };
    const Pair largest = { largestSample, largestSample };
    const Pair bandPair = { hysteresisBand, hysteresisBand };
    const Mask signBit = (Mask) Pair { -0.0, -0.0 };
    const Pair meanKeep = { 1.0 - meanCoefficient, 1.0 - meanCoefficient };
    const Pair meanTake = { meanCoefficient, meanCoefficient };
    const double k = trackerCoefficient, keep = 1.0 - trackerCoefficient;
    const double timeout = (double) timeoutSamples;
    const double powerScale = 0.5 / (double) rmsSize; // the ring holds L^2 + R^2
    double* const ring = rmsRing.data();
    double* const ringEnd = ring + rmsSize;
    double* slot = ring + rmsIndex;

    // The per-sample state lives in locals so the recurrences stay in registers; the rare
    // edge handlers only touch the crossing and edge records and the measured speed.
    PairBiquad low = noiseLow, high = noiseHigh;
    TransposedBiquad control = controlFilter;
    Pair m = mean;
    std::uint32_t position = historyPosition;
    double sum = rmsSum, stage0 = trackerStage[0], stage1 = trackerStage[1], now = clock;
    double sumOfHeld = heldSum, y = output, step = outputStep;
    bool atUnity = outputAtUnity;
    // What is played: the glide itself, or 1 held still while the glide stays near it (no
    // choice per sample).
    double shown = atUnity ? 1.0 : y, shownStep = atUnity ? 0.0 : step;
    int phase = groupPhase;
    unsigned laps = rmsLaps;
    double held = heldSpeed, nextCheck = now; // settle the held speed at the first sample
    bool high0 = triggerState[0], high1 = triggerState[1];
    // A high trigger waits for its channel to fall, so its level is looked at with the sign flipped.
    Mask flip = signBit & Mask { high0 ? -1 : 0, high1 ? -1 : 0 };

    for (int i = 0; i < n; ++i, now += 1.0)
    {
        // NaN and Inf fail the comparison and count as silence.
        const Pair raw { left[i], right[i] };
        const Mask finite = (Pair) ((Mask) raw & ~signBit) <= largest;
        Pair x = (Pair) ((Mask) raw & finite) * gainPair;
        if constexpr (noiseFilter)
            x = high.process (low.process (x));

        const Pair squares = x * x;
        const double energy = squares[0] + squares[1];
        sum += energy - *slot;
        *slot = energy;
        if (++slot == ringEnd)
        {
            slot = ring;
            // Recompute the sum every few laps so rounding cannot accumulate.
            if ((++laps & (lapsPerRecount - 1)) == 0)
            {
                double exact = 0.0;
                for (int j = 0; j < rmsSize; ++j)
                    exact += ring[j];
                sum = exact;
            }
        }

        m = m * meanKeep + x * meanTake;
        const Pair d = x - m;

        history[++position & (historyLength - 1)] = d;

        // A trigger that is high waits for the signal to fall below -band, a low one for it to rise above +band.
        const Mask fired = (Pair) ((Mask) d ^ flip) > bandPair;
        if (anyLane (fired))
        {
            if (fired[0] != 0)
            {
                high0 = ! high0;
                onEdge (leftChannel, high0, now, sum * powerScale, position);
            }
            if (fired[1] != 0)
            {
                high1 = ! high1;
                onEdge (rightChannel, high1, now, sum * powerScale, position);
            }
            flip ^= fired & signBit;

            // Timeouts and the limit below only matter from a known moment on; until then the
            // held speed is simply the measured one.
            held = speed;
            nextCheck = nextSlowSample (timeout, speedLimitScale);
            if (lockedRun > 0.0)
                catchUp (stage0, stage1, control, smoothing);
        }
        if (now >= nextCheck)
        {
            if (now - lastAcceptedEdge >= timeout && speed != 0.0)
            {
                speed *= decayFactor;
                if (speed < stoppedSpeed)
                    speed = 0.0; // a record running backwards stops at its first timeout
                lastAcceptedEdge = now;
                disarm();
                crest[0] = crest[1] = {}; // the next signal is judged afresh
            }

            // Between edges the record cannot be turning faster than the time since the
            // last edge allows: each channel crosses zero twice per period.
            held = speed;
            const double sinceEdge = now - lastAnyEdge;
            if (std::abs (held) * sinceEdge > speedLimitScale)
            {
                held = std::copysign (speedLimitScale / sinceEdge, held);
                nextCheck = now + 1.0; // the limit falls with every sample
            }
            else
            {
                nextCheck = nextSlowSample (timeout, speedLimitScale);
            }
        }

        // The speed filters run once per group of samples on the group's mean; the output
        // glides linearly from one group's result to the next.
        sumOfHeld += held;
        if (++phase == outputDecimation)
        {
            stage0 = stage0 * keep + sumOfHeld * (k / outputDecimation);
            stage1 = stage1 * keep + stage0 * k;
            double target = stage1;
            if constexpr (smoothing)
                target = control.process (target);
            step = (target - y) * (1.0 / outputDecimation);
            // A glide that stays this close to 1 plays exactly 1.
            atUnity = std::abs (target - 1.0) < unitySnap && std::abs (y - 1.0) < unitySnap;
            shown = atUnity ? 1.0 : y;
            shownStep = atUnity ? 0.0 : step;
            sumOfHeld = 0.0;
            phase = 0;
        }
        y += step;
        shown += shownStep;
        out[i] = (float) shown;
    }

    noiseLow = low;
    noiseHigh = high;
    controlFilter = control;
    mean = m;
    historyPosition = position;
    rmsSum = sum;
    rmsIndex = (int) (slot - ring);
    rmsLaps = laps;
    trackerStage[0] = stage0;
    trackerStage[1] = stage1;
    heldSum = sumOfHeld;
    heldSpeed = held;
    groupPhase = phase;
    output = y;
    outputStep = step;
    outputAtUnity = atUnity;
    clock = now;
    triggerState[0] = high0;
    triggerState[1] = high1;
}
