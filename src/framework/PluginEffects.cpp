#include "framework/PluginEffects.h"

#include "framework/EffectHost.h"
#include "framework/InternalEffectRegistry.h"
#include "framework/InternalPlugin.h"
#include "framework/MessageThreadLock.h"
#include "framework/PluginIdentity.h"
#include "framework/PluginWindow.h"
#include "ui/editor/DisplayWindow.h"
#include "realtime/MessageThreadCheck.h"

namespace
{
const juce::String nativeCategory { "Native" };
/** Channels of a chain's blocks the slot's work buffer is sized for ahead of the audio thread. */
constexpr int maxBlockChannels = 8;

/** Gives a parameter a new plain range: both the full and the current range of the set in force. */
void setPlainRange (MidiParam& p, float start, float end)
{
    auto& props = p.pvo->getActiveProps();
    props.fullRange = juce::NormalisableRange<float> (start, end);
    props.currentRange = juce::NormalisableRange<float> (start, end);
    p.setRange (start, end);
}

/** Sets a normalised value with notification unless the parameter already reads it. */
void setNormalised (MidiParam& p, float value)
{
    if (p.getValue() != value)
        p.updateValue (value, true, 0.0);
}

bool isNumericText (const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly ("0123456789.-");
}

juce::PluginDescription describe (juce::AudioPluginInstance* instance)
{
    juce::PluginDescription d;
    if (instance != nullptr)
        instance->fillInPluginDescription (d);
    return d;
}

juce::AudioProcessor::BusesLayout stereoLayout (bool withInput)
{
    juce::AudioProcessor::BusesLayout layout;
    if (withInput)
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    return layout;
}

/** How long a slot's state refresh waits for the audio thread to leave the slot; one block of
    the slot is far shorter, so only a stalled instance makes it give up (and retry). */
constexpr int processLockWaitMs = 200;
/** Delay before a state refresh that found the slot busy tries again. */
constexpr int refreshRetryMs = 20;

/** Takes the lock as soon as its holder lets go, giving up after timeoutMs. */
bool enterWithin (juce::CriticalSection& lock, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! lock.tryEnter())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        juce::Thread::yield();
    }
    return true;
}

/** Leaves a lock entered by enterWithin when the scope ends. */
struct ExitOnReturn
{
    juce::CriticalSection& lock;
    ~ExitOnReturn() { lock.exit(); }
};

/** Channels the slot's work buffer needs for an instance: never fewer than a stereo pair. */
int channelsNeededBy (const juce::AudioPluginInstance& instance)
{
    return juce::jmax (2, instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
}

/** Set on the audio thread while a slot's instance runs its block: a plug-in may report a change
    from inside it (JUCE's LV2 hosting sets the latency a plug-in's port shows after every run),
    and nothing done for such a report there may allocate, lock or post. */
thread_local bool insideSlotBlock = false;

struct InsideSlotBlock
{
    InsideSlotBlock() noexcept { insideSlotBlock = true; }
    ~InsideSlotBlock() { insideSlotBlock = false; }
};
} // namespace

void makeFullPercentControl (MidiParam& param, const juce::String& displayName)
{
    param.setName (displayName);
    param.setRange (0.0f, 100.0f);
    param.setUnits ("%");
    param.pvo->getActiveProps().defaultValue = 1.0f;
    param.pvo->storeAndNotify (100.0f);
}

