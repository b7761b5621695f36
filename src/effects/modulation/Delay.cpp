/*
 * Runs a stereo echo of two lines, each with its own ring buffer, filter and gains. The
 * constructor lays out the parameters in the order the index enums expect; preparation sizes the
 * rings and converts the times to samples. A block is checked, cut into pieces and written into
 * the rings before the dry gain is applied; then each audible line reads its echo, feeds it back,
 * filters it and adds it to the output. Gains ramp from where the piece before left them. Delay
 * times cross between threads as atomics, while processing moves the rings and positions.
 */
#include "effects/modulation/Delay.h"

#include "effects/BlockGuards.h"
#include "effects/EffectParams.h"
#include "effects/EmbeddedUnit.h"
#include "effects/distortion/DistortionBlocks.h"
#include "effects/modulation/DelayUI.h"
#include "params/ParamClock.h"
#include "params/ParamShaping.h"

#include <cmath>

namespace
{
constexpr float minDb = -80.0f, maxDb = 0.0f;
constexpr float levelSkew = 3.0f;
/** Puts -12 dB at the middle of a line gain's travel. */
const float lineGainSkew = std::log (0.5f) / std::log ((-12.0f - minDb) / (maxDb - minDb));
constexpr int initialRingLength = 10240;
constexpr int initialWorkLength = 512;

// Brings a position, negative ones included, into 0 .. length - 1 and drops the fraction: with
// length 10, -3 gives 7 and 12.7 gives 2. An empty ring or a position that is not finite gives 0.
int wrapIndex (double position, int length) noexcept
{
    if (length <= 0 || ! std::isfinite (position))
        return 0;
    double r = std::fmod (position, (double) length);
    if (r < 0.0)
        r += length;
    // A remainder just under zero can round to length itself once length is added; the limit keeps
    // that from indexing one past the end.
    return juce::jlimit (0, length - 1, (int) r);
}

/** dest (+)= src x a linear gain ramp from g0 (at index 0) by `step` per sample; a still gain
    goes through the vector routines. */
void rampInto (float* dest, const float* src, int n, float g0, float step, bool add) noexcept
{
    using FVO = juce::FloatVectorOperations;
    if (step == 0.0f)
    {
        if (add)
            FVO::addWithMultiply (dest, src, g0, n);
        else if (g0 == 1.0f)
            FVO::copy (dest, src, n);
        else
            FVO::copyWithMultiply (dest, src, g0, n);
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        const float g = g0 + step * (float) i;
        dest[i] = add ? dest[i] + src[i] * g : src[i] * g;
    }
}

/** Copies (or adds) n samples of a ring channel from `position` on, wrapping, into dest under a
    linear gain ramp from g0 to g1 over the run. */
void readRing (const juce::AudioBuffer<float>& ring, int channel, int position, float* dest, int n, float g0, float g1, bool add)
{
    const int length = ring.getNumSamples();
    const float* src = ring.getReadPointer (channel);
    // The ramp stops one step short of g1, where the next block starts: 0 to 1 over 4 samples
    // gives 0, 0.25, 0.5, 0.75.
    const float step = n > 0 ? (g1 - g0) / (float) n : 0.0f;
    for (int done = 0; done < n; position = 0)
    {
        // With a ring of 10, position 8 and n = 5 this takes 2 samples up to the end, then 3 from
        // index 0 with the gain carried on. An empty ring would give runs of 0 and no end to the
        // loop, so processBlock_internal rules it out.
        const int run = juce::jmin (n - done, length - position);
        rampInto (dest + done, src + position, run, g0 + step * (float) done, step, add);
        done += run;
    }
}

/** Adds (or writes) n samples into a ring channel from `position` on, wrapping, under a ramp. */
void writeRing (juce::AudioBuffer<float>& ring, int channel, int position, const float* src, int n, float g0, float g1, bool add)
{
    const int length = ring.getNumSamples();
    float* dest = ring.getWritePointer (channel);
    const float step = n > 0 ? (g1 - g0) / (float) n : 0.0f;
    for (int done = 0; done < n; position = 0)
    {
        const int run = juce::jmin (n - done, length - position);
        rampInto (dest + position, src + done, run, g0 + step * (float) done, step, add);
        done += run;
    }
}

void makeLevel (MidiParam& p, float initialDb, float skew, float defaultPosition)
{
    p.setRange (minDb, maxDb);
    p.setUnits ("dB");
    auto& props = p.pvo->getActiveProps();
    props.fullRange.skew = props.currentRange.skew = skew;
    props.defaultValue = defaultPosition;
    p.setParamValue (initialDb);
}

void makeMeasures (MidiParam& p, float min, float max, float skew, float defaultPosition)
{
    juce::NormalisableRange<float> range (min, max, 0.0f, skew);
    p.setQProps (QuantizeType::unquantised, range);
    p.setUnits ("meas");
    p.setQProps (QuantizeType::beat, range);
    p.pvo->setBeatQuant (BeatQuantizations::common);
    p.pvo->getActiveProps().defaultValue = defaultPosition;
}

} // namespace

