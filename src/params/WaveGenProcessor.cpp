/*
 * Turns parameter values and the host's tempo into phase increments for one oscillator, then
 * renders it through a two-channel scratch buffer that replaces the contents of the host's block.
 * calculateAngleDelta derives the increments from the rate, the two pitch ratios and the shared
 * sample rate. Each rendered piece recomputes them, realigns the phase if playback has just begun,
 * writes the raw wave to the first channel and then ramps pan, volume and depth over it.
 * parameterValueChanged passes nothing on to the generator until a play head is set.
 */
#include "params/WaveGenProcessor.h"

#include <cmath>

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;
/** Samples the unit renders before its first prepare. */
constexpr int initialBlockSize = 1024;
/** A rate given in measures never gets slower than one cycle per 256 measures. */
constexpr double slowestMeasures = 1.0 / 256.0;
/** Rates outside this span (Hz) are clamped. */
constexpr double slowestRate = 0.001, fastestRate = 20000.0;
/** Skew of the measures range that puts half a measure at the centre of the control. */
constexpr float measureSkew = 0.4915240705f;
/** Longest jump (samples) a start of playback may move the phase forward. */
constexpr double longestSyncJump = 15000.0;

// Levels of -100 dB and below become exactly zero, so a hard pan can silence a side completely.
// Above that 20 dB is a factor of ten: -6 dB gives about 0.501.
double decibelsToGain (double db) { return db <= -100.0 ? 0.0 : std::pow (10.0, db / 20.0); }
} // namespace

WaveGenProcessor::WaveGenProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = typeCode;
    if (enabledParam.getPlainValue() != 1.0f)
        enabledParam.setParamValue (1.0f);
    // The buffer must have room from the start: processBlock_internal advances by its length, so
    // with an empty one it would never reach the end of a block.
    outputBuffer.setSize (2, initialBlockSize);
    outputBuffer.clear();
    generator.blepMode = 0;

    struct Spec
    {
        const char* id;
        const char* shownAs;
        const char* units;
        float start, end, skew;
        bool setValue;
        float value, defaultValue;
        bool integers;
    };
    // The rows follow the order of ParamIndex, because the rest of the class looks parameters up
    // by those numbers. Move a row and its index together.
    const Spec specs[] {
        { "Freq", "Freq", "Hz", 0.1f, 10.0f, 0.5f, true, 1.0f, 0.5f, false },
        { "Amp", "Amp", "%", 0.0f, 100.0f, 1.0f, true, 100.0f, 1.0f, false },
        { "Warp", "Skew", "%", -100.0f, 100.0f, 1.0f, true, 0.0f, 0.5f, false },
        { "Phase", "Phase", "\xc2\xb0", -180.0f, 180.0f, 1.0f, true, 0.0f, 0.5f, true },
        { "Tone", "Tone", "", 0.0f, 24.0f, 1.0f, true, 0.0f, 0.0f, true },
        { "Tone Depth", "Tone Depth", "", 4.0f, 128.0f, 0.5f, false, 0.0f, 0.5f, true },
        { "Pitch Offset", "Pitch Offset", "semis", -24.0f, 24.0f, 1.0f, true, 0.0f, 0.5f, true },
    };
    for (const auto& s : specs)
    {
        auto* p = new MidiParam (s.id, juce::NormalisableRange<float> (0.0f, 1.0f));
        addParam (p);
        p->setRange (s.start, s.end);
        auto& props = p->getSharedValue()->getActiveProps();
        // Full and current range get the same skew, so a position means the same value in both.
        props.fullRange.skew = props.currentRange.skew = s.skew;
        props.defaultValue = s.defaultValue;
        p->setUnits (juce::String::fromUTF8 (s.units));
        p->getSharedValue()->integersOnly = s.integers;
        // The id stays fixed while the shown name may differ; here only "Warp" is shown under
        // another name.
        if (juce::String (s.shownAs) != s.id)
            p->setName (s.shownAs);
        // "Tone Depth" is the one row that sets no value, so its value column is ignored.
        if (s.setValue && p->getPlainValue() != s.value)
            p->setParamValue (s.value);
    }

    // "Freq" may also be given in measures of the host's tempo.
    auto* freq = param (freqIndex);
    // This second range applies while the rate is in measures. The "meas" text given below is
    // compared literally in getRateHz, calculateAngleDelta and syncToPlayCurrentPosition, so all
    // of them must change together.
    freq->setQProps (QuantizeType::beat, juce::NormalisableRange<float> (1.0f / 64.0f, 2.0f, 0.0f, measureSkew));
    freq->getSharedValue()->getProps (QuantizeType::beat).units = "meas";

    generator.setWaveType (WaveGenerator::sine);
    loadDefaultPresetOnStart = false;
    initParams();
}

