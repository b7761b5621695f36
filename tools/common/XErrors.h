#pragma once

/** Programs without a JUCE application (the screenshot and bench programs) open windows under
    Xvfb; JUCE installs an Xlib error handler only for applications, and without one the first
    BadAtom ends the program. Installs a handler that ignores X errors; does nothing without a
    display. Call it first in main. */
namespace rondivo::demo
{
void installXErrorHandler();
} // namespace rondivo::demo
