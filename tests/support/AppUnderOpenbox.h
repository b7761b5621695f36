#pragma once

// The built Standalone app under openbox on a private X server of its own, with a home folder of
// its own, and the test's own connection to that server: the window's place, size and pixels as
// the server holds them, its size hints as a window manager reads them, and xdotool to act on it.

#include "BuiltPaths.h"
#include "support/ScreenGrab.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <memory>
#include <unistd.h>
#include <utility>
#include <vector>

#ifdef RONDIVO_PLUGIN_STANDALONE

namespace rondivo::test
{
/** A connection of the test's own to the app's X server, through Xlib opened at run time. */
class TestDisplay
{
public:
    ~TestDisplay()
    {
        if (display != nullptr)
            x.close (display);
    }

    bool open (const juce::String& name, const juce::String& authority)
    {
        static void* xlib = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (xlib == nullptr || ! x.load (xlib))
            return false;
        // Xlib reads the authority file's name from the environment as it connects.
        const juce::String before (std::getenv ("XAUTHORITY") != nullptr ? std::getenv ("XAUTHORITY") : "");
        const bool hadOne = std::getenv ("XAUTHORITY") != nullptr;
        setenv ("XAUTHORITY", authority.toRawUTF8(), 1);
        // A window the test looks at can go at any time (the app replaces its first one while it
        // starts): Xlib's own handler would end the test program there.
        x.setErrorHandler ([] (void*, void*) { return 0; });
        display = x.open (name.toRawUTF8());
        if (hadOne)
            setenv ("XAUTHORITY", before.toRawUTF8(), 1);
        else
            unsetenv ("XAUTHORITY");
        return display != nullptr;
    }

    /** A window's place on the screen and size, as the server has them; empty when it has gone. */
    juce::Rectangle<int> bounds (unsigned long window) const
    {
        unsigned long root = 0, child = 0;
        int wx = 0, wy = 0, sx = 0, sy = 0;
        unsigned int w = 0, h = 0, border = 0, depth = 0;
        if (display == nullptr || x.getGeometry (display, window, &root, &wx, &wy, &w, &h, &border, &depth) == 0
            || x.translate (display, window, root, 0, 0, &sx, &sy, &child) == 0)
            return {};
        return { sx, sy, (int) w, (int) h };
    }

    /** The screen's pixels in an area. */
    juce::Image grab (juce::Rectangle<int> area) const
    {
        using rondivo::test::screen_grab::ImageHead;
        constexpr int zPixmap = 2;
        if (display == nullptr || area.isEmpty())
            return {};
        x.sync (display, 0);
        juce::Image result;
        if (auto* image = static_cast<ImageHead*> (x.getImage (display, x.root (display), area.getX(), area.getY(),
                                                               (unsigned) area.getWidth(), (unsigned) area.getHeight(), ~0ul, zPixmap)))
        {
            if (image->bitsPerPixel == 32 && image->data != nullptr)
            {
                result = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
                const juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);
                for (int y = 0; y < area.getHeight(); ++y)
                    for (int px = 0; px < area.getWidth(); ++px)
                    {
                        const auto* in = reinterpret_cast<const juce::uint8*> (image->data + y * image->bytesPerLine + px * 4);
                        auto* pixel = out.getPixelPointer (px, y);
                        // Both hold blue, green, red in that order on a little-endian machine.
                        pixel[0] = in[0];
                        pixel[1] = in[1];
                        pixel[2] = in[2];
                    }
            }
            x.destroyImage (image);
        }
        return result;
    }

    /** Asks the window manager to resize a window from its bottom-right corner as the pointer
        moves, the pointer's first button held (_NET_WM_MOVERESIZE). */
    void startManagersResize (unsigned long window, juce::Point<int> pointer) const
    {
        struct ClientMessage
        {
            int type;
            unsigned long serial;
            int sendEvent;
            void* display;
            unsigned long window, messageType;
            int format;
            long data[5];
        };
        union Event
        {
            ClientMessage message;
            long pad[24];
        } event {};
        constexpr int clientMessageType = 33;
        constexpr long substructureMasks = (1L << 19) | (1L << 20);
        event.message.type = clientMessageType;
        event.message.window = window;
        event.message.messageType = x.intern (display, "_NET_WM_MOVERESIZE", 0);
        event.message.format = 32;
        event.message.data[0] = pointer.x;
        event.message.data[1] = pointer.y;
        event.message.data[2] = 4;   // the bottom-right corner
        event.message.data[3] = 1;   // the first button
        event.message.data[4] = 1;   // asked for by an application
        x.sendEvent (display, x.root (display), 0, substructureMasks, &event);
        x.sync (display, 0);
    }