DelayProcessor::DelayLine::DelayLine()
{
    ring.setSize (2, initialRingLength);
    ring.clear();
    work.setSize (2, initialWorkLength);
    work.clear();
    if (filter.enabledParam.getPlainValue() != 1.0f)
        filter.enabledParam.setParamValue (1.0f);
    filter.createFilter (FilterType::bandPass);
    filter.loadDefaultPresetOnStart = false;
}

DelayProcessor::DelayProcessor()
    : InternalPlugin (stereoEffectBuses())
{
    pluginType = typeCode;
    if (enabledParam.getPlainValue() != 1.0f)
        enabledParam.setParamValue (1.0f);
    lastBlockMs = ParamClock::nowMs();
    mixParam.updateValue (1.0f, false, 0.0);

    // The place in this list is the parameter's index, so the calls must keep the order of
    // ParamIndex and LineParam: the second line's Time is 3 + 9 + 2 = 14.
    addParam (new MidiParam ("intPlugEnabled", enabledParam));
    makeLevel (*addParam (new MidiParam ("Wet", { 0.0f, 1.0f })), 0.0f, levelSkew, 0.7f);
    makeLevel (*addParam (new MidiParam ("Dry", { 0.0f, 1.0f })), 0.0f, levelSkew, 1.0f);

    for (int n = 0; n < numLines; ++n)
    {
        const juce::String digit (n + 1);
        auto named = [&] (const char* prefix) { return juce::String (prefix) + digit; };

        auto line = std::make_unique<DelayLine>();
        auto& filter = line->filter;

        auto* gain = addParam (new MidiParam (named ("Gain "), { 0.0f, 1.0f }));
        makeLevel (*gain, -10.0f, lineGainSkew, 0.0f);
        // The reset lands on -6 dB through the skew, not on the raw share of the range.
        setDefaultPlain (gain->pvo->getActiveProps(), -6.0f);

        auto* feedback = addParam (new MidiParam (named ("Feedback "), { 0.0f, 1.0f }));
        feedback->setRange (0.0f, 100.0f);
        feedback->setUnits ("%");
        feedback->setParamValue (0.5f);
        feedback->pvo->getActiveProps().defaultValue = 0.0f;

        makeMeasures (*addParam (new MidiParam (named ("Time "), { 0.0f, 1.0f })), 1.0f / 64.0f, 1.0f, 0.4f, 0.25f);
        makeMeasures (*addParam (new MidiParam (named ("Offset "), { 0.0f, 1.0f })), 0.0f, 1.0f, 1.0f, 0.0f);
        getControlParameter (lineBase (n) + offsetParam)->setParamValue (0.0f);

        auto* pan = addParam (new MidiParam (named ("Pan "), { 0.0f, 1.0f }));
        pan->setRange (-100.0f, 100.0f);
        pan->setUnits ("%");
        pan->setParamValue (0.0f);
        pan->pvo->getActiveProps().defaultValue = 0.5f;

        auto* sweep = addParam (new MidiParam (named ("Sweep "), *filter.getControlParameter (AutoFilterProcessor::freqIndex)));
        sweep->setName (named ("Freq "));
        sweep->setUnits ("Hz");
        addParam (new MidiParam (named ("Res "), *filter.getControlParameter (AutoFilterProcessor::resIndex)))->setName (named ("Res "));

        auto* lfoRate = addParam (new MidiParam (named ("LFO F "), *filter.getControlParameter (AutoFilterProcessor::lfoFreqIndex)));
        lfoRate->setName (named ("LFO F "));
        juce::NormalisableRange<float> rateRange (1.0f / 64.0f, 2.0f);
        rateRange.skew = lfoRate->pvo->getProps (QuantizeType::beat).fullRange.skew;
        lfoRate->setQProps (QuantizeType::beat, rateRange);
        if (lfoRate->pvo->activeType != QuantizeType::beat)
            lfoRate->pvo->setBeatQuant (BeatQuantizations::common);
        lfoRate->pvo->units = "meas";

        addParam (new MidiParam (named ("LFO Amt "), *filter.getControlParameter (AutoFilterProcessor::lfoAmpIndex)))
            ->setName (named ("LFO Amt "));

        lines[(size_t) n] = std::move (line);
    }

    lineParam (0, sweepParam)->setParamValue (3000.0f);
    lineParam (0, timeParam)->setParamValue (0.5f);
    lineParam (1, sweepParam)->setParamValue (18000.0f);
    lineParam (1, resParam)->updateValue (0.2f, false, 0.0);
    lineParam (1, timeParam)->setParamValue (0.25f);
    lineParam (0, resParam)->setParamValue (0.5f);

    initParams();
}

