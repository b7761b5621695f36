#pragma once

#include <memory>

/*  JUCE runs for the whole bench program: its main starts JUCE before the first benchmark and
    shuts it down after the last, before any static object is destroyed.

    Fixtures that benchmarks share from one run to the next (the GUI with its shared data, a
    playing deck) live here, never in a function's static: a static one would be destroyed after
    main returns, once JUCE and its own statics (the list of objects deleted at shutdown, the
    message manager) may already be gone, and its units, timers and worker threads would reach
    into freed memory. */
namespace BenchSession
{
/** Keeps an object until the end of the run; kept objects go newest first, while JUCE still runs. */
void keep (std::shared_ptr<void> object);

/** Destroys the kept objects, newest first. The bench program's main calls it before JUCE shuts down. */
void releaseAll();

/** The run's one T, made on first use (on the calling thread) and kept until the end of the run. */
template <typename T>
T& fixture()
{
    static T* const object = []
    {
        auto made = std::make_shared<T>();
        keep (made);
        return made.get();
    }();
    return *object;
}
} // namespace BenchSession
