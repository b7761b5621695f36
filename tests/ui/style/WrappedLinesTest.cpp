// Breaking a text into lines that fit a width: at spaces, inside a word only where it alone is too
// wide, never losing or reordering a character.

#include "ui/style/WrappedLines.h"

#include <gtest/gtest.h>

TEST (WrappedLines, EveryLineFitsAndTheLinesGiveBackTheText)
{
    const juce::Font font (14.0f);
    // later: the width of the lines after the first (a hanging indent), negative for the same.
    struct Case { const char* text; float width, later; int lines; bool brokenInsideAWord; };
    const Case cases[] = {
        { "Note on C3 Velocity 100 Channel 1", 400.0f, -1.0f, 1, false },
        { "Controller General Purpose Button 1 (on/off): 127 Channel 16", 190.0f, -1.0f, 2, false },
        { "Controller General Purpose Button 1 (on/off): 127 Channel 16", 190.0f, 120.0f, 3, false },
        { "Controller General Purpose Button 1 (on/off): 127 Channel 16", 80.0f, -1.0f, 6, false },
        { "Supercalifragilisticexpialidocious", 60.0f, -1.0f, 4, true },
        { "Supercalifragilisticexpialidocious", 120.0f, 40.0f, 5, true },
        { "", 100.0f, -1.0f, 1, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text + juce::String (" at ") + juce::String (c.width));
        const auto lines = wrappedLines (c.text, font, c.width, c.later);
        EXPECT_GE (lines.size(), c.lines > 1 ? 2 : 1);
        EXPECT_LE (lines.size(), c.lines);
        for (int i = 0; i < lines.size(); ++i)
            EXPECT_LE (font.getStringWidthFloat (lines[i]), i > 0 && c.later >= 0.0f ? c.later : c.width) << lines[i];
        if (c.later >= 0.0f && lines.size() > 1)
        {
            EXPECT_GT (font.getStringWidthFloat (lines[0]), c.later) << "the first line takes its wider room";
        }
        EXPECT_EQ (lines.joinIntoString (c.brokenInsideAWord ? "" : " "), juce::String (c.text));
    }

    // Narrower than any one character: a character a line, none lost.
    const auto squeezed = wrappedLines ("abc", font, 1.0f);
    EXPECT_EQ (squeezed, juce::StringArray ({ "a", "b", "c" }));
}
