/*
 * Turns mouse movement, typed text and menu choices into normalised values for one bound
 * parameter, and keeps the slider's look in step with that parameter. The slider's proportions
 * decide whether it acts as a knob, a bar or a fader, and dragging, label layout and form all rest
 * on the same tests. Changes reach the screen two ways: change messages refresh the glow, label
 * and enabled state, while a timer polls for movement made by automation. A drag runs from
 * mouseDown(), which opens a gesture and records the start value, through updateValue() to
 * mouseUp(), which closes it.
 */
#include "ui/style/QV_Slider.h"

#include "ui/style/PaintHelpers.h"
#include "ui/style/SkinColours.h"
#include "ui/style/SliderMenu.h"

#include <cmath>

namespace
{
/** Glow of a slider whose learner waits for MIDI. */
constexpr float learnGlowRadius = 3.0f;

/** Fine dragging moves ten times slower. */
constexpr float fineDragDivisor = 10.0f;

// Ctrl held at the press makes mouseDown() open the label editor or the menu, so it is meant for
// slowing a drag already under way; shift and alt work from the press on.
bool isFineDrag (const juce::ModifierKeys& mods)
{
    return mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown();
}

/** Typed entry takes plain numbers only. */
bool isPlainNumberText (const juce::String& text)
{
    return text.containsOnly ("0123456789.-");
}

/** True when a label's name, drawn at its size, would be squeezed past the font's narrowest or
    cut short (or not drawn at all). A label along a bar writes its text rotated and never elides. */
bool nameIsCut (const NameAndValueLabel& label, bool knobOnly)
{
    const auto& name = label.getShownName();
    const int w = label.getWidth(), h = label.getHeight();
    // The same 1.5 ratio as isVerticalBar(), so that a label filling a standing bar is exempt,
    // unless the slider is forced to be a knob.
    if (name.isEmpty() || ((float) h >= 1.5f * (float) w && ! knobOnly))
        return false;
    const int room = w - 6;
    if (w < 10 || room <= 0)
        return true;
    auto scale = label.getMinimumHorizontalScale();
    // A scale of 0 is JUCE's way of saying that the label uses the font's default minimum.
    if (scale <= 0.0f)
        scale = juce::Font::getDefaultMinimumHorizontalScaleFactor();
    // For a label 60 px wide the room is 54: a name 70 px long at a scale of 0.7 needs 49 and
    // fits, one of 80 px needs 56 and is cut.
    return label.getFont().getStringWidthFloat (name) * scale > (float) room;
}
} // namespace

//==============================================================================
QV_Slider::QV_Slider (MidiParam* parameter)
{
    glow.setGlowProperties (0.0f, juce::Colours::lightblue);
    setOpaque (false);
    setWantsKeyboardFocus (false);
    bind (parameter);
    // Starts at the automation rate; the first timerCallback() changes to the other interval if no
    // automation is running.
    startTimer (lfoRepaintMs);
    refreshUI();
}

QV_Slider::~QV_Slider()
{
    // The timer and the binding can call back into this object, and the component holds a plain
    // pointer to the glow member, so all three are detached before the members go.
    stopTimer();
    setComponentEffect (nullptr);
    binding.unbind();
    label.reset();
}

void QV_Slider::bind (MidiParam* parameter)
{
    param = &binding.bind (parameter);
    setName (param->getName (10));
    // Starting from the present value keeps the first change message after a rebind from switching
    // the label to its value when nothing has moved.
    lastShownValue = hasSharedValue() ? param->getSharedValue()->value.load() : 0.0f;
    automationShown.forget();
    automationMoved();  // what shows now is what the next tick compares with
    if (label != nullptr)
        label->attachToOwnersParameter();
}

void QV_Slider::setMidiParam (MidiParam* parameter)
{
    // Binding again what is already bound does nothing; for null that means the placeholder is in
    // place.
    if (parameter != nullptr ? parameter == param : binding.isPlaceholderBound())
        return;

    bind (parameter);
    if (hasSharedValue())
    {
        refreshUI();
        setEnabled (true);
        // Puts back the parameter's own enabled state after the line above, unless the mouse
        // button is down, in which case mouseUp() sees to it.
        refreshUI();
    }
    else
    {
        setName ("none");
        showLabels();
        refreshUI();
    }
    repaint();
}

