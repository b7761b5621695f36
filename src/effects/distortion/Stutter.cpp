/*
 * Records the input into a ring one host measure long, cuts a grain from it and loops that grain
 * at a chosen speed, on top of the input or in its place. In a block, pickUpRequests first serves
 * changed controls; then the speed is set, the input recorded and ramped, the grain rendered and
 * the tails of replaced grains added. startGrain chooses the place, rebuildGrain copies it from
 * the ring into the grain store, and renderGrain reads it through fillSource and the resampler.
 * Blocks pass unchanged until prepareToPlay_internal has run.
 */
#include "effects/distortion/Stutter.h"

#include "effects/BlockGuards.h"
#include "effects/EffectParams.h"
#include "effects/distortion/StutterUI.h"
#include "sampler/BarArithmetic.h"

#include <cmath>

namespace
{
/** Fastest speed a grain plays at (+24 semitones). */
constexpr float fastestSpeed = 4.0f;
constexpr double speedRampSeconds = 0.01, inputRampSeconds = 0.01, matchRampSeconds = 0.001;

// The second modulo brings negative indexes into range: wrap (-3, 8) gives (-3 + 8) % 8 = 5. A
// length of 0 gives 0 instead of a division by zero.
int wrap (int index, int length) noexcept
{
    return length > 0 ? ((index % length) + length) % length : 0;
}

/** Copies n samples of a ring from `position` on (wrapping) into dest. */
void copyFromRing (const juce::AudioBuffer<float>& ring, int channel, int position, float* dest, int n) noexcept
{
    const int length = ring.getNumSamples();
    const float* src = ring.getReadPointer (channel);
    // With length 100, position 90 and n = 25, the first run copies 10 samples and the second 15
    // from the ring's start. The ring must not be empty, or the loop would not advance.
    for (int done = 0; done < n; position = 0)
    {
        const int run = juce::jmin (n - done, length - position);
        juce::FloatVectorOperations::copy (dest + done, src + position, run);
        done += run;
    }
}

/** A length computed from a parameter a hair off the value set (skewed ranges give 0.12500001
    back for 1/8): within a hundredth of a sample of a whole number it is that number. */
double withoutFloatNoise (double samples) noexcept
{
    const double whole = std::round (samples);
    return std::abs (samples - whole) < 0.01 ? whole : samples;
}

/** A grain-size parameter: milliseconds unquantised, measures in its beat form (in force). */
MidiParam* addSizeParam (InternalPlugin& unit, const char* id, const char* shownAs, int beatMode)
{
    using namespace EffectParams;
    auto* p = addRanged (unit, id, 0.01f, 500.0f, "ms", 50.0f, 0.0f, skewForMiddle (0.01f, 500.0f, 50.0f));
    p->setName (shownAs);
    addMeasureForm (*p, 1.0f / 256.0f, 0.5f, skewForMiddle (1.0f / 256.0f, 0.5f, 1.0f / 16.0f), beatMode);
    // Must follow addMeasureForm: there 0.125 means an eighth of a measure, in the first form it
    // would mean 0.125 ms.
    p->setParamValue (0.125f);
    return p;
}
} // namespace

StutterProcessor::StutterProcessor()
    : InternalPlugin (stereoEffectBuses())
{
    pluginType = typeCode;
    if (enabledParam.getPlainValue() != 1.0f)
        enabledParam.setParamValue (1.0f);

    using namespace EffectParams;
    addParam (new MidiParam ("intPlugEnabled", enabledParam));
    addParam (new MidiParam ("Mix", mixParam));
    addSizeParam (*this, "Grain Length", "Size", BeatQuantizations::common);
    addSizeParam (*this, "Grain Window", "Window", BeatQuantizations::straight);

    auto* freq = addRanged (*this, "Grain Freq", 50.0f, 200.0f, "%", 100.0f, 0.0f);
    freq->setName ("Freq");
    freq->setQProps (QuantizeType::pitch, { -24.0f, 24.0f });
    freq->pvo->setPitchQuant (MusicalScales::chromatic);
    freq->setParamValue (0.0f);

    auto* move = addRanged (*this, "Grain Move", -4.0f, 4.0f, "%", 0.0f, 0.0f);
    move->setName ("Move");
    move->setQProps (QuantizeType::beat, juce::NormalisableRange<float> (-4.0f, 4.0f, 0.0f, 0.25f, true));
    move->pvo->setBeatQuant (BeatQuantizations::common);
    move->setParamValue (0.0f);

    addRanged (*this, "Grain Position", 0.0f, 100.0f, "%", 0.0f, 0.0f)->setName ("Position");
    addRanged (*this, "Fade Length", 0.0f, 100.0f, "%", 0.0f, 0.0f)->setName ("Fade");

    // A reset goes back to where a fresh unit starts, in whichever form is in force.
    for (int i = sizeIndex; i < numParams; ++i)
        getControlParameter (i)->pvo->getActiveProps().defaultValue = getControlParameter (i)->getValue();

    speeds.reserve (1000);
    initParams();
}