//==============================================================================
PluginEffect::PluginEffect (EffectsHost* owner)
    : host (owner),
      enabledParam ("enabled", { 0.0f, 1.0f }),
      mixParam ("Mix", { 0.0f, 1.0f }),
      liveParam ("Live", { 0.0f, 1.0f })
{
    wetRamp.setLength (wetRampLength);

    makeFullPercentControl (mixParam, "Mix");

    liveParam.setName ("Live");
    liveParam.buttonMode = 1;
    liveParam.pvo->accentColour = juce::Colours::lightblue;

    for (int i = 0; i < numLinkableParams; ++i)
    {
        auto* p = new MidiParam ("plugEffectParam" + juce::String (i), { 0.0f, 1.0f });
        p->setName ("p" + juce::String (i));
        addParam (p);
        p->addChangeListener (this);
    }

    // The effect may be made away from the message thread, which then delivers change messages
    // meanwhile: it listens before its enabled control sends any, and that control is set up last,
    // when every part its reaction reaches is in place.
    enabledParam.addChangeListener (this);
    liveParam.addChangeListener (this);

    enabledParam.setName ("enabled");
    enabledParam.buttonMode = 1;
    enabledParam.pvo->accentColour = juce::Colours::gold.withAlpha ((juce::uint8) 0x80);
    enabledParam.pvo->getActiveProps().defaultValue = 1.0f;
    // Made at 0, then put to 1 on the value object directly: listeners hear it, hosts do not.
    enabledParam.pvo->storeAndNotify (1.0f);
    enabledParam.setEnabled (true);
}

PluginEffect::~PluginEffect()
{
    enabledParam.removeChangeListener (this);
    liveParam.removeChangeListener (this);
    for (int i = 0; i < getNumParams(); ++i)
        if (auto* p = getControlParameter (i))
            p->removeChangeListener (this);

    if (instance != nullptr)
    {
        instance->removeListener (this);
        // Its window goes before it, also when a host tears the unit down on a thread of its own
        // (the unit parks the message thread for that): a window left open would show and
        // delete the editor of an instance that has gone.
        if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->currentThreadHasLockedMessageManager())
            PluginWindow::closeWindowsFor (instance.get());
        {
            const juce::ScopedLock callbackLock (instance->getCallbackLock());
            instance->suspendProcessing (true);
        }
        instance->releaseResources();
        instance.reset();
    }
}

InternalPlugin* PluginEffect::getInternalPlugin() const
{
    return dynamic_cast<InternalPlugin*> (instance.get());
}

bool PluginEffect::isNativeEffect() const
{
    return instance != nullptr && describe (instance.get()).category == nativeCategory;
}

ParameterValueObject* PluginEffect::getParamAsValue (int index)
{
    if (instance == nullptr)
        return nullptr;
    auto* p = getControlParameter (index);
    return p != nullptr ? p->pvo.get() : nullptr;
}

int PluginEffect::latencyOf (const juce::AudioProcessor& instance) noexcept
{
    return juce::jlimit (0, LatencyDelay::longestDelay, instance.getLatencySamples());
}

int PluginEffect::reachFor (const juce::AudioProcessor& instance)
{
    // A hosted plug-in may report any latency in any block, and the dry path can only replay
    // the input it kept: only a ring that keeps as much as any report can ask for meets it at
    // once, whatever the message thread is doing meanwhile.
    if (dynamic_cast<const InternalPlugin*> (&instance) == nullptr)
        return LatencyDelay::longestDelay;
    return juce::jmax (alignedLatency, LatencyDelay::roomFor (latencyOf (instance)));
}

void PluginEffect::makeRoomFor (int reach, bool tellChain)
{
    int held = dryReach.load();
    while (reach > held && ! dryReach.compare_exchange_weak (held, reach))
    {
    }
    // A slot not prepared yet sizes its ring for the reach when it is.
    if (dryDelay.getMaxDelay() > 0)
        dryDelay.grow (2, dryReach.load());
    if (tellChain && host != nullptr)
        host->makeRoomForSlots();
}

void PluginEffect::prepareSlot (double sampleRate, int maxBlockSize)
{
    const juce::ScopedLock sl (processLock);
    const int channels = juce::jmax (maxBlockChannels, instance != nullptr ? channelsNeededBy (*instance) : 2);
    nodeBuffer.setSize (juce::jmax (channels, nodeBuffer.getNumChannels()),
                        juce::jmax (maxBlockSize, nodeBuffer.getNumSamples()), true, true, true);
    preparingSlot = true;
    if (instance != nullptr)
        instance->prepareToPlay (sampleRate, maxBlockSize);
    preparingSlot = false;
    preparedRate = sampleRate;
    if (instance != nullptr)
        dryReach = juce::jmax (dryReach.load(), reachFor (*instance));
    dryDelay.reserve (2, dryReach.load());
    dryDelay.clear();
    dryDelay.setGlideLength ((int) (sampleRate * glideSeconds));
    processedLatency = instance != nullptr ? latencyOf (*instance) : 0;
    metLatency = processedLatency;
    resting = false;
    runSinceResumed = std::numeric_limits<int>::max();
}