    /** Whether some client holds the pointer grabbed (as a window manager does while it resizes). */
    bool pointerIsGrabbed() const
    {
        constexpr int alreadyGrabbed = 1, asynchronous = 1;
        const int result = x.grabPointer (display, x.root (display), 0, 0, asynchronous, asynchronous, 0, 0, 0);
        if (result == 0)
            x.ungrabPointer (display, 0);
        x.sync (display, 0);
        return result == alreadyGrabbed;
    }

private:
    struct Xlib
    {
        void* (*open) (const char*) = nullptr;
        int (*close) (void*) = nullptr;
        unsigned long (*root) (void*) = nullptr;
        int (*getGeometry) (void*, unsigned long, unsigned long*, int*, int*, unsigned int*, unsigned int*, unsigned int*, unsigned int*) = nullptr;
        int (*translate) (void*, unsigned long, unsigned long, int, int, int*, int*, unsigned long*) = nullptr;
        void* (*getImage) (void*, unsigned long, int, int, unsigned int, unsigned int, unsigned long, int) = nullptr;
        int (*destroyImage) (void*) = nullptr;
        int (*sync) (void*, int) = nullptr;
        unsigned long (*intern) (void*, const char*, int) = nullptr;
        int (*sendEvent) (void*, unsigned long, int, long, void*) = nullptr;
        int (*grabPointer) (void*, unsigned long, int, unsigned int, int, int, unsigned long, unsigned long, unsigned long) = nullptr;
        int (*ungrabPointer) (void*, unsigned long) = nullptr;
        void* (*setErrorHandler) (int (*) (void*, void*)) = nullptr;

        bool load (void* lib)
        {
            auto get = [lib] (auto& f, const char* name) { f = reinterpret_cast<std::remove_reference_t<decltype (f)>> (dlsym (lib, name)); return f != nullptr; };
            return get (open, "XOpenDisplay") && get (close, "XCloseDisplay") && get (root, "XDefaultRootWindow")
                   && get (getGeometry, "XGetGeometry") && get (translate, "XTranslateCoordinates")
                   && get (getImage, "XGetImage") && get (destroyImage, "XDestroyImage") && get (sync, "XSync")
                   && get (intern, "XInternAtom") && get (sendEvent, "XSendEvent") && get (grabPointer, "XGrabPointer")
                   && get (ungrabPointer, "XUngrabPointer") && get (setErrorHandler, "XSetErrorHandler");
        }
    };
    Xlib x;
    void* display = nullptr;
};

/** Polls made while waiting for the app or the manager; each is followed by a short sleep. */
constexpr int generousPolls = 600;
constexpr int pollMs = 50;

/** The Standalone app under openbox on a private X server of the given screen size, with a home
    folder of its own. */
class AppUnderOpenbox
{
public:
    /** `environment` holds NAME=value entries the app starts with besides its home. */
    AppUnderOpenbox (const juce::File& homeFolder, const juce::String& screen, const juce::StringArray& environment = {})
        : home (homeFolder)
    {
        const auto note = [this] (const char* name) { return home.getChildFile (name).getFullPathName().quoted(); };
        // openbox manages the screen before the app maps its window.
        const auto script = "echo $DISPLAY > " + note ("display") + "; echo $XAUTHORITY > " + note ("xauth")
                            + "; openbox --sm-disable > " + note ("openbox.log") + " 2>&1 &"
                            + " n=0; until xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; do"
                            + " n=$((n+1)); [ $n -gt " + juce::String (generousPolls) + " ] && exit 3; sleep 0.05; done;"
                            + " echo $$ > " + note ("pid")
                            + "; exec " + juce::String (RONDIVO_PLUGIN_STANDALONE).quoted() + " > " + note ("app.log") + " 2>&1";
        juce::StringArray command { "env", "HOME=" + home.getFullPathName(),
                                    "XDG_CONFIG_HOME=" + home.getChildFile (".config").getFullPathName() };
        command.addArray (environment);
        command.addArray ({ RONDIVO_PRIVATE_X, "-screen 0 " + screen + "x24", "sh", "-c", script });
        started = process.start (command, 0);
    }

    ~AppUnderOpenbox()
    {
        // Xlib ends the program when a server goes while a connection to it is open.
        display.reset();
        if (const int appPid = home.getChildFile ("pid").loadFileAsString().trim().getIntValue(); appPid > 0)
            ::kill ((pid_t) appPid, SIGTERM);
        if (! process.waitForProcessToFinish (60000))
            process.kill();
    }

    /** Waits for the app's window, opens the test's connection to its server and returns the
        window; 0 when it never showed. */
    unsigned long waitForWindow()
    {
        int sameWindow = 0;
        for (int poll = 0; started && poll < generousPolls && process.isRunning(); ++poll)
        {
            // The app may replace its window while it starts: the one shown over a few reads.
            const auto found = findWindow();
            sameWindow = found != 0 && found == window ? sameWindow + 1 : 0;
            window = found;
            if (sameWindow >= 3 && (display != nullptr || connect()) && ! display->bounds (window).isEmpty())
                return window;
            juce::Thread::sleep (pollMs);
        }
        return 0;
    }

