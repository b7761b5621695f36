#pragma once

#include "params/WaveGenerator.h"
#include "ui/style/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** How the kit's selectors show their popups: next to the box, one column at least as wide as
    the box, rows as high as the box within 12..24 px. */
juce::PopupMenu::Options selectorMenuOptions (juce::Component& box);

/** A selector that shows only the icon of its selected item and offers all its icons in a popup.

    Not bound to a parameter: the owner sets and reads selectedIndex (repainting and sending the
    change message itself when it sets it) and listens for the change message a choice from the
    menu sends. Never higher than half its width. Message thread only.
*/
class QV_IconComboBox : public ColorShiftingComponent,
                        public juce::ChangeBroadcaster
{
public:
    explicit QV_IconComboBox (const juce::String& name);
    ~QV_IconComboBox() override;

    /** Appends a copy of the icon (stroke 2 px in skinColour21 at brightness 0.8, no fill). */
    void addIconItem (const juce::DrawablePath& icon);
    int getNumIcons() const noexcept { return icons.size(); }
    juce::DrawablePath* getIconItem (int index) const noexcept { return icons[index]; }
    void clearIcons() { icons.clear(); }

    /** The popup as it would open now: one icon row per item, item id = index + 1. */
    juce::PopupMenu buildMenu() const;
    /** How the popup is shown next to this box. */
    juce::PopupMenu::Options menuOptions();

    /** Takes a menu result: 0 (dismissed), the selected item again and ids outside the icons
        change nothing; another item becomes selected, repaints and sends a change message. A
        null box (gone while the menu was open) does nothing. */
    static void myMenuCallback (int result, QV_IconComboBox* box);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void colourChanged() override;

    int selectedIndex = 0;

    /** Below these sizes nothing, respectively only the background, is drawn. */
    static constexpr int minPaintSize = 10, minIconWidth = 15, minIconHeight = 10;

private:
    juce::OwnedArray<juce::DrawablePath> icons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_IconComboBox)
};

/** The wave-shape selector of an oscillator: six icons drawn from the shapes themselves (sine,
    falling saw, rising saw, triangle, square) plus the skin's random-walk icon; the selected index
    is the oscillator's wave shape. Its icons are built at its first resize to a real size. */
class WaveformComboBox : public QV_IconComboBox
{
public:
    explicit WaveformComboBox (const juce::String& name = "Wave Shape");

    /** Rebuilds the six icons at the current size; nothing while the box has no size. */
    void redrawIcons();
    void resized() override;

    static constexpr int numShapes = 6;

private:
    WaveGenerator oscillator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformComboBox)
};
