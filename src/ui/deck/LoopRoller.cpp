/*
 * Turns presses and drags over a row of loop lengths into writes to two parameters, and lays that
 * row out with sliders, buttons and a phase strip. TrackLoopControl maps x to a cell and the cell
 * to a length, and repaints on the parameters' change messages, so a value set elsewhere shows up
 * too. PhaseMonitor polls the play head and the deck's bar phase on a timer and draws the
 * difference. LoopRoller builds these parts for a deck or a sample player; both constructors
 * create their controls first and then call finishSetUp(), whose setSize() runs resized().
 */
#include "ui/deck/LoopRoller.h"

#include "processor/Turntable.h"
#include "sampler/SamplePlayer.h"
#include "ui/deck/DeckControl.h"
#include "ui/deck/PlaySpeedControl.h"
#include "ui/style/PaintHelpers.h"
#include "ui/style/SkinColours.h"

#include <cmath>

namespace
{
constexpr const char* tooltipText = "Loop Controls \nControl loops rolls, and play speed";
/** "Play" and a player's first cue flip on each learned MIDI press. */
constexpr int toggleMode = 1;
/** Lengths closer than this are the same cell (they pass through float ranges). */
constexpr float lengthTolerance = 1.0e-6f;
constexpr float labelFontHeight = 11.0f, cellCorner = 6.0f, arrowHead = 6.0f;
/** Phases this close to 0 are 0. */
constexpr double phaseEpsilon = 1.0e-8;
/** Leads this close to either bar end count as in step. */
constexpr double inStepMargin = 0.01;
constexpr int tickInset = 4, minHeightForTicks = 9;

MidiParam& fallbackParam (const char* name)
{
    // Units without the loop controls share inert stand-ins; nothing reads them.
    static MidiParam length { "Slice Length", { TrackLoopControl::shortestLength, TrackLoopControl::longestLength } };
    static MidiParam trigger { "Slice Trigger", { 0.0f, 1.0f } };
    return juce::String (name) == "Slice Length" ? length : trigger;
}
} // namespace

//==============================================================================
TrackLoopControl::TrackLoopControl (MidiParam& length, MidiParam& trigger)
    : lengthParam (length), triggerParam (trigger)
{
    setOpaque (true);
    setRepaintsOnMouseActivity (true);
    lengthParam.addChangeListener (this);
    triggerParam.addChangeListener (this);
}

TrackLoopControl::~TrackLoopControl()
{
    lengthParam.removeChangeListener (this);
    triggerParam.removeChangeListener (this);
}

// Counts whole cells of at least minCellWidth between the strips: a width of 305 leaves 285
// pixels, so 9 cells, which cellWidth() then stretches to about 31.7 each. At minWidthForCells the
// result is 1, so a width that passes the first test has at least one cell.
int TrackLoopControl::numCells() const
{
    if (getWidth() < minWidthForCells)
        return 0;
    return juce::jmin ((getWidth() - 2 * arrowWidth) / minCellWidth, maxCells);
}

float TrackLoopControl::cellWidth() const
{
    const int n = numCells();
    return n > 0 ? (float) (getWidth() - 2 * arrowWidth) / (float) n : 0.0f;
}

float TrackLoopControl::cellLength (int i) const
{
    return firstLength * std::pow (2.0f, (float) i);
}

// Needs numCells() > 0, as cellWidth() is 0 otherwise; the mouse handlers check that first. The
// cast cuts towards zero: with cells 31.7 wide, x = 100 gives 90 / 31.7 = 2.8, so cell 2. The
// index isn't limited to the row, so a drag can give a negative one or one beyond the last cell.
int TrackLoopControl::cellAt (int x) const
{
    return (int) ((float) (x - arrowWidth) / cellWidth());
}

// Walks the ladder by doubling shortestLength, so the labels must stay in that order: 0.25 is 1/64
// times 2 to the power of 4 and matches index 4, "1/4".
juce::String TrackLoopControl::labelFor (float length)
{
    static const char* labels[] = { "1/64", "1/32", "1/16", "1/8", "1/4", "1/2", "1", "2", "4", "8", "16" };
    for (int i = 0; i < (int) std::size (labels); ++i)
        if (std::abs (length - shortestLength * std::pow (2.0f, (float) i)) < lengthTolerance)
            return labels[i];
    return {};
}

