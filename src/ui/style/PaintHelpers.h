#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*  The kit's shared faces. Each reads its colours from the component it paints, so a component
    that re-tints itself (ColorShiftingComponent) gets a matching face. Message thread, no state. */

/** The button face: a radial gradient filling a rounded (or, with the property "square" true,
    square) rectangle inset by 1 px, with an outline of the same gradient. Nothing below 10 px in
    either direction. Colours from TextButton::buttonOnColourId while down, else buttonColourId;
    the property "alwaysOn" (present at all) lights the face like isOn. */
void paintAsButton (juce::Graphics& g, juce::Component& c, bool isMouseOver, bool isDown, bool isOn);
/** As paintAsButton, with the face colour given (a face its button has made to carry text). */
void paintAsButtonWithFace (juce::Graphics& g, juce::Component& c, juce::Colour face);

/** A button whose properties hold this (at all) has a solid face in its own button colour, for a
    button laid over pictures, whose colours nobody can foresee. */
inline const juce::Identifier solidFaceProperty { "solidFace" };

/** The colour of that face (see-through unless solid), and the colour text on it lies on: the
    panel under the button with the face laid over it. */
juce::Colour buttonFace (const juce::Component& c, bool isMouseOver, bool isDown, bool isOn);
juce::Colour buttonGround (const juce::Component& c, bool isMouseOver, bool isDown, bool isOn);
/** As buttonGround, for a button over a panel of another colour than the palette's background
    (a window's title bar). */
juce::Colour buttonGroundOver (juce::Colour panel, const juce::Component& c, bool isMouseOver, bool isDown, bool isOn);

/** The 1 px outline of a box, brighter while hovered and again while focused. Nothing below 8 px. */
void paintBorder (juce::Graphics& g, juce::Component* c);

/** A soft highlight band along the top and left edges (skinColour06 mixed with white). */
void paintShine (juce::Graphics& g, juce::Component* c);

/** Hue drift of the skin: neighbouring widgets differ slightly in tint by position or size. */
inline float hueDrift (float pixels) noexcept { return pixels / 15000.0f; }

/** A ring (filled with the even-odd rule) of two diameters around a centre: the drag handles
    of the response graphs, which leave the curve under them visible. */
juce::Path ringPath (juce::Point<float> centre, float outerDiameter, float innerDiameter);

/** True when the component and all its parents are enabled. */
bool isEnabledWithParents (const juce::Component& c);

/** The text a label shows for its text: one "*" per character when its component name contains
    "password" (any case), unless the text is one of the placeholders "password" or
    "password (confirm)" (any case). Shared by every label that may hold a password. */
juce::String maskedLabelText (const juce::String& componentName, const juce::String& text);

/** The up and down arrows of a combo box in the right-most square of a width x height box
    (side s = min(width, height)). Shared by the skin's combo box and the preset picker. */
juce::Path comboBoxArrows (float width, float height);

/** Gives a drawable button copies of two skin icons: the normal one (also shown while on) and
    the one shown while disabled. Nothing when the default look-and-feel is not the skin. */
void setButtonIcons (juce::DrawableButton& button, int normalIcon, int disabledIcon);
