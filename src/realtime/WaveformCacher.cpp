/*
 * Fills the curve tables on demand and reads them between whole milliseconds, so the formula is
 * not worked out again for every lookup. Lookups and resets share one lock. getCachedValueAt() and
 * the try variants never wait for it: a lookup falls back to the formula, a reset reports failure
 * and leaves the retry to its caller. The phase length and the table size change together, in
 * applyEndPoint(), which expects the lock to be held.
 */
#include "realtime/WaveformCacher.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

WaveformCacher::WaveformCacher()
{
    cache.ensureStorageAllocated (reservedEntries);
}

WaveformCacher::~WaveformCacher() = default;

// Call with the lock held and an index inside the table, since neither access is range-checked.
float WaveformCacher::entryAt (int index)
{
    auto v = cache.getUnchecked (index);
    if (v == notComputed)
    {
        v = calculateValueAt ((float) index);
        cache.setUnchecked (index, v);
    }
    return v;
}

float WaveformCacher::getCachedValueAt (float x)
{
    if (! std::isfinite (x))
        return 1.0f;

    x = juce::jmax (0.0f, x);
    // 2.25 ms reads entries 2 and 3 and returns a + (b - a) * 0.25. A whole number gives lower ==
    // upper and f = 0, so the entry itself.
    const auto upper = (int) std::ceil (x);
    const auto lower = (int) x;
    const auto f = x - (float) lower;

    const juce::ScopedTryLock sl (lock);
    if (! sl.isLocked())
    {
        // The message thread is resetting the table: evaluate the curve itself rather than wait.
        const auto a = calculateValueAt ((float) lower);
        return a + (calculateValueAt ((float) upper) - a) * f;
    }

    // Also covers a table that is still empty because no end point was applied yet.
    if (upper + 1 >= cache.size())
        return 1.0f;

    const auto a = entryAt (lower);
    const auto b = entryAt (upper);
    return a + (b - a) * f;
}

void WaveformCacher::clearCache()
{
    const juce::ScopedLock sl (lock);
    juce::FloatVectorOperations::fill (cache.getRawDataPointer(), notComputed, cache.size());
}

bool WaveformCacher::tryClearCache()
{
    const juce::ScopedTryLock sl (lock);
    if (! sl.isLocked())
        return false;

    juce::FloatVectorOperations::fill (cache.getRawDataPointer(), notComputed, cache.size());
    return true;
}

int WaveformCacher::getNumEntries() const
{
    const juce::ScopedLock sl (lock);
    return cache.size();
}

float WaveformCacher::getEntry (int index) const
{
    const juce::ScopedLock sl (lock);
    return cache[index];
}

//==============================================================================
BezierCacher::BezierCacher (SlopeSource slopeSource) : slope (std::move (slopeSource)) {}

void BezierCacher::applyEndPoint (float ms)
{
    endPoint = ms;
    juce::FloatVectorOperations::fill (cache.getRawDataPointer(), notComputed, cache.size());

    const auto needed = juce::jmin ((int) std::ceil (ms) + 1, reservedEntries);
    // The table never shrinks. After a shorter phase the surplus entries evaluate to 1, because
    // calculateValueAt() clamps the time to the end point.
    while (cache.size() < needed)
        cache.add (notComputed);
}

void BezierCacher::setEndPoint (float ms)
{
    if (! std::isfinite (ms))
        return;

    const juce::ScopedLock sl (lock);
    // The size test catches a first call with length 0, which equals the initial end point while
    // the table is still empty.
    if (ms != endPoint.load() || cache.size() < (int) std::ceil (ms) + 1)
        applyEndPoint (ms);
}

bool BezierCacher::trySetEndPoint (float ms)
{
    // The table was sized when this end point was applied.
    if (! std::isfinite (ms) || ms == endPoint.load())
        return true;

    const juce::ScopedTryLock sl (lock);
    if (! sl.isLocked())
        return false;

    applyEndPoint (ms);
    return true;
}

float BezierCacher::getControlValue() const
{
    float s = 0.5f;
    if (slope)
        s = juce::jlimit (0.0f, 1.0f, slope());
    return invert ? 1.0f - s : s;
}

float BezierCacher::calculateValueAt (float ms)
{
    const auto end = endPoint.load();
    if (! (end > 0.0f))
        return 1.0f; // a phase of no length is already over

    const auto s = getControlValue();
    const auto t = juce::jlimit (0.0f, 1.0f, juce::jlimit (0.0f, end, ms) / end);
    // Repeated linear blending of the control values 0, s and 1. At t = 0.5, s = 0.5 gives 0.5 (a
    // straight line), s = 1 gives 0.75 and s = 0 gives 0.25.
    return (1.0f - t) * ((1.0f - t) * 0.0f + t * s) + t * ((1.0f - t) * s + t);
}
