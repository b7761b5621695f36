/*
 * Renders a low-frequency or audio-rate wave in pieces and writes it over the host's buffer.
 * Parameter changes set the generator's phase, skew, tone and pitch fields, while the units' text
 * is reduced to cached values that rendering can read cheaply. For each piece, processInternal
 * works out the phase step, lines up with the host when play starts, renders into the generator's
 * block values, then band-limits, filters, pans and scales them. Phases, gains and the display
 * counter carry over from piece to piece, so the order of those steps matters.
 */
#include "effects/modulation/WaveGenProcessor.h"

#include "effects/modulation/LFOUI.h"
#include "params/SineTable.h"

#include <cmath>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float twoPi = juce::MathConstants<float>::twoPi;

/** A measure is four beats at 120 bpm when the host says nothing else. */
constexpr double fallbackTempo = 120.0;
constexpr int fallbackBeatsPerBar = 4;
/** Rates shorter than a 1/256 measure are not followed. */
constexpr double shortestMeasures = 1.0 / 256.0;
/** Every rate is held to this span (Hz). */
constexpr double lowestRate = 0.001, highestRate = 20000.0;
/** "semis" values are offsets from middle C when the range is no wider than this. */
constexpr float semitoneOffsetTop = 24.0f;
constexpr int middleC = 60, concertA = 69;
constexpr double concertAHz = 440.0;
/** Unreadable rate units give two cycles per measure. */
constexpr double fallbackCyclesPerMeasure = 2.0;
/** A play start lines the phase up within bars of 2..20 beats (2 without a time signature). */
constexpr int shortestSyncBar = 2, longestSyncBar = 20;

/** The band-limited step scale follows the rate, within these bounds. */
constexpr float smallestBlepScale = 0.001f, largestBlepScale = 1.0f;
/** A triangle corner is sampled this far (radians) either side to measure its slope change. */
constexpr float cornerProbe = 0.0001f;
/** Scales a corner's slope change to the slope residual's units. */
constexpr float triangleSlopeWeight = 5000.0f * 64.7f;
/** Below this master rate (Hz) the output keeps the prepared 5 Hz DC filter. */
constexpr double dcTrackingFloorHz = 20.0;
/** Filter state this small is flushed to zero after a block. */
constexpr float filterStateFloor = 1.0e-8f;
/** Display values this large are not shown. */
constexpr float displayLimit = 10.0f;
/** Pan is kept off the very ends so the -3 dB law stays finite. */
constexpr float panLow = 0.01f, panHigh = 0.99f;
constexpr double silenceDb = -100.0;

// A level at or below -100 dB, or NaN, gives exactly 0 rather than a tiny gain; -20 dB gives 0.1.
double dbToGain (double db) noexcept { return db > silenceDb ? std::pow (10.0, db / 20.0) : 0.0; }

// The default is a position on the 0..1 travel, not a plain value: Amp's 1.0 stands for 100 %, and
// Phase's 0.5 for 0 degrees.
MidiParam* makeParam (InternalPlugin& unit, const juce::String& id, const juce::String& units, float min, float max,
                      float skew, float defaultPosition, bool wholeNumbers)
{
    auto* p = unit.addParam (new MidiParam (id, juce::NormalisableRange<float> (0.0f, 1.0f)));
    juce::NormalisableRange<float> range (min, max);
    range.skew = skew;
    p->setQProps (QuantizeType::unquantised, range);
    p->setUnits (units);
    auto& value = *p->getSharedValue();
    value.getActiveProps().defaultValue = defaultPosition;
    value.integersOnly = wholeNumbers;
    return p;
}
} // namespace

