/*
 * Builds a panel for scratching a deck from a MIDI platter, and the row of controls inside it. The
 * row follows the adaptor's tracking mode: a click on a mode button writes the mode, the two
 * buttons are then refreshed from it, and the layout reads the buttons to pick the visible learn
 * rows, in that order. Presses on the touch button or the scratch slider go to the deck's
 * parameters. The panel takes its height from the Advanced switch and hands the chosen input's
 * name to the adaptor. When the deck goes, it drops its deck pointer, rows and light, then closes.
 */
#include "ui/deck/TT_MidiAdaptorUI.h"

#include "params/MidiParam.h"
#include "processor/Turntable.h"
#include "processor/TurntableMidiAdaptor.h"
#include "ui/editor/Screen.h"
#include "ui/style/DisplayInfo.h"
#include "ui/style/SkinColours.h"

namespace
{
// paintGroup: the caption's lines fade from this alpha; the title sits this high above them.
constexpr juce::uint8 groupLineAlpha = 0xB2;
// The title box starts 17 pixels above the top line and is 15 high, which leaves 2 pixels between
// them.
constexpr int groupMargin = 4, groupTitleHeight = 15, groupTitleGap = 17;
constexpr float groupTitleFont = 15.0f;

// Row layout.
constexpr int rowLeft = 12, modeY = 20, touchY = 48, firstTickY = 72, secondTickY = 92, lineHeight = 20;
constexpr int presetWidth = 100;
/** Room between the learn rows and the platter, for the group caption. */
constexpr int platterGap = 25;
constexpr int sideKnobWidth = 60, sideKnobOverlap = 4;
constexpr int graphHeight = 40, graphOverlap = 10;
// The knob height equals the growth from the plain panel (400) to the advanced one (450), so the
// strip the knobs fill is just what the growth reveals. Change these together.
constexpr int filterButtonWidth = 70, filterKnobWidth = 35, filterKnobHeight = 50, filterButtonBottom = 30;

// Panel layout.
constexpr int rowTop = 20, rowHeight = 430, rowSideRoom = 16, rowInset = 8;
constexpr int deviceRowLift = 57, monitorGap = 24, lightWidth = 5;
// The lifts differ by 50, as the two panel heights do, so the switch stays put when clicked: 400 -
// 24 and 450 - 74 are both 376.
constexpr int switchX = 20, switchWidth = 70, switchHeight = 20, switchLiftPlain = 24, switchLiftAdvanced = 74;
constexpr int helpBaseline = 20, helpLeftGap = 20, helpRightRoom = 30;
constexpr float helpFont = 13.0f;

const char* const helpText = "You can scratch with midi platters by mapping the parameters here\n\n"
                             "1. Map the 'touch' button by clicking learn and then lightly touching the platter\n\n"
                             "2. While holding the platter down, map either:\n"
                             "     - forward/back params for a position based controllers (most common)\n"
                             "     - or the scratch param for controllers that use velocity tracking ";

// These are the values stored in the adaptor's midiTouchMode, so they have to agree with what the
// adaptor reads there.
constexpr int positionMode = 1, velocityMode = 0, presetMode = 2;
// Must not be 0, which a juce::ComboBox reports when nothing is selected.
constexpr int presetControllerId = 1;

/** Sets a control with host notification unless it already holds the value. */
void setIfDifferent (MidiParam* p, float plain)
{
    // The comparison is exact and in plain units, while updateValue takes the 0 to 1 form. Null is
    // ignored, so callers can pass a parameter lookup straight in.
    if (p != nullptr && p->getPlainValue() != plain)
        p->updateValue (p->convertTo0to1 (plain), true, 0.0);
}

void relearn (MidiParam* p)
{
    if (p == nullptr)
        return;
    // The old mapping goes first, so the parameter waits for its next message unmapped.
    p->clearMap();
    p->mapNextMidi();
}
} // namespace