bool QV_Slider::hasSharedValue() const
{
    return param != nullptr && param->getSharedValue() != nullptr;
}

//==============================================================================
void QV_Slider::refreshUI()
{
    if (! hasSharedValue())
        return;

    if (param->learnArmed)
    {
        // Orange says that the parameter already has a mapping, green that this would be its
        // first.
        glow.setGlowProperties (learnGlowRadius, param->getNumMappings() > 0 ? juce::Colours::orange : juce::Colours::green);
        if (getComponentEffect() != &glow)
            setComponentEffect (&glow);
    }
    else if (getComponentEffect() != nullptr)
    {
        // An invisible glow is left out altogether: an effect renders every paint through an image.
        glow.setGlowProperties (0.0f, juce::Colours::lightblue);
        setComponentEffect (nullptr);
    }

    if (linkOwner != nullptr)
    {
        setName (param->getName (10));
        showLabels();
    }

    // mouseDown() enables a disabled slider for the length of the press. A refresh in the middle
    // must not undo that, or mouseDrag() would stop following the hand.
    if (! isMouseButtonDown())
        setEnabled (param->isEnabled());
    repaint();
}

void QV_Slider::showLabels()
{
    const auto text = getName();
    if (label == nullptr)
    {
        // The label is made on first use, so code that runs before then, such as resized() and
        // getKnobRadius(), has to cope with a null label.
        label = std::make_unique<NameAndValueLabel> (*this, text);
        label->addListener (this);
        addAndMakeVisible (*label);
    }

    label->setJustificationType (juce::Justification::centred);
    label->setVisible (true);
    label->setWantsKeyboardFocus (false);
    label->setName (text);
    // A label that is showing the value at this moment is not switched back to the name.
    if (! label->isShowingValue())
        label->showName();
    // Copies just the colours set on the slider itself, leaving the label's own in force
    // otherwise.
    for (int id : { (int) juce::Label::textColourId, (int) juce::TextEditor::textColourId })
        if (isColourSpecified (id))
            label->setColour (id, findColour (id));
    // Places the label, which may be new or carry a longer name, and works out its tooltip again.
    resized();
}

void QV_Slider::setVisible (bool shouldBeVisible)
{
    ColorShiftingComponent::setVisible (shouldBeVisible);
    if (shouldBeVisible)
        showLabels();
    else if (label != nullptr)
        label->setVisible (false);
}

void QV_Slider::lookAndFeelChanged()
{
    if (label != nullptr)
        for (int id : { (int) juce::Label::textColourId, (int) juce::TextEditor::textColourId })
            if (isColourSpecified (id))
                label->setColour (id, findColour (id));
    repaint();
}

//==============================================================================
bool QV_Slider::isBarShaped() const
{
    return displayStyle == knobStyle && ! alwaysKnob && (isHorizontalBar() || isVerticalBar());
}

bool QV_Slider::isHorizontalBar() const
{
    // A slider of 90 x 60 is a bar, one of 89 x 60 a knob.
    return displayStyle == knobStyle && ! alwaysKnob && (float) getWidth() >= 1.5f * (float) getHeight();
}

bool QV_Slider::isVerticalBar() const
{
    // At exactly 1.5 the slider drags and draws as a bar alike.
    return displayStyle == knobStyle && ! alwaysKnob && ! isHorizontalBar()
           && (float) getHeight() >= 1.5f * (float) getWidth();
}

QV_Slider::Form QV_Slider::getForm() const
{
    // A square fader counts as vertical.
    if (displayStyle != knobStyle)
        return getWidth() > getHeight() ? Form::horizontalFader : Form::verticalFader;
    if (isHorizontalBar())
        return Form::horizontalBar;
    if (isVerticalBar())
        return Form::verticalBar;
    return getKnobRadius() < 12.0f ? Form::smallKnob : Form::largeKnob;
}

juce::Point<float> QV_Slider::getKnobCentre() const
{
    // The knob gives up the label's height at the top and moves down by half of it. With a label
    // 14 px high, a 40 x 40 slider has its centre at y = 20 + 7 + 1 = 28 and a radius of 13 - 2 =
    // 11, which makes it a small knob.
    const int l = label != nullptr ? label->getHeight() : 0;
    return { (float) getWidth() / 2.0f, (float) getHeight() / 2.0f + (float) (l / 2) + 1.0f };
}

