// The built Standalone app: started where no display can be reached, and ended by the signals a
// desktop or a terminal sends.

#include "BuiltPaths.h"
#include "support/AppDisplay.h"
#include "support/ScreenGrab.h"
#include "support/TestSupport.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <vector>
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
                                          RONDIVO_PRIVATE_X, "-screen 0 1280x800x24", "sh", "-c", script };
        started = app.start (command, juce::ChildProcess::wantStdOut);
    }

    ~RunningStandalone()
    {
        // The launcher takes its X server down once the app has gone; killed first itself, it would
        // leave the app and the server running after a test that failed half way.
        if (app.isRunning() && send (SIGKILL))
            app.waitForProcessToFinish ((int) generousMs);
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
    juce::String onDisplay (const juce::StringArray& command) const { return rondivo::test::outputOnAppDisplay (home, command); }

    bool windowShown() const { return onDisplay ({ "xwininfo", "-root", "-tree" }).contains ("\"Rondivo\""); }

public:
    /** A window straight under the root: its id, its name (empty without one) and its place. */
    struct TopWindow
    {
        juce::String id, name;
        juce::Rectangle<int> bounds;
    };

    /** The windows straight under the root, bottom first, with the 1x1 helpers left out. */
    std::vector<TopWindow> topWindows() const
    {
        juce::StringArray lines;
        lines.addLines (onDisplay ({ "xwininfo", "-root", "-children" }));
        std::vector<TopWindow> windows;
        for (const auto& line : lines)
        {
            const auto trimmed = line.trim();
            if (! trimmed.startsWith ("0x"))
                continue;
            // 0x400006 "Rondivo": ("Rondivo" "Rondivo")  1068x423+205+344  +205+344
            juce::StringArray tokens;
            tokens.addTokens (trimmed, " ", "\"");
            tokens.removeEmptyStrings();
            if (tokens.size() < 3)
                continue;
            const auto geometry = tokens[tokens.size() - 2];
            const auto size = geometry.upToFirstOccurrenceOf ("+", false, false);
            const auto place = tokens[tokens.size() - 1].substring (1);
            TopWindow w;
            w.id = tokens[0];
            w.name = trimmed.contains (" (has no name)") ? juce::String() : trimmed.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
            w.bounds = { place.upToFirstOccurrenceOf ("+", false, false).getIntValue(), place.fromFirstOccurrenceOf ("+", false, false).getIntValue(),
                         size.upToFirstOccurrenceOf ("x", false, false).getIntValue(), size.fromFirstOccurrenceOf ("x", false, false).getIntValue() };
            if (w.bounds.getWidth() > 1 || w.bounds.getHeight() > 1)
                windows.push_back (w);
        }
        return windows;
    }

    /** The mapped, viewable top window of this name, if there is one. */
    std::optional<TopWindow> viewable (const juce::String& name) const
    {
        for (const auto& w : topWindows())
            if (w.name == name && onDisplay ({ "xwininfo", "-id", w.id }).contains ("Map State: IsViewable"))
                return w;
        return std::nullopt;
    }

    /** The pixels of the app's screen inside area. */
    juce::Image grab (juce::Rectangle<int> area) const
    {
        return rondivo::test::grabScreen (area, home.getChildFile ("display").loadFileAsString().trim(),
                                          juce::File (home.getChildFile ("xauth").loadFileAsString().trim()));
    }

    /** Puts the pointer at a point of the screen and waits until the server has it there. */
    bool movePointer (juce::Point<int> p)
    {
        onDisplay ({ "xdotool", "mousemove", juce::String (p.x), juce::String (p.y) });
        const auto expected = "x:" + juce::String (p.x) + " y:" + juce::String (p.y) + " ";
        return waitFor ([&] { return onDisplay ({ "xdotool", "getmouselocation" }).startsWith (expected); });
    }

    /** Presses and releases the left button where the pointer is. */
    void click() const { onDisplay ({ "xdotool", "click", "1" }); }

    /** Waits until what the screen shows in area stays the same for a few reads in a row: the
        app has painted what it has to and rests. Returns the picture, invalid when it never rested. */
    juce::Image settled (juce::Rectangle<int> area)
    {
        juce::Image last;
        int same = 0;
        waitFor ([&]
        {
            auto now = grab (area);
            same = now.isValid() && last.isValid() && rondivo::test::changeBetween (last, now).pixels == 0 ? same + 1 : 0;
            last = now;
            return same >= 3;
        });
        return same >= 3 ? last : juce::Image();
    }

    /** The windows straight under the root, for a failure's message. */
    juce::String describeWindows() const
    {
        juce::String out;
        for (const auto& w : topWindows())
            out << w.id << " \"" << w.name << "\" " << w.bounds.toString() << "; ";
        return out;
    }

    /** Waits for the predicate while the app runs, up to the generous limit. */
    template <typename Predicate>
    bool waitUntil (Predicate&& predicate) { return waitFor (std::forward<Predicate> (predicate)); }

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

#ifdef RONDIVO_PLUGIN_STANDALONE
namespace
{
/** The app's window once it rests where it will stay: mapped, and its picture no longer changing
    while it keeps its place and size. The app sizes its window again as it starts (to its stored
    size, to its editor's): a press before that can land where a button no longer is. */
std::optional<RunningStandalone::TopWindow> restingWindow (RunningStandalone& app)
{
    std::optional<RunningStandalone::TopWindow> window;
    const bool rests = app.waitUntil ([&]
    {
        const auto before = app.viewable ("Rondivo");
        if (! before || ! app.settled (before->bounds).isValid())
            return false;
        window = app.viewable ("Rondivo");
        return window && window->bounds == before->bounds;
    });
    return rests ? window : std::nullopt;
}

/** The header's menu button, at the right end of the row under the title bar. */
juce::Point<int> menuButtonOf (const RunningStandalone::TopWindow& window)
{
    return { window.bounds.getRight() - 18, window.bounds.getY() + 43 };
}

/** Pixels of a menu's picture still on the screen: where the menu changed the screen, and the
    screen now shows what the menu showed. */
int menuPixelsLeft (const juce::Image& before, const juce::Image& menu, const juce::Image& now)
{
    int left = 0;
    for (int y = 0; y < menu.getHeight(); ++y)
        for (int x = 0; x < menu.getWidth(); ++x)
            if (menu.getPixelAt (x, y) != before.getPixelAt (x, y) && now.getPixelAt (x, y) == menu.getPixelAt (x, y))
                ++left;
    return left;
}

struct MainMenuEntry { const char* name; int row; };
/** The entries a user signed out sees in the Standalone, in the menu's order. */
const MainMenuEntry mainMenuEntries[] = {
    { "My Account", 0 }, { "Audio & Midi", 1 }, { "Change Colors", 2 }, { "Automation", 3 }, { "Get Updates", 4 },
};
constexpr int mainMenuRows = 5;
} // namespace

TEST (StandaloneApp, EachMainMenuEntryLeavesNoPictureOfTheMenuWithoutACompositor)
{
    // Without a compositor a closing menu's window leaves its picture on the window under it
    // until that window paints there again: a panel that opens from the entry and covers the
    // rest of the window does not.
    for (const auto& entry : mainMenuEntries)
    {
        rondivo::test::TempFolder home;
        RunningStandalone app (home.get());
        ASSERT_TRUE (app.waitUntilReady()) << entry.name << ": the app never showed its window";
        const auto window = restingWindow (app);
        ASSERT_TRUE (window.has_value()) << entry.name << ": the app's window never came to rest";

        const juce::Rectangle<int> screen (0, 0, 1280, 800);
        const auto before = app.grab (screen);
        ASSERT_TRUE (before.isValid()) << entry.name << ": the screen could not be read";
        ASSERT_TRUE (app.movePointer (menuButtonOf (*window))) << entry.name;
        app.click();
        std::optional<RunningStandalone::TopWindow> menu;
        ASSERT_TRUE (app.waitUntil ([&] { return (menu = app.viewable ("menu")).has_value(); }))
            << entry.name << ": no menu opened; windows: " << app.describeWindows();
        const auto area = menu->bounds.getIntersection (screen);
        const auto menuPicture = app.waitUntil ([&] { return app.settled (area).isValid(); }) ? app.grab (area) : juce::Image();
        const auto under = before.getClippedImage (area).createCopy();
        const int menuPixels = rondivo::test::changeBetween (under, menuPicture).pixels;
        ASSERT_GT (menuPixels, area.getWidth() * area.getHeight() / 2) << entry.name << ": the menu was not seen on the screen";

        // The pointer rests on the entry until the menu shows it highlighted, then chooses it.
        const juce::Point<int> row (area.getCentreX(), area.getY() + area.getHeight() * (2 * entry.row + 1) / (2 * mainMenuRows));
        ASSERT_TRUE (app.movePointer (row)) << entry.name;
        ASSERT_TRUE (app.waitUntil ([&] { return rondivo::test::changeBetween (menuPicture, app.grab (area)).pixels > 0; }))
            << entry.name << ": the entry was never highlighted";
        app.click();
        ASSERT_TRUE (app.waitUntil ([&] { return ! app.viewable ("menu").has_value(); })) << entry.name << ": the menu stayed open";

        // The entry opened its panel: the screen changed beyond the menu's place.
        ASSERT_TRUE (app.waitUntil ([&]
        {
            auto now = app.grab (screen);
            juce::Graphics (now).fillRect (area);
            auto then = before.createCopy();
            juce::Graphics (then).fillRect (area);
            return rondivo::test::changeBetween (then, now).pixels > 1000;
        })) << entry.name << ": the entry opened nothing";

        int left = menuPixels;
        EXPECT_TRUE (app.waitUntil ([&] { return (left = menuPixelsLeft (under, menuPicture, app.grab (area))) <= menuPixels / 100; }))
            << entry.name << ": " << left << " of the menu's " << menuPixels << " pixels stayed on the screen";

        ASSERT_TRUE (app.send (SIGTERM)) << entry.name;
        EXPECT_TRUE (app.waitForExit()) << entry.name;
    }
}
#endif

#ifdef RONDIVO_PLUGIN_STANDALONE
TEST (StandaloneApp, ItsAudioSettingsDialogClosesByItsCloseButtonWithoutAWindowManager)
{
    // Without a window manager a window has only the title bar it draws itself: the audio
    // settings dialog the "Options" menu opens has one with a close button, over the app.
    rondivo::test::TempFolder home;
    RunningStandalone app (home.get());
    ASSERT_TRUE (app.waitUntilReady()) << "the app never showed its window";
    const auto window = restingWindow (app);
    ASSERT_TRUE (window.has_value()) << "the app's window never came to rest";

    // "Options", at the left end of the app's title bar.
    ASSERT_TRUE (app.movePointer (window->bounds.getTopLeft() + juce::Point<int> (37, 14)));
    app.click();
    std::optional<RunningStandalone::TopWindow> menu;
    ASSERT_TRUE (app.waitUntil ([&] { return (menu = app.viewable ("menu")).has_value(); })) << "no menu opened; windows: " << app.describeWindows();
    const auto menuPicture = app.settled (menu->bounds);
    ASSERT_TRUE (menuPicture.isValid());
    // "Audio/MIDI Settings...", the menu's first entry.
    ASSERT_TRUE (app.movePointer ({ menu->bounds.getCentreX(), menu->bounds.getY() + 12 }));
    ASSERT_TRUE (app.waitUntil ([&] { return rondivo::test::changeBetween (menuPicture, app.grab (menu->bounds)).pixels > 0; }))
        << "the entry was never highlighted";
    app.click();

    const juce::String title ("Audio/MIDI Settings");
    std::optional<RunningStandalone::TopWindow> dialog;
    ASSERT_TRUE (app.waitUntil ([&] { return (dialog = app.viewable (title)).has_value(); }))
        << "no settings dialog opened; windows: " << app.describeWindows();
    EXPECT_TRUE (window->bounds.contains (dialog->bounds.getCentre())) << dialog->bounds.toString() << " is not over " << window->bounds.toString();
    ASSERT_TRUE (app.settled (dialog->bounds).isValid());
    // It stays open on its own.
    EXPECT_TRUE (app.viewable (title).has_value()) << "the dialog closed by itself; windows: " << app.describeWindows();

    // Its close button, at the right end of its title bar.
    ASSERT_TRUE (app.movePointer ({ dialog->bounds.getRight() - 17, dialog->bounds.getY() + 13 }));
    app.click();
    EXPECT_TRUE (app.waitUntil ([&]
    {
        for (const auto& w : app.topWindows())
            if (w.name == title)
                return false;
        return true;
    })) << "the dialog's window is still there: " << app.describeWindows();
    EXPECT_TRUE (app.viewable ("Rondivo").has_value()) << "the app's window went with the dialog";

    ASSERT_TRUE (app.send (SIGTERM));
    EXPECT_TRUE (app.waitForExit());
}
#endif