WaveGenProcessor::WaveGenProcessor()
    : InternalPlugin (stereoEffectBuses())
{
    pluginType = typeCode;
    enabledParam.setParamValue (1.0f);

    outputBuffer.setSize (2, initialBufferLength);
    outputBuffer.clear();
    generator.blockValues.resize (initialBufferLength);
    generator.blepMode = 0; // the unit band-limits its own edges

    // Freq: Hz with 2.575 Hz at mid travel, or measures with half a measure there.
    auto* freq = makeParam (*this, "Freq", "Hz", 0.1f, 10.0f, 0.5f, 0.5f, false);
    // With this skew the middle of the travel is 0.5^(1/0.4915), about 0.244, of the span: 1/64 +
    // 0.244 * 1.984 comes to about half a measure.
    juce::NormalisableRange<float> measures (1.0f / 64.0f, 2.0f);
    measures.skew = 0.4915240705f;
    freq->setQProps (QuantizeType::beat, measures);
    // In measures too a reset goes to the middle of the travel (units that re-range the
    // measures keep that position).
    freq->getSharedValue()->beatProps.defaultValue = 0.5f;
    freq->setParamValue (1.0f);

    makeParam (*this, "Amp", "%", 0.0f, 100.0f, 1.0f, 1.0f, false)->setParamValue (100.0f);
    // The id stays "Warp"; the name is changed to "Skew", the generator field this parameter
    // drives.
    makeParam (*this, "Warp", "%", -100.0f, 100.0f, 1.0f, 0.5f, false)->setName ("Skew");
    makeParam (*this, "Phase", juce::String (juce::CharPointer_UTF8 ("\xc2\xb0")), -180.0f, 180.0f, 1.0f, 0.5f, true);
    makeParam (*this, "Tone", {}, 0.0f, 24.0f, 1.0f, 0.0f, true);
    // Starts where the generator's own overtone depth is, so the control shows what sounds.
    makeParam (*this, "Tone Depth", {}, 4.0f, 128.0f, 0.5f, 0.5f, true)->setParamValue (generator.blepOvertoneDepth);
    makeParam (*this, "Pitch Offset", "semis", -24.0f, 24.0f, 1.0f, 0.5f, true);

    generator.setWaveType (WaveGenerator::sine);
    loadDefaultPresetOnStart = false;
    // Needs the parameters made above: it reads the units of Freq and Amp.
    refreshUnits();
    initParams();
    lastTempo = 0.0;
    // The first amplitude ramp starts from this 0, so the output fades in instead of jumping to
    // full level.
    lastAmp = 0.0;
}

WaveGenProcessor::~WaveGenProcessor()
{
    // Must come before the body ends: after that the members are destroyed and virtual calls no
    // longer reach this class's saveScene and loadScene.
    finishLoadSaveWorker();
}

//==============================================================================
void WaveGenProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    preparedLength = juce::jmax (1, blockSize);
    if (outputBuffer.getNumChannels() != 2 || outputBuffer.getNumSamples() != preparedLength)
        outputBuffer.setSize (2, preparedLength);
    // Grows but never shrinks, so pieces up to the prepared length find room without an allocation
    // during rendering.
    if (generator.blockValues.size() < preparedLength)
        generator.blockValues.resize (preparedLength);

    setPlayConfigDetails (2, 2, sampleRate, preparedLength);
    generator.takePhaseOffset();
    generator.prepare (sampleRate);
    refreshUnits();
}

int WaveGenProcessor::renderPieceLength() const noexcept
{
    // No longer than either the prepared length or the output buffer, and at least 1, since a
    // piece of 0 would keep the loop in processBlock_internal from advancing.
    return juce::jmax (1, juce::jmin (preparedLength, outputBuffer.getNumSamples()));
}

void WaveGenProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    // Read once before the loop, because processInternal resizes the output buffer that this
    // length is taken from. With a piece of 512, a block of 1000 samples runs as 512 and then 488.
    const int piece = renderPieceLength();

    for (int start = 0; start < n; start += piece)
    {
        const int length = juce::jmin (piece, n - start);
        processInternal (length);

        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            // The copy replaces whatever came in, so the input is never heard; channels beyond the
            // rendered pair are silenced rather than left holding input.
            if (c < outputBuffer.getNumChannels())
                buffer.copyFrom (c, start, outputBuffer, c, 0, length);
            else
                buffer.clear (c, start, length);
        }
    }
}

//==============================================================================
WaveGenProcessor::RateUnits WaveGenProcessor::rateUnitsFor (const juce::String& units)
{
    if (units == "meas")
        return RateUnits::measures;
    if (units == "Hz")
        return RateUnits::hertz;
    if (units == "semis")
        return RateUnits::semitones;
    if (units == "sec")
        return RateUnits::seconds;
    if (units == "ms")
        return RateUnits::milliseconds;
    return RateUnits::unknown;
}

