#include "ui/editor/MainMenu.h"

#include "framework/InternalPlugin.h"
#include "framework/globals.h"
#include "online/AccountUI.h"
#include "online/AutoUpdaterUI.h"
#include "ui/editor/AP_Layout.h"
#include "framework/AudioDevices.h"
#include "ui/editor/AudioSettingsLayout.h"
#include "ui/editor/ColorShifter.h"
#include "ui/editor/AutomationControl.h"
#include "online/Preset_Scanner.h"
#include "ui/editor/Screen.h"
#include "ui/style/CustomMenuItem.h"
#include "ui/style/SkinColours.h"
#include "ui/style/StyleSheet.h"

namespace
{
/** Each admin entry is tinted a little further round the colour wheel than the one above. */
constexpr float adminHueStep = 0.02f;
constexpr const char* scannerLogName = "broken clip list.txt";
/** The scanner's output folder name ends with an invisible direction mark, as it always has. */
const juce::String scannerOutputName = juce::String ("pack_installers") + juce::String::charToString ((juce::juce_wchar) 0x2069);

const juce::DrawablePath* icon (int index)
{
    auto* skin = StyleSheet::get();
    return skin != nullptr ? skin->getIcon (index) : nullptr;
}

juce::PopupMenu::Item customItem (int id, int iconIndex, const juce::String& label)
{
    juce::PopupMenu::Item item (label);
    item.itemID = id;
    item.customComponent = new CustomMenuItem (icon (iconIndex), label, 0);
    return item;
}

bool runsWithDeviceChoice (const juce::AudioProcessor* unit)
{
    return unit == nullptr || unit->wrapperType == juce::AudioProcessor::wrapperType_Standalone
           || unit->wrapperType == juce::AudioProcessor::wrapperType_Undefined;
}

void startContentScanner (AP_Layout& header, int mode)
{
    if (header.internalUnit == nullptr)
        return;
    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    Preset_Scanner::start (*header.internalUnit, mode, [desktop] { return MainMenu::createScannerLog (desktop); },
                           desktop.getChildFile (scannerOutputName));
}
} // namespace

juce::PopupMenu MainMenu::build (AP_Layout& header)
{
    juce::PopupMenu menu;
    auto accountItem = customItem (accountId, 48, "My Account");
    menu.addItem (accountItem);
    if (runsWithDeviceChoice (header.unit))
        menu.addItem (customItem (audioMidiId, 72, "Audio & Midi"));
    menu.addItem (customItem (changeColorsId, 71, "Change Colors"));
    menu.addItem (customItem (automationId, 70, "Automation"));
    menu.addItem (customItem (getUpdatesId, 18, "Get Updates"));

    if (header.sharedData->isUserAdmin())
    {
        juce::PopupMenu admin;
        auto colour = header.findColour (skinColour06);
        const std::pair<int, const char*> entries[] = { { showDebugId, "Show Debug" }, { refreshCurrentPresetId, "Refresh Current Preset" },
                                                        { refreshAllPresetsId, "Refresh All Presets" },
                                                        { downloadAllPackPresetsId, "Download All Pack Presets" },
                                                        { exportCurrentId, "Export Current" }, { exportAllPacksId, "Export All Packs" } };
        for (auto& [id, label] : entries)
        {
            admin.addColouredItem (id, label, colour, true, false);
            colour = colour.withRotatedHue (adminHueStep);
        }
        std::unique_ptr<juce::Drawable> adminIcon;
        if (auto* i = icon (68))
            adminIcon = i->createCopy();
        menu.addSubMenu ("Admin", admin, true, std::move (adminIcon));
    }
    return menu;
}

void MainMenu::show (AP_Layout& header)
{
    juce::Component::SafePointer<AP_Layout> safe (&header);
    build (header).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&header.menuButton),
                                  [safe] (int id)
                                  {
                                      if (safe != nullptr)
                                          myMenuCallback (id, safe.getComponent());
                                  });
}

int MainMenu::cleanUpdateFolder (const juce::File& folder, juce::Time now)
{
    int deleted = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*.pkg;*.exe", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        const auto modified = file.getLastModificationTime();
        const bool unreadable = modified.toMilliseconds() == 0;
        if (unreadable || (now - modified).inSeconds() / 86400.0 > updateKeepDays)
            deleted += file.deleteFile() ? 1 : 0;
    }
    return deleted;
}

juce::File MainMenu::createScannerLog (const juce::File& desktop)
{
    desktop.createDirectory();
    auto log = desktop.getChildFile (scannerLogName);
    if (log.exists())
        log = log.getNonexistentSibling (true);
    log.create();
    return log;
}

void myMenuCallback (int id, AP_Layout* header)
{
    if (header == nullptr || id < MainMenu::accountId || id > MainMenu::exportAllPacksId)
        return;

    switch (id)
    {
        case MainMenu::accountId:
            Screen::show (new AccountUI (header->internalUnit), "My Account");
            break;
        case MainMenu::audioMidiId:
            if (runsWithDeviceChoice (header->unit))
                Screen::show (new AudioSettingsLayout (AudioDevices::inUse (*header->sharedData)), "Audio & Midi");
            break;
        case MainMenu::changeColorsId:
        {
            auto* shifter = new ColorShifter();
            header->addAndMakeVisible (shifter);
            shifter->setBounds (header->getWidth() / 2 - ColorShifter::panelSize / 2, 0, ColorShifter::panelSize, ColorShifter::panelSize);
            if (shifter->isShowing())
                shifter->grabKeyboardFocus();
            break;
        }
        case MainMenu::automationId:
        {
            auto* automation = new AutomationControl();
            automation->linkToAP (header->internalUnit);
            automation->drawFrame = false;
            Screen::show (automation, "Automation");
            break;
        }
        case MainMenu::getUpdatesId:
            MainMenu::cleanUpdateFolder (updateDir, juce::Time::getCurrentTime());
            Screen::show (new AutoUpdaterUI(), "Quorvel Software Plugins");
            break;
        case MainMenu::showDebugId:
            if (header->internalUnit == nullptr)
                return;
            if (auto* view = header->internalUnit->getDebugView())
                Screen::show (view, "DEBUG");
            header->resized();
            break;
        default:
            startContentScanner (*header, id - MainMenu::refreshCurrentPresetId);
            break;
    }
}
