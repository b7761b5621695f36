#pragma once

#include "ui/style/ColorShiftingComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

class InternalPlugin;

/** Ten preset slots under the header while the favourites star is on. A click on an empty slot
    stores the unit's current preset, on a filled one loads it, on its right end ("x") clears it.
    The slots come from the unit's favourites list and go back to it when the bar is destroyed
    (the unit keeps them in its settings as "favorite0".."favorite9"). Message thread only. */
class PresetQuickLaunch : public ColorShiftingComponent
{
public:
    class PresetButton : public ColorShiftingComponent,
                         public juce::AudioProcessorListener,
                         public juce::TooltipClient
    {
    public:
        PresetButton (InternalPlugin& unit, juce::String presetName);
        ~PresetButton() override;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseMove (const juce::MouseEvent&) override { repaint(); }
        void paint (juce::Graphics&) override;
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        /** The preset's whole name when the slot is too narrow to show it, else nothing. */
        juce::String getTooltip() override;
        /** What the slot writes: the preset's name, or a call to set one. */
        juce::String shownText() const;
        /** The narrowest the slot shows its text whole at. */
        int widthForWholeName() const;

        InternalPlugin& unit;
        juce::String name;

    private:
        /** Lays the bar out again for the new name and repaints. */
        void nameChanged();
    };

    explicit PresetQuickLaunch (InternalPlugin& unit);
    ~PresetQuickLaunch() override;

    void resized() override;
    void paint (juce::Graphics&) override;

    /** Visible slots for a bar of this width. */
    static int slotsForWidth (int width) noexcept;

    static constexpr int numSlots = 10;
    /** The clear glyph's hot zone at a filled slot's right end. */
    static constexpr int clearZoneWidth = 25;
    /** Narrow bars show this many slots, as far as their names read whole. */
    static constexpr int minSlots = 4;
    /** Bars give each slot about this many pixels. */
    static constexpr int pixelsPerSlot = 100;

    InternalPlugin& unit;
    juce::OwnedArray<PresetButton> buttons;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetQuickLaunch)
};
