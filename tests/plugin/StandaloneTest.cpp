// The built Standalone app: started where no display can be reached, and ended by the signals a
// desktop or a terminal sends.

#include "BuiltPaths.h"
#include "support/TestSupport.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/inotify.h>
#include <unistd.h>

#ifdef RONDIVO_PLUGIN_STANDALONE

TEST (StandaloneApp, WithoutADisplaySaysSoOnOneLineAndExitsWithOne)
{
    struct Case { const char* environment; };
    // No DISPLAY at all, and one naming a server that does not exist.
    for (auto c : { Case { "-u DISPLAY" }, Case { "DISPLAY=:987" } })
    {
        juce::ChildProcess app;
        ASSERT_TRUE (app.start (juce::String ("env ") + c.environment + " " + RONDIVO_PLUGIN_STANDALONE,
                                juce::ChildProcess::wantStdErr));
        const auto output = app.readAllProcessOutput();
        ASSERT_TRUE (app.waitForProcessToFinish (20000)) << c.environment;
        EXPECT_EQ (app.getExitCode(), 1u) << c.environment;

        juce::StringArray lines;
        lines.addLines (output.trim());
        ASSERT_EQ (lines.size(), 1) << output;
        EXPECT_TRUE (lines[0].contains ("DISPLAY")) << lines[0];
    }
}

namespace
{
constexpr juce::uint32 generousMs = 60000;

/** The Standalone app under a private X server, with a home folder of its own. */
class RunningStandalone
{
public:
    explicit RunningStandalone (const juce::File& homeFolder) : home (homeFolder)
    {
        // The processor's settings file is seeded: the app reading it shows its settings load running.
        unitSettings().getParentDirectory().createDirectory();
        {
            juce::ValueTree seeded ("settings");
            seeded.setProperty ("seeded", true, nullptr);
            juce::FileOutputStream out (unitSettings());
            seeded.writeToStream (out);
        }
        watch = inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
        if (watch >= 0)
            inotify_add_watch (watch, unitSettings().getFullPathName().toRawUTF8(), IN_CLOSE_NOWRITE);

        // The shell notes its display and its pid, which the app keeps when it replaces the shell.
        const auto script = "echo $DISPLAY > " + home.getChildFile ("display").getFullPathName().quoted()
                            + "; echo $XAUTHORITY > " + home.getChildFile ("xauth").getFullPathName().quoted()
                            + "; echo $$ > " + home.getChildFile ("pid").getFullPathName().quoted()
                            + "; exec " + juce::String (RONDIVO_PLUGIN_STANDALONE).quoted()
                            + " > " + home.getChildFile ("app.log").getFullPathName().quoted() + " 2>&1";
        const juce::StringArray command { "env", "HOME=" + home.getFullPathName(),
                                          "XDG_CONFIG_HOME=" + home.getChildFile (".config").getFullPathName(),
                                          "xvfb-run", "-a", "-s", "-screen 0 1280x800x24", "sh", "-c", script };
        started = app.start (command, juce::ChildProcess::wantStdOut);
    }

    ~RunningStandalone()
    {
        if (app.isRunning())
            app.kill();
        if (watch >= 0)
            ::close (watch);
    }

    /** Waits until the app has read its settings and shows its window. */
    bool waitUntilReady()
    {
        if (! started || watch < 0)
            return false;
        bool settingsRead = false;
        return waitFor ([&]
        {
            char events[4096];
            settingsRead = settingsRead || ::read (watch, events, sizeof (events)) > 0;
            return settingsRead && windowShown();
        });
    }

    /** Sends the signal to the app while it still runs. */
    bool send (int signal) const
    {
        const int appPid = pid();
        const auto commandLine = juce::File ("/proc/" + juce::String (appPid) + "/cmdline").loadFileAsString();
        return appPid > 0 && commandLine.contains (juce::File (RONDIVO_PLUGIN_STANDALONE).getFileName())
               && ::kill ((pid_t) appPid, signal) == 0;
    }