// Turns the units' text into rateUnits and ampInDb, so that rendering compares no strings. It has
// to run again whenever a parameter's units may have changed, or the rate and the gain are read in
// the old units.
void WaveGenProcessor::refreshUnits()
{
    if (auto* freq = getControlParameter (freqIndex))
    {
        auto kind = rateUnitsFor (freq->getSharedValue()->units);
        if (kind == RateUnits::unknown)
        {
            // A rate whose units cannot be read restarts at half a measure.
            freq->getSharedValue()->setBeatQuant (BeatQuantizations::common);
            freq->updateValue (0.5f, true, 0.0);
            // Read again after the beat quantisation is set; should the units still be unknown,
            // frequencyFor has a fallback rate for them.
            kind = rateUnitsFor (freq->getSharedValue()->units);
        }
        rateUnits = (int) kind;
    }

    if (auto* amp = getControlParameter (ampIndex))
        ampInDb = amp->getSharedValue()->units == "dB";
}

// Turns a plain Freq value into Hz. A missing, non-finite or non-positive tempo, or a missing or
// non-positive beat count, is replaced by its fallback, so the divisions by beats below cannot
// meet a zero.
double WaveGenProcessor::frequencyFor (RateUnits units, double v, const juce::AudioPlayHead::PositionInfo& position,
                                       const juce::NormalisableRange<float>& semitoneRange)
{
    const auto bpm = position.getBpm();
    const double tempo = bpm.hasValue() && std::isfinite (*bpm) && *bpm > 0.0 ? *bpm : fallbackTempo;
    const auto signature = position.getTimeSignature();
    const int beats = signature.hasValue() && signature->numerator > 0 ? signature->numerator : fallbackBeatsPerBar;

    switch (units)
    {
        case RateUnits::measures:
            if (! (v >= shortestMeasures))
                return shortestMeasures;
            // Measures per second divided by measures per cycle: at 120 bpm in four, a measure
            // lasts two seconds, so half a measure gives 120 / 240 / 0.5 = 1 Hz.
            return tempo / (beats * 60.0) / v;

        case RateUnits::hertz:
            return v;

        case RateUnits::semitones:
        {
            // A range of -24..24 makes the value an offset from note 60: 9 becomes note 69, which
            // is 440 Hz. With a range reaching higher, the value is the note number itself.
            const bool offsetFromMiddleC = semitoneRange.start <= 0.0f && semitoneRange.end <= semitoneOffsetTop;
            // Fractions are dropped, so the pitch moves in whole semitones.
            const double note = std::trunc (offsetFromMiddleC ? v + middleC : v);
            return concertAHz * std::pow (2.0, (note - concertA) / 12.0);
        }

        // A time is a period.
        case RateUnits::seconds:
            // A period of 0.25 s is 4 Hz. Zero or a negative time has no rate, and the NaN tells
            // calculateAngleDelta to keep the steps it has.
            return v > 0.0 ? 1.0 / v : std::nan ("");
        case RateUnits::milliseconds:
            return v > 0.0 ? 1000.0 / v : std::nan ("");

        case RateUnits::unknown:
        default:
            return fallbackCyclesPerMeasure * tempo / (beats * 60.0);
    }
}

// Sets the generator's phase steps in radians per sample from the cached units, the Freq value and
// the stored host position. Every early return leaves the previous steps in force.
void WaveGenProcessor::calculateAngleDelta()
{
    const double sampleRate = sharedData->getSampleRate();
    auto* freq = getControlParameter (freqIndex);
    if ((float) sampleRate == 0.0f || ! std::isfinite (sampleRate) || getPlayHead() == nullptr || freq == nullptr)
        return;

    const auto units = (RateUnits) rateUnits.load();
    const auto position = sharedData->playHead.getStoredPosition();
    const auto& range = freq->getSharedValue()->getActiveProps().currentRange;
    const double f = frequencyFor (units, freq->getPlainValue(), position, range);
    // Tested before the limit below, because jlimit would let a NaN through.
    if (std::isnan (f))
        return;

    // At 48000 samples a second, 1 Hz is a step of about 0.000131 radians. The limit applies to
    // the base rate; the pitch and tone ratios multiply it afterwards, so the wave itself can run
    // faster than 20 kHz.
    const double w = juce::jlimit (lowestRate, highestRate, f) * juce::MathConstants<double>::twoPi / sampleRate;
    generator.masterAngleDelta = (float) (generator.masterPitchOffset * w);
    generator.angleDelta = (float) (generator.toneRatio * w);
    // processInternal compares this copy with pi to decide whether the wave is too fast to render.
    generator.currentAngleDelta = generator.angleDelta.load();
}

