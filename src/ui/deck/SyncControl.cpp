/*
 * Edits one sample player's tempo, pitch, speed, synced length and key. The knobs are bound to the
 * player's parameters, while the two combo boxes write through comboBoxChanged(). In the other
 * direction, change messages from the sync lock and the pitch enable or disable the tempo knob and
 * bring the key box in line. The destructor takes those registrations back through the player's
 * parameters, so the player has to be alive until then.
 */
#include "ui/deck/SyncControl.h"

#include "params/ParamShaping.h"
#include "sampler/SamplePlayer.h"
#include "ui/style/SkinColours.h"
#include "ui/style/TextContrast.h"

#include <cmath>

namespace
{
constexpr int controlWidth = 180, controlHeight = 150;
/** The resync button takes this share of the left half and the lock button the rest. */
constexpr float resyncShare = 0.7f;
constexpr const char* tooltipText = "Speed & Pitch \nChange the tempo and pitch properties of the object here. "
                                    "You can also sync to master tempo and key";

MidiParam* paramOf (SamplePlayer* player, int index)
{
    return player != nullptr ? player->param (index) : nullptr;
}

/** Makes plain the value a reset (double-click) returns to. Defaults are kept as the linear
    proportion within the full range of the property set the parameter reports its default from. */
void setResetValue (MidiParam* p, float plain)
{
    if (p == nullptr)
        return;
    auto& v = *p->getSharedValue();
    // The order decides whose default is written: a beat mode wins over the pitch scale, and the
    // pitch properties serve only a scale without a beat mode.
    auto& props = v.beatMode != BeatQuantizations::none ? v.beatProps
                : v.pitchScale == MusicalScales::off    ? v.unquantisedProps
                                                         : v.pitchProps;
    const auto& range = props.fullRange;
    // An empty range has no length to take a proportion of, so its default is left alone. In a
    // range from -12 to 12 a plain 0 is the proportion 0.5.
    if (range.end > range.start)
        setDefaultPlain (props, plain);
}

/** The text of a key item: " +5", " 0", " -12". */
juce::String keyText (int semitones)
{
    return semitones > 0 ? " +" + juce::String (semitones) : " " + juce::String (semitones);
}
} // namespace

SyncControl::SyncControl (SamplePlayer* p)
    : ColorShiftingComponent ("Tempo & Key"),
      player (p),
      tempoKnob (paramOf (p, SamplePlayer::tempoIndex)),
      pitchKnob (paramOf (p, SamplePlayer::pitchSemisIndex)),
      speedKnob (paramOf (p, SamplePlayer::speedIndex)),
      resyncButton (paramOf (p, SamplePlayer::resyncIndex)),
      syncPositionButton (paramOf (p, SamplePlayer::syncPositionIndex)),
      syncLockButton (paramOf (p, SamplePlayer::syncLockIndex))
{
    speedKnob.setName ("Freq");
    addAndMakeVisible (speedKnob);
    pitchKnob.setName ("Pitch");
    addAndMakeVisible (pitchKnob);
    setResetValue (pitchKnob.getMidiParam(), 0.0f);
    addAndMakeVisible (tempoHolder);
    tempoHolder.setInterceptsMouseClicks (false, true);
    tempoHolder.addAndMakeVisible (tempoKnob);
    setResetValue (tempoKnob.getMidiParam(), 1.0f);

    addAndMakeVisible (lengthBox);
    // The item id is the length itself, which comboBoxChanged() reads back; this works because no
    // choice is 0, the id JUCE keeps for no selection.
    for (int measures : lengthChoices)
        lengthBox.addItem (juce::String (measures), measures);
    lengthBox.addListener (this);
    // Shown as text rather than selected, so a length outside the choices appears too and no
    // choice is sent back to the player.
    if (auto* length = paramOf (player, SamplePlayer::syncedLengthIndex))
        lengthBox.setTextWhenNothingSelected (juce::String (length->getPlainValue()));

    addAndMakeVisible (keyBox);
    for (int id = keyItemId (keyRange); id >= keyItemId (-keyRange); --id)
        keyBox.addItem (keyText (id - keyRange - 1), id);
    keyBox.addListener (this);
    if (auto* pitch = pitchKnob.getMidiParam())
        pitch->addChangeListener (this);
    followPitch();

    addChildComponent (applyButton);
    applyButton.addListener (this);
    applyButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);

    addAndMakeVisible (resyncButton);
    resyncButton.setConnectedEdges (juce::Button::ConnectedOnRight);
    resyncButton.setTooltip ("Resync to master");
    addChildComponent (syncPositionButton);
    syncPositionButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    addAndMakeVisible (syncLockButton);
    syncLockButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
    syncLockButton.setTooltip ("Always sync to master");

    if (auto* lock = syncLockParam())
        lock->addChangeListener (this);
    // Registering brings no message about the present state, so it is read once here.
    followSyncLock();
    setSize (controlWidth, controlHeight);
}

