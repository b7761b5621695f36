/*
 * Runs one vinyl deck as an audio plugin. The constructor builds the parameter table, hands
 * pointers into it to the deck link, then creates the MIDI adaptor and the effects rack, and the
 * destructor takes this apart in a fixed order. Preparation sizes the buffers that each audio
 * block reuses. A block passes its MIDI through the rack and mixer channel, applies the effects to
 * the channel's own buffer, sets balance and volume, and adds the result to the output. The small
 * accessors at the end turn parameter values into speeds, switches and positions, and tolerate an
 * absent parameter.
 */
#include "processor/Turntable.h"

#include "processor/TurntableEffectsHost.h"

#include "library/LibraryManager.h"
#include "params/ParamShaping.h"
#include "params/ParameterRanges.h"
#include "processor/TurntableManager.h"
#include "processor/TurntableMidiAdaptor.h"
#include "processor/VinylAdaptor.h"
#include "sampler/BarArithmetic.h"
#include "ui/style/ParameterIcons.h"
#include "ui/style/StyleSheet.h"
#include "realtime/MessageThreadCheck.h"

namespace
{

/** A range whose normalised centre falls on centre. */
juce::NormalisableRange<float> centredRange (float start, float end, float centre)
{
    // centre must lie strictly between start and end. For 1 to 200 with centre 25 the skew comes
    // out near 0.33, so the lower eighth of the values fills half the travel.
    juce::NormalisableRange<float> range (start, end);
    range.setSkewForCentre (centre);
    return range;
}

// Anything but exact zero counts as on, negative values and NaN included.
bool isOn (float v) noexcept { return v != 0.0f; }
} // namespace