//==============================================================================
void WaveGenProcessor::parameterValueChanged (int index, float value)
{
    InternalPlugin::parameterValueChanged (index, value);

    // Until a play head is set, a change stops at the base class: the generator is not touched and
    // no change message is sent.
    if (getPlayHead() == nullptr)
        return;

    if (auto* p = getControlParameter (index))
        applyParameter (index, p->getPlainValue());

    sendChangeMessage();
}

void WaveGenProcessor::refreshOnMessageThread()
{
    // The units come first, since the step calculation reads the cached kind and not the text.
    refreshUnits();
    calculateAngleDelta();
}

void WaveGenProcessor::applyParameter (int index, float value)
{
    // A NaN or infinite value is dropped and the generator keeps its last good setting.
    if (! std::isfinite (value))
        return;

    // These two are inverses: a ratio of 2 is 12 semitones. Tone and pitch offset are added in
    // semitones and stored as ratios.
    auto semitones = [] (float ratio) { return 12.0f * std::log2 (ratio); };
    auto ratio = [] (float semis) { return std::pow (2.0f, semis / 12.0f); };

    switch (index)
    {
        case freqIndex:
            // A move keeps the units; a change of them (a quantisation switch) is read as text,
            // which only the message thread does.
            requestMessageThreadRefresh();
            // Works with the units cached so far, so a plain move takes effect at once; the
            // refresh repeats it with the units read anew.
            calculateAngleDelta();
            break;

        case ampIndex:
            // The value needs no storing here: applyAmp reads it for each piece. What may be stale
            // is whether it is in dB.
            requestMessageThreadRefresh();
            break;

        case warpIndex:
            generator.skew = juce::jlimit (-1.0f, 1.0f, value / 100.0f);
            break;

        case phaseIndex:
            // Degrees to radians: 90 becomes pi / 2.
            generator.setPhaseOffset (value / 180.0f * pi);
            break;

        case toneIndex:
            // Sync stays switched on from here, but renderWave also wants the two steps to differ.
            // With no pitch offset and Tone at 0 both ratios are 1, the steps are equal and the
            // wave runs unsynced.
            generator.hardSync = true;
            // Tone counts from the master pitch: an offset of 12 and a Tone of 7 give 2^(19/12),
            // about 3 times the Freq rate, restarted by a master running at 2 times.
            generator.toneRatio = ratio (semitones (generator.masterPitchOffset) + value);
            calculateAngleDelta();
            break;

        case toneDepthIndex:
            generator.blepOvertoneDepth = value;
            break;

        case pitchOffsetIndex:
        {
            // The tone keeps its distance above the new master pitch.
            const float tone = semitones (generator.toneRatio) - semitones (generator.masterPitchOffset);
            // The tone distance has to be taken before this line overwrites the old master pitch.
            // Going from offset 0 to 12 with a distance of 7 moves toneRatio from 2^(7/12) to
            // 2^(19/12).
            generator.masterPitchOffset = ratio (value);
            generator.toneRatio = ratio (tone + value);
            // The steps are not recalculated here; processInternal does that at the start of the
            // next piece.
            break;
        }

        default:
            break;
    }
}

