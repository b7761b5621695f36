/*
 * Fills lines greedily: each word joins the current line if the result fits, otherwise it starts a
 * new one, character by character so that an overlong word is split. The last piece stays open for
 * the next word.
 */
#include "ui/style/WrappedLines.h"

juce::StringArray wrappedLines (const juce::String& text, const juce::Font& font, float width, float laterWidth)
{
    juce::StringArray lines;
    juce::String line;
    auto fits = [&] (const juce::String& candidate) {
        // An empty list means the first line is being built, so a finished line must be added
        // before the next is measured.
        return font.getStringWidthFloat (candidate) <= (lines.isEmpty() || laterWidth < 0.0f ? width : laterWidth);
    };

    for (const auto& word : juce::StringArray::fromTokens (text, " ", {}))
    {
        if (word.isEmpty())
            continue;
        const auto joined = line.isEmpty() ? word : line + " " + word;
        if (fits (joined))
        {
            line = joined;
            continue;
        }
        if (line.isNotEmpty())
            lines.add (line);
        // The word starts a line of its own; one wider than a line is cut into pieces that fit
        // (at least a character each).
        line = {};
        for (auto p = word.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto longer = line + juce::String::charToString (*p);
            if (line.isNotEmpty() && ! fits (longer))
            {
                lines.add (line);
                line = juce::String::charToString (*p);
            }
            else
            {
                line = longer;
            }
        }
    }
    // Text without words still yields one empty line.
    if (line.isNotEmpty() || lines.isEmpty())
        lines.add (line);
    return lines;
}
