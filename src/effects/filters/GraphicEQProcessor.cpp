#include "effects/filters/GraphicEQProcessor.h"

#include "effects/filters/GraphicEQUI.h"
#include "effects/filters/MemberBlocks.h"
#include "params/ParamShaping.h"

#include <cmath>

namespace
{
/** Gain changes glide over 10 ms so that drawn curves do not click. */
constexpr double rampSeconds = 0.01;
/** Work buffers hold at least this many samples, so tiny prepared blocks do not make longer
    blocks run in tiny pieces. */
constexpr int minPieceSamples = 256;
/** Below this Q the damping is held at its ceiling (a Q of 0 would divide by zero). */
constexpr float smallestQ = 0.01f;
constexpr float highestDamping = 100.0f;
} // namespace

GraphicEQProcessor::GraphicEQProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = typeCode;

    addParam (new MidiParam (mixParam));
    mixParam.getSharedValue()->getActiveProps().defaultValue = 1.0f;
    mixParam.setParamValue (mixParam.getSharedValue()->getFullRange().end);

    shapeParam (*addParam (new MidiParam ("Q", juce::NormalisableRange<float> (0.0f, 1.0f))),
                minQ, maxQ, initialQ, {}, midTravelQ);

    for (int k = 0; k < numBands; ++k)
    {
        const juce::String hz ((int) bandFrequency (k));
        auto* gain = addParam (new MidiParam (juce::String (k) + "Band " + hz, juce::NormalisableRange<float> (0.0f, 1.0f)));
        shapeParam (*gain, minGainDb, maxGainDb, 0.0f, "dB", 0.0f);
        // Presets and scenes store the bands under these keys.
        gain->setId ("test" + juce::String (k));
        gain->setName ("Freq " + hz);
    }

    initParams();
}

GraphicEQProcessor::~GraphicEQProcessor()
{
    finishLoadSaveWorker();
}

//==============================================================================
float GraphicEQProcessor::bandFrequency (int k) noexcept
{
    return 700.0f * (std::pow (10.0f, ((float) k / (float) numBands * 3785.165f + 31.748415f) / 2595.0f) - 1.0f);
}

float GraphicEQProcessor::dampingFor (float q) noexcept
{
    if (! std::isfinite (q))
        return CrossoverSections::butterworthDamping;
    return q < smallestQ ? highestDamping : 1.0f / std::min (q, maxQ);
}

float GraphicEQProcessor::bandGainFor (float db) noexcept
{
    if (! std::isfinite (db))
        return 1.0f;
    return db > minGainDb ? std::pow (10.0f, db * 0.05f) : 0.0f;
}

float GraphicEQProcessor::currentQ() noexcept
{
    const auto* q = getControlParameter (qIndex);
    return q != nullptr ? q->getPlainValue() : 0.0f;
}

void GraphicEQProcessor::designCrossovers (CrossoverSet& set, int sampleRate, float q) noexcept
{
    // A section that passes everything, and one that passes nothing.
    const auto open = CrossoverSections::Section::identity();
    auto closed = open;
    closed.b0 = 0.0;

    set.sampleRate = sampleRate;
    const float d = dampingFor (q);
    const double top = CrossoverSections::maxCrossoverShare * sampleRate;
    for (int c = 0; c < numCrossovers; ++c)
    {
        const float fc = bandFrequency (c);
        // Held below the top instead, the crossovers the rate cannot carry would pile up there.
        if (sampleRate > 0 && fc >= top)
        {
            set.lowPass[(size_t) c] = open;
            set.highPass[(size_t) c] = closed;
            continue;
        }
        set.lowPass[(size_t) c] = CrossoverSections::lowPass (sampleRate, fc, d);
        set.highPass[(size_t) c] = CrossoverSections::highPass (sampleRate, fc, d);
    }
}

void GraphicEQProcessor::installCrossovers (const CrossoverSet& set)
{
    for (int c = 0; c < numCrossovers; ++c)
        bank.setCrossover (c, set.lowPass[(size_t) c], set.highPass[(size_t) c]);
}

//==============================================================================
juce::Component* GraphicEQProcessor::createNativeUI()
{
    return new GraphicEQUI (*this);
}

void GraphicEQProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr)
        return;
    InternalPlugin::setPlayHead (newPlayHead);
    analyser.setPlayHead (newPlayHead);
}

void GraphicEQProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    const int rate = (int) sampleRate;
    integerRate = rate;

    // A Q moved from here on is designed again by the next block.
    qMoved = false;
    designCrossovers (crossovers, rate, currentQ());
    installCrossovers (crossovers);

    const int piece = juce::jmax (blockSize, minPieceSamples);
    bank.prepare (piece, (int) std::floor (rate * rampSeconds));
    analyser.prepareToPlay (sampleRate, piece);
}

void GraphicEQProcessor::parameterValueChanged (int index, float value)
{
    InternalPlugin::parameterValueChanged (index, value);
    if (index == qIndex)
        qMoved = true;
}

void GraphicEQProcessor::followMovedQ() noexcept
{
    const int rate = integerRate.load();
    if (! qMoved.exchange (false) || rate <= 0)
        return;
    designCrossovers (crossovers, rate, currentQ());
    // Every slot holds a filter since the first prepare: this only copies coefficients.
    installCrossovers (crossovers);
}

void GraphicEQProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    followMovedQ();

    std::array<float, numBands> targets {};
    for (int k = 0; k < numBands; ++k)
    {
        const auto* p = getControlParameter (firstBandIndex + k);
        targets[(size_t) k] = p != nullptr ? bandGainFor (p->getPlainValue()) : 1.0f;
    }

    bank.process (buffer, targets.data(), true);

    // The analyser's frame clears what it runs on when it has no play head.
    if (analyser.getPlayHead() != nullptr)
        processMemberInPieces (analyser, buffer, midi, juce::jmax (1, analyser.getBlockSize()));
}
