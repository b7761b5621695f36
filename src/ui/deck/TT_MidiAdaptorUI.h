#pragma once

#include "framework/MySharedData.h"
#include "framework/UnitPanels.h"
#include "ui/deck/TT_DiscUI.h"
#include "ui/deck/TT_FreqGraph.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/LevelIndicators.h"
#include "ui/style/MidiMonitor.h"
#include "ui/style/QV_Button.h"
#include "ui/style/QV_Slider.h"
#include "ui/style/SharedTimer.h"

#include <memory>

class Turntable;
class TurntableMidiAdaptor;

/** Draws a group caption: a thin line fading down the left of the span from first to last (plus
    a 4-pixel margin), one fading along its top, and the title in italics just above. */
void paintGroup (juce::Graphics& g, const juce::String& title, juce::Component* first, juce::Component* last);

/** The MIDI platter set-up of one deck: tracking mode ("Position" follows tick messages,
    "Velocity" a scratch-speed controller), learning of the touch, scratch and tick messages, the
    platter's sensitivity and friction, a platter and speed graph to try it out, and under
    "Advanced" the control filter. It writes the deck's controls through their parameters and the
    platter adaptor's plain atomics; nothing waits for the audio thread. Message thread only. */
class TT_MidiAdaptorUI : public ColorShiftingComponent,
                         public juce::Button::Listener,
                         private SharedTimer
{
public:
    explicit TT_MidiAdaptorUI (Turntable& deck);
    ~TT_MidiAdaptorUI() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    /** Also receives the presses on its children: the scratch slider and the touch button put a
        hand on the deck. */
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void buttonClicked (juce::Button*) override;
    void timerCallback() override { repaint(); }

    /** Shows or hides the control filter's switch and knobs at the bottom of the row: the panel
        shows that strip only while it is grown, and a control it cuts off is not left half drawn. */
    void setFilterShown (bool shown);

    /** True while the row shows the tick rows ("Position") rather than the scratch row. */
    bool tracksPosition() const { return positionButton.getToggleState(); }

    static constexpr int repaintMs = 50;
    /** The text shown while a tick message is being learnt. */
    static constexpr const char* waitingText = "Waiting for Midi";

    juce::SharedResourcePointer<MySharedData> sharedData;
    Turntable& deck;
    TurntableMidiAdaptor& adaptor;
    QV_Slider scratchSlider, frictionSlider, sensitivitySlider;
    std::unique_ptr<TT_DiscUI> discUI;
    TT_FreqGraph freqGraph;
    juce::TextButton positionButton { "Position" }, velocityButton { "Velocity" };
    juce::ComboBox presetBox;
    QV_Button tickForwardButton, tickBackButton;
    juce::TextButton learnTouchButton { "Learn" }, learnScratchButton { "Learn" }, learnForwardButton { "Learn" },
        learnBackButton { "Learn" };
    juce::TextButton controlFilterButton { "Control Filter" };
    QV_Slider freqSlider, bwSlider;
    QV_Button touchButton;

private:
    void showMode();
    void learnTicks (bool forward);
    void handOn();
    void handOff();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TT_MidiAdaptorUI)
};

/** "Midi Control": the platter rows of the deck, a choice of MIDI input to listen to directly
    (bypassing the host), the MIDI activity light and monitor, and a help text. "Advanced" grows
    the panel to reveal the rows' control filter. Message thread only. */
class MidiControlUI : public ColorShiftingComponent,
                      public juce::Button::Listener,
                      public juce::ComboBox::Listener,
                      private UnitPanels::Panel
{
public:
    /** A null deck gives a panel without rows. */
    explicit MidiControlUI (Turntable* deck);
    ~MidiControlUI() override;

    /** Builds the panel for the deck and shows it in an overlay titled "Midi Control" (what the
        main editor's "Midi" button does). Returns the panel, owned by its overlay. */
    static MidiControlUI* show (Turntable* deck);

    /** The deck is going (its teardown, with the message thread its own or held): the panel
        drops its rows and its light at once, so nothing of it reaches the deck again, and closes
        its window when it is in one. */
    void unitGoing() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override;

    static constexpr int panelWidth = 465, plainPanelHeight = 400, advancedPanelHeight = 450;
    static constexpr int allInputsId = 1, noInputId = 2, firstDeviceId = 3;

    juce::OwnedArray<TT_MidiAdaptorUI> rows;
    juce::TextButton advancedButton { "Advanced" };
    juce::ComboBox deviceBox;
    juce::SharedResourcePointer<MySharedData> sharedData;
    Turntable* deck = nullptr;
    MidiLevelIndicator levelIndicator;
    MidiMonitor midiMonitor;

private:
    void fillDeviceBox();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiControlUI)
};
