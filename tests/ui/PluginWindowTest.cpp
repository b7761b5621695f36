// Plug-in editor windows: one window per instance, generic editor for instances without one.

#include "framework/PluginWindow.h"
#include "framework/StubInstance.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using rondivo::test::StubInstance;

TEST (PluginWindow, OneWindowPerInstanceBroughtBackToTheFront)
{
    StubInstance first, second;
    auto* window = PluginWindow::getWindowFor (&first);
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Stub");
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (window->getContentComponent()), nullptr);
    EXPECT_TRUE (window->isAlwaysOnTop());

    EXPECT_EQ (PluginWindow::getWindowFor (&first), window);
    auto* other = PluginWindow::getWindowFor (&second);
    EXPECT_NE (other, window);
    EXPECT_EQ (PluginWindow::activePluginWindows.size(), 2);

    PluginWindow::closeWindowsFor (&first);
    EXPECT_EQ (PluginWindow::activePluginWindows.size(), 1);
    EXPECT_EQ (first.getActiveEditor(), nullptr);

    PluginWindow::closeAllWindows();
    EXPECT_TRUE (PluginWindow::activePluginWindows.isEmpty());
    EXPECT_EQ (second.getActiveEditor(), nullptr);
}
