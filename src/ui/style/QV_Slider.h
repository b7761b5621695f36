#pragma once

#include "params/MidiParam.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/NameAndValueLabel.h"
#include "ui/style/ParamLinkableComponent.h"
#include "ui/style/ParameterValueAttachment.h"
#include "ui/style/ShownState.h"
#include "ui/style/SharedTimer.h"

/** The system's knob and fader, bound to one MidiParam.

    It draws a large or small knob, a horizontal or vertical fader, or a horizontal or vertical
    level bar (see paint), and shows whether an LFO or a modulation moves the value, whether the
    range was narrowed, whether MIDI learn waits, hover and the disabled state. Mouse: press and
    drag set the value (knobs drag relatively, 300 px for the whole range; bars and faders take
    the position); shift, ctrl, alt or command drag ten times finer; a double-click resets to the
    default in one gesture; command-click opens typed entry in the label; a right-click opens the
    parameter's menu (learn, link, quantise, key, invert, range editor; see SliderMenu.h).

    A null parameter binds a placeholder "none" (0..1) that the slider owns. The slider does not
    own a real parameter: destroy it before its parameter. Message thread only.
*/
class QV_Slider : public ColorShiftingComponent,
                  public juce::ChangeListener,
                  public ParamLinkableComponent,
                  public juce::SettableTooltipClient,
                  public SharedTimer,
                  public juce::Label::Listener
{
public:
    /** displayStyle of a knob (the default); any other value is a fader, builders use 1. */
    static constexpr int knobStyle = 7;
    static constexpr int faderStyle = 1;

    explicit QV_Slider (MidiParam* parameter);
    ~QV_Slider() override;

    /** Rebinds the slider, its value attachment and its label's to another parameter (null gives
        the placeholder); nothing when it is the same one. */
    void setMidiParam (MidiParam* parameter);
    /** The bound parameter; never null. */
    MidiParam* getMidiParam() const noexcept { return param; }

    /** Brings glow, name, label and enabled state up to date (also on learner changes). */
    void refreshUI();
    /** Creates the label when needed and lays it out. */
    void showLabels();
    /** The name-and-value label, or null before the first showLabels. */
    NameAndValueLabel* getLabel() const noexcept { return label.get(); }

    /** Sets a plain value (in the parameter's units) without telling the host; the notification
        argument is ignored. The value is mapped through the full range with its skew, so the
        stored value is the one asked for. */
    void setValue (juce::var plainValue, juce::NotificationType = juce::sendNotificationAsync);
    /** Flips the parameter's inverted flag. */
    void toggleInverted();

    /** Maps a mouse position to a value and applies it (press and drag). */
    void updateValue (const juce::MouseEvent&);

    /** Which of the six looks the slider takes at its size. */
    enum class Form { largeKnob, smallKnob, horizontalFader, verticalFader, horizontalBar, verticalBar };
    Form getForm() const;

    /** Where a bar-shaped slider's filled body lies, in its own coordinates (empty otherwise). */
    juce::Rectangle<float> barBody() const;

    /** A fader's track in its own coordinates (the narrow groove its cap runs along), or an empty
        rectangle for a knob or a bar. A standing fader's track starts below the label's strip at
        its top, where the fader is tall enough to spare it. */
    juce::Rectangle<float> faderTrack() const;

    /** Knob geometry at the current size: centre and radius (the label height is left above). */
    juce::Point<float> getKnobCentre() const;
    float getKnobRadius() const;

    void paint (juce::Graphics&) override;
    void paint_bar_horizontal (juce::Graphics&);
    void paint_bar_vertical (juce::Graphics&);
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void focusLost (FocusChangeType) override;
    void setVisible (bool shouldBeVisible) override;
    void enablementChanged() override { repaint(); }
    void lookAndFeelChanged() override;
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void editorHidden (juce::Label*, juce::TextEditor&) override;
    void labelTextChanged (juce::Label*) override {}

    /** True when an automation or LFO moved the value since the last call, or has just started
        or stopped: a still slider is never repainted by its timer. */
    bool automationMoved();

    /** Opens the parameter's popup menu next to the slider. */
    virtual void showPopupMenu();

    /** 7 = knob (default), any other value = fader (builders use 1). */
    int displayStyle = knobStyle;
    /** Keeps the knob form (drawing and dragging) whatever the slider's proportions. */
    bool alwaysKnob = false;
    /** The normalised value at the start of a press: the base of relative and fine dragging. */
    float dragStartValue = 0.0f;
    /** Colours of the last paint, kept for the bar drawings. */
    juce::Colour fillColour, shadeColour, deepColour;

    /** The repaint period while an LFO moves the parameter. */
    static constexpr int lfoRepaintMs = 33;
    /** While nothing moves it, the timer only looks for an LFO or automation starting: a screen
        holds dozens of sliders, whose ticks would otherwise wake the app a thousand times a second. */
    static constexpr int automationLookMs = 250;
    /** Pixels of knob travel for the whole range. */
    static constexpr float knobTravelPixels = 300.0f;
    /** Knob-style sliders are never lower than this. */
    static constexpr int minKnobHeight = 14;
    /** Height of the label strip. */
    static constexpr int labelHeight = 12;

private:
    /** The bottom of the strip a standing fader keeps clear at its top for its label (the cap
        stops below it and the track starts below it), or 0 where the label lies elsewhere or the
        fader has no room to spare. */
    float labelStripBottom() const;

    void bind (MidiParam* parameter);
    bool hasSharedValue() const;
    bool isBarShaped() const;
    bool isHorizontalBar() const;
    bool isVerticalBar() const;
    void computeColours();
    void paintLargeKnob (juce::Graphics&, juce::Point<float> centre, float r, float pointer, float p);
    void paintSmallKnob (juce::Graphics&, juce::Point<float> centre, float r, float pointer, float p);
    void paintHorizontalFader (juce::Graphics&, float p);
    void paintVerticalFader (juce::Graphics&, float p);
    void paintBar (juce::Graphics&, bool vertical);
    juce::Rectangle<float> barShape (bool vertical) const;
    void paintBarBand (juce::Graphics&, juce::Rectangle<float> band, float span);
    float liveProportion() const;
    juce::Point<float> screenOffset() const;

    MidiParam* param = nullptr;
    ParameterBinding binding { *this, "none", [this] { repaint(); } };
    std::unique_ptr<NameAndValueLabel> label;
    juce::GlowEffect glow;
    float lastShownValue = std::numeric_limits<float>::quiet_NaN();
    ShownState automationShown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QV_Slider)
};