WaveGenProcessor::~WaveGenProcessor() = default;

float WaveGenProcessor::plainValue (int index) const
{
    auto* p = param (index);
    return p != nullptr ? p->getPlainValue() : 0.0f;
}

juce::String WaveGenProcessor::unitsOf (int index) const
{
    auto* p = param (index);
    return p != nullptr ? p->getSharedValue()->getActiveProps().units : juce::String();
}

double WaveGenProcessor::currentSampleRate() const
{
    // The rate comes from the shared data and not from the argument of prepareToPlay_internal;
    // while it is 0, calculateAngleDelta leaves the increments alone.
    return sharedData->getSampleRate();
}

void WaveGenProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    // Since null is ignored, a play head once set is never cleared here, and the null tests
    // elsewhere only hold things back until the first one arrives.
    if (newPlayHead != nullptr && newPlayHead != getPlayHead())
        juce::AudioProcessor::setPlayHead (newPlayHead);
}

void WaveGenProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    // At least one sample is kept even for a block size of 0, so the loop in processBlock_internal
    // can always advance.
    if (outputBuffer.getNumChannels() != 2 || outputBuffer.getNumSamples() != blockSize)
        outputBuffer.setSize (2, juce::jmax (1, blockSize));
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    generator.prepare (sampleRate);
    // Must follow generator.prepare, which moves a pending phase request into the target. The
    // offset then starts at its target instead of gliding there during the first samples.
    generator.phaseOffset.jumpTo (generator.phaseOffset.target);
}

double WaveGenProcessor::getRateHz() const
{
    const auto position = sharedData->playHead.getStoredPosition();
    const auto bpm = position.getBpm();
    const auto signature = position.getTimeSignature();
    const double tempo = bpm.hasValue() ? *bpm : 120.0;
    const double v = plainValue (freqIndex);
    const auto units = unitsOf (freqIndex);

    if (units == "meas")
    {
        if (v < slowestMeasures)
            return slowestMeasures;
        if (signature.hasValue())
        {
            // Tempo over beats per minute of one measure per second gives measures per second, and
            // v is the length of a cycle in measures. At 120 bpm in 4/4 with v = 0.5: 120 / 240 /
            // 0.5 = 1 Hz. A tempo of 0 counts as 120, and a numerator of 0 as four beats.
            const double t = tempo == 0.0 ? 120.0 : tempo;
            return signature->numerator == 0 ? t / 240.0 / v : t / (signature->numerator * 60.0) / v;
        }
        return (tempo != 0.0 ? tempo / 240.0 : 0.5) / v;
    }
    if (units == "Hz")
        return v;
    if (units == "sec")
        return v;
    if (units == "ms")
        return v / 1000.0;
    if (units == "semis")
    {
        const auto& range = param (freqIndex)->getSharedValue()->getActiveProps().currentRange;
        // A range that starts at or below 0 and ends by 24 holds offsets from note 60; other
        // ranges hold note numbers. In a range of -24 to 24, v = 9 becomes note 69, which is 440
        // Hz. The cast drops fractions of a semitone.
        const int note = (range.start <= 0.0f && range.end <= 24.0f) ? (int) (v + 60.0) : (int) v;
        return 440.0 * std::pow (2.0, (note - 69) / 12.0);
    }
    // Unknown units: two cycles per measure (the caller turns the units into measures).
    const double t = tempo == 0.0 ? 120.0 : tempo;
    const int numerator = signature.hasValue() ? signature->numerator : 0;
    return 2.0 * t / ((numerator != 0 ? numerator : 4) * 60.0);
}

void WaveGenProcessor::calculateAngleDelta()
{
    if (currentSampleRate() == 0.0 || getPlayHead() == nullptr)
        return;

    const auto units = unitsOf (freqIndex);
    // The rate is read before the units are changed below. For unknown units getRateHz already
    // answers with half a measure per cycle, the same rate the parameter is then set to.
    double f = getRateHz();
    if (units != "meas" && units != "Hz" && units != "sec" && units != "ms" && units != "semis")
    {
        auto* freq = param (freqIndex);
        freq->setUnits ("meas");
        freq->updateValue (0.5f, true, 0.0);
    }
    // A NaN would pass through jlimit and spoil the phase for good, so the previous increments
    // stay in force.
    if (std::isnan (f))
        return;

    f = juce::jlimit (slowestRate, fastestRate, f);
    const float rate = (float) currentSampleRate();
    // Radians per sample: 1 Hz at 44100 gives about 0.0001425. Both pitch ratios scale this one
    // base, so master and tone keep their interval at any rate.
    const float w = (float) f * twoPi * (rate != 0.0f ? 1.0f / rate : 1.0f / 44100.0f);
    generator.masterAngleDelta = generator.masterPitchOffset * w;
    generator.angleDelta = generator.toneRatio * w;
    generator.currentAngleDelta = generator.angleDelta;
}

