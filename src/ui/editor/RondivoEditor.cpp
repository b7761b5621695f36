/*
 * Builds the deck screen, lays it out and keeps its set-up buttons in step with the processor. The
 * constructor takes the first deck, which may be null, makes the controls in a fixed order and
 * only then sets the size, because the first layout uses them. Parameters and levels reach the
 * controls by pointer, so the processor must outlive the screen. "Use Auto" and record arm instead
 * write to the processor in their click handlers, while focus and change messages lead to
 * refreshUI.
 */
#include "ui/editor/RondivoEditor.h"

#include "processor/PluginProcessor.h"
#include "processor/Turntable.h"
#include "processor/VinylAdaptor.h"
#include "sampler/SamplePlayer.h"
#include "ui/deck/CrossfaderCurveGraph.h"
#include "ui/deck/EffectsRack.h"
#include "ui/deck/FreqBarDisplay.h"
#include "ui/deck/PadDetailsRow.h"
#include "ui/deck/PlaySpeedControl.h"
#include "ui/deck/SamplerPads.h"
#include "ui/deck/TT_LinearWaveDisplay.h"
#include "ui/deck/TT_MidiAdaptorUI.h"
#include "ui/deck/tt_Cues.h"
#include "ui/editor/NoDeviceBanner.h"
#include "ui/editor/vinylControlPanel.h"
#include "ui/style/LevelIndicators.h"
#include "ui/style/QV_Button.h"
#include "ui/style/QV_Slider.h"
#include "ui/style/StyleSheet.h"
#include "ui/style/TextContrast.h"

namespace
{
/** The pads view's size limits and first size. */
constexpr int padsMinWidth = 200, padsMinHeight = 50, padsMaxWidth = 1000, padsMaxHeight = 800;
/** The details row's size limits. */
constexpr int rowMinWidth = 400, rowMinHeight = 120, rowMaxWidth = 2000, rowMaxHeight = 300;

/** A copy of a skin icon painted in other colours: the unlit face of an icon button. */
std::unique_ptr<juce::Drawable> recoloured (const juce::DrawablePath& icon, juce::Colour fill, juce::Colour outline)
{
    auto copy = std::make_unique<juce::DrawablePath> (icon);
    copy->setFill (fill);
    copy->setStrokeFill (outline);
    return copy;
}

/** A tab of the waveform's switcher: the icon greyed while off, the skin's own while lit. */
juce::DrawableButton* makeTab (const juce::String& name, int iconIndex, const juce::String& tooltip)
{
    auto* button = new juce::DrawableButton (name, juce::DrawableButton::ImageFitted);
    if (auto* icon = StyleSheet::installIfNeeded().getIcon (iconIndex))
    {
        // setImages keeps copies of the drawables, so this local one may go at the end of the
        // block. The fifth argument is the toggled-on face. Without an icon the tab still gets its
        // tooltip, but no picture.
        auto off = recoloured (*icon, juce::Colours::darkgrey, juce::Colours::grey);
        button->setImages (off.get(), nullptr, nullptr, nullptr, icon);
    }
    button->setTooltip (tooltip);
    return button;
}

template <typename ButtonType>
void connectBothSides (ButtonType& b)
{
    b.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
}

void hideValueLabel (QV_Slider& slider)
{
    if (auto* label = slider.getLabel())
        label->setVisible (false);
}

void styleHeaderLabel (juce::Label& label, int width)
{
    // A quiet caption in front of the header's set-up controls.
    constexpr float captionPoints = 12.0f;
    label.setFont (juce::Font (captionPoints, juce::Font::italic));
    label.setColour (juce::Label::textColourId, juce::Colours::grey);
    label.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    label.setJustificationType (juce::Justification::centredRight);
    label.setEditable (false);
    label.setSize (width, 20);
    // Read from across the desk like the header's buttons beside it.
    setReadAtAGlance (label);
}
} // namespace

