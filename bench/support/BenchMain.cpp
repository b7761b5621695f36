// Entry point of the bench program: JUCE runs around all benchmarks, and the fixtures they share
// go before it shuts down, so the program ends cleanly after its report.

#include "support/BenchSession.h"
#include "XErrors.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <benchmark/benchmark.h>

#include <mutex>
#include <vector>

namespace
{
/** Messages still posted when the last fixture has gone (async updates, change messages) are
    delivered for this long before JUCE shuts down. */
constexpr int finalMessagePumpMs = 20;

std::mutex keptLock;

std::vector<std::shared_ptr<void>>& kept()
{
    static std::vector<std::shared_ptr<void>> objects;
    return objects;
}
} // namespace

namespace BenchSession
{
void keep (std::shared_ptr<void> object)
{
    const std::lock_guard<std::mutex> lock (keptLock);
    kept().push_back (std::move (object));
}

void releaseAll()
{
    for (;;)
    {
        std::shared_ptr<void> newest;
        {
            const std::lock_guard<std::mutex> lock (keptLock);
            if (kept().empty())
                return;
            newest = std::move (kept().back());
            kept().pop_back();
        }
        newest.reset(); // outside the lock: a fixture's end may keep or release others
    }
}
} // namespace BenchSession

int main (int argc, char** argv)
{
    rondivo::demo::installXErrorHandler(); // the paint benchmarks open windows under Xvfb
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    {
        // Made on this thread, which thereby is the message thread the benchmarks run on.
        const juce::ScopedJuceInitialiser_GUI juce;
        benchmark::RunSpecifiedBenchmarks();
        BenchSession::releaseAll();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (finalMessagePumpMs);
    }
    benchmark::Shutdown();
    return 0;
}
