// The slider's value label: formatting in the parameter's units, one second of value, then the name.

#include "ui/style/NameAndValueLabel.h"
#include "ui/style/QV_Slider.h"
#include "ui/style/StyleSheet.h"
#include "ui/style/TextContrast.h"

#include <gtest/gtest.h>

namespace
{
// Checks the text a slider's label shows and whether it can be read where it is drawn. Formatting
// is tested as a plain function from value, units, prefix, beat mode and range to a string. The
// switch from value to name is driven by calling the callbacks by hand, without waiting for a
// timer. Readability is measured on off-screen paintings: either the slider is painted with and
// without its label and the pixels are compared, or a logging renderer records each glyph's place
// and colour. The skin is rebuilt from two seeds in these painting tests.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }
} // namespace

TEST (NameAndValueLabel, FormatsValuesInTheirUnits)
{
    // Measures become note fractions: 0.1875 is 1/8 * 1.5, a dotted eighth, and 1/12 is 1/8 * 2/3,
    // an eighth triplet. 1/3 stays a plain fraction instead of becoming a half triplet, a negative
    // value keeps its sign, and whole measures are written with their unit. A value too small for
    // a fraction, 0.00005, falls back to decimals.
    struct Case { float value; const char* units; const char* prefix; int beatMode; float start, end; juce::String shown; };
    // With ":1" the value v is shown as the ratio 1 / (1 - v): 0.75 gives 4.0, and 1, which would
    // divide by zero, gives the infinity sign. Semitones over 0 to 127 read as note names, with
    // 61.7 cut down to note 61, Db4, and 130 giving no text; over -24 to 24 they stay numbers.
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
    // The comparison is exact, including the trailing space left where no unit follows. Rounding
    // differs by case: 999.9 ms is cut to 999, so it cannot read as 1000 ms just below the change
    // to seconds, and 12.7 is cut to 12, while steps round halves away from zero, 2.5 to 3 and
    // -2.5 to -3.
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
    // Stands in for the end of the second; no message loop runs here to fire the timer.
    label->timerCallback();
    EXPECT_EQ (label->getText(), "Delay");

    param.setParamValue (1500.0f);
    // Called directly, so the result does not depend on a change message being delivered. The new
    // value must bring the label back from the name.
    slider.changeListenerCallback (&param);
    EXPECT_EQ (label->getText(), "1.5 s");
    label->timerCallback();
    EXPECT_EQ (label->getText(), "Delay");
    EXPECT_FALSE (label->isShowingValue());
    slider.setLookAndFeel (nullptr);
}

TEST (NameAndValueLabel, TextOverABarReadsOnTheBarAndOnTheTrackInBothSkins)
{
    StyleSheet skin;
    for (auto seed : { StyleSheet::defaultSeed(), juce::Colours::skyblue.withBrightness (0.7f) })
    {
        // The skin is rebuilt before the slider exists, so everything the slider looks up comes
        // from this seed.
        skin.buildColors (seed, StyleSheet::defaultSat, StyleSheet::defaultContrast);
        MidiParam param ("Mix", juce::NormalisableRange<float> (0.0f, 1.0f));
        // Half way leaves both filled bar and bare track, and both are measured below.
        param.setParamValue (0.5f);
        QV_Slider slider (&param);
        slider.setLookAndFeel (&skin);
        slider.setBounds (0, 0, 200, 24);
        slider.setVisible (true);
        // The measurements below rely on barBody(), so a change in how the size selects the form
        // should stop the test here.
        ASSERT_EQ (slider.getForm(), QV_Slider::Form::horizontalBar);
        auto* label = slider.getLabel();
        ASSERT_NE (label, nullptr);
        ASSERT_TRUE (label->isShowingValue());

        auto paint = [&]
        {
            juce::Image image (juce::Image::ARGB, 200, 24, true);
            juce::Graphics g (image);
            // An opaque ground first: contrast measured on see-through pixels would not be that of
            // the colours on screen.
            g.fillAll (skin.findColour (skinColour00));
            slider.paintEntireComponent (g, false);
            return image;
        };
        const auto withText = paint();
        // Hiding only the label gives the same picture without its text, so any pixel that differs
        // between the two is text, and the second picture holds the ground behind it.
        label->setVisible (false);
        const auto without = paint();
        label->setVisible (true);

        // The best-contrasting text pixel on each side of the bar's end: the text core.
        const auto body = slider.barBody().toNearestInt();
        // 1.0 is the ratio of a colour to itself, which pixels without text give. The maximum is
        // taken because the blended pixels at the letters' edges have less contrast than the ink
        // itself.
        double onBody = 1.0, onTrack = 1.0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 200; ++x)
            {
                const auto r = contrastRatio (withText.getPixelAt (x, y), without.getPixelAt (x, y));
                // The bar's outermost pixels and the column just past its end are left out: its
                // edge may fall between whole pixels, and the ground there is neither plain bar
                // nor plain track.
                if (body.reduced (1).contains (x, y))
                    onBody = juce::jmax (onBody, r);
                else if (x > body.getRight() + 1)
                    onTrack = juce::jmax (onTrack, r);
            }
        EXPECT_GE (onBody, minTextContrast) << (skin.isDark() ? "dark" : "light");
        EXPECT_GE (onTrack, minTextContrast) << (skin.isDark() ? "dark" : "light");
        slider.setLookAndFeel (nullptr);
    }
}

