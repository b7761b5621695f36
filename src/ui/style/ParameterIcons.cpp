/*
 * Three matching assignments fill one of the value's two icon sets, chosen by the flag; the other
 * stays untouched.
 */
#include "ui/style/ParameterIcons.h"

#include "params/ParameterValueObject.h"

void takeSkinIcon (ParameterValueObject& value, const juce::DrawablePath& icon, bool on)
{
    (on ? value.onIconPath : value.iconPath) = icon.getPath();
    (on ? value.onIconFill : value.iconFill) = icon.getFill();
    (on ? value.onIconStrokeFill : value.iconStrokeFill) = icon.getStrokeFill();
}
