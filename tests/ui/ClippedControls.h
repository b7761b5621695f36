#pragma once

// Controls a layout leaves partly outside what its parents show: a button, knob or label cut off
// at a parent's edge can be neither read whole nor found whole by the mouse.

#include "ui/style/QV_Button.h"
#include "ui/style/QV_Slider.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace rondivo::test
{
inline bool isControl (const juce::Component& c)
{
    return dynamic_cast<const juce::Button*> (&c) != nullptr || dynamic_cast<const juce::Slider*> (&c) != nullptr
           || dynamic_cast<const juce::ComboBox*> (&c) != nullptr || dynamic_cast<const juce::Label*> (&c) != nullptr
           || dynamic_cast<const juce::TextEditor*> (&c) != nullptr || dynamic_cast<const QV_Slider*> (&c) != nullptr
           || dynamic_cast<const QV_Button*> (&c) != nullptr;
}

/** The shown controls under root (root itself not counted) that reach outside the part of root
    and of each of their parents on show, each as "<name or text> <bounds in root>". Given a
    parent's shown part, in root's coordinates, for nested calls. */
inline juce::StringArray clippedControls (juce::Component& root, juce::Component& parent, juce::Rectangle<int> shown)
{
    juce::StringArray out;
    for (auto* child : parent.getChildren())
    {
        if (! child->isVisible() || child->getBounds().isEmpty())
            continue;
        const auto area = root.getLocalArea (child, child->getLocalBounds());
        if (isControl (*child) && ! shown.contains (area))
        {
            juce::String name = child->getName();
            if (auto* button = dynamic_cast<juce::Button*> (child))
                name = button->getButtonText();
            else if (auto* label = dynamic_cast<juce::Label*> (child))
                name = label->getText();
            out.add (name + " " + area.toString());
        }
        out.addArray (clippedControls (root, *child, shown.getIntersection (area)));
    }
    return out;
}

inline juce::StringArray clippedControls (juce::Component& root)
{
    return clippedControls (root, root, root.getLocalBounds());
}
} // namespace rondivo::test