//==============================================================================
RondivoEditor::RondivoEditor (RondivoProcessor* owner) : processor (*owner)
{
    // When this is null, the waveform strip, frequency bar and play-speed fader are never made,
    // and resized() tests for each of them.
    deck = processor.firstDeck();

    // The faders show what the processor holds: opening a window moves nothing a host hears.
    crossfader = std::make_unique<QV_Slider> (processor.turntableManager->crossfade.get());
    if (deck != nullptr)
        playSpeed = std::make_unique<PlaySpeedControl> (*deck);

    buildHeaderControls();
    setName ("Container");
    // Comes before the other visible controls: the strip fills the upper half, and JUCE stacks
    // later children above earlier ones, so the record-arm button stays visible and clickable on
    // top of it.
    buildWaveform();
    buildMeters();
    buildCrossfader();
    buildRecArm();
    buildDetailsRow();
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
    {
        deviceBanner = std::make_unique<NoDeviceBanner>();
        // Unlike addAndMakeVisible, this leaves the banner's visibility as it is.
        addChildComponent (*deviceBanner);
    }

    // Runs resized() at once, which uses crossfader and crossfaderGraph without a null test, so
    // buildCrossfader must come first.
    setSize (defaultWidth, defaultHeight);
    processor.addChangeListener (this);
    // The true asks for events from nested children too; without it, moves over the waveform or
    // the faders would not count.
    addMouseListener (&pointerActivity, true);
    // The build steps set the "Use Auto" state without running its handler, so the vinyl and MIDI
    // buttons are first matched to it here.
    refreshUI();
}

RondivoEditor::~RondivoEditor()
{
    removeMouseListener (&pointerActivity);
    processor.removeChangeListener (this);
}

void RondivoEditor::buildHeaderControls()
{
    // Without a deck both buttons are still made, with a null parameter, so headerItems has no
    // gaps.
    auto* syncParam = deck != nullptr ? deck->param (Turntable::syncIndex) : nullptr;
    auto* slipParam = deck != nullptr ? deck->param (Turntable::slipModeIndex) : nullptr;

    syncButton = std::make_unique<QV_Button> (syncParam);
    connectBothSides (*syncButton);
    syncButton->setTooltip ("Sync\nResync loops to the DAW");
    syncButton->setSize (50, 20);

    slipButton = std::make_unique<QV_Button> (slipParam);
    slipButton->setConnectedEdges (juce::Button::ConnectedOnLeft);
    slipButton->setTooltip ("Slip Mode\nAutomatically resync this turntable whenever not scratching or looping");
    slipButton->setSize (20, 20);

    connectBothSides (useAutoButton);
    useAutoButton.setClickingTogglesState (true);
    useAutoButton.setToggleState (processor.scratchPlayback.load(), juce::dontSendNotification);
    useAutoButton.setSize (50, 20);
    useAutoButton.onClick = [this]
    {
        // The toggle has already flipped when onClick runs, so this is the new state. The
        // processor holds it for the next window to read, the first deck gets it directly, and
        // refreshUI then enables or disables the panel buttons.
        const bool on = useAutoButton.getToggleState();
        processor.scratchPlayback = on;
        if (deck != nullptr)
            deck->scratchPlayback = on;
        refreshUI();
    };

    vinylButton.setTooltip ("Vinyl");
    connectBothSides (vinylButton);
    vinylButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::lightgreen);
    vinylButton.setSize (60, 20);
    // A click does not toggle this button: buttonClicked opens the panel, and the lit state comes
    // from refreshUI.
    vinylButton.addListener (this);

    midiButton.setTooltip ("Control the turntable with a midi platter");
    connectBothSides (midiButton);
    midiButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::greenyellow);
    midiButton.setSize (60, 20);
    midiButton.addListener (this);

    styleHeaderLabel (controlLabel, 100);
    styleHeaderLabel (automationLabel, 120);

    inputMeter = std::make_unique<AudioLevelIndicator> (nullptr, nullptr);
    inputMeter->setSources (&processor.inputLevels[0], &processor.inputLevels[1]);
    inputMeter->setSize (5, 20);

    midiMeter = std::make_unique<MidiLevelIndicator> (&processor, 0);
    midiMeter->startTimer (midiMeterRepaintMs);
    midiMeter->setSize (5, 20);

    // Shown once the frame's header takes them; this screen never adds them itself.
    for (auto* item : headerItems (true))
        item->setVisible (true);
}

void RondivoEditor::buildWaveform()
{
    if (deck == nullptr)
        return;

    waveDisplay = std::make_unique<TT_LinearWaveDisplay> (*deck);
    addDeckViews (*waveDisplay, *deck);
    waveDisplay->zoom = initialZoom;
    waveDisplay->setSize (100, 100);
    waveDisplay->startTimer (waveformRepaintMs);
    addAndMakeVisible (*waveDisplay);

    freqBar = std::make_unique<FreqBarDisplay> (&deck->FreqShift);
    addAndMakeVisible (*freqBar);
}

