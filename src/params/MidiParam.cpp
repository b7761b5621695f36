#include "params/MidiParam.h"
#include "params/SettingsValuesPass.h"

#include "params/HostStateLock.h"
#include "params/ParamClock.h"
#include "params/ParameterAutomator.h"
#include "params/RangeView.h"
#include "params/ParameterMotion.h"
#include "realtime/MessageThreadCheck.h"
#include "realtime/UiActivity.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <thread>
#include <limits>

bool DawSupportsSyncAutomation = false;

namespace
{
// Modulation offsets move over 50 ms so that stepped modulation sources do not click.
constexpr double modulationRampSeconds = 0.05;
// A host's value whose stored plain value lies further off than this share of the range has
// been snapped or limited, and the host is told. Nearer is only float rounding: the trip through
// a skewed range loses up to a few millionths of the normalised value near its centre.
constexpr float snapReportShare = 1.0e-5f;
// Relative slack below a whole number that integers-only values still count as that number.
constexpr float integerSnap = 1.0e-5f;
// Modulation amounts this small count as none.
constexpr float smallestModulation = 0.0001f;
// With asynchronous host gestures, a gesture ends this long after the last update...
constexpr juce::uint32 gestureQuietMs = 100;
// ...checked this often.
constexpr int gestureCheckMs = 10;

float clamp01 (float v) { return juce::jlimit (0.0f, 1.0f, v); }

/** Whether a parameter now reading `stored` keeps a value other than the `asked` a host set:
    compared as plain values, where rounding stays far below any snap, limit or step. */
bool storesOtherThan (const juce::NormalisableRange<float>& full, bool inverted, float stored, float asked)
{
    auto plain = [&] (float normalised) { return full.convertFrom0to1 (clamp01 (inverted ? 1.0f - normalised : normalised)); };
    return std::abs (plain (stored) - plain (asked)) > snapReportShare * std::abs (full.end - full.start);
}

/** The parameter a host is setting on this thread right now: the host knows that value already,
    so the parameter does not report it back. Such an echo is posted, and on a plug-in whose
    message thread is not the host's it could reach the host after a state the host loads next,
    which would then take the echoed value over the loaded one. */
thread_local const MidiParam* parameterSetByHost = nullptr;

/** Moves a modulation base, counting the modulations that start and end with the move. */
void exchangeModBase (std::atomic<float>& base, float next)
{
    const float previous = base.exchange (next);
    if (previous == MidiParam::noModulation && next != MidiParam::noModulation)
        ParameterMotion::started();
    else if (previous != MidiParam::noModulation && next == MidiParam::noModulation)
        ParameterMotion::stopped();
}

/** A normalised value as a value object takes it: the plain value it lands on once the current
    range, the quantiser and whole numbers have had their say, and that plain value's position on
    the full range. */
struct Landing
{
    float plain, normalised;
};

Landing landingOf (const ParameterValueObject& value, const RangeView& ranges, float x)
{
    const auto& full = ranges.full();
    float p = full.convertFrom0to1 (x);
    p = ParameterValueObject::legalValue (ranges.current(), p);
    p = value.quantizeValue (p);
    p = ParameterValueObject::legalValue (full, p);

    // A whole number sent through a skewed range comes back a hair below itself (3 as
    // 2.9999998): truncating that would lose a step, so such hairs count as the number.
    if (value.integersOnly)
        p = std::trunc (p + integerSnap * std::max (1.0f, std::abs (p)));

    return { p, full.convertTo0to1 (p) };
}

/** The plain value a value object stores for a landing (see updateValue). */
float storedPlain (const ParameterValueObject& value, const RangeView& ranges, const Landing& l)
{
    const auto& full = ranges.full();
    return value.integersOnly ? l.plain : ParameterValueObject::legalValue (full, full.convertFrom0to1 (clamp01 (l.normalised)));
}

juce::String hostIdFor (const juce::Identifier& learnerId)
{
    const auto id = learnerId.toString();
    return id.isNotEmpty() ? id : juce::String ("invalid");
}
} // namespace

//==============================================================================
/** A parameter's account of what it told its host across the host's state loads. */
struct HostReportAccount
{
    /** States the owning unit's host has handed over (see hostStateLoadBegins). */
    std::atomic<juce::uint32> hostLoads { 0 };
    /** Reports asked for (notifyHost), and how many of them have been told: by a report, or all
        at once by a load. */
    std::atomic<juce::uint32> reportsAsked { 0 }, reportsTold { 0 };
    /** Whether a host state load is under way, and when the latest one ended (ParamClock). */
    std::atomic<bool> loadUnderWay { false }, anyLoadEnded { false };
    std::atomic<juce::uint32> loadEndedMs { 0 };

    /** A set the host made near its latest load that may have crossed the host's re-read of the
        loaded values: the value kept (bits, above) and when it was taken (ParamClock, below), or
        noEcho. Told back once the host has left the parameter alone for a while (see
        MidiParam::setValue). */
    std::atomic<juce::uint64> echo { noEcho };
    static constexpr juce::uint64 noEcho = ~(juce::uint64) 0;

    static juce::uint32 bitsOf (float value) noexcept
    {
        juce::uint32 bits = 0;
        std::memcpy (&bits, &value, sizeof (bits));
        return bits;
    }

    /** The value the latest load told the host (bits), and whether the host's blocks have since
        handed that very value over last: a host that re-reads the values as its load ends keeps a
        set it had under way as marked for its next block, with the loaded value in its place. */
    std::atomic<juce::uint32> loadedBits { 0 };
    std::atomic<bool> blockShowedLoaded { false };