//==============================================================================
void WaveGenProcessor::syncToPlayCurrentPosition (juce::AudioPlayHead::PositionInfo info)
{
    // Lining up makes sense just for rates in measures, whose cycles are tied to the bar; with
    // other units the wave runs on from where it was.
    if (! info.getIsPlaying() || (RateUnits) rateUnits.load() != RateUnits::measures)
        return;

    const auto bpm = info.getBpm();
    const auto signature = info.getTimeSignature();
    const double sampleRate = sharedData->getSampleRate();

    // Where in the bar the host starts, 0..1.
    double x = 0.0;
    // A tempo of exactly 0 leaves the position at the start of the bar.
    if (! (bpm.hasValue() && *bpm == 0.0))
    {
        const int bar = signature.hasValue() ? juce::jlimit (shortestSyncBar, longestSyncBar, signature->numerator) : shortestSyncBar;
        const double ppq = info.getPpqPosition().orFallback (0.0);
        // Beat 5 in a bar of four is 1 / 4, or 0.25. A negative position, as in a count-in, makes
        // fmod negative and is held to 0.
        x = std::isfinite (ppq) ? juce::jlimit (0.0, 1.0, std::fmod (ppq, (double) bar) / bar) : 0.0;
        if (x == 1.0)
            x = 0.0;
    }

    const double tempo = bpm.hasValue() ? *bpm : fallbackTempo;
    // Four beats at 120 bpm and 48000 samples a second make 96000 samples. Without a time
    // signature or a usable tempo this is 0, and the target below is the phase offset alone.
    const double samplesPerBar = signature.hasValue() && tempo > 0.0 && std::isfinite (tempo)
                                     ? signature->numerator * 60.0 * sampleRate / tempo
                                     : 0.0;

    // The phase the wave would have had it started with the bar. A quarter into those 96000
    // samples is 24000; at a cycle per half measure the step is 2pi / 48000, so the target is pi.
    const float target = std::fmod ((float) (x * samplesPerBar) * generator.angleDelta + generator.getPhaseOffsetTarget(), twoPi);
    const float current = std::fmod (generator.angle, twoPi);
    float d = target - current;
    // The wave can only be moved forward, so a target behind the current phase is reached by going
    // round the turn.
    if (d < 0.0f)
        d += twoPi;

    const float masterDelta = generator.masterAngleDelta;
    // Written as a negated test so that a NaN step is refused along with zero and negative ones
    // before the division.
    if (! (masterDelta > 0.0f) || ! std::isfinite (d))
        return;

    // The distance becomes a whole number of samples at the master's step: pi at 2pi / 48000 is
    // 24000, before the cap is applied. Truncation may stop short of the target by part of a
    // sample.
    generator.moveAngleForward ((int) std::trunc (juce::jmin (d / masterDelta, (float) maxSyncSamples)));
}

//==============================================================================
void WaveGenProcessor::processInternal (int n)
{
    if (n <= 0)
        return;

    // The order counts: the phase offset and the step must be up to date before the play-start
    // alignment below uses them.
    generator.takePhaseOffset();
    calculateAngleDelta();

    const auto position = sharedData->playHead.getStoredPosition();
    const auto bpm = position.getBpm();
    if (! bpm.hasValue() || *bpm != lastTempo)
    {
        calculateAngleDelta();
        lastTempo = bpm.hasValue() ? *bpm : fallbackTempo;
    }

    const bool playing = position.getIsPlaying();
    // Reacts to the change from stopped to playing, not to playing itself, so a host that jumps
    // while it plays does not move the phase.
    if (playing != wasPlaying)
    {
        if (playing)
            syncToPlayCurrentPosition (position);
        wasPlaying = playing;
    }

    // The last argument avoids reallocating, so storage that is already large enough is kept when
    // the length changes.
    if (outputBuffer.getNumChannels() != 2 || outputBuffer.getNumSamples() != n)
        outputBuffer.setSize (2, n, true, true, true);
    // The channel gains add into this buffer, so anything left from the previous piece would be
    // heard again.
    if (! outputBuffer.hasBeenCleared())
        outputBuffer.clear();

    // More than pi radians per sample is above half the sample rate, where the wave cannot be
    // represented; the piece then stays silent.
    const bool aboveNyquist = generator.currentAngleDelta > pi;
    // All three must be 0: when the volume drops to 0 the channel gains still hold the old level,
    // so one more piece is rendered to ramp them down. While muted, renderWave is skipped and the
    // phase stands still.
    const bool mute = generator.volume == 0.0f && generator.leftGain == 0.0f && generator.rightGain == 0.0f;
    if (! aboveNyquist && generator.angleDelta != 0.0f && ! mute)
    {
        renderWave (n);
        if (generator.blepMode == 0)
        {
            generator.blepGenerator.processBlock (generator.blockValues.getRawDataPointer(), n);
            filterDc (n);
        }
        // Placed after the filtering and before the gains, so the display shows the wave itself
        // whatever the volume, pan and Amp.
        pushDisplayValues (n);
        applyChannelGains (n);
    }

    // Runs for silent pieces too, so the ramp's starting gain keeps up with the parameter.
    applyAmp (n);
}