    /** Sends the signal as soon as the app catches it (its process status lists the signal as
        caught): from its first instructions on, well before its message loop and its settings
        load have started. Before that no program can do anything about a signal. */
    bool sendAsSoonAsItIsCaught (int signal)
    {
        const auto end = juce::Time::getMillisecondCounter() + generousMs;
        while (juce::Time::getMillisecondCounter() < end && app.isRunning())
        {
            if (catches (signal))
                return send (signal);
            juce::Thread::yield();
        }
        return false;
    }

    /** Keeps sending the signal every few milliseconds until the app has gone: some arrive while
        it saves. */
    void keepSending (int signal)
    {
        waitFor ([&] { send (signal); juce::Thread::sleep (5); return false; });
    }

    bool waitForExit()
    {
        app.readAllProcessOutput();
        return app.waitForProcessToFinish ((int) generousMs);
    }

    juce::uint32 exitCode() const { return app.getExitCode(); }

    juce::File unitSettings() const { return home.getChildFile (".config/Quorvel Software/Midi Maps/Rondivo"); }
    juce::File appSettings() const { return home.getChildFile (".config/Rondivo.settings"); }

private:
    template <typename Predicate>
    bool waitFor (Predicate&& predicate)
    {
        const auto end = juce::Time::getMillisecondCounter() + generousMs;
        while (juce::Time::getMillisecondCounter() < end && app.isRunning())
        {
            if (predicate())
                return true;
            juce::Thread::sleep (50);
        }
        return false;
    }

    /** Whether the running app has a handler for the signal, from the "SigCgt" mask of its status. */
    bool catches (int signal) const
    {
        const int appPid = pid();
        if (appPid <= 0 || ! juce::File ("/proc/" + juce::String (appPid) + "/cmdline").loadFileAsString()
                                  .contains (juce::File (RONDIVO_PLUGIN_STANDALONE).getFileName()))
            return false;
        juce::StringArray lines;
        lines.addLines (juce::File ("/proc/" + juce::String (appPid) + "/status").loadFileAsString());
        for (const auto& line : lines)
            if (line.startsWith ("SigCgt:"))
                return ((line.fromFirstOccurrenceOf (":", false, false).trim().getHexValue64() >> (signal - 1)) & 1) != 0;
        return false;
    }

public:
    /** What the app's window asks of a window manager: the "_MOTIF_WM_HINTS" property as xprop
        prints it. */
    juce::String decorationHints() const
    {
        juce::StringArray lines;
        lines.addLines (onDisplay ({ "xwininfo", "-root", "-tree" }));
        for (const auto& line : lines)
            if (line.contains ("\"Rondivo\""))
                return onDisplay ({ "xprop", "-id", line.trim().upToFirstOccurrenceOf (" ", false, false), "_MOTIF_WM_HINTS" });
        return {};
    }

private:
    int pid() const { return home.getChildFile ("pid").loadFileAsString().trim().getIntValue(); }

    /** The output of an X client run on the app's display. */
    juce::String onDisplay (const juce::StringArray& command) const
    {
        // xvfb-run's server admits only holders of its authority file.
        const auto display = home.getChildFile ("display").loadFileAsString().trim();
        const auto authority = home.getChildFile ("xauth").loadFileAsString().trim();
        juce::StringArray full { "env", "DISPLAY=" + display, "XAUTHORITY=" + authority };
        full.addArray (command);
        juce::ChildProcess client;
        return display.isNotEmpty() && client.start (full) ? client.readAllProcessOutput() : juce::String();
    }

    bool windowShown() const { return onDisplay ({ "xwininfo", "-root", "-tree" }).contains ("\"Rondivo\""); }

    juce::File home;
    juce::ChildProcess app;
    bool started = false;
    int watch = -1;
};
/** What a desktop, a terminal and an impatient user send to end the app. */
struct SignalCase { const char* name; int signal; bool repeated; };
const SignalCase quitSignals[] = {
    { "SIGTERM", SIGTERM, false },
    { "SIGHUP", SIGHUP, false },
    { "SIGINT", SIGINT, false },
    { "SIGTERM again and again", SIGTERM, true },
};
} // namespace

