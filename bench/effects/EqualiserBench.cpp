// The graphic equaliser and the crossover band equaliser per 128-sample stereo block at 48 kHz,
// through the unit frame, as a share of the block's real-time budget (2667 µs). The yardstick for
// the graphic equaliser's 120 sections is the layer's section, BM_LayerBiquad in FilterBench.cpp.
#include "UnitBlockBench.h"

#include "effects/filters/GraphicEQProcessor.h"
#include "effects/filters/MultiBandEQProcessor.h"

namespace
{
/** Graphic equaliser; arg 1 puts every other band at -100 dB (skipped). */
void BM_GraphicEQBlock (benchmark::State& state)
{
    GraphicEQProcessor eq;
    if (state.range (0) != 0)
        for (int k = 0; k < GraphicEQProcessor::numBands; k += 2)
            eq.getControlParameter (GraphicEQProcessor::firstBandIndex + k)->setParamValue (GraphicEQProcessor::minGainDb);
    unitbench::runNoiseBlocks (state, eq, [] (long) {});
}
BENCHMARK (BM_GraphicEQBlock)->Arg (0)->Arg (1);

/** Crossover band equaliser with one band gain moving every block (the curve is redrawn). */
void BM_MultiBandEQBlockGainMoving (benchmark::State& state)
{
    MultiBandEQProcessor eq;
    auto* mid = eq.getControlParameter (MultiBandEQProcessor::midIndex);
    unitbench::runNoiseBlocks (state, eq, [mid] (long block) { mid->setParamValue (block % 2 == 0 ? -12.0f : 3.0f); });
}
BENCHMARK (BM_MultiBandEQBlockGainMoving);
} // namespace