    /** Whether a block has moved the parameter since the latest load ended. Until one has, the host
        may still hold the loaded value it re-read in place of a set it had under way: JUCE's VST3
        wrapper hands a block's value on only when it differs from the unit's, so the block that
        handed the loaded value over in the set's place never shows, while the set itself comes
        through the host's controller as late as the host's busy message thread passes it on. A
        host's own set reaches the unit with its next block as well, so once a block has moved the
        parameter the host's record and the unit's have met. */
    std::atomic<bool> blockMovedSinceLoad { true };
    /** Whether a set has come through the host's controller since the latest load ended: the set
        under way as the host re-read is one, and the first to come that way; later ones are the
        host's own. */
    std::atomic<bool> controllerSetSinceLoad { true };

    /** Forgets the waiting echo if it holds `value`: the host has been told it, or holds it. */
    void dropEchoOf (float value) noexcept
    {
        auto waiting = echo.load();
        if (waiting != noEcho && (juce::uint32) (waiting >> 32) == bitsOf (value))
            echo.compare_exchange_strong (waiting, noEcho);
    }

    /** Starts the wait of the waiting echo over if it holds `value`: the host sends it still. */
    void restartEchoOf (float value, juce::uint32 nowMs) noexcept
    {
        auto waiting = echo.load();
        if (waiting != noEcho && (juce::uint32) (waiting >> 32) == bitsOf (value))
            echo.compare_exchange_strong (waiting, ((juce::uint64) bitsOf (value) << 32) | nowMs);
    }
};

namespace
{
/** How long after a host's state load a set the host made may still come through from before the
    host took the loaded values: JUCE's VST3 host passes its sets on at 60 Hz, and a loaded machine
    runs that timer late. Such sets are told back (see MidiParam::setValue). */
constexpr juce::uint32 hostLoadEchoWindowMs = MidiParam::hostLoadEchoWindowMs;
/** A set near a load is told back only once the host has made no other set of that parameter for
    this long: a host that goes on moving it (automation playing) holds its own value, and a report
    would be taken for an edit. Far longer than hosts leave between the sets of a running lane. */
constexpr juce::uint32 echoSettleMs = MidiParam::hostEchoSettleMs;
/** How long after a host's state load a set through its controller, with no block having moved the
    parameter since, may still be one the host made while it took the loaded values. */
constexpr juce::uint32 lateCrossingMs = MidiParam::hostLateCrossingMs;
/** How often a waiting echo is looked at on the message thread. */
constexpr int echoCheckMs = 25;

/** True while the unit loads a host's state and for hostLoadEchoWindowMs after. */
bool isNearAHostLoad (const HostReportAccount& account) noexcept
{
    if (account.loadUnderWay.load())
        return true;
    return account.anyLoadEnded.load() && ParamClock::nowMs() - account.loadEndedMs.load() < hostLoadEchoWindowMs;
}

/** Whether this process's host re-reads every value from the plug-in once a state load ends, so
    that a set it made before may reach the plug-in after its own record has taken the loaded value
    over it: JUCE's VST3 host does (its controller's values, re-read on the message thread, while
    its sets travel with the blocks and on a timer). An LV2 host learns the values from the
    plug-in's next blocks instead, in order with its sets, and ends where the plug-in does. Until a
    block has said which, a host is taken to re-read. */
std::atomic<bool> hostReReadsAfterLoads { true };

/** The thread the host runs the plug-in's blocks on: a set made on it came with a block, and
    shows what the host's own record held then; others come through the host's controller. */
std::atomic<juce::Thread::ThreadID> hostAudioThread { nullptr };

bool isOnHostAudioThread() noexcept
{
    return juce::Thread::getCurrentThreadId() == hostAudioThread.load();
}
} // namespace

/** Runs a callback on the message thread, coalescing repeated requests. The host notifier keeps
    its parameter's account, and looks after its waiting echo with a timer of its own. */
class MidiParam::Notifier : public juce::AsyncUpdater,
                            public HostReportAccount,
                            private juce::Timer
{
public:
    explicit Notifier (std::function<void()> cb, std::function<void()> echoCheckIn = {})
        : callback (std::move (cb)), echoCheck (std::move (echoCheckIn)) {}
    ~Notifier() override
    {
        stopTimer();
        cancelPendingUpdate();
    }
    void handleAsyncUpdate() override
    {
        // Started here, on the message thread: a set may arrive on the audio thread.
        if (echo.load() != noEcho && echoCheck && ! isTimerRunning())
            startTimer (echoCheckMs);
        callback();
    }

private:
    void timerCallback() override
    {
        echoCheck();
        if (echo.load() == noEcho)
            stopTimer();
    }

    std::function<void()> callback, echoCheck;
};

namespace
{
/** Each parameter's account, for the unit's load, which reaches its parameters from outside.
    Never read by the audio thread. The table lives in this module's static storage, so a host
    that unloads the module gets its memory back; a parameter held by a shared object may go
    after static destruction, and then finds the table gone and has nothing to remove. */
struct Accounts
{
    ~Accounts() { gone.store (true); }

    juce::CriticalSection lock;
    std::unordered_map<const MidiParam*, HostReportAccount*> byParam;

    // Trivially destructible, so still readable once the table itself is destroyed.
    static inline std::atomic<bool> gone { false };
};

Accounts& accounts()
{
    static Accounts table;
    return table;
}

/** Whether a host may now hand a report back outside its blocks (see followHostTransport). */
std::atomic<bool> hostHandsReportsBack { true };
} // namespace