float QV_Slider::getKnobRadius() const
{
    const int l = label != nullptr ? label->getHeight() : 0;
    return juce::jmin ((float) (getHeight() - l) / 2.0f, (float) getWidth() / 2.0f) - 2.0f;
}

void QV_Slider::resized()
{
    const int w = getWidth(), h = getHeight();
    if (displayStyle == knobStyle && h < minKnobHeight)
    {
        // setSize() re-enters this method with the raised height and lays out the label there;
        // going on here would use the old height.
        setSize (w, minKnobHeight);
        return;
    }
    if (label == nullptr)
        return;

    if (displayStyle != knobStyle)
        label->setBounds (0, 0, w, labelHeight);
    else if (isBarShaped())
        label->setBounds (getLocalBounds());
    else
    {
        // Puts the label's top 12 px above the knob's upper edge, so that it stays by the knob in
        // a tall slider. At 40 x 100 the halves are 42 and 20, the radius 20 - 2 = 18, and y = 50
        // + 7.5 - 18 - 12 = 27.5, cut to 27.
        const double y = h / 2 + 7.5 - (juce::jmin ((h - 15) / 2, w / 2) - 2) - 12;
        // A knob squeezed shorter than its label keeps the label inside it rather than cut at its edge.
        const int shown = juce::jmin (labelHeight, h);
        label->setBounds (0, juce::jlimit (0, h - shown, (int) y), w, shown);
    }

    // A name too long for its label is elided there; the pointer can still read it whole. A
    // tooltip of the slider's own is left alone.
    static const juce::Identifier nameTooltip ("nameTooltip");
    const auto own = getTooltip();
    if (own.isEmpty() || own == getProperties()[nameTooltip].toString())
    {
        const auto tip = nameIsCut (*label, alwaysKnob) ? label->getShownName() : juce::String();
        // Remembering the tip lets the next resize recognise it as this method's own and clear it
        // once the name fits.
        getProperties().set (nameTooltip, tip);
        setTooltip (tip);
    }
}

//==============================================================================
void QV_Slider::mouseDown (const juce::MouseEvent& e)
{
    // A press wakes a slider that was itself disabled. A disabled parent still blocks it, which is
    // why the next line asks again.
    if (! isEnabledWithParents (*this))
        setEnabled (true);
    if (! hasSharedValue() || ! isEnabledWithParents (*this))
        return;

    // Must come before the menu test: where JUCE's command key is ctrl, a ctrl-click edits a
    // visible label and opens the menu only when there is none. The editor starts from the plain
    // number, not the formatted text.
    if (e.mods.isCommandDown() && label != nullptr && label->isVisible())
    {
        label->setText (juce::String ((double) param->getSharedValue()->value.load()), juce::dontSendNotification);
        label->showEditor();
        return;
    }

    if (e.mods.isPopupMenu() || e.mods.isCtrlDown())
    {
        showPopupMenu();
        return;
    }

    if (param->learnArmed)
    {
        param->mapNextMidi();
        return;
    }

    param->startGesture();
    // Under automation or modulation the drag starts from the base value that these work on, not
    // from getValue().
    if (param->isAutomating())
        dragStartValue = param->getAutomationBaseValue();
    else if (param->isModulating())
        dragStartValue = param->modBase.load();
    else
        dragStartValue = param->getValue();
    // A bar or fader jumps to the pointer at once; a knob has no offset yet and keeps its start
    // value.
    updateValue (e);
}

void QV_Slider::mouseDrag (const juce::MouseEvent& e)
{
    if (hasSharedValue() && isEnabled() && ! e.mods.isPopupMenu() && ! param->learnArmed)
        updateValue (e);
}

void QV_Slider::mouseUp (const juce::MouseEvent&)
{
    if (! hasSharedValue())
        return;
    // Ends the temporary enabling done by mouseDown().
    if (! param->isEnabled())
        setEnabled (false);
    param->endGesture();
}

