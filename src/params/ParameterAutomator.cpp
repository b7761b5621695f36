/*
 * Moves a parameter's shared value with a slow wave. At each block processBlock advances the
 * generator, swings the base value by the depth, maps the result onto the owner's range and stores
 * it if it differs. Changes of rate, skew and phase arrive through PVO_Changed and become
 * generator settings. A new sample rate crosses to the audio thread through the atomic
 * requestedRate.
 */
#include "params/ParameterAutomator.h"

#include "params/MidiParam.h"
#include "params/ParameterMotion.h"

#include <cmath>

namespace
{
// Rates shorter than a 1/256 measure are not followed: the wave then runs at 1/256 Hz.
constexpr float shortestRate = 1.0f / 256.0f;
// Four beats a bar when the host reports no time signature.
constexpr double defaultBeatsPerBar = 4.0;
// Plain values this close to zero are written as exactly zero.
constexpr float zeroThreshold = 1.0e-8f;

// The rate control spans 1/64 to 4 measures with half a measure at mid travel.
constexpr float shortestRateControl = 1.0f / 64.0f;
constexpr float longestRateControl = 4.0f;
// This is log(0.5) / log((0.5 - 1/64) / (4 - 1/64)), about 0.32893, so it must be worked out again
// if either end of the range changes.
constexpr float rateControlSkew = 0.3289303f;

ParameterValueObject::Ptr makeValue (float initial, float min, float max, const juce::String& units)
{
    ParameterValueObject::Ptr v (new ParameterValueObject());
    v->setQProps (QuantizeType::unquantised, { min, max });
    v->setUnits (units);
    v->value = initial;
    return v;
}

float finiteOr (float v, float fallback) { return std::isfinite (v) ? v : fallback; }
} // namespace

ParameterAutomator::ParameterAutomator (MidiParam* ownerToDrive)
    : owner (ownerToDrive),
      depthValue (makeValue (50.0f, 0.0f, 100.0f, "%")),
      // The rate is always applied as a cycle length in measures, so both of its sets say so.
      rateValue (makeValue (1.0f, 0.1f, 10.0f, "meas")),
      skewValue (makeValue (0.0f, -100.0f, 100.0f, "%")),
      phaseValue (makeValue (0.0f, -180.0f, 180.0f, juce::String (juce::CharPointer_UTF8 ("\xc2\xb0"))))
{
    juce::NormalisableRange<float> measures (shortestRateControl, longestRateControl);
    measures.skew = rateControlSkew;
    rateValue->setQProps (QuantizeType::beat, measures);
    rateValue->setBeatQuant (BeatQuantizations::common);

    // The listeners are added after the values are set up, so none of that setup calls back into a
    // half-built automator. Depth needs no listener, because processBlock reads it afresh.
    rateValue->add_PVO_Listener (this);
    skewValue->add_PVO_Listener (this);
    phaseValue->add_PVO_Listener (this);
    updateAngularSpeed (sharedBpm());

    // Starting from the owner's present position makes the wave swing around where the control
    // already stands.
    if (owner != nullptr)
        baseValue = owner->getNormalisableRange().convertTo0to1 (owner->getPlainValue());

    // Not yet reachable from the audio thread: the one moment the display store may be sized.
    waveGenerator.prepare (sharedData->getSampleRate());

    waveGenerator.setWaveType (WaveGenerator::sine);
}

ParameterAutomator::~ParameterAutomator()
{
    // The exchange tells whether it was running, so stopped() is called only to match an earlier
    // started().
    if (automating.exchange (false))
        ParameterMotion::stopped();
    rateValue->remove_PVO_Listener (this);
    skewValue->remove_PVO_Listener (this);
    phaseValue->remove_PVO_Listener (this);
    masterReference.clear();
}

void ParameterAutomator::setAutomating (bool shouldAutomate)
{
    // One atomic step sets the flag and yields its former state. A repeated call ends here, which
    // keeps the started and stopped calls paired and sends no needless message.
    if (automating.exchange (shouldAutomate) == shouldAutomate)
        return;

    if (shouldAutomate)
        ParameterMotion::started();
    else
        ParameterMotion::stopped();

    // The tempo may have changed while the wave was off, since processBlock returns early then.
    if (shouldAutomate)
        updateAngularSpeed (sharedBpm());

    sendChangeMessage();
}

//==============================================================================
double ParameterAutomator::sharedBpm() const
{
    const auto position = sharedData->playHead.getStoredPosition();
    if (auto bpm = position.getBpm())
        return *bpm;
    return defaultBpm;
}

void ParameterAutomator::updateAngularSpeed (double bpm)
{
    const double sampleRate = sharedData->getSampleRate();
    if (! (sampleRate > 0.0))
        return;

    // Written as a negated comparison so that NaN also falls back to the default tempo.
    if (! (bpm > 0.0) || ! std::isfinite (bpm))
        bpm = defaultBpm;

    double barBeats60 = defaultBeatsPerBar * 60.0;
    if (auto signature = sharedData->playHead.getStoredPosition().getTimeSignature())
        if (signature->numerator > 0)
            barBeats60 = signature->numerator * 60.0;

    const float rate = rateValue->value;
    if (! std::isfinite (rate))
        return;

    // At 120 bpm, four beats a bar and a rate of 1 measure this gives 120 / 240 / 1 = 0.5 Hz, a
    // two-second cycle. The lower bound also keeps a zero or negative rate out of the division.
    const double hz = rate < shortestRate ? (double) shortestRate : bpm / barBeats60 / rate;
    const float w = (float) (juce::MathConstants<double>::twoPi * hz / sampleRate);

    waveGenerator.masterAngleDelta = waveGenerator.masterPitchOffset * w;
    waveGenerator.angleDelta = waveGenerator.toneRatio * w;
    waveGenerator.currentAngleDelta = waveGenerator.angleDelta;
}

