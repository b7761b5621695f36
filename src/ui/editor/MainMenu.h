#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class AP_Layout;

/** The header's main menu: account, devices (standalone only), colours, automation, updates and,
    for staff accounts, the "Admin" tools. Built afresh on every click; message thread only. */
namespace MainMenu
{
enum Ids
{
    accountId = 1,
    audioMidiId,
    changeColorsId,
    automationId,
    getUpdatesId,
    showDebugId,
    refreshCurrentPresetId,
    refreshAllPresetsId,
    downloadAllPackPresetsId,
    exportCurrentId,
    exportAllPacksId
};

/** Update packages older than this many days are removed before the update panel opens. */
constexpr double updateKeepDays = 3.0;

/** The menu for this header (the entries the unit's wrapper and the account allow). */
juce::PopupMenu build (AP_Layout& header);
/** Opens the menu at the header's menu button; the choice reaches myMenuCallback. */
void show (AP_Layout& header);

/** Removes "*.pkg" and "*.exe" files below the folder older than updateKeepDays before `now`,
    and those whose age cannot be read. Returns how many were deleted. */
int cleanUpdateFolder (const juce::File& folder, juce::Time now);

/** Makes the staff scanner's log file on the desktop: "broken clip list.txt", or a fresh
    numbered sibling when that name is taken (an existing file is never replaced). */
juce::File createScannerLog (const juce::File& desktop);
} // namespace MainMenu

/** Carries out a chosen menu entry (0: dismissed, nothing happens). */
void myMenuCallback (int id, AP_Layout* header);
