#include "params/ParameterValueObject.h"

#include "params/ParamClock.h"
#include "params/ParameterChanges.h"
#include "params/RangeView.h"
#include "params/QueuedPoints.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace
{
// Room reserved up front so that ordinary blocks need no allocation.
constexpr int reservedCurveSamples = 1000;

// Plain values this close to zero are stored as exactly zero, so that displays show "0".
constexpr float zeroThreshold = 1.0e-8f;

// Beat values shorter than a 1/256 measure count as zero.
constexpr double shortestBeat = 1.0 / 256.0;

// Length of the automation curve's ramp towards each point: about half a millisecond.
constexpr double curveRampSeconds = 0.0005;

constexpr int semitonesPerOctave = 12;
constexpr int scaleBits = 0xfff;

double nearest (double x) { return std::round (x); } // halves away from zero
} // namespace

ParameterValueObject::ParameterValueObject()
{
    curve.ensureStorageAllocated (reservedCurveSamples);
    realTimePoints.ensureStorageAllocated (maxRealTimePoints);
    listeners.ensureStorageAllocated (reservedListeners);
}

//==============================================================================
namespace
{
std::atomic<int>& queuedPointCount()
{
    static std::atomic<int> count { 0 };
    return count;
}
} // namespace

void QueuedPoints::added (int count) noexcept { queuedPointCount().fetch_add (count, std::memory_order_acq_rel); }
void QueuedPoints::removed (int count) noexcept { queuedPointCount().fetch_sub (count, std::memory_order_acq_rel); }
bool QueuedPoints::anyQueued() noexcept { return queuedPointCount().load (std::memory_order_acquire) > 0; }

//==============================================================================
ParameterValueObject::~ParameterValueObject()
{
    QueuedPoints::removed (realTimePoints.size());
    cancelPendingUpdate();
    masterReference.clear();
}

//==============================================================================
void ParameterValueObject::setQProps (QuantizeType type, juce::NormalisableRange<float> range, int keySelectable, bool)
{
    // Threads moving the value meanwhile keep converting through the ranges as they were.
    RangeView::rerange (*this, [&] {
        // A quantised mode offered with its range, in force whole.
        auto offer = [&range] (QuantizeProperties& props, const char* units)
        {
            props.fullRange = range;
            props.currentRange = range;
            props.isAvailable = true;
            props.units = units;
        };

        switch (type)
        {
            case QuantizeType::unquantised:
                unquantisedProps.fullRange = range;
                unquantisedProps.currentRange = range;
                break;

            case QuantizeType::beat:
                offer (beatProps, "meas");
                break;

            case QuantizeType::pitch:
                offer (pitchProps, "semis");
                pitchProps.key = 0;
                pitchProps.keySelectable = keySelectable == 1;
                break;

            default:
                break;
        }
    });
}

void ParameterValueObject::setUnits (const juce::String& newUnits)
{
    if (units == newUnits)
        return;

    units = newUnits;
    unquantisedProps.units = newUnits;
}

void ParameterValueObject::setBeatQuant (int mode)
{
    if (mode < 0 || mode > BeatQuantizations::highestMode)
        return;

    if (mode == BeatQuantizations::allIntegers || mode == BeatQuantizations::allIntegersAlt)
    {
        integersOnly = true;
        return;
    }

    beatMode = mode;

    if (mode != BeatQuantizations::none)
    {
        activeType = QuantizeType::beat;
        beatProps.isAvailable = true;
        pitchScale = MusicalScales::off;
        beatProps.units = "meas";
        units = "meas";
    }
    else
    {
        activeType = QuantizeType::unquantised;
        setUnits (unquantisedProps.units);
    }

    clampValueIntoCurrentRange();
}

void ParameterValueObject::setPitchQuant (int scaleMask)
{
    if (scaleMask <= MusicalScales::off)
    {
        pitchScale = MusicalScales::off;
        activeType = QuantizeType::unquantised;
        setUnits (unquantisedProps.units);
    }
    else
    {
        pitchScale = scaleMask;
        pitchProps.isAvailable = true;
        activeType = QuantizeType::pitch;
        pitchProps.units = "semis";
        units = "semis";
        beatMode = BeatQuantizations::none;
    }

    clampValueIntoCurrentRange();
}

void ParameterValueObject::clampValueIntoCurrentRange()
{
    const auto& range = getCurrentRange();
    const auto s = range.start, e = range.end;
    storeAndNotify (value < s ? s : std::min (value.load(), std::max (s, e)));
}

void ParameterValueObject::resetToMaxRange()
{
    RangeView::rerange (*this, [this] {
        auto& props = getActiveProps();
        props.currentRange.start = props.fullRange.start;
        props.currentRange.end = props.fullRange.end;
    });
}

void ParameterValueObject::storeAndNotify (float newValue)
{
    storeAndNotify (newValue, ParamClock::nowMs());
}