StutterProcessor::~StutterProcessor()
{
    finishLoadSaveWorker();
}

void StutterProcessor::setPlayHead (juce::AudioPlayHead* head)
{
    if (head == nullptr)
        return;
    InternalPlugin::setPlayHead (head);
}

int StutterProcessor::hostMeasureLength() const
{
    return MeasureRing::measureLength (sharedData->getSampleRate(), sharedData->playHead.getStoredPosition());
}

double StutterProcessor::getRelGrainLength() const
{
    // In the beat form the value is a fraction of the measure: 0.125 of 96000 samples is 12000.
    // Otherwise it is milliseconds: 50 ms at 48 kHz is 2400. The speed is not yet included.
    auto* p = const_cast<StutterProcessor*> (this)->getControlParameter (sizeIndex);
    const double v = p->getPlainValue();
    return withoutFloatNoise (p->pvo->activeType == QuantizeType::beat ? v * measureLength.load() : v * rate / 1000.0);
}

double StutterProcessor::getWinLength() const
{
    auto* p = const_cast<StutterProcessor*> (this)->getControlParameter (windowIndex);
    const double v = p->getPlainValue();
    return withoutFloatNoise (p->pvo->activeType == QuantizeType::beat ? v * measureLength.load() : v * rate / 1000.0);
}

float StutterProcessor::speedTargetFromFreq() const
{
    auto* p = const_cast<StutterProcessor*> (this)->getControlParameter (freqIndex);
    const float v = p->getPlainValue();
    // +12 semitones give 2, -12 give 0.5, and 150 % gives 1.5. The upper limit also protects
    // sourceBlock, which is sized for fastestSpeed.
    const float s = p->pvo->activeType == QuantizeType::pitch ? std::pow (2.0f, v / 12.0f) : v / 100.0f;
    return std::isfinite (s) ? juce::jlimit (1.0f / fastestSpeed, fastestSpeed, s) : 1.0f;
}

int StutterProcessor::grainBufferLength() const
{
    // A faster grain needs more source to last as long: 12000 samples at speed 2 take 24000, plus
    // one spare. Float noise goes first, or ceil would turn 24000.0001 into 24001.
    return (int) std::ceil (withoutFloatNoise (getRelGrainLength() * speedTarget.load())) + 1;
}

void StutterProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    rate = sampleRate;
    pieceCapacity = juce::jmax (1, blockSize);
    resampler.prepareToPlay ((int) sampleRate);
    fader.prepare (sampleRate);

    const int measure = hostMeasureLength();
    // The spare room lets the measure grow later: at 48 kHz a measure of 96000 asks for 192000
    // samples, unless longestMeasureSeconds sets a lower cap.
    const int room = (int) juce::jmin (MeasureRing::longestMeasureSeconds * sampleRate, 2.0 * juce::jmax (measure, (int) sampleRate * 2));
    ring.prepare (measure, juce::jmax (measure, room));
    grain.prepare (juce::jmax (1, measure / 2), juce::jmax (measure, room));
    measureLength = measure;
    envelope.reset (measure);
    // Nothing is cut yet. The length of 0 differs from any real grain length, so the next enabled
    // block cuts a grain.
    grainReady = false;
    grainLength = 0;

    // A piece of n samples uses up to 4n source samples; the 8 extra cover the fractional start
    // and the rounding in renderGrain.
    sourceBlock.setSize (2, (int) (fastestSpeed * pieceCapacity) + 8);
    sourceBlock.clear();
    workBuffer.setSize (2, pieceCapacity);
    workBuffer.clear();
    speeds.assign ((size_t) juce::jmax ((int) sampleRate, pieceCapacity), 1.0f);

    speed.setLength ((int) std::floor (speedRampSeconds * sampleRate));
    inputGain.setLength ((int) std::floor (inputRampSeconds * sampleRate));
    matchGain.setLength ((int) std::floor (matchRampSeconds * sampleRate));
}

