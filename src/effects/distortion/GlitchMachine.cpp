#include "effects/distortion/GlitchMachine.h"

#include "effects/BlockGuards.h"
#include "effects/EffectParams.h"
#include "effects/EmbeddedUnit.h"
#include "effects/distortion/DistortionBlocks.h"
#include "effects/distortion/GlitchMachineUI.h"
#include "framework/BlockLevels.h"
#include "params/ParamShaping.h"
#include "sampler/BarArithmetic.h"

#include <cmath>

namespace
{
constexpr float shortestLength = 1.0f / 64.0f;
constexpr int initialWetLength = 512;
/** Rates are held within this either way. */
constexpr float fastestRate = 4.0f;
/** Share of the distance to the target rate a pitch ramp of 100 % covers per block. */
constexpr float rampPerBlock = 0.02f;

float drawBelowOne (juce::Random& random) noexcept
{
    return juce::jmin (random.nextFloat(), GlitchProcessor::highestDraw);
}

int wrap (int index, int length) noexcept
{
    return length > 0 ? ((index % length) + length) % length : 0;
}

/** Both channels of a ring of length r at a fractional position, interpolated linearly; a whole
    position and the last sample are read as they are. */
forcedinline void readRing (const float* l, const float* rr, int r, double at, float& left, float& right) noexcept
{
    const int k = juce::jlimit (0, r - 1, (int) at);
    const double f = at - k;
    if (f == 0.0 || k + 1 >= r)
    {
        left = l[k];
        right = rr[k];
        return;
    }
    left = (float) (l[k] * (1.0 - f) + l[k + 1] * f);
    right = (float) (rr[k] * (1.0 - f) + rr[k + 1] * f);
}

/** A replay's per-sample state between events (a step boundary, the end of a pass). A run of
    samples works on a copy of it and calls nothing, so the state stays in registers. */
struct Replay
{
    const float* left = nullptr;
    const float* right = nullptr;
    float* outLeft = nullptr;
    float* outRight = nullptr;
    int length = 1;
    /** Read position, ring samples the pass has covered and how many it covers in all. */
    double pos = 0.0, trav = 0.0, span = 0.0;
    /** The glide: the rate at block sample rampOrigin, the distance to the target rate, the
        ramp's share and the block's length; rate is the last sample's. */
    float rampFrom = 1.0f, slope = 0.0f, ramp = 0.0f, blockLength = 1.0f, rate = 1.0f;
    float gain = 1.0f;
    int rampOrigin = 0, faded = 0, fadeInLength = 1;

    forcedinline float rateAt (int i) const noexcept
    {
        const float current = rampFrom + (float) (i - rampOrigin) / blockLength * slope * ramp * rampPerBlock;
        return juce::jlimit (-fastestRate, fastestRate, current);
    }

    /** Reads the ring where the replay stands (wrapped into it) into output sample j, fading a
        new read in. */
    forcedinline void emit (int j) noexcept
    {
        if (pos >= length)
            pos -= length;
        else if (pos < 0.0)
            pos += length;

        float l, rr;
        readRing (left, right, length, pos, l, rr);
        float g = gain;
        if (faded < fadeInLength)
            g *= (float) faded++ / (float) fadeInLength;
        outLeft[j] = l * g;
        outRight[j] = rr * g;
    }

    /** Plays output samples [from, to) (block samples from blockStart on). Returns `to`, or the
        first sample whose step completes the pass: its step taken, its sample not yet read. */
    int play (int blockStart, int from, int to) noexcept
    {
        Replay run = *this;
        int j = from;
        if (slope == 0.0f || ramp == 0.0f)
        {
            // No glide: every sample's rate works out to the first one's.
            const float current = run.rateAt (blockStart + from);
            for (; j < to; ++j)
            {
                run.rate = current;
                run.pos += current;
                run.trav += std::abs (current);
                if (run.trav >= run.span)
                    break;
                run.emit (j);
            }
        }
        else
        {
            for (; j < to; ++j)
            {
                run.rate = run.rateAt (blockStart + j);
                run.pos += run.rate;
                run.trav += std::abs (run.rate);
                if (run.trav >= run.span)
                    break;
                run.emit (j);
            }
        }
        *this = run;
        return j;
    }
};
} // namespace

