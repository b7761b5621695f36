#include "effects/filters/AutoFilter.h"

#include "effects/filters/AutoFilterUI.h"
#include "framework/BlockLevels.h"
#include "params/ParameterRanges.h"

#include <algorithm>
#include <cmath>

namespace
{
/** Room of the work area before the first prepare. */
constexpr int initialWorkSize = 512;
/** The LFO's phase wraps at this float value of 2 pi. */
constexpr float twoPi = 6.2831855f;
/** Tempo assumed when the host gives none. */
constexpr double defaultTempo = 120.0;
/** Largest move between two redesigns of a glide: a quarter of a semitone for frequencies, Qs,
    bandwidths and slopes, a quarter of a decibel for gains. A large move redesigns as often as
    the smoothed filter's own glide does, a small one rarely. */
constexpr double largestGeometricStep = 0.69314718055994531 / 48.0, largestLinearStep = 0.25;

const FilterDesignSpec& rbjSpec (int type)
{
    return *findFilterDesign (FilterFamily::rbj, type);
}
} // namespace

AutoFilterProcessor::AutoFilterProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = typeCode;
    workBuffer.setSize (2, initialWorkSize);
    workBuffer.clear();
    if (enabledParam.getPlainValue() != 1.0f)
        enabledParam.setParamValue (1.0f);

    // A first design to carry values over from; createFilter below replaces it.
    FilterDesign first (rbjSpec (FilterType::bandPass));
    if (sharedRate() != 0.0)
        first.setParam (0, sharedRate());
    mailbox.post (first);

    addParam (new MidiParam ("Enabled", enabledParam));
    auto* mix = new MidiParam ("Mix", mixParam);
    addParam (mix);
    mix->getSharedValue()->getActiveProps().defaultValue = 1.0f;

    auto* freq = new MidiParam ("Freq", AudioSpectrumMel);
    addParam (freq);
    freq->setUnits ("Hz");
    if (freq->getPlainValue() != 8000.1f)
        freq->setParamValue (8000.1f);
    freq->getSharedValue()->getActiveProps().defaultValue = 0.5f;

    auto* res = new MidiParam ("Res", juce::NormalisableRange<float> (0.0f, 1.0f));
    addParam (res);
    res->setRange (0.1f, 2.0f);
    if (res->getPlainValue() != 1.0f)
        res->setParamValue (1.0f);
    res->getSharedValue()->getActiveProps().defaultValue = 0.5f;

    struct LfoCopy { const char* id; const char* shownAs; int lfoIndex; float defaultValue; };
    for (const auto& c : { LfoCopy { "LFO Freq", "LFO Freq", WaveGenProcessor::freqIndex, -1.0f },
                           LfoCopy { "LFO Amp", "LFO %", WaveGenProcessor::ampIndex, -1.0f },
                           LfoCopy { "LFO Warp", "Warp", WaveGenProcessor::warpIndex, 0.5f },
                           LfoCopy { "LFO Phase", "Phase", WaveGenProcessor::phaseIndex, 0.5f } })
    {
        auto* copy = new MidiParam (c.id, *lfo.getControlParameter (c.lfoIndex));
        addParam (copy);
        copy->setName (c.shownAs);
        if (c.defaultValue >= 0.0f)
            copy->getSharedValue()->getActiveProps().defaultValue = c.defaultValue;
    }

    lfo.generator.setWaveType (WaveGenerator::sine);
    if (lfo.enabledParam.getPlainValue() != 1.0f)
        lfo.enabledParam.setParamValue (1.0f);

    FilterDesign atDefaultRate = getDesignCopy();
    atDefaultRate.setParam (0, 44100.0);
    mailbox.post (atDefaultRate);
    createFilter (FilterType::lowPass);
    initParams();
}

AutoFilterProcessor::~AutoFilterProcessor()
{
    // Reactions of linked copies moved on other threads reach the mailbox: they end first.
    finishLoadSaveWorker();
}

//==============================================================================
void AutoFilterProcessor::createFilter (int type, int)
{
    const juce::ScopedLock sl (filterLock);
    filterType = type;

    if (type >= FilterType::lowPass && type <= FilterType::allPass)
    {
        const auto& spec = rbjSpec (type);
        FilterDesign design (spec);
        design.copyParamsFrom (getDesignCopy());
        if (sharedRate() != 0.0)
            design.setParam (0, sharedRate());

        // "Fc" takes Freq in Hz, "Q" takes Res (clamped); the other values stay as carried over.
        for (int i = 0; i < design.getNumParams(); ++i)
        {
            if (design.getParamKind (i) == FilterParamKind::frequency)
                design.setParam (i, getControlParameter (freqIndex)->getPlainValue());
            else if (design.getParamKind (i) == FilterParamKind::q)
                design.setParam (i, juce::jlimit (minQ, maxQ, getControlParameter (resIndex)->getPlainValue()));
        }

        auto next = std::make_unique<SmoothedFilter> (spec, 2, 0); // the block routine glides it
        next->setParams (design.getParams()); // a new design starts there at once, from silence
        mailbox.post (design);
        filter.publish (std::move (next));
    }
    sendChangeMessage();
}