//==============================================================================
void paintGroup (juce::Graphics& g, const juce::String& title, juce::Component* first, juce::Component* last)
{
    if (first == nullptr || last == nullptr)
        return;

    // Only the two end components are measured, so first has to be the top left one and last the
    // bottom right one. Bounds count even while last is hidden, as learnBackButton is in velocity
    // mode.
    const int left = first->getX() - groupMargin, top = first->getY() - groupMargin;
    // The width leaves out the margins, which are added where it is used; the height below already
    // includes them.
    const int spanW = last->getRight() - first->getX();
    const int spanH = last->getBottom() - first->getY() + 2 * groupMargin;
    const auto from = first->findColour (skinColour06).withAlpha (groupLineAlpha);
    // The cast picks the 8-bit overload of withAlpha; a bare 0 would be ambiguous between that and
    // the float one.
    const auto to = last->findColour (skinColour06).withAlpha ((juce::uint8) 0);

    // If last ends well above first there is no height to draw, and the vertical line is left out.
    if (spanH > 0)
    {
        g.setGradientFill (juce::ColourGradient (from, (float) left, (float) top, to, (float) left, (float) (top + spanH), false));
        g.fillRect (left, top, 1, spanH);
    }
    g.setGradientFill (juce::ColourGradient (from, (float) left, (float) top, to, (float) (left + spanW + 2 * groupMargin), (float) top, false));
    g.fillRect (left, top, spanW + 2 * groupMargin, 1);

    g.setColour (from);
    g.setFont (juce::Font (groupTitleFont, juce::Font::italic));
    g.drawText (title, juce::Rectangle<int> (left, top - groupTitleGap, spanW + 2 * groupMargin, groupTitleHeight),
                juce::Justification::centredLeft, true);
}