void PluginEffect::setPlugin (juce::AudioPluginInstance* newInstance)
{
    std::unique_ptr<juce::AudioPluginInstance> incoming (newInstance);
    if (incoming == nullptr)
        return;

    if (instance != nullptr)
        removePlugin();

    enabledParam.setEnabled (true);
    identifier = describe (incoming.get()).createIdentifierString();

    const double rate = juce::jmax (44100.0, sharedData->getSampleRate());
    const int blockSize = juce::jmax (1, sharedData->getBlockSize());
    incoming->addListener (this);
    incoming->prepareToPlay (rate, blockSize);
    incoming->setPlayHead (&sharedData->playHead);
    // The slot's and the chain's dry paths have room for whatever the instance may report
    // before it goes live: the rings are taken up by the audio thread ahead of its first block.
    makeRoomFor (reachFor (*incoming), true);

    {
        const juce::ScopedLock il (instanceLock);
        // Sized here so the audio thread never grows it for this instance.
        nodeBuffer.setSize (juce::jmax (channelsNeededBy (*incoming), nodeBuffer.getNumChannels()),
                            juce::jmax (blockSize, nodeBuffer.getNumSamples()), true, true, true);
        const juce::ScopedLock pl (processLock);
        instance = std::move (incoming);
        loaded = true;
        resting = false;
        // A new instance holds nothing from before: nothing of it waits to be flushed.
        runSinceResumed = std::numeric_limits<int>::max();
    }
    instance->updateHostDisplay (juce::AudioProcessor::ChangeDetails().withProgramChanged (true));
    linkParameters();
    applyEffectMaps();
    keepHostedState();
}

juce::MemoryBlock PluginEffect::stateForRecord()
{
    juce::MemoryBlock state;
    if (instance == nullptr)
        return state;
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (getInternalPlugin() != nullptr || mm == nullptr || mm->currentThreadHasLockedMessageManager())
    {
        instance->getStateInformation (state);
        if (getInternalPlugin() == nullptr)
            keptHostedState = state;
        return state;
    }
    return keptHostedState;
}

void PluginEffect::keepHostedState()
{
    // The instance changes on this thread only: asked without the lock, an internal unit (asked
    // wherever it is saved) never keeps this thread waiting for a save under way elsewhere.
    if (instance == nullptr || getInternalPlugin() != nullptr)
        return;
    const juce::ScopedLock il (instanceLock);
    instance->getStateInformation (keptHostedState);
}

void PluginEffect::removePlugin()
{
    if (instance == nullptr)
        return;

    const MessageThreadLock mml (juce::Thread::getCurrentThread());
    if (! mml.lockWasGained())
        return;

    // Its maps stay in the settings for when it comes back; the knobs let go of them.
    stashEffectMaps (currentMapRecord());

    PluginWindow::closeWindowsFor (instance.get());
    // A copy: a view may leave the list while it lets go of the instance.
    for (auto* view : juce::Array<InstanceView*> (activeEffectRows()))
        if (activeEffectRows().contains (view))
            view->instanceGoing (instance.get());
    instance->removeListener (this);

    setNormalised (enabledParam, 0.0f);
    enabledParam.setEnabled (false);

    std::unique_ptr<juce::AudioPluginInstance> old;
    {
        const juce::ScopedLock il (instanceLock);
        const juce::ScopedLock pl (processLock);
        old = std::move (instance);
        loaded = false;
        identifier = {};
    }
    deleteInstance (std::move (old));
    sendChangeMessage();
}

juce::Array<InstanceView*>& activeEffectRows()
{
    static juce::Array<InstanceView*> rows;
    return rows;
}