void ParameterValueObject::storeAndNotify (float newValue, juce::uint32 nowMs)
{
    if (! std::isfinite (newValue))
        return;

    if (std::abs (newValue) <= zeroThreshold)
        newValue = 0.0f;

    if (newValue == value)
        return;

    value = newValue;
    // A stamp orders nothing else: no barrier is paid for it on the audio thread.
    lastChangeMs.store (nowMs, std::memory_order_relaxed);
    ParameterChanges::noteChange();
    callListeners();
}

//==============================================================================
QuantizeProperties& ParameterValueObject::getProps (int type) noexcept
{
    switch (type)
    {
        case QuantizeType::beat:  return beatProps;
        case QuantizeType::pitch: return pitchProps;
        default:                  return unquantisedProps;
    }
}

QuantizeProperties& ParameterValueObject::getActiveProps() noexcept
{
    return getProps (activeType);
}

const QuantizeProperties& ParameterValueObject::getActiveProps() const noexcept
{
    return const_cast<ParameterValueObject*> (this)->getProps (activeType);
}

float ParameterValueObject::legalValue (const juce::NormalisableRange<float>& range, float v) noexcept
{
    v = range.snapToLegalValue (v);
    return (v <= range.start || range.start >= range.end) ? range.start : std::min (v, range.end);
}

//==============================================================================
float ParameterValueObject::quantizeValue (float v) const noexcept
{
    if (! std::isfinite (v))
        return v;

    return beatMode != BeatQuantizations::none ? quantizeBeat (v) : quantizePitch (v);
}

float ParameterValueObject::quantizeBeat (float v) const noexcept
{
    if (beatMode < BeatQuantizations::dotted || beatMode > BeatQuantizations::highestMode)
        return v;

    double a = std::abs ((double) v);
    if (a < shortestBeat)
        a = 0.0;

    const double p = a > 0.0 ? std::pow (2.0, nearest (std::log2 (a))) : 0.0;
    const bool longerThanPower = beatMode == BeatQuantizations::common ? a >= 1.1 * p : a > 1.1 * p;
    const double q = longerThanPower ? 2.0 * p : p;
    const double whole = std::floor (a);

    double r = a;

    switch (beatMode)
    {
        case BeatQuantizations::dotted:   r = 0.75 * q; break;
        case BeatQuantizations::straight: r = p; break;
        case BeatQuantizations::triplets: r = 2.0 * q / 3.0; break;

        case BeatQuantizations::common:
            if (a > 0.8 * q)       r = q;
            else if (a > 0.68 * q) r = 0.75 * q;
            else if (a > 0.52 * q) r = 2.0 * q / 3.0;
            else                   r = a;
            break;

        case BeatQuantizations::allIntegers:
        case BeatQuantizations::allIntegersAlt:
            r = nearest (a);
            break;

        case BeatQuantizations::nextEven:
            r = 2.0 * std::floor (whole / 2.0) + 2.0;
            break;

        case BeatQuantizations::roundUpToEven:
            if (a == 0.0)      r = 2.0;
            else if (a < 1.0)  r = 1.0;
            else               r = std::fmod (whole, 2.0) == 0.0 ? whole : whole + 1.0;
            break;

        case BeatQuantizations::wholeOrReciprocal:
            // Above one measure: whole measures; below: whole fractions 1/n of a measure.
            if (a > 1.0)       r = nearest (a);
            else if (a > 0.0)  r = 1.0 / nearest (1.0 / a);
            else               r = 0.0;
            break;

        case BeatQuantizations::fivePlusOne:
            r = 5.0 * std::floor (whole / 5.0) + 1.0;
            break;

        default:
            break;
    }

    return (float) (v < 0.0f ? -r : r);
}

float ParameterValueObject::quantizePitch (float v) const noexcept
{
    const int mask = pitchScale & scaleBits;
    if (pitchScale <= MusicalScales::off || mask == 0)
        return v;

    const int n = (int) v;
    int r = pitchProps.key;
    while ((float) r > v)
        r -= semitonesPerOctave;

    const int d = (n - r) % semitonesPerOctave;

    for (int s = d; s < semitonesPerOctave; ++s)
        if ((mask & (1 << s)) != 0)
            return (float) (n - d + s);

    int lowest = 0;
    while ((mask & (1 << lowest)) == 0)
        ++lowest;

    return (float) (n - d + semitonesPerOctave + lowest);
}

//==============================================================================
void ParameterValueObject::add_PVO_Listener (Listener* listener)
{
    if (listener != nullptr)
        listeners.addIfNotAlreadyThere (listener);
}

void ParameterValueObject::remove_PVO_Listener (Listener* listener)
{
    listeners.removeFirstMatchingValue (listener);
}

void ParameterValueObject::callListeners()
{
    // Newest first; indices are re-checked because a listener may leave while being told.
    for (int i = listeners.size(); --i >= 0;)
        if (auto* l = listeners[i])
            l->PVO_Changed (*this);
}

void ParameterValueObject::handleAsyncUpdate()
{
    callListeners();
}