DelayProcessor::~DelayProcessor()
{
    // The unit's own job ends first, so that no scene load can hand a filter a new job after that
    // filter has been waited for.
    finishLoadSaveWorker();
    // A scene load hands each filter a load job of its own; it must end before the filter goes.
    for (auto& line : lines)
        line->filter.finishLoadSaveWorker();
}

void DelayProcessor::setPlayHead (juce::AudioPlayHead* head)
{
    if (head == nullptr)
        return;
    InternalPlugin::setPlayHead (head);
    for (auto& line : lines)
        line->filter.setPlayHead (head);
}

void DelayProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    pieceCapacity = juce::jmax (1, blockSize);
    const int ringLength = juce::jmax (1, (int) (ringSeconds * sampleRate));
    for (auto& line : lines)
    {
        // A ring that already fits keeps its echoes when the unit is prepared again at the same
        // rate; at 48 kHz it holds 480000 samples.
        if (line->ring.getNumSamples() != ringLength || line->ring.getNumChannels() != 2)
        {
            line->ring.setSize (2, ringLength);
            line->ring.clear();
            line->ringClear = true;
        }
        line->writePosition = wrapIndex (line->writePosition, ringLength);
        if (line->work.getNumSamples() != pieceCapacity)
        {
            line->work.setSize (2, pieceCapacity);
            line->work.clear();
        }
        line->filter.loadDefaultPresetOnStart = false;
        line->filter.prepareToPlay (sampleRate, pieceCapacity);
    }
    // Stored once the rings are in place: a non-zero rate is what lets parameterValueChanged
    // convert times, and the conversion below reads it too.
    preparedRate = sampleRate;
    recalculateDelayTimes();
    // Without this the first block could crossfade from a time that belongs to the old rate or
    // tempo.
    for (auto& line : lines)
        line->previousDelayTime = line->delayTime.load();
}

double DelayProcessor::sampleRateForTimes() const
{
    const double prepared = preparedRate.load();
    return (double) (float) (prepared > 0.0 ? prepared : sharedData->getSampleRate());
}