void PluginEffect::deleteInstance (std::unique_ptr<juce::AudioPluginInstance> old)
{
    if (old == nullptr)
        return;
    old->releaseResources();
    old.reset();
}

void PluginEffect::linkParameters()
{
    if (instance == nullptr)
        return;

    if (auto* unit = getInternalPlugin())
    {
        const juce::ScopedLock callbackLock (unit->getCallbackLock());
        enabledParam.linkToParam (&unit->enabledParam, true, false);
        mixParam.linkToParam (&unit->mixParam, true, false);
        linkToOtherParamArray (unit);
        unit->sendChangeMessage();
        return;
    }

    const juce::ScopedLock callbackLock (instance->getCallbackLock());
    const auto& hosted = instance->getParameters();
    for (int i = 0; i < hosted.size(); ++i)
    {
        if (i >= getNumParams())
        {
            // Ids skip plugEffectParam10: the first added one is the instance's 11th parameter.
            auto* added = new MidiParam ("plugEffectParam" + juce::String (i + 1), { 0.0f, 1.0f });
            addParam (added);
            added->addChangeListener (this);
        }

        auto* mine = getControlParameter (i);
        auto* theirs = hosted[i];
        const auto t0 = theirs->getText (0.0f, 10);
        const auto t1 = theirs->getText (1.0f, 10);
        mine->setName (theirs->getName (10));

        auto v = theirs->getValue();
        if (std::abs (v) <= 1.0e-8f)
            v = 0.0f;

        if (isNumericText (t0) && isNumericText (t1) && t1.getFloatValue() > t0.getFloatValue())
        {
            setPlainRange (*mine, t0.getFloatValue(), t1.getFloatValue());
            mine->pvo->getActiveProps().defaultValue = theirs->getDefaultValue();
            mine->setUnits (theirs->getLabel());
        }
        else
        {
            setPlainRange (*mine, 0.0f, 1.0f);
            mine->setUnits ({});
        }
        // Both sides then read the same normalised value; otherwise the first change message of
        // the slot's parameter would push a stale value into the freshly loaded plug-in.
        mine->pvo->storeAndNotify (mine->getNormalisableRange().convertFrom0to1 (v));
    }

    instance->updateHostDisplay (juce::AudioProcessor::ChangeDetails().withParameterInfoChanged (true));
}

void PluginEffect::setLiveMode (bool on)
{
    setNormalised (liveParam, on ? 1.0f : 0.0f);
    enabledParam.buttonMode = on ? 2 : 1;
    enabledParam.pvo->accentColour = on ? juce::Colours::lightblue
                                        : juce::Colours::gold.withAlpha ((juce::uint8) 0x80);
    enabledParam.sendChangeMessage();
}

//==============================================================================
void PluginEffect::processControls (juce::MidiBuffer& midiIn, juce::MidiBuffer& midiOut)
{
    const int count = getNumParams();
    if (! midiIn.isEmpty())
    {
        const juce::String noDevice;
        mixParam.processMidi (midiIn, midiOut, noDevice, -1.0f);
        enabledParam.processMidi (midiIn, midiOut, noDevice, -1.0f);
        for (int i = 0; i < count; ++i)
            if (auto* p = getControlParameter (i))
                p->processMidi (midiIn, midiOut, noDevice, -1.0f);
    }

    // Live mode: on exactly while another control of the slot is held, unless "enabled" is held.
    if (liveParam.getValue() == 0.0f || (bool) enabledParam.pvo->gesture.getValue())
        return;
    bool anyHeld = false;
    for (int i = 0; i < count && ! anyHeld; ++i)
        if (auto* p = getControlParameter (i); p != nullptr && p->pvo != enabledParam.pvo)
            anyHeld = (bool) p->pvo->gesture.getValue();
    const float wanted = anyHeld ? 1.0f : 0.0f;
    if (enabledParam.getValue() != wanted)
        enabledParam.updateValue (wanted, true, 0.0);
}