TEST (StandaloneApp, ASignalToEndItSavesWhatTheCloseButtonSaves)
{
    for (const auto& c : quitSignals)
    {
        rondivo::test::TempFolder home;
        RunningStandalone app (home.get());
        ASSERT_TRUE (app.waitUntilReady()) << c.name << ": the app never showed its window";

        ASSERT_TRUE (app.send (c.signal)) << c.name;
        if (c.repeated)
            app.keepSending (c.signal);
        ASSERT_TRUE (app.waitForExit()) << c.name;
        EXPECT_EQ (app.exitCode(), 0u) << c.name;

        // The app's own settings: the plug-in's state and the window's place (what JUCE's close
        // button saves), written whole.
        juce::PropertiesFile::Options options;
        options.applicationName = "Rondivo";
        juce::PropertiesFile saved (app.appSettings(), options);
        EXPECT_TRUE (saved.isValidFile()) << c.name;
        juce::MemoryBlock state;
        EXPECT_TRUE (state.fromBase64Encoding (saved.getValue ("filterState")) && state.getSize() > 0) << c.name;
        EXPECT_TRUE (saved.containsKey ("windowX") && saved.containsKey ("windowY")) << c.name;

        // The processor's settings, written back over the seeded file.
        juce::MemoryBlock bytes;
        ASSERT_TRUE (app.unitSettings().loadFileAsData (bytes)) << c.name;
        const auto tree = juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
        EXPECT_TRUE (tree.isValid()) << c.name;
        EXPECT_EQ (tree["pluginName"].toString(), "Rondivo") << c.name << ": the settings were not saved";
    }
}

TEST (StandaloneApp, ASignalDuringStartUpEndsItCleanlyAndKeepsTheStoredSettings)
{
    for (const auto& c : quitSignals)
    {
        rondivo::test::TempFolder home;
        RunningStandalone app (home.get());
        ASSERT_TRUE (app.sendAsSoonAsItIsCaught (c.signal)) << c.name << ": the app never started";
        if (c.repeated)
            app.keepSending (c.signal);
        ASSERT_TRUE (app.waitForExit()) << c.name;
        EXPECT_EQ (app.exitCode(), 0u) << c.name << ": " << home.get().getChildFile ("app.log").loadFileAsString();

        // Whatever the app had loaded when the signal came, the settings stored before it survive:
        // left alone, or written back with what was read from them.
        juce::MemoryBlock bytes;
        ASSERT_TRUE (app.unitSettings().loadFileAsData (bytes)) << c.name;
        const auto tree = juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
        ASSERT_TRUE (tree.isValid()) << c.name;
        EXPECT_TRUE ((bool) tree["seeded"]) << c.name << ": the stored settings were lost";

        // What the app saved of its own, if anything, is whole.
        if (app.appSettings().existsAsFile())
        {
            juce::PropertiesFile::Options options;
            options.applicationName = "Rondivo";
            EXPECT_TRUE (juce::PropertiesFile (app.appSettings(), options).isValidFile()) << c.name;
        }
    }
}

#endif

#ifdef RONDIVO_PLUGIN_STANDALONE
TEST (StandaloneApp, ItsWindowAsksForNoSecondTitleBar)
{
    // The app draws its own title bar, so its window asks a window manager to add none, also on
    // a server where no client has named the hints before (a window manager started after the
    // app, or none yet): there JUCE alone would set no hints at all.
    rondivo::test::TempFolder home;
    RunningStandalone app (home.get());
    ASSERT_TRUE (app.waitUntilReady()) << "the app never showed its window";
    const auto hints = app.decorationHints();
    // Flags 0x2 (decorations given), then decorations 0 (none).
    EXPECT_TRUE (hints.contains ("= 0x2, 0x0")) << hints;

    ASSERT_TRUE (app.send (SIGTERM));
    EXPECT_TRUE (app.waitForExit());
}
#endif