// Called while the base class is being constructed, so it must not touch deck members.
juce::AudioProcessor::BusesProperties Turntable::deckBuses()
{
    return juce::AudioProcessor::BusesProperties()
        .withInput ("In", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Out", juce::AudioChannelSet::stereo(), true);
}

//==============================================================================
Turntable::Turntable (TurntableManager* owner)
    : InternalPlugin (deckBuses()),
      manager (owner),
      FreqShift ("FreqShift", juce::NormalisableRange<float> (0.0f, 1.0f))
{
    mixerChannel.muteParam->buttonMode = 2;
    mixerChannel.volumeParam->pvo->realTimeEnabled = true;

    // The member is constructed with a range of 0 to 1, so 1 is a legal value here. The signed
    // range follows, leaving room for backward and faster motion.
    FreqShift.setParamValue (1.0f);
    FreqShift.setRange (-16.0f, 16.0f);
    currentSpeed.storeAndNotify (1.0f);

    vinylAdaptor = std::make_unique<VinylAdaptor> (this);
    library = sharedData->getLibrary();

    // The loop below dereferences each entry of deckParams unchecked, so the table must be full by
    // then. Listening starts only afterwards, which keeps the starting values stored by
    // makeParameters from calling back into a half-built deck.
    makeParameters();
    for (auto* p : deckParams)
        p->addListener (this);
    initParams();

    // These are raw pointers into the parameter table, so they can only be taken once
    // makeParameters has run.
    deckLink.play = param (playIndex);
    deckLink.playSpeed = param (playSpeedIndex);
    deckLink.touch = param (touchIndex);
    deckLink.scratch = param (scratchIndex);
    deckLink.tickForward = param (tickForwardIndex);
    deckLink.tickBack = param (tickBackIndex);
    deckLink.sensitivity = param (sensitivityIndex);
    deckLink.friction = param (frictionIndex);
    deckLink.freqShift = &FreqShift;
    deckLink.mouseHold = &mouseHold;
    deckLink.platterActive = &platterActive;
    // The rack does not exist yet at this point. The lambda reads effectsHost when it is called,
    // not when it is made, so it picks up the one created further down.
    deckLink.focusEffects = [this]
    {
        // Both rack proxies follow the deck whose record was grabbed.
        if (manager == nullptr)
            return;
        for (auto* proxy : { manager->focusedTurntable.get(), manager->focusedItem.get() })
            if (proxy != nullptr)
                proxy->setEffectsHost (effectsHost.get());
    };
    midiAdaptor = std::make_unique<TurntableMidiAdaptor> (this);
    // Only staff accounts drive the controller's touch lamp; without the device this opens nothing.
    if (sharedData->isUserAdmin())
        midiAdaptor->openLampOutput();

    // Counts the decks already in the manager's list: with two there, this one becomes "Turntable
    // 3". That relies on the deck joining the list only after construction. Without a manager the
    // number is 1.
    const int deckNumber = (manager != nullptr ? manager->turntables.size() : 0) + 1;
    effectsHost = std::make_unique<TurntableEffectsHost> (*this);
    effectsHost->setName ("Turntable " + juce::String (deckNumber));
    effectsHost->displayName = "Turntable " + juce::String (deckNumber);

    // Both were made just above, have sent nothing and no other thread knows them yet:
    // registering here, on the constructing thread, races with nothing (a host may make an
    // instance on a worker its message thread joins, so this never waits for that thread). The
    // chain's news of its first slot comes once the deck listens.
    vinylAdaptor->addChangeListener (this);
    effectsHost->addChangeListener (this);
    effectsHost->sendChangeMessage();

    // Reserved up front so that the history can grow to maxHistory entries without reallocating.
    speedHistory.reserve (maxHistory);
}

Turntable::~Turntable()
{
    // A scene load still running on the worker would reach members destroyed below, and so
    // would the message thread's reactions to the controls.
    // Its "Midi Control" panels and debug views close here too (see UnitPanels).
    beginTeardown();

    for (auto* p : deckParams)
        if (p != nullptr)
            p->removeListener (this);

    focusedItem = nullptr;
    currentPlayer = nullptr;

    // Both objects are dereferenced here, so this has to come before the resets below.
    vinylAdaptor->removeChangeListener (this);
    effectsHost->removeChangeListener (this);

    overviewArray.clear();
    midiAdaptor.reset();
    vinylAdaptor.reset();
    effectsHost.reset();
    linkedPlayers.clear();
}

// The order of the add calls is the layout of deckParams: the index constants used with param()
// must match it. Inserting or moving a call shifts the entries after it, and the index constants
// have to move along.
void Turntable::makeParameters()
{
    int next = 0;
    // value is in the range's own units, while defaultPosition is a position along the travel.
    // They may differ on purpose of use: slipMode starts at 1 but has its default at 0.
    auto add = [this, &next] (const juce::String& id, juce::NormalisableRange<float> range, float value,
                              float defaultPosition, int scope, int midiMode, juce::Colour colour)
    {
        auto* p = addParam (new MidiParam (id, range));
        p->pvo->unquantisedProps.defaultValue = defaultPosition;
        if (p->getPlainValue() != value)
            p->pvo->storeAndNotify (value);
        p->saveScope = scope;
        p->buttonMode = midiMode;
        p->pvo->accentColour = colour;
        // next is not checked against the size of deckParams, so no more than numDeckParams calls
        // may be made.
        deckParams[(size_t) next++] = p;
        return p;
    };

    constexpr int plain = 0, toggle = 1, pressRelease = 2;
    const auto white = juce::Colours::white;
    const juce::NormalisableRange<float> unit (0.0f, 1.0f);

    add ("Play", unit, 1.0f, 1.0f, 1, toggle, white);
    add ("Stop", unit, 0.0f, 0.0f, 0, plain, white);
    add ("syncTrigger", unit, 0.0f, 0.0f, 1, toggle, juce::Colours::goldenrod)->setName ("Sync");
    auto* slipMode = add ("slipMode", unit, 1.0f, 0.0f, 1, toggle, juce::Colours::darkgoldenrod);
    slipMode->setName ("Sync Lock");
    add ("FF", unit, 0.0f, 0.0f, 0, plain, white);
    add ("Rew", unit, 0.0f, 0.0f, 0, plain, white);

    auto* playSpeed = add ("Play Speed", { -12.0f, 12.0f }, 0.0f, 0.5f, 1, plain, white);
    playSpeed->setUnits ("semis");
    playSpeed->setQProps (QuantizeType::pitch, { -12.0f, 12.0f }, 0);
    // The pitch quantiser keeps its own default beside the unquantised one. Position 0.5 on -12 to
    // 12 is 0 semitones, which playTarget turns into normal speed.
    playSpeed->pvo->pitchProps.defaultValue = 0.5f;
    playSpeed->pvo->setPitchQuant (MusicalScales::chromatic);

    add ("Touch", unit, 0.0f, 0.0f, 0, pressRelease, juce::Colours::teal);
    add ("freqTarget", { -16.0f, 16.0f }, 1.0f, 0.0f, 0, plain, white)->setName ("Scratch");
    add ("Use Ticks", unit, 1.0f, 1.0f, 0, plain, juce::Colours::skyblue);
    add ("Tick Forward", unit, 0.0f, 0.0f, 0, pressRelease, juce::Colours::orange)->skipMidiProcessing = true;
    add ("Tick Back", unit, 0.0f, 0.0f, 0, pressRelease, juce::Colours::orange)->skipMidiProcessing = true;
    // The four numbers are start, end, interval and skew. With skew 0.5 the neutral factor 1 sits
    // at the square root of 0.5 / 1.5, about 0.58 of the travel.
    add ("Tempo Shift", { 0.5f, 2.0f, 0.0f, 0.5f }, 1.0f, 0.0f, 0, plain, white);
    add ("Pitch Shift", { 0.5f, 2.0f, 0.0f, 0.5f }, 1.0f, 0.0f, 0, plain, white)
        ->setQProps (QuantizeType::pitch, { -24.0f, 24.0f }, 0);

    // Each cue moves the hue on by a twelfth of the circle: cue 1 stays lime, cue 4 is a quarter
    // turn away. The clear buttons reuse the hue, dimmed, so each matches its cue.
    auto cueColour = [] (int n) { return juce::Colours::lime.withRotatedHue ((float) (n - 1) / 12.0f); };
    for (int n = 1; n <= numCues; ++n)
        add ("Cue" + juce::String (n), unit, 0.0f, 0.0f, 0, pressRelease, cueColour (n))->setName (juce::String (n));
    // A second loop rather than one shared with the cues, because it keeps all cues, and then all
    // clear buttons, at consecutive indices.
    for (int n = 1; n <= numCues; ++n)
        add ("Clear Cue" + juce::String (n), unit, 0.0f, 0.0f, 0, pressRelease,
             cueColour (n).withSaturation (0.2f).withBrightness (0.2f))->setName ("X");

    auto* sliceTrigger = add ("Slice Trigger", unit, 0.0f, 0.0f, 0, plain, juce::Colours::gold);

    auto* sliceLength = add ("Slice Length", { 1.0f / 64.0f, 16.0f }, 1.0f / 64.0f, 0.0f, 0, plain, white);
    sliceLength->setUnits ("meas");
    sliceLength->pvo->setBeatQuant (3);
    {
        // Both ranges need the same skew, or a position would mean different lengths in each. On
        // 1/64 to 16, a length of 1 moves from about 0.06 of the travel to about 0.57, giving
        // short slices most of the room.
        auto& active = sliceLength->pvo->getActiveProps();
        active.currentRange.skew = 0.2f;
        active.fullRange.skew = 0.2f;
    }
    sliceLength->displayFormat = "1/";

    add ("Slice Offset", unit, 0.0f, 0.0f, 0, plain, white);
    for (int n = 1; n <= numSlices; ++n)
        add ("Slice " + juce::String (n), unit, 0.0f, 0.0f, 0, pressRelease, white)->setName (juce::String (n));

    // These two reset to where a fresh deck starts, on their skewed travels.
    auto* sensitivity = add ("Sensitivity", centredRange (1.0f, 200.0f, 25.0f), 100.0f, 0.0f, 2, plain, white);
    sensitivity->setUnits ("%");
    // The 0 passed to add would mean the bottom of the range, 1 %. This replaces it with the
    // position of 100 %, about 0.80 on the skewed travel.
    setDefaultPlain (sensitivity->pvo->unquantisedProps, 100.0f);
    auto* friction = add ("Friction", centredRange (0.01f, 1.0f, 0.2f), 0.5f, 0.0f, 2, plain, white);
    setDefaultPlain (friction->pvo->unquantisedProps, 0.5f);

    // Checks the number of parameters in debug builds only, and not their order.
    jassert (next == numDeckParams);

    // Their buttons are too narrow for the names: they draw these pictures instead.
    auto& skin = StyleSheet::installIfNeeded();
    takeSkinIcon (*slipMode->pvo, skin.skinIcon58);
    takeSkinIcon (*sliceTrigger->pvo, skin.skinIcon00);
}

//==============================================================================
void Turntable::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    // The slot list is copied to walk it: only do that when the head really changes. A null
    // head clears the stored one, as for every unit.
    if (newPlayHead == getPlayHead())
        return;
    // Stored before the rack is looked at, so the deck keeps the new head even when there is no
    // rack to pass it to.
    InternalPlugin::setPlayHead (newPlayHead);
    if (effectsHost == nullptr)
        return;
    // A slot may hold no effect, and an effect may have no instance; both are passed over.
    for (auto* slot : effectsHost->getSlots())
        if (auto* hosted = slot->effect != nullptr ? slot->effect->getInstance() : nullptr)
            hosted->setPlayHead (newPlayHead);
}

