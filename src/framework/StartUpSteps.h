#pragma once

#include <functional>

/** The steps of the master unit's start-up that a host's save or restore is ordered against: its
    settings load runs on the unit's worker, and a state saved or restored before that load has
    ended waits for it. Tests put a host's call and the load in a chosen order through the hook. */
namespace StartUpSteps
{
enum class Step
{
    settingsLoadBegins, ///< on the worker, before the settings job takes the unit's load/save lock
    waitsForSettings    ///< on the host's thread: a save or restore waits for the settings load
};

/** Told of each step as it happens, on that step's thread. */
using Hook = std::function<void (Step)>;

/** Installs a hook (none for an empty one) and returns the one it replaces. Any thread. */
Hook setHook (Hook hook);

/** Tells the installed hook, if any, of a step. */
void tell (Step step);
} // namespace StartUpSteps