//==============================================================================
TT_MidiAdaptorUI::TT_MidiAdaptorUI (Turntable& d)
    : deck (d), adaptor (*d.midiAdaptor),
      scratchSlider (d.param (Turntable::scratchIndex)), frictionSlider (d.param (Turntable::frictionIndex)),
      sensitivitySlider (d.param (Turntable::sensitivityIndex)), discUI (std::make_unique<TT_DiscUI> (&d)),
      freqGraph (&d), tickForwardButton (d.param (Turntable::tickForwardIndex)),
      tickBackButton (d.param (Turntable::tickBackIndex)), freqSlider (adaptor.freqParam.get()),
      bwSlider (adaptor.bwParam.get()), touchButton (d.param (Turntable::touchIndex))
{
    // A negative deck number counts as 0 in the ID.
    setComponentID ("Scratch" + juce::String (juce::jmax (0, d.deckNumber())));
    setName ("Scratch");
    scratchSlider.setName ("Scratch");

    for (juce::Component* c : { (juce::Component*) &scratchSlider, (juce::Component*) &frictionSlider,
                                (juce::Component*) &sensitivitySlider, (juce::Component*) discUI.get(),
                                (juce::Component*) &freqGraph, (juce::Component*) &positionButton,
                                (juce::Component*) &velocityButton, (juce::Component*) &presetBox,
                                (juce::Component*) &tickForwardButton, (juce::Component*) &tickBackButton,
                                (juce::Component*) &learnTouchButton, (juce::Component*) &learnScratchButton,
                                (juce::Component*) &learnForwardButton, (juce::Component*) &learnBackButton,
                                (juce::Component*) &controlFilterButton, (juce::Component*) &freqSlider,
                                (juce::Component*) &bwSlider, (juce::Component*) &touchButton })
        addAndMakeVisible (c);
    scratchSlider.showLabels();

    positionButton.setColour (skinColour20, juce::Colours::blue);
    velocityButton.setColour (skinColour20, juce::Colours::blue);
    // Only a starting state: showMode below sets both buttons from the adaptor's mode.
    positionButton.setToggleState (true, juce::dontSendNotification);
    presetBox.addItem ("Hercules T7", presetControllerId);

    // These six report to buttonClicked; the filter switch and the preset box have handlers of
    // their own.
    for (auto* b : { &positionButton, &velocityButton, &learnTouchButton, &learnScratchButton, &learnForwardButton, &learnBackButton })
        b->addListener (this);

    controlFilterButton.setClickingTogglesState (true);
    controlFilterButton.setColour (skinColour20, juce::Colours::lightblue);
    // The flag is read once, here. If useControl changes elsewhere later, the button does not
    // follow.
    controlFilterButton.setToggleState (adaptor.useControl.load(), juce::dontSendNotification);
    controlFilterButton.onClick = [this] { adaptor.useControl = controlFilterButton.getToggleState(); };

    // Listening to the children as well is what brings presses on the slider and the touch button
    // to mouseDown and mouseUp, which tell them apart by originalComponent.
    addMouseListener (this, true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    startTimer (repaintMs);

    // The mode comes first, because resized picks the visible rows from the position button's
    // toggle state.
    showMode();
    resized();
}

TT_MidiAdaptorUI::~TT_MidiAdaptorUI()
{
    stopTimer();
    removeMouseListener (this);
}

// Clicks do not toggle these two buttons by themselves; their state comes from the adaptor. Mode 1
// lights Position and any other value, the preset's 2 included, lights Velocity, so exactly one is
// lit.
void TT_MidiAdaptorUI::showMode()
{
    const bool position = adaptor.midiTouchMode.load() == positionMode;
    positionButton.setToggleState (position, juce::dontSendNotification);
    velocityButton.setToggleState (! position, juce::dontSendNotification);
}

void TT_MidiAdaptorUI::paint (juce::Graphics& g)
{
    refreshColors();
    paintGroup (g, "Turntable", discUI.get(), &sensitivitySlider);
    paintGroup (g, "Midi Tracking Mode", &positionButton, &learnBackButton);
}

void TT_MidiAdaptorUI::resized()
{
    const int W = getWidth(), H = getHeight();
    // In the panel a row is 216 wide, so half is 102 and third is 68. Below, wide becomes 132 and
    // learnX 148, and the learn column ends at 148 + 68 = 216, flush with the row's right edge.
    const int half = W / 2 - 6, third = W / 3 - 4;
    const bool position = tracksPosition();

    positionButton.setBounds (rowLeft, modeY, half, lineHeight);
    velocityButton.setBounds (half + rowLeft, modeY, half, lineHeight);

    // An admin's box goes in the strip above Velocity, y 0 to 20. For other users it keeps its
    // empty bounds and so does not show.
    if (sharedData->isUserAdmin())
        presetBox.setBounds (velocityButton.getX(), velocityButton.getY() - lineHeight, presetWidth, lineHeight);
    // Setting the handler again at each layout replaces the previous one, so a choice still runs
    // it once.
    presetBox.onChange = [this] {
        if (presetBox.getSelectedId() == presetControllerId)
            adaptor.midiTouchMode = presetMode;
    };

    const int wide = 2 * third - 4, learnX = 2 * third + rowLeft;
    touchButton.setBounds (rowLeft, touchY, wide, lineHeight);
    learnTouchButton.setBounds (learnX, touchY, third, lineHeight);

    // The scratch row and the forward tick row get the same bounds below, so one must be hidden
    // whenever the other shows.
    scratchSlider.setVisible (! position);
    learnScratchButton.setVisible (! position);
    if (position)
    {
        // The label is handled apart from its slider and may be null.
        if (auto* label = scratchSlider.getLabel())
            label->setVisible (false);
    }
    else
    {
        scratchSlider.showLabels();
    }
    for (auto* c : std::initializer_list<juce::Component*> { &tickForwardButton, &learnForwardButton, &tickBackButton, &learnBackButton })
        c->setVisible (position);

    scratchSlider.setBounds (rowLeft, firstTickY, wide, lineHeight);
    tickForwardButton.setBounds (rowLeft, firstTickY, wide, lineHeight);
    learnScratchButton.setBounds (learnX, firstTickY, third, lineHeight);
    learnForwardButton.setBounds (learnX, firstTickY, third, lineHeight);
    tickBackButton.setBounds (rowLeft, secondTickY, wide, lineHeight);
    learnBackButton.setBounds (learnX, secondTickY, third, lineHeight);

    // The hidden learn button still has its bounds, so the platter does not move when the mode
    // changes: 92 + 20 + 25 = 137 in both modes.
    const int y1 = learnBackButton.getBottom() + platterGap;
    discUI->setBounds (rowLeft, y1, W - 72, H / 2 - 4);
    const auto disc = discUI->getBounds();
    // The graph overlaps the bottom 10 pixels of the platter. In a row 430 high it runs from 338
    // to 378, which ends 2 pixels above the filter knobs.
    freqGraph.setBounds (disc.getX(), disc.getBottom() - graphOverlap, sideKnobWidth + disc.getWidth() + sideKnobOverlap, graphHeight);
    frictionSlider.setBounds (disc.getRight() - sideKnobOverlap, y1, sideKnobWidth, disc.getHeight() / 2);
    sensitivitySlider.setBounds (disc.getRight() - sideKnobOverlap, y1 + disc.getHeight() / 2, sideKnobWidth, disc.getHeight() / 2);

    const int gx = freqGraph.getX();
    controlFilterButton.setBounds (gx, H - filterButtonBottom, filterButtonWidth, lineHeight);
    freqSlider.setBounds (gx + filterButtonWidth, H - filterKnobHeight, filterKnobWidth, filterKnobHeight);
    bwSlider.setBounds (gx + filterButtonWidth + filterKnobWidth, H - filterKnobHeight, filterKnobWidth, filterKnobHeight);
    repaint();
}

void TT_MidiAdaptorUI::setFilterShown (bool shown)
{
    for (auto* c : std::initializer_list<juce::Component*> { &controlFilterButton, &freqSlider, &bwSlider })
        c->setVisible (shown);
}

void TT_MidiAdaptorUI::buttonClicked (juce::Button* b)
{
    if (b == &positionButton || b == &velocityButton)
    {
        adaptor.midiTouchMode = b == &positionButton ? positionMode : velocityMode;
        adaptor.lastControllerValue = 0.0f; // the jog counts again from the next message
    }
    else if (b == &learnTouchButton)
    {
        relearn (touchButton.getMidiParam());
    }
    else if (b == &learnScratchButton)
    {
        relearn (scratchSlider.getMidiParam());
    }
    else if (b == &learnForwardButton || b == &learnBackButton)
    {
        learnTicks (b == &learnForwardButton);
    }

    showMode();
    resized();
}

void TT_MidiAdaptorUI::learnTicks (bool forward)
{
    // One kind at a time: the first tick message that arrives is the one being learnt.
    (forward ? adaptor.learnBack : adaptor.learnForward) = false;
    // The time is written before the flag goes up, so code that sees the flag does not pair it
    // with the time of an earlier learn. For forward the order is learnBack off, time,
    // learnForward on.
    adaptor.learnStartTime = adaptor.milliseconds();
    (forward ? adaptor.learnForward : adaptor.learnBack) = true;
    MidiLearner::showNotice (waitingText);
}

void TT_MidiAdaptorUI::mouseDown (const juce::MouseEvent& e)
{
    // The slider sets the speed itself, so a press on it only adds the touch. The touch button
    // carries no speed, so handOn sets that as well.
    if (e.originalComponent == &scratchSlider)
        setIfDifferent (deck.param (Turntable::touchIndex), 1.0f);
    else if (e.originalComponent == &touchButton)
        handOn();
}

void TT_MidiAdaptorUI::mouseUp (const juce::MouseEvent& e)
{
    // JUCE sends the release to the component that was pressed, even when the pointer has left it,
    // so dragging off the control still lets go of the deck.
    if (e.originalComponent == &scratchSlider)
        setIfDifferent (deck.param (Turntable::touchIndex), 0.0f);
    else if (e.originalComponent == &touchButton)
        handOff();
}

void TT_MidiAdaptorUI::handOn()
{
    // A hand on the platter holds the deck still until it lets go.
    deck.mouseHold = true;
    // Set after mouseHold, so anything reacting to the touch already finds the hold in place.
    setIfDifferent (deck.param (Turntable::touchIndex), 1.0f);
    if (auto* scratch = deck.param (Turntable::scratchIndex))
    {
        scratch->startGesture(); // the speed engine ends it once the record is back at play speed
        setIfDifferent (scratch, 0.0f);
    }
}

// Undoes handOn in the same order: the hold, the touch, then the speed from 0 back to 1. The
// gesture begun there is not ended here.
void TT_MidiAdaptorUI::handOff()
{
    deck.mouseHold = false;
    setIfDifferent (deck.param (Turntable::touchIndex), 0.0f);
    setIfDifferent (deck.param (Turntable::scratchIndex), 1.0f);
}

//==============================================================================
MidiControlUI::MidiControlUI (Turntable* d) : deck (d), levelIndicator (d)
{
    // Being listed is what brings the unitGoing call; without a deck there is nothing to wait for.
    if (deck != nullptr)
        UnitPanels::add (*deck, *this);
    // Filled before the listener is added and without notification, so opening the panel does not
    // change the adaptor's device.
    fillDeviceBox();
    deviceBox.setTextWhenNothingSelected ("listen to device ...");
    deviceBox.setTooltip ("Listen Directly to a midi device, bypassing the DAW");
    addAndMakeVisible (deviceBox);
    deviceBox.addListener (this);

    // The row's constructor dereferences midiAdaptor, so a deck without one gets no row.
    if (deck != nullptr && deck->midiAdaptor != nullptr)
        addAndMakeVisible (rows.add (new TT_MidiAdaptorUI (*deck)));

    addAndMakeVisible (levelIndicator);
    addAndMakeVisible (midiMonitor);

    addAndMakeVisible (advancedButton);
    advancedButton.setClickingTogglesState (true);
    advancedButton.addListener (this);
    advancedButton.setColour (skinColour20, juce::Colours::green);
    // The switch lies over the lower part of the row's speed graph, so it has to stay in front to
    // be seen and clicked.
    advancedButton.setAlwaysOnTop (true);

    // Comes last because the size change leads to resized, which places the children added above.
    DisplayInfo::centreWithSize (*this, panelWidth, plainPanelHeight);
}

MidiControlUI::~MidiControlUI()
{
    // After unitGoing this is a second removal, so remove has to accept a panel that is no longer
    // listed.
    UnitPanels::remove (*this);
    deviceBox.removeListener (this);
    advancedButton.removeListener (this);
}

void MidiControlUI::unitGoing()
{
    UnitPanels::remove (*this);
    deck = nullptr;
    // Each row holds a reference to the deck and repaints on a timer, so the rows are destroyed
    // now rather than with the panel.
    rows.clear();
    // The light reads the deck's activity.
    levelIndicator.letSourceGo();

    // Closing comes last: the overlay owns the panel, and no member is used after this call.
    Screen::closeShownPanel (*this);
}

MidiControlUI* MidiControlUI::show (Turntable* d)
{
    auto* panel = new MidiControlUI (d);
    Screen::show (panel, "Midi Control");
    return panel;
}

void MidiControlUI::fillDeviceBox()
{
    deviceBox.clear (juce::dontSendNotification);
    deviceBox.addItem ("all inputs", allInputsId);
    deviceBox.addItem ("no input", noInputId);
    const auto inputs = juce::MidiInput::getAvailableDevices();
    const juce::String preferred = deck != nullptr && deck->midiAdaptor != nullptr ? deck->midiAdaptor->preferredDevice : juce::String();
    int selected = allInputsId;
    for (int i = 0; i < inputs.size(); ++i)
    {
        // Ids 1 and 2 belong to the fixed entries, so device 0 gets id 3 and device 1 gets id 4.
        deviceBox.addItem (inputs[i].name, i + firstDeviceId);
        // The loop does not stop at a match, so of two devices with the same name the later one is
        // shown as selected.
        if (inputs[i].name == preferred)
            selected = i + firstDeviceId;
    }
    // A stored device that is not plugged in shows "all inputs", but the adaptor keeps its name.
    deviceBox.setSelectedId (selected, juce::dontSendNotification);
}

void MidiControlUI::paint (juce::Graphics& g)
{
    refreshColors();
    const int W = getWidth();
    g.setColour (findColour (skinColour06));
    g.setFont (helpFont);
    // At a width of 465 the text starts at 232 + 20 = 252 and may take 202 pixels, ending 11 short
    // of the panel's edge.
    g.drawMultiLineText (helpText, W / 2 + helpLeftGap, helpBaseline, W / 2 - helpRightRoom);
    paintGroup (g, "Midi Direct (bypass DAW)", &deviceBox, &levelIndicator);
}

void MidiControlUI::resized()
{
    const int wantedHeight = advancedButton.getToggleState() ? advancedPanelHeight : plainPanelHeight;
    // This test ends the recursion: the nested call finds the size it asked for and goes on to the
    // layout.
    if (getWidth() != panelWidth || getHeight() != wantedHeight)
    {
        // Resizing lays the panel out again at the new size (and the framing window follows).
        DisplayInfo::centreWithSize (*this, panelWidth, wantedHeight);
        return;
    }

    const int W = getWidth(), H = getHeight();
    // 232 - 16 gives a row of 216 pixels, from x 8 to 224, which keeps it left of the help text
    // and the device box.
    const int rowW = W / 2 - rowSideRoom;
    for (int i = 0; i < rows.size(); ++i)
    {
        rows[i]->setBounds (rowInset + i * rowW, rowTop, rowW, rowHeight);
        rows[i]->setFilterShown (advancedButton.getToggleState());
    }
    if (rows.size() == 1)
        rows[0]->toBack();

    // These three are placed from the bottom edge and move down as the panel grows. The monitor
    // and light end at H - 57 + 24 + 20, 13 pixels above it.
    const int y0 = H - deviceRowLift;
    deviceBox.setBounds (W / 2 + 10, y0, W / 2 - 14, lineHeight);
    midiMonitor.setBounds (W / 2 + 8, y0 + monitorGap, W / 2 - 25, lineHeight);
    levelIndicator.setBounds (midiMonitor.getRight() + 4, y0 + monitorGap, lightWidth, lineHeight);

    advancedButton.setBounds (switchX, H - (advancedButton.getToggleState() ? switchLiftAdvanced : switchLiftPlain), switchWidth, switchHeight);
    advancedButton.toFront (false);
    repaint();
}

void MidiControlUI::buttonClicked (juce::Button* b)
{
    // The button has already toggled when this runs, so resized sees the new state and picks the
    // matching height.
    if (b == &advancedButton)
        resized();
}

void MidiControlUI::comboBoxChanged (juce::ComboBox* box)
{
    // The text is passed rather than the id, since ids depend on the order of the device list; the
    // two fixed entries go through as their texts too. After unitGoing the deck is null and a
    // choice does nothing.
    if (box == &deviceBox && deck != nullptr && deck->midiAdaptor != nullptr)
        deck->midiAdaptor->listenToDevice (deviceBox.getText());
}
