/*
 * Wraps one component in a margin: the frame takes its size, so a 100 by 50 content shrinks to 92
 * by 42.
 */
#include "ui/deck/SimpleHolder.h"

SimpleHolder::SimpleHolder (juce::Component* c) : content (c)
{
    if (content == nullptr)
        return;
    addAndMakeVisible (*content);
    setSize (content->getWidth(), content->getHeight());
}

void SimpleHolder::resized()
{
    if (content != nullptr)
        content->setBounds (margin, margin, juce::jmax (0, getWidth() - 2 * margin), juce::jmax (0, getHeight() - 2 * margin));
}