FilterDesign AutoFilterProcessor::getDesignCopy() const
{
    return mailbox.snapshot (rbjSpec (FilterType::lowPass));
}

double AutoFilterProcessor::cutoffFor (double freqNormalised, double depth, double wave, double external) const
{
    const double u = 0.5 * external + (depth * wave * lfoSweep + freqNormalised);
    const auto* freq = const_cast<AutoFilterProcessor*> (this)->getControlParameter (freqIndex);
    return freq->convertFrom0to1 ((float) juce::jlimit (0.0, 1.0, u));
}

//==============================================================================
void AutoFilterProcessor::reset()
{
    resetPending = true;
}

void AutoFilterProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr)
        return;
    InternalPlugin::setPlayHead (newPlayHead);
    lfo.setPlayHead (newPlayHead);
    analyser.setPlayHead (newPlayHead);
}

void AutoFilterProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    resetPending = true;
    if (sampleRate != 0.0)
    {
        const juce::ScopedLock sl (filterLock);
        auto design = getDesignCopy();
        design.setParam (0, sampleRate);
        mailbox.post (design);
    }
    workBuffer.setSize (2, juce::jmax (initialWorkSize, blockSize));
    workBuffer.clear();
    analyser.prepareToPlay (sampleRate, workBuffer.getNumSamples());
    lfo.prepareToPlay (sampleRate, blockSize);
}

void AutoFilterProcessor::followTempo() noexcept
{
    const auto bpm = sharedData->playHead.getStoredPosition().getBpm();
    const double tempo = bpm.hasValue() ? *bpm : defaultTempo;
    if (tempo != lastTempo)
    {
        lfo.calculateAngleDelta();
        lastTempo = tempo;
    }
}

void AutoFilterProcessor::sweepCutoff (int numSamples) noexcept
{
    followTempo();

    // The sweep moves once per block, from the phase at its end; the design's glide smooths
    // between block values.
    auto& g = lfo.generator;
    g.moveAngleForward (numSamples);
    float a = g.angle;
    if (g.skew != 0.0f)
        a += g.skew * std::cos (a);
    a = std::fmod (a, twoPi);
    if (a < 0.0f)
        a += twoPi;
    const double wave = g.getValueAt (a);

    const auto* freq = getControlParameter (freqIndex);
    const auto* amp = getControlParameter (lfoAmpIndex);
    const double c = cutoffFor (freq->convertTo0to1 (freq->getPlainValue()), amp->convertTo0to1 (amp->getPlainValue()),
                                wave, externalModulation.load());
    if (std::abs ((double) lastCutoff - c) > (double) cutoffResolution)
    {
        lastCutoff = (float) c;
        mailbox.postParam (1, c);
    }
}

void AutoFilterProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    auto* f = filter.acquire();
    if (f == nullptr || sharedRate() == 0.0)
        return;

    if (f != running)
    {
        // A new design: it takes every value posted for it, and the block's cutoff again.
        running = f;
        seenVersion = 0;
        lastCutoff = 0.0f;
        glide.left = 0;
    }

    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();

    if (lfo.enabledParam.getPlainValue() != 0.0f)
        sweepCutoff (n);

    if (mailbox.collect (f->getSpec(), seenVersion, collected))
        glideTo (*f, collected);
    if (resetPending.exchange (false))
    {
        // A reset ends the glide at its target.
        if (glide.left > 0)
            stepGlide (*f, glide.left);
        f->reset();
    }

    if (n <= 0 || channels <= 0)
        return;
    for (int done = 0; done < n;)
    {
        const int count = juce::jmin (n - done, workBuffer.getNumSamples());
        filterChunk (*f, buffer, done, count, midi);
        done += count;
    }
}

void AutoFilterProcessor::filterChunk (SmoothedFilter& f, juce::AudioBuffer<float>& buffer, int start, int count,
                                       juce::MidiBuffer& midi) noexcept
{
    const bool stereo = buffer.getNumChannels() >= 2;
    workBuffer.copyFrom (0, 0, buffer, 0, start, count);
    if (stereo)
        workBuffer.copyFrom (1, 0, buffer, 1, start, count);
    else
        workBuffer.clear (1, 0, count); // keeps the unused channel's state quiet

    processGliding (f, workBuffer.getArrayOfWritePointers(), count);

    if (runAnalyser.load (std::memory_order_relaxed))
    {
        juce::AudioBuffer<float> chunk (workBuffer.getArrayOfWritePointers(), 2, 0, count);
        analyser.processBlock (chunk, midi);
    }

    buffer.copyFrom (0, start, workBuffer, 0, 0, count);
    if (stereo)
        buffer.copyFrom (1, start, workBuffer, 1, 0, count);
}

