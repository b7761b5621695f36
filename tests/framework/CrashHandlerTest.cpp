/*
 * Crashes child processes on purpose and reads the log they leave behind. The handler is installed
 * and the signal raised inside the death test's child, so the test process keeps its own handlers;
 * the log file on disk carries the result back. The last test installs in the test process itself
 * and checks that installs are counted.
 */
#include "framework/CrashHandler.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace
{
// Uses _exit because a signal handler must not run the exit handlers and stream flushing of exit.
void exitWith42 (int) { _exit (42); }

void checkCrashLog (const juce::File& log)
{
    ASSERT_TRUE (log.existsAsFile());
    const auto text = log.loadFileAsString();
    EXPECT_TRUE (text.isNotEmpty());
    EXPECT_EQ (text, text.trim());
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "every line ends with CR LF";

    juce::StringArray lines;
    // Splitting at either character leaves an empty token inside each CR LF, hence the removal
    // before counting.
    lines.addTokens (text, "\r\n", {});
    lines.removeEmptyStrings();
    EXPECT_LE (lines.size(), 128);
    EXPECT_TRUE (text.contains ("rondivo_tests")) << "frames name the crashing program";
}
} // namespace

TEST (CrashHandlerDeathTest, WritesTheTraceThenDiesOfTheSameSignal)
{
    rondivo::test::TempFolder folder;
    const auto log = folder / "crashLog";
    // This text has no CR LF and no program name, so a log left untouched fails the check.
    log.replaceWithText ("an older crash");

    EXPECT_EXIT ({
        CrashHandler::install (log);
        std::raise (SIGSEGV);
    }, ::testing::KilledBySignal (SIGSEGV), "");

    checkCrashLog (log);
}

TEST (CrashHandlerDeathTest, HandsTheSignalOnToTheHandlerBefore)
{
    rondivo::test::TempFolder folder;
    const auto log = folder / "crashLog";

    // The earlier handler must be in place before the install; status 42 proves that it ran.
    EXPECT_EXIT ({
        std::signal (SIGFPE, exitWith42);  // stands in for a host's own crash reporter
        CrashHandler::install (log);
        std::raise (SIGFPE);
    }, ::testing::ExitedWithCode (42), "");

    checkCrashLog (log);
}

TEST (CrashHandler, LastUninstallRestoresThePreviousHandlers)
{
    rondivo::test::TempFolder folder;
    struct sigaction before {};
    sigaction (SIGBUS, nullptr, &before);

    CrashHandler::install (folder / "crashLog");
    CrashHandler::install (folder / "crashLog");
    struct sigaction during {};
    sigaction (SIGBUS, nullptr, &during);
    EXPECT_EQ (during.sa_handler, &myCrashHandlerFunction);
    EXPECT_EQ (during.sa_flags & SA_RESTART, 0);

    CrashHandler::uninstall();
    EXPECT_TRUE (CrashHandler::isInstalled());
    CrashHandler::uninstall();
    EXPECT_FALSE (CrashHandler::isInstalled());

    struct sigaction after {};
    sigaction (SIGBUS, nullptr, &after);
    EXPECT_EQ (after.sa_handler, before.sa_handler);
}
