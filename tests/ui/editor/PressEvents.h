#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace rondivo::test
{
/** A left-button press on a component at a position (its own coordinates), from the main mouse
    source, as JUCE would deliver it to mouseDown. */
inline juce::MouseEvent pressOn (juce::Component& c, juce::Point<float> position)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, position, now, 1, false);
}

/** A component that tells when it is deleted. */
struct WatchedPanel : public juce::Component
{
    explicit WatchedPanel (bool& deletedFlag, int w = 0, int h = 0) : deleted (deletedFlag)
    {
        deleted = false;
        setSize (w, h);
    }
    ~WatchedPanel() override { deleted = true; }
    bool& deleted;
};
} // namespace rondivo::test