// A quarter measure at 120 bpm in 4/4 is 0.25 x 240 / 120 = 0.5 s, or 24000 samples at 48 kHz; in
// 3/4 it is 0.375 s. A missing tempo or metre counts as 120 bpm and 4/4, and a negative or
// non-finite result becomes 0.
double DelayProcessor::timeToSamples (const MidiParam& param) const
{
    const double v = param.getPlainValue();
    const auto& units = param.pvo->units;
    double ms = v;
    if (units == "meas")
    {
        const auto position = sharedData->playHead.getStoredPosition();
        double bpm = position.getBpm().orFallback (120.0);
        if (! (bpm > 0.0) || ! std::isfinite (bpm))
            bpm = 120.0;
        double m = 240.0;
        if (auto sig = position.getTimeSignature(); sig.hasValue() && sig->numerator != 0)
            m = 60.0 * sig->numerator;
        ms = v * m / bpm * 1000.0;
    }
    else if (units == "Hz")
        ms = 1000.0 / juce::jmax (lowestHz, v);
    else if (units == "sec")
        ms = v * 1000.0;

    const double samples = ms * (sampleRateForTimes() / 1000.0);
    return std::isfinite (samples) ? juce::jmax (0.0, samples) : 0.0;
}

void DelayProcessor::recalculateDelayTimes()
{
    for (int n = 0; n < numLines; ++n)
    {
        auto& line = *lines[(size_t) n];
        line.delayTime = timeToSamples (*lineParam (n, timeParam));
        line.offset = timeToSamples (*lineParam (n, offsetParam));
    }
}

bool DelayProcessor::timesMoved() noexcept
{
    // A change may reach the unit without a call on its listener (a value set on the audio
    // thread, a linked copy): the block compares what the times were last converted from.
    bool moved = false;
    for (int n = 0; n < numLines; ++n)
        for (int k = 0; k < 2; ++k)
        {
            const auto* p = lineParam (n, k == 0 ? timeParam : offsetParam);
            auto& seen = lines[(size_t) n]->seenTimes[(size_t) k];
            const int form = p->pvo->activeType;
            if (seen.value != p->getPlainValue() || seen.form != form)
            {
                // No early return: all four entries are brought up to date in one call, so a
                // change is reported once. The form counts too, as the same value can mean another
                // time in other units.
                seen = { p->getPlainValue(), form };
                moved = true;
            }
        }
    return moved;
}

// The rate is tested first, so a change reported during construction returns before touching
// lines[0], which may still be null. Both lines are converted whichever one moved.
void DelayProcessor::parameterValueChanged (int index, float)
{
    // Any thread, the audio thread included: plain arithmetic and atomic stores only.
    if (preparedRate.load() == 0.0 || lines[0]->ring.getNumSamples() == 0)
        return;

    for (int n = 0; n < numLines; ++n)
        if (index == lineBase (n) + timeParam || index == lineBase (n) + offsetParam)
            recalculateDelayTimes();

    sendChangeMessage();
}

void DelayProcessor::clearRings() noexcept
{
    for (auto& line : lines)
    {
        // Emptying ten seconds of samples is costly, so a ring that took no input since it was
        // last cleared is left alone.
        if (! line->ringClear)
            line->ring.clear();
        line->ringClear = true;
        line->work.clear();
    }
}

void DelayProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    if (n == 0 || getRingLength() == 0 || pieceCapacity == 0)
        return;

    const auto position = sharedData->playHead.getStoredPosition();
    const double blockTempo = position.getBpm().orFallback (120.0);
    if (blockTempo != tempo || timesMoved())
    {
        recalculateDelayTimes();
        tempo = blockTempo;
    }

    const auto now = ParamClock::nowMs();
    // After a pause the rings still hold what was played before it, and that would sound again as
    // echoes.
    if (now - lastBlockMs > gapMs)
        clearRings();
    lastBlockMs = now;

    // Non-finite input never reaches a ring: the block goes on as silence and comes out silent.
    const bool cleanInput = ! BlockGuards::hasNonFinite (buffer);
    if (! cleanInput)
        buffer.clear();

    for (int start = 0; start < n; start += pieceCapacity)
    {
        // A view onto the caller's samples, so the work is done in place: 1000 samples with a
        // capacity of 512 run as 512 and 488.
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                        juce::jmin (pieceCapacity, n - start));
        processPiece (piece);
    }

    // The pieces still ran, on silence, so that positions and ramps kept moving; the echoes they
    // gave are dropped for this block.
    if (! cleanInput)
        buffer.clear();
    guardOutput (buffer);
}

