#include "effects/filters/MultiBandEQProcessor.h"

#include "effects/filters/MemberBlocks.h"
#include "effects/filters/MultiBandEQ_UI.h"
#include "params/ParamShaping.h"
#include "params/ParameterRanges.h"

#include <cmath>

namespace
{
/** Gain changes glide over 10 ms so that moves do not click. */
constexpr double rampSeconds = 0.01;
/** Shortest time between two drawings of the response curve while gains move. */
constexpr double curveIntervalSeconds = 1.0 / 60.0;
/** Work buffers hold at least this many samples, so tiny prepared blocks do not make longer
    blocks run in tiny pieces. */
constexpr int minPieceSamples = 256;
/** Share of each band's running sum a curve point keeps: the curve's own scale. */
constexpr double curveBandWeight = 0.25;
constexpr float initialFreqLo = 200.0f, initialFreqHi = 8000.0f;

const char* const bandNames[] { "Low", "Mid", "Mid Hi", "Hi" };
} // namespace

MultiBandEQProcessor::MultiBandEQProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = typeCode;

    addParam (new MidiParam (mixParam));
    for (const char* name : bandNames)
        shapeParam (*addParam (new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f))), minGainDb, maxGainDb, 0.0f, "dB", 0.0f);

    // Stored, learnable and automatable like the rest, but the crossovers are fixed: neither
    // the sound nor the curve reads them.
    shapeParam (*addParam (new MidiParam ("Freq Lo", AudioSpectrumMel)), 20.0f, 20000.0f, initialFreqLo, "Hz");
    shapeParam (*addParam (new MidiParam ("Freq Hi", AudioSpectrumMel)), 20.0f, 20000.0f, initialFreqHi, "Hz");

    initParams();
}

MultiBandEQProcessor::~MultiBandEQProcessor()
{
    finishLoadSaveWorker();
}

juce::Component* MultiBandEQProcessor::createNativeUI()
{
    return new MultiBandEQ_UI (*this);
}

void MultiBandEQProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr)
        return;
    InternalPlugin::setPlayHead (newPlayHead);
    analyser.setPlayHead (newPlayHead);
}

float MultiBandEQProcessor::bandGainFor (float db) noexcept
{
    if (! std::isfinite (db))
        return 1.0f;
    return db > silentDb ? std::pow (10.0f, db * 0.05f) : 0.0f;
}

float MultiBandEQProcessor::curveFrequency (int point) noexcept
{
    return 700.0f * (std::pow (10.0f, ((float) point / (float) curvePoints * 3785.165f + 31.748415f) / 2595.0f) - 1.0f);
}

void MultiBandEQProcessor::buildCrossovers (double sampleRate)
{
    for (int c = 0; c < numCrossovers; ++c)
    {
        const float fc = crossoverFrequencies[(size_t) c];
        bank.replaceCrossover (c,
                               CrossoverSections::lowPass (sampleRate, fc, CrossoverSections::butterworthDamping),
                               CrossoverSections::highPass (sampleRate, fc, CrossoverSections::butterworthDamping));
    }

    const double nyquist = 0.5 * sampleRate;
    for (int k = 0; k < curvePoints; ++k)
    {
        const double f = std::min ((double) curveFrequency (k), nyquist);
        for (int b = 0; b < numBands; ++b)
        {
            double m = 0.0;
            for (int slot : { (int) CrossoverBand::lowPassLeft, (int) CrossoverBand::highPassLeft })
                if (const auto* filter = bank.getBand (b).getFilter (slot))
                    m += std::abs (filter->response (f / sampleRate));
            bandMagnitudes[(size_t) k][(size_t) b] = m;
        }
    }
}

void MultiBandEQProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    preparedRate = sampleRate;
    buildCrossovers (sampleRate);

    const int piece = juce::jmax (blockSize, minPieceSamples);
    bank.prepare (piece, (int) std::floor (sampleRate * rampSeconds));
    curveIntervalSamples = (int) (sampleRate * curveIntervalSeconds);
    samplesSinceCurve = 0;
    refreshReponseCurve();
    analyser.prepareToPlay (sampleRate, piece);
}

bool MultiBandEQProcessor::readTargets (std::array<float, numBands>& targets) noexcept
{
    bool moved = false;
    for (int b = 0; b < numBands; ++b)
    {
        const auto* p = getControlParameter (lowIndex + b);
        targets[(size_t) b] = p != nullptr ? bandGainFor (p->getPlainValue()) : 1.0f;
        moved = moved || ! LinearRamp::approximatelyEqual (targets[(size_t) b], bank.getBand (b).gain.target);
    }
    return moved;
}

void MultiBandEQProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    std::array<float, numBands> targets {};
    const bool moved = readTargets (targets);

    // The curve follows a ramp to its end, not just the block that started it.
    bool ramping = false;
    for (int b = 0; b < numBands; ++b)
        ramping = ramping || bank.getBand (b).gain.isRamping();

    bank.process (buffer, targets.data(), false);

    // A gain automated every block would redraw the curve every block, costing more than the
    // bands themselves: while gains keep moving it is drawn at the editor's pace, and always
    // once they come to rest.
    samplesSinceCurve += buffer.getNumSamples();
    bool stillRamping = false;
    for (int b = 0; b < numBands; ++b)
        stillRamping = stillRamping || bank.getBand (b).gain.isRamping();
    if ((moved || ramping) && (! stillRamping || samplesSinceCurve >= curveIntervalSamples))
    {
        refreshReponseCurve();
        samplesSinceCurve = 0;
    }

    // The analyser's frame clears what it runs on when it has no play head.
    if (analyser.getPlayHead() != nullptr)
        processMemberInPieces (analyser, buffer, midi, juce::jmax (1, analyser.getBlockSize()));
}

void MultiBandEQProcessor::refreshReponseCurve() noexcept
{
    if (! (preparedRate > 0.0))
        return;

    std::array<float, curvePoints> curve {};
    for (int k = 0; k < curvePoints; ++k)
    {
        double m = 0.0, point = 0.0;
        for (int b = 0; b < numBands; ++b)
        {
            m += bandMagnitudes[(size_t) k][(size_t) b];
            m *= (double) bank.getBand (b).gain.current * curveBandWeight;
            point += m;
        }
        curve[(size_t) k] = (float) point;
    }
    responseCurve.publish (curve.data(), curvePoints);
}