//==============================================================================
void ParameterValueObject::addRealTimePoint (float newValue, float sampleTime)
{
    if (! std::isfinite (newValue) || ! std::isfinite (sampleTime))
        return;

    {
        const juce::ScopedLock lock (realTimePoints.getLock());

        // The list stays in time order, so a new point is inserted where it belongs; sorting
        // would need a buffer from the heap, and this runs on the audio thread too.
        RealTimeCurve point { newValue, (double) sampleTime };
        auto placeOf = [this] (double time)
        {
            int i = realTimePoints.size();
            while (i > 0 && realTimePoints.getReference (i - 1).sampleTime > time)
                --i;
            return i;
        };
        int index = placeOf (point.sampleTime);

        // Every set from the interface comes at the block's start, so several moves of one hand
        // between two blocks arrive at one time: each later one goes a sample after the one
        // before, so the block plays them in the order they were made and ends where the hand
        // stopped (and a press and its release both reach the audio).
        while (index > 0 && realTimePoints.getReference (index - 1).sampleTime == point.sampleTime)
        {
            point.sampleTime += 1.0;
            index = placeOf (point.sampleTime);
        }

        if (realTimePoints.size() >= maxRealTimePoints)
        {
            if (index == 0)
                return; // the new point would itself be the earliest one
            realTimePoints.remove (0);
            QueuedPoints::removed (1);
            --index;
        }

        realTimePoints.insert (index, point);
        QueuedPoints::added (1);
        value = realTimePoints.getReference (realTimePoints.size() - 1).value;
    }

    lastChangeMs = ParamClock::nowMs();
}

int ParameterValueObject::takeRealTimePoints (RealTimeCurve* dest, int maxPoints) noexcept
{
    if (! QueuedPoints::anyQueued() || dest == nullptr || maxPoints <= 0)
        return 0;

    const juce::GenericScopedTryLock<juce::CriticalSection> lock (realTimePoints.getLock());
    if (! lock.isLocked())
        return 0;

    const int n = std::min (maxPoints, realTimePoints.size());
    for (int i = 0; i < n; ++i)
        dest[i] = realTimePoints.getReference (i);

    realTimePoints.removeRange (0, n);
    QueuedPoints::removed (n);
    return n;
}

const float* ParameterValueObject::buildAutomationCurve (int numSamples, int sampleRate)
{
    numSamples = std::max (0, numSamples);

    if (curve.size() < numSamples)
        curve.resize (numSamples);

    if (sampleRate != rampSampleRate)
    {
        rampSampleRate = sampleRate;
        ramp.setLength ((int) std::floor (sampleRate * curveRampSeconds));
    }

    auto* out = curve.getRawDataPointer();

    // No point queued anywhere and the ramp at rest: the block holds the target throughout.
    if (! QueuedPoints::anyQueued() && ! ramp.isRamping())
    {
        std::fill (out, out + numSamples, ramp.target);
        return out;
    }

    // The audio thread never waits here: when another thread is adding a point right now,
    // this block follows the ramp alone and the points are taken up by the next one.
    const juce::GenericScopedTryLock<juce::CriticalSection> lock (realTimePoints.getLock());
    const bool havePoints = lock.isLocked();

    if (havePoints)
    {
        // Every writer keeps the list in time order: nothing to sort here.
        while (! realTimePoints.isEmpty() && realTimePoints.getReference (0).sampleTime < 0.0)
        {
            realTimePoints.remove (0);
            QueuedPoints::removed (1);
        }
    }

    int next = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        if (havePoints && next < realTimePoints.size() && (double) i >= realTimePoints.getReference (next).sampleTime)
            ramp.setTarget (realTimePoints.getReference (next++).value);

        out[i] = ramp.getNextValue();
    }

    if (havePoints)
    {
        realTimePoints.removeRange (0, next);
        QueuedPoints::removed (next);

        // Points beyond this block keep their place in time: they move on into the next block.
        for (auto& p : realTimePoints)
            p.sampleTime = std::max (0.0, p.sampleTime - numSamples);
    }

    return out;
}

//==============================================================================
void ParameterValueObject::setIconPath (const juce::Path& path)
{
    if (&path != &iconPath)
        iconPath = path;
}

namespace
{
std::unique_ptr<juce::Drawable> makeIcon (const juce::Path& path, const juce::FillType& fill, const juce::FillType& stroke)
{
    auto icon = std::make_unique<juce::DrawablePath>();
    icon->setPath (path);
    icon->setFill (fill);
    icon->setStrokeFill (stroke);
    icon->setStrokeThickness (1.0f);
    return icon;
}
} // namespace

std::unique_ptr<juce::Drawable> ParameterValueObject::getIcon() const
{
    return makeIcon (iconPath, iconFill, iconStrokeFill);
}

std::unique_ptr<juce::Drawable> ParameterValueObject::getOnIcon() const
{
    return makeIcon (onIconPath, onIconFill, onIconStrokeFill);
}