//==============================================================================
void StutterProcessor::startGrain (int position)
{
    // The position is a ring index; a negative one stands for the present write position.
    const int m = measureLength.load();
    if (position < 0)
        position = writePosition.load();

    // A grain of 1/256 measure or less never starts (also when the measure is no multiple of 256).
    const double g = getRelGrainLength();
    if (g <= m / 256.0 + 0.01)
        return;

    // A start within the span of the current grain is ignored: with start 24000, length 12000 and
    // speed 1, positions 24000 to 36000 change nothing.
    const double span = g * speedTarget.load();
    const double w = juce::jmax (1.0, getWinLength());
    const int start = grainStart.load();
    if (start <= position && position <= start + (int) span)
        return;

    // The start snaps to the window grid. With w = 6000, position 20000 leaves r = 2000 and drops
    // to 18000; if 2000 / 6000 exceeds snapForward, it goes to 24000 instead.
    const int r = position % juce::jmax (1, (int) w);
    position -= r;
    if (r / w > snapForward)
        position = wrap ((int) (w + position), m);

    // Set before rebuildGrain, which reads it. The snapped position also goes into seenPosition,
    // or pickUpRequests would take the knob's jump for a new request.
    grainStart = position;
    // The knob shows where the grain went; the host hears of it with the next change.
    getControlParameter (positionIndex)->pvo->value = seenPosition = (float) position / (float) m * 100.0f;
    rebuildGrain (true);

    if (gateOn.load())
        inputGain.setTarget (0.0f);
}

void StutterProcessor::rebuildGrain (bool withTail)
{
    // A disabled unit keeps its old grainLength, so a length changed meanwhile is still noticed by
    // the first enabled block.
    if (enabledParam.getPlainValue() < 0.5f)
        return;

    // A grain cut off midway goes to the fader before its store is overwritten, and the new one
    // starts at its beginning. Without a tail the read position stays, so a change of "Fade" does
    // not restart the loop.
    float readPosition = grainReadPosition.load();
    if (withTail && readPosition != 0.0f)
    {
        // A grain a new measure silenced has no tail to fade.
        if (grainReady)
            fader.addFade (readPosition, grain.buffer(), 1.0f, lastSpeed, 0);
        grainReadPosition = 0.0f;
    }

    const int len = grainBufferLength();
    if (len <= 0)
        return;

    // Each end fades over up to half the grain: 50 % of 12001 samples gives 3000. The floor of
    // about 1 ms softens the loop's ends, and the minimum of 1 matters because fillSource divides
    // by this length.
    fadeLength = juce::jlimit (1, len, juce::jmax ((int) (len * 0.5 * getControlParameter (fadeIndex)->getPlainValue() / 100.0), (int) (rate / 1000.0)));
    grainLength = len;

    // Every sample of the new length is copied or cleared below: growing need not clear first.
    const int m = ring.getLength();
    // The store holds at most one measure; fillSource repeats it for longer grains.
    grainReady = grain.setLengthToOverwrite (juce::jmin (len, m));
    if (! grainReady)
        return;

    const int start = grainStart.load();
    auto& store = grain.buffer();
    for (int c = 0; c < 2; ++c)
    {
        if (start < m)
            copyFromRing (ring.buffer(), c, start, store.getWritePointer (c), store.getNumSamples());
        else
            store.clear (c, 0, store.getNumSamples()); // a start past a shorter measure: silence
    }
}

void StutterProcessor::fillSource (int from, int destStart, int count)
{
    const int len = grainLength;
    if (! grainReady || len <= 0)
    {
        sourceBlock.clear (destStart, count);
        return;
    }

    const auto& store = grain.buffer();
    const int stored = store.getNumSamples();
    const float* src[2] = { store.getReadPointer (0), store.getReadPointer (1) };
    float* dst[2] = { sourceBlock.getWritePointer (0, destStart), sourceBlock.getWritePointer (1, destStart) };
    const float f = (float) fadeLength;

    // With len = 1000 and a fade of 100, the gain is 0.5 at k = 50, 1 from 100 to 900, and 0.5
    // again at 950.
    int k = wrap (from, len);
    for (int j = 0; j < count; ++j)
    {
        float gain = 1.0f;
        if (k < fadeLength)
            gain = (float) k / f;
        else if (k >= len - fadeLength)
            gain = 1.0f - (float) (k - (len - fadeLength)) / f;
        // Half a measure at speed 4 spans two measures: with 96000 samples stored, k = 100000
        // reads sample 4000.
        const int s = k < stored ? k : k % stored;
        dst[0][j] = src[0][s] * gain;
        dst[1][j] = src[1][s] * gain;
        if (++k == len)
            k = 0;
    }
}