void RondivoEditor::addDeckViews (TT_LinearWaveDisplay& strip, Turntable& deckToShow)
{
    auto& tabs = strip.tabView;
    auto* pads = new PadsContainer (deckToShow.linkedPlayers);
    pads->setName ("Samplers");
    pads->constrainer.setSizeLimits (padsMinWidth, padsMinHeight, padsMaxWidth, padsMaxHeight);
    pads->setSize (padsMinWidth, padsMinHeight);
    for (int i = 0; i < pads->getNumPads(); ++i)
        pads->getPad (i)->startTimer (padRepaintMs);
    tabs.addView (makeTab ("play", 8, "Samplers\nView the samplers on this turntable"), pads);
    tabs.addView (makeTab ("fx", 50, "FX Rack\nLaunch the effects rack for this turntable"),
                  new EffectsRack (deckToShow.effectsHost.get()));
    tabs.addView (makeTab ("cues", 12, "Cues\nSet cue points for samplers and live thruput"), new tt_Cues (&deckToShow));
    // Index 0 is the first view added, so the pads must stay first in the order above.
    tabs.switchTo (0);
}

void RondivoEditor::buildMeters()
{
    outputMeter = std::make_unique<AudioLevelIndicator> (&processor.outputNode, "output", true);
    outputMeter->showFader = false;
    // Called by hand after showFader changes, since no change of size has happened to trigger a
    // layout.
    outputMeter->resized();
    addAndMakeVisible (*outputMeter);
}

void RondivoEditor::buildCrossfader()
{
    auto& manager = *processor.turntableManager;

    // Plain faders without their value labels: the graph behind the crossfader and the speed line
    // beside the play-speed fader show the values, a label would only cover them.
    crossfader->displayStyle = crossfaderStyle;
    addAndMakeVisible (*crossfader);
    hideValueLabel (*crossfader);

    if (playSpeed != nullptr)
    {
        playSpeed->displayStyle = crossfaderStyle;
        addAndMakeVisible (*playSpeed);
        hideValueLabel (*playSpeed);
    }

    crossfaderGraph = std::make_unique<CrossfaderCurveGraph> (manager.crossfade.get(), manager.crossfadeCurve.get(),
                                                              manager.crossfadeOffset.get());
    crossfaderGraph->setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    addAndMakeVisible (*crossfaderGraph);

    // One button per cross point. resized() places them from a table of three positions, so
    // crossPoints must not hold more than three.
    for (auto& point : manager.crossPoints)
        addAndMakeVisible (cutButtons.add (new QV_Button (point.get())));
}

void RondivoEditor::buildRecArm()
{
    if (auto* icon = StyleSheet::installIfNeeded().getIcon (3))
    {
        // Each channel times 1 / 1.4: a deep red that the bright outline lifts.
        constexpr float armedShade = 1.0f / 1.4f;
        // Dark red has a red of 139 out of 255, about 0.545; divided by 1.4 that is 0.389, or
        // about 99. Green and blue are zero and stay so.
        const auto dark = juce::Colours::darkred;
        const auto armedFill = juce::Colour::fromFloatRGBA (dark.getFloatRed() * armedShade, dark.getFloatGreen() * armedShade,
                                                            dark.getFloatBlue() * armedShade, 1.0f);
        auto off = recoloured (*icon, juce::Colours::darkgrey.withAlpha ((juce::uint8) 0x66), juce::Colours::grey);
        auto on = recoloured (*icon, armedFill, juce::Colours::red);
        recArmButton.setImages (off.get(), nullptr, nullptr, nullptr, on.get());
    }
    recArmButton.setClickingTogglesState (true);
    recArmButton.setTooltip ("Arm Record\nEnable recording");
    // Set without notification and before onClick is assigned, so opening the window only reads
    // armToRec; after that a click writes the new state back.
    recArmButton.setToggleState (processor.armToRec, juce::dontSendNotification);
    recArmButton.onClick = [this] { processor.armToRec = recArmButton.getToggleState(); };
    recArmButton.setBounds (0, 0, recArmSize, recArmSize);
    addAndMakeVisible (recArmButton);
}

void RondivoEditor::buildDetailsRow()
{
    detailsRow = std::make_unique<PadDetailsRow> (processor.turntableManager->focusedItem);
    detailsRow->constrainer.setSizeLimits (rowMinWidth, rowMinHeight, rowMaxWidth, rowMaxHeight);
    addAndMakeVisible (*detailsRow);
}

//==============================================================================
void RondivoEditor::paint (juce::Graphics&)
{
    refreshColors();
}

void RondivoEditor::focusGained (FocusChangeType)
{
    refreshUI();
}

void RondivoEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refreshUI();
}

