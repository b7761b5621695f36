// The cost of a control moved every block, against the same effect with its controls still: each
// effect whose controls reach its sound through its parameter reaction runs 128-sample stereo
// noise blocks at 48 kHz on a thread standing in for the host's audio thread. The move (a host
// automation write, `updateValue`) is made on that thread before each block and timed with it.
#include "UnitBlockBench.h"

#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/DynFilterProcessor.h"
#include "effects/dynamics/MBandCompressorProcessor.h"
#include "effects/filters/AutoFilter.h"
#include "effects/filters/GraphicEQProcessor.h"
#include "effects/filters/MultiBandEQProcessor.h"
#include "effects/filters/ParametricEQProcessor.h"

#include <array>
#include <chrono>
#include <memory>
#include <thread>

namespace
{
struct MovedControl
{
    const char* what;
    int typeCode;
    int index;
    float from, to; // normalised positions, alternated block by block
};

const std::array<MovedControl, 10> controls { {
    { "auto filter Freq", AutoFilterProcessor::typeCode, AutoFilterProcessor::freqIndex, 0.2f, 0.8f },
    { "auto filter Res", AutoFilterProcessor::typeCode, AutoFilterProcessor::resIndex, 0.1f, 0.9f },
    { "dynamic filter Freq", DynFilterProcessor::typeCode, DynFilterProcessor::freqIndex, 0.2f, 0.8f },
    { "parametric EQ band Freq", ParametricEQProcessor::typeCode, 3, 0.1f, 0.9f },
    { "graphic EQ Q", GraphicEQProcessor::typeCode, GraphicEQProcessor::qIndex, 0.05f, 0.95f },
    { "graphic EQ band gain", GraphicEQProcessor::typeCode, GraphicEQProcessor::firstBandIndex + 15, 0.2f, 0.9f },
    { "band EQ gain", MultiBandEQProcessor::typeCode, MultiBandEQProcessor::lowIndex, 0.2f, 0.8f },
    { "compressor Threshold", CompressorProcessor::typeCode, CompressorProcessor::thresholdIndex, 0.9f, 0.1f },
    { "multiband compressor Lo Threshold", MBandCompressorProcessor::typeCode, MBandCompressorProcessor::loThresholdIndex, 0.9f, 0.1f },
    { "limiter Threshold", 16, 1, 0.9f, 0.1f },
} };

/** Arg 0: the control (row of `controls`); arg 1: 1 moves it every block, 0 leaves it still. */
void BM_ControlMoveBlock (benchmark::State& state)
{
    const auto& c = controls[(size_t) state.range (0)];
    std::unique_ptr<InternalPlugin> unit (InternalPlugin::CreatePluginInstance (c.typeCode));
    auto* param = unit->getControlParameter (c.index);
    param->updateValue (c.from, true, 0.0);
    const bool moving = state.range (1) != 0;
    state.SetLabel (c.what);
    unitbench::runBlocksMovedOnAudioThread (state, *unit, [&] (long block) {
        if (moving)
            param->updateValue (block % 2 == 0 ? c.to : c.from, true, 0.0);
    });
}
BENCHMARK (BM_ControlMoveBlock)->ArgsProduct ({ benchmark::CreateDenseRange (0, (int) controls.size() - 1, 1), { 0, 1 } });

/** The same comparison made in pairs: two units of a row run side by side on the stand-in audio
    thread, one with its control still and one with it moved before every block, their blocks
    taken in turn (the order swapped every pair). Both meet the machine in the same state, so a
    spell of load that would fall on one of two separate runs falls on both halves alike;
    "moving_over_still" is the ratio of their mean blocks. */
void BM_ControlMovePaired (benchmark::State& state)
{
    const auto& c = controls[(size_t) state.range (0)];
    std::unique_ptr<InternalPlugin> still (InternalPlugin::CreatePluginInstance (c.typeCode));
    std::unique_ptr<InternalPlugin> moving (InternalPlugin::CreatePluginInstance (c.typeCode));
    auto* stillParam = still->getControlParameter (c.index);
    auto* movingParam = moving->getControlParameter (c.index);
    stillParam->updateValue (c.from, true, 0.0);
    movingParam->updateValue (c.from, true, 0.0);
    state.SetLabel (c.what);

    unitbench::PlayHead playHead;
    for (auto* unit : { still.get(), moving.get() })
    {
        unit->prepareToPlay (unitbench::rate, unitbench::blockSize);
        unit->setPlayHead (&playHead);
    }

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, unitbench::blockSize);
        juce::MidiBuffer midi;
        juce::Random random (7);
        double stillTotal = 0.0, movingTotal = 0.0;
        long block = 0;
        auto timeBlock = [&] (InternalPlugin& unit, MidiParam* moved) {
            unitbench::fillNoise (buffer, random);
            const auto start = std::chrono::steady_clock::now();
            if (moved != nullptr)
                moved->updateValue (block % 2 == 0 ? c.to : c.from, true, 0.0);
            unit.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        };
        for (auto _ : state)
        {
            if (block % 2 == 0)
            {
                stillTotal += timeBlock (*still, nullptr);
                movingTotal += timeBlock (*moving, movingParam);
            }
            else
            {
                movingTotal += timeBlock (*moving, movingParam);
                stillTotal += timeBlock (*still, nullptr);
            }
            ++block;
        }
        if (block > 0 && stillTotal > 0.0)
        {
            const double budget = unitbench::blockSize / unitbench::rate;
            state.counters["still_budget_%"] = 100.0 * stillTotal / (double) block / budget;
            state.counters["moving_budget_%"] = 100.0 * movingTotal / (double) block / budget;
            state.counters["moving_over_still"] = movingTotal / stillTotal;
        }
    });
    audio.join();
}
BENCHMARK (BM_ControlMovePaired)->DenseRange (0, (int) controls.size() - 1, 1);
} // namespace
