#pragma once

#include <functional>

/** The steps of the master unit's start-up that a host's save or restore is ordered against: its
    settings load runs on the unit's worker, and a state saved or restored before that load has
    run reads the settings itself, on the host's thread. Tests follow and hold the steps through
    the hook. */
namespace StartUpSteps
{
enum class Step
{
    settingsLoadBegins,    ///< on the worker, holding the unit's load/save lock, before the settings are read
    settingsReadByHostCall ///< on the host's thread, holding that lock: a save or restore reads the settings itself
};

/** Told of each step as it happens, on that step's thread. */
using Hook = std::function<void (Step)>;

/** Installs a hook (none for an empty one) and returns the one it replaces. Any thread. */
Hook setHook (Hook hook);

/** Tells the installed hook, if any, of a step. */
void tell (Step step);
} // namespace StartUpSteps