bool PluginEffect::processSlot (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiIn, juce::MidiBuffer& midiOut)
{
    const juce::ScopedTryLock pl (processLock);
    if (! pl.isLocked() || instance == nullptr)
        return false;

    const int n = buffer.getNumSamples();
    const int needed = juce::jmax (buffer.getNumChannels(), channelsNeededBy (*instance));
    if (n > nodeBuffer.getNumSamples() || needed > nodeBuffer.getNumChannels())
        return false; // larger than prepared: growing here would allocate on the audio thread

    // A view of the prepared storage with this block's shape; it borrows the channel pointers.
    juce::AudioBuffer<float> work (nodeBuffer.getArrayOfWritePointers(), needed, n);
    const int slotChannels = juce::jmin (2, buffer.getNumChannels());

    float wet = enabledParam.getValue() != 0.0f ? mixParam.getValue() : 0.0f;
    if (auto* unit = getInternalPlugin(); unit != nullptr && unit->isLoading())
        wet = 0.0f;

    if (wet == 0.0f && wetRamp.current == 0.0f && ! wetRamp.isRamping())
    {
        // Nothing of the unit is heard: it rests, keeping its state, as the units of a chain
        // passed over do. The slot still lags by the unit's latency, so the chain stays aligned.
        resting.store (true, std::memory_order_relaxed);
        runSinceResumed = 0;
        processedLatency = latencyOf (*instance);
        metLatency.store (processedLatency, std::memory_order_relaxed);
        dryDelay.process (buffer, slotChannels, processedLatency, LatencyDelay::Change::glide);
        work.clear();
        calculateOutputLevelsFrom (&work);
        return true;
    }
    resting.store (false, std::memory_order_relaxed);

    for (int ch = 0; ch < needed; ++ch)
    {
        if (ch < buffer.getNumChannels())
            work.copyFrom (ch, 0, buffer, ch, 0, n);
        else
            work.clear (ch, 0, n);
    }

    {
        const InsideSlotBlock inside;
        instance->processBlock (work, midiIn);
    }
    midiOut.addEvents (midiIn, 0, n, 0);

    // A unit with latency (a lookahead, a transform's frames) gives its sound that much later:
    // the input it is mixed with waits as long, or the two comb against each other.
    processedLatency = latencyOf (*instance);
    metLatency.store (processedLatency, std::memory_order_relaxed);

    // Back from a rest, the unit first gives what it took in before it stopped.
    if (runSinceResumed < processedLatency)
        wet = 0.0f;
    runSinceResumed = juce::jmin<juce::int64> (runSinceResumed + n, std::numeric_limits<int>::max());

    const float start = wetRamp.current;
    wetRamp.setTarget (wet);
    wetRamp.skip (n);
    const float end = wetRamp.current;

    // Heard with the unit, the dry path keeps in step with it; heard alone, it glides.
    const bool unitHeard = start != 0.0f || end != 0.0f;
    dryDelay.process (buffer, slotChannels, processedLatency, unitHeard ? LatencyDelay::Change::jump : LatencyDelay::Change::glide);
    for (int ch = 0; ch < slotChannels; ++ch)
    {
        buffer.applyGainRamp (ch, 0, n, 1.0f - start, 1.0f - end);
        buffer.addFromWithRamp (ch, 0, work.getReadPointer (ch), n, start, end);
    }

    calculateOutputLevelsFrom (&work);
    return true;
}

double PluginEffect::silentTailSeconds() noexcept
{
    const juce::ScopedTryLock pl (processLock);
    if (! pl.isLocked())
        return -1.0;
    if (instance == nullptr)
        return 0.0;

    // A unit being loaded is between two states (and rests only until the load is over): it is
    // not asked until it stands in one.
    const auto* unit = getInternalPlugin();
    if (unit != nullptr && unit->isLoading())
        return -1.0;

    const double rate = preparedRate.load() > 0.0 ? preparedRate.load() : instance->getSampleRate();
    const double latency = rate > 0.0 ? (double) juce::jmax (latencyOf (*instance), processedLatency) / rate : 0.0;
    if (resting.load (std::memory_order_relaxed))
        return latency;

    // A hosted plug-in's reported tail says nothing of what it plays without input: it may
    // sound at any time.
    if (unit == nullptr)
        return -1.0;
    const double tail = unit->getSilentTailSeconds();
    if (! (tail >= 0.0) || ! std::isfinite (tail))
        return -1.0;
    return tail + latency;
}

