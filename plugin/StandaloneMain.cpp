// The Standalone app's entry: JUCE's own app, started only when there is a display to show it on.
// Without one JUCE's window code dereferences an empty display list and the app dies of a
// segmentation fault, which tells a user nothing.
// A desktop ends the app with SIGTERM or SIGHUP at log-out and shutdown, a terminal with SIGINT:
// each ends it as its close button does, saving its settings, the plug-in's state and the window.

#include "WindowSizeHints.h"
#include "framework/AudioDevices.h"
#include "framework/ChosenAudioDevice.h"
#include "framework/DeliveredChannels.h"
#include "framework/XEventQueueWatch.h"
#include "ui/editor/AP_Editor.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The app wrapper's header names JUCE's classes without their namespace, as JUCE's own app code does.
using namespace juce;
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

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
        auto* xlib = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        auto openDisplay = xlib != nullptr ? reinterpret_cast<OpenDisplay> (dlsym (xlib, "XOpenDisplay")) : nullptr;
        auto intern = xlib != nullptr ? reinterpret_cast<InternAtom> (dlsym (xlib, "XInternAtom")) : nullptr;
        flush = xlib != nullptr ? reinterpret_cast<Flush> (dlsym (xlib, "XFlush")) : nullptr;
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
    using Flush = int (*) (void*);
    void* display = nullptr;
    CloseDisplay close = nullptr;
    Flush flush = nullptr;

    DisplayConnection (const DisplayConnection&) = delete;
    DisplayConnection& operator= (const DisplayConnection&) = delete;
};

/** JUCE's wrapper shows a banner of its own above the editor while the app keeps the audio input
    off: it pushes the editor down by its height, and at the window's largest size covers the
    header. The app's own strip says the same over its deck screen, so the wrapper's banner is
    left listening to a switch of its own, turned off, while the real switch carries on unseen by
    it: the audio input, its stored setting and the wrapper's settings dialog all follow the real
    one, which the app lends to its strip. */
void takeOverInputBanner (juce::StandalonePluginHolder& holder)
{
    auto& inputOff = holder.getMuteInputValue();
    juce::Value bannersSwitch (inputOff);
    inputOff.referTo (juce::Value (inputOff.getValue()));
    bannersSwitch = false;
    AudioDevices::lendInputSwitch (&inputOff);
}

/** JUCE's wrapper decides whether to show its banner above the editor as it builds the window's
    content, right after the editor, and the window takes the banner's height from the start: the
    window manager maps it at that size, and the app's taking the banner away afterwards races the
    manager's placing of the mapped window (a start could come up a few pixels off its saved size,
    or with a band under the editor). So as the editor is made, the wrapper is told that no
    feedback loop needs the banner; it learns the truth again once the content is built, for the
    audio settings dialog's "Mute audio input" switch. */
void keepTheBannerOutOfTheFirstLayout()
{
    AP_Editor::whenMade = [] (AP_Editor&)
    {
        if (auto* holder = juce::StandalonePluginHolder::getInstance())
            holder->processorHasPotentialFeedbackLoop = false;
    };
}

/** The wrapper's own test for a possible feedback loop, as it made it before the window was built. */
void restoreFeedbackLoopTest (juce::StandalonePluginHolder& holder)
{
    AP_Editor::whenMade = nullptr;
    holder.processorHasPotentialFeedbackLoop = holder.getNumInputChannels() > 0 && holder.getNumOutputChannels() > 0;
}

/** What the app wrapper's audio settings dialog holds: the device selector and, where the
    processor's input can reach its output, the switch that mutes the input (the real one, which
    the app's strip shows too). */
class AudioSettingsContent : public juce::Component
{
public:
    explicit AudioSettingsContent (juce::StandalonePluginHolder& holder)
        : feedbackLoop (holder.getProcessorHasPotentialFeedbackLoop()),
          selector (holder.deviceManager, 0, channels (holder, true), 0, channels (holder, false), true,
                    holder.processor != nullptr && holder.processor->producesMidi(), true, false),
          muteLabel ("Feedback Loop:", TRANS ("Feedback Loop:")),
          muteButton (TRANS ("Mute audio input"))
    {
        setOpaque (true);
        muteButton.setClickingTogglesState (true);
        muteButton.getToggleStateValue().referTo (holder.getMuteInputValue());
        addAndMakeVisible (selector);
        if (feedbackLoop)
        {
            addAndMakeVisible (muteButton);
            addAndMakeVisible (muteLabel);
            muteLabel.attachToComponent (&muteButton, true);
        }
        setSize (500, 550);
        fitToSelector();
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
    }

