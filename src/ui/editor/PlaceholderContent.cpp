#include "ui/editor/PlaceholderContent.h"

#include "ui/style/SkinColours.h"

PlaceholderContent::PlaceholderContent (const juce::String& unitName, int width, int height)
    : text (unitName + " (placeholder: this screen is not built yet)")
{
    setSize (width, height);
}

void PlaceholderContent::paint (juce::Graphics& g)
{
    g.setColour (findColour (skinColour20));
    g.drawRect (getLocalBounds(), 1);
    g.setColour (findColour (skinColour06));
    g.drawText (text, getLocalBounds(), juce::Justification::centred, true);
}
