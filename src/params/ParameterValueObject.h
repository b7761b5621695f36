#pragma once

#include "realtime/LinearRamp.h"
#include "params/RelaxedAtomic.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

/** Which property set of a value is in force: 0 unquantised, 1 beat, 2 pitch.
    Any other number counts as unquantised. */
enum QuantizeType
{
    unquantised = 0,
    beat = 1,
    pitch = 2
};

namespace BeatQuantizations
{
/** Beat quantiser modes, stored as plain ints in value objects and records. */
enum Beat
{
    none = 0,
    dotted = 2,
    straight = 3,
    triplets = 4,
    common = 5,
    allIntegers = 6,
    nextEven = 7,
    roundUpToEven = 8,
    allIntegersAlt = 9,
    wholeOrReciprocal = 10,
    fivePlusOne = 11
};

constexpr int highestMode = 11;
} // namespace BeatQuantizations

namespace MusicalScales
{
/** A 12-bit mask of the semitones above the key that belong to a scale; 1 means off. */
enum Scale
{
    off = 1,
    major = 2741,
    chromatic = 4095
};
} // namespace MusicalScales

/** One sample-accurate automation point: a plain value at a sample offset within the block. */
struct RealTimeCurve
{
    float value = 0.0f;
    double sampleTime = 0.0;
};

/** A float that several threads read and write whole: host automation, the audio thread, the
    load/save worker and host state saves all touch a parameter's value. */
using SharedFloat = RelaxedAtomic<float>;

/** One of the three property sets (unquantised, beat, pitch) of a value. */
struct QuantizeProperties
{
    bool isAvailable = false;
    juce::NormalisableRange<float> fullRange { 0.0f, 1.0f };
    juce::NormalisableRange<float> currentRange { 0.0f, 1.0f };
    int key = 0;               ///< pitch set only: root note 0..11
    bool keySelectable = false; ///< pitch set only: sliders offer the key in their menu
    juce::String units;
    float defaultValue = 0.0f;  ///< the default as a position 0..1 on the full range's travel (skew applied)
};