TEST (NameAndValueLabel, TextOverALyingFadersTrackReadsOnItInBothSkins)
{
    StyleSheet skin;
    for (auto seed : { StyleSheet::defaultSeed(), juce::Colours::skyblue.withBrightness (0.7f) })
    {
        skin.buildColors (seed, StyleSheet::defaultSat, StyleSheet::defaultContrast);
        MidiParam param ("Frequency", juce::NormalisableRange<float> (0.0f, 1.0f));
        // On a pale panel, whatever the skin: the text that reads on the panel is dark, and the
        // track is laid over the panel in the skin's well colour.
        juce::Component panel;
        panel.setColour (textGroundColourId, juce::Colours::white);
        panel.setBounds (0, 0, 160, 22);
        QV_Slider slider (&param);
        // Set before the bounds, so that the fader style is in place when the slider is laid out;
        // the form is asserted after that.
        slider.displayStyle = QV_Slider::faderStyle;
        slider.setLookAndFeel (&skin);
        panel.addAndMakeVisible (slider);
        slider.setBounds (0, 0, 160, 22);
        ASSERT_EQ (slider.getForm(), QV_Slider::Form::horizontalFader);
        auto* label = slider.getLabel();
        ASSERT_NE (label, nullptr);
        // Moves the label on from the value it shows first to the name, so that "Frequency" is the
        // text being measured.
        label->timerCallback();

        auto paint = [&]
        {
            juce::Image image (juce::Image::ARGB, 160, 22, true);
            juce::Graphics g (image);
            // Only the slider is painted, not the panel, so the panel's white is filled in by hand
            // to match the colour set on it above.
            g.fillAll (juce::Colours::white);
            slider.paintEntireComponent (g, false);
            return image;
        };
        const auto withText = paint();
        label->setVisible (false);
        const auto without = paint();
        label->setVisible (true);

        // The text's core where it lies on the track (clear of the cap at the left end).
        const auto track = slider.faderTrack().toNearestInt().reduced (1).withTrimmedLeft (20);
        double onTrack = 1.0;
        for (int y = track.getY(); y < track.getBottom(); ++y)
            for (int x = track.getX(); x < track.getRight(); ++x)
                onTrack = juce::jmax (onTrack, contrastRatio (withText.getPixelAt (x, y), without.getPixelAt (x, y)));
        EXPECT_GE (onTrack, minTextContrast) << (skin.isDark() ? "dark" : "light");
        slider.setLookAndFeel (nullptr);
    }
}

namespace
{
/** Every glyph drawn, with where and in which colour. */
class GlyphLog : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    // Draws into the given image as the ordinary software renderer does, so a test can use both
    // the log and the pixels.
    explicit GlyphLog (const juce::Image& target) : LowLevelGraphicsSoftwareRenderer (target) {}

    // Logs the glyph, then hands it to the base class; without that call the text would be missing
    // from the image.
    void drawGlyph (int glyph, const juce::AffineTransform& t) override
    {
        // The glyph's origin is carried through the current transform into image coordinates, so
        // entries from components at different offsets can be compared.
        const auto at = juce::Point<float> (0.0f, 0.0f).transformedBy (stack->transform.getTransformWith (t));
        // Number, place and colour make up one string, so two equal entries mean the same glyph
        // inked twice on the same spot in the same colour.
        drawn.add (juce::String (glyph) + " at " + at.toString() + " in " + stack->fillType.colour.toString());
        LowLevelGraphicsSoftwareRenderer::drawGlyph (glyph, t);
    }

    // In drawing order, one entry per call, repeats included.
    juce::StringArray drawn;
};
} // namespace

