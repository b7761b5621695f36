#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ParameterValueObject;

/** Copies a skin icon's outline and colours into a parameter's off icon (or its on icon), which
    the parameter's buttons and pads then draw instead of its name. */
void takeSkinIcon (ParameterValueObject& value, const juce::DrawablePath& icon, bool on = false);