void Turntable::prepareToPlay_internal (double sampleRate, int blockSize)
{
    deckSampleRate = (float) sampleRate;
    // Buffers get at least one sample of room even if the host announces a block size of 0.
    const int room = juce::jmax (1, blockSize);

    if (vinylAdaptor != nullptr)
        vinylAdaptor->prepare (sampleRate, room);

    effectsHost->prepareToPlay (sampleRate, blockSize);
    midiAdaptor->prepare (sampleRate, room);

    // A 5 ms fade, 220 steps at 44100 Hz. Setting current and target alike ends a fade left over
    // from before, so playback starts at the final gain.
    crossfadeGain.reset ((int) std::floor (0.005 * sampleRate));
    crossfadeGain.setCurrentAndTargetValue (crossfadeGain.getTargetValue());

    // A low-pass cannot be designed for a rate of 0; the filter then keeps its previous
    // coefficients.
    if (sampleRate > 0.0)
        deckSpeedFilter.setLowPass (sampleRate, speedFilterHz, speedFilterQ);

    // processBlock_internal can leave this buffer with another length or more channels, so the
    // shape is restored here, and memory is touched only when it differs.
    if (mixerChannel.nodeBuffer.getNumChannels() != 2 || mixerChannel.nodeBuffer.getNumSamples() != room)
        mixerChannel.nodeBuffer.setSize (2, room);
    mixerChannel.prepare (room);

    speedArray.reserve ((size_t) room);
    gainArray.reserve ((size_t) room);
    workingMidi.ensureSize (midiBytesReserved);
}

