/*
 * Turns the envelope's parameters into a level that moves through attack, decay, sustain and
 * release. Parameter changes come in through change messages or through the refresh at the start
 * of applyToBuffer(), and both end in phase times, a sustain level and the tables of three curves.
 * levelFor() then maps a state and a phase time in ms to a level. getValueAfter() leaves a phase
 * mainly by elapsed time, applyToBuffer() by the level reached. The triggers set the state first
 * and then look up the phase time that fits the current level.
 */
#include "sampler/ADSR_Generator.h"

#include "framework/MessageThreadLock.h"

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
// Per-sample stepping: the attack counts as complete this close to full level, the decay as
// settled this close to the sustain level, and the release as silent below this level.
constexpr double attackDoneLevel = 0.995;
constexpr double settledMargin = 0.001;
constexpr double releaseDoneLevel = 0.000001;
// The phase search walks a phase in 1 % steps.
constexpr int searchSteps = 100;

// The range and initialValue are in the parameter's plain units, but defaultPosition is not: the
// sustain passes 1.0 with a range of -80..0 dB.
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

// NaN and infinities become the minimum. The result is therefore always positive, and its table
// (at most 10001 entries) fits the reserved storage.
double clampTime (double ms)
{
    return std::isfinite (ms) ? juce::jlimit (ADSR_Generator::minTimeMs, ADSR_Generator::maxTimeMs, ms)
                              : ADSR_Generator::minTimeMs;
}
} // namespace

ADSR_Generator::ADSR_Generator()
{
    {
        // Parameters belong to the message thread; a unit built elsewhere borrows it meanwhile.
        const MessageThreadLock messageLock;

        configure (attackParam, "ms", 0.1f, 6000.0f, timeSkew, 0.05f, 0.1f);
        configure (decayParam, "ms", 0.1f, 5000.0f, timeSkew, 0.1f, 0.2f);
        configure (sustainParam, "dB", -80.0f, 0.0f, sustainSkew, 1.0f, 0.0f);
        configure (releaseParam, "ms", 1.0f, 5000.0f, timeSkew, 0.3f, 50.0f);
        configure (attackSlope, "%", -100.0f, 100.0f, 1.0f, 0.3f, 0.0f);
        configure (decaySlope, "%", -100.0f, 100.0f, 1.0f, 0.7f, 0.0f);
        configure (releaseSlope, "%", -100.0f, 100.0f, 1.0f, 0.7f, 0.0f);

        for (auto* p : { &attackParam, &decayParam, &sustainParam, &releaseParam, &attackSlope, &decaySlope, &releaseSlope })
            p->addChangeListener (this);
    }

    attackCurve = std::make_unique<BezierCacher> (&attackSlope);
    // The attack rises while decay and release fall, so its control value is mirrored: a slope
    // position of 0.3 bends the attack with 0.7.
    attackCurve->invert = true;
    decayCurve = std::make_unique<BezierCacher> (&decaySlope);
    releaseCurve = std::make_unique<BezierCacher> (&releaseSlope);

    cacheUnitKinds();
    // Must come after the curves are created, because it sets their end points.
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

// Call this again before using the cached kinds whenever a parameter's units may have changed.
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
        // Written as a negated comparison so that a NaN tempo takes the fallback as well as zero
        // or a missing value.
        if (! (tempo > 0.0))
            tempo = fallbackTempo;

        double beats = fallbackBeatsPerMeasure;
        if (const auto signature = position.getTimeSignature(); signature.hasValue() && signature->numerator > 0)
            beats = signature->numerator;

        // Measures to ms: 0.5 measures of 3 beats at 90 bpm is 0.5 * 180 / 90 * 1000 = 1000 ms.
        return clampTime (v * (60.0 * beats) / tempo * 1000.0);
    }

    // Units that are not a time leave the phase at the length it had.
    return current;
}

double ADSR_Generator::sustainFromParameter() const
{
    double v = sustainParam.getPlainValue();
    const auto kind = (UnitKind) sustainUnits.load();

    // -20 dB gives 0.1. A value of -100 dB or less gives exactly 0 instead of a tiny remainder.
    if (kind == decibels)
        v = v > silenceDb ? std::pow (10.0, v / 20.0) : 0.0;
    if (kind == percent)
        v /= 100.0;

    // With units other than dB or % the plain value is taken as the level itself, limited to 0..1.
    return std::isfinite (v) ? juce::jlimit (0.0, 1.0, v) : 0.0;
}

