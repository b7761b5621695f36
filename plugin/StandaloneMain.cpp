// The Standalone app's entry: JUCE's own app, started only when there is a display to show it on.
// Without one JUCE's window code dereferences an empty display list and the app dies of a
// segmentation fault, which tells a user nothing.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>

juce::JUCEApplicationBase* juce_CreateApplication();

namespace
{
/** Why no display can be reached, or an empty text when one can. Xlib is opened the way JUCE
    opens it, at run time, so the app gains no link dependency. */
std::string displayProblem()
{
    const char* name = std::getenv ("DISPLAY");
    if (name == nullptr || *name == '\0')
        return "no display: DISPLAY is not set";

    using OpenDisplay = void* (*) (const char*);
    using CloseDisplay = int (*) (void*);
    auto* xlib = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    auto open = xlib != nullptr ? reinterpret_cast<OpenDisplay> (dlsym (xlib, "XOpenDisplay")) : nullptr;
    auto close = xlib != nullptr ? reinterpret_cast<CloseDisplay> (dlsym (xlib, "XCloseDisplay")) : nullptr;
    if (open == nullptr || close == nullptr)
        return std::string ("no display: cannot load Xlib to open DISPLAY=") + name;

    auto* display = open (name);
    if (display == nullptr)
        return std::string ("no display: cannot open DISPLAY=") + name;
    close (display);
    return {};
}
} // namespace

int main (int argc, char* argv[])
{
    if (const auto problem = displayProblem(); ! problem.empty())
    {
        std::fprintf (stderr, "Rondivo: %s\n", problem.c_str());
        return 1;
    }

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