//==============================================================================
MidiParam::MidiParam (juce::String name, juce::NormalisableRange<float> range)
    : juce::RangedAudioParameter (juce::ParameterID { name, versionHint }, name),
      pvo (new ParameterValueObject())
{
    makeNotifiers();

    setName (name);
    pvo->setQProps (QuantizeType::unquantised, range);
    setParam (pvo.get());
}

MidiParam::MidiParam (juce::String name, MidiParam& master)
    : juce::RangedAudioParameter (juce::ParameterID { name, versionHint }, name),
      pvo (new ParameterValueObject())
{
    makeNotifiers();

    if (name.isNotEmpty())
        setId (name);
    else
        learnerId = hostIdFor (master.learnerId);

    saveScope = master.saveScope;
    linkToParam (&master, true);
}

MidiParam::MidiParam (MidiParam& other)
    : MidiLearner(),
      juce::RangedAudioParameter (juce::ParameterID { hostIdFor (other.learnerId), versionHint }, other.getName (10)),
      ParameterValueObject::Listener(),
      juce::Value::Listener(),
      juce::Timer(),
      pvo (new ParameterValueObject())
{
    makeNotifiers();

    // The copy is stored under its source's id, as hosts know it. Older states and settings kept
    // it under the name it takes from its source; its record and its MIDI map are still found there.
    learnerId = other.learnerId;
    linkToParam (&other, true);
    const auto formerId = name.retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_");
    if (formerId.isNotEmpty())
        formerMapId = formerId;
}

void MidiParam::makeNotifiers()
{
    hostNotifier = std::make_unique<Notifier> ([this]
    {
        // While a host's state loads, the value is told once the load has ended (see HostStateLock).
        const juce::ScopedTryLock loading (hostStateLock());
        if (! loading.isLocked())
            return hostNotifier->triggerAsyncUpdate();
        // Nothing asked since the last report, or since the load told the host every value it
        // left: told again now, the loaded value would reach the host after a set it made right
        // after the load. (The notifier's turn may only have been asked for to start an echo's wait.)
        const auto asked = hostNotifier->reportsAsked.load();
        if (asked == hostNotifier->reportsTold.load())
            return;
        hostNotifier->reportsTold.store (asked);
        // Told with the count of loads: a host may hand the value back after a load (see setValue).
        const auto generation = hostNotifier->hostLoads.load();
        const auto value = getValue();
        lastToldAtMs.store (ParamClock::nowMs());
        lastTold.store (((juce::uint64) HostReportAccount::bitsOf (value) << 32) | generation);
        hostNotifier->dropEchoOf (value);
        sendValueChangedMessageToListeners (value);
    },
    [this]
    {
        // A set near a load that the host has left standing: told back, unless the unit moved on
        // meanwhile (it tells that itself) or the host has been told since.
        auto& account = *hostNotifier;
        auto waiting = account.echo.load();
        if (waiting == HostReportAccount::noEcho || ParamClock::nowMs() - (juce::uint32) waiting < echoSettleMs)
            return;
        if (account.echo.compare_exchange_strong (waiting, HostReportAccount::noEcho)
            && (juce::uint32) (waiting >> 32) == HostReportAccount::bitsOf (getValue()))
            notifyHost();
    });
    stateNotifier = std::make_unique<Notifier> ([this] { storeParamStateValue(); });

    auto& table = accounts();
    const juce::ScopedLock registering (table.lock);
    table.byParam[this] = hostNotifier.get();
}

MidiParam::~MidiParam()
{
    if (! Accounts::gone.load())
    {
        auto& table = accounts();
        const juce::ScopedLock registering (table.lock);
        table.byParam.erase (this);
    }
    stopTimer();
    hostNotifier.reset();
    stateNotifier.reset();
    leaveValueObject();
    publishedAutomator.store (nullptr, std::memory_order_release);
    automator.reset();
    exchangeModBase (modBase, noModulation);
    masterReference.clear();
}

//==============================================================================
float MidiParam::unmirroredValue() const
{
    if (auto* a = getPublishedAutomator(); a != nullptr && a->isAutomating())
        return a->baseValue.load();

    const auto base = modBase.load();
    if (base != noModulation)
        return base;

    const RangeView ranges (*pvo);
    return ranges.full().convertTo0to1 (pvo->value);
}

float MidiParam::getValue() const
{
    const auto v = unmirroredValue();
    return invertedFlag ? 1.0f - v : v;
}

bool MidiParam::isStaleReportComingBack (float hostValue) noexcept
{
    const auto told = lastTold.exchange (toldNothing);
    if (told == toldNothing || ! hostHandsReportsBack.load() || (juce::uint32) told == hostNotifier->hostLoads.load()
        || ParamClock::nowMs() - lastToldAtMs.load() > reportAnswerWindowMs)
        return false;
    const auto bits = (juce::uint32) (told >> 32);
    float value = 0.0f;
    std::memcpy (&value, &bits, sizeof (value));
    return value == hostValue;
}