void Turntable::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();

    // MIDI learn of the chain, the mixer channel and the focused player's output stage.
    workingMidi.clear();
    // A length of -1 takes the events up to the end of the buffer, whatever their sample position.
    workingMidi.addEvents (midi, 0, -1, 0);
    effectsHost->processMidi (workingMidi, midi);
    mixerChannel.processMidi (workingMidi, midi);
    // The pointer is loaded once, so the test and the call see the same player even if
    // makeCurrentPlayer swaps it in between.
    if (auto* focused = currentPlayer.load())
        focused->outputNode.processMidi (workingMidi, midi);

    auto& channel = mixerChannel.nodeBuffer;
    // The flags keep the samples already in the channel, zero any added part and reuse the
    // allocation when it is large enough. A 256-sample block after preparing for 512 therefore
    // costs no allocation.
    if (n > 0 && channel.getNumSamples() != n)
        channel.setSize (juce::jmax (2, buffer.getNumChannels()), n, true, true, true);

    effectsHost->applyEffects (channel, workingMidi);
    midi.addEvents (workingMidi, 0, n, 0);

    // Only sets the targets of the gain ramps and changes no samples itself.
    applyBalance();
    mixerChannel.applyCurrentVolume();

    // Comes after the MIDI steps, so an empty block still delivers its events.
    if (n <= 0)
        return;

    // Read once before the loop, because writing the first channel resets the flag and the second
    // would then be treated differently.
    const bool wasClear = buffer.hasBeenCleared();
    for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels(), channel.getNumChannels()); ++ch)
    {
        if (wasClear)
            buffer.copyFrom (ch, 0, channel, ch, 0, n);
        else
            buffer.addFrom (ch, 0, channel, ch, 0, n);
    }
}

