#include "effects/GainProcessor.h"
#include "framework/InternalPlugin.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchBlock = 128;
constexpr double budgetSeconds = benchBlock / benchRate;
/** A master's first settings load reads a small file; far longer means it is stuck. */
constexpr int settingsLoadTimeoutMs = 5000;

struct BenchPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return PositionInfo {}; }
};

/** A unit with the frame only: 16 registered parameters and no processing of its own. */
class FrameOnlyUnit : public InternalPlugin
{
public:
    FrameOnlyUnit()
        : InternalPlugin (BusesProperties()
                              .withInput ("In", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
        for (int i = 0; i < 16; ++i)
            addParam (new MidiParam ("P" + juce::String (i), juce::NormalisableRange<float> (0.0f, 1.0f)));
        initParams();
    }

    void prepareToPlay_internal (double, int) override {}
    void processBlock_internal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::Component* createNativeUI() override { return nullptr; }
};

void runBlocks (benchmark::State& state, InternalPlugin& unit)
{
    BenchPlayHead playHead;
    unit.prepareToPlay (benchRate, benchBlock);
    unit.setPlayHead (&playHead);

    juce::AudioBuffer<float> buffer (2, benchBlock);
    juce::MidiBuffer midi;
    juce::Random random (7);

    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < benchBlock; ++i)
                buffer.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);

        unit.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    // Per cent of the real-time budget of one block (CPU time over iterations x block duration).
    state.counters["rt_percent"] = benchmark::Counter ((double) state.iterations() * budgetSeconds / 100.0,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_UnitFrame16Params (benchmark::State& state)
{
    FrameOnlyUnit unit;
    runBlocks (state, unit);
}
BENCHMARK (BM_UnitFrame16Params);

void BM_UnitFrame16ParamsMaster (benchmark::State& state)
{
    FrameOnlyUnit unit;
    unit.loadDefaultPresetOnStart = false;
    unit.setAsMasterProcessor();
    // Measured once the first settings load has applied: while a load runs, blocks only clear the output.
    if (! unit.waitForLoadSaveIdle (settingsLoadTimeoutMs))
        return state.SkipWithError ("the master's settings load did not finish");
    runBlocks (state, unit);
}
BENCHMARK (BM_UnitFrame16ParamsMaster);

void BM_GainEffect (benchmark::State& state)
{
    std::unique_ptr<InternalPlugin> gain (InternalPlugin::CreatePluginInstance (GainProcessor::typeCode));
    gain->getControlParameter (0)->setParamValue (-6.0f);
    runBlocks (state, *gain);
}
BENCHMARK (BM_GainEffect);
} // namespace