void MidiParam::setValue (float newValue)
{
    // A host hands a value reported to it back as a set (a VST3 host's controller passes the
    // report on to the processor). One told before the latest state load may arrive after it and
    // would overwrite the loaded value: it is dropped. Nothing is told: the host holds the loaded
    // value, and a report now could undo a set the host makes next. A host that sets that value
    // itself hands it over with its next block as well, and finds the report used up then.
    if (isStaleReportComingBack (newValue))
        return;

    if (! std::isfinite (newValue))
        return;
    auto& account = *hostNotifier;
    const bool fromBlock = isOnHostAudioThread();
    if (newValue == getValue())
    {
        if (fromBlock)
            account.blockShowedLoaded.store (account.anyLoadEnded.load() && ! account.loadUnderWay.load()
                                             && HostReportAccount::bitsOf (newValue) == account.loadedBits.load());
        // The host sends the value the unit holds: once the window after its load has passed, it
        // holds that value itself, and a set of it waiting to be told back need not be.
        if (! isNearAHostLoad (account))
            account.dropEchoOf (newValue);
        // A block that hands the same value over again shows a host still sending it (a lane
        // holding a step, played late on a loaded machine): it is not left standing yet.
        else if (fromBlock)
            account.restartEchoOf (newValue, ParamClock::nowMs());
        return;
    }

    float kept = 0.0f;
    {
        const juce::ScopedValueSetter<const MidiParam*> byHost (parameterSetByHost, this);
        kept = takeValue (newValue, false, 0.0);
    }

    // A value this parameter snaps or limits (a button, an integer) is stored differently from
    // what the host set: tell the host, or it keeps showing and saving a value the unit never had.
    // Mere rounding is not told: the host holds that value already, and a report posted now may
    // reach a host that does not run this unit's message thread only after a state it loads next,
    // which it would then overwrite. Judged by what this set stored, not by what the parameter
    // reads now: a VST3 host with its transport standing sets from its blocks and its controller
    // at once, and a set of its own landing meanwhile is no value the unit kept otherwise.
    bool keptOtherValue = false;
    if (isRegistered() && std::isfinite (kept))
    {
        const RangeView ranges (*pvo);
        keptOtherValue = storesOtherThan (ranges.full(), invertedFlag, kept, newValue);
    }

    // A block hands over the host's own record as it stood: not the loaded value any more.
    if (fromBlock)
    {
        account.blockShowedLoaded.store (false);
        account.blockMovedSinceLoad.store (true);
    }
    if (keptOtherValue)
    {
        notifyHost();
        return;
    }
    if (! isRegistered())
        return;

    // A set the host made while it took a loaded state may reach the plug-in after the host has
    // re-read the loaded value into its own record (JUCE's VST3 host hands its sets over on a
    // timer and with its blocks, and re-reads every value as a load ends): the plug-in would keep
    // the set and the host show the loaded value. Such a set is told back once the host has left
    // the parameter alone for a while, so the host ends where the plug-in does: one near a load,
    // and one through the host's controller after the host's blocks handed the loaded value over
    // in its place, or, up to hostLateCrossingMs after the load, the first through the controller
    // before any block has moved the parameter since (the wrapper keeps such a block from
    // showing; a host whose message thread is busy passes the set on late). A host that goes on
    // setting it (automation playing) holds its own value: its next set takes the place of the one
    // waiting, and one after the window drops it. Hosts that do not re-read are never told what
    // they set.
    const bool firstThroughController = ! fromBlock && ! account.controllerSetSinceLoad.exchange (true);
    const bool throughControllerUnmovedSinceLoad = firstThroughController && ! account.blockMovedSinceLoad.load()
                                                   && ParamClock::nowMs() - account.loadEndedMs.load() < lateCrossingMs;
    const bool mayHaveCrossedTheReRead = hostReReadsAfterLoads.load()
                                         && (isNearAHostLoad (account)
                                             || (! fromBlock && account.blockShowedLoaded.exchange (false))
                                             || throughControllerUnmovedSinceLoad);
    if (! mayHaveCrossedTheReRead)
    {
        account.echo.store (HostReportAccount::noEcho);
        return;
    }
    account.echo.store (((juce::uint64) HostReportAccount::bitsOf (getValue()) << 32) | ParamClock::nowMs());
    // The notifier's turn on the message thread starts the wait (nothing is told by it alone).
    hostNotifier->triggerAsyncUpdate();
}

void MidiParam::updateValue (float v, bool notify, double sampleTime)
{
    takeValue (v, notify, sampleTime);
}

float MidiParam::takeValue (float v, bool notify, double sampleTime)
{
    if (! std::isfinite (v) || ! std::isfinite (sampleTime))
        return std::numeric_limits<float>::quiet_NaN();

    // A control that moves shows it at the editor's full frame rate.
    UiActivity::note();

    // One clock read stamps both this control and its value.
    const auto nowMs = ParamClock::nowMs();
    lastChangeMs.store (nowMs, std::memory_order_relaxed);

    auto* automatorNow = getPublishedAutomator();
    const bool automating = automatorNow != nullptr && automatorNow->isAutomating();
    const bool modulating = ! automating && modBase.load() != noModulation;

    float n = 0.0f, c = 0.0f;
    {
        // Another thread may re-range the control meanwhile; the view is let go before anyone
        // hears of the change, since a reaction may re-range this very value.
        const RangeView ranges (*pvo);
        const auto landing = landingOf (*pvo, ranges, invertedFlag ? 1.0f - v : v);
        n = landing.normalised;
        if (! automating && ! modulating)
            c = storedPlain (*pvo, ranges, landing);
    }

    if (automating)
    {
        automatorNow->baseValue.store (n);
    }
    else if (modulating)
    {
        exchangeModBase (modBase, n);
    }
    else
    {
        pvo->storeAndNotify (c, nowMs);

        if (pvo->realTimeEnabled)
            pvo->addRealTimePoint (c, (float) sampleTime);
    }

    // The record tree is not for the audio thread: off the message thread it is brought up
    // to date one message-loop turn later.
    if (isMessageThread())
        storeParamStateValue();
    else
        stateNotifier->triggerAsyncUpdate();

    if (notify)
    {
        if (! isAutomating())
            notifyHost();

        sendChangeMessage();
    }
    return invertedFlag ? 1.0f - n : n;
}