void DelayProcessor::processPiece (juce::AudioBuffer<float>& piece)
{
    const int n = piece.getNumSamples();
    const int channels = piece.getNumChannels();

    for (auto& line : lines)
    {
        if (channels == 0)
            break;
        // The input goes in at full level, before the dry gain below changes the piece in place. A
        // mono piece fills both ring channels, as jmin (1, 0) picks channel 0 again. writePosition
        // moves on later, in processLine.
        for (int c = 0; c < 2; ++c)
            writeRing (line->ring, c, line->writePosition, piece.getReadPointer (juce::jmin (c, channels - 1)), n, 1.0f, 1.0f, false);
        line->ringClear = false;
    }

    const float dry = DistortionBlocks::gainForDb (getControlParameter (dryIndex)->getPlainValue());
    for (int c = 0; c < channels; ++c)
        piece.applyGainRamp (c, 0, n, previousDry, dry);
    previousDry = dry;

    const float wet = DistortionBlocks::gainForDb (getControlParameter (wetIndex)->getPlainValue());
    for (int i = 0; i < numLines; ++i)
        processLine (*lines[(size_t) i], piece, wet);
}

void DelayProcessor::processLine (DelayLine& line, juce::AudioBuffer<float>& piece, float wet)
{
    const int n = piece.getNumSamples();
    const int index = (int) (&line == lines[0].get() ? 0 : 1);
    const float lineGain = DistortionBlocks::gainForDb (lineParam (index, gainParam)->getPlainValue());
    // The limit of 0.00001 is -100 dB. Returning here leaves the write position, ramps and filter
    // where they are, so the next piece is written over this one.
    if (lineGain * wet < silentLineGain)
        return;

    // The middle gives -3 x 1^3 = -3 dB on both sides; fully left gives 0 dB left and -3 x 2^3 =
    // -24 dB right, so the far side is turned down but not off.
    const float p = juce::jlimit (0.0f, 1.0f, lineParam (index, panParam)->getValue());
    const std::array<float, 2> pan { DistortionBlocks::gainForDb (-3.0f * std::pow (2.0f * p, 3.0f)),
                                     DistortionBlocks::gainForDb (-3.0f * std::pow (2.0f - 2.0f * p, 3.0f)) };

    double delay = line.delayTime.load();
    // The exchange takes effect only if the stored time is still the one read above, so a value
    // another thread stores meanwhile is kept for the next piece.
    if ((double) n > delay)
    {
        // Shorter than a block would read what this block has not written yet: one block it is.
        line.delayTime.compare_exchange_strong (delay, (double) n);
        delay = (double) n;
    }
    const double offset = line.offset.load();

    const int length = line.ring.getNumSamples();
    const int oldWrite = line.writePosition;
    const int readPosition = wrapIndex (oldWrite - delay - offset, length);
    line.writePosition = wrapIndex ((double) oldWrite + n, length);

    juce::AudioBuffer<float> work (line.work.getArrayOfWritePointers(), 2, 0, n);
    const bool crossfade = delay != line.previousDelayTime;
    for (int c = 0; c < 2; ++c)
    {
        // A changed time means a jump to another spot in the ring. Both spots are read, with gains
        // that add up to 1 throughout: a quarter of the way in, 0.25 of the new and 0.75 of the
        // old.
        if (crossfade)
        {
            readRing (line.ring, c, readPosition, work.getWritePointer (c), n, 0.0f, 1.0f, false);
            const int oldRead = wrapIndex (oldWrite - line.previousDelayTime - offset, length);
            readRing (line.ring, c, oldRead, work.getWritePointer (c), n, 1.0f, 0.0f, true);
        }
        else
        {
            readRing (line.ring, c, readPosition, work.getWritePointer (c), n, 1.0f, 1.0f, false);
        }
    }
    line.previousDelayTime = delay;

    const float feedback = juce::jlimit (0.0f, 1.0f, lineParam (index, feedbackParam)->getPlainValue() / 100.0f);
    // Leaving the delay out here makes the offset count once, not at each repeat. With a delay of
    // 1000 and an offset of 200, a click at 0 is heard at 1200, written back at 1000 and heard
    // again at 2200.
    const int feedbackPosition = wrapIndex (oldWrite - offset, length);
    // The previous gain is tested too, so that feedback turned to 0 still ramps out over one
    // piece.
    if (feedback != 0.0f || line.previousFeedback != 0.0f)
        for (int c = 0; c < 2; ++c)
            writeRing (line.ring, c, feedbackPosition, work.getReadPointer (c), n, line.previousFeedback, feedback, true);
    line.previousFeedback = feedback;

    // Changes work in place, so it has to follow the feedback write; any earlier, the echo would
    // be filtered again at each repeat.
    processEmbeddedUnit (line.filter, work, noMidi);

    const double lineLevel = (double) lineGain * wet;
    for (int c = 0; c < juce::jmin (2, piece.getNumChannels()); ++c)
    {
        const double target = pan[(size_t) c] * wet * lineLevel;
        // Both work channels go into each output channel, which makes the mono sum; a mono piece
        // uses only the first pan gain.
        for (int source = 0; source < 2; ++source)
            piece.addFromWithRamp (c, 0, work.getReadPointer (source), n, (float) line.previousOutputGain[(size_t) c], (float) target);
        line.previousOutputGain[(size_t) c] = target;
    }
}