    void resized() override
    {
        const juce::ScopedValueSetter<bool> scope (resizing, true);
        auto r = getLocalBounds();
        if (feedbackLoop)
        {
            const int itemHeight = selector.getItemHeight();
            auto row = r.removeFromTop (itemHeight);
            muteButton.setBounds (row.proportionOfWidth (0.35f), itemHeight / 2, row.proportionOfWidth (0.6f), itemHeight);
            r.removeFromTop (itemHeight / 2);
        }
        selector.setBounds (r);
    }

    /** The selector grows and shrinks with the device's rows; the dialog follows it. */
    void childBoundsChanged (juce::Component* child) override
    {
        if (! resizing && child == &selector)
            fitToSelector();
    }

private:
    /** The most channels the processor takes each way: its main output bus, and on the way in
        all its input buses, which the app feeds with the device's channels in turn (the timecode
        pair and the live pair). */
    static int channels (juce::StandalonePluginHolder& holder, bool input)
    {
        int most = 0;
        if (holder.channelConfiguration.size() > 0)
        {
            const auto& first = holder.channelConfiguration.getReference (0);
            most = juce::jmax (0, (int) (input ? first.numIns : first.numOuts));
        }
        if (holder.processor != nullptr && holder.processor->getBusCount (input) > 0)
        {
            int total = 0;
            for (int b = 0; b < (input ? holder.processor->getBusCount (true) : 1); ++b)
                total += holder.processor->getBus (input, b)->getDefaultLayout().size();
            most = total;
        }
        return most;
    }

    void fitToSelector()
    {
        const int itemHeight = selector.getItemHeight();
        setSize (getWidth(), selector.getHeight() + (feedbackLoop ? itemHeight + itemHeight / 2 : 0));
    }

    const bool feedbackLoop;
    juce::AudioDeviceSelectorComponent selector;
    juce::Label muteLabel;
    juce::ToggleButton muteButton;
    bool resizing = false;
};

/** Opens the audio settings dialog over the app's window, with a title bar and a close button of
    its own making. The wrapper's own dialog asks for the window manager's title bar, and without
    a window manager has none: made again with its own after it has opened, its window is built
    anew, which ends its modal state, and the dialog closes as soon as it has shown. */
void showAudioSettings (juce::StandaloneFilterWindow& window)
{
    auto* holder = window.getPluginHolder();
    if (holder == nullptr)
        return;
    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (new AudioSettingsContent (*holder));
    options.dialogTitle = TRANS ("Audio/MIDI Settings");
    options.dialogBackgroundColour = options.content->getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = false;
    options.componentToCentreAround = &window;
    if (auto* dialog = options.launchAsync())
        dialog->setBoundsConstrained (dialog->getBounds());
}

/** The app wrapper's "Options" menu, its "Audio/MIDI Settings..." entry opening the dialog of
    showAudioSettings. */
void frameTheOptionsDialogs (juce::StandaloneFilterWindow& window)
{
    juce::TextButton* options = nullptr;
    for (auto* child : window.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == "Options")
            options = button;
    if (options == nullptr)
        return;

    // The wrapper hears its button as a listener it keeps private; the app takes the button over.
    options->removeListener ((juce::Button::Listener*) &window);
    juce::Component::SafePointer<juce::StandaloneFilterWindow> safeWindow (&window);
    options->onClick = [safeWindow, options]
    {
        juce::PopupMenu menu;
        menu.addItem (1, TRANS ("Audio/MIDI Settings..."));
        menu.addSeparator();
        menu.addItem (2, TRANS ("Save current state..."));
        menu.addItem (3, TRANS ("Load a saved state..."));
        menu.addSeparator();
        menu.addItem (4, TRANS ("Reset to default state"));
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (options), [safeWindow] (int result)
        {
            auto* shown = safeWindow.getComponent();
            if (shown == nullptr || result == 0)
                return;
            if (result == 1)
                showAudioSettings (*shown);
            else
                shown->handleMenuResult (result);
        });
    };
}

