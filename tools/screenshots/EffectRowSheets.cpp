// Sheets of every effect of the effect menu loaded into the deck screen's lower row (the row that
// shows a unit's editor), in the window at its opening size and enlarged, the knobs showing their
// names as they do once their values stop flashing.

#include "Sheets.h"

#include "framework/EffectHost.h"
#include "framework/InternalEffectRegistry.h"
#include "framework/MySharedData.h"
#include "processor/PluginProcessor.h"
#include "effects/modulation/CaverlumeUI.h"
#include "processor/Turntable.h"
#include "ui/editor/AP_Editor.h"
#include "ui/editor/NotificationScreen.h"

namespace
{
struct WindowSize
{
    int width, height;
};

/** The window as it opens, and enlarged by a person dragging its corner. The editor keeps its
    aspect: it takes the window's width, less the window's own title bar and banner in height. */
constexpr WindowSize windowSizes[] { { 916, 398 }, { 1824, 732 } };

/** Opens the panels an editor keeps folded until asked (the reverb's knobs), as a person does
    before turning them. */
void openFoldedPanels (juce::Component& c)
{
    if (auto* reverb = dynamic_cast<CaverlumeUI*> (&c))
    {
        reverb->controlsToggle.setToggleState (true, juce::dontSendNotification);
        reverb->resized();
    }
    for (auto* child : c.getChildren())
        openFoldedPanels (*child);
}

juce::Image effectInRowSheet (int typeCode, WindowSize size)
{
    auto master = startMaster();
    // The lower row follows the first deck's chain until something else takes the focus.
    auto& chain = *master->firstDeck()->effectsHost;
    if (chain.getNumSlots() == 0)
        chain.addEffect();
    loadNow (*chain.getSlot (0), typeCode);

    std::unique_ptr<AP_Editor> editor (dynamic_cast<AP_Editor*> (master->createEditor()));
    applySheetSkin (*editor);
    editor->setSize (size.width, size.height);
    editor->layout.notificationScreen->timerCallback();
    openFoldedPanels (*editor);
    return editorSnapshot (*editor);
}

juce::String fileNameOf (const juce::String& effectName, WindowSize size)
{
    return "row-" + effectName.toLowerCase().replaceCharacter (' ', '-') + "-" + juce::String (size.width) + "x"
           + juce::String (size.height) + ".png";
}
} // namespace

std::vector<Sheet> effectRowSheets()
{
    juce::SharedResourcePointer<MySharedData> shared;
    if (shared->getEffectsList().isEmpty())
        AddNativePlugs (&shared->knownPlugins);

    std::vector<Sheet> sheets;
    for (const auto& effect : shared->getEffectsList())
        if (effect.category == NativePluginInfo::category)
            for (auto size : windowSizes)
                sheets.push_back ({ fileNameOf (effect.name, size), [code = effect.uniqueId, size] { return effectInRowSheet (code, size); } });
    return sheets;
}