void WaveGenProcessor::renderWave (int n)
{
    auto& g = generator;
    if (g.blockValues.size() < n)
        g.blockValues.resize (n); // only for an owner rendering more than it prepared
    float* values = g.blockValues.getRawDataPointer();

    const float inc = g.angleDelta;
    const float masterDelta = g.masterAngleDelta;
    const int waveType = g.waveType;
    const bool makeSteps = g.blepMode != 2;
    // With equal steps the master and the wave would wrap together, so there is nothing to
    // restart.
    const bool sync = g.hardSync && masterDelta != inc && masterDelta > 0.0f;

    // For a step of 0.01 pi and an overtone depth of 32 the scale is 0.32.
    if (g.blepMode == 0)
        g.blepGenerator.blepScale = juce::jlimit (smallestBlepScale, largestBlepScale, inc / pi * g.blepOvertoneDepth);

    // The loops work on local copies; both ways out of this method must write them back, or the
    // next piece starts at the wrong phase.
    float angle = g.angle, masterAngle = g.masterAngle, previousShaped = g.previousShapedAngle, shaped = g.shapedAngle;

    // The common case - a sine with no sync and no phase offset on the move - has no edges to
    // band-limit and needs none of the per-sample choices below: the phases first (each waits
    // for the previous one), then the table reads, which do not.
    if (waveType == WaveGenerator::sine && ! sync && ! g.phaseOffset.isRamping() && inc >= 0.0f)
    {
        const float skew = g.skew;
        // The table reads take phases in [0, 2pi]. A falling phase offset can leave the phase
        // below zero (the wrap keeps the sign); a turn up puts it back, and steps of a positive
        // rate keep it there. Read unshaped, a phase below zero reads before the table.
        if (angle < 0.0f)
            angle += twoPi;
        for (int j = 0; j < n; ++j)
        {
            angle = WaveGenerator::wrapTurn (inc + angle);
            values[j] = angle;
        }
        if (skew != 0.0f)
            for (int j = 0; j < n; ++j)
                values[j] = g.shapeAngle (values[j]);
        // Has to be saved here: the table read below replaces the phases in this array with sine
        // values.
        shaped = values[n - 1];
        SineTable::inPlace (values, n);

        // A piece of one sample has no earlier value of its own and uses the last one of the piece
        // before, so lastValue is updated afterwards.
        g.lastDelta = values[n - 1] - (n > 1 ? values[n - 2] : g.lastValue);
        g.lastValue = values[n - 1];
        g.angle = angle;
        g.masterAngle = masterAngle;
        g.shapedAngle = shaped;
        g.previousShapedAngle = shaped;
        g.currentAngleDelta = inc;
        return;
    }

    for (int j = 0; j < n; ++j)
    {
        const float offsetBefore = g.phaseOffset.current;
        // How far the phase offset moves in this sample. It is added to both master and wave, so
        // they shift together.
        const float offsetChange = g.phaseOffset.getNextValue() - offsetBefore;
        bool synced = false;

        if (sync)
        {
            // The extra turn keeps the sum positive while the offset falls, since fmod keeps the
            // sign of its argument.
            masterAngle = std::fmod (masterAngle + masterDelta + offsetChange + twoPi, twoPi);
            if (masterAngle < masterDelta)
            {
                // The master wrapped within this sample: restart the wave where it wrapped.
                const float frac = masterAngle / masterDelta;
                // With a master step of 0.4 and a master angle of 0.1, frac is 0.25: the wrap came
                // a quarter of a sample ago. The wave is therefore carried on by 0.75 of its step
                // to find the value it jumped from.
                if (makeSteps)
                {
                    const float wrapped = std::fmod (inc * (1.0f - frac) + angle, twoPi);
                    const float before = g.getValueAt (g.shapeAngle (wrapped));
                    const float after = g.getValueAt (g.shapeAngle (0.0f));
                    g.blepGenerator.addBlep ({ frac - (float) j, 0.0f, before - after, 0.0f });
                }
                // Chosen so that the step added below lands right: 2pi - 0.75 inc + inc is a
                // quarter step past the turn, the distance covered since the wrap.
                angle = twoPi - (1.0f - frac) * inc;
                synced = true;
            }
        }

        angle = WaveGenerator::wrapTurn (inc + angle + offsetChange);
        // Skew bends the phase for reading alone; the unshaped angle is what carries on, so skew
        // does not alter the cycle's length.
        shaped = g.shapeAngle (angle);

        // A restart has already added its own step, and a second one for the same sample would
        // correct the jump twice. A sine has no edges.
        if (! synced && makeSteps && waveType != WaveGenerator::sine)
            addEdgeSteps (j, shaped, previousShaped, inc, offsetChange, waveType);

        const float v = g.getValueAt (shaped);
        values[j] = v;
        previousShaped = shaped;
        g.lastDelta = v - g.lastValue;
        g.lastValue = v;
    }

    g.angle = angle;
    g.masterAngle = masterAngle;
    g.shapedAngle = shaped;
    g.previousShapedAngle = previousShaped;
    g.currentAngleDelta = inc;
}