void ADSR_Generator::applyTime (std::atomic<double>& time, BezierCacher& curve, double ms, bool fromAudioThread)
{
    time = ms;
    if (fromAudioThread)
        curve.trySetEndPoint ((float) ms); // retried next block when the message thread holds the table
    else
        curve.setEndPoint ((float) ms);
}

// Waits for the table locks through setEndPoint(), so it does not belong on the audio thread.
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

// Changes the phase but not decayParam, so the next refresh from a parameter in ms or measures
// replaces this time.
void ADSR_Generator::setDecay (float ms)
{
    applyTime (decayTime, *decayCurve, clampTime (ms), false);
    // setEndPoint() leaves the table alone when the length is unchanged, so the reset is done here
    // in any case.
    decayCurve->clearCache();
}

void ADSR_Generator::setRelease (float ms)
{
    applyTime (releaseTime, *releaseCurve, clampTime (ms), false);
    releaseCurve->clearCache();
}

void ADSR_Generator::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (! (sampleRate.load() > 0.0))
        return;

    // Comes before the branches below, which pick the time conversion by these cached kinds.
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

    // Passes the change on to this envelope's own listeners, after its state is up to date.
    sendChangeMessage();
}

void ADSR_Generator::refreshStaleSlopes()
{
    auto check = [] (BezierCacher& curve, std::atomic<float>& builtFor)
    {
        const auto s = curve.getControlValue();
        // The control value is remembered only after a successful reset, so a table that was busy
        // is tried again at the next refresh. The -1 start value lies outside 0..1, so the first
        // check asks for a reset.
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
    // Catches slope moves that came without a change message, before any sample of this block
    // reads the tables.
    refreshStaleSlopes();
}

double ADSR_Generator::levelFor (int s, double phase) const
{
    switch (s)
    {
        case attack: return attackCurve->getCachedValueAt ((float) phase);
        // The decay covers only the distance from full level to sustain: a curve value of 0.5 with
        // sustain 0.4 gives 1 - 0.5 * 0.6 = 0.7.
        case decay: return 1.0 - decayCurve->getCachedValueAt ((float) phase) * (1.0 - sustainLevel.load());
        case sustain: return sustainLevel.load();
        // The release curve runs from full level, whatever the sustain is. A release from a lower
        // level starts part of the way along it, at the phase found by
        // calculatePhaseTimeFromEnv().
        case release: return 1.0 - releaseCurve->getCachedValueAt ((float) phase);
        default: return 0.0;
    }
}

float ADSR_Generator::getValueAfter (int numSamples)
{
    const double rate = sampleRate.load();
    if (! (rate > 0.0))
        return (float) currentValue.load();

    // The phase counts in ms: 441 samples at 44100 Hz add 10 ms.
    double phase = phaseTime.load() + numSamples * 1000.0 / rate;
    double value = currentValue.load();
    int s = state.load();
    const double sus = sustainLevel.load();

    switch (s)
    {
        case attack:
            if (phase < attackTime.load())
            {
                value = levelFor (attack, phase);
                break;
            }
            if (! decayEnabled.load())
            {
                s = sustain;
                value = sus;
                break;
            }
            s = decay;
            // The time left over after the attack carries into the decay: with an attack of 5 ms
            // and a phase of 7 ms the decay starts at 2 ms.
            phase -= attackTime.load();
            [[fallthrough]];

        case decay:
            // `value` is still the level of the previous call. If that was well above sustain, a
            // step past the end of the decay first returns the end of the curve, and the next call
            // switches to sustain.
            if (phase >= decayTime.load() && value - sus <= settledMargin)
            {
                phase = 0.0;
                value = sus;
                s = sustain;
            }
            else
            {
                value = levelFor (decay, phase);
            }
            break;

        case sustain:
            value = sus;
            break;

        case release:
            if (phase >= releaseTime.load())
            {
                s = idle;
                value = 0.0;
                // The gate stays set through the release and drops only here, not in noteOff().
                gate = false;
                phase = 0.0;
            }
            else
            {
                value = levelFor (release, phase);
            }
            break;

        default:
            value = 0.0;
            break;
    }

    state = s;
    phaseTime = phase;
    currentValue.exchange (value);
    return (float) value;
}

void ADSR_Generator::applyToBuffer (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    refreshFromParameters();

    const int channels = juce::jmin (2, buffer.getNumChannels());
    startSample = juce::jlimit (0, buffer.getNumSamples(), startSample);
    // Clamped after startSample, whose final value it needs: in a buffer of 512, start 500 and
    // length 64 leave 12 samples.
    numSamples = juce::jlimit (0, buffer.getNumSamples() - startSample, numSamples);
    const double rate = sampleRate.load();

    // A level of 0 means rest, except in the attack, which starts from 0 and has to be stepped to
    // leave it.
    if ((currentValue.load() == 0.0 && state.load() != attack) || ! (rate > 0.0))
    {
        if (state.load() != attack)
            state = idle;
        for (int c = 0; c < channels; ++c)
            buffer.clear (c, startSample, numSamples);
        return;
    }

    const double step = 1000.0 / rate;
    const double sus = sustainLevel.load();
    double phase = phaseTime.load();
    double value = currentValue.load();
    int s = state.load();
    float* data[2] {};
    for (int c = 0; c < channels; ++c)
        data[c] = buffer.getWritePointer (c);

    for (int i = startSample; i < startSample + numSamples; ++i)
    {
        phase += step;

        // These tests see the level of the previous sample, and at most one transition happens per
        // sample. The curve nears full level gradually when bent, so the attack ends at 0.995
        // rather than at exactly 1.
        if (s == attack && value >= attackDoneLevel)
        {
            if (decayEnabled.load())
            {
                s = decay;
                // The decay starts from its beginning, at level 1. With the sustain at 0 dB the
                // next sample already meets the settled test and moves on to sustain.
                phase = 0.0;
            }
            else
            {
                s = sustain;
            }
        }
        else if (s == release && value <= releaseDoneLevel)
        {
            s = idle;
            value = 0.0;
            gate = false;
            phase = 0.0;
        }
        else if (s == decay && value - sus <= settledMargin)
        {
            value = sus;
            s = sustain;
        }

        // Evaluated after the transitions, so a sample that changes state already gets the new
        // state's level.
        value = levelFor (s, phase);
        const auto gain = (float) value;
        for (int c = 0; c < channels; ++c)
            data[c][i] *= gain;
    }

    // The loop works on local copies. Other threads see the new state, phase and level only once
    // per call, here.
    state = s;
    phaseTime = phase;
    currentValue.exchange (value);
}

// Searches the curve of the current state, so the state and currentValue must be set before the
// call.
float ADSR_Generator::calculatePhaseTimeFromEnv()
{
    const double v = currentValue.load();

    switch (state.load())
    {
        case release:
        {
            // Times are searched in milliseconds whatever units the parameter shows.
            const double d = releaseTime.load();
            if (v == 0.0)
                return (float) d;
            for (int k = 0; k <= searchSteps; ++k)
            {
                const double t = k / (double) searchSteps * d;
                // The first step whose level is below v wins. On a straight 100 ms release a level
                // of 0.505 gives 50 ms, where the curve is at 0.5.
                if (v > 1.0 - releaseCurve->getCachedValueAt ((float) t))
                    return (float) t;
            }
            return (float) d;
        }

        case attack:
        {
            const double d = attackTime.load();
            // Without this the strict comparison below would skip the first step, where the curve
            // is also 0, and start the attack 1 % in.
            if (v == 0.0)
                return 0.0f;
            if (v == 1.0)
                return (float) d;
            for (int k = 0; k <= searchSteps; ++k)
            {
                const double t = k / (double) searchSteps * d;
                if (attackCurve->getCachedValueAt ((float) t) > v)
                    return (float) t;
            }
            return (float) d;
        }

        default:
            return 0.0f;
    }
}

void ADSR_Generator::noteOn (bool fromZero)
{
    // Zeroing the level before the search makes it return 0, the start of the attack.
    if (fromZero)
        currentValue = 0.0;
    state = attack;
    gate = true;
    phaseTime = calculatePhaseTimeFromEnv();
}

void ADSR_Generator::noteOff()
{
    state = release;
    // Finds where the release curve passes the present level, so the fall continues from there. An
    // envelope already at 0 gets the full release time and ends at the next step.
    phaseTime = calculatePhaseTimeFromEnv();
}

void ADSR_Generator::stopNow()
{
    currentValue = 0.0;
    state = idle;
    // With the state already idle this returns 0.
    phaseTime = calculatePhaseTimeFromEnv();
}