void MidiParam::setParamValue (float plainValue)
{
    if (! std::isfinite (plainValue) || pvo->value == plainValue)
        return;

    float n = 0.0f;
    {
        const RangeView ranges (*pvo);
        n = ranges.full().convertTo0to1 (plainValue);
    }
    updateValue (invertedFlag ? 1.0f - n : n, true, 0.0);
}

float MidiParam::getAutomationBaseValue() const
{
    auto* a = getPublishedAutomator();
    return a != nullptr && a->isAutomating() ? a->baseValue.load() : getValue();
}

void MidiParam::storeParamStateValue()
{
    // Made once: a name made from text is looked up in JUCE's string pool, under its lock, each time.
    static const juce::Identifier valueId ("value");
    const juce::ScopedLock sl (stateLock);
    paramState.setProperty (valueId, (double) getValue(), nullptr);
}

juce::ValueTree MidiParam::getParamState() const
{
    const juce::ScopedLock sl (stateLock);
    return paramState.createCopy();
}

//==============================================================================
juce::String MidiParam::getName (int) const
{
    return displayName.isEmpty() ? juce::String ("none") : displayName;
}

juce::String MidiParam::getLabel() const
{
    return pvo->units;
}

namespace
{
const QuantizeProperties& defaultProps (const ParameterValueObject& v)
{
    if (v.beatMode != BeatQuantizations::none)
        return v.beatProps;

    if (v.pitchScale == MusicalScales::off)
        return v.unquantisedProps;

    return v.pitchProps;
}
} // namespace

float MidiParam::getDefaultValue() const
{
    // Told as the value a reset lands on: a quantised or whole-number control never stands at a
    // stored default between its steps, and a host that compares its default with the value it
    // reads back would otherwise see a control that never reaches its default.
    const float d = getNormalisedDefault();
    const RangeView ranges (*pvo);
    const auto landing = landingOf (*pvo, ranges, invertedFlag ? 1.0f - d : d);
    const float n = clamp01 (ranges.full().convertTo0to1 (storedPlain (*pvo, ranges, landing)));
    return std::isfinite (n) ? (invertedFlag ? 1.0f - n : n) : d;
}

float MidiParam::getNormalisedDefault() const
{
    const float n = defaultProps (*pvo).defaultValue;
    return std::isfinite (n) ? clamp01 (n) : 0.0f;
}

const juce::NormalisableRange<float>& MidiParam::getNormalisableRange() const
{
    return pvo->getFullRange();
}

juce::String MidiParam::getText (float normalised, int) const
{
    const auto plain = pvo->getFullRange().convertFrom0to1 (normalised);
    char text[32];
    std::snprintf (text, sizeof (text), "%g", (double) plain);
    return text;
}

juce::String MidiParam::getCurrentValueAsText() const
{
    return juce::String (pvo->value, 2);
}

float MidiParam::getValueForText (const juce::String& text) const
{
    auto plain = (float) text.trimStart().getDoubleValue();
    if (! std::isfinite (plain))
        plain = 0.0f;

    return pvo->getFullRange().convertTo0to1 (plain);
}

bool MidiParam::isBoolean() const
{
    const auto& full = pvo->getFullRange();
    return full.start == 0.0f && full.end == 1.0f && pvo->integersOnly;
}

int MidiParam::getMidiValue()
{
    return (int) (127.0f * pvo->getFullRange().convertTo0to1 (pvo->value));
}

//==============================================================================
void MidiParam::onMidiMatched (float v, double sampleTime)
{
    if (buttonMode == 1)
    {
        if (v == 0.0f)
            return;

        v = pvo->value < 0.5f ? 1.0f : 0.0f;
    }
    else if (buttonMode == 2 && v == 0.0f)
    {
        for (auto* m : mappings)
            if (m->lastReceivedValue == 1.0f)
                return;
    }

    startGesture();
    updateValue (v, true, sampleTime);
    endGesture();
}

void MidiParam::startGesture()
{
    if ((bool) pvo->gesture.getValue())
        return;

    if (! DawSupportsSyncAutomation && isRegistered())
        beginChangeGesture();

    pvo->gesture = true;
}

void MidiParam::endGesture()
{
    if (! (bool) pvo->gesture.getValue())
        return;

    if (! DawSupportsSyncAutomation && isRegistered())
        endChangeGesture();

    pvo->gesture = false;
}

bool MidiParam::isEnabled() const
{
    return (bool) pvo->enabled.getValue() || (bool) pvo->gesture.getValue();
}

void MidiParam::setEnabled (bool shouldBeEnabled)
{
    pvo->enabled = shouldBeEnabled;
    sendChangeMessage();
}

void MidiParam::valueChanged (juce::Value& changed)
{
    if (changed.refersToSameSourceAs (pvo->gesture))
    {
        if (! isRegistered() || ! DawSupportsSyncAutomation)
            return;

        juce::WeakReference<MidiParam> weakThis (this);
        juce::MessageManager::callAsync ([weakThis]
        {
            auto* self = weakThis.get();
            if (self == nullptr)
                return;

            if ((bool) self->pvo->gesture.getValue())
                self->beginChangeGesture();
            else
                self->startTimer (gestureCheckMs);
        });
    }
    else if (changed.refersToSameSourceAs (pvo->enabled))
    {
        sendChangeMessage();
    }
}

void MidiParam::timerCallback()
{
    if (ParamClock::nowMs() - lastChangeMs.load() >= gestureQuietMs)
    {
        endChangeGesture();
        stopTimer();
    }
}

