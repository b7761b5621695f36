// What the knobs of the dynamics editors say once their first second has passed: each its
// parameter's name, readable in its label or spelled out whole in the knob's tooltip.

#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/EnvFollowerProcessor.h"
#include "effects/dynamics/GaterProcessor.h"
#include "effects/dynamics/LimiterProcessor.h"
#include "effects/dynamics/MBandCompressorProcessor.h"
#include "ui/style/QV_Slider.h"
#include "ui/style/StyleSheet.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
/** Every slider of a panel that a person can see: visible, with a size, inside its parent. */
void collectShownSliders (juce::Component& c, juce::Array<QV_Slider*>& found)
{
    for (auto* child : c.getChildren())
    {
        if (! child->isVisible() || child->getBounds().isEmpty() || ! c.getLocalBounds().intersects (child->getBounds()))
            continue;
        if (auto* slider = dynamic_cast<QV_Slider*> (child))
            found.add (slider);
        collectShownSliders (*child, found);
    }
}
} // namespace

TEST (DynamicsKnobNames, EveryShownKnobNamesItsParameterAfterItsFirstSecond)
{
    StyleSheet skin;
    juce::LookAndFeel::setDefaultLookAndFeel (&skin);
    // The envelope follower's panel takes the size of the row that shows it.
    struct Case { const char* unit; std::function<std::unique_ptr<InternalPlugin>()> make; int knobs; juce::Point<int> size; };
    const Case cases[] = {
        { "compressor", [] { return std::make_unique<CompressorProcessor>(); }, 12, {} },
        { "limiter", [] { return std::make_unique<LimiterProcessor>(); }, 12, {} },
        { "envelope follower", [] { return std::make_unique<EnvFollowerProcessor>(); }, 8, { 480, 240 } },
        { "multiband compressor", [] { return std::make_unique<MBandCompressorProcessor>(); }, 3, {} },
        { "chance gate", [] { return std::make_unique<GaterProcessor>(); }, 2, {} },
    };
    for (const auto& c : cases)
    {
        auto unit = c.make();
        std::unique_ptr<juce::Component> panel (unit->createNativeUI());
        ASSERT_NE (panel, nullptr) << c.unit;
        if (c.size.x > 0)
            panel->setSize (c.size.x, c.size.y);
        juce::Array<QV_Slider*> sliders;
        collectShownSliders (*panel, sliders);
        EXPECT_GE (sliders.size(), c.knobs) << c.unit;

        for (auto* slider : sliders)
        {
            auto* label = slider->getLabel();
            ASSERT_NE (label, nullptr) << c.unit << ": a knob without a label";
            ASSERT_NE (slider->getMidiParam(), nullptr) << c.unit;
            // A knob is named after its parameter; a meter's fader after its meter ("In", "Out").
            const auto name = slider->getName();
            EXPECT_TRUE (name.isNotEmpty() && name != "none") << c.unit << ": a knob on no parameter";
            EXPECT_TRUE (label->isShowingValue()) << c.unit << ", " << name << ": a fresh knob shows its value first";
            label->timerCallback(); // its second has passed
            EXPECT_FALSE (label->isShowingValue()) << c.unit << ", " << name;
            EXPECT_EQ (label->getText(), name) << c.unit;
            if (slider->displayStyle == QV_Slider::knobStyle)
                EXPECT_EQ (name, slider->getMidiParam()->getName (100)) << c.unit;
            EXPECT_TRUE (label->isVisible()) << c.unit << ", " << name;

            const bool rotated = label->getHeight() >= 1.5f * label->getWidth() && ! slider->alwaysKnob;
            if (rotated)
                continue;
            EXPECT_GE (label->getWidth(), 10) << c.unit << ", " << name << ": too narrow to be drawn";
            const float room = (float) label->getWidth() - 6.0f;
            const bool fits = label->getFont().getStringWidthFloat (name) * juce::Font::getDefaultMinimumHorizontalScaleFactor() <= room;
            if (! fits)
                EXPECT_EQ (slider->getTooltip(), name) << c.unit << ": an elided name is spelled out in the tooltip";
            else
                EXPECT_NE (slider->getTooltip(), name) << c.unit << ": a name that fits needs no tooltip";
        }
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
