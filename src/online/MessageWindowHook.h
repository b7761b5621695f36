#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/*  The window the web client tells purchase outcomes through (API_Adaptor::setMessageWindow), taken
    out and put back whole: whoever stands in for it for a while (a test) puts back the one it
    found. */
namespace MessageWindowHook
{
/** Installs `show` as the web client's message window and returns the one it replaced. Any thread. */
std::function<void (const juce::String&)> exchange (std::function<void (const juce::String&)> show);
} // namespace MessageWindowHook
