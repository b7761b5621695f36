#pragma once

#include "params/MidiLearner.h"
#include "params/ParameterValueObject.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

class ParameterAutomator;

/** Set by the unit framework for hosts that want gestures begun and ended asynchronously:
    a host gesture then closes 100 ms after the last value update. */
extern bool DawSupportsSyncAutomation;

/** The parameter of every control: host-visible, MIDI-learnable, optionally moved by its own
    LFO and by modulation, and a view onto one shared ParameterValueObject. Parameters viewing
    the same value object are linked: a change through one reaches all and all their hosts.

    Threads: value updates arrive on the audio thread (host automation, MIDI, modulation) and
    on the message thread (widgets, loading) without a lock. Hosts always hear of a change on
    the message thread, one message-loop turn later; a parameter deleted before then is skipped.
*/
class MidiParam : public MidiLearner,
                  public juce::RangedAudioParameter,
                  public ParameterValueObject::Listener,
                  public juce::Value::Listener,
                  public juce::Timer
{
public:
    /** Host version hint of every parameter id. */
    static constexpr int versionHint = 828;

    /** A parameter with a value object of its own over range. */
    MidiParam (juce::String name, juce::NormalisableRange<float> range);
    /** A linked copy with its own host id that shares master's value and shows its name. */
    MidiParam (juce::String name, MidiParam& master);
    /** A linked copy named after other. */
    MidiParam (MidiParam& other);
    ~MidiParam() override;

    //==============================================================================
    /** Host-facing normalised value: the automator's base while automating, the modulation
        base while modulated, else the plain value; mirrored for an invertedFlag parameter. */
    float getValue() const override;
    /** Host setter: ignored when equal to getValue(), else updateValue without notification. */
    void setValue (float newValue) override;
    /** The one way a normalised value enters: inversion, ranges, quantisation, storage,
        automation point, and with notify the host and the change message. */
    void updateValue (float normalised, bool notify, double sampleTime);
    /** Sets the plain value from code, with notification. */
    void setParamValue (float plainValue);
    /** The automator's base value while automating, else getValue(). */
    float getAutomationBaseValue() const;
    /** The shared value object viewed; never null. */
    ParameterValueObject* getSharedValue() const noexcept { return pvo.get(); }
    /** The plain value of the shared value object. */
    float getPlainValue() const noexcept { return pvo->value; }

    //==============================================================================
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override;
    /** The default hosts are told: where getNormalisedDefault() lands once the ranges, the
        quantiser and whole numbers apply, so it is the value a host's reset, a control's
        double-click and a scene without this parameter's record all stand at. */
    float getDefaultValue() const override;
    /** The default's normalised position on the travel of the set in force, as stored (every
        way back to the default moves there; ParamShaping's setDefaultPlain writes plain ones). */
    float getNormalisedDefault() const;
    const juce::NormalisableRange<float>& getNormalisableRange() const override;
    juce::String getText (float normalised, int maximumStringLength) const override;
    juce::String getCurrentValueAsText() const override;
    float getValueForText (const juce::String& text) const override;
    bool isDiscrete() const override { return false; }
    bool isBoolean() const override;
    bool isAutomatable() const override { return true; }
    bool isMetaParameter() const override { return isMeta; }
    bool isOrientationInverted() const override { return invertedFlag; }
    int getMidiValue() override;

    //==============================================================================
    void onMidiMatched (float value, double sampleTime) override;

    void startGesture();
    void endGesture();
    bool isEnabled() const;
    void setEnabled (bool shouldBeEnabled);

    /** Shares other's value object (a fresh one for nullptr), optionally taking its name. */
    void linkToParam (MidiParam* other, bool takeName = true, bool unused = false);
    /** Views another value object; nullptr means a fresh one. */
    void setParam (ParameterValueObject* newValue, bool unused = false);

    void setUnits (juce::String newUnits);
    void setQProps (QuantizeType type, juce::NormalisableRange<float> range, int keySelectable = 0, bool unused = false);
    void setQKey (int key);
    /** Narrows or widens the current range in force (the full range too while it is still
        0..1 or does not contain min..max); the value is clamped into it. */
    void setRange (float min, float max);

    /** Modulates around the value present at the first call by amount * modDepth. */
    void setMod (float amount);
    /** Ends modulation; smooth lets the offset ramp out through the block pass. */
    void endMod (bool smooth);
    /** Block pass of the unit framework: advances a running modulation by numSamples and
        applies it (no change message). Returns false, doing nothing, while idle. Audio thread. */
    bool advanceModulation (int numSamples);
    /** Block pass of the unit framework: runs the automator while it automates. bpm is the
        unit's play-head tempo (0 when it reports none). Audio thread. */
    void advanceAutomation (int numSamples, double bpm);
    bool isModulating() const noexcept { return modBase.load() != noModulation; }

    /** The automator, created on first use (message thread or loader). */
    ParameterAutomator& getOrCreateAutomator();
    /** The automator once it is fully built, or null: the view other threads (the audio
        thread's block pass) use, since the automator may be created while they run. */
    ParameterAutomator* getPublishedAutomator() const noexcept { return publishedAutomator.load (std::memory_order_acquire); }
    bool isAutomating() const noexcept;

    /** Tells the host the current value one message-loop turn later (coalesced). */
    void notifyHost();
    /** How long after it was told a report may come back from the host as a set: a host hands
        it back with its next flush or block. A set of that value later than this is the host's own. */
    static constexpr juce::uint32 reportAnswerWindowMs = 1000;
    /** How long after a host's state load a set the host makes may be told back, and how long the
        host must then leave the parameter alone before it is (see setValue). */
    static constexpr juce::uint32 hostLoadEchoWindowMs = 2000, hostEchoSettleMs = 300;
    /** How long after a host's state load a set through the host's controller may still be told
        back when no block has moved the parameter since the load (see setValue). */
    static constexpr juce::uint32 hostLateCrossingMs = 10000;
    /** The owning unit, told of every change of the shared value at once, on the thread that
        made it (the audio thread included), with the index and value a host would see; null
        for none. Hosts and other listeners still hear of the change on the message thread.
        Setting null waits for a reaction under way on another thread (a linked copy moved
        there) to end, so a unit letting go may then take itself apart; never call it from
        inside the reaction itself. */
    void setChangeReactor (juce::AudioProcessorParameter::Listener* reactor) noexcept;
    bool isRegistered() const noexcept { return getParameterIndex() != -1; }

    //==============================================================================
    void saveScene (juce::ValueTree tree);
    void loadScene (juce::ValueTree tree);
    /** Only the stored value of this parameter's scene record, for meta parameters that scene
        loads pass over: stored as is, with no automation point, so a restored trigger triggers
        nothing. An absent or non-finite value changes nothing. Returns whether the value was
        taken. */
    bool loadSceneValue (const juce::ValueTree& tree);
    /** Writes this parameter's settings record (inversion, a kept scene and its MIDI map). */
    void saveSettings (juce::ValueTree settings);
    /** Reads this parameter's settings record (map, inversion, a kept scene); a file written
        while the parameter had its former id has its record taken from there. Without
        withSessionValue a session-scope value stays as the host state left it. */
    void loadSettings (juce::ValueTree settings, bool withSessionValue = true);

    /** A copy of the record last loaded, with "value" following getValue(). */
    juce::ValueTree getParamState() const;

    //==============================================================================
    void PVO_Changed (ParameterValueObject& changed) override;
    void valueChanged (juce::Value& changed) override;
    void timerCallback() override;

    //==============================================================================
    static constexpr float noModulation = -1.0f;

    juce::ValueTree paramState { "paramState" };
    ParameterValueObject::Ptr pvo;
    std::atomic<float> modBase { noModulation };
    bool isMeta = false;
    float modDepth = 0.5f;
    LinearRamp modOffset;
    bool modEnding = false;
    int saveScope = 0;
    /** False for a control whose position is never taken from the settings file (only its map
        and inversion are): the settings load runs on a worker and must not undo a host's move. */
    bool valueFromSettings = true;
    std::unique_ptr<ParameterAutomator> automator;
    /** automator, published once built (see getPublishedAutomator). */
    std::atomic<ParameterAutomator*> publishedAutomator { nullptr };
    /** The value prefix shown before values: "", "1/" or "1:" (note fractions), ":1" (ratios;
        typed entry then reads a ratio). */
    juce::String displayFormat;
    /** lastChangeMs of a parameter nobody has moved since it was made or restored. */
    static constexpr juce::uint32 neverChanged = 0xffffffffu;
    std::atomic<juce::uint32> lastChangeMs { neverChanged };
    /** Not read: defaults are stored as positions on the travel, which hosts already read as
        normalised values, whatever the skew (left in place for now). */
    bool defaultThroughSkew = false;
    /** Two-state switch: its off state is a mode of its own (a compressor's side-chain switch),
        so its button shows off in another tint rather than dimmed. */
    bool altColour = false;
    /** 0 continuous, 1 toggle, 2 momentary (1 only while held). */
    int buttonMode = 0;

private:
    class Notifier;

    void makeNotifiers();
    void applyModulatedValue();
    /** updateValue's work; returns the host-facing value it landed on (NaN when it took none). */
    float takeValue (float normalised, bool notify, double sampleTime);
    void storeParamStateValue();
    float unmirroredValue() const;
    juce::Identifier recordId() const;
    void leaveValueObject();

    /** Whether a host set is this parameter's last report coming back from before the latest
        state load: such an answer is stale, as the report was. Takes the record of the report. */
    bool isStaleReportComingBack (float hostValue) noexcept;

    std::unique_ptr<Notifier> hostNotifier, stateNotifier;
    /** The last value told to the host with the load generation it was told in (value bits
        above, generation below; toldNothing when none is outstanding), and when it was told. */
    std::atomic<juce::uint64> lastTold { toldNothing };
    std::atomic<juce::uint32> lastToldAtMs { 0 };
    static constexpr juce::uint64 toldNothing = ~(juce::uint64) 0;
    std::atomic<juce::AudioProcessorParameter::Listener*> changeReactor { nullptr };
    /** Reactions running now, on any thread. */
    std::atomic<int> reactionsUnderWay { 0 };
    mutable juce::CriticalSection stateLock;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiParam)
    JUCE_DECLARE_NON_COPYABLE (MidiParam)
};
