// The slider's value label: formatting in the parameter's units, one second of value, then the name.

#include "ui/style/NameAndValueLabel.h"
#include "ui/style/QV_Slider.h"
#include "ui/style/StyleSheet.h"

#include <gtest/gtest.h>

namespace
{
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }
} // namespace

TEST (NameAndValueLabel, FormatsValuesInTheirUnits)
{
    struct Case { float value; const char* units; const char* prefix; int beatMode; float start, end; juce::String shown; };
    const Case cases[] = {
        { 0.25f, "meas", "", 3, 0, 16, "1/4 " },
        { 0.1875f, "meas", "", 3, 0, 16, "1/8 dot" },
        { 1.0f / 12.0f, "meas", "", 3, 0, 16, "1/8 trip" },
        { 1.0f / 3.0f, "meas", "", 3, 0, 16, "1/3 " },
        { 0.375f, "meas", "", 3, 0, 16, "1/4 dot" },
        { 1.0f / 6.0f, "meas", "", 3, 0, 16, "1/4 trip" },
        { -0.5f, "meas", "", 3, -16, 16, "-1/2 " },
        { -2.0f, "meas", "", 3, -16, 16, "-2 meas" },
        { 0.00005f, "meas", "", 3, 0, 16, "0.00 meas" },
        { 2.0f, "meas", "1/", 0, 0, 16, "2 meas" },
        { 0.75f, "", ":1", 0, 0, 1, "4.0:1 " },
        { 1.0f, "", ":1", 0, 0, 1, utf8 ("\xe2\x88\x9e:1 ") },
        { 999.9f, "ms", "", 0, 0, 5000, "999 ms" },
        { 1000.0f, "ms", "", 0, 0, 5000, "1 s" },
        { 1500.0f, "ms", "", 0, 0, 5000, "1.5 s" },
        { 2500.0f, "Hz", "", 0, 20, 20000, "2.5 kHz" },
        { 440.0f, "Hz", "", 0, 20, 20000, "440 Hz" },
        { 0.5f, "%", "", 0, 0, 100, "0.50 %" },
        { 61.7f, "semis", "", 0, 0, 127, "Db4" },
        { 60.0f, "semis", "", 0, 0, 127, "C4" },
        { 130.0f, "semis", "", 0, 0, 127, "" },
        { 7.0f, "semis", "", 0, -24, 24, "7 semis" },
        { 2.5f, "steps", "", 6, 0, 10, "3 steps" },
        { -2.5f, "steps", "", 6, -10, 10, "-3 steps" },
        { 12.7f, "", "", 0, 0, 100, "12 " },
        { std::numeric_limits<float>::quiet_NaN(), "dB", "", 0, 0, 1, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (NameAndValueLabel::formatValue (c.value, c.units, c.prefix, c.beatMode, { c.start, c.end }), c.shown)
            << c.value << " " << c.units << " " << c.prefix;
}

TEST (NameAndValueLabel, ShowsTheValueForASecondThenTheName)
{
    StyleSheet skin;
    MidiParam param ("Delay", juce::NormalisableRange<float> (0.0f, 5000.0f));
    param.setUnits ("ms");
    QV_Slider slider (&param);
    slider.setLookAndFeel (&skin);
    slider.setBounds (0, 0, 50, 60);
    slider.setVisible (true);

    auto* label = slider.getLabel();
    ASSERT_NE (label, nullptr);
    EXPECT_TRUE (label->isShowingValue()) << "a new label shows the value first";
    label->timerCallback();
    EXPECT_EQ (label->getText(), "Delay");

    param.setParamValue (1500.0f);
    slider.changeListenerCallback (&param);
    EXPECT_EQ (label->getText(), "1.5 s");
    label->timerCallback();
    EXPECT_EQ (label->getText(), "Delay");
    EXPECT_FALSE (label->isShowingValue());
    slider.setLookAndFeel (nullptr);
}
