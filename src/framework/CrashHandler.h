#pragma once

#include <juce_core/juce_core.h>

/*  Writes the stack trace of a crashing thread to the "crashLog" file in the maker folder, which
    the web client uploads when the next unit starts.

    Installed for SIGFPE, SIGILL, SIGSEGV, SIGBUS, SIGABRT and SIGSYS (without automatic restart of
    interrupted calls). The handler runs in signal context, so it only does async-signal-safe work:
    the log path and a pipe are prepared when the handler is installed; in the handler the frames
    are symbolised into that pipe, reformatted into a static buffer (CR LF line ends, trimmed) and
    written with write(). Then the handler that was in place before (the host's, or the default
    action) is restored and the signal raised again, so the process still dies the way it would
    have, and the host's own crash reporting still runs.

    Installs are counted: the shared data object installs on creation and uninstalls on
    destruction, so a plug-in library unloaded by its host leaves no handler pointing into it. */
namespace CrashHandler
{
/** Installs the handler (first call) and points it at `crashLogFile`. */
void install (const juce::File& crashLogFile);
/** Undoes one install(); the last one restores the previous handlers. */
void uninstall();
/** True while installed. */
bool isInstalled();
} // namespace CrashHandler

/** The signal handler itself. */
void myCrashHandlerFunction (int signalNumber);
