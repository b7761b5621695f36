#pragma once

// A prepared sample player drawn by the skin, for the tests of the player's controls. A test's
// control must be gone before the fixture ends (reset it in the test's destructor).

#include "framework/MySharedData.h"
#include "sampler/SamplePlayer.h"
#include "ui/style/DisplayInfo.h"
#include "ui/style/StyleSheet.h"

#include <gtest/gtest.h>

namespace rondivo::test
{
struct PlayerControlFixture : public ::testing::Test
{
    static constexpr double rate = 44100.0;

    PlayerControlFixture()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&skin);
        player.setPlayHead (&shared->playHead);
        player.prepareToPlay (rate, 512);
    }
    ~PlayerControlFixture() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    DisplayInfo::ScopedOverride display { juce::Array<juce::Rectangle<int>> { juce::Rectangle<int> (0, 0, 1920, 1080) } };
    juce::SharedResourcePointer<MySharedData> shared;
    StyleSheet skin;
    SamplePlayer player;
};
} // namespace rondivo::test
