// The parameter button: toggle and momentary presses, learn hand-over, glow, edges.

#include "params/MidiParam.h"
#include "support/PaintProbe.h"
#include "support/WidgetEvents.h"
#include "ui/style/QV_Button.h"
#include "ui/style/PaintHelpers.h"
#include "ui/style/StyleSheet.h"
#include "ui/style/TextContrast.h"

#include <gtest/gtest.h>

using namespace rondivo::test;

namespace
{
struct ButtonFixture : public ::testing::Test
{
    ButtonFixture()
    {
        button.setLookAndFeel (&skin);
        button.setBounds (0, 0, 40, 30);
    }
    ~ButtonFixture() override { button.setLookAndFeel (nullptr); }

    // The handlers are called directly, so JUCE's own filtering of clicks on disabled components
    // is bypassed and the button itself has to refuse them.
    void press() { button.mouseDown (mouseAt (button, { 20.0f, 15.0f })); }
    void release() { button.mouseUp (mouseAt (button, { 20.0f, 15.0f })); }
    bool gestureOpen() const { return (bool) param.pvo->gesture.getValue(); }

    // The order matters: `button` takes the address of `param` and uses `skin`, and members are
    // destroyed in reverse, so the button goes before both.
    StyleSheet skin;
    MidiParam param { "Cue", juce::NormalisableRange<float> (0.0f, 1.0f) };
    QV_Button button { &param };
};
} // namespace

TEST_F (ButtonFixture, MomentaryButtonsHoldWhilePressed)
{
    param.buttonMode = 2;
    press();
    EXPECT_EQ (param.getPlainValue(), 1.0f);
    EXPECT_TRUE (gestureOpen());
    release();
    EXPECT_EQ (param.getPlainValue(), 0.0f);
    EXPECT_FALSE (gestureOpen());

    param.setParamValue (1.0f); // latched from MIDI
    // From 1 the press switches to 0, and the release leaves it there instead of restoring the
    // latched 1.
    press();
    EXPECT_EQ (param.getPlainValue(), 0.0f);
    release();
    EXPECT_EQ (param.getPlainValue(), 0.0f);
    EXPECT_FALSE (gestureOpen()) << "every press's gesture ends at its release";
}

TEST_F (ButtonFixture, ToggleButtonsFlipOnPress)
{
    param.buttonMode = 1;
    press();
    EXPECT_EQ (param.getPlainValue(), 1.0f);
    // In toggle mode only the press changes the value; the release keeps the 1, and no gesture is
    // open afterwards.
    release();
    EXPECT_EQ (param.getPlainValue(), 1.0f);
    EXPECT_FALSE (gestureOpen());
    press();
    release();
    EXPECT_EQ (param.getPlainValue(), 0.0f);
}

TEST_F (ButtonFixture, PopupClicksAndDisabledParentsDoNotSwitch)
{
    button.mouseDown (mouseAt (button, { 20.0f, 15.0f }, rightButton()));
    button.mouseUp (mouseAt (button, { 20.0f, 15.0f }, rightButton()));
    // Returns true only if a menu was open, so this proves that the right click opened one, and it
    // also closes it before the rest of the test.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    EXPECT_EQ (param.getPlainValue(), 0.0f);

    juce::Component parent;
    parent.addAndMakeVisible (button);
    // The button's own flag stays on; isEnabled() is false for it because a disabled parent
    // disables its children.
    parent.setEnabled (false);
    press();
    release();
    EXPECT_EQ (param.getPlainValue(), 0.0f);
    parent.removeChildComponent (&button);
}

TEST_F (ButtonFixture, LearningGlowsGreenThenOrange)
{
    EXPECT_EQ (button.getGlowRadius(), 0.0f);
    param.mapNextMidi();
    // The glow is checked once the button has been refreshed from the parameter's learn state.
    // Green stands for learning without a mapping, orange for learning while one exists.
    button.refreshUI();
    EXPECT_EQ (button.getGlowRadius(), QV_Button::activeGlowRadius);
    EXPECT_EQ (button.getGlowColour(), juce::Colours::green);
    EXPECT_NE (button.getComponentEffect(), nullptr);

    press();
    EXPECT_EQ (param.getPlainValue(), 0.0f) << "while learning a click only shows the notice";
    release();

    MidiMessageParsed mapping (juce::MidiMessage::controllerEvent (1, 7, 64), "");
    param.mapMidiCommand (mapping);
    // Learning is started again with controller 7 on channel 1 already mapped, which is the case
    // that turns the glow orange.
    param.mapNextMidi();
    button.refreshUI();
    EXPECT_EQ (button.getGlowColour(), juce::Colours::orange);

    // No separate call is needed to stop learning: clearing the map takes the glow and the
    // component effect away together.
    param.clearMap();
    button.refreshUI();
    EXPECT_EQ (button.getGlowRadius(), 0.0f);
    EXPECT_EQ (button.getComponentEffect(), nullptr);
}

