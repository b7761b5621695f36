#pragma once

#include "ui/style/ParameterValueAttachment.h"
#include "ui/style/SharedTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

class QV_Slider;

/** The small label every QV_Slider carries: it shows the parameter's name, and for one second
    after each value change the value in the parameter's units (note fractions, ratios, note
    names, kilo and seconds scaling). It is also the text field of the slider's typed entry, and
    over a vertical level bar it writes its text rotated along the bar. Made by
    QV_Slider::showLabels only. Message thread only. */
class NameAndValueLabel : public juce::Label,
                          private SharedTimer
{
public:
    /** How long a value stays shown after its last change. */
    static constexpr int valueShownMs = 1000;

    explicit NameAndValueLabel (QV_Slider& owner, const juce::String& text);
    ~NameAndValueLabel() override;

    /** Stores the text shown when no value is shown, and renames the component. */
    void setName (const juce::String& newName) override;
    /** The text shown when no value is shown. */
    const juce::String& getShownName() const noexcept { return shownName; }

    /** Shows the current value for a second (the value attachment's callback). */
    void showValue();
    /** Shows the name now. */
    void showName();
    /** True while a value is being shown. */
    bool isShowingValue() const { return isTimerRunning(); }

    /** Points the value attachment at the owner's current parameter. */
    void attachToOwnersParameter();

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    /** The text shown for a plain value with the given units, value prefix ("", "1/", "1:",
        ":1"), beat mode and full range. Empty for a note number outside 0..127. */
    static juce::String formatValue (float value, juce::String units, juce::String prefix,
                                     int beatMode, juce::NormalisableRange<float> fullRange);

private:
    bool isRotated() const;

    QV_Slider& owner;
    juce::String shownName;
    std::unique_ptr<ParameterValueAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NameAndValueLabel)
};
