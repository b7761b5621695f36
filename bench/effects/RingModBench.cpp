// The ring modulator per 128-sample stereo block at 48 kHz through the unit frame, as a share of
// the block's real-time budget. Its anchors run in the same program: the tremolo's plain loop
// (sections off) and the chorus, flanger and auto filter blocks, whose sum anchors all sections
// on. Then the circle scope's paint at 600 x 600.
#include "PaintBench.h"
#include "UnitBlockBench.h"

#include "effects/modulation/CircleScope.h"
#include "effects/modulation/RingMod.h"

#include <benchmark/benchmark.h>


namespace
{
/** Args: 0 sections off, 1 all three sections on. */
void BM_RingModBlock (benchmark::State& state)
{
    RingModProcessor ring;
    if (state.range (0) == 1)
        for (int i : { RingModProcessor::flangerEnableIndex, RingModProcessor::chorusEnableIndex, RingModProcessor::filterEnableIndex })
            ring.getControlParameter (i)->setParamValue (1.0f);
    unitbench::runAtTempo (state, ring);
}
BENCHMARK (BM_RingModBlock)->Arg (0)->Arg (1)->ArgName ("sections");

/** One paint of the 600 x 600 circle scope with the 120 values a 40 ms frame at 48 kHz queues. */
void BM_CircleScopePaint (benchmark::State& state)
{
    LockFreeQueue queue;
    queue.setTotalSize (RingModProcessor::scopeQueueSize);
    CircleScope scope (queue);
    scope.stopTimer();
    scope.setSize (600, 600);
    juce::Random random (5);
    paintbench::timeFrames (state, scope, [&]
    {
        for (int i = 0; i < 120; ++i)
            queue.push (random.nextFloat() - 0.5f);
    }, [] {});
}
BENCHMARK (BM_CircleScopePaint)->Unit (benchmark::kMillisecond);
} // namespace
