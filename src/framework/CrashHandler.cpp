#include "framework/CrashHandler.h"

#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr int maxFrames = 128;
constexpr int crashSignals[] = { SIGFPE, SIGILL, SIGSEGV, SIGBUS, SIGABRT, SIGSYS };
constexpr int numCrashSignals = (int) (sizeof (crashSignals) / sizeof (crashSignals[0]));

// Room for 128 symbolised frames with CR LF; longer traces are cut.
constexpr size_t traceBufferSize = 64 * 1024;

juce::CriticalSection installLock;
int installCount = 0;
struct sigaction previousActions[numCrashSignals];

// Prepared outside signal context, only read inside it.
char crashLogPath[4096] = {};
int symbolPipe[2] = { -1, -1 };
char traceBuffer[traceBufferSize];
volatile sig_atomic_t handlingCrash = 0;

bool isWhitespace (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Reads everything waiting in the pipe, turning each "\n" into "\r\n". Async-signal-safe.
size_t collectTrace()
{
    size_t length = 0;
    char chunk[512];
    for (;;)
    {
        const auto n = read (symbolPipe[0], chunk, sizeof (chunk));
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n && length + 2 < traceBufferSize; ++i)
        {
            if (chunk[i] == '\n')
                traceBuffer[length++] = '\r';
            traceBuffer[length++] = chunk[i];
        }
    }
    return length;
}

void writeCrashLog()
{
    if (symbolPipe[0] < 0 || crashLogPath[0] == 0)
        return;

    void* frames[maxFrames];
    const int numFrames = backtrace (frames, maxFrames);
    if (numFrames <= 0)
        return;
    backtrace_symbols_fd (frames, numFrames, symbolPipe[1]);

    const auto length = collectTrace();
    size_t start = 0, end = length;
    while (start < end && isWhitespace (traceBuffer[start]))
        ++start;
    while (end > start && isWhitespace (traceBuffer[end - 1]))
        --end;
    if (end == start)
        return;

    const int fd = open (crashLogPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    for (size_t written = start; written < end;)
    {
        const auto n = write (fd, traceBuffer + written, end - written);
        if (n <= 0)
            break;
        written += (size_t) n;
    }
    close (fd);
}

int indexOfSignal (int signalNumber)
{
    for (int i = 0; i < numCrashSignals; ++i)
        if (crashSignals[i] == signalNumber)
            return i;
    return -1;
}
} // namespace

void myCrashHandlerFunction (int signalNumber)
{
    // A second thread crashing meanwhile must not write over the first trace.
    if (handlingCrash == 0)
    {
        handlingCrash = 1;
        writeCrashLog();
    }

    // Hand the signal back to whoever handled it before us (default action: the process dies).
    const int index = indexOfSignal (signalNumber);
    if (index >= 0)
        sigaction (signalNumber, &previousActions[index], nullptr);
    else
        signal (signalNumber, SIG_DFL);
    raise (signalNumber);
}

namespace CrashHandler
{
void install (const juce::File& crashLogFile)
{
    const juce::ScopedLock sl (installLock);

    const auto path = crashLogFile.getFullPathName().toStdString();
    if (path.size() < sizeof (crashLogPath))
        std::memcpy (crashLogPath, path.c_str(), path.size() + 1);
    else
        crashLogPath[0] = 0;

    if (installCount++ > 0)
        return;

    if (pipe2 (symbolPipe, O_NONBLOCK | O_CLOEXEC) != 0)
        symbolPipe[0] = symbolPipe[1] = -1;

    // The first backtrace() loads the unwinder, which allocates: do it now, not in the handler.
    void* warmUp[4];
    backtrace (warmUp, 4);

    struct sigaction action;
    std::memset (&action, 0, sizeof (action));
    action.sa_handler = myCrashHandlerFunction;
    sigemptyset (&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART

    for (int i = 0; i < numCrashSignals; ++i)
        sigaction (crashSignals[i], &action, &previousActions[i]);
}

void uninstall()
{
    const juce::ScopedLock sl (installLock);
    if (installCount == 0 || --installCount > 0)
        return;

    for (int i = 0; i < numCrashSignals; ++i)
        sigaction (crashSignals[i], &previousActions[i], nullptr);

    for (auto& fd : symbolPipe)
    {
        if (fd >= 0)
            close (fd);
        fd = -1;
    }
}

bool isInstalled()
{
    const juce::ScopedLock sl (installLock);
    return installCount > 0;
}
} // namespace CrashHandler
