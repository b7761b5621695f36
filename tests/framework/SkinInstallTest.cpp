// Who installs the skin, and the icons units and stages take from it. Runs without a display.

#include "effects/GainProcessor.h"
#include "framework/AudioNode.h"
#include "framework/EffectHost.h"
#include "framework/MySharedData.h"
#include "framework/PluginEffects.h"
#include "support/PaintProbe.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/DisplayInfo.h"
#include "ui/style/StyleSheet.h"

#include <gtest/gtest.h>

namespace
{
// Compares outlines by content, so two separate Path objects holding the same shape count as
// equal.
bool samePath (const juce::Path& a, const juce::Path& b) { return a == b; }

/** Puts JUCE's own look-and-feel back as the default while it lives, then restores the one before. */
struct ScopedPlainDefault
{
    // The member initialiser of previous runs before this body, so the old default is recorded
    // before it is replaced.
    ScopedPlainDefault() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
    ~ScopedPlainDefault() { juce::LookAndFeel::setDefaultLookAndFeel (previous.get()); }
    // Weak, so a look-and-feel deleted in the meantime reads as null, and the destructor then
    // leaves JUCE's own default in place instead of a dangling pointer.
    juce::WeakReference<juce::LookAndFeel> previous { &juce::LookAndFeel::getDefaultLookAndFeel() };
};
} // namespace

TEST (SkinInstall, EverySharedStateBringsAFreshSkin)
{
    // Watches the first skin without keeping it alive, so the last check can tell whether it still
    // exists.
    juce::WeakReference<juce::LookAndFeel> first;
    {
        // The shared object goes when its last SharedResourcePointer does. Closing this scope is
        // what makes the next pointer build a new state.
        juce::SharedResourcePointer<MySharedData> shared;
        ASSERT_NE (StyleSheet::get(), nullptr);
        EXPECT_EQ (shared->lookAndFeel.get(), StyleSheet::get());
        first = shared->lookAndFeel;
    }
    juce::SharedResourcePointer<MySharedData> again;
    EXPECT_NE (again->lookAndFeel.get(), first.get());
    EXPECT_EQ (again->lookAndFeel.get(), StyleSheet::get());
    // Also gives the inequality above its meaning: a deleted first skin would read as null and
    // differ from the new one trivially.
    EXPECT_NE (first.get(), nullptr) << "a replaced skin lives until JUCE shuts down";
}

TEST (SkinInstall, UnitsAndStagesInstallOneOnlyWhenMissingAndTakeTheirIcons)
{
    juce::SharedResourcePointer<MySharedData> shared;
    // Taken while the shared state's skin is the default, as the reference for the unit below,
    // which must not replace it.
    auto* installed = StyleSheet::get();
    {
        GainProcessor unit;
        EXPECT_EQ (StyleSheet::get(), installed) << "a skin in force is kept";
        EXPECT_TRUE (samePath (unit.enabledParam.pvo->iconPath, installed->skinIcon00.getPath()));
        EXPECT_TRUE (samePath (unit.liveParam.pvo->iconPath, installed->skinIcon02.getPath()));
    }

    // From here the default is no skin, so StyleSheet::get() returns null until something installs
    // one. Declared after the shared state, it puts the old default back before that state is
    // released.
    ScopedPlainDefault plain;
    ASSERT_EQ (StyleSheet::get(), nullptr);
    AudioNode node;
    auto* own = StyleSheet::get();
    ASSERT_NE (own, nullptr) << "a stage installs one when the default is not a skin";
    EXPECT_TRUE (samePath (node.muteParam->pvo->iconPath, own->skinIcon29.getPath()));
    EXPECT_EQ (node.muteParam->pvo->accentColour, juce::Colours::yellow);
    EXPECT_EQ (node.soloParam->pvo->accentColour, juce::Colours::lightblue);

    EffectsHost chain;
    ASSERT_GT (chain.getNumSlots(), 0);
    // The effect in the chain's first slot must take its icon from the skin the stage installed,
    // which shows that building the chain reused it.
    EXPECT_TRUE (samePath (chain.getSlot (0)->effect->enabledParam.pvo->iconPath, own->skinIcon00.getPath()));
    EXPECT_EQ (StyleSheet::get(), own) << "and only one";
}

TEST (SkinInstall, ARefreshingComponentPaintsWithoutADisplay)
{
    // This binary runs without an X server: JUCE reports no display, the fallback stands in.
    ASSERT_FALSE (DisplayInfo::hasRealDisplays());
    EXPECT_EQ (DisplayInfo::getMainUserArea(), DisplayInfo::fallbackArea);

    struct Panel : public ColorShiftingComponent
    {
        void paint (juce::Graphics& g) override
        {
            refreshColors();
            g.fillAll (findColour (skinColour20));
        }
    };

    juce::SharedResourcePointer<MySharedData> shared;
    juce::Component root;
    Panel panel;
    root.setBounds (DisplayInfo::fallbackArea);
    root.addAndMakeVisible (panel);
    // Puts the panel's centre at (960, 540) in the root, the spot where the hue shift is expected
    // to equal hueOffset alone.
    panel.setBounds (960 - 20, 540 - 20, 40, 40);

    // The snapshot runs paint() into an image, so refreshColors() is exercised without a window.
    const auto image = panel.createComponentSnapshot (panel.getLocalBounds());
    EXPECT_NEAR (panel.hueShift, panel.hueOffset, 1.0e-6f);
    EXPECT_EQ (image.getPixelAt (20, 20), panel.findColour (skinColour20));

    // Has no parent to take a position from, so only the fact that it paints something is checked.
    Panel orphan;
    orphan.setSize (30, 30);
    EXPECT_GT (rondivo::test::paintedPixels (orphan.createComponentSnapshot (orphan.getLocalBounds())), 0);
}
