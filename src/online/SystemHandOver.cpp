#include "online/SystemHandOver.h"

#include <juce_events/juce_events.h>

#include <thread>

#if JUCE_LINUX
 #include <unistd.h>
#endif

namespace
{
/** How long an opener is watched for a failure: openers that hand the folder on end at once
    (with 0 when they did); one still running then has a file manager showing it. */
constexpr int openerWatchMs = 20000;

struct Hooks
{
    SystemHandOver::FileHook open, reveal;
    SystemHandOver::PageHook browser;
};

Hooks& hooks()
{
    static Hooks h;
    return h;
}
} // namespace

namespace SystemHandOver
{
bool openDocument (const juce::File& file)
{
    if (hooks().open)
        return hooks().open (file);
    return file.existsAsFile() && juce::Process::openDocument (file.getFullPathName(), {});
}

juce::File findDesktopOpener()
{
   #if JUCE_LINUX
    juce::StringArray dirs;
    dirs.addTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {});
    for (const auto& dir : dirs)
    {
        if (! juce::File::isAbsolutePath (dir))
            continue;
        const auto candidate = juce::File (dir).getChildFile ("xdg-open");
        if (candidate.existsAsFile() && access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
    }
   #endif
    return {};
}

bool revealToUser (const juce::File& file, std::function<void()> whenNothingOpened)
{
    if (hooks().reveal)
        return hooks().reveal (file);
    if (! file.exists())
        return false;
   #if JUCE_LINUX
    // JUCE's own reveal hands the folder to a shell and calls that a success whatever follows:
    // with no opener, nothing shows and nobody is told.
    const auto folder = file.isDirectory() ? file : file.getParentDirectory();
    const auto opener = findDesktopOpener();
    if (opener == juce::File() || ! folder.isDirectory())
        return false;
    auto child = std::make_shared<juce::ChildProcess>();
    if (! child->start (juce::StringArray { opener.getFullPathName(), folder.getFullPathName() }, 0))
        return false;
    std::thread ([child, whenNothingOpened = std::move (whenNothingOpened)]
    {
        const bool ended = child->waitForProcessToFinish (openerWatchMs);
        // Not once the program is shutting down: there is nobody left to tell.
        if (ended && child->getExitCode() != 0 && whenNothingOpened
            && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            juce::MessageManager::callAsync (whenNothingOpened);
    }).detach();
    return true;
   #else
    juce::ignoreUnused (whenNothingOpened);
    file.revealToUser();
    return true;
   #endif
}

bool launchInDefaultBrowser (const juce::URL& page)
{
    if (hooks().browser)
        return hooks().browser (page);
    return page.launchInDefaultBrowser();
}

FileHook setOpenDocumentHook (FileHook hook) { std::swap (hooks().open, hook); return hook; }
FileHook setRevealHook (FileHook hook) { std::swap (hooks().reveal, hook); return hook; }
PageHook setBrowserHook (PageHook hook) { std::swap (hooks().browser, hook); return hook; }
} // namespace SystemHandOver
