// Plug-in editor windows: one window per instance, generic editor for instances without one, and
// a window that goes with the unit whose effect slot holds its instance.

#include "framework/EffectHost.h"
#include "framework/MySharedData.h"
#include "framework/PluginEffects.h"
#include "framework/PluginWindow.h"
#include "framework/StubInstance.h"
#include "sampler/SamplePlayer.h"
#include "support/OwnerGone.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using rondivo::test::StubInstance;

// Two stubs give two windows, and the test follows them through the static list
// activePluginWindows: asking twice for the same instance must not add a window, and closing must
// remove both the window and its editor.
TEST (PluginWindow, OneWindowPerInstanceBroughtBackToTheFront)
{
    StubInstance first, second;
    auto* window = PluginWindow::getWindowFor (&first);
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Stub");
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (window->getContentComponent()), nullptr);
    EXPECT_TRUE (window->isAlwaysOnTop());

    EXPECT_EQ (PluginWindow::getWindowFor (&first), window);
    // Three requests for two instances must leave two entries, not three.
    auto* other = PluginWindow::getWindowFor (&second);
    EXPECT_NE (other, window);
    EXPECT_EQ (PluginWindow::activePluginWindows.size(), 2);

    PluginWindow::closeWindowsFor (&first);
    EXPECT_EQ (PluginWindow::activePluginWindows.size(), 1);
    EXPECT_EQ (first.getActiveEditor(), nullptr);

    // Both stubs are locals, so the editors showing them have to be gone before the scope ends.
    PluginWindow::closeAllWindows();
    EXPECT_TRUE (PluginWindow::activePluginWindows.isEmpty());
    EXPECT_EQ (second.getActiveEditor(), nullptr);
}

TEST (PluginWindow, TheWindowOfAUnitsEffectClosesWhenTheUnitGoes)
{
    // Held across the loop so that the shared object outlives each round's player instead of being
    // rebuilt with it.
    juce::SharedResourcePointer<MySharedData> shared;
    for (auto goneOn : rondivo::test::everyThreadOwnersGoOn)
    {
        const auto what = rondivo::test::goneOnText ("sample player", goneOn);
        auto player = std::make_unique<SamplePlayer>();
        ASSERT_NE (player->unitEffects, nullptr) << what;
        if (player->unitEffects->getNumSlots() == 0)
            player->unitEffects->addEffect();
        // The stub goes with the player's effect chain, so it is not deleted here and must not be
        // used after the reset.
        auto* stub = new StubInstance();
        player->unitEffects->getSlot (0)->effect->setPlugin (stub);
        // A SafePointer turns null when its component is deleted, so the window can be checked
        // after the teardown without a dangling pointer.
        juce::Component::SafePointer<PluginWindow> window (PluginWindow::getWindowFor (stub));
        ASSERT_NE (window, nullptr) << what;

        EXPECT_TRUE (rondivo::test::tearDownOn (goneOn, [&] { player.reset(); })) << what;

        // The instance went with the player's effect chain: its window, and the editor in it, first.
        EXPECT_EQ (window, nullptr) << what;
        EXPECT_TRUE (PluginWindow::activePluginWindows.isEmpty()) << what;
        // Lets messages posted during this round run before the next one starts.
        rondivo::test::pumpMessages (50);
    }
}
