/*
 * Turns each block into a fixed mix of the input and a filtered, reverberated and delayed copy of
 * it. Changes to the room's parameters go through storeSetting into atomics and raise
 * settingsMoved; processBlock_internal hands them over before it runs audio. It then cuts the
 * block into pieces for processPiece, which works on a copy so that the input is still there for
 * mixChannel. prepareToPlay_internal has to come first, as blocks pass unchanged until the ring
 * has a length.
 */
#include "effects/modulation/Reverb.h"

#include "effects/EmbeddedUnit.h"

#include "effects/modulation/ModulatedDelay.h"
#include "effects/modulation/ModulationParams.h"
#include "effects/modulation/Reverb_Editor.h"
#include "framework/BlockLevels.h"

#include <cmath>

namespace
{
/** Puts 15 ms at the middle of the pre-delay's travel. */
const float preDelaySkew = std::log (0.5f) / std::log (15.0f / ReverbProcessor::maxPreDelayMs);
constexpr float preDelayDefault = 0.2f;

/** out = dryShare x out (+ wetShare x wet when there is a wet channel), checking the result on
    the way: one pass instead of a scale, a scaled add and a scan. False when a result is not
    finite. */
bool mixChannel (float* out, const float* wet, int n) noexcept
{
    constexpr float dry = ReverbProcessor::dryShare, gain = ReverbProcessor::wetShare;
    int i = 0;
    bool finite = true;
#if ROND_BLOCK_LEVELS_SSE2
    // A float is not finite exactly when its exponent bits are all set.
    const __m128i exponent = _mm_set1_epi32 (0x7f800000);
    const __m128 dryV = _mm_set1_ps (dry), gainV = _mm_set1_ps (gain);
    __m128i bad = _mm_setzero_si128();
    const auto keep = [&] (int at, __m128 v)
    {
        _mm_storeu_ps (out + at, v);
        bad = _mm_or_si128 (bad, _mm_cmpeq_epi32 (_mm_and_si128 (_mm_castps_si128 (v), exponent), exponent));
    };
    if (wet != nullptr)
        for (; i + 4 <= n; i += 4)
            keep (i, _mm_add_ps (_mm_mul_ps (_mm_loadu_ps (out + i), dryV), _mm_mul_ps (_mm_loadu_ps (wet + i), gainV)));
    else
        for (; i + 4 <= n; i += 4)
            keep (i, _mm_mul_ps (_mm_loadu_ps (out + i), dryV));
    finite = _mm_movemask_epi8 (bad) == 0;
#endif
    // Takes the 0 to 3 samples the vectors leave, for n = 10 the last two, or the whole channel
    // without SSE2.
    for (; i < n; ++i)
    {
        float v = out[i] * dry;
        if (wet != nullptr)
            v += wet[i] * gain;
        out[i] = v;
        finite = finite && std::isfinite (v);
    }
    return finite;
}
} // namespace

ReverbProcessor::ReverbProcessor()
    : InternalPlugin (stereoEffectBuses())
{
    pluginType = typeCode;
    if (enabledParam.getPlainValue() != 0.0f)
        enabledParam.setParamValue (0.0f);
    inputFilter.loadDefaultPresetOnStart = false;

    // The order of adding has to match ParamIndex, since parameters are fetched by those indices
    // later.
    addParam (new MidiParam ("Mix", mixParam));
    auto* preDelay = ModulationParams::addRanged (*this, "PreDelay", 0.0f, maxPreDelayMs, "ms", 0.0f);
    auto& props = preDelay->pvo->getActiveProps();
    props.fullRange.skew = props.currentRange.skew = preDelaySkew;
    // A symmetric skew would put the centre of the range, 100 ms, at mid travel instead of 15 ms.
    props.fullRange.symmetricSkew = false;
    props.defaultValue = preDelayDefault;
    for (const char* id : { "Size", "Damping", "Width" })
    {
        auto* p = ModulationParams::addRanged (*this, id, 0.0f, 100.0f, "%", 50.0f);
        p->pvo->getActiveProps().defaultValue = 0.5f;
    }
    ModulationParams::addRanged (*this, "Freeze", 0.0f, 1.0f, {}, 0.0f);

    // The initial values count as changes, like any later one.
    for (int i = sizeIndex; i <= freezeIndex; ++i)
        storeSetting (i);

    initParams();
}

ReverbProcessor::~ReverbProcessor()
{
    finishLoadSaveWorker();
    inputFilter.finishLoadSaveWorker();
}

void ReverbProcessor::setPlayHead (juce::AudioPlayHead* head)
{
    if (head == nullptr)
        return;
    InternalPlugin::setPlayHead (head);
    inputFilter.setPlayHead (head);
}

void ReverbProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    // At least 1, because processBlock_internal advances by this amount and would never finish
    // with 0.
    pieceCapacity = juce::jmax (1, blockSize);
    rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    setPlayConfigDetails (2, 2, rate, pieceCapacity);

    inputFilter.loadDefaultPresetOnStart = false;
    inputFilter.prepareToPlay (rate, pieceCapacity);

    ring.prepare (rate, pieceCapacity, ringSeconds, maxPreDelayMs);
    if (work.getNumSamples() != pieceCapacity)
        work.setSize (2, pieceCapacity);
    work.clear();

    // Settings first: setting the rate then lands every smoothed value on its target at once.
    reverb.setParameters (pendingSettings());
    settingsMoved = false;
    reverb.setSampleRate (rate);
    reverb.reset();
}

juce::Reverb::Parameters ReverbProcessor::pendingSettings() const noexcept
{
    juce::Reverb::Parameters p;
    p.roomSize = roomSize.load();
    p.damping = damping.load();
    p.width = width.load();
    p.freezeMode = freezeMode.load();
    // The room gives only its wet signal; mixChannel adds the input later, undelayed and at
    // dryShare.
    p.wetLevel = 1.0f;
    p.dryLevel = 0.0f;
    return p;
}

void ReverbProcessor::storeSetting (int index) noexcept
{
    auto* p = getControlParameter (index);
    if (p == nullptr)
        return;
    const float v = p->getPlainValue();
    // Percent to 0 .. 1: 70 becomes 0.7, 130 is held at 1, and NaN or infinity becomes 0.5.
    const float share = std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v / 100.0f) : 0.5f;
    switch (index)
    {
        case sizeIndex: roomSize = share; break;
        case dampingIndex: damping = share; break;
        case widthIndex: width = share; break;
        case freezeIndex: freezeMode = std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : 0.0f; break;
        default: return;
    }
    // Raised after the value is stored: the other way round, a block could clear the flag, read
    // the old value and miss the change.
    settingsMoved = true;
}

void ReverbProcessor::parameterValueChanged (int index, float)
{
    if (index >= sizeIndex && index <= freezeIndex)
        storeSetting (index);
}

void ReverbProcessor::resetState() noexcept
{
    reverb.reset();
    ring.clear();
    work.clear();
    inputFilter.reset();
}

void ReverbProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();
    if (n == 0 || buffer.getNumChannels() == 0 || ring.length() == 0)
        return;

    // The flag is cleared before the settings are read, so a change arriving meanwhile raises it
    // again for the next block.
    if (settingsMoved.exchange (false))
        reverb.setParameters (pendingSettings());

    // Checked before the filter and the room see the input: a NaN would keep circulating in the
    // room's feedback.
    if (! isBlockFinite (buffer, 0, n))
    {
        buffer.clear();
        resetState();
        return;
    }

    bool finite = true;
    // processPiece stands left of &&, so the remaining pieces still run after a bad one. With 1000
    // samples and a capacity of 512 the pieces are 512 and 488.
    for (int start = 0; start < n; start += pieceCapacity)
        finite = processPiece (buffer, start, juce::jmin (pieceCapacity, n - start), midi) && finite;

    if (! finite)
    {
        buffer.clear();
        resetState();
    }
}

bool ReverbProcessor::processPiece (juce::AudioBuffer<float>& buffer, int start, int n, juce::MidiBuffer& midi) noexcept
{
    const int channels = buffer.getNumChannels();
    // A mono block feeds both sides of the room alike.
    for (int c = 0; c < 2; ++c)
        work.copyFrom (c, 0, buffer, juce::jmin (c, channels - 1), start, n);

    // A view onto work, limited to n so that a short last piece does not drag in samples left from
    // an earlier one.
    juce::AudioBuffer<float> piece (work.getArrayOfWritePointers(), 2, 0, n);
    processEmbeddedUnit (inputFilter, piece, midi);
    reverb.processStereo (piece.getWritePointer (0), piece.getWritePointer (1), n);

    const float delayMs = getControlParameter (preDelayIndex)->getPlainValue();
    // 15 ms at 44100 Hz is 661.5 samples; the ring truncates the read position, which makes it
    // 662.
    ring.process (piece, (float) ((double) delayMs * rate / 1000.0));

    bool finite = true;
    // Channels past the second have no wet signal and are just scaled by dryShare.
    for (int c = 0; c < channels; ++c)
        finite = mixChannel (buffer.getWritePointer (c, start), c < 2 ? piece.getReadPointer (c) : nullptr, n) && finite;
    return finite;
}

juce::Component* ReverbProcessor::createNativeUI()
{
    return new Reverb_Editor (this);
}