double PluginEffect::hostTailSeconds() const
{
    constexpr double endless = std::numeric_limits<double>::infinity();
    const juce::ScopedLock il (instanceLock);
    if (instance == nullptr)
        return 0.0;

    const double rate = instance->getSampleRate() > 0.0 ? instance->getSampleRate() : juce::jmax (1.0, preparedRate.load());
    const double latency = (double) juce::jmax (latencyOf (*instance), metLatency.load()) / rate;
    if (resting.load (std::memory_order_relaxed))
        return latency;

    const auto* unit = getInternalPlugin();
    if (unit == nullptr)
        return endless;
    const double tail = unit->getSilentTailSeconds();
    if (! (tail >= 0.0) || ! std::isfinite (tail))
        return endless;
    return tail + latency;
}

//==============================================================================
void PluginEffect::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value)
{
    if (getInternalPlugin() != nullptr)
        return;
    if (auto* p = getControlParameter (index); p != nullptr && p->getValue() != value)
        p->updateValue (value, false, 0.0);
}

void PluginEffect::audioProcessorChanged (juce::AudioProcessor* source, const ChangeDetails& details)
{
    if (insideSlotBlock)
        return;
    // An internal unit whose latency outgrows the dry path's room gets it here, as soon as it is
    // reported, on the thread that changed it (a hosted plug-in's is met whatever it is).
    if (details.latencyChanged && source != nullptr)
        makeRoomFor (reachFor (*source), ! preparingSlot);
    sendChangeMessage();
}

void PluginEffect::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &liveParam)
    {
        setLiveMode (liveParam.getValue() != 0.0f);
        return;
    }

    if (source == &enabledParam)
    {
        const bool on = enabledParam.getValue() != 0.0f;
        for (int i = 0; i < getNumParams(); ++i)
            if (auto* p = getControlParameter (i))
                p->setEnabled (on);
        return;
    }

    mirrorToInstance (source);
    // A hosted parameter moved, one way or the other.
    if (instance != nullptr && getInternalPlugin() == nullptr)
        hostedStateChanged();
}

void PluginEffect::mirrorToInstance (juce::ChangeBroadcaster* source)
{
    if (instance == nullptr || getInternalPlugin() != nullptr)
        return;

    const auto& hosted = instance->getParameters();
    for (int i = 0; i < juce::jmin (getNumParams(), hosted.size()); ++i)
    {
        auto* p = getControlParameter (i);
        if (p == nullptr || static_cast<juce::ChangeBroadcaster*> (p) != source)
            continue;
        const float v = p->getValue();
        if (v != hosted[i]->getValue())
            hosted[i]->setValueNotifyingHost (v);
        return;
    }
}

//==============================================================================
PluginReferencer::PluginReferencer (EffectsHost* owner, int slotIndex, const juce::String& ownerDisplayName)
{
    // The slot's effect is new and its own: made on the thread that makes the slot, which may be
    // a host's worker its message thread joins (so this never waits for that thread).
    effect = new PluginEffect (owner);
    hostName = ownerDisplayName;

    const auto prefix = juce::String (slotIndex + 1) + "." ;
    for (int i = 0; i < numSlotParams; ++i)
    {
        auto* p = new MidiParam ("FX" + prefix + juce::String (i), { 0.0f, 1.0f });
        p->setName ("Param " + prefix + juce::String (i));
        addParam (p);
    }

    loadSignal.addChangeListener (this);
    effect->addChangeListener (this);
}

PluginReferencer::~PluginReferencer()
{
    const MessageThreadLock mml (juce::Thread::getCurrentThread());
    masterReference.clear();
    loadSignal.removeChangeListener (this);
    if (effect != nullptr)
        effect->removeChangeListener (this);
    effect = nullptr;
}

