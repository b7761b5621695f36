#pragma once

#include "ui/deck/PluginRow.h"
#include "ui/editor/AutomationControl.h"
#include "ui/style/BarsBesideViewport.h"
#include "ui/style/LevelIndicators.h"
#include "ui/style/PresetsComboBox.h"
#include "ui/style/QV_Button.h"
#include "ui/style/QV_Slider.h"

#include <optional>

class InternalPlugin;

/** The full row of one effect slot: loads and unloads effects from the effect menu, shows an
    internal effect's own editor inline with its automation panel beside it, or knobs for a
    hosted plug-in's first parameters and a button for its window; carries the slot's preset
    picker, save and browse buttons, an enable button and a level meter that doubles as the
    slot's volume fader.

    Every row on screen is listed in activeEffectRows, so that a slot about to destroy its
    instance can take the row's inline editor down first. Message thread only.
*/
class EffectRowUI : public PluginRow,
                    public juce::Button::Listener,
                    public juce::ComboBox::Listener,
                    public InstanceView
{
public:
    /** Width of an unfolded row before any effect sizes it. */
    static constexpr int defaultWidth = 250;
    /** Width the automation panel takes when shown. */
    static constexpr int automationWidth = 250;
    /** Below this width a row is folded to its strip and hides its buttons. */
    static constexpr int minWidthForButtons = 51;
    /** From this width on the preset picker and its buttons sit centred at the top. */
    static constexpr int minWidthForPresets = 141;
    /** Menu ids of the "Sort By" entries: 1000 + the sort order. */
    static constexpr int sortIdBase = 1000, sortIdEnd = 1100;

    explicit EffectRowUI (PluginReferencer::Ptr slotToShow);
    ~EffectRowUI() override;

    //==============================================================================
    void refreshUI() override;
    void setEffectsHost (EffectsHost*) override {}
    juce::String getTooltip() override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;
    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override {}
    void resized() override;
    /** The name runs up to the preset picker (or the buttons) rather than under it. */
    juce::Rectangle<int> titleArea() const override;
    /** The narrowest unfolded row that shows its name, its preset picker at full width and the
        buttons at the top without one covering another. */
    int topBarWidth() const;
    /** With an inline editor the row fits the room down to its top bar and a little of the editor,
        which then scrolls both ways at its own size; it widens again, up to the width it was given
        last (on opening or by its corner), as the room grows. */
    int widthInRoom (int room) override;
    void instanceGoing (juce::AudioPluginInstance* instance) override;

    /** The effect menu: every known effect in the current sort order, "Manage Plugins" and
        the "Sort By" choices. */
    static juce::PopupMenu createLoadMenu();
    /** Carries out a result of the effect menu for a slot (kept alive by the caller). */
    static void myMenuCallback (int result, PluginReferencer::Ptr slot);

    /** Sort order of the effect menu, shared by every row (a KnownPluginList::SortMethod). */
    static int plugSortMethod;

    //==============================================================================
    std::unique_ptr<juce::Component> inlineEditor;
    /** The size the inline editor was made at: the smallest it is laid out at. */
    juce::Rectangle<int> inlineEditorSize;
    /** Where the view was last put to show the editor's controls; while it stays there (nobody
        scrolled it) a new layout puts it again. */
    std::optional<juce::Point<int>> placedView;
    /** Shows the inline editor; scrolls it both ways where the row is smaller than the editor's
        own size, which is never shrunk below (its text would be too small to read). */
    BarsBesideViewport editorView;
    AutomationControl automationPanel;
    AudioLevelIndicator levelMeter;
    PresetsComboBox presets;
    juce::DrawableButton loadButton { "load", juce::DrawableButton::ImageFitted };
    juce::DrawableButton viewButton { "viewUI", juce::DrawableButton::ImageFitted };
    juce::DrawableButton automationButton { "automation", juce::DrawableButton::ImageFitted };
    juce::DrawableButton saveButton { "save", juce::DrawableButton::ImageFitted };
    juce::DrawableButton browseButton { "browse", juce::DrawableButton::ImageFitted };
    juce::OwnedArray<QV_Slider> knobs;
    juce::SharedResourcePointer<MySharedData> sharedData;

    /** The enable button in the row's corner. */
    QV_Button* getEnableButton() const { return static_cast<QV_Button*> (cornerWidget.get()); }

private:
    /** The width the row was given last other than by fitting it to the room, and the width
        fitting gave it. */
    int wantedWidth = 0, fittedWidth = -1;

    /** Width of the row's name in the title font. */
    int nameWidth() const;
    /** True when the slot holds an instance that is not on its way out. */
    bool isLoaded() const;
    /** The slot's instance as an internal unit, or null. */
    InternalPlugin* getUnit() const;
    int slotIndex() const;
    void unloadSlot();
    void dropInlineEditor();
    void setUpButtons();
    /** Places the inline editor, making it on the first call; true when that resized the row,
        which has then been laid out already. */
    bool layOutInternal (int w, int h, int panelWidth);
    /** Shows the inline editor in an area of the row: filling it (laid out a little lower than its
        own size where it still reads whole), or at its own size and scrolled. */
    void fitInlineEditor (juce::Rectangle<int> area);
    /** Shows or hides the inline editor's view with its scroll bars. */
    void showEditorView (bool shouldShow);
    void layOutKnobs (int w, int h);
    void placeButtons (int w, int h);
    void showLoadMenu();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectRowUI)
};
