#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A popup-menu row showing an icon, optionally followed by a text, that can be marked selected.
    With a text the icon keeps its proportions in a square at the left; without one it is
    stretched over the row. Message thread. */
class CustomMenuItem : public juce::PopupMenu::CustomComponent
{
public:
    /** Copies the icon (null: no icon); selected is true when the third argument is not 0. */
    CustomMenuItem (const juce::DrawablePath* icon, const juce::String& text, int selected);

    void getIdealSize (int& idealWidth, int& idealHeight) override;
    void paint (juce::Graphics&) override;

    bool isSelected() const noexcept { return selected; }
    const juce::String& getText() const noexcept { return text; }
    const juce::DrawablePath& getIcon() const noexcept { return icon; }

    /** The size a row asks for; a text too long for it widens the row, so the text keeps clear of
        the highlight's end and the menu's border rather than being shortened. */
    static constexpr int idealWidth = 100, idealHeight = 25;
    /** Room kept between the end of the text and the row's right edge. */
    static constexpr int textEndMargin = 8;

private:
    /** Recolours the icon, from the colours it was given, to stand out from the row's grounds. */
    void makeIconReadable (std::initializer_list<juce::Colour> grounds);

    juce::DrawablePath icon;
    /** The icon's own outline and fill, kept as given: each paint starts from them. */
    juce::FillType shownStroke, shownFill;
    juce::String text;
    bool selected = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomMenuItem)
};

/** A copy of an icon: its path (winding rule included), fill and stroke colour, with the given
    stroke thickness. */
void copyIcon (juce::DrawablePath& destination, const juce::DrawablePath& source, float strokeThickness);
