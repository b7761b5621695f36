#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** A frame that puts one component into a row with a 4-pixel margin; it owns the content and
    takes the content's size when built. Message thread only. */
class SimpleHolder : public juce::Component
{
public:
    /** Takes ownership of content (null gives an empty frame). */
    explicit SimpleHolder (juce::Component* content);

    void resized() override;
    juce::Component* getContent() const noexcept { return content.get(); }

    static constexpr int margin = 4;

private:
    std::unique_ptr<juce::Component> content;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimpleHolder)
};
