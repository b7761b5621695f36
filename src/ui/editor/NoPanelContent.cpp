#include "ui/editor/NoPanelContent.h"

#include "ui/style/SkinColours.h"

NoPanelContent::NoPanelContent (const juce::String& unitName, int width, int height)
    : text (unitName + " has no panel of its own")
{
    setSize (width, height);
}

void NoPanelContent::paint (juce::Graphics& g)
{
    g.setColour (findColour (skinColour20));
    g.drawRect (getLocalBounds(), 1);
    g.setColour (findColour (skinColour06));
    g.drawText (text, getLocalBounds(), juce::Justification::centred, true);
}