/** The parameter values one block works with. */
struct GlitchProcessor::BlockSettings
{
    float length = 0.5f, decay = 0.0f, reverseChance = 0.0f, pitchChance = 0.0f, pitchShift = 0.0f, ramp = 0.0f;
    int repeats = 1;
};

GlitchProcessor::GlitchProcessor()
    : InternalPlugin (stereoEffectBuses()),
      sequencer (juce::Random::getSystemRandom().nextInt64())
{
    pluginType = typeCode;
    glitchRandom.setSeedRandomly();
    wet.setSize (2, initialWetLength);
    wet.clear();
    ring.prepare (1024, 1024);

    if (filter.enabledParam.getPlainValue() != 1.0f)
        filter.enabledParam.setParamValue (1.0f);
    filter.createFilter (FilterType::bandPass);
    filter.loadDefaultPresetOnStart = false;
    // The editor shows no spectrum of the replays.
    filter.runAnalyser = false;
    if (mixParam.getPlainValue() != 100.0f)
        mixParam.setParamValue (100.0f);

    using namespace EffectParams;
    addParam (new MidiParam ("intPlugEnabled", enabledParam));
    addRanged (*this, "Dry", -80.0f, 0.0f, "dB", 0.0f, 1.0f, 3.0f);
    addRanged (*this, "Wet", -80.0f, 0.0f, "dB", 0.0f, 1.0f, 3.0f);
    auto* length = addRanged (*this, "Length", shortestLength, 1.0f, "meas", 0.5f, 0.5f);
    length->displayFormat = "1/";
    addRanged (*this, "Repeats", 1.0f, 16.0f, {}, 8.0f, 0.5f)->pvo->integersOnly = true;
    addRanged (*this, "Decay", 0.0f, 3.0f, "dB", 0.2f, 0.5f);
    auto* pan = addParam (new MidiParam ("Pan", *wetNode.panParam));
    // The unit's own output stage keeps its "Pan" in the same tree, so the replays' pan has a
    // record of its own (hosts still know it as "Pan"). Older files hold one "Pan" record for
    // both, written by the output stage last: read there, the replays pan as they did then.
    pan->setId ("WetPan");
    pan->formerMapId = "Pan";
    pan->pvo->getActiveProps().defaultValue = 0.5f;
    addRanged (*this, "Reverse Chance", 0.0f, 100.0f, "%", 0.0f, 0.5f);
    addRanged (*this, "Pitch Chance", 0.0f, 100.0f, "%", 0.0f, 0.5f);
    addRanged (*this, "Pitch Shift", -12.0f, 12.0f, "semis", 0.0f, 0.5f);
    addRanged (*this, "Pitch Ramp", 0.0f, 100.0f, "%", 50.0f, 0.0f);

    for (int i = 0; i < 8; ++i)
    {
        auto& source = *filter.getControlParameter (i);
        const juce::String name = "Filter " + (i == AutoFilterProcessor::lfoFreqIndex ? juce::String ("LFO F") : source.getName (100));
        auto* copy = addParam (new MidiParam ("Filter " + source.getName (100), source));
        copy->setName (name);
    }

    applySettingsOfTheTable();
    getControlParameter (lengthIndex)->setParamValue (0.5f);
    initParams();
}

GlitchProcessor::~GlitchProcessor()
{
    finishLoadSaveWorker();
    // A scene load hands the filter a load job of its own; it must end before the filter goes.
    filter.finishLoadSaveWorker();
}

void GlitchProcessor::applySettingsOfTheTable()
{
    auto* repeats = getControlParameter (repeatsIndex);
    repeats->setRange (1.0f, 16.0f);
    repeats->pvo->integersOnly = true;

    auto* shift = getControlParameter (pitchShiftIndex);
    shift->setRange (-12.0f, 12.0f);
    shift->setUnits ("semis");
    shift->setQProps (QuantizeType::pitch, { -12.0f, 12.0f });
    shift->pvo->setPitchQuant (MusicalScales::chromatic);
    setDefaultPlain (shift->pvo->getActiveProps(), 0.0f);

    auto* length = getControlParameter (lengthIndex);
    const float skew = skewForMiddle (shortestLength, 1.0f, 0.2f);
    length->setRange (shortestLength, 1.0f);
    length->setUnits ("meas");
    EffectParams::addMeasureForm (*length, shortestLength, 1.0f, skew, BeatQuantizations::straight);
    length->pvo->getActiveProps().defaultValue = 0.5f;
    length->displayFormat = "1/";
}

