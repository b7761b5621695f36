#pragma once

#include "framework/MySharedData.h"
#include "realtime/UiActivity.h"
#include "ui/style/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class RondivoProcessor;
class Turntable;
class TT_LinearWaveDisplay;
class FreqBarDisplay;
class CrossfaderCurveGraph;
class QV_Slider;
class QV_Button;
class PlaySpeedControl;
class AudioLevelIndicator;
class MidiLevelIndicator;
class PadDetailsRow;

/** The deck screen, the content of the master processor's editor frame: the first deck's waveform
    strip with its tab switcher (sampler pads first), the frequency bar, the play-speed fader, the
    crossfader with its curve graph and three cut buttons, the output meter and the record-arm
    button, and below them the focused unit's rows.

    It also builds the controls the frame's header shows (`headerItems`): they stay owned here
    and are never children of this component. Opening the screen changes no parameter: the
    faders show the values the processor holds. Without a deck the deck views are left out.
    Message thread only. */
class NoDeviceBanner;
class RondivoEditor : public ColorShiftingComponent,
                      public juce::Button::Listener,
                      public juce::ChangeListener
{
public:
    explicit RondivoEditor (RondivoProcessor* processor);
    ~RondivoEditor() override;

    void paint (juce::Graphics&) override;
    void focusGained (FocusChangeType) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Keeps the set-up buttons in step with the deck's vinyl adaptor and "Use Auto". */
    void refreshUI();

    /** The controls lent to the frame's header, in their order; the last two ("Automation",
        "Use Auto") only when withAutomation. */
    juce::Array<juce::Component*> headerItems (bool withAutomation);

    /** Puts the deck's three views into the strip's tab switcher (sampler pads, effects rack,
        hot cues) and shows the first. */
    static void addDeckViews (TT_LinearWaveDisplay& strip, Turntable& deck);

    /** Natural size of the screen. */
    static constexpr int defaultWidth = 900, defaultHeight = 300;
    /** The waveform strip's measures at first, and its first repaint interval. */
    static constexpr int initialZoom = 6, waveformRepaintMs = 40;
    /** Repaint intervals of the MIDI light and the pads. */
    static constexpr int midiMeterRepaintMs = 66, padRepaintMs = 50;
    /** The crossfader block sits this far in from the right edge, over the waveform's lower part. */
    static constexpr int graphRightInset = 179, graphWidth = 145, graphHeight = 40, graphAboveMiddle = 44;
    /** The style the screen gives its two faders: a plain fader (not a knob). */
    static constexpr int crossfaderStyle = 0;
    /** Edge of each cut button. */
    static constexpr int cutButtonSize = 10;
    /** Edge of the record-arm button, which stays at the top-left corner. */
    static constexpr int recArmSize = 20;

    RondivoProcessor& processor;
    Turntable* deck = nullptr;

    std::unique_ptr<TT_LinearWaveDisplay> waveDisplay;
    std::unique_ptr<FreqBarDisplay> freqBar;
    std::unique_ptr<CrossfaderCurveGraph> crossfaderGraph;
    std::unique_ptr<QV_Slider> crossfader;
    std::unique_ptr<PlaySpeedControl> playSpeed;
    std::unique_ptr<AudioLevelIndicator> outputMeter;
    juce::SharedResourcePointer<MySharedData> sharedData;
    /** The focused unit's rows (whichever deck, player or effect has the focus). */
    std::unique_ptr<PadDetailsRow> detailsRow;
    /** The Standalone app's word that no audio device is open (null in a plug-in). */
    std::unique_ptr<NoDeviceBanner> deviceBanner;
    juce::OwnedArray<QV_Button> cutButtons;

    juce::TextButton debugTimecodeButton { "Debug Timecode" };
    std::unique_ptr<QV_Button> syncButton, slipButton;
    juce::TextButton useAutoButton { "Use Auto" };
    juce::DrawableButton recArmButton { "recArm", juce::DrawableButton::ImageFitted };
    juce::TextButton vinylButton { "Vinyl" };
    std::unique_ptr<AudioLevelIndicator> inputMeter;
    juce::Label controlLabel { "Control", "Control" };
    juce::TextButton midiButton { "Midi" };
    std::unique_ptr<MidiLevelIndicator> midiMeter;
    juce::Label automationLabel { "Automation", "Automation" };

private:
    /** Marks the pointer's moves over any part of the editor as activity, so the editor's tick
        answers a hover or a drag at its full rate. */
    struct PointerActivity : public juce::MouseListener
    {
        void mouseMove (const juce::MouseEvent&) override { UiActivity::note(); }
        void mouseEnter (const juce::MouseEvent&) override { UiActivity::note(); }
        void mouseExit (const juce::MouseEvent&) override { UiActivity::note(); }
        void mouseDown (const juce::MouseEvent&) override { UiActivity::note(); }
        void mouseDrag (const juce::MouseEvent&) override { UiActivity::note(); }
        void mouseUp (const juce::MouseEvent&) override { UiActivity::note(); }
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { UiActivity::note(); }
    };
    PointerActivity pointerActivity;

    void buildHeaderControls();
    void buildWaveform();
    void buildMeters();
    void buildCrossfader();
    void buildRecArm();
    void buildDetailsRow();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RondivoEditor)
};