std::function<void (const juce::String&)>& PluginReferencer::loadErrorReporter()
{
    static std::function<void (const juce::String&)> reporter = [] (const juce::String& message)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Error", message, "OK");
    };
    return reporter;
}

juce::PluginDescription PluginReferencer::getDescription() const
{
    const juce::ScopedLock sl (descriptionLock);
    return description;
}

void PluginReferencer::loadPlugin (int menuItemId, bool, bool)
{
    const int index = menuItemId - menuIdBase;
    const auto list = sharedData->getEffectsList();
    if (juce::isPositiveAndBelow (index, list.size()))
    {
        auto chosen = list.getReference (index);
        loadPlugin (chosen, true);
    }
}

void PluginReferencer::loadPlugin (const juce::PluginDescription& wanted, bool fresh)
{
    if (wanted.name.isEmpty())
        return;

    if (fresh)
    {
        effect->savedTree = juce::ValueTree();
        setNormalised (effect->enabledParam, 1.0f);
    }

    {
        const juce::ScopedLock sl (descriptionLock);
        description = wanted;
    }

    if (wanted.category == nativeCategory && wanted.uniqueId == 0)
        AddNativePlugs (&sharedData->knownPlugins);

    loadSignal.sendChangeMessage();
}

void PluginReferencer::removePlugin()
{
    if (! effect->hasInstance())
        return;

    removalPending = true;
    setNormalised (effect->enabledParam, 0.0f);
    {
        const juce::ScopedLock sl (descriptionLock);
        description = juce::PluginDescription();
    }
    effect->savedTree = juce::ValueTree();
    loadSignal.sendChangeMessage();
}

void PluginReferencer::refreshLoadedPlugin()
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto wanted = getDescription();
    if (wanted.name.isEmpty())
    {
        effect->restorePending = false;
        destroyPlugin();
        return;
    }

    // Type codes identify internal effects (0 is a valid one); hosted plug-ins go by identifier.
    const auto current = describe (effect->getInstance());
    const bool wantsNative = wanted.category == nativeCategory;
    const bool alreadyLoaded = effect->hasInstance()
                               && (wantsNative ? (current.category == nativeCategory && current.uniqueId == wanted.uniqueId)
                                               : current.createIdentifierString() == wanted.createIdentifierString());
    if (! alreadyLoaded)
    {
        if (wantsNative)
        {
            auto* made = InternalPlugin::CreatePluginInstance (wanted.uniqueId);
            if (made == nullptr)
            {
                // An unknown type code: the slot keeps what it held, and the user learns why.
                effect->restorePending = false;
                displayMessageWindow ("Cannot create " + wanted.name);
                return;
            }
            effect->setPlugin (made);
        }
        else if (! loadHosted (wanted))
        {
            effect->restorePending = false;
            displayMessageWindow ("Cannot load " + wanted.name);
            return;
        }
    }

    refreshState();
    relinkSlotParams();
}

bool PluginReferencer::loadHosted (const juce::PluginDescription& wanted)
{
    const auto id = wanted.createIdentifierString();
    const auto found = PluginIdentity::findKnown (sharedData->knownPlugins, id);
    if (found == nullptr)
    {
        // Not installed here: nothing to load, and the wish is forgotten so a later choice retries.
        const juce::ScopedLock sl (descriptionLock);
        description = describe (effect->getInstance());
        return false;
    }

    const double rate = juce::jmax (1.0, sharedData->getSampleRate());
    const int blockSize = juce::jmax (1, sharedData->getBlockSize());

    QV_PluginFormatManager formats;
    formats.addDefaultFormats();

    juce::String error;
    std::unique_ptr<juce::AudioPluginInstance> made;
    bool formatFound = false;
    for (auto* format : formats.getFormats())
    {
        if (format->getName() != found->pluginFormatName || ! format->fileMightContainThisPluginType (found->fileOrIdentifier))
            continue;
        formatFound = true;
        made = format->createInstanceFromDescription (*found, rate, blockSize, error);
        break;
    }
    if (! formatFound)
        error = "No compatible plug-in format exists for this plug-in";

    if (error.isNotEmpty() || made == nullptr)
    {
        if (error.isEmpty())
            error = "The plug-in could not be created.";
        made.reset();
        // The slot stays honestly on what it holds, and a later choice of the same plug-in retries.
        {
            const juce::ScopedLock sl (descriptionLock);
            description = describe (effect->getInstance());
        }
        if (isMessageThread())
            if (auto& report = loadErrorReporter())
                report ("Sorry, Plugin cannot load.\n\n" + error);
        return false;
    }

    made->setBusesLayout (stereoLayout (! found->isInstrument));
    effect->setPlugin (made.release());
    setNormalised (effect->enabledParam, 1.0f);
    effect->sendChangeMessage();
    return true;
}