// Skips writes that change nothing, so a drag that stays within one cell doesn't set the parameter
// again on each mouse event.
void TrackLoopControl::setIfDifferent (MidiParam& p, float plain)
{
    if (std::abs (p.getPlainValue() - plain) > lengthTolerance)
        p.setParamValue (plain);
}

void TrackLoopControl::mouseDown (const juce::MouseEvent& e)
{
    const int n = numCells();
    if (n <= 0)
        return;
    const int x = e.getPosition().x;
    if (x < arrowWidth)
    {
        if (firstLength > shortestLength)
            firstLength *= 0.5f;
    }
    else if (x > getWidth() - arrowWidth)
    {
        // The row shifts up only while its last cell is below longestLength. With 9 cells starting
        // at 1/64 the last is 4, so two presses on the right strip bring it to 16 and a third does
        // nothing.
        if (cellLength (n - 1) < longestLength)
            firstLength *= 2.0f;
    }
    else
    {
        setIfDifferent (triggerParam, 1.0f);
        setIfDifferent (lengthParam, cellLength (cellAt (x)));
    }
    repaint();
}

void TrackLoopControl::mouseDrag (const juce::MouseEvent& e)
{
    if (numCells() <= 0)
        return;
    // Past either end the parameter's own range holds the length within its limits.
    const float wanted = cellLength (cellAt (e.getPosition().x));
    const auto& range = lengthParam.getNormalisableRange();
    // With a range of 1/64 to 16 and 9 cells from 1/64 at a width of 305, x = 400 gives index 12
    // and a length of 64, cut to 16; x = -40 gives index -1, so 1/128, raised to 1/64.
    setIfDifferent (lengthParam, juce::jlimit (range.start, range.end, wanted));
    repaint();
}

void TrackLoopControl::mouseUp (const juce::MouseEvent&)
{
    if (numCells() <= 0)
        return;
    setIfDifferent (triggerParam, 0.0f);
}

void TrackLoopControl::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w < minSide || h < minSide)
        return;
    g.fillAll (findColour (skinColour00));

    g.setColour (findColour (skinColour06));
    const float mid = (float) (h / 2);
    g.drawArrow ({ (float) arrowWidth, mid, 0.0f, mid }, 0.0f, arrowHead, arrowHead);
    g.drawArrow ({ (float) (w - arrowWidth), mid, (float) w, mid }, 0.0f, arrowHead, arrowHead);

    if (isMouseOver())
    {
        const int m = getMouseXYRelative().x;
        g.setColour (findColour (skinColour06).withAlpha (hoverAlpha));
        if (m <= arrowWidth)
            g.fillRect (0, 0, arrowWidth, h);
        else if (m > w - arrowWidth)
            g.fillRect (w - arrowWidth, 0, arrowWidth, h);
    }

    if (w >= minWidthForCells)
        paintCells (g, w, h);

    g.setColour (findColour (skinColour02));
    g.drawRect (getLocalBounds(), 1);
}

void TrackLoopControl::paintCells (juce::Graphics& g, int w, int h)
{
    const int n = numCells();
    const float cw = cellWidth();
    const bool rolling = triggerParam.getPlainValue() != 0.0f;
    const bool hovered = isMouseOver();
    g.setFont (juce::Font (labelFontHeight));
    juce::ignoreUnused (w);

    for (int i = 0; i < n; ++i)
    {
        const float v = cellLength (i);
        const juce::Rectangle<float> cell ((float) (int) ((float) i * cw + (float) arrowWidth), 4.0f, cw, (float) (h - 8));
        auto textColour = findColour (skinColour06);
        // The current length has three looks: filled with an outline while the trigger is on, a
        // translucent fill when idle under the mouse, an outline alone otherwise. A length outside
        // the visible cells or between two of them marks nothing.
        if (std::abs (lengthParam.getPlainValue() - v) < lengthTolerance)
        {
            g.setColour (rolling ? findColour (skinColour05).withBrightness (0.1f) : findColour (skinColour06).withAlpha (hoverAlpha));
            if (rolling || hovered)
                g.fillRoundedRectangle (cell, cellCorner);
            else
                g.drawRoundedRectangle (cell, cellCorner, 1.0f);
            if (rolling)
            {
                g.setColour (findColour (skinColour05).withBrightness (1.0f));
                g.drawRoundedRectangle (cell, cellCorner, 1.0f);
                textColour = findColour (skinColour05);
            }
        }
        g.setColour (textColour);
        g.drawText (labelFor (v), (int) ((float) i * cw + (float) arrowWidth), 0, (int) cw, h, juce::Justification::centred, false);
    }
}