// Finds whether this sample passed an edge by comparing the distance travelled with the distance
// now lying beyond the edge, then adds the matching correction at that fraction of a sample.
void WaveGenProcessor::addEdgeSteps (int j, float shaped, float previousShaped, float inc, float offsetChange, int waveType)
{
    auto& g = generator;
    float d = shaped - previousShaped;
    if (d < 0.0f)
        d += twoPi;
    if (! (d > 0.0f))
        return;

    // The distance past the last multiple of pi. If the wave moved 0.4 and y is 0.1, it crossed
    // that point 0.25 of a sample ago.
    const float y = std::fmod (shaped, pi);
    switch (waveType)
    {
        case WaveGenerator::fallingSaw:
        case WaveGenerator::risingSaw:
            // Only the jump at pi: the wrap at 0 is continuous for a saw.
            if (shaped > d && y < d)
                g.blepGenerator.addBlep ({ y / d - (float) j, 0.0f, waveType == WaveGenerator::fallingSaw ? -2.0f : 2.0f, 0.0f });
            break;

        case WaveGenerator::square:
            // A square jumps at both 0 and pi. Having gone less than d since 0 means the edge was
            // the wrap at 0, and otherwise it was the one at pi, with the opposite sign.
            if (y < d)
                g.blepGenerator.addBlep ({ y / d - (float) j, 0.0f, shaped < d ? -2.0f : 2.0f, 0.0f });
            break;

        case WaveGenerator::triangle:
        {
            if (offsetChange != 0.0f)
                break;
            // Here a is the distance past the corner at 3pi/2 and b the distance past the one at
            // pi/2; whichever is smaller than the distance travelled marks the corner just passed.
            const float a = std::fmod (shaped + pi * 0.5f, twoPi);
            const float b = std::fmod (shaped + pi * 1.5f, twoPi);
            if (! (d > a || d > b))
                break;

            const float corner = d > b ? pi * 0.5f : pi * 1.5f;
            const float t = d > b ? b : a;
            const float lo = g.getValueAt (g.shapeAngle (corner - cornerProbe));
            const float mid = g.getValueAt (g.shapeAngle (corner));
            const float hi = g.getValueAt (g.shapeAngle (corner + cornerProbe));
            // Rise after the corner minus rise before it: negative at a peak, positive at a
            // trough. Multiplying by inc turns a slope per radian into one per sample.
            const float slope = ((hi - mid) - (mid - lo)) * triangleSlopeWeight / g.blepGenerator.blepScale * inc;
            g.blepGenerator.addBlep ({ t / d - (float) (j + 1), 0.0f, 0.0f, slope });
            break;
        }

        default:
            break;
    }
}

void WaveGenProcessor::filterDc (int n)
{
    auto& g = generator;
    const double rate = g.sampleRate;
    const double masterHz = g.masterAngleDelta / juce::MathConstants<double>::twoPi * rate;
    // A master slower than 20 Hz, or a NaN rate, returns here with the samples unchanged.
    if (! (masterHz >= dcTrackingFloorHz))
        return;

    // The filter tracks half the master rate: it removes what hard sync leaves off centre.
    g.dcFilter.setHighPass (rate, masterHz / 2.0, juce::MathConstants<double>::sqrt2 / 2.0);

    auto& filter = g.dcFilter;
    const juce::SpinLock::ScopedLockType sl (filter.lock);
    float* values = g.blockValues.getRawDataPointer();
    for (int j = 0; j < n; ++j)
        values[j] = filter.processSample (values[j]);

    // A decaying state would otherwise sink into denormal numbers, which many processors handle
    // slowly.
    if (std::abs (filter.z1) < filterStateFloor)
        filter.z1 = 0.0f;
    if (std::abs (filter.z2) < filterStateFloor)
        filter.z2 = 0.0f;
}

