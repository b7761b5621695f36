/*
 * Wraps JUCE's plug-in list component in an always-on-top window that works directly on the shared
 * format manager and known-plug-in list. The constructor is private, so show is the way in, and
 * the close button ends the object's life; the pointer show returns dangles from then on.
 */
#include "framework/PluginListWindow.h"

#include "framework/MySharedData.h"
#include "framework/globals.h"

namespace
{
constexpr int listWidth = 400, listHeight = 600;
constexpr int frameMargin = 20;   // room around the list inside the window
constexpr int titleHeight = 20;
} // namespace

PluginListWindow::PluginListWindow()
    : juce::DocumentWindow ("Available Plugins",
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton)
{
    auto* list = new juce::PluginListComponent (shared->formatManager, shared->knownPlugins,
                                                getDeadMansPedalFile(), nullptr, true);
    // Sized first, because setContentOwned fits the window to its content.
    list->setSize (listWidth, listHeight);
    setContentOwned (list, true);

    setUsingNativeTitleBar (false);
    setTitleBarHeight (titleHeight);
    setTitleBarButtonsRequired (juce::DocumentWindow::closeButton, true);
    setAlwaysOnTop (true);
    centreWithSize (getWidth() + frameMargin, getHeight() + frameMargin);
}

PluginListWindow::~PluginListWindow()
{
    // Deletes the list component while `shared` still holds the data it refers to; the base class
    // destructor would run only after that member is gone.
    clearContentComponent();
}

PluginListWindow* PluginListWindow::show()
{
    auto* window = new PluginListWindow();
    window->setVisible (true);
    return window;
}

void PluginListWindow::closeButtonPressed()
{
    delete this;
}

juce::File PluginListWindow::getDeadMansPedalFile()
{
    return settingsDir.getChildFile ("RecentlyCrashedPluginsList");
}