//==============================================================================
void MidiParam::linkToParam (MidiParam* other, bool takeName, bool)
{
    if (other == this)
    {
        sendChangeMessage();
        return;
    }

    if (other != nullptr)
    {
        displayFormat = other->displayFormat;
        if (takeName)
            setName (other->getName (10));
        setParam (other->pvo.get());
    }
    else
    {
        setParam (nullptr);
        setName ("none");
    }

    sendChangeMessage();
}

void MidiParam::leaveValueObject()
{
    if (pvo == nullptr)
        return;

    pvo->remove_PVO_Listener (this);
    pvo->gesture.removeListener (this);
    pvo->enabled.removeListener (this);
}

void MidiParam::setParam (ParameterValueObject* newValue, bool)
{
    ParameterValueObject::Ptr next (newValue != nullptr ? newValue : new ParameterValueObject());

    leaveValueObject();
    pvo = next;

    pvo->add_PVO_Listener (this);
    pvo->gesture.addListener (this);
    pvo->enabled.addListener (this);

    sendChangeMessage();
}

void MidiParam::setUnits (juce::String newUnits)
{
    if (pvo->units == newUnits || (newUnits == "meas" && ! pvo->beatProps.isAvailable))
        return;

    pvo->setUnits (newUnits);
}

void MidiParam::setQProps (QuantizeType type, juce::NormalisableRange<float> range, int keySelectable, bool)
{
    pvo->setQProps (type, range, keySelectable);
}

void MidiParam::setQKey (int key)
{
    pvo->pitchProps.key = juce::jlimit (0, 11, key);
}

void MidiParam::setRange (float min, float max)
{
    if (! std::isfinite (min) || ! std::isfinite (max) || ! (min < max))
        return;

    auto& props = pvo->getActiveProps();

    if (props.currentRange.start == min && props.currentRange.end == max)
        return;

    // Threads moving the control meanwhile keep converting through the bounds as they were.
    RangeView::rerange (*pvo, [&] {
        auto& full = props.fullRange;
        if ((full.start == 0.0f && full.end == 1.0f) || min < full.start || max > full.end)
        {
            full.start = min;
            full.end = max;
        }

        props.currentRange.start = min;
        props.currentRange.end = max;
    });

    pvo->storeAndNotify (juce::jlimit (min, max, pvo->value.load()));
    sendChangeMessage();
}

//==============================================================================
void MidiParam::setMod (float amount)
{
    if (! std::isfinite (amount) || amount < smallestModulation)
        amount = 0.0f;

    modEnding = false;

    if (modBase.load() == noModulation)
    {
        exchangeModBase (modBase, unmirroredValue());
        modOffset.jumpTo (amount * modDepth);
    }
    else
    {
        modOffset.setLength ((int) std::floor (sharedData->getSampleRate() * modulationRampSeconds));
        modOffset.setTarget (amount * modDepth);
    }

    applyModulatedValue();
    sendChangeMessage();
}

void MidiParam::applyModulatedValue()
{
    float c = 0.0f;
    {
        const RangeView ranges (*pvo);
        c = ParameterValueObject::legalValue (ranges.full(), ranges.full().convertFrom0to1 (clamp01 (modBase.load() + modOffset.current)));
    }
    pvo->storeAndNotify (c);

    if (pvo->realTimeEnabled)
        pvo->addRealTimePoint (c, 0.0f);
}

void MidiParam::endMod (bool smooth)
{
    const auto base = modBase.load();
    if (base == noModulation)
        return;

    float c = 0.0f;
    {
        const RangeView ranges (*pvo);
        c = ParameterValueObject::legalValue (ranges.full(), ranges.full().convertFrom0to1 (base));
    }
    pvo->storeAndNotify (c);

    if (pvo->realTimeEnabled)
        pvo->addRealTimePoint (c, 0.0f);

    modEnding = true;

    if (smooth)
    {
        modOffset.setTarget (0.0f);
    }
    else
    {
        exchangeModBase (modBase, noModulation);
        modOffset.jumpTo (0.0f);
    }

    sendChangeMessage();
}

bool MidiParam::advanceModulation (int numSamples)
{
    if (modBase.load() == noModulation)
        return false;

    modOffset.skip (numSamples);
    applyModulatedValue();

    if (modEnding && ! modOffset.isRamping())
        exchangeModBase (modBase, noModulation);

    return true;
}

void MidiParam::advanceAutomation (int numSamples, double bpm)
{
    if (auto* a = getPublishedAutomator(); a != nullptr && a->isAutomating())
        a->processBlock (numSamples, bpm);
}

//==============================================================================
ParameterAutomator& MidiParam::getOrCreateAutomator()
{
    if (automator == nullptr)
    {
        automator = std::make_unique<ParameterAutomator> (this);
        publishedAutomator.store (automator.get(), std::memory_order_release);
    }
    return *automator;
}

bool MidiParam::isAutomating() const noexcept
{
    auto* a = getPublishedAutomator();
    return a != nullptr && a->isAutomating();
}

void MidiParam::notifyHost()
{
    hostNotifier->reportsAsked.fetch_add (1);
    hostNotifier->triggerAsyncUpdate();
}

//==============================================================================
namespace
{
template <typename Use>
void withAccount (const MidiParam& param, Use&& use)
{
    if (Accounts::gone.load())
        return;
    auto& table = accounts();
    const juce::ScopedLock registered (table.lock);
    if (const auto found = table.byParam.find (&param); found != table.byParam.end())
        use (*found->second);
}
} // namespace

void hostStateLoadBegins (MidiParam& param)
{
    withAccount (param, [] (HostReportAccount& account)
    {
        account.hostLoads.fetch_add (1);
        account.loadUnderWay.store (true);
        // The load tells the host the value it leaves: a set waiting to be told is outdated.
        account.echo.store (HostReportAccount::noEcho);
    });
}