void DelayProcessor::guardOutput (juce::AudioBuffer<float>& buffer)
{
    if (BlockGuards::isBlownUp (buffer))
    {
        // Feedback would bring the bad samples back, so the rings are emptied along with the
        // block.
        clearRings();
        buffer.clear();
    }
}

juce::Component* DelayProcessor::createNativeUI()
{
    return new DelayUI (this);
}

void DelayProcessor::saveScene (juce::ValueTree tree)
{
    for (int n = 0; n < numLines; ++n)
    {
        // Counted from 0, while the parameter names count from 1; loadScene looks for the same
        // names.
        auto child = tree.getOrCreateChildWithName ("filter" + juce::String (n), nullptr);
        lines[(size_t) n]->filter.saveToTree (child);
    }
}

void DelayProcessor::loadScene (juce::ValueTree tree)
{
    for (int n = 0; n < numLines; ++n)
    {
        auto& line = *lines[(size_t) n];
        // Lets the echoes fade in from nothing over the first piece after a load.
        line.previousOutputGain = {};
        auto child = tree.getChildWithName ("filter" + juce::String (n));
        if (child.isValid())
            line.filter.loadFromTree (child);
        else
            line.filter.loadFromTree (tree);
    }

    auto* wetParam = getControlParameter (wetIndex);
    auto* dryParam = getControlParameter (dryIndex);

    // Scenes from before the decibel ranges kept the echo level as a percentage "Mix".
    if (auto mix = tree.getChildWithName ("Mix"); mix.isValid())
    {
        // A "Mix" of 40 becomes position 0.4 on Wet's travel. The plain value this gives then goes
        // into the tree as "wet", so that tree and parameter agree.
        const float share = juce::jlimit (0.0f, 1.0f, (float) (double) mix.getProperty ("value", 0.0) / 100.0f);
        wetParam->updateValue (share, true, 0.0);
        tree.getOrCreateChildWithName ("wet", nullptr).setProperty ("value", wetParam->getPlainValue(), nullptr);
    }

    // A range that starts at 0 is not in decibels, yet processPiece reads both plain values as
    // decibels, so both levels get the decibel range back.
    if (wetParam->pvo->getFullRange().start == 0.0f)
        for (auto* level : { wetParam, dryParam })
        {
            level->setQProps (QuantizeType::unquantised, { minDb, maxDb, 0.0f, levelSkew });
            level->setUnits ("dB");
            level->pvo->getActiveProps().defaultValue = 0.7f;
        }

    // Wet and Dry do the mixing in this unit, so the inherited mix is held fully open, as in the
    // constructor.
    mixParam.updateValue (1.0f, true, 0.0);
    for (auto& line : lines)
        if (line->filter.analyser.enabledParam.getPlainValue() != 1.0f)
            line->filter.analyser.enabledParam.setParamValue (1.0f);
}