double GlitchProcessor::getTailLengthSeconds() const
{
    const double rate = getSampleRate();
    const int r = ring.getLength();
    if (sharedData->getSampleRate() == 0.0 || rate <= 0.0 || r <= 0)
        return 0.0;
    const int span = wrap (sliceEnd.load() - sliceStart.load() + r, r);
    const float repeats = const_cast<GlitchProcessor*> (this)->getControlParameter (repeatsIndex)->getPlainValue();
    return span * (double) (int) repeats / rate;
}

void GlitchProcessor::setPlayHead (juce::AudioPlayHead* head)
{
    if (head == nullptr)
        return;
    InternalPlugin::setPlayHead (head);
    filter.setPlayHead (head);
}

int GlitchProcessor::hostMeasureLength() const
{
    return MeasureRing::measureLength (sharedData->getSampleRate(), sharedData->playHead.getStoredPosition());
}

void GlitchProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    fader.prepare (sampleRate);
    // A piece never reaches past the fader's ring with the tails it starts.
    pieceCapacity = juce::jlimit (1, juce::jmax (1, fader.getRingLength() / 2), blockSize);
    if (wet.getNumChannels() != 2 || wet.getNumSamples() != pieceCapacity)
        wet.setSize (2, pieceCapacity);
    wet.clear();

    const auto positionNow = sharedData->playHead.getStoredPosition();
    const int measure = MeasureRing::measureLength (sampleRate, positionNow);
    const int room = (int) juce::jmin ((double) MeasureRing::longestMeasureSeconds * sampleRate, 2.0 * juce::jmax (measure, (int) sampleRate * 2));
    ring.prepare (measure, juce::jmax (measure, room));
    envelope.reset (measure);
    ringReady = true;

    filter.loadDefaultPresetOnStart = false;
    filter.prepareToPlay (sampleRate, pieceCapacity);
    wetNode.prepare (pieceCapacity);
    fadeInLength = juce::jmax (1, (int) (jumpFadeSeconds * sampleRate));
}

void GlitchProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    if (n == 0 || channels == 0 || pieceCapacity == 0)
        return;

    // Non-finite input never reaches the ring: the block is taken as silence.
    if (BlockGuards::hasNonFinite (buffer))
        buffer.clear();

    const auto hostPosition = sharedData->playHead.getStoredPosition();
    const int measure = hostMeasureLength();
    const double phase = BarArithmetic::measurePhase (hostPosition);
    const auto ppq = hostPosition.getPpqPosition();
    const int quarterStep = ppq.hasValue() ? ProbabilitySequencer::stepAt (*ppq) : 0;

    // The ring follows the measure; a change starts it silent, and a longer measure than the ring
    // has room for keeps it silent until the larger ring arrives.
    const int before = ring.getLength();
    ringReady = ring.setLength (measure, true);
    if (ringReady && before != measure)
    {
        envelope.reset (measure);
        fader.dropTails();
    }

    ring.silenceSpare();
    const int r = ring.getLength();
    if (ringReady)
    {
        const int w = (int) (phase * measure);
        const int count = juce::jmin (n, r);
        for (int c = 0; c < 2; ++c)
            ring.writeTo (c, wrap (w, r), buffer.getReadPointer (juce::jmin (c, channels - 1)), count);
        envelope.update (ring.buffer(), r, wrap (w, r), count);
    }

    BlockSettings s;
    s.length = getControlParameter (lengthIndex)->getPlainValue();
    s.repeats = juce::jmax (1, (int) getControlParameter (repeatsIndex)->getPlainValue());
    s.decay = getControlParameter (decayIndex)->getPlainValue();
    s.reverseChance = getControlParameter (reverseIndex)->getPlainValue() / 100.0f;
    s.pitchChance = getControlParameter (pitchChanceIndex)->getPlainValue() / 100.0f;
    s.pitchShift = getControlParameter (pitchShiftIndex)->getPlainValue();
    s.ramp = getControlParameter (pitchRampIndex)->getPlainValue() / 100.0f;

    blockStart = 0;
    blockLength = n;
    blockRate = rate;
    blockRampOrigin = 0;
    for (int start = 0; start < n; start += pieceCapacity)
    {
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), channels, start, juce::jmin (pieceCapacity, n - start));
        blockStart = start;
        processPiece (piece, phase, measure, quarterStep, s);
    }

    if (BlockGuards::isBlownUp (buffer))
    {
        buffer.clear();
        ring.clear();
        wet.clear();
        envelope.reset (ring.getLength());
        activeStep = -1;
    }
}

