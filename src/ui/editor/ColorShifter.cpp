/*
 * Lets the user recolour the process-wide skin while the editor is open. The constructor seeds the
 * sliders from the current palette without notifying, so opening the panel rebuilds nothing. From
 * then on a slider change or a drag goes through applyColours, which hands the sliders' values to
 * the default look-and-feel and repaints the window. The panel deletes itself in close, reached
 * from the focus timer or from a press outside, so it must be created with new.
 */
#include "ui/editor/ColorShifter.h"

#include "ui/style/PaintHelpers.h"
#include "ui/style/SkinColours.h"
#include "ui/style/StyleSheet.h"

namespace
{
constexpr int inset = 4;
constexpr float labelHeight = 12.0f;
/** A slider's label is written in a band above it, 2 px below the top of the slider's third of
    the panel: a thumb on the slider never covers it. */
constexpr int labelGap = 2, labelBand = labelGap + (int) labelHeight;
constexpr int stripHeight = 4, stripInset = 10, stripAboveBottom = 14;
} // namespace

// HSV saturation worked out from the 8-bit components: (200, 150, 100) gives (200 - 100) / 200 =
// 0.5. Black has no largest component to divide by, hence the zero case.
float ColorShifter::saturationOf (juce::Colour c)
{
    const int hi = juce::jmax (c.getRed(), c.getGreen(), c.getBlue());
    const int lo = juce::jmin (c.getRed(), c.getGreen(), c.getBlue());
    return hi == 0 ? 0.0f : (float) (hi - lo) / (float) hi;
}

ColorShifter::ColorShifter()
{
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::focusContainer);

    auto& laf = juce::LookAndFeel::getDefaultLookAndFeel();
    const auto text = laf.findColour (skinColour21);
    const auto face = laf.findColour (skinColour01), back = laf.findColour (skinColour00);

    struct Setup { juce::Slider& s; double lo, hi, value; };
    // The slider's range clamps the contrast seed: a face less saturated than the background gives
    // a negative difference and starts at 0.
    for (auto setup : { Setup { colourSlider, 0.0, 1.0, (double) text.getHue() },
                        Setup { contrastSlider, 0.0, maxContrast, (double) (saturationOf (face) - saturationOf (back)) },
                        Setup { saturationSlider, 0.0, maxSat, juce::jlimit (0.0, maxSat, (double) saturationOf (text)) },
                        Setup { brightnessSlider, minBrightness, maxBrightness, juce::jmax (text.getRed(), text.getGreen(), text.getBlue()) / 255.0 } })
    {
        setup.s.setSliderStyle (juce::Slider::LinearHorizontal);
        setup.s.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        setup.s.setRange (setup.lo, setup.hi, 0.0);
        setup.s.setValue (setup.value, juce::dontSendNotification);
        setup.s.addListener (this);
        // Added hidden; three sliders are shown below. The contrast slider stays hidden, yet
        // applyColours still reads it, so the seeded contrast carries through every rebuild.
        addChildComponent (setup.s);
    }
    // Puts brightness 0.25 at the middle of the track, where an even scale would have 0.35, giving
    // dark values finer control.
    brightnessSlider.setSkewFactorFromMidPoint (midBrightness);
    brightnessSlider.setValue (juce::jlimit (minBrightness, maxBrightness, juce::jmax (text.getRed(), text.getGreen(), text.getBlue()) / 255.0),
                               juce::dontSendNotification);
    colourSlider.setVisible (true);
    saturationSlider.setVisible (true);
    brightnessSlider.setVisible (true);

    // Listening to nested children too brings drags on the sliders to mouseDrag.
    addMouseListener (this, true);
    juce::Desktop::getInstance().addGlobalMouseListener (&outsidePresses);
    setSize (panelSize, panelSize);
    startTimer (focusPollMs);
}

ColorShifter::~ColorShifter()
{
    stopTimer();
    // The desktop holds a plain pointer to the watcher, a member of this panel, so it must be
    // withdrawn before the members go.
    juce::Desktop::getInstance().removeGlobalMouseListener (&outsidePresses);
    removeMouseListener (this);
}

void ColorShifter::OutsidePressWatcher::mouseDown (const juce::MouseEvent& e)
{
    auto* pressed = e.originalComponent;
    if (pressed == &panel || panel.isParentOf (pressed))
        return;
    // Closed after the press has been delivered: the press may still be walking the panel's parents.
    juce::Component::SafePointer<ColorShifter> safe (&panel);
    // The safe pointer turns null if the panel is deleted before the message runs, so a second
    // press queued meanwhile does nothing.
    juce::MessageManager::callAsync ([safe]
    {
        if (auto* shifter = safe.getComponent())
            shifter->close();
    });
}

void ColorShifter::sliderValueChanged (juce::Slider*) { applyColours(); }

void ColorShifter::applyColours()
{
    // The seed is fully saturated; the chosen saturation travels as a separate argument.
    const auto seed = juce::Colour::fromHSV ((float) colourSlider.getValue(), 1.0f, (float) brightnessSlider.getValue(), 1.0f);
    if (auto* skin = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        skin->buildColors (seed, (float) saturationSlider.getValue(), (float) contrastSlider.getValue());
    repaint();
    if (auto* top = getTopLevelComponent())
        top->sendLookAndFeelChange();
}

void ColorShifter::resized()
{
    const int w = getWidth() - 2 * inset;
    // At 150 px each third is 142 / 3 = 47.33 px. Less the 14 px label band, the sliders are 33 px
    // high and start at y = 18, 65 and 112.
    const double h = (getHeight() - 2 * inset) / 3.0;
    colourSlider.setBounds (inset, inset + labelBand, w, (int) h - labelBand);
    saturationSlider.setBounds (inset, (int) (h + inset) + labelBand, w, (int) h - labelBand);
    brightnessSlider.setBounds (inset, (int) (2 * h + inset) + labelBand, w, (int) h - labelBand);
}

void ColorShifter::paint (juce::Graphics& g)
{
    refreshColors();
    g.fillAll (findColour (skinColour01));

    juce::ColourGradient spectrum (juce::Colours::red, 0.0f, 0.0f, juce::Colours::red, (float) getWidth(), 0.0f, false);
    for (int i = 1; i <= 9; ++i)
        spectrum.addColour (i / 10.0, juce::Colours::red.withRotatedHue ((float) i / 10.0f));
    g.setGradientFill (spectrum);
    const auto& c = colourSlider;
    g.fillRect (c.getX() + stripInset, c.getBottom() - stripAboveBottom, c.getWidth() - 2 * stripInset, stripHeight);

    g.setColour (findColour (skinColour06));
    g.setFont (juce::Font (labelHeight, juce::Font::italic));
    const std::pair<juce::Slider*, const char*> labels[] = { { &colourSlider, "Color" }, { &saturationSlider, "Saturation" },
                                                             { &brightnessSlider, "Brightness" } };
    for (auto& [slider, text] : labels)
        g.drawText (text, juce::Rectangle<int> (slider->getX(), slider->getY() - labelBand + labelGap, slider->getWidth(), (int) labelHeight),
                    juce::Justification::centred, false);

    paintBorder (g, this);
}

void ColorShifter::timerCallback()
{
    if (hasKeyboardFocus (true))
    {
        hadFocus = true;
        return;
    }
    // Losing focus counts once it has been held; until then the poll keeps waiting.
    if (hadFocus)
        close();
}

void ColorShifter::close()
{
    stopTimer();
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
    // No member may be touched after this, so callers return straight after close.
    delete this;
}
