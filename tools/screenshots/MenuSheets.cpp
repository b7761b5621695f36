// Sheets of the menus as they open: the header's main menu, a knob's menu, the learn menu and the
// preset popup, each drawn from its own window next to the control that opened it.

#include "Sheets.h"

#include "effects/GainProcessor.h"
#include "framework/InternalPlugin.h"
#include "processor/PluginProcessor.h"
#include "ui/editor/AP_Editor.h"
#include "ui/editor/MainMenu.h"
#include "ui/style/PresetsComboBox.h"
#include "ui/style/QV_Slider.h"
#include "ui/style/SliderMenu.h"

juce::Image openedMenu (juce::PopupMenu menu, juce::Component& from, juce::PopupMenu::Options options)
{
    auto& desktop = juce::Desktop::getInstance();
    const int before = desktop.getNumComponents();
    menu.showMenuAsync (options.withTargetComponent (&from));
    juce::Image image;
    if (desktop.getNumComponents() > before)
        image = snapshot (*desktop.getComponent (desktop.getNumComponents() - 1));
    juce::PopupMenu::dismissAllActiveMenus();
    return image.isValid() ? image : juce::Image (juce::Image::ARGB, 1, 1, true);
}

namespace
{

std::unique_ptr<InternalPlugin> gainUnit()
{
    return std::unique_ptr<InternalPlugin> (InternalPlugin::CreatePluginInstance (GainProcessor::typeCode));
}

juce::Image mainMenuSheet()
{
    auto master = startMaster();
    std::unique_ptr<AP_Editor> editor (dynamic_cast<AP_Editor*> (master->createEditor()));
    applySheetSkin (*editor);
    return openedMenu (MainMenu::build (editor->layout), editor->layout.menuButton);
}

juce::Image sliderMenuSheet()
{
    auto unit = gainUnit();
    QV_Slider knob (unit->getControlParameter (0));
    knob.setBounds (0, 0, 60, 60);
    return openedMenu (buildSliderMenu (knob), knob);
}

juce::Image learnMenuSheet()
{
    auto unit = gainUnit();
    QV_Slider knob (unit->getControlParameter (0));
    knob.setBounds (0, 0, 60, 60);
    return openedMenu (knob.getMidiParam()->getMidiLearnMenu(), knob);
}

juce::Image presetPopupSheet()
{
    auto unit = gainUnit();
    // A few presets of the user's, loose and in a pack (the program runs under a private home).
    const auto folder = unit->getUnitPresetFolder();
    for (auto name : { "Warm Up", "Peak Time", "Club/Deep Bass", "Club/Wide Open" })
    {
        const auto file = folder.getChildFile (juce::String (name) + ".fx");
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("<preset/>");
    }
    unit->refreshPresetsTree (true);
    PresetsComboBox box (unit.get());
    box.setBounds (0, 0, 200, 24);
    box.refreshUI();
    return openedMenu (box.getMenu(), box, box.menuOptions());
}
} // namespace

std::vector<Sheet> menuSheets()
{
    return {
        { "menu-main.png", [] { return mainMenuSheet(); } },
        { "menu-slider.png", [] { return sliderMenuSheet(); } },
        { "menu-learn.png", [] { return learnMenuSheet(); } },
        { "menu-presets.png", [] { return presetPopupSheet(); } },
    };
}