void GlitchProcessor::trigger (int step, int measure, int sampleIndex, const BlockSettings& s)
{
    const int r = ring.getLength();
    const bool wasPlaying = activeStep.load() >= 0;
    if (wasPlaying)
        fader.addFade (position, ring.buffer(), passGain (s), rate, sampleIndex);

    activeStep = step;
    const int length = (int) (s.length * measure);
    const int start = wrap ((int) (step * measure * 0.0625), r);
    int end = wrap (start + r + length, r);
    repeatCounter = 0;

    pitchRatio = rate = s.reverseChance > drawBelowOne (glitchRandom) ? -1.0f : 1.0f;
    if (s.pitchChance > drawBelowOne (glitchRandom))
    {
        pitchRatio *= std::pow (2.0f, s.pitchShift / 12.0f);
        end = wrap (start + r + (int) (std::abs (pitchRatio) * length), r);
        rate = pitchRatio;
    }
    blockRate = rate;
    blockRampOrigin = sampleIndex + blockStart;

    sliceStart = start;
    sliceEnd = end;
    passSpan = wrap (end - start, r);
    if (passSpan == 0.0 && length > 0)
        passSpan = r;
    startPass();
}

void GlitchProcessor::startPass() noexcept
{
    position = pitchRatio > 0.0f ? sliceStart.load() : sliceEnd.load();
    travelled = 0.0;
    fadeInDone = 0;
}

float GlitchProcessor::passGain (const BlockSettings& s) const noexcept
{
    if (repeatCounter == 0)
        return 1.0f;
    return DistortionBlocks::gainForDb (-(float) repeatCounter * s.decay);
}

