#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace rondivo::test
{
/** The sub-menu of the entry with that text, or null. */
inline const juce::PopupMenu* subMenuOf (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text)
            return it.getItem().subMenu.get();
    return nullptr;
}
} // namespace rondivo::test