void ParameterAutomator::applySkew()
{
    // Turns the percentage into -1..1, so 50 % becomes 0.5; a non-finite value counts as no skew.
    waveGenerator.skew = juce::jlimit (-1.0f, 1.0f, finiteOr (skewValue->value, 0.0f) / 100.0f);
}

void ParameterAutomator::applyPhase()
{
    // The generator's rate, ramp and filter belong to the audio thread once the automator runs:
    // it takes the shared rate at its next block (see takeRequestedRate).
    const double sampleRate = sharedData->getSampleRate();
    if (sampleRate > 0.0)
        requestedRate.store (sampleRate, std::memory_order_release);

    // Degrees become radians: 90 gives pi / 2.
    const float target = finiteOr (phaseValue->value, 0.0f) / 180.0f * juce::MathConstants<float>::pi;
    waveGenerator.setPhaseOffset (target);
}

void ParameterAutomator::PVO_Changed (ParameterValueObject& changed)
{
    if (&changed == rateValue.get())
        updateAngularSpeed (sharedBpm());
    else if (&changed == skewValue.get())
        applySkew();
    else if (&changed == phaseValue.get())
        applyPhase();
}

//==============================================================================
void ParameterAutomator::processBlock (int numSamples, double bpm)
{
    if (owner == nullptr || ! isAutomating() || numSamples <= 0)
        return;

    if (! (bpm > 0.0) || ! std::isfinite (bpm))
        bpm = defaultBpm;

    takeRequestedRate();
    // The increment is recomputed here only when the tempo moves; changes of the rate control
    // reach it through PVO_Changed.
    if (bpm != lastBpm)
    {
        updateAngularSpeed (bpm);
        lastBpm = bpm;
    }

    waveGenerator.moveAngleForward (numSamples);
    const float wave = waveGenerator.getValueAt (waveGenerator.shapeAngle (waveGenerator.angle));

    const float depth = finiteOr (depthValue->value, 0.0f) / 100.0f;
    // With base 0.5, depth 50 % and the wave at 1, t is 0.5 + 0.5 * 0.5 = 0.75. The clamp flattens
    // a swing that would leave the travel.
    float t = juce::jlimit (0.0f, 1.0f, baseValue.load() + depth * 0.5f * wave);

    auto& value = *owner->pvo;
    // Undoes the travel's skew, as NormalisableRange does: a skew of 0.5 turns t = 0.25 into
    // 0.0625. The skew comes from the full range, the end points below from the range in force.
    const float rangeSkew = value.getFullRange().skew;
    if (rangeSkew != 1.0f && t != 0.0f)
        t = juce::jlimit (0.0f, 1.0f, std::pow (t, 1.0f / rangeSkew));

    const auto& current = value.getCurrentRange();
    float plain = current.start + (current.end - current.start) * t;
    // Clamped after quantising, so a step that lands beyond an end of the range cannot be stored.
    plain = juce::jlimit (current.start, current.end, value.quantizeValue (plain));
    if (std::abs (plain) < zeroThreshold)
        plain = 0.0f;

    // NaN differs from everything, so the finite test is needed as well as the comparison. An
    // unchanged quantised value notifies nobody.
    if (plain != value.value && std::isfinite (plain))
    {
        value.storeAndNotify (plain);
        owner->sendChangeMessage();
    }
}

void ParameterAutomator::takeRequestedRate() noexcept
{
    // Zero means no request is pending. Swapping it in takes each request once, and of several
    // made between blocks only the latest counts.
    const double rate = requestedRate.exchange (0.0, std::memory_order_acquire);
    if (rate > 0.0 && (float) rate != waveGenerator.sampleRate)
        waveGenerator.prepare (rate, false);  // keeps the display store: nothing is allocated
}

//==============================================================================
void ParameterAutomator::saveTo (juce::ValueTree record) const
{
    // The generator writes first, so where it uses the same key the automator's own value replaces
    // it.
    waveGenerator.saveScene (record);
    record.setProperty ("baseValue", (double) baseValue.load(), nullptr);
    record.setProperty ("enabled", true, nullptr);
    record.setProperty ("phase", (double) phaseValue->value, nullptr);
    record.setProperty ("skew", (double) skewValue->value, nullptr);
}

void ParameterAutomator::loadFrom (const juce::ValueTree& record)
{
    const bool enabled = record.getProperty ("enabled", false);

    const auto base = (float) (double) record.getProperty ("baseValue", 0.5);
    baseValue = std::isfinite (base) ? juce::jlimit (0.0f, 1.0f, base) : 0.5f;

    auto readLimited = [&record] (const char* key, const ParameterValueObject& v)
    {
        // A missing or non-finite entry reads as 0 and others are clamped to the range: a stored
        // skew of 250 becomes 100.
        const auto stored = (float) (double) record.getProperty (key, 0.0);
        const auto& range = v.getCurrentRange();
        return std::isfinite (stored) ? juce::jlimit (range.start, range.end, stored) : 0.0f;
    };
    phaseValue->storeAndNotify (readLimited ("phase", *phaseValue));
    skewValue->storeAndNotify (readLimited ("skew", *skewValue));

    waveGenerator.loadScene (record);
    setAutomating (enabled);

    // Needed even after setAutomating, which recomputes the speed only when it switches from off
    // to on.
    updateAngularSpeed (sharedBpm());
    applySkew(); // the record's "skew" is the automator's percentage, not the generator's own
    sendChangeMessage();
}