void WaveGenProcessor::parameterValueChanged (int index, float value)
{
    InternalPlugin::parameterValueChanged (index, value);
    if (getPlayHead() == nullptr)
        return;

    // The plain value is read back from the parameter, since the cases below work in its own units
    // and not in those of the argument.
    const float v = plainValue (index);
    switch (index)
    {
        case freqIndex: calculateAngleDelta(); break;
        case warpIndex: generator.skew = v / 100.0f; break;
        case phaseIndex: generator.phaseOffset.setTarget (v / 180.0f * juce::MathConstants<float>::pi); break;
        case toneIndex:
            generator.hardSync = true;
            // Tone is an interval above the master pitch, added in semitones. With a master ratio
            // of 2 (12 semitones) and a tone of 7, the ratio is 2^(19/12), about 3.0.
            generator.toneRatio = std::pow (2.0f, (12.0f * std::log2 (generator.masterPitchOffset) + v) / 12.0f);
            calculateAngleDelta();
            break;
        case toneDepthIndex: generator.blepOvertoneDepth = v; break;
        case pitchOffsetIndex:
        {
            // The present tone interval has to be recovered before masterPitchOffset is
            // overwritten, so that the tone moves along with the new pitch. Tone 7 with the pitch
            // going from 0 to 12 gives t = 7, a master ratio of 2 and a tone ratio of 2^(19/12).
            // The increments follow at the next calculateAngleDelta.
            const float t = 12.0f * std::log2 (generator.toneRatio) - 12.0f * std::log2 (generator.masterPitchOffset);
            generator.masterPitchOffset = std::pow (2.0f, v / 12.0f);
            generator.toneRatio = std::pow (2.0f, (t + v) / 12.0f);
            break;
        }
        default: break;
    }
    sendChangeMessage();
}

void WaveGenProcessor::syncToPlayCurrentPosition (const juce::AudioPlayHead::PositionInfo& position)
{
    if (! position.getIsPlaying() || unitsOf (freqIndex) != "meas")
        return;

    const auto bpm = position.getBpm();
    const auto signature = position.getTimeSignature();
    double x = 0.0;
    if (! (bpm.hasValue() && *bpm == 0.0))
    {
        const double barBeats = signature.hasValue() ? juce::jlimit (2, 20, signature->numerator) : 2;
        const auto ppq = position.getPpqPosition();
        // Position within the bar as a fraction: beat 5 with four beats to the bar gives 1 / 4 =
        // 0.25. A negative position, as in a count-in, is clamped to the bar's start.
        x = juce::jlimit (0.0, 1.0, std::fmod (ppq.hasValue() ? *ppq : 0.0, barBeats) / barBeats);
        if (x == 1.0)
            x = 0.0;
    }
    const double tempo = bpm.hasValue() ? *bpm : 120.0;
    const double samplesPerBar = signature.hasValue() && tempo != 0.0
                                     ? signature->numerator * 60.0 * currentSampleRate() / tempo
                                     : 0.0;

    // The phase the wave would have reached since the bar began. At 120 bpm in 4/4 and 44100 Hz a
    // bar has 88200 samples; at x = 0.25 and 1 Hz that is 22050 samples, or half a turn. The
    // offset's target is added because the angle already contains the offset.
    const float target = std::fmod ((float) (x * samplesPerBar * generator.angleDelta) + generator.phaseOffset.target, twoPi);
    const float current = std::fmod (generator.angle, twoPi);
    // The phase only moves forward, so a target behind the present angle is reached through the
    // cycle's end: from 5 to 1 the distance is -4 + 2pi, about 2.28.
    float d = target - current;
    if (d < 0.0f)
        d += twoPi;
    if (generator.masterAngleDelta > 0.0f)
        generator.moveAngleForward ((int) std::min ((double) d / generator.masterAngleDelta, longestSyncJump));
}

