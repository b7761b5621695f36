#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

/** A curve evaluated lazily into a per-millisecond table: entry i holds the curve at i ms, or
    `notComputed`. Lookups interpolate between two entries, computing them on first use.

    The table is shared between the audio thread (lookups) and the message thread (resets when
    the curve changes). Every table access holds the lock, except that a lookup finding the lock
    busy evaluates the curve directly instead of waiting for it. */
class WaveformCacher
{
public:
    WaveformCacher();
    virtual ~WaveformCacher();

    /** The curve's value at a time in ms. */
    virtual float calculateValueAt (float ms) = 0;

    /** The interpolated table value at a time in ms; 1.0 beyond the end of the table. */
    float getCachedValueAt (float ms);
    /** Marks every entry as not computed. */
    void clearCache();
    /** The same, but gives up (returning false) when another thread holds the table. */
    bool tryClearCache();

    int getNumEntries() const;
    float getEntry (int index) const;

    static constexpr float notComputed = -1.0f;
    /** Room for every millisecond of the longest phase (10 s) and the entry after it,
        so that tables never grow on the audio thread. */
    static constexpr int reservedEntries = 10002;

protected:
    juce::CriticalSection lock;
    juce::Array<float> cache;

private:
    float entryAt (int index);

    JUCE_DECLARE_NON_COPYABLE (WaveformCacher)
};

/** A phase of the envelope: a quadratic Bezier from 0 to 1 over `endPoint` ms whose control
    value is the position of a slope control in its range (the middle gives a straight line). */
class BezierCacher : public WaveformCacher
{
public:
    /** Reports the slope's position in its range, 0..1; read whenever the curve is evaluated,
        so it must be fit for the audio thread (no allocation, no waiting). */
    using SlopeSource = std::function<float()>;

    /** Without a source the curve is a straight line. */
    explicit BezierCacher (SlopeSource slopeSource);

    /** Sets the length of the phase; a different length resets the table and grows it to cover
        every millisecond up to the end. Waits for the lock: not for the audio thread. */
    void setEndPoint (float ms);
    /** The same, but gives up (returning false) when another thread holds the table. */
    bool trySetEndPoint (float ms);
    float getEndPoint() const noexcept { return endPoint.load(); }

    float calculateValueAt (float ms) override;

    /** The slope as a 0..1 control value (inverted when the flag is set). */
    float getControlValue() const;

    SlopeSource slope;
    bool invert = false;

private:
    void applyEndPoint (float ms);

    std::atomic<float> endPoint { 0.0f };
};
