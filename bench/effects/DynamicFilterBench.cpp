// The dynamic filter per 128-sample stereo block at 48 kHz for a low-pass (two-pole for the
// custom family) of each design family at order 2, still and with Fc moving every block; and the
// parametric equaliser likewise. Through the unit frame, as a share of the block's real-time
// budget (2667 µs).
#include "UnitBlockBench.h"

#include "effects/dynamics/DynFilterProcessor.h"
#include "effects/filters/ParametricEQProcessor.h"

namespace
{
/** Fc for a block: alternately 200 Hz and 5 kHz. */
double sweptFrequency (long block) { return block % 2 == 0 ? 200.0 : 5000.0; }

/** Arg 0: family (1..8); arg 1: Fc moves every block. */
void BM_DynamicFilterBlock (benchmark::State& state)
{
    DynFilterProcessor unit;
    unit.runAnalyser = false;
    unit.prepareToPlay (unitbench::rate, unitbench::blockSize);
    unit.selectDesign ((int) state.range (0), 1);
    unit.setDesignParam (FilterParamKind::order, 2.0);
    const bool moving = state.range (1) != 0;
    state.SetLabel (unit.getDesign().getSpec().name);
    unitbench::runNoiseBlocks (state, unit, [&] (long block) {
        if (moving)
            unit.setDesignParam (FilterParamKind::frequency, sweptFrequency (block));
    });
}
BENCHMARK (BM_DynamicFilterBlock)->ArgsProduct ({ { 1, 2, 3, 4, 5, 6, 7, 8 }, { 0, 1 } });

/** Arg: every band's Fc moves every block. */
void BM_ParametricEQBlock (benchmark::State& state)
{
    ParametricEQProcessor eq;
    const bool moving = state.range (0) != 0;
    unitbench::runNoiseBlocks (state, eq, [&] (long block) {
        if (moving)
            for (int b = 0; b < ParametricEQProcessor::numBands; ++b)
                eq.getBand (b).setDesignParam (FilterParamKind::frequency, sweptFrequency (block + b));
    });
}
BENCHMARK (BM_ParametricEQBlock)->Arg (0)->Arg (1);
} // namespace