void QV_Slider::updateValue (const juce::MouseEvent& e)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto pos = e.getPosition().toFloat();
    float value;
    // A fader or bar lying on its side follows the hand across, a standing one follows it up.
    const auto form = getForm();
    const bool across = form == Form::horizontalFader || form == Form::horizontalBar;
    const bool upwards = form == Form::verticalFader || form == Form::verticalBar;
    // Written as a negated comparison so that a zero size leaves before the division below.
    if ((across && ! (w > 0.0f)) || (upwards && ! (h > 0.0f)))
        return;   // no travel to take a position from
    if (across)
        value = pos.x / w;
    else if (upwards)
        value = (h - pos.y) / h;
    else
    {
        const auto offset = e.getOffsetFromDragStart();
        // Right and up both raise the value, since y grows downwards: 30 px right and 10 px up
        // count as 40 px of travel.
        value = (float) (offset.x - offset.y) / knobTravelPixels + dragStartValue;
    }

    value = juce::jlimit (0.0f, 1.0f, value);
    // Scales the distance from the start value: from 0.5 with the pointer at 0.9, the result is
    // 0.54. Because the target is clamped first, the result stays within 0 to 1 whenever the start
    // value does.
    if (isFineDrag (e.mods))
        value = dragStartValue + (value - dragStartValue) / fineDragDivisor;

    param->updateValue (value, true, 0.0);
    repaint();
}

void QV_Slider::mouseDoubleClick (const juce::MouseEvent&)
{
    if (! hasSharedValue() || ! isEnabled())
        return;

    const float d = param->getNormalisedDefault();
    param->startGesture();
    param->updateValue (d, true, 0.0);
    param->endGesture();
    repaint();
}

void QV_Slider::focusLost (FocusChangeType)
{
    if (hasSharedValue())
        param->endGesture();
}

void QV_Slider::showPopupMenu()
{
    showSliderMenu (*this);
}

//==============================================================================
void QV_Slider::setValue (juce::var plainValue, juce::NotificationType)
{
    if (! hasSharedValue())
        return;
    const auto plain = (float) (double) plainValue;
    if (! std::isfinite (plain))
        return;
    // Parameters take normalised values, mirrored when inverted: 50 in a linear range of 0 to 200
    // is 0.25, or 0.75 inverted.
    const float n = param->getNormalisableRange().convertTo0to1 (plain);
    param->updateValue (param->invertedFlag ? 1.0f - n : n, false, 0.0);
}

void QV_Slider::toggleInverted()
{
    // Flips the flag without sending a new value to the parameter.
    param->invertedFlag = ! param->invertedFlag;
    repaint();
}

void QV_Slider::editorHidden (juce::Label*, juce::TextEditor& editor)
{
    if (! hasSharedValue())
        return;
    const auto text = editor.getText();
    if (! isPlainNumberText (text))
        return;

    double v = text.getDoubleValue();
    // Turns a typed ratio into the stored amount: 4 becomes 1 - 1/4 = 0.75. A typed 0 gives minus
    // infinity, which the finite test below throws out.
    if (param->displayFormat == ":1")
        v = 1.0 - 1.0 / v;
    // Closing the editor on an unchanged value sends nothing to the parameter.
    if (! std::isfinite (v) || (float) v == param->getSharedValue()->value.load())
        return;

    const float n = param->getNormalisableRange().convertTo0to1 ((float) v);
    param->updateValue (param->invertedFlag ? 1.0f - n : n, true, 0.0);
}

//==============================================================================
bool QV_Slider::automationMoved()
{
    if (param == nullptr)
        return false;
    // The leading 0 or 1 tells stopped from running automation, so a start or stop differs from
    // the last sample even when the value stands still.
    if (! param->isAutomating())
        return automationShown.update ({ 0.0 });
    const double live = hasSharedValue() ? (double) param->getSharedValue()->value.load() : 0.0;
    return automationShown.update ({ 1.0, (double) param->getValue(), live });
}

void QV_Slider::timerCallback()
{
    if (automationMoved())
        repaint();
    const int interval = param != nullptr && param->isAutomating() ? lfoRepaintMs : automationLookMs;
    // Restarted only when the interval differs, as startTimer() begins the countdown afresh.
    if (getTimerInterval() != interval)
        startTimer (interval);
}

void QV_Slider::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refreshUI();
    if (! hasSharedValue())
        return;

    // Parameters without a host reach widgets through change messages only.
    const float v = param->getSharedValue()->value.load();
    // A message that leaves the value where it was refreshes the slider but does not switch the
    // label from name to value.
    if (label != nullptr && v != lastShownValue)
        label->showValue();
    lastShownValue = v;
}