TEST (NameAndValueLabel, ANameOverABarIsInkedOnceWhereBothItsPartsTakeOneColour)
{
    // Drawn twice, once through each part's clip, a text in one colour inks the pixels along the
    // parts' edge twice: its letters grow heavy there and no longer read as one.
    StyleSheet skin;
    // The three values end the bar at different places along the name, and each is tried in both
    // skins: six paintings.
    for (auto seed : { StyleSheet::defaultSeed(), juce::Colours::skyblue.withBrightness (0.7f) })
        for (float value : { 0.3f, 0.5f, 0.8f })
        {
            skin.buildColors (seed, StyleSheet::defaultSat, StyleSheet::defaultContrast);
            MidiParam param ("Gain 1", juce::NormalisableRange<float> (0.0f, 1.0f));
            param.setParamValue (value);
            QV_Slider slider (&param);
            slider.setLookAndFeel (&skin);
            slider.setBounds (0, 0, 120, 20);
            slider.setVisible (true);
            ASSERT_EQ (slider.getForm(), QV_Slider::Form::horizontalBar);
            slider.getLabel()->showName();

            juce::Image image (juce::Image::ARGB, 120, 20, true);
            GlyphLog log (image);
            {
                // The Graphics object only refers to the log, so it gets a scope of its own and is
                // gone before the log is read.
                juce::Graphics g (log);
                slider.paintEntireComponent (g, false);
            }
            // With nothing drawn, the comparison of counts below would pass at 0 == 0.
            ASSERT_FALSE (log.drawn.isEmpty());
            auto unique = log.drawn;
            // Only entries equal in colour too are dropped. A glyph drawn once in the bar's ink
            // and once in the track's gives two different strings and is allowed; the same colour
            // twice shrinks the list and fails.
            unique.removeDuplicates (false);
            EXPECT_EQ (unique.size(), log.drawn.size()) << (skin.isDark() ? "dark" : "light") << " at " << value << ": "
                                                        << log.drawn.joinIntoString (", ");
            slider.setLookAndFeel (nullptr);
        }
}

TEST (NameAndValueLabel, ANameAlongAFullUnusableStandingBarReadsOnTheBarWhereverItIsInked)
{
    // A standing bar leaves a narrow rim of its track on each side, and a name written along it
    // crosses the rim: the letters' edges there stand against the bar's body as the rest of the
    // name does. On an unusable bar, whose body is see-through, the track's ink sank into the
    // body beside it (2:1 in the light skin).
    StyleSheet skin;
    for (auto seed : { StyleSheet::defaultSeed(), juce::Colours::skyblue.withBrightness (0.7f) })
        {
            const bool enabled = false;
            skin.buildColors (seed, StyleSheet::defaultSat, StyleSheet::defaultContrast);
            MidiParam param ("Mix", juce::NormalisableRange<float> (0.0f, 1.0f));
            // Full, so that the name has the bar's body behind it over its whole length rather
            // than bare track.
            param.setParamValue (1.0f);
            QV_Slider slider (&param);
            slider.setLookAndFeel (&skin);
            slider.setBounds (0, 0, 15, 188);
            slider.setVisible (true);
            slider.setEnabled (enabled);
            ASSERT_EQ (slider.getForm(), QV_Slider::Form::verticalBar);
            auto* label = slider.getLabel();
            ASSERT_NE (label, nullptr);
            label->showName();

            juce::Image image (juce::Image::ARGB, 15, 188, true);
            // One log takes both paintings below. The label is hidden during the first, so its
            // glyphs come only from the second.
            GlyphLog log (image);
            {
                juce::Graphics g (log);
                g.fillAll (skin.findColour (skinColour00));
                label->setVisible (false);
                slider.paintEntireComponent (g, false);
            }
            // The body's darkest and lightest rows.
            const auto body = slider.barBody().toNearestInt().reduced (0, 1);
            // Read between the two paintings, before any text covers the body and before a second
            // see-through body is laid over the first. The body was trimmed by a row at each end
            // to avoid blended edges, and getBottom() is exclusive, hence the - 1.
            juce::Array<juce::Colour> grounds { image.getPixelAt (body.getCentreX(), body.getY()), image.getPixelAt (body.getCentreX(), body.getBottom() - 1) };
            label->setVisible (true);
            {
                juce::Graphics g (log);
                slider.paintEntireComponent (g, false);
            }
            ASSERT_FALSE (log.drawn.isEmpty());
            const auto where = juce::String (skin.isDark() ? "dark" : "light");
            for (const auto& glyph : log.drawn)
            {
                // The colour is whatever follows the last " in " of an entry, written by GlyphLog
                // as hex ARGB, which fromString() reads back.
                const auto ink = juce::Colour::fromString (glyph.fromLastOccurrenceOf (" in ", false, false));
                // Stricter than taking the best pixel: the ink of every logged glyph must reach
                // the minimum on both grounds, wherever along the bar it stands.
                for (auto ground : grounds)
                    EXPECT_GE (contrastRatio (ink, ground), minTextContrast) << where << ": " << glyph << " on " << ground.toString();
            }
            slider.setLookAndFeel (nullptr);
        }
}