void tellHostLoadedValue (MidiParam& param)
{
    // Read before the value: a change asked to be told after this read is told later, as its own.
    withAccount (param, [&param] (HostReportAccount& account)
    {
        account.reportsTold.store (account.reportsAsked.load());
        account.echo.store (HostReportAccount::noEcho);
        account.blockShowedLoaded.store (false);
        account.blockMovedSinceLoad.store (false);
        account.controllerSetSinceLoad.store (false);
        account.loadedBits.store (HostReportAccount::bitsOf (param.getValue()));
        account.loadEndedMs.store (ParamClock::nowMs());
        account.anyLoadEnded.store (true);
        account.loadUnderWay.store (false);
    });
    param.sendValueChangedMessageToListeners (param.getValue());
}

void followHostTransport (const juce::AudioProcessor& unit) noexcept
{
    bool rolling = false;
    if (auto* head = unit.getPlayHead())
        if (const auto position = head->getPosition())
            rolling = position->getIsPlaying();
    const bool vst3 = unit.wrapperType == juce::AudioProcessor::wrapperType_VST3;
    hostHandsReportsBack.store (vst3 && ! rolling);
    hostReReadsAfterLoads.store (vst3);
    hostAudioThread.store (juce::Thread::getCurrentThreadId());
}

void MidiParam::setChangeReactor (juce::AudioProcessorParameter::Listener* reactor) noexcept
{
    changeReactor.store (reactor);
    if (reactor != nullptr)
        return;
    while (reactionsUnderWay.load() != 0)
        std::this_thread::yield();
}

void MidiParam::PVO_Changed (ParameterValueObject& changed)
{
    if (&changed != pvo.get())
        return;

    // Counted before the reactor is read, so that setChangeReactor (nullptr) sees this one.
    reactionsUnderWay.fetch_add (1);
    if (auto* reactor = changeReactor.load())
        reactor->parameterValueChanged (getParameterIndex(), getValue());
    reactionsUnderWay.fetch_sub (1);

    if (isRegistered() && parameterSetByHost != this)
        notifyHost();

    sendChangeMessage();
}

juce::Identifier MidiParam::recordId() const
{
    return learnerId.isValid() && learnerId.toString().isNotEmpty() ? learnerId : juce::Identifier ("invalid");
}

//==============================================================================
namespace
{
/** A parameter's record in tree: under its id, or failing that under its former id. Linked copies
    were once stored under their source's display name, and older states still hold records so named. */
juce::ValueTree recordIn (const juce::ValueTree& tree, const juce::Identifier& id, const juce::Identifier& formerId)
{
    auto record = tree.getChildWithName (id);
    if (record.isValid() || ! formerId.isValid() || formerId == id)
        return record;
    return tree.getChildWithName (formerId);
}

/** Every save writes a parameter's settings record under its present id, so a file without one
    was written before the parameter took it, and its record (map, inversion, kept scene) stands
    under the former id: settings/<former>/<former>/midiMap. It is copied over, not moved, so that
    an older release reading the file later still finds its own record. */
void adoptFormerSettings (juce::ValueTree& settings, const juce::Identifier& id, const juce::Identifier& formerId)
{
    if (! formerId.isValid() || formerId == id || settings.getChildWithName (id).isValid())
        return;

    const auto former = settings.getChildWithName (formerId);
    if (! former.isValid())
        return;

    juce::ValueTree adopted (id);
    adopted.copyPropertiesFrom (former, nullptr);
    for (const auto& child : former)
    {
        if (child.getType() == formerId)
        {
            juce::ValueTree inner (id);
            inner.copyPropertiesAndChildrenFrom (child, nullptr);
            adopted.appendChild (inner, nullptr);
        }
        else
        {
            adopted.appendChild (child.createCopy(), nullptr);
        }
    }
    settings.appendChild (adopted, nullptr);
}

const juce::Identifier automatorId { "Automator" };

struct RangeKeys
{
    const char* min;
    const char* max;
};

constexpr RangeKeys unquantisedKeys { "UnQ_Prop_CurrentRange_min", "UnQ_Prop_CurrentRange_max" };
constexpr RangeKeys beatKeys { "Beat_Prop_CurrentRange_min", "Beat_Prop_CurrentRange_max" };
constexpr RangeKeys pitchKeys { "Pitch_Prop_CurrentRange_min", "Pitch_Prop_CurrentRange_max" };

float readFinite (const juce::ValueTree& tree, const char* key, float fallback)
{
    const auto v = (float) (double) tree.getProperty (key, (double) fallback);
    return std::isfinite (v) ? v : fallback;
}

/** Reads a stored current range; a stored range that is empty or invertedFlag falls back to the full range. */
void readCurrentRange (const juce::ValueTree& record, const RangeKeys& keys, ParameterValueObject& value,
                       QuantizeProperties& props, bool limitToFull)
{
    auto& full = props.fullRange;
    float start = readFinite (record, keys.min, full.start);
    float end = readFinite (record, keys.max, full.end);

    if (limitToFull)
    {
        start = std::max (start, full.start);
        end = std::min (end, full.end);
    }

    if (! (start < end))
    {
        start = full.start;
        end = full.end;
    }

    // A scene usually holds the bounds the parameter has already: leave them untouched then.
    if (props.currentRange.start == start && props.currentRange.end == end)
        return;
    RangeView::rerange (value, [&] {
        props.currentRange.start = start;
        props.currentRange.end = end;
    });
}
} // namespace