//==============================================================================
PhaseMonitor::PhaseMonitor (Turntable& d) : deck (d)
{
    setOpaque (true);
    startTimer (repaintMs);
}

// Takes the beat position modulo the bar: position 5 in 4/4 gives 1 / 4 = 0.25. A tempo reported
// as 0 gives phase 0, while a missing tempo doesn't stop the calculation. beats is at least 2, so
// the division is defined, and the last test turns a negative position, as in a pre-roll, or a
// non-finite one into 0.
double PhaseMonitor::hostPhase (const juce::AudioPlayHead::PositionInfo& host)
{
    if (const auto bpm = host.getBpm(); bpm.hasValue() && *bpm == 0.0)
        return 0.0;
    int beats = minBeats;
    if (const auto sig = host.getTimeSignature(); sig.hasValue())
        beats = juce::jlimit (minBeats, maxBeats, sig->numerator);
    const double q = host.getPpqPosition().orFallback (0.0);
    double a = std::fmod (q, (double) beats) / (double) beats;
    if (! std::isfinite (a) || a < 0.0 || a >= 1.0 || std::abs (a) <= phaseEpsilon)
        a = 0.0;
    return a;
}

// The lead of b over a, wrapped into one bar: a = 0.9 and b = 0.1 give 0.1 - 0.9 + 1 = 0.2. Equal
// phases take the second branch and give 1, which lies outside the margin and so becomes 0.5, as
// does a lead of 0.005 or a NaN phase.
double PhaseMonitor::markerPosition (double a, double b)
{
    const double d = a < b ? b - a : b - a + 1.0;
    return d >= inStepMargin && d <= 1.0 - inStepMargin ? d : 0.5;
}

float PhaseMonitor::currentMarker() const
{
    return (float) markerPosition (hostPhase (deck.sharedData->playHead.getStoredPosition()), deck.barPhase.load());
}

void PhaseMonitor::timerCallback()
{
    if (shown.update ({ (double) currentMarker() }))
        repaint();
}

void PhaseMonitor::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (findColour (skinColour01));

    const float p = currentMarker();
    const float hue = ((float) getX() + w / 2.0f) / 15000.0f;
    const auto f = findColour (skinColour06).withBrightness ((p - 0.5f) * -0.2f + 0.45f)
                                            .withRotatedHue (5.0f * hue * (p - 0.5f));
    if (p != 0.5f)
    {
        g.setGradientFill (juce::ColourGradient (f.withMultipliedBrightness (0.5f), w / 2.0f, 0.0f, f, p * w, 0.0f, false));
        g.drawLine (w / 2.0f, h / 2.0f, p * w, h / 2.0f, h / 2.0f);
    }

    if (getHeight() >= minHeightForTicks)
    {
        g.setColour (findColour (skinColour20).withRotatedHue (hue));
        for (int quarter = 1; quarter <= 3; ++quarter)
            g.fillRect (quarter * getWidth() / 4, tickInset, 1, getHeight() - 2 * tickInset);
    }
    paintBorder (g, this);
}

//==============================================================================
LoopRoller::LoopRoller (Turntable& d)
    : ColorShiftingComponent ("Loop Roll"), deck (&d)
{
    auto* length = d.param (Turntable::sliceLengthIndex);
    auto* trigger = d.param (Turntable::sliceTriggerIndex);
    phaseMonitor = std::make_unique<PhaseMonitor> (d);
    // TrackLoopControl holds references, so a missing parameter is replaced by a shared fallback;
    // the slider and button below take the pointer and are handed the null itself.
    loopControl = std::make_unique<TrackLoopControl> (length != nullptr ? *length : fallbackParam ("Slice Length"),
                                                      trigger != nullptr ? *trigger : fallbackParam ("Slice Trigger"));
    // Held by its own type until startTimer() has been called; after the move only a QV_Slider
    // pointer is left.
    auto speed = std::make_unique<PlaySpeedControl> (d);
    speed->startTimer (PlaySpeedControl::repaintMs);
    speedControl = std::move (speed);
    frictionSlider = std::make_unique<QV_Slider> (d.param (Turntable::frictionIndex));
    lengthSlider = std::make_unique<QV_Slider> (length);
    triggerButton = std::make_unique<QV_Button> (trigger);
    if (auto* play = d.param (Turntable::playIndex))
        play->buttonMode = toggleMode;

    setComponentID ("LoopRoller");
    addAndMakeVisible (*phaseMonitor);
    finishSetUp();
}