//==============================================================================
void StutterProcessor::pickUpRequests()
{
    // The exchange clears the flag while reading it, so a request is served once.
    if (inputGainResetRequested.exchange (false))
        inputGain.setTarget (1.0f);

    // A grain cut while the Gate was on faded the input out; the Gate going off gives it back,
    // or the input would stay silent until the Gate came on again.
    if (const bool gate = gateOn.load(); gate != seenGate)
    {
        seenGate = gate;
        if (! gate)
            inputGain.setTarget (1.0f);
    }

    const float enabled = enabledParam.getPlainValue();
    if (enabled != seenEnabled)
    {
        seenEnabled = enabled;
        // In live mode, switching on cuts a grain at the write position and switching off brings
        // the input back. Otherwise the change is just noted.
        if (liveParam.getPlainValue() >= 0.5f)
        {
            if (enabled >= 0.5f)
                startGrain (-1);
            else
                inputGain.setTarget (1.0f);
            grainReadPosition = 0.0f;
        }
    }

    const float position = getControlParameter (positionIndex)->getPlainValue();
    if (position != seenPosition)
    {
        // Noted before startGrain, which may replace it with the snapped position; the other order
        // would lose that value. 100 % wraps to index 0.
        seenPosition = position;
        const int m = measureLength.load();
        startGrain (wrap ((int) (m * position / 100.0f), m));
    }

    const float fade = getControlParameter (fadeIndex)->getPlainValue();
    if (fade != seenFade)
    {
        seenFade = fade;
        rebuildGrain (false);
    }
}

float StutterProcessor::levelOf (const juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    float level = 0.0f;
    // A mono buffer yields half its RMS level, which cancels out in the level match because input
    // and output are measured alike.
    for (int c = 0; c < juce::jmin (2, buffer.getNumChannels()); ++c)
        level += 0.5f * buffer.getRMSLevel (c, 0, n);
    return level;
}

void StutterProcessor::applyRamp (juce::AudioBuffer<float>& buffer, LinearRamp& ramp)
{
    // The gain runs in one straight line over the block, so a ramp shorter than the block is
    // stretched to its length.
    const float start = ramp.current;
    ramp.skip (buffer.getNumSamples());
    const float end = ramp.current;
    if (start == 1.0f && end == 1.0f)
        return;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        buffer.applyGainRamp (c, 0, buffer.getNumSamples(), start, end);
}

void StutterProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    if (n == 0 || channels == 0 || pieceCapacity == 0)
        return;

    // Non-finite samples must not reach the ring, where later grains would pick them up.
    if (BlockGuards::hasNonFinite (buffer))
        buffer.clear();

    pickUpRequests();

    speedTarget = speedTargetFromFreq();
    speed.setTarget (speedTarget.load());
    // The length depends on size, measure and speed, so a change in any of them recuts the grain
    // here.
    if (grainBufferLength() != grainLength)
        rebuildGrain (true);

    // The level match is the only reader of the input's level.
    const bool dynamics = dynamicsOn.load();
    // Measured now, before the input ramp and the grain alter the buffer.
    const float inputLevel = dynamics ? levelOf (buffer) : 0.0f;
    const auto position = sharedData->playHead.getStoredPosition();
    const double phase = BarArithmetic::measurePhase (position);

    // A new measure length empties the ring and silences the grain (until it is cut again, from
    // the new ring); a longer one than the ring has room for keeps the ring silent until its
    // larger store arrives.
    const int measure = hostMeasureLength();
    bool ringReady = true;
    if (measure != ring.getLength())
    {
        ringReady = ring.setLength (measure, true);
        if (ringReady)
        {
            grainReady = false;
            measureLength = measure;
            envelope.reset (measure);
        }
    }

    ring.silenceSpare();
    const int m = ring.getLength();
    if (ringReady)
    {
        // The write index follows the host's place in the measure: phase 0.25 of 96000 samples is
        // 24000. Recording comes before the input ramp, so the ring still fills while the Gate
        // keeps the input faded out.
        const int w = wrap ((int) (m * phase), m);
        const int count = juce::jmin (n, m);
        for (int c = 0; c < 2; ++c)
            ring.writeTo (c, w, buffer.getReadPointer (juce::jmin (c, channels - 1)), count);
        envelope.update (ring.buffer(), m, w, count);
        writePosition = (w + n) % m;
    }

    applyRamp (buffer, inputGain);

    if (enabledParam.getPlainValue() >= 0.5f && ringReady)
        for (int start = 0; start < n; start += pieceCapacity)
            renderGrain (buffer, start, juce::jmin (pieceCapacity, n - start));

    // Runs for a disabled unit too, so tails already handed over can finish.
    fader.processFades (buffer);

    // Input 0.2 against output 0.4 aims at a gain of 0.5. A silent output leaves the target alone,
    // which avoids a division by zero.
    if (dynamics)
        if (const float outputLevel = levelOf (buffer); outputLevel > 0.0f)
            matchGain.setTarget (juce::jmin (maxMatchGain, inputLevel / outputLevel));
    applyRamp (buffer, matchGain);

    if (BlockGuards::isBlownUp (buffer))
    {
        buffer.clear();
        ring.clear();
        grain.clear();
        sourceBlock.clear();
        workBuffer.clear();
        envelope.reset (m);
    }
}