/** Tells a window manager which sizes the app's window may take: the editor's smallest and
    largest, at the editor's shape, the title bar and frame added. A manager resizing the window by
    its corner then offers only sizes the editor fills whole; told nothing, it lets the window take
    any size, the editor keeps its shape inside it and leaves a band of the window empty.
    The shape is told as a range a pixel wide at the smallest height: told as one exact ratio, a
    manager rounds nearly every size off it (openbox rounds down, in single precision, and below
    the smallest size), and the editor fills any size within the range.

    The window takes back its editor's size whenever something else gives it one the editor does
    not fill. JUCE's wrapper fits the window to the editor only when the editor's size changes: a
    manager that sizes the window from the hints it held before these (as it can while the app
    starts and its window is still settling) leaves the window taller than the editor at its
    widest, the editor keeps its size, and a band stays under it until the next drag. What is told
    is measured from the window's frame alone, never from the window's present size, so such a
    band is never told to the manager as part of the frame, which would hold the window there. */
class WindowShapeForTheManager : private juce::ComponentListener
{
public:
    explicit WindowShapeForTheManager (juce::StandaloneFilterWindow& appWindow) : window (&appWindow)
    {
        appWindow.addComponentListener (this);
        tell();
    }

    ~WindowShapeForTheManager() override
    {
        if (auto* w = window.getComponent())
            w->removeComponentListener (this);
    }

    /** Tells the manager the window's sizes, when they have changed. */
    void tell()
    {
        auto* w = window.getComponent();
        auto* processor = w != nullptr ? w->getAudioProcessor() : nullptr;
        auto* editor = processor != nullptr ? dynamic_cast<AP_Editor*> (processor->getActiveEditor()) : nullptr;
        auto* peer = w != nullptr ? w->getPeer() : nullptr;
        if (editor == nullptr || peer == nullptr || editor->getWidth() <= 0 || editor->getHeight() <= 0)
            return;
        const auto& limits = editor->constrainer;
        const int lw = editor->layout.getWidth(), lh = editor->layout.getHeight();
        if (lw <= 0 || lh <= 0)
            return;

        // What the window adds around the editor: its frame and its title bar.
        const auto frame = w->getContentComponentBorder();
        const int extraW = frame.getLeftAndRight(), extraH = frame.getTopAndBottom();
        const double scale = peer->getPlatformScaleFactor() * juce::Desktop::getInstance().getGlobalScaleFactor();
        auto physical = [scale] (int logical) { return juce::jmax (1, juce::roundToInt (logical * scale)); };

        WindowSizeLimits hints;
        hints.minWidth = physical (limits.getMinimumWidth() + extraW);
        hints.minHeight = physical (limits.getMinimumHeight() + extraH);
        hints.maxWidth = physical (limits.getMaximumWidth() + extraW);
        hints.maxHeight = physical (limits.getMaximumHeight() + extraH);
        // From lw : (lh + 1) to lw : lh less a pixel, in whole numbers.
        hints.minAspectWidth = lw;
        hints.minAspectHeight = lh + 1;
        hints.maxAspectWidth = lw * (lh + 1);
        hints.maxAspectHeight = lh * lh;
        hints.baseWidth = physical (extraW);
        hints.baseHeight = physical (extraH);
        if (hints == told && peer->getNativeHandle() == toldWindow)
            return;
        told = hints;
        toldWindow = peer->getNativeHandle();
        keepWindowSizeLimits (toldWindow, hints);
    }

private:
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (! wasResized)
            return;
        tell();
        // Posted: the window is in the middle of taking the size it was given.
        juce::MessageManager::callAsync ([self = juce::WeakReference<WindowShapeForTheManager> (this)]
        {
            if (auto* shape = self.get())
                shape->fitToTheEditor();
        });
    }

    /** Gives the window its editor's size and frame when it has a size the editor does not fill.
        A manager that insists on the same size twice keeps it (a tiling manager does): the app
        then asks no more. */
    void fitToTheEditor()
    {
        auto* w = window.getComponent();
        auto* processor = w != nullptr ? w->getAudioProcessor() : nullptr;
        auto* editor = processor != nullptr ? dynamic_cast<AP_Editor*> (processor->getActiveEditor()) : nullptr;
        if (editor == nullptr || editor->getWidth() <= 0 || editor->getHeight() <= 0 || w->isFullScreen() || w->isMinimised())
            return;
        const auto frame = w->getContentComponentBorder();
        const juce::Point<int> fitting (editor->getWidth() + frame.getLeftAndRight(), editor->getHeight() + frame.getTopAndBottom());
        const juce::Point<int> now (w->getWidth(), w->getHeight());
        if (now == fitting || now == refusedSize)
            return;
        refusedSize = now;
        w->setSize (fitting.x, fitting.y);
    }

    juce::Component::SafePointer<juce::StandaloneFilterWindow> window;
    WindowSizeLimits told;
    void* toldWindow = nullptr;
    /** The last size the window was given and the app asked to leave. */
    juce::Point<int> refusedSize;

    JUCE_DECLARE_WEAK_REFERENCEABLE (WindowShapeForTheManager)
};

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