/** The shared, reference-counted state behind one or more linked parameters.

    Holds the plain value, its units and three range sets, the quantiser, the gesture and
    enabled flags, the look of bound buttons, and pending sample-accurate automation points.
    Every parameter viewing the same object shows the same value.

    Notification: storeAndNotify() and the quantisation switches call PVO_Changed on every
    listener synchronously, on the calling thread (the audio thread included); setting a field
    directly tells nobody. Parameters viewing the value pass a change on to their hosts
    asynchronously, on the message thread.

    Threads: value, ranges and flags are plain fields written from the message thread and
    from the audio thread; listeners run synchronously on the thread that changed the value.
    The automation point list has its own lock; the curve and its ramp belong to the audio
    thread of the unit that owns the value.
*/
class ParameterValueObject : public juce::ReferenceCountedObject,
                             public juce::AsyncUpdater
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ParameterValueObject>;

    /** Observer of a value object; told after its value or a range changed. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void PVO_Changed (ParameterValueObject& changed) = 0;
    };

    /** Orders automation points by time, earliest first. */
    struct RealTimeDataSorter
    {
        static int compareElements (const RealTimeCurve& a, const RealTimeCurve& b) noexcept
        {
            return a.sampleTime < b.sampleTime ? -1 : (b.sampleTime < a.sampleTime ? 1 : 0);
        }
    };

    /** Pending automation points a value holds at most: far more than a block brings, while a
        unit that stops processing cannot make the list grow without end. */
    static constexpr int maxRealTimePoints = 64;
    /** Listeners a value keeps room for from the start: its control, the control's linked
        copies and the rack proxies and views that link to it while audio runs. Up to this many
        come and go on other threads without moving the storage an audio thread is walking
        while it tells them of a change. */
    static constexpr int reservedListeners = 16;
    /** What the array actually allocates for that reservation (it rounds up). Its minimum size must
        be no less, or the first removal shrinks the storage and may move it. */
    static constexpr int listenerCapacity = (reservedListeners + reservedListeners / 2 + 8) & ~7;

    ParameterValueObject();
    ~ParameterValueObject() override;

    //==============================================================================
    /** Gives a property set its full and current range. Type 1 also offers beat quantisation
        ("meas"), type 2 pitch quantisation ("semis", key 0, key choice from keySelectable).
        The set in force and the value are left alone. */
    void setQProps (QuantizeType type, juce::NormalisableRange<float> range, int keySelectable = 0, bool unused = false);

    /** Switches beat quantisation: 0 off, 6 and 9 only set integersOnly, 1..11 otherwise
        become the mode in force. Modes outside 0..11 are refused. */
    void setBeatQuant (int mode);

    /** Switches pitch quantisation to a scale mask; 1 (or anything not above 1) switches it off. */
    void setPitchQuant (int scaleMask);

    /** Applies the beat quantiser when a beat mode is in force, else the pitch quantiser. */
    float quantizeValue (float v) const noexcept;

    /** The current range of the set in force becomes its full range. */
    void resetToMaxRange();

    /** Sets units shown with the value; also the unquantised set's own units. */
    void setUnits (const juce::String& newUnits);

    /** Stores a new plain value and tells the listeners synchronously, when it changed.
        Magnitudes up to 1e-8 store as 0; NaN and infinities are refused. The change is stamped
        with `nowMs`, or with the clock's time when none is given. */
    void storeAndNotify (float newValue);
    void storeAndNotify (float newValue, juce::uint32 nowMs);

    //==============================================================================
    /** The set in force, chosen by activeType. */
    QuantizeProperties& getActiveProps() noexcept;
    const QuantizeProperties& getActiveProps() const noexcept;
    QuantizeProperties& getProps (int type) noexcept;

    const juce::NormalisableRange<float>& getFullRange() const noexcept { return getActiveProps().fullRange; }
    const juce::NormalisableRange<float>& getCurrentRange() const noexcept { return getActiveProps().currentRange; }

    /** A range's legal value: its snap (function or interval), then limited to start..end. */
    static float legalValue (const juce::NormalisableRange<float>& range, float v) noexcept;

    //==============================================================================
    /** Adds a listener once; the holder does this. */
    void add_PVO_Listener (Listener* listener);
    void remove_PVO_Listener (Listener* listener);
    /** Calls PVO_Changed on every listener, the most recently added first. */
    void callListeners();

    //==============================================================================
    /** Queues a sample-accurate point in time order; a point at a time already queued goes one
        sample after it (after any that went there before), so none is lost and the last one
        queued ends the run. A full list gives up its earliest point. Allocates nothing. */
    void addRealTimePoint (float value, float sampleTime);

    /** Moves up to maxPoints pending points, earliest first, into dest and removes them from
        the list. Never waits: returns 0 when another thread holds the list right now.
        Allocates nothing, so it is fit for the audio thread. */
    int takeRealTimePoints (RealTimeCurve* dest, int maxPoints) noexcept;

    /** Builds the per-sample plain values of one block from the queued points, each reached
        over a ramp of about half a millisecond. Points later than the block move on to the
        next one. Called once per block by the audio thread of the owning unit. */
    const float* buildAutomationCurve (int numSamples, int sampleRate);

    //==============================================================================
    void setIconPath (const juce::Path& path);
    std::unique_ptr<juce::Drawable> getIcon() const;
    std::unique_ptr<juce::Drawable> getOnIcon() const;

    void handleAsyncUpdate() override;

    //==============================================================================
    juce::Array<float> curve;
    juce::Path iconPath, onIconPath;
    juce::FillType iconFill { juce::Colours::transparentBlack }, iconStrokeFill { juce::Colours::white };
    juce::FillType onIconFill { juce::Colours::transparentBlack }, onIconStrokeFill { juce::Colours::white };
    juce::Colour accentColour { juce::Colours::white };
    juce::String units;
    int beatMode = BeatQuantizations::none;
    int pitchScale = MusicalScales::off;
    bool integersOnly = false;
    QuantizeProperties pitchProps, unquantisedProps, beatProps;
    int activeType = QuantizeType::unquantised;
    juce::Array<Listener*, juce::DummyCriticalSection, listenerCapacity> listeners;
    SharedFloat value { 0.0f };
    bool realTimeEnabled = false;
    LinearRamp ramp;
    double rampSampleRate = 0.0;
    juce::Value gesture { juce::var (false) };
    juce::Value enabled { juce::var (true) };
    std::atomic<juce::uint32> lastChangeMs { 0 };
    /** Pending automation points, earliest first. Their storage is reserved at construction and
        never shrinks (the third argument), so adding and taking points allocates nothing. */
    juce::Array<RealTimeCurve, juce::CriticalSection, maxRealTimePoints> realTimePoints;

private:
    float quantizeBeat (float v) const noexcept;
    float quantizePitch (float v) const noexcept;
    void clampValueIntoCurrentRange();

    JUCE_DECLARE_WEAK_REFERENCEABLE (ParameterValueObject)
    JUCE_DECLARE_NON_COPYABLE (ParameterValueObject)
};