    TestDisplay& screen() { return *display; }

    /** Runs xdotool on the app's display with these arguments; whether it succeeded. */
    bool xdotool (const juce::StringArray& arguments) const
    {
        auto full = onDisplay ({ "xdotool" });
        full.addArray (arguments);
        juce::ChildProcess tool;
        if (! tool.start (full, 0))
            return false;
        return tool.waitForProcessToFinish (60000) && tool.getExitCode() == 0;
    }

    /** The smallest, largest and base sizes the window's WM_NORMAL_HINTS give, as xprop prints them. */
    struct SizeHints { juce::Point<int> minimum, maximum, base; juce::String text; };
    SizeHints sizeHints (unsigned long id) const
    {
        SizeHints hints;
        juce::ChildProcess xprop;
        if (! xprop.start (onDisplay ({ "xprop", "-id", juce::String (id), "WM_NORMAL_HINTS" })))
            return hints;
        hints.text = xprop.readAllProcessOutput();
        auto size = [&] (const char* label)
        {
            const auto words = juce::StringArray::fromTokens (hints.text.fromFirstOccurrenceOf (label, false, false)
                                                                  .upToFirstOccurrenceOf ("\n", false, false).trim(), " ", "");
            return juce::Point<int> (words[0].getIntValue(), words[2].getIntValue());
        };
        hints.minimum = size ("minimum size:");
        hints.maximum = size ("maximum size:");
        hints.base = size ("base size:");
        return hints;
    }

    /** Takes the window's WM_NORMAL_HINTS away, as before the app told any; whether it could. */
    bool removeSizeHints (unsigned long id) const
    {
        juce::ChildProcess xprop;
        return xprop.start (onDisplay ({ "xprop", "-id", juce::String (id), "-remove", "WM_NORMAL_HINTS" }), 0)
               && xprop.waitForProcessToFinish (60000) && xprop.getExitCode() == 0;
    }

    juce::String log() const { return home.getChildFile ("app.log").loadFileAsString(); }

private:
    juce::StringArray onDisplay (const juce::StringArray& command) const
    {
        juce::StringArray full { "env", "DISPLAY=" + text ("display"), "XAUTHORITY=" + text ("xauth") };
        full.addArray (command);
        return full;
    }

    juce::String text (const char* name) const { return home.getChildFile (name).loadFileAsString().trim(); }

    unsigned long findWindow() const
    {
        for (const auto& [id, title] : appWindows())
            if (title == "Rondivo")
                return id;
        return 0;
    }

public:
    /** The app's windows that show, each with its title as the server has it (the main window
        "Rondivo"; JUCE names its other windows, dialogs and menus among them, nothing). */
    std::vector<std::pair<unsigned long, juce::String>> appWindows() const
    {
        std::vector<std::pair<unsigned long, juce::String>> found;
        if (text ("pid").isEmpty())
            return found;
        juce::ChildProcess tree;
        if (! tree.start (onDisplay ({ "xwininfo", "-root", "-tree" })))
            return found;
        for (const auto& line : juce::StringArray::fromLines (tree.readAllProcessOutput()))
            if (line.contains ("(\"Rondivo\" \"Rondivo\")") && ! line.contains ("x1+"))
            {
                const auto id = line.trim().upToFirstOccurrenceOf (" ", false, false);
                const auto title = line.contains ("(has no name)") ? juce::String()
                                                                   : line.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
                juce::ChildProcess info;
                if (info.start (onDisplay ({ "xwininfo", "-id", id })) && info.readAllProcessOutput().contains ("IsViewable"))
                    found.emplace_back ((unsigned long) id.getHexValue64(), title);
            }
        return found;
    }

private:
    bool connect()
    {
        auto opened = std::make_unique<TestDisplay>();
        if (! opened->open (text ("display"), text ("xauth")))
            return false;
        display = std::move (opened);
        return true;
    }

    juce::File home;
    juce::ChildProcess process;
    bool started = false;
    unsigned long window = 0;
    std::unique_ptr<TestDisplay> display;
};

/** Writes the user tree an earlier run of the app would have left in a home folder: the
    product's node with these properties (a saved window width, a skin). */
inline bool saveUserSettings (const juce::File& home, const juce::NamedValueSet& product)
{
    juce::ValueTree user ("userData");
    juce::ValueTree node ("Rondivo");
    for (const auto& p : product)
        node.setProperty (p.name, p.value, nullptr);
    user.appendChild (node, nullptr);
    const auto file = home.getChildFile (".config/Quorvel Software/Settings/user");
    file.getParentDirectory().createDirectory();
    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return false;
    user.writeToStream (out);
    return true;
}

/** The app's frame around its editor: the resizable border and the title bar. */
const juce::BorderSize<int> frame { 30, 4, 4, 4 };

} // namespace rondivo::test

#endif
