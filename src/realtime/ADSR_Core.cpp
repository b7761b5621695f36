/*
 * Moves an envelope through attack, decay, sustain and release by advancing a phase clock in
 * milliseconds and looking the level up in the current state's curve. Two paths share the state,
 * phase and level: getValueAfter() jumps a block at a time and ends phases mainly by elapsed time,
 * while stepBuffer() goes sample by sample and ends them by the level reached. Both work on local
 * copies and store them back at the end. The triggers set the state first and then ask
 * calculatePhaseTimeFromEnv() for a phase that matches the current level.
 */
#include "realtime/ADSR_Core.h"

#include <cmath>

namespace
{
// Per-sample stepping: the attack counts as complete this close to full level, the decay as
// settled this close to the sustain level, and the release as silent below this level.
constexpr double attackDoneLevel = 0.995;
constexpr double settledMargin = 0.001;
constexpr double releaseDoneLevel = 0.000001;
// The phase search walks a phase in 1 % steps.
constexpr int searchSteps = 100;
} // namespace

ADSR_Core::ADSR_Core (BezierCacher::SlopeSource attackSlope, BezierCacher::SlopeSource decaySlope,
                      BezierCacher::SlopeSource releaseSlope)
    : attackCurve (std::make_unique<BezierCacher> (std::move (attackSlope))),
      decayCurve (std::make_unique<BezierCacher> (std::move (decaySlope))),
      releaseCurve (std::make_unique<BezierCacher> (std::move (releaseSlope)))
{
    // levelFor() uses the attack curve's value as the level itself, but takes decay and release
    // values as a drop from full level, so only this curve is inverted.
    attackCurve->invert = true;
}

ADSR_Core::~ADSR_Core() = default;

double ADSR_Core::clampTime (double ms)
{
    // Infinity fails the finite test as NaN does, so it gives the shortest time, not the longest.
    return std::isfinite (ms) ? juce::jlimit (minTimeMs, maxTimeMs, ms) : minTimeMs;
}

void ADSR_Core::applyTime (std::atomic<double>& time, BezierCacher& curve, double ms, bool fromAudioThread)
{
    // The length is stored even if the curve cannot be resized yet, so for a while the two may
    // disagree.
    time = ms;
    if (fromAudioThread)
        curve.trySetEndPoint ((float) ms); // retried next block when another thread holds the table
    else
        curve.setEndPoint ((float) ms);
}

void ADSR_Core::setAttack (float ms)
{
    applyTime (attackTime, *attackCurve, clampTime (ms), false);
    attackCurve->clearCache();
}

void ADSR_Core::setDecay (float ms)
{
    applyTime (decayTime, *decayCurve, clampTime (ms), false);
    decayCurve->clearCache();
}

void ADSR_Core::setRelease (float ms)
{
    applyTime (releaseTime, *releaseCurve, clampTime (ms), false);
    releaseCurve->clearCache();
}

double ADSR_Core::levelFor (int s, double phase) const
{
    switch (s)
    {
        case attack: return attackCurve->getCachedValueAt ((float) phase);
        // The curve's 0..1 is scaled to the span between full level and sustain: with sustain 0.6,
        // a curve value of 0.25 gives 1 - 0.25 * 0.4 = 0.9.
        case decay: return 1.0 - decayCurve->getCachedValueAt ((float) phase) * (1.0 - sustainLevel.load());
        case sustain: return sustainLevel.load();
        case release: return 1.0 - releaseCurve->getCachedValueAt ((float) phase);
        default: return 0.0;
    }
}

float ADSR_Core::getValueAfter (int numSamples)
{
    const double rate = sampleRate.load();
    if (! (rate > 0.0))
        return (float) currentValue.load();

    // The phase is in ms: 441 samples at 44100 Hz add 10.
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
            // Time beyond the attack counts towards the decay: a 10 ms attack found at phase 12
            // enters the decay at 2 ms.
            phase -= attackTime.load();
            [[fallthrough]];

        case decay:
            // Here value is still the level of the previous call, so a decay whose time runs out
            // in this block may take one more curve lookup before it settles on the sustain level.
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
                // noteOff() leaves the gate set, so it stays open through the release and drops
                // only when the release has ended.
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

void ADSR_Core::stepBuffer (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    const int channels = juce::jmin (2, buffer.getNumChannels());
    startSample = juce::jlimit (0, buffer.getNumSamples(), startSample);
    // The range is cut to the buffer: start 500 and length 64 in 512 samples leave 12.
    numSamples = juce::jlimit (0, buffer.getNumSamples() - startSample, numSamples);
    const double rate = sampleRate.load();

    // An attack also begins at level 0, so it is exempt from the resting test; otherwise a fresh
    // note would be silenced before its first step.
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

    if (s == sustain && numSamples > 0)
    {
        // Sustain holds one level for the whole range: the phase clock still runs sample by
        // sample, the gain is one multiply per block (none at full level).
        for (int i = 0; i < numSamples; ++i)
            phase += step;
        const auto gain = (float) sus;
        if (gain != 1.0f)
            for (int c = 0; c < channels; ++c)
                juce::FloatVectorOperations::multiply (data[c] + startSample, gain, numSamples);

        phaseTime = phase;
        currentValue.exchange (sus);
        return;
    }

    for (int i = startSample; i < startSample + numSamples; ++i)
    {
        // The clock moves before the lookup, and the tests below judge the level of the previous
        // sample; at most one state change happens per sample.
        phase += step;

        if (s == attack && value >= attackDoneLevel)
        {
            if (decayEnabled.load())
            {
                s = decay;
                // Unlike getValueAfter(), no time is carried over: the attack ended by level, so
                // its leftover phase says nothing about the decay.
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

        // Once the release has turned idle this gives 0, which silences the rest of the range.
        value = levelFor (s, phase);
        const auto gain = (float) value;
        for (int c = 0; c < channels; ++c)
            data[c][i] *= gain;
    }

    state = s;
    phaseTime = phase;
    currentValue.exchange (value);
}

float ADSR_Core::calculatePhaseTimeFromEnv()
{
    const double v = currentValue.load();

    switch (state.load())
    {
        case release:
        {
            // Times are searched in milliseconds whatever units the parameter shows.
            const double d = releaseTime.load();
            // Nothing is left to fade, so the phase goes to the end and the next getValueAfter()
            // turns idle.
            if (v == 0.0)
                return (float) d;
            for (int k = 0; k <= searchSteps; ++k)
            {
                const double t = k / (double) searchSteps * d;
                // A 50 ms release is tried at 0, 0.5, 1 ms and so on; the first point below the
                // current level wins, so the fade resumes slightly under it instead of jumping
                // back to full.
                if (v > 1.0 - releaseCurve->getCachedValueAt ((float) t))
                    return (float) t;
            }
            return (float) d;
        }

        case attack:
        {
            const double d = attackTime.load();
            // The search wants a point strictly above the level and could skip the start of the
            // curve; silence starts at 0 exactly.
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

void ADSR_Core::noteOn (bool fromZero)
{
    if (fromZero)
        currentValue = 0.0;
    // State and level must be in place before the phase is computed, since the search reads both.
    state = attack;
    gate = true;
    phaseTime = calculatePhaseTimeFromEnv();
}

void ADSR_Core::noteOff()
{
    // A note released during its attack at 0.6 enters the release curve where that passes 0.6, not
    // at its top.
    state = release;
    phaseTime = calculatePhaseTimeFromEnv();
}

void ADSR_Core::stopNow()
{
    currentValue = 0.0;
    state = idle;
    phaseTime = calculatePhaseTimeFromEnv();
}
