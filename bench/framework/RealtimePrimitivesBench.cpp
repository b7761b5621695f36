// Per-block cost of the shared primitives the audio thread touches.

#include "framework/CustomPlayHead.h"
#include "realtime/LockFreeQueue.h"
#include "framework/MidiHistory.h"
#include "realtime/RealtimeHandover.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
// One 512-sample block pushed value by value, then drained by the display side.
void BM_LockFreeQueuePushBlock (benchmark::State& state)
{
    LockFreeQueue q;
    std::vector<float> out (512);
    for (auto _ : state)
    {
        // 511 values go in per round while the read below has room for 512, so its buffer can take
        // the whole round.
        for (int i = 0; i < 511; ++i)
            q.push ((float) i);
        benchmark::DoNotOptimize (q.readFrom (out.data(), 512));
    }
    // Counts pushed values, so the time of the read is spread over them: 1,000 rounds report
    // 511,000 items.
    state.SetItemsProcessed (state.iterations() * 511);
}
BENCHMARK (BM_LockFreeQueuePushBlock);

void BM_PlayHeadWriteThenRead (benchmark::State& state)
{
    CustomPlayHead head;
    auto p = CustomPlayHead::defaultPosition();
    std::int64_t t = 0;
    for (auto _ : state)
    {
        // The time advances before it is stored, giving 512, 1024 and so on, so each round writes
        // a new position.
        p.setTimeInSamples (t += 512);
        // Write and read share one thread, so this is the cost without contention.
        head.trySetPosition (p);
        benchmark::DoNotOptimize (head.getStoredPosition());
    }
}
BENCHMARK (BM_PlayHeadWriteThenRead);

void BM_HandoverAcquire (benchmark::State& state)
{
    // Built before the timed loop, which publishes nothing further: acquire() is timed without a
    // new object arriving.
    RealtimeHandover<std::vector<float>> handover (std::make_unique<std::vector<float>> (512));
    for (auto _ : state)
        benchmark::DoNotOptimize (handover.acquire());
}
BENCHMARK (BM_HandoverAcquire);

void BM_MidiHistoryAdd (benchmark::State& state)
{
    // One history serves all rounds, so later adds meet what earlier ones left.
    MidiHistory history;
    const auto message = juce::MidiMessage::controllerEvent (1, 7, 64);
    for (auto _ : state)
        benchmark::DoNotOptimize (history.add (message));
}
BENCHMARK (BM_MidiHistoryAdd);
} // namespace
