#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The colour a panel paints under the text of its children, set on a panel whose ground is not
    the palette's main background (skinColour00); looked up by groundUnder. */
constexpr int textGroundColourId = 10100;

/** What lies under a component's text: the textGroundColourId of its nearest parent (or itself)
    that sets one, else the palette's main background. */
juce::Colour groundUnder (const juce::Component& c);

/** Text must stand out from its ground at least this much (WCAG's level for large text). */
constexpr double minTextContrast = 3.0;

/** Text a window's title bar carries (its title, the buttons on it) is read at a glance from
    across the desk: it stands out at least this much (WCAG's level for body text). */
constexpr double minTitleContrast = 4.5;

/** The WCAG contrast ratio of two colours (alpha ignored), 1 ... 21. */
double contrastRatio (juce::Colour a, juce::Colour b);

/** The colour to write text in on a ground: the one asked for while it stands out from the
    ground by minTextContrast, else whichever of the palette's text colour (skinColour06) and its
    background colour (skinColour00), the palette's two opposite brightnesses, stands out more.
    The palette itself stays as it is. */
juce::Colour readableOn (juce::Colour text, juce::Colour ground, const juce::Component& c);

/** As readableOn, for text that may lie over any of several grounds (a bar's body and its empty
    track): the colour asked for while it stands out from every one of them, else whichever of the
    palette's two opposite brightnesses stands out best from the worst of them. */
juce::Colour readableOnAll (juce::Colour text, std::initializer_list<juce::Colour> grounds, const juce::Component& c);

/** As readableOnAll, held to minTitleContrast: the colour asked for while it clears that over
    every ground, else whichever of the palette's two opposite brightnesses does, else black or
    white, whichever stands out more from the worst ground (one of them always clears it on a
    single ground). */
juce::Colour clearlyReadableOnAll (juce::Colour text, std::initializer_list<juce::Colour> grounds, const juce::Component& c);
/** As above, with the palette's text and background colours given (for the skin itself, which
    sets colours no component has asked for yet). */
juce::Colour clearlyReadableOnAll (juce::Colour text, std::initializer_list<juce::Colour> grounds, juce::Colour paletteText, juce::Colour paletteGround);

/** Text of a control that cannot be used: fainter than the colour asked for, drawn toward the
    ground, yet never under minTextContrast against it (the readable colour is found first). */
juce::Colour dimmedReadableOn (juce::Colour text, juce::Colour ground, const juce::Component& c);

/** Faint text (captions, hints, titles of what is not in focus): the palette's text colour drawn
    toward the ground under the component, yet readable on it. */
juce::Colour captionColour (const juce::Component& c);

/** Signs and icons (outlines, marks, glyphs that are not text) must stand out from their ground
    at least this much (WCAG's level for graphical objects). */
constexpr double minSignContrast = 3.0;

/** The colour to draw a sign or icon in over several grounds: its own hue made brighter or darker
    while that is enough to clear minSignContrast over every one of them, else the palette's
    readable text colour (see readableOnAll). */
juce::Colour readableSignOnAll (juce::Colour sign, std::initializer_list<juce::Colour> grounds, const juce::Component& c);

/** Marks a component's text as read at a glance from across the desk (a header's captions): the
    skin holds it to minTitleContrast rather than minTextContrast where it draws it. */
void setReadAtAGlance (juce::Component& c);
bool isReadAtAGlance (const juce::Component& c);