void GlitchProcessor::processPiece (juce::AudioBuffer<float>& piece, double phase, int measure, int quarterStep, const BlockSettings& s)
{
    const int n = piece.getNumSamples();
    const int r = ring.getLength();
    juce::AudioBuffer<float> wetPiece (wet.getArrayOfWritePointers(), 2, 0, n);
    wetPiece.clear();

    const double written = phase * measure;
    int step = (int) ((written + blockStart) / measure * 16.0);
    // The exact step test (a division) runs only from a few samples before the next sixteenth
    // boundary: short of that the sum cannot reach it, rounding and all.
    auto boundaryFor = [&] (int current) { return (current + 1) * (double) measure / 16.0 - written - 3.0; };
    double nearBoundary = boundaryFor (step);
    // The piece learns it holds sound only if some sample was written, as it would from setSample.
    bool wroteWet = false;

    // The replay's state lives in one local the sample runs keep in registers; it goes back to
    // the members around the rare calls that read or change it: a trigger and the end of a pass.
    Replay p;
    p.left = ring.getReadPointer (0);
    p.right = ring.getReadPointer (1);
    p.length = r;
    p.outLeft = wet.getArrayOfWritePointers()[0];
    p.outRight = wet.getArrayOfWritePointers()[1];
    p.blockLength = (float) blockLength;
    p.ramp = s.ramp;
    p.fadeInLength = fadeInLength;
    bool playing = false;
    auto save = [&] { position = p.pos; travelled = p.trav; rate = p.rate; fadeInDone = p.faded; };
    auto load = [&]
    {
        p.pos = position;
        p.trav = travelled;
        p.span = passSpan;
        p.rate = rate;
        p.faded = fadeInDone;
        p.rampFrom = blockRate;
        p.slope = (pitchRatio < 0.0f ? -1.0f : 1.0f) - blockRate;
        p.rampOrigin = blockRampOrigin;
        // The pass gain changes only with the pass: a power per pass, not per sample.
        p.gain = passGain (s);
        playing = activeStep.load (std::memory_order_relaxed) >= 0;
    };
    load();

    for (int j = 0; j < n;)
    {
        const int i = blockStart + j;
        if ((double) i >= nearBoundary)
        {
            const int next = (int) ((i + written + 1) / measure * 16.0);
            if (next != step)
            {
                if (ringReady && sequencer.drawStep (quarterStep))
                {
                    save();
                    trigger (quarterStep, measure, j, s);
                    load();
                }
                step = next;
                nearBoundary = boundaryFor (step);
            }
        }

        // Short of the next boundary test only the end of a pass can happen.
        const double quiet = std::ceil (nearBoundary) - blockStart;
        const int end = quiet >= (double) n ? n : (quiet <= (double) (j + 1) ? j + 1 : (int) quiet);
        if (! playing || ! ringReady)
        {
            j = end;
            continue;
        }

        while (j < end)
        {
            const int from = j;
            j = p.play (blockStart, j, end);
            wroteWet = wroteWet || j > from;
            if (j == end)
                break;

            // Sample j ended the pass: its step is taken, its sample not yet read.
            save();
            fader.addFade (position, ring.buffer(), passGain (s), p.rate, j);
            if (++repeatCounter >= s.repeats)
            {
                activeStep = -1;
                playing = false;
                j = end;
                break;
            }
            const float target = pitchRatio < 0.0f ? -1.0f : 1.0f;
            const float glided = blockRate + (target - blockRate) * s.ramp;
            const int start = sliceStart.load();
            const int sliceEndNow = wrap (start + r + (int) (std::abs (glided) * (int) (s.length * measure)), r);
            sliceEnd = sliceEndNow;
            passSpan = wrap (sliceEndNow - start, r);
            if (passSpan == 0.0)
                passSpan = r;
            rate = blockRate = glided;
            blockRampOrigin = blockStart + j;
            startPass();
            load();
            p.emit (j++);
            wroteWet = true;
        }
    }
    save();
    if (wroteWet)
        wetPiece.getWritePointer (0);
    readPosition = position;

    fader.processFades (wetPiece);
    processEmbeddedUnit (filter, wetPiece, noMidi);

    const int channels = piece.getNumChannels();
    const float dry = DistortionBlocks::gainForDb (getControlParameter (dryIndex)->getPlainValue());
    for (int c = 0; c < channels; ++c)
        piece.applyGainRamp (c, 0, n, previousDry, dry);
    previousDry = dry;
    meter (2, piece, juce::jmin (2, channels));

    const float wetGain = DistortionBlocks::gainForDb (getControlParameter (wetIndex)->getPlainValue());
    for (int c = 0; c < 2; ++c)
        wetPiece.applyGainRamp (c, 0, n, previousWet, wetGain);
    previousWet = wetGain;
    wetNode.calculateCurrentVolume();
    wetNode.applyCurrentVolumeTo (wetPiece);
    meter (0, wetPiece, 2);

    piece.addFrom (0, 0, wetPiece, 0, 0, n);
    if (channels > 1)
        piece.addFrom (1, 0, wetPiece, 1, 0, n);
}

void GlitchProcessor::meter (int first, const juce::AudioBuffer<float>& buffer, int channels) noexcept
{
    const double shared = sharedData->getSampleRate();
    const float a = shared > 0.0 ? juce::jmin (1.0f, (float) (buffer.getNumSamples() / (0.25 * shared))) : 1.0f;
    for (int k = 0; k < 2; ++k)
    {
        const float v = k < channels && ! buffer.hasBeenCleared() ? (float) BlockLevels::rmsAndPeak (buffer.getReadPointer (k), buffer.getNumSamples()).rms : 0.0f;
        auto& level = levels[(size_t) (first + k)];
        const float next = juce::jmax (v, level.load()) * (1.0f - a) + a * v;
        level = std::isfinite (next) ? next : 0.0f;
    }
}

juce::Component* GlitchProcessor::createNativeUI()
{
    return new GlitchMachineUI (this);
}

void GlitchProcessor::saveScene (juce::ValueTree tree)
{
    filter.saveToTree (tree);
    sequencer.saveScene (tree);
}

void GlitchProcessor::loadScene (juce::ValueTree tree)
{
    filter.loadFromTree (tree);
    sequencer.loadScene (tree);
    applySettingsOfTheTable();
}
