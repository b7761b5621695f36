#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A soft glow drawn around a control that a learner carries for widgets to use. */
class MidiGlowEffect : public juce::GlowEffect
{
public:
    void applyEffect (juce::Image& image, juce::Graphics& g, float scaleFactor, float alpha) override;
    ~MidiGlowEffect() override = default;

    float radius = 2.0f;
    juce::Colour colour { juce::Colours::transparentBlack };
};