void WaveGenProcessor::processInternal (int numSamples)
{
    calculateAngleDelta();
    const auto position = sharedData->playHead.getStoredPosition();
    const auto bpm = position.getBpm();
    if (! bpm.hasValue() || *bpm != lastTempo)
    {
        calculateAngleDelta();
        lastTempo = bpm.hasValue() ? *bpm : 120.0;
    }
    // Stops are recorded too, otherwise the next start would not be seen as a change.
    if (position.getIsPlaying() != wasPlaying)
    {
        if (position.getIsPlaying())
            syncToPlayCurrentPosition (position);
        wasPlaying = position.getIsPlaying();
    }

    // Room was made by prepare; a longer request is rendered by the caller in pieces.
    const int n = juce::jmin (numSamples, outputBuffer.getNumSamples());
    outputBuffer.clear();

    // The gains of the previous piece count as well: when the volume drops to 0, one more piece is
    // rendered to ramp them down without a click.
    const bool audible = generator.volume != 0.0f || generator.leftGain != 0.0f || generator.rightGain != 0.0f;
    // Above pi the wave would pass more than half a cycle per sample, so nothing is rendered. The
    // angle stands still while this branch is skipped.
    if (generator.currentAngleDelta <= juce::MathConstants<float>::pi && generator.angleDelta != 0.0f && audible)
    {
        float* values = outputBuffer.getWritePointer (0);
        for (int j = 0; j < n; ++j)
        {
            const float before = generator.phaseOffset.current;
            // Only the change of the offset is added, because the angle accumulates it; adding the
            // whole offset would shift the phase again at each sample.
            const float dOff = generator.phaseOffset.getNextValue() - before;
            generator.currentAngleDelta = generator.angleDelta;
            generator.angle = std::fmod (generator.angleDelta + generator.angle + dOff, twoPi);
            generator.shapedAngle = generator.shapeAngle (generator.angle);
            const float value = generator.getValueAt (generator.shapedAngle);
            values[j] = value;
            generator.previousShapedAngle = generator.shapedAngle;
            generator.lastDelta = value - generator.lastValue;
            generator.lastValue = value;
            if (++generator.displayCounter >= WaveGenerator::displayInterval)
            {
                generator.displayCounter = 0;
                if (std::abs (value) < 10.0f)
                    generator.displayQueue.push (value);
            }
        }

        // Keeps both divisions below away from zero. At 0.5 each side gets 3 - 6 = -3 dB, about
        // 0.708; at 0.99 the right is near 0 dB and the left, at -297 dB, is silent.
        generator.pan = juce::jlimit (0.01f, 0.99f, generator.pan);
        const float rightTarget = generator.volume * (float) decibelsToGain (3.0 - 3.0 / generator.pan);
        const float leftTarget = generator.volume * (float) decibelsToGain (3.0 - 3.0 / (1.0 - generator.pan));
        const float sign = generator.stereo ? -1.0f : 1.0f;
        // The right channel must be copied before the left gain is applied, as channel 0 still
        // holds the raw wave only until then. In stereo the right side has its sign flipped.
        outputBuffer.copyFromWithRamp (1, 0, values, n, sign * generator.rightGain, sign * rightTarget);
        outputBuffer.applyGainRamp (0, 0, n, generator.leftGain, leftTarget);
        generator.rightGain = rightTarget;
        generator.leftGain = leftTarget;
    }

    double amp = 1.0;
    if (auto* a = param (ampIndex))
        amp = unitsOf (ampIndex) == "dB" ? decibelsToGain (a->getPlainValue())
                                         : a->getNormalisableRange().convertTo0to1 (a->getPlainValue());
    amp = juce::jlimit (0.0, 1.0, amp);
    // The depth ramps from the previous piece's value to avoid steps; lastAmp starts at 0, so the
    // first piece fades in.
    for (int c = 0; c < outputBuffer.getNumChannels(); ++c)
        outputBuffer.applyGainRamp (c, 0, n, (float) lastAmp, (float) amp);
    lastAmp = amp;
}

void WaveGenProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int total = buffer.getNumSamples();
    for (int done = 0; done < total;)
    {
        // A block of 1200 samples with room for 512 is rendered as 512, 512 and 176. Incoming
        // audio is overwritten, and channels beyond the second are cleared.
        const int n = juce::jmin (total - done, outputBuffer.getNumSamples());
        processInternal (n);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            if (c < outputBuffer.getNumChannels())
                buffer.copyFrom (c, done, outputBuffer, c, 0, n);
            else
                buffer.clear (c, done, n);
        }
        done += n;
    }
}

void WaveGenProcessor::saveScene (juce::ValueTree scene)
{
    generator.saveScene (scene.getOrCreateChildWithName ("WaveGenProcessor", nullptr));
}

void WaveGenProcessor::loadScene (juce::ValueTree scene)
{
    // A scene without this child gets an empty one, and the generator then uses its fallbacks.
    generator.loadScene (scene.getOrCreateChildWithName ("WaveGenProcessor", nullptr));
    sendChangeMessage();
}
