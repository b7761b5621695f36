// The Standalone app's entry: JUCE's own app, started only when there is a display to show it on.
// Without one JUCE's window code dereferences an empty display list and the app dies of a
// segmentation fault, which tells a user nothing.
// A desktop ends the app with SIGTERM or SIGHUP at log-out and shutdown, a terminal with SIGINT:
// each ends it as its close button does, saving its settings, the plug-in's state and the window.

#include "framework/AudioDevices.h"
#include "framework/StandInAudioDevice.h"
#include "ui/style/TextContrast.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The app wrapper's header names JUCE's classes without their namespace, as JUCE's own app code does.
using namespace juce;
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>

juce::JUCEApplicationBase* juce_CreateApplication();

namespace
{
/** The app's own connection to the display it will show on, open for the app's whole life and
    closed as main() ends. Xlib is opened the way JUCE opens it, at run time, so the app gains no
    link dependency.

    The connection holds the atom "_MOTIF_WM_HINTS" in being. JUCE asks the window manager to
    leave the app's window undecorated (the app draws its own title bar) only when that atom
    already exists on the server; on a fresh server, or when the window manager starts after the
    app, nobody has made it yet, and the manager then puts a title bar of its own above the app's. */
class DisplayConnection
{
public:
    DisplayConnection() = default;
    ~DisplayConnection()
    {
        if (display != nullptr)
            close (display);
    }

    /** Opens DISPLAY; an empty text when it could, else why not. */
    std::string open()
    {
        const char* name = std::getenv ("DISPLAY");
        if (name == nullptr || *name == '\0')
            return "no display: DISPLAY is not set";

        using OpenDisplay = void* (*) (const char*);
        using InternAtom = unsigned long (*) (void*, const char*, int);
        using Flush = int (*) (void*);
        auto* xlib = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        auto openDisplay = xlib != nullptr ? reinterpret_cast<OpenDisplay> (dlsym (xlib, "XOpenDisplay")) : nullptr;
        auto intern = xlib != nullptr ? reinterpret_cast<InternAtom> (dlsym (xlib, "XInternAtom")) : nullptr;
        auto flush = xlib != nullptr ? reinterpret_cast<Flush> (dlsym (xlib, "XFlush")) : nullptr;
        close = xlib != nullptr ? reinterpret_cast<CloseDisplay> (dlsym (xlib, "XCloseDisplay")) : nullptr;
        if (openDisplay == nullptr || intern == nullptr || flush == nullptr || close == nullptr)
            return std::string ("no display: cannot load Xlib to open DISPLAY=") + name;

        display = openDisplay (name);
        if (display == nullptr)
            return std::string ("no display: cannot open DISPLAY=") + name;
        intern (display, "_MOTIF_WM_HINTS", 0);
        flush (display);
        return {};
    }

private:
    using CloseDisplay = int (*) (void*);
    void* display = nullptr;
    CloseDisplay close = nullptr;

    DisplayConnection (const DisplayConnection&) = delete;
    DisplayConnection& operator= (const DisplayConnection&) = delete;
};

/** JUCE's banner over the editor while the app keeps the audio input muted: said in the app's
    own words, and its pale ground named to the skin, whose label drawing would otherwise take
    the ground for the skin's own and turn the dark text pale. */
void mendInputBanner()
{
    const juce::String juceText ("Audio input is muted to avoid feedback loop");
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<juce::StandaloneFilterWindow*> (desktop.getComponent (i)))
            if (auto* content = window->getContentComponent())
                for (auto* banner : content->getChildren())
                    for (auto* child : banner->getChildren())
                        if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText() == juceText)
                        {
                            label->setText ("Audio input is off, so the speakers cannot feed back into it", juce::dontSendNotification);
                            banner->setColour (textGroundColourId, juce::Colours::lightgoldenrodyellow);
                            for (auto* other : banner->getChildren())
                                if (auto* button = dynamic_cast<juce::TextButton*> (other))
                                {
                                    // The skin draws its buttons for its own grounds; this one
                                    // sits on the banner's and keeps JUCE's plain look.
                                    static juce::LookAndFeel_V4 plainLook;
                                    button->setLookAndFeel (&plainLook);
                                    button->setColour (juce::TextButton::buttonColourId, juce::Colours::darkgoldenrod);
                                    button->setColour (juce::TextButton::textColourOffId, juce::Colours::white);
                                }
                            banner->repaint();
                        }
}

