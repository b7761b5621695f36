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
#include <memory>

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
} // namespace
