#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** JUCE's combo box, drawn by the skin, with a name label that it makes but does not show:
    an owner that wants the label adds it as a child and makes it visible. Message thread. */
class QV_ComboBox : public juce::ComboBox
{
public:
    explicit QV_ComboBox (const juce::String& name);
    ~QV_ComboBox() override;

    /** Copies every colour set on the box to each of its children. */
    void colourChanged() override;

    /** The name label: italic, 11 px, centred, 10 px high, hidden. */
    juce::Label nameLabel;

    static constexpr float labelFontHeight = 11.0f;
    static constexpr int labelHeight = 10;
};