void WaveGenProcessor::pushDisplayValues (int n)
{
    auto& g = generator;
    const float* values = g.blockValues.getRawDataPointer();
    // The counter holds how far the last piece got into an interval, which keeps the spacing even
    // across pieces. With an interval of 100 and a counter of 30, a piece of 200 shows samples 70
    // and 170 and leaves the counter at 30.
    const int first = (WaveGenerator::displayInterval - g.displayCounter) % WaveGenerator::displayInterval;

    for (int j = first; j < n; j += WaveGenerator::displayInterval)
        if (std::abs (values[j]) < displayLimit)
            g.displayQueue.push (values[j]);

    g.displayCounter = (g.displayCounter + n) % WaveGenerator::displayInterval;
}

void WaveGenProcessor::applyChannelGains (int n)
{
    auto& g = generator;
    const float pan = juce::jlimit (panLow, panHigh, std::isfinite (g.pan.load()) ? g.pan.load() : 0.5f);
    g.pan = pan;

    const float volume = g.volume;
    const float sign = g.stereo ? -1.0f : 1.0f;
    // At the centre, 3 - 3 / 0.5 is -3 dB on both sides. At 0.99 the right is at about -0.03 dB,
    // while the left works out at -297 dB and becomes 0.
    const auto rightTarget = (float) (volume * dbToGain (3.0 - 3.0 / pan));
    const auto leftTarget = (float) (volume * dbToGain (3.0 - 3.0 / (1.0 - pan)));
    const float* values = g.blockValues.getRawDataPointer();

    auto addRamped = [&] (int channel, float from, float to)
    {
        float* out = outputBuffer.getWritePointer (channel);
        if (juce::approximatelyEqual (from, to))
        {
            juce::FloatVectorOperations::addWithMultiply (out, values, to, n);
            return;
        }
        // The ramp stops one step short of its target, which the next piece starts from: 0 to 1
        // over four samples runs 0, 0.25, 0.5, 0.75.
        const float step = (to - from) / (float) n;
        for (int j = 0; j < n; ++j)
            out[j] += values[j] * (from + step * (float) j);
    };

    addRamped (1, sign * g.rightGain, sign * rightTarget);
    // Stored without the sign, which is applied afresh for each piece.
    g.rightGain = rightTarget;
    addRamped (0, g.leftGain, leftTarget);
    g.leftGain = leftTarget;
}

void WaveGenProcessor::applyAmp (int n)
{
    double gain = 1.0;
    if (auto* amp = getControlParameter (ampIndex))
    {
        const auto& value = *amp->getSharedValue();
        // In dB, -20 gives 0.1; otherwise the gain is the value's place in its full range, so 50
        // in 0..100 gives 0.5.
        gain = ampInDb.load() ? dbToGain (value.value) : (double) value.getFullRange().convertTo0to1 (value.value);
    }
    // Amp can lower the level but never raise it above 1, and a value that is not finite means
    // silence.
    gain = std::isfinite (gain) ? juce::jlimit (0.0, 1.0, gain) : 0.0;

    for (int c = 0; c < outputBuffer.getNumChannels(); ++c)
        outputBuffer.applyGainRamp (c, 0, n, (float) lastAmp, (float) gain);
    // Updated after the loop so that both channels get the same ramp.
    lastAmp = gain;
}

//==============================================================================
void WaveGenProcessor::saveScene (juce::ValueTree scene)
{
    generator.saveScene (scene.getOrCreateChildWithName ("WaveGenProcessor", nullptr));
}

void WaveGenProcessor::loadScene (juce::ValueTree scene)
{
    generator.loadScene (scene.getChildWithName ("WaveGenProcessor"));
    // A loaded scene may come with other units, so the cached kinds are read again before
    // listeners are told.
    refreshUnits();
    sendChangeMessage();
}

juce::Component* WaveGenProcessor::createNativeUI()
{
    return new LFOUI (this);
}
