#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Breaks a text into lines that fit in font: the first no wider than width, the later ones no
    wider than laterWidth (for a hanging indent; negative: width too). Lines break at spaces, and
    inside a word only where that word alone is wider than a line. Lists that must show every
    text whole (message descriptions) draw these lines one under the other rather than cutting a
    text short. Always at least one line; an empty text gives one empty line. */
juce::StringArray wrappedLines (const juce::String& text, const juce::Font& font, float width, float laterWidth = -1.0f);