void RondivoEditor::refreshUI()
{
    // With a notification JUCE would treat the change as a click and call buttonClicked, which
    // opens the vinyl panel.
    if (deck != nullptr && deck->vinylAdaptor != nullptr)
        vinylButton.setToggleState (deck->vinylAdaptor->enabled.load(), juce::dontSendNotification);

    // Automation drives the deck: the set-up panels would fight it.
    const bool manual = ! useAutoButton.getToggleState();
    // This only blocks opening a panel; one that is already open is not closed here.
    vinylButton.setEnabled (manual);
    midiButton.setEnabled (manual);
}

// The vinyl panel needs only the processor, while the MIDI panel is shown for a deck, so its
// button does nothing without one.
void RondivoEditor::buttonClicked (juce::Button* b)
{
    // The panels live in overlays of their own: they stay open when this screen closes.
    if (b == &vinylButton)
        RV_VinylControlPanel::show (processor);
    else if (b == &midiButton && deck != nullptr)
        MidiControlUI::show (deck);
}

juce::Array<juce::Component*> RondivoEditor::headerItems (bool withAutomation)
{
    // The pointers are lent and stay valid only while this screen lives. buildHeaderControls makes
    // the buttons and meters held by unique_ptr, so an earlier call would return nulls.
    juce::Array<juce::Component*> items { syncButton.get(), slipButton.get(), &controlLabel, &vinylButton,
                                          inputMeter.get(), &midiButton, midiMeter.get() };
    if (withAutomation)
        items.addArray (juce::Array<juce::Component*> { &automationLabel, &useAutoButton });
    return items;
}

//==============================================================================
void RondivoEditor::resized()
{
    const int w = getWidth(), h = getHeight();

    if (outputMeter != nullptr)
        outputMeter->setBounds (w - 29, h / 2 - graphAboveMiddle, 10, 40);
    if (waveDisplay != nullptr)
        waveDisplay->setBounds (0, 0, w, h / 2);
    if (freqBar != nullptr)
        freqBar->setBounds (w / 4, 2, w / 2, 20);
    // At 900 by 300 the fader is 97 high and ends at y 101, 5 pixels above the output meter in the
    // same column.
    if (playSpeed != nullptr)
        playSpeed->setBounds (w - 29, 4, 25, h / 2 - 53);

    // At 900 by 300 this gives x 721 to 866 and y 106 to 146, just inside the waveform's lower
    // edge at 150.
    const juce::Rectangle<int> graph (w - graphRightInset, h / 2 - graphAboveMiddle, graphWidth, graphHeight);
    crossfaderGraph->setBounds (graph);
    // The order of the toFront calls sets the stacking: graph first, crossfader after it, so the
    // fader lies on top and gets the drags. The false leaves the keyboard focus where it is.
    crossfaderGraph->toFront (false);
    crossfaderGraph->repaint();

    // Left edge, middle and right edge of the graph: 721, 793 (145 / 2 gives 72) and 866 at width
    // 900. Taking off half a button centres each on its mark, at 716, 788 and 861, and the 11
    // above leaves a one-pixel gap over the graph.
    const int cutXs[] { graph.getX(), graph.getX() + graph.getWidth() / 2, graph.getRight() };
    for (int i = 0; i < cutButtons.size(); ++i)
        cutButtons[i]->setBounds (cutXs[i] - cutButtonSize / 2, graph.getY() - 11, cutButtonSize, cutButtonSize);

    // Covers about the lower two thirds: 40 / 3 gives 13 and 80 / 3 gives 26, so a graph at y 106
    // has its fader from 119 to 145 and its top strip stays uncovered.
    crossfader->setBounds (graph.getX(), graph.getY() + graph.getHeight() / 3, graph.getWidth(), graph.getHeight() * 2 / 3);
    crossfader->toFront (false);

    if (detailsRow != nullptr)
    {
        detailsRow->setBounds (0, h / 2, w, h / 2);
        detailsRow->toFront (false);
        // The screen sizes the row; a corner of its own would fight that.
        detailsRow->resizer.setVisible (false);
    }

    // Over the waveform's top, between the record-arm button and the play-speed fader.
    if (deviceBanner != nullptr)
    {
        // At width 900 the banner runs from x 24 to 867, 4 pixels short of the play-speed fader at
        // 871. It is raised last because it overlaps the waveform and the frequency bar.
        deviceBanner->setBounds (recArmSize + 4, 2, w - recArmSize - 4 - 33, NoDeviceBanner::height);
        deviceBanner->toFront (false);
    }
}