void AutoFilterProcessor::glideTo (SmoothedFilter& f, const FilterParamValues& values) noexcept
{
    const auto& design = f.getDesign();
    const FilterParamValues next = design.legalParams (values);
    glide.to = next;
    glide.left = 0;

    // Another rate or order cannot glide: it applies at once.
    for (int i = 0; i < design.getNumParams(); ++i)
    {
        const auto kind = design.getParamKind (i);
        if ((kind == FilterParamKind::order || kind == FilterParamKind::sampleRate) && next[(size_t) i] != design.getParam (i))
        {
            f.setParams (next);
            return;
        }
    }

    glide.from = design.getParams();
    if (glide.from == next)
        return;

    // The stride is the longest that keeps every value's step under its largest move, in whole
    // multiples of the finest. The finest is twice the smoothed filter's own step: each stretch
    // is a call of its own, whose state checks would cost more than the redesigns they save, and a
    // 24 dB move still steps by under a decibel.
    double steepest = 0.0; // largest moves per glide
    for (int i = 0; i < design.getNumParams(); ++i)
    {
        const double a = glide.from[(size_t) i], b = next[(size_t) i];
        glide.logRatio[(size_t) i] = 0.0;
        if (a == b)
            continue;
        if (design.getParamInfo (i).spread == FilterParamInfo::Spread::geometric && a > 0.0 && b > 0.0)
        {
            glide.logRatio[(size_t) i] = std::log (b / a);
            steepest = std::max (steepest, std::abs (glide.logRatio[(size_t) i]) / largestGeometricStep);
        }
        else
        {
            steepest = std::max (steepest, std::abs (b - a) / largestLinearStep);
        }
    }
    constexpr int finest = 2 * SmoothedFilter::glideStep;
    const double samplesPerMove = (double) glideSamples / std::max (1.0, steepest);
    glide.stride = juce::jlimit (finest, glideSamples, (int) samplesPerMove / finest * finest);
    glide.left = glideSamples;
}

void AutoFilterProcessor::stepGlide (SmoothedFilter& f, int samples) noexcept
{
    glide.left = std::max (0, glide.left - samples);
    if (glide.left == 0)
    {
        f.setParams (glide.to);
        return;
    }
    const double t = 1.0 - (double) glide.left / (double) glideSamples;
    FilterParamValues now = glide.to;
    for (int i = 0; i < f.getDesign().getNumParams(); ++i)
    {
        const double a = glide.from[(size_t) i], b = glide.to[(size_t) i], r = glide.logRatio[(size_t) i];
        now[(size_t) i] = a == b ? a : r != 0.0 ? a * std::exp (r * t) : a + (b - a) * t;
    }
    f.setParams (now);
}

void AutoFilterProcessor::processGliding (SmoothedFilter& f, float* const* channels, int count) noexcept
{
    if (glide.left <= 0)
    {
        f.process (count, channels);
        return;
    }

    // The filter silences a call whose state a non-finite sample spoilt; over several calls the
    // others would still sound, so such a stretch is silenced whole here, as one call would be.
    if (count > glide.stride && ! (BlockLevels::allFinite (channels[0], count) && BlockLevels::allFinite (channels[1], count)))
    {
        for (int c = 0; c < 2; ++c)
            std::fill (channels[c], channels[c] + count, 0.0f);
        stepGlide (f, count);
        f.reset();
        return;
    }

    for (int done = 0; done < count;)
    {
        // Each stretch runs with the design at its end, as the smoothed filter's own glide does;
        // past the glide's end the target holds for the rest.
        int stretch = std::min (count - done, glide.stride);
        if (glide.left <= stretch)
            stretch = count - done;
        stepGlide (f, stretch);
        float* part[2] = { channels[0] + done, channels[1] + done };
        f.process (stretch, part);
        done += stretch;
    }
}

//==============================================================================
void AutoFilterProcessor::parameterValueChanged (int index, float normalisedValue)
{
    if (index == -1)
    {
        sendChangeMessage();
        return;
    }
    InternalPlugin::parameterValueChanged (index, normalisedValue);

    if (index == resIndex)
    {
        // Res reaches whatever position 2 is (Q, bandwidth or gain) through its kind's mapping.
        const auto* spec = mailbox.getSpec();
        if (spec != nullptr && spec->numParams > 2)
            mailbox.postParam (2, (float) filterParamInfo (spec->kinds[2]).toNativeValue (normalisedValue));
    }
    else if (index == freqIndex)
    {
        const float hz = getControlParameter (freqIndex)->getPlainValue();
        if (hz == 0.0f)
            return;
        mailbox.postParam (1, hz);
    }
    sendChangeMessage();
}

//==============================================================================
void AutoFilterProcessor::saveScene (juce::ValueTree tree)
{
    tree.setProperty ("filterType", filterType.load(), nullptr);
    lfo.saveToTree (tree);
}

void AutoFilterProcessor::loadScene (juce::ValueTree tree)
{
    createFilter ((int) tree.getProperty ("filterType", FilterType::lowPass));
    // The LFO shares "LFO Freq", "LFO Amp", "LFO Warp" and "LFO Phase" with this unit: it loads
    // here, inside this load, so that no load of its own lands after a set made once this
    // one has returned.
    lfo.loadFromTree (tree);
    sendChangeMessage();
}

juce::Component* AutoFilterProcessor::createNativeUI()
{
    return new AutoFilterUI (this);
}
