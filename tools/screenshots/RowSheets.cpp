// Sheets of the focused unit's row: the details row on a chain with its control picker, an
// internal effect's editor inline with its automation panel, a plain effect, an empty slot and a
// folded row; and the control picker with its buttons and with a group on show.

#include "Sheets.h"

#include "framework/EffectHost.h"
#include "framework/InternalEffectRegistry.h"
#include "framework/InternalPlugin.h"
#include "ui/deck/ControlsContainer.h"
#include "ui/deck/PadDetailsRow.h"
#include "ui/deck/effectRow.h"
#include "ui/style/SkinColours.h"

namespace
{
/** Type codes of the effects the sheet loads. */
constexpr int limiterCode = 16, gainCode = 40;

/** A group panel stand-in: a framed caption. */
struct GroupPanel : public juce::Component
{
    explicit GroupPanel (const juce::String& name)
    {
        setName (name);
        setSize (220, 100);
    }
    void paint (juce::Graphics& g) override
    {
        g.setColour (findColour (skinColour06).withAlpha (0.5f));
        g.drawRect (getLocalBounds());
        caption (g, getName() + " panel", getLocalBounds().reduced (8));
    }
};

/** A chain that builds the rows the deck and player chains build: control picker, then slots. */
struct SheetChain : public EffectsHost
{
    juce::StringArray getListOfControls() override
    {
        return { "Mixing", "Transport", "Tempo & Key", "Cues", "Loop Roll", "Turntable", "Effects Rack", "Automation", "ADSR" };
    }
    juce::Component* createCustomControl (int index) override { return new GroupPanel (getListOfControls()[index]); }
    juce::Array<juce::Component*> buildUIArray() override
    {
        juce::Array<juce::Component*> rows;
        rows.add (new ControlsContainer (this));
        for (auto& slot : getSlots())
            rows.add (slot->getEffectRowItem());
        return rows;
    }
};

juce::Image detailsRowSheet()
{
    juce::SharedResourcePointer<MySharedData> shared;
    if (shared->getEffectsList().isEmpty())
        AddNativePlugs (&shared->knownPlugins);

    SheetChain chain;
    chain.setName ("Deck I");
    while (chain.getNumSlots() < 4)
        chain.addEffect();
    loadNow (*chain.getSlot (0), limiterCode);
    loadNow (*chain.getSlot (1), gainCode);
    letMessagesRun();

    EffectsReferencer::Ptr focus = new EffectsReferencer();
    focus->setEffectsHost (&chain);
    PadDetailsRow panel (focus);
    panel.setSize (2000, 260);
    letMessagesRun();

    // The effect without an editor of its own and the first empty slot unfolded, the last
    // slot left folded to its strip.
    auto& items = panel.collapsingRow.getItems();
    for (int i : { 2, 3 })
        if (auto* row = items[i])
            row->setSize (EffectRowUI::defaultWidth, row->getHeight());
    // The internal effect with its automation panel open beside the editor.
    if (auto* limiterRow = dynamic_cast<EffectRowUI*> (items[1]))
        limiterRow->automationButton.setToggleState (true, juce::sendNotificationSync);
    panel.resized();
    letMessagesRun();
    return snapshot (panel);
}

juce::Image controlPickerSheet()
{
    SheetChain chain;
    juce::Component board;
    board.setSize (520, 190);
    ControlsContainer buttons (&chain), shown (&chain);
    board.addAndMakeVisible (buttons);
    board.addAndMakeVisible (shown);
    buttons.setTopLeftPosition (10, 20);
    shown.setTopLeftPosition (buttons.getRight() + 20, 20);
    shown.setSize (shown.getWidth(), 150);
    shown.buttonClicked (shown.groupButtons[4]);
    return snapshot (board);
}
} // namespace

std::vector<Sheet> rowSheets()
{
    return {
        { "details-row.png", detailsRowSheet },
        { "control-picker.png", controlPickerSheet },
    };
}
