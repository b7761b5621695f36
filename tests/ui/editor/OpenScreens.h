#pragma once

// Finds the newest overlay screen on the desktop, for tests of buttons that open panels.

#include "ui/editor/Screen.h"
#include "ui/editor/SettingsWindow.h"

namespace rondivo::test
{
/** The newest screen's window title and content, closing that screen; empty when none is open. */
struct OpenedPanel
{
    juce::String title;
    bool contentMatches = false;
};

template <typename Content>
OpenedPanel closeNewestScreen()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* screen = dynamic_cast<Screen*> (desktop.getComponent (i)))
            if (auto* window = dynamic_cast<SettingsWindow*> (screen->getContent()))
            {
                OpenedPanel found { window->getTitle(), dynamic_cast<Content*> (window->getContent()) != nullptr };
                delete screen;
                return found;
            }
    return {};
}
} // namespace rondivo::test