void PluginReferencer::refreshState()
{
    auto& fx = *effect;
    if (! fx.hasInstance())
    {
        fx.restorePending = false;
        return;
    }

    // The audio thread holds the slot only for one block at a time: wait for a gap, and should
    // none come in time, try again shortly, so a restored chain never stays on its defaults.
    if (! enterWithin (fx.processLock, processLockWaitMs))
    {
        juce::WeakReference<PluginReferencer> self (this);
        juce::Timer::callAfterDelay (refreshRetryMs, [self]
        {
            if (auto* slot = self.get())
                slot->refreshState();
        });
        return;
    }
    {
        const ExitOnReturn release { fx.processLock };

        fx.linkParameters();
        auto* unit = fx.getInternalPlugin();

        if (fx.savedTree.isValid())
        {
            // Hosted plug-ins take their stored switches too, but only from a node that has them:
            // a scene read from a bare node would reset them to their defaults.
            const bool hasSwitches = fx.savedTree.getChildWithName ("enabled").isValid();
            if (unit != nullptr || hasSwitches)
            {
                fx.enabledParam.loadScene (fx.savedTree);
                fx.mixParam.loadScene (fx.savedTree);
                fx.liveParam.loadScene (fx.savedTree);
                fx.setLiveMode (fx.liveParam.getValue() != 0.0f);
            }

            // Hosted plug-ins get their stored state back too, so a reloaded chain sounds as saved.
            const auto hex = fx.savedTree.getProperty ("state").toString();
            if (hex.isNotEmpty())
            {
                juce::MemoryBlock bytes;
                bytes.loadFromHexString (hex);
                if (bytes.getSize() > 0)
                    fx.getInstance()->setStateInformation (bytes.getData(), (int) bytes.getSize());
            }
        }
        else if (unit != nullptr && unit->loadDefaultPresetOnStart)
        {
            unit->loadPreset (unit->defaultPresetName);
        }
    }

    // Saves away from the message thread write the restored state from here on.
    fx.keepHostedState();
    fx.restorePending = false;
    fx.sendChangeMessage();
}

void PluginReferencer::relinkSlotParams()
{
    linkToOtherParamArray (effect.get());
    updateSlotParamsEnablement();
    sendChangeMessage();
}

void PluginReferencer::destroyPlugin()
{
    effect->removePlugin();

    for (int i = 0; i < numSlotParams; ++i)
    {
        auto* p = getControlParameter (i);
        p->setName ("p." + juce::String (i));
        setPlainRange (*p, 0.0f, 1.0f);
        p->setUnits ({});
        p->sendChangeMessage();
    }
    updateSlotParamsEnablement();
    sendChangeMessage();
    removalPending = false;
}

void PluginReferencer::updateSlotParamsEnablement()
{
    const bool on = effect->enabledParam.getValue() != 0.0f && effect->hasInstance();
    for (int i = 0; i < numSlotParams; ++i)
        if (auto* p = getControlParameter (i))
            p->setEnabled (on);
}

void PluginReferencer::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &loadSignal)
    {
        refreshLoadedPlugin();
    }
    else if (source == effect.get())
    {
        updateSlotParamsEnablement();
        // The hosted plug-in was restored or told of a change: saves made away from the message
        // thread write it as it is now.
        effect->hostedStateChanged();
    }

    sendChangeMessage();
}