void MidiParam::saveScene (juce::ValueTree tree)
{
    // A pass that only notes values leaves a running modulation as it is.
    if (! SettingsValuesPass::isRunning())
        endMod (true);

    auto record = tree.getOrCreateChildWithName (recordId(), nullptr);
    auto& v = *pvo;

    record.setProperty (unquantisedKeys.min, (double) v.unquantisedProps.currentRange.start, nullptr);
    record.setProperty (unquantisedKeys.max, (double) v.unquantisedProps.currentRange.end, nullptr);
    record.setProperty (beatKeys.min, (double) v.beatProps.currentRange.start, nullptr);
    record.setProperty (beatKeys.max, (double) v.beatProps.currentRange.end, nullptr);
    record.setProperty (pitchKeys.min, (double) v.pitchProps.currentRange.start, nullptr);
    record.setProperty (pitchKeys.max, (double) v.pitchProps.currentRange.end, nullptr);
    record.setProperty ("units", v.units, nullptr);
    record.setProperty ("QIndex", v.beatMode, nullptr);
    record.setProperty ("pitch_QIndex", v.pitchScale, nullptr);
    record.setProperty ("value", isAutomating() ? (double) automator->baseValue.load() : (double) v.value, nullptr);

    if (isAutomating())
        automator->saveTo (record.getOrCreateChildWithName (automatorId, nullptr));
    else if (auto old = record.getChildWithName (automatorId); old.isValid())
        record.removeChild (old, nullptr);
}

bool MidiParam::loadSceneValue (const juce::ValueTree& tree)
{
    const auto record = recordIn (tree, recordId(), formerMapId);
    const auto stored = (float) (double) record.getProperty ("value", std::numeric_limits<double>::quiet_NaN());
    if (! std::isfinite (stored) || isAutomating())
        return false;

    const auto& current = pvo->getCurrentRange();
    pvo->storeAndNotify (juce::jlimit (current.start, current.end, stored));
    // Nobody pressed it: a hold timed from now would count as a press.
    lastChangeMs = neverChanged;
    return true;
}

void MidiParam::loadScene (juce::ValueTree tree)
{
    endMod (false);
    modDepth = 0.0f;
    sendChangeMessage();

    if (isMetaParameter() || juce::Thread::currentThreadShouldExit())
        return;

    // A load only reads the tree it is given (a unit's own tree, which other threads tell their
    // changes to): an absent record is read as an empty one, never added there.
    auto record = recordIn (tree, recordId(), formerMapId);
    if (! record.isValid())
        record = juce::ValueTree (recordId());
    const float hostValueBefore = getValue();

    {
        const juce::ScopedLock sl (stateLock);
        paramState = record.createCopy();
    }

    if (! record.hasProperty ("value"))
    {
        updateValue (getNormalisedDefault(), true, 0.0);
        if (automator != nullptr)
            automator->setAutomating (false);
        return;
    }

    pvo->enabled = true;
    sendChangeMessage();

    if (juce::Thread::currentThreadShouldExit())
        return;

    auto& v = *pvo;

    if (saveScope != 2)
    {
        readCurrentRange (record, unquantisedKeys, v, v.unquantisedProps, true);
        readCurrentRange (record, beatKeys, v, v.beatProps, false);
        readCurrentRange (record, pitchKeys, v, v.pitchProps, false);

        int q = record.getProperty ("QIndex", 0);
        const int s = record.getProperty ("pitch_QIndex", (int) MusicalScales::off);

        // Mix and percentage controls never come back beat-quantised.
        if (v.units == "%" || getName (10).containsIgnoreCase ("Mix"))
            q = BeatQuantizations::none;

        if (v.beatProps.isAvailable && q != v.beatMode)
            v.setBeatQuant (q);

        if (v.pitchProps.isAvailable && s != v.pitchScale)
            v.setPitchQuant (s);

        const auto storedUnits = record.getProperty ("units", v.units).toString();
        if (storedUnits != v.units)
            setUnits (storedUnits);
    }

    if (auto automatorRecord = record.getChildWithName (automatorId); automatorRecord.isValid())
        getOrCreateAutomator().loadFrom (automatorRecord);
    else if (automator != nullptr)
        automator->setAutomating (false);

    const auto stored = (float) (double) record.getProperty ("value", (double) getValue());

    // A stored value is trusted no further than the range: units index arrays with some of them.
    if (std::isfinite (stored))
    {
        if (isAutomating())
        {
            automator->baseValue.store (clamp01 (stored));
        }
        else
        {
            const auto& current = v.getCurrentRange();
            v.storeAndNotify (juce::jlimit (current.start, current.end, stored));
        }
    }

    // Only a value the host sees move is announced: units react to their parameters' host
    // notifications, and a load that changed nothing must not set those reactions off.
    if (getValue() != hostValueBefore)
        notifyHost();
    sendChangeMessage();
}

void MidiParam::saveSettings (juce::ValueTree settings)
{
    auto child = settings.getOrCreateChildWithName (recordId(), nullptr);
    child.setProperty ("inverted", invertedFlag.load(), nullptr);

    if (saveScope == 1 || saveScope == 2)
        saveScene (child);

    // A map learned before this record was ever read lives in the learner's own tree until now.
    if (! SettingsValuesPass::isRunning())
        saveMap (child);
}

void MidiParam::loadSettings (juce::ValueTree settings, bool withSessionValue)
{
    adoptFormerSettings (settings, recordId(), formerMapId);
    auto child = settings.getOrCreateChildWithName (recordId(), nullptr);
    loadMap (child);
    invertedFlag = (bool) child.getProperty ("inverted", false);

    if ((saveScope == 2 || (saveScope == 1 && withSessionValue)) && valueFromSettings)
        loadScene (child);
}
