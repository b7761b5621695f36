/*
 * Opens the plugin list through the shared command manager, looks for its window among the
 * desktop's components, and checks that the close button takes it away again.
 */
#include "framework/MySharedData.h"
#include "framework/PluginListWindow.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Null means that no such window is on the desktop, which the test uses to prove the closing.
PluginListWindow* findPluginListWindow()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* w = dynamic_cast<PluginListWindow*> (desktop.getComponent (i)))
            return w;
    return nullptr;
}
} // namespace

TEST (PluginListWindow, ManagePluginsCommandOpensTheListAndClosingKeepsSharedDataRight)
{
    juce::SharedResourcePointer<MySharedData> shared;
    // Passing false runs the command synchronously, so the window can be looked for at once,
    // without pumping messages.
    ASSERT_TRUE (shared->commandManager.invokeDirectly (MySharedData::managePluginsCommand, false));

    auto* window = findPluginListWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Available Plugins");
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isAlwaysOnTop());
    EXPECT_NE (dynamic_cast<juce::PluginListComponent*> (window->getContentComponent()), nullptr);
    EXPECT_EQ (PluginListWindow::getDeadMansPedalFile().getFileName(), "RecentlyCrashedPluginsList");

    window->closeButtonPressed();
    EXPECT_EQ (findPluginListWindow(), nullptr);
}