TEST_F (ButtonFixture, EdgesAndPlaceholders)
{
    EXPECT_EQ (button.getConnectedEdges(), 12);
    // Checked by presence, since a missing property would also read as false and look like the
    // result of setConnectedEdges (0).
    EXPECT_FALSE (button.getProperties().contains ("square"));
    button.setConnectedEdges (0);
    EXPECT_FALSE ((bool) button.getProperties()["square"]);
    button.setConnectedEdges (3);
    EXPECT_TRUE ((bool) button.getProperties()["square"]);

    // getMidiParam() gives a usable placeholder in place of null, both for a button built without
    // a parameter and for one whose parameter is taken away later.
    QV_Button none (nullptr);
    ASSERT_NE (none.getMidiParam(), nullptr);
    EXPECT_EQ (none.getMidiParam()->getName (10), "button");
    button.setMidiParam (nullptr);
    EXPECT_EQ (button.getMidiParam()->getName (10), "button");
    EXPECT_EQ (button.getMidiParam()->buttonMode, 1);
}

TEST_F (ButtonFixture, PaintsItsIconOrItsName)
{
    auto image = [&] { return paintInto (40, 30, [&] (juce::Graphics& g) { button.paint (g); }); };
    const auto named = image();
    EXPECT_GT (paintedPixels (named), 0);

    param.pvo->setIconPath (skin.skinIcon08.getPath());
    const auto withIcon = image();
    EXPECT_FALSE (samePixels (withIcon, named));

    param.setParamValue (1.0f);
    EXPECT_FALSE (samePixels (image(), withIcon)) << "a switched-on button is lit";

    // Below 10 px there is no face and no name; an icon is still fitted in.
    button.setBounds (0, 0, 4, 4);
    EXPECT_GT (paintedPixels (paintInto (4, 4, [&] (juce::Graphics& g) { button.paint (g); })), 0);
    param.pvo->setIconPath ({});
    EXPECT_EQ (paintedPixels (paintInto (4, 4, [&] (juce::Graphics& g) { button.paint (g); })), 0);
}

TEST_F (ButtonFixture, ADisabledButtonNeverLooksLit)
{
    param.pvo->setIconPath (skin.skinIcon08.getPath());
    auto image = [&] { return paintInto (40, 30, [&] (juce::Graphics& g) { button.paint (g); }); };
    auto brightest = [] (const juce::Image& im)
    {
        float b = 0.0f;
        for (int y = 0; y < im.getHeight(); ++y)
            for (int x = 0; x < im.getWidth(); ++x)
            {
                const auto c = im.getPixelAt (x, y);
                // Brightness is weighted with alpha, so a transparent pixel counts as dark: white
                // at half alpha gives about 0.5, not 1.
                b = juce::jmax (b, c.getBrightness() * c.getFloatAlpha());
            }
        return b;
    };

    const auto enabledOff = image();
    param.setParamValue (1.0f);
    const auto enabledOn = image();
    button.setEnabled (false);
    const auto disabledOn = image();
    param.setParamValue (0.0f);
    const auto disabledOff = image();

    EXPECT_FALSE (samePixels (enabledOn, enabledOff));
    EXPECT_TRUE (samePixels (disabledOn, disabledOff)) << "a disabled button looks the same on and off";
    EXPECT_LT (brightest (disabledOn), brightest (enabledOn));
    EXPECT_LT (brightest (disabledOff), brightest (enabledOff)) << "a disabled button is drawn fainter than an enabled one";
}

TEST_F (ButtonFixture, IconsOfUsableButtonsStandOutFromTheirFaceInEverySkin)
{
    param.pvo->setIconPath (skin.skinIcon02.getPath());
    const juce::Colour seeds[] = { StyleSheet::defaultSeed(), juce::Colours::skyblue.withBrightness (0.7f) };
    for (auto seed : seeds)
    {
        skin.buildColors (seed, StyleSheet::defaultSat, StyleSheet::defaultContrast);
        // The button already uses this skin, so its colours change without a new setLookAndFeel
        // call, and the button has to be told about it.
        button.sendLookAndFeelChange();
        for (float value : { 0.0f, 1.0f })
        {
            param.setParamValue (value);
            // The face depends on the switched state, so each value is compared against its own
            // ground: 0 with the off face, 1 with the lit one.
            const auto face = buttonGround (button, false, false, value > 0.0f);
            EXPECT_GE (contrastRatio (button.iconStrokeColour(), face), minTextContrast)
                << (skin.isDark() ? "dark" : "light") << " skin, value " << value;
        }
    }
}
