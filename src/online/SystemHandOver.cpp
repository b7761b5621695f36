#include "online/SystemHandOver.h"

namespace
{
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

bool revealToUser (const juce::File& file)
{
    if (hooks().reveal)
        return hooks().reveal (file);
    if (! file.exists())
        return false;
    file.revealToUser();
    return true;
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
