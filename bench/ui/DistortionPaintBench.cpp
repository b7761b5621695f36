// Paint cost of the overdrive's amp scope at its editor size (280 x 120) and at 500 x 200, with
// a loud signal waiting in the queue each frame. Goal: at most 4 ms a paint.

#include "effects/distortion/AmpOscScope.h"
#include "effects/distortion/Overdrive.h"
#include "ui/style/StyleSheet.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
void BM_AmpScopePaint (benchmark::State& state)
{
    static bool installed = [] { StyleSheet::installNew(); return true; }();
    juce::ignoreUnused (installed);

    OverdriveProcessor overdrive;
    AmpOscScope scope (&overdrive);
    scope.stopTimer();
    const int w = (int) state.range (0), h = (int) state.range (1);
    scope.setBounds (0, 0, w, h);
    juce::Image target (juce::Image::ARGB, w, h, true);
    int n = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int i = 0; i < 100; ++i, ++n)
            overdrive.scopeQueue.push (1.2f * std::sin (0.07f * (float) n));
        scope.timerCallback();
        state.ResumeTiming();

        juce::Graphics g (target);
        scope.paint (g);
        benchmark::DoNotOptimize (target.getPixelAt (1, 1));
    }
}
BENCHMARK (BM_AmpScopePaint)->Args ({ 280, 120 })->Args ({ 500, 200 })->Unit (benchmark::kMicrosecond);
} // namespace