/** Runs a job on the message thread once the app's window, and with it the audio holder, exists.
    Under a window manager the first message-loop turns can come while the app still waits for its
    window to be mapped, before the window is there; the job then waits for a later turn (for at
    most ten seconds, after which the app has failed to start anyway). */
void whenTheWindowIsUp (std::function<void (juce::StandalonePluginHolder&)> job, int triesLeft = 500)
{
    juce::MessageManager::callAsync ([job = std::move (job), triesLeft]() mutable
    {
        if (auto* holder = juce::StandalonePluginHolder::getInstance())
            job (*holder);
        else if (triesLeft > 0)
            juce::Timer::callAfterDelay (20, [job = std::move (job), triesLeft]() mutable
                                         { whenTheWindowIsUp (std::move (job), triesLeft - 1); });
    });
}

/** The signal handler only writes a byte here; the message thread reads it and quits the app. */
int quitPipe[2] = { -1, -1 };

extern "C" void askToQuit (int)
{
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write (quitPipe[1], &byte, 1);
    errno = savedErrno;
}

/** Catches SIGTERM, SIGHUP and SIGINT from the first instruction on: one that comes while the app
    still starts waits in the pipe until the message loop reads it, instead of killing the app
    before it could save anything. */
void catchQuitSignals()
{
    if (quitPipe[0] < 0 && ::pipe2 (quitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    struct sigaction action {};
    action.sa_handler = askToQuit;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : { SIGTERM, SIGHUP, SIGINT })
        sigaction (signal, &action, nullptr);
}

/** Hands the caught signals to the message thread, which asks the app to quit the way its close
    button does. A further signal while the app saves only asks again; the files it writes are
    replaced whole, so nothing is left half written. Needs the message manager (whose own SIGINT
    handler it replaces). */
void quitOnSignals()
{
    if (quitPipe[0] < 0)
        return;

    juce::LinuxEventLoop::registerFdCallback (quitPipe[0], [] (int fd)
    {
        char bytes[16];
        while (::read (fd, bytes, sizeof (bytes)) > 0) {}
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
        else
            juce::JUCEApplicationBase::quit();
    });
    catchQuitSignals();
}
} // namespace

int main (int argc, char* argv[])
{
    catchQuitSignals();
    // Declared first, so the connection is closed only after everything JUCE built has gone.
    DisplayConnection display;
    if (const auto problem = display.open(); ! problem.empty())
    {
        std::fprintf (stderr, "Rondivo: %s\n", problem.c_str());
        return 1;
    }

    // The message manager outlives the app's own, so the signals' pipe is read from its first
    // message-loop turn to its last.
    const juce::ScopedJuceInitialiser_GUI messageManager;
    quitOnSignals();

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    // The app opens the audio devices with a manager of its own: the panels that choose devices
    // and inputs use it from the first message-loop turn, when the app has built it. The
    // processor takes it back as it goes, before the manager does. Where the environment asks
    // for it (a machine without a sound card, measuring the app), a silent stand-in device runs
    // the audio in real time.
    whenTheWindowIsUp ([] (juce::StandalonePluginHolder& holder)
    {
        useStandInAudioIfAsked (holder.deviceManager);
        AudioDevices::lend (&holder.deviceManager);
        mendInputBanner();
    });
    const int result = juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
    if (quitPipe[0] >= 0)
        juce::LinuxEventLoop::unregisterFdCallback (quitPipe[0]);
    return result;
}
