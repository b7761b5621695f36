#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/*  What the account and update screens hand to the operating system: an installer package to
    open, a file to show in the file manager, a web page to open in the browser.

    Each goes through a replaceable hook, so a test records the hand-over instead of starting
    an installer or a browser on the machine it runs on. Message thread only. */
namespace SystemHandOver
{
using FileHook = std::function<bool (const juce::File&)>;
using PageHook = std::function<bool (const juce::URL&)>;

/** Opens the file with the program the system gives it (an installer for a package). */
bool openDocument (const juce::File& file);
/** Shows the file's folder in the system's file manager. False when nothing could be started
    (no such folder; on Linux, no desktop opener on the PATH). On Linux the opener is started and
    watched on a thread of its own: when it ends having opened nothing, `whenNothingOpened` runs
    on the message thread (the caller keeps it safe to run after it has gone). */
bool revealToUser (const juce::File& file, std::function<void()> whenNothingOpened = {});

/** The desktop's opener for files and folders found on the PATH (Linux: "xdg-open"); empty when
    there is none. */
juce::File findDesktopOpener();
/** Opens the page in the default web browser. */
bool launchInDefaultBrowser (const juce::URL& page);

/** Replace the hooks (tests); an empty hook restores the system's own behaviour. Each returns
    the hook it replaced. */
FileHook setOpenDocumentHook (FileHook hook);
FileHook setRevealHook (FileHook hook);
PageHook setBrowserHook (PageHook hook);
} // namespace SystemHandOver