SyncControl::~SyncControl()
{
    // The parameters come from the player, which outlives this control; a listener left in them
    // would be called after its deletion.
    if (auto* lock = syncLockParam())
        lock->removeChangeListener (this);
    if (auto* pitch = pitchKnob.getMidiParam())
        pitch->removeChangeListener (this);
    lengthBox.removeListener (this);
    keyBox.removeListener (this);
    applyButton.removeListener (this);
}

MidiParam* SyncControl::syncLockParam() const
{
    return paramOf (player, SamplePlayer::syncLockIndex);
}

juce::String SyncControl::getTooltip()
{
    return tooltipText;
}

void SyncControl::followSyncLock()
{
    auto* lock = syncLockParam();
    const bool locked = lock != nullptr && lock->getPlainValue() != 0.0f;
    tempoHolder.setEnabled (! locked);
}

void SyncControl::followPitch()
{
    auto* pitch = pitchKnob.getMidiParam();
    if (pitch == nullptr)
        return;
    const float semitones = pitch->getPlainValue();
    // Only an exact match keeps the chosen item. With +5 chosen (id 18) a pitch of 7 asks for id
    // 20 and fails; a pitch of 5.5 casts to 5 and matches the id, so the rounding test has to
    // reject it.
    if (keyBox.getSelectedId() == keyItemId ((int) semitones) && semitones == std::round (semitones))
        return;
    keyBox.setTextWhenNothingSelected (juce::String (semitones));
    // Id 0 clears the selection, which brings up the text set above. A notification would run
    // comboBoxChanged(), which would take the box's text for a chosen key and write it to the
    // player.
    keyBox.setSelectedId (0, juce::dontSendNotification);
}

void SyncControl::changeListenerCallback (juce::ChangeBroadcaster*)
{
    followSyncLock();
    followPitch();
}

//==============================================================================
void SyncControl::paint (juce::Graphics& g)
{
    refreshColors();
    g.setColour (readableOn (findColour (skinColour20), groundUnder (*this), *this));
    g.setFont (juce::Font (captionFontHeight, juce::Font::italic));
    auto captionAbove = [&] (const juce::Component& box, const juce::String& text)
    {
        g.drawText (text, box.getX(), box.getY() - captionHeight, box.getWidth(), captionHeight,
                    juce::Justification::centred, true);
    };
    captionAbove (lengthBox, "measures");
    captionAbove (keyBox, "key");
}

void SyncControl::resized()
{
    const int w = getWidth(), h = getHeight();
    const int a = w / 2, c = w / 3;

    // At width 180 the half is 90, split into 63 and 27. Both shares are truncated, so at width
    // 182 they cover 63 + 27 = 90 of 91 pixels.
    const int resyncWidth = (int) (resyncShare * (float) a);
    resyncButton.setBounds (0, 0, resyncWidth, buttonHeight);
    syncLockButton.setBounds (resyncWidth, 0, (int) ((1.0f - resyncShare) * (float) a), buttonHeight);
    applyButton.setBounds (a, 0, a, buttonHeight);
    syncPositionButton.setBounds (0, 0, a, buttonHeight);

    // belowKnobs also counts the strip above the knobs: 22 there, 20 for the caption gap and 20
    // for the box make 62. At height 150 the knobs are 88 high and end at 110, and the boxes fill
    // 130 to 150.
    const int knobHeight = h - belowKnobs;
    tempoHolder.setBounds (0, knobTop, c, knobHeight);
    tempoKnob.setBounds (tempoHolder.getLocalBounds());
    pitchKnob.setBounds (c, knobTop, c, knobHeight);
    speedKnob.setBounds (2 * c, knobTop, c, knobHeight);

    const int boxY = knobTop + knobHeight + boxHeight;
    lengthBox.setBounds (0, boxY, c, boxHeight);
    keyBox.setBounds (c, boxY, c, boxHeight);
    repaint();
}

//==============================================================================
void SyncControl::comboBoxChanged (juce::ComboBox* box)
{
    if (player == nullptr)
        return;

    if (box == &lengthBox)
    {
        if (const int measures = lengthBox.getSelectedId(); measures != 0)
            player->setSyncedLength ((float) measures);
        return;
    }

    if (box == &keyBox)
    {
        // The shown text carries the offset with its sign (" +5", " -12"); JUCE's reader takes
        // only a minus sign.
        auto text = keyBox.getText().trim();
        if (text.startsWithChar ('+'))
            text = text.substring (1);
        const int k = text.getIntValue();
        auto& key = *player->shifter.key;
        // The pitch below is compared with what the key holds after this write, not with k. Once
        // the pitch has that value too, followPitch() finds the chosen item matching and keeps it.
        if (key.getPlainValue() != (float) k)
            key.setParamValue ((float) k);
        // Choosing a key moves the pitch knob too.
        if (auto* pitch = pitchKnob.getMidiParam(); pitch != nullptr && pitch->getPlainValue() != key.getPlainValue())
            pitch->setParamValue (key.getPlainValue());
    }
}