/** JUCE's Standalone app (the same settings file, window and quitting), except that its window's
    audio holder opens no device as it is made.

    JUCE's holder opens the saved device as it is made, through the driver's own device type; the
    app can wrap the types only later (takeOverAppDevices). Until then that device's callbacks
    trust the driver's count of channels, and taking it over meant closing it on the message
    thread: under load a JACK client of ALSA's JACK plug-in closed there kept the message thread
    waiting in libjack for good, before the window showed. So the holder reads a setup that opens
    nothing, the saved one is back before anything else runs, and the take-over opens it,
    wrapped, as the first device the app opens. */
class StandaloneApp : public juce::JUCEApplication
{
public:
    StandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        mainWindow.reset (createWindow());
        mainWindow->setVisible (true);
    }

    void shutdown() override
    {
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, []
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    juce::StandaloneFilterWindow* createWindow()
    {
        auto* settings = appProperties.getUserSettings();
        // The saved setup is back as this returns: no message-loop turn came between, so nothing
        // saved the settings meanwhile.
        const SettingsOpeningNoDevice openingNothing (*settings);
        return new juce::StandaloneFilterWindow (getApplicationName(),
                                                 juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                                                 settings, false, {}, nullptr, {});
    }

    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new StandaloneApp();
}

namespace
{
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
        // The app's own devices close safely. Should a device of a driver's own type be open (one
        // JUCE's wrapper opened), JUCE would close it under its thread's read or write: that
        // thread is first told to end its loop; a device whose thread does not answer is kept.
        if (auto* holder = juce::StandalonePluginHolder::getInstance())
            letTheOpenDeviceGoWithoutClosingItsDriver (holder->deviceManager, ChosenAudioDevice::quitLeaveMs);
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
    keepTheBannerOutOfTheFirstLayout();
    // A click or a drag's last moves must not wait in Xlib's queue while the app rests. Made once
    // JUCE knows it runs an app, which its X connection asks as it opens.
    const XEventQueueWatch queuedXEvents;
    // The app opens the audio devices with a manager of its own: the panels that choose devices
    // and inputs use it from the first message-loop turn, when the app has built it. The
    // processor takes it back as it goes, before the manager does. Where the environment asks
    // for it (a machine without a sound card, measuring the app), a silent stand-in device runs
    // the audio in real time.
    // The app's window is never smaller than its editor's own size (text stays as large as the
    // screens draw it), and a window manager is told the window's sizes and shape.
    std::unique_ptr<WindowShapeForTheManager> windowShape;
    // The device the user chose is kept playing (or the app says why not) until the processor
    // takes the manager back as it goes.
    std::unique_ptr<ChosenAudioDevice> chosenDevice;
    whenTheWindowIsUp ([&windowShape, &chosenDevice] (juce::StandalonePluginHolder& holder)
    {
        // Before the input can be switched on (the wrapper's own switch still waits for its first
        // message-loop turn): the wrapper trusts a device's count of active inputs.
        const auto savedSetup = holder.settings != nullptr ? holder.settings->getXmlValue ("audioSetup") : nullptr;
        restoreFeedbackLoopTest (holder);
        const AppChannels channels { holder.getNumInputChannels(), holder.getNumOutputChannels() };
        chosenDevice = takeOverAppDevices (holder.deviceManager, holder.settings.get(), savedSetup.get(), &channels);
        takeOverInputBanner (holder);
        if (auto* editor = holder.processor != nullptr ? dynamic_cast<AP_Editor*> (holder.processor->getActiveEditor()) : nullptr)
        {
            editor->keepTextFullSize();
            editor->fillSizesNearItsShape();
        }
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = dynamic_cast<juce::StandaloneFilterWindow*> (desktop.getComponent (i)))
            {
                // The window was built before the skin was installed: its title bar's buttons
                // are made again in the skin.
                window->sendLookAndFeelChange();
                frameTheOptionsDialogs (*window);
                windowShape = std::make_unique<WindowShapeForTheManager> (*window);
            }
    });
    const int result = juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
    if (quitPipe[0] >= 0)
        juce::LinuxEventLoop::unregisterFdCallback (quitPipe[0]);
    return result;
}