LoopRoller::LoopRoller (SamplePlayer& p)
    : ColorShiftingComponent ("Loop Roll"), player (&p)
{
    auto* length = p.param (SamplePlayer::sliceLengthIndex);
    auto* trigger = p.param (SamplePlayer::sliceTriggerIndex);
    loopControl = std::make_unique<TrackLoopControl> (length != nullptr ? *length : fallbackParam ("Slice Length"),
                                                      trigger != nullptr ? *trigger : fallbackParam ("Slice Trigger"));
    speedControl = std::make_unique<QV_Slider> (p.param (SamplePlayer::speedIndex));
    frictionSlider = std::make_unique<QV_Slider> (p.param (SamplePlayer::speedIndex));
    lengthSlider = std::make_unique<QV_Slider> (length);
    triggerButton = std::make_unique<QV_Button> (trigger);
    auto* firstCue = p.param (SamplePlayer::cue1Index);
    if (firstCue != nullptr)
        firstCue->buttonMode = toggleMode;
    cueButton = std::make_unique<QV_Button> (firstCue);
    syncButton = std::make_unique<QV_Button> (p.param (SamplePlayer::resyncIndex));
    slipButton = std::make_unique<QV_Button> (p.param (SamplePlayer::syncLockIndex));
    configureSyncPair (*syncButton, *slipButton);
    for (auto* b : { cueButton.get(), syncButton.get(), slipButton.get() })
        addAndMakeVisible (b);

    setComponentID ("LoopRoll" + juce::String (p.playerIndex));
    finishSetUp();
}

void LoopRoller::finishSetUp()
{
    speedControl->setName ("Speed");
    speedControl->displayStyle = QV_Slider::faderStyle;
    speedControl->showLabels();
    lengthSlider->setName ("length");
    lengthSlider->showLabels();
    loopControl->setOpaque (true);

    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    setRepaintsOnMouseActivity (true);
    setInterceptsMouseClicks (false, true);
    for (juce::Component* c : { (juce::Component*) loopControl.get(), (juce::Component*) speedControl.get(), (juce::Component*) frictionSlider.get(),
                                (juce::Component*) lengthSlider.get(), (juce::Component*) triggerButton.get() })
        addAndMakeVisible (c);
    // Comes last because the change from zero size runs resized(), which dereferences the loop
    // control, the sliders and the trigger button.
    setSize (defaultWidth, defaultHeight);
}

LoopRoller::~LoopRoller() = default;

juce::String LoopRoller::getTooltip()
{
    return tooltipText;
}

// At 350 x 200 the loop row covers y 16 to 171 and the bottom row starts at 173. From left to
// right that row holds the length slider up to 87, the trigger from 89, a player's three buttons
// from 116 to 209 and friction from 245 to 305. Several positions are read from controls placed
// just before, so the order of these calls matters.
void LoopRoller::resized()
{
    const int w = getWidth(), h = getHeight();
    const int y0 = phaseHeight + 2;
    if (phaseMonitor != nullptr)
        phaseMonitor->setBounds (0, 0, w - 45, phaseHeight);
    loopControl->setBounds (0, y0, w - 45, h - 45);
    lengthSlider->setBounds (0, h - 27, w / 4, 25);
    triggerButton->setBounds (lengthSlider->getRight() + 2, h - 27, 25, 25);
    speedControl->setBounds (w - speedWidth, 0, speedWidth, h);
    speedControl->showLabels();
    frictionSlider->setBounds (speedControl->getX() - 65, h - 25, 60, 20);
    frictionSlider->showLabels();
    frictionSlider->toFront (false);

    if (cueButton != nullptr)
    {
        // A player has no phase strip: its cue and sync buttons sit beside the trigger.
        cueButton->setBounds (triggerButton->getRight() + 2, h - 27, 25, 25);
        syncButton->setBounds (cueButton->getRight() + 8, h - 25, 40, 20);
        slipButton->setBounds (syncButton->getRight(), h - 25, 20, 20);
    }
}
