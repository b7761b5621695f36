#include "params/ADSR_Generator.h"

#include <cmath>

namespace
{
// The sustain fader puts -6 dB at its centre: ((74 / 80) ^ skew = 0.5).
const float sustainSkew = (float) (std::log (0.5) / std::log (74.0 / 80.0));
// Linear time faders feel right with most of their travel in the short times.
constexpr float timeSkew = 0.3f;
// Levels at or below this many dB are silence.
constexpr double silenceDb = -100.0;
// Without a tempo or a time signature from the host, a measure is 4 beats at 120 bpm.
constexpr double fallbackTempo = 120.0;
constexpr double fallbackBeatsPerMeasure = 4.0;

void configure (MidiParam& p, const juce::String& units, float min, float max, float skew,
                float defaultPosition, float initialValue)
{
    juce::NormalisableRange<float> range (min, max);
    range.skew = skew;
    p.setQProps (QuantizeType::unquantised, range);
    p.setUnits (units);
    p.getSharedValue()->getActiveProps().defaultValue = defaultPosition;

    if (p.getPlainValue() != initialValue)
        p.setParamValue (initialValue);
}

/** Where a slope control stands on its travel, 0..1, as the curves read it. */
BezierCacher::SlopeSource positionOf (const MidiParam& p)
{
    return [&p] { return p.getSharedValue()->getFullRange().convertTo0to1 (p.getPlainValue()); };
}
} // namespace

// The curves only keep the slope sources; they read them once the parameters are built.
ADSR_Generator::ADSR_Generator() : ADSR_Core (positionOf (attackSlope), positionOf (decaySlope), positionOf (releaseSlope))
{
    // The parameters are this generator's own and no other thread knows them yet: they are set
    // up on the constructing thread, whichever it is (a host may make an instance on a worker
    // its message thread joins, so waiting for that thread here could hang for good). Listened
    // to before they are set, so no change message they send can meet a listener being added.
    for (auto* p : { &attackParam, &decayParam, &sustainParam, &releaseParam, &attackSlope, &decaySlope, &releaseSlope })
        p->addChangeListener (this);

    configure (attackParam, "ms", 0.1f, 6000.0f, timeSkew, 0.05f, 0.1f);
    configure (decayParam, "ms", 0.1f, 5000.0f, timeSkew, 0.1f, 0.2f);
    configure (sustainParam, "dB", -80.0f, 0.0f, sustainSkew, 1.0f, 0.0f);
    configure (releaseParam, "ms", 1.0f, 5000.0f, timeSkew, 0.3f, 50.0f);
    configure (attackSlope, "%", -100.0f, 100.0f, 1.0f, 0.3f, 0.0f);
    configure (decaySlope, "%", -100.0f, 100.0f, 1.0f, 0.7f, 0.0f);
    configure (releaseSlope, "%", -100.0f, 100.0f, 1.0f, 0.7f, 0.0f);

    cacheUnitKinds();
    setSampleRate ((int) sampleRate.load());
}

ADSR_Generator::~ADSR_Generator()
{
    for (auto* p : { &attackParam, &decayParam, &sustainParam, &releaseParam, &attackSlope, &decaySlope, &releaseSlope })
        p->removeChangeListener (this);
}

ADSR_Generator::UnitKind ADSR_Generator::kindOf (const MidiParam& p)
{
    const auto& units = p.getSharedValue()->units;
    if (units == "ms")
        return milliseconds;
    if (units == "meas")
        return measures;
    if (units == "dB")
        return decibels;
    if (units == "%")
        return percent;
    return other;
}

void ADSR_Generator::cacheUnitKinds()
{
    attackUnits = kindOf (attackParam);
    decayUnits = kindOf (decayParam);
    sustainUnits = kindOf (sustainParam);
    releaseUnits = kindOf (releaseParam);
}

double ADSR_Generator::timeFromParameter (const MidiParam& p, UnitKind kind, double current) const
{
    const double v = p.getPlainValue();

    if (kind == milliseconds)
        return clampTime (v);

    if (kind == measures)
    {
        const auto position = sharedData->playHead.getStoredPosition();
        double tempo = position.getBpm().orFallback (0.0);
        if (! (tempo > 0.0))
            tempo = fallbackTempo;

        double beats = fallbackBeatsPerMeasure;
        if (const auto signature = position.getTimeSignature(); signature.hasValue() && signature->numerator > 0)
            beats = signature->numerator;

        return clampTime (v * (60.0 * beats) / tempo * 1000.0);
    }

    return current;
}

double ADSR_Generator::sustainFromParameter() const
{
    double v = sustainParam.getPlainValue();
    const auto kind = (UnitKind) sustainUnits.load();

    if (kind == decibels)
        v = v > silenceDb ? std::pow (10.0, v / 20.0) : 0.0;
    if (kind == percent)
        v /= 100.0;

    return std::isfinite (v) ? juce::jlimit (0.0, 1.0, v) : 0.0;
}

void ADSR_Generator::setSampleRate (int rate)
{
    if (rate <= 0)
        return;

    sampleRate = (double) rate;
    applyTime (attackTime, *attackCurve, clampTime (attackParam.getPlainValue()), false);
    applyTime (decayTime, *decayCurve, clampTime (decayParam.getPlainValue()), false);
    sustainLevel = sustainFromParameter();
    applyTime (releaseTime, *releaseCurve, clampTime (releaseParam.getPlainValue()), false);
}

void ADSR_Generator::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (! (sampleRate.load() > 0.0))
        return;

    cacheUnitKinds();

    auto retime = [this] (MidiParam& p, UnitKind kind, std::atomic<double>& time, BezierCacher& curve)
    {
        applyTime (time, curve, timeFromParameter (p, kind, time.load()), false);
        curve.clearCache();
    };

    if (source == &attackSlope)
        attackCurve->clearCache();
    else if (source == &decaySlope)
        decayCurve->clearCache();
    else if (source == &releaseSlope)
        releaseCurve->clearCache();
    else if (source == &attackParam)
        retime (attackParam, (UnitKind) attackUnits.load(), attackTime, *attackCurve);
    else if (source == &decayParam)
        retime (decayParam, (UnitKind) decayUnits.load(), decayTime, *decayCurve);
    else if (source == &releaseParam)
        retime (releaseParam, (UnitKind) releaseUnits.load(), releaseTime, *releaseCurve);
    else if (source == &sustainParam)
        sustainLevel = sustainFromParameter();

    sendChangeMessage();
}

void ADSR_Generator::refreshStaleSlopes()
{
    auto check = [] (BezierCacher& curve, std::atomic<float>& builtFor)
    {
        const auto s = curve.getControlValue();
        if (s != builtFor.load() && curve.tryClearCache())
            builtFor = s;
    };

    check (*attackCurve, attackBuiltFor);
    check (*decayCurve, decayBuiltFor);
    check (*releaseCurve, releaseBuiltFor);
}

void ADSR_Generator::refreshFromParameters()
{
    if (! (sampleRate.load() > 0.0))
        return;

    applyTime (attackTime, *attackCurve, timeFromParameter (attackParam, (UnitKind) attackUnits.load(), attackTime), true);
    applyTime (decayTime, *decayCurve, timeFromParameter (decayParam, (UnitKind) decayUnits.load(), decayTime), true);
    applyTime (releaseTime, *releaseCurve, timeFromParameter (releaseParam, (UnitKind) releaseUnits.load(), releaseTime), true);
    sustainLevel = sustainFromParameter();
    refreshStaleSlopes();
}

void ADSR_Generator::applyToBuffer (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    refreshFromParameters();
    stepBuffer (buffer, startSample, numSamples);
}