float Turntable::balanceGain (float share) noexcept
{
    // A cubic curve: gentle near the centre, the full cut only at the end.
    const float db = -maxBalanceCutDb * share * share * share;
    return db > silenceDb ? juce::Decibels::decibelsToGain (db, silenceDb) : 0.0f;
}

void Turntable::applyBalance()
{
    auto& node = mixerChannel;

    // The channel's own ramp length, so mute and balance changes never click.
    const int ramp = AudioNode::rampLengthFor (sharedData->getSampleRate());
    node.leftGain.length = ramp;
    node.rightGain.length = ramp;

    // Zero is the muted result: either the flag or the parameter leaves both targets there, and
    // the channel fades out over the ramp.
    float left = 0.0f, right = 0.0f;
    if (! node.muted && node.muteParam->getPlainValue() == 0.0f)
    {
        const auto& pan = *node.panParam->pvo;
        // At most one side is cut. At p = 0.25 its share is 0.5 while the other side stays at 1,
        // and at the centre both are 1.
        const float p = pan.getFullRange().convertTo0to1 (pan.value);
        left = p < 0.5f ? balanceGain ((0.5f - p) * 2.0f) : 1.0f;
        right = p > 0.5f ? balanceGain ((p - 0.5f) * 2.0f) : 1.0f;
    }
    AudioNode::setGainTarget (node.leftGain, left);
    AudioNode::setGainTarget (node.rightGain, right);
}

//==============================================================================
float Turntable::valueOf (int index) const noexcept
{
    // An absent parameter reads as 0, which isOn takes as off.
    auto* p = param (index);
    return p != nullptr ? p->getPlainValue() : 0.0f;
}

bool Turntable::isTouched() const noexcept { return isOn (valueOf (touchIndex)); }

float Turntable::getFriction() const noexcept
{
    // Returns getValue, not the plain value that valueOf reads, so the two are not
    // interchangeable.
    auto* p = param (frictionIndex);
    return p != nullptr ? p->getValue() : 0.0f;
}

float Turntable::getPlaySpeedSemitones() const noexcept { return valueOf (playSpeedIndex); }

void Turntable::makeCurrentPlayer (SamplePlayer* player)
{
    // Choosing the same player again sends no message. For a new one the pointer is stored first,
    // so listeners find it in place.
    if (player == currentPlayer)
        return;
    currentPlayer = player;
    sendChangeMessage();
}

double Turntable::playTarget() const noexcept
{
    // A stopped deck aims at speed 0, whatever the pitch setting.
    if (! isOn (valueOf (playIndex)))
        return 0.0;
    // Twelve semitones double the speed: 12 gives 2, -12 gives 0.5 and 0 gives 1. A NaN or
    // infinite setting falls back to 1.
    const double semitones = valueOf (playSpeedIndex);
    return std::isfinite (semitones) ? std::pow (2.0, semitones / 12.0) : 1.0;
}

void Turntable::setParamValueFromAudio (int index, float plain)
{
    // Takes a plain value and converts it to a position for updateValue. An unchanged value stops
    // here, so calling this for each block does not cause repeated updates.
    if (auto* p = param (index))
        if (p->getPlainValue() != plain)
            p->updateValue (p->convertTo0to1 (plain), true, 0.0);
}

juce::AudioPlayHead::PositionInfo Turntable::hostPosition() const
{
    // Uses the position stored in the shared play head, not the head that setPlayHead gave this
    // deck.
    return sharedData->playHead.getStoredPosition();
}