void StutterProcessor::renderGrain (juce::AudioBuffer<float>& buffer, int start, int n)
{
    float readPosition = grainReadPosition.load();
    const float f = readPosition - std::floor (readPosition);
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        speeds[(size_t) i] = speed.getNextValue();
        sum += speeds[(size_t) i];
    }
    lastSpeed = speeds[(size_t) n - 1];
    const float s = (float) sum;

    // At speed 1.5, 512 samples advance by s = 768; from a fraction of 0.25 this takes ceil
    // (768.25) + 1 = 770 source samples.
    const int needed = juce::jmin (sourceBlock.getNumSamples(), (int) std::ceil (f + s) + 1);
    juce::AudioBuffer<float> source (sourceBlock.getArrayOfWritePointers(), 2, needed);
    const float move = getControlParameter (moveIndex)->getPlainValue();
    const int oldLength = juce::jmax (1, grainLength);

    if (move != 0.0f && readPosition + s >= (float) oldLength)
    {
        // The grain ends inside this piece: its rest, then the grain cut a pass further on.
        const int a = juce::jlimit (0, needed, (int) ((float) oldLength - readPosition));
        fillSource ((int) readPosition, 0, a);
        const int m = measureLength.load();
        // A move of 0.5 with a length of 12000 shifts the start by 6000; negative values go back.
        // The read position is zeroed before rebuildGrain, so the finished grain leaves no tail.
        grainStart = wrap (grainStart.load() + (int) (move * getRelGrainLength()), m);
        grainReadPosition = 0.0f;
        rebuildGrain (true);
        fillSource (0, a, needed - a);
        // The new grain continues after what this piece already used of it: f = 0.25, s = 200 and
        // a = 99 give 101.25.
        readPosition = std::fmod (juce::jmax (0.0f, f + s - (float) a), (float) juce::jmax (1, grainLength));
    }
    else
    {
        // Without a move fillSource wraps at the grain's end, so the same grain loops.
        fillSource ((int) readPosition, 0, needed);
        readPosition = std::fmod (s + readPosition, (float) oldLength);
    }
    grainReadPosition = readPosition;

    juce::AudioBuffer<float> work (workBuffer.getArrayOfWritePointers(), 2, n);
    work.clear();
    resampler.resample_Using_Freq_Array (&source, work, speeds.data(), n, f);

    const bool gate = gateOn.load();
    for (int c = 0; c < juce::jmin (2, buffer.getNumChannels()); ++c)
    {
        if (gate)
            buffer.copyFrom (c, start, work, c, 0, n);
        else
            buffer.addFrom (c, start, work, c, 0, n);
    }
}

juce::Component* StutterProcessor::createNativeUI()
{
    return new StutterUI (this);
}

void StutterProcessor::loadScene (juce::ValueTree)
{
    // Nothing is read from the tree here; only the range of "Move" is reset.
    getControlParameter (moveIndex)->pvo->resetToMaxRange();
}
