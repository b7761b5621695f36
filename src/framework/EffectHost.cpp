#include "framework/EffectHost.h"

#include "framework/LaterOnMessageThread.h"
#include "framework/MessageThreadLock.h"
#include "framework/PluginIdentity.h"
#include "params/ParameterRanges.h"
#include "params/SettingsValuesPass.h"
#include "realtime/MessageThreadCheck.h"
#include "ui/deck/ControlsContainer.h"
#include "ui/style/StyleSheet.h"

#include <limits>

std::atomic<int> EffectsHost::effectsHostCount { 0 };

namespace
{
/** The chain mix ramps over 50 ms after a prepare. */
constexpr double mixRampSeconds = 0.05;
/** Channels a chain's dry copy is sized for ahead of the audio thread. */
constexpr int maxChainChannels = 8;
/** Longest the chain's mix waits, on its way back in, for its dry path to glide to a latency
    that changed: several glides, far longer than one change takes. */
constexpr double maxGlideWaitSeconds = 0.25;
/** Room for the MIDI of a busy block, reserved off the audio thread. */
constexpr size_t midiReserveBytes = 4096;

const juce::Identifier chainTag { "effectsChain" };
const juce::Identifier numOfEffectsKey { "numOfEffects" };
const juce::Identifier pluginNameKey { "pluginName" };
const juce::Identifier stateKey { "state" };
const juce::Identifier linkagesTag { "linkages" };

/** Scales a channel by a gain that moves linearly from `from` to `to` over the block. */
void rampChannel (juce::AudioBuffer<float>& buffer, int ch, int n, float from, float to)
{
    if (from == to)
        buffer.applyGain (ch, 0, n, from);
    else
        buffer.applyGainRamp (ch, 0, n, from, to);
}
} // namespace

EffectsHost::EffectsHost (int firstSlots)
    : fxMix ("FX Mix", { 0.0f, 1.0f }),
      fxEnable ("FX Enable", buttonRange)
{
    name = "Effect Host " + juce::String (++effectsHostCount);

    makeFullPercentControl (fxMix, "Master FX Mix");

    fxEnable.setName ("FX Enable");
    fxEnable.pvo->integersOnly = true;
    fxEnable.pvo->getActiveProps().defaultValue = 1.0f;
    fxEnable.pvo->storeAndNotify (1.0f);

    for (auto* m : { &collected, &slotIn, &slotOut, &pieceMidi, &pieceOut })
        m->ensureSize (midiReserveBytes);

    // A chain being made is known to no other thread yet: its first slots are made on the spot,
    // whichever thread makes the chain (a host may make an instance on a worker its message
    // thread joins, so this never waits for that thread).
    {
        const juce::ScopedLock rl (recordLock);
        wantedSlots = juce::jmax (1, firstSlots);
    }
    if (makeWantedSlotsUntold() && isMessageThread())
        sendChangeMessage();
}

EffectsHost::~EffectsHost()
{
    masterReference.clear();
    const juce::ScopedLock sl (slotsLock);
    for (auto* slot : slots)
        slot->removeChangeListener (this);
}

//==============================================================================
int EffectsHost::getNumSlots() const
{
    const juce::ScopedLock sl (slotsLock);
    return slots.size();
}

PluginReferencer::Ptr EffectsHost::getSlot (int index) const
{
    const juce::ScopedLock sl (slotsLock);
    return slots[index];
}

juce::ReferenceCountedArray<PluginReferencer> EffectsHost::getSlots() const
{
    const juce::ScopedLock sl (slotsLock);
    return slots;
}

void EffectsHost::publish (const SlotList& newList)
{
    slots = newList;
    audioSlots.publish (std::make_unique<SlotList> (newList));
}

bool EffectsHost::currentThreadShouldExit()
{
    auto* thread = juce::Thread::getCurrentThread();
    return thread != nullptr && thread->threadShouldExit();
}

bool EffectsHost::mayMakeSlotsHere() const
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm == nullptr || mm->currentThreadHasLockedMessageManager();
}

int EffectsHost::getNumSlotsToBe() const
{
    const juce::ScopedLock rl (recordLock);
    return juce::jmax (getNumSlots(), wantedSlots);
}

void EffectsHost::growTo (int count)
{
    {
        const juce::ScopedLock rl (recordLock);
        wantedSlots = juce::jmax (wantedSlots, count);
    }
    if (mayMakeSlotsHere())
        makeWantedSlots();

    // A load on a worker or a host's thread never waits for the message thread: that thread may
    // itself be waiting for the load (restoring another instance, joining the host's thread).
    if (getNumSlots() < getNumSlotsToBe() && ! growthPosted.exchange (true))
        laterOnMessageThread (this, [] (EffectsHost& chain)
        {
            chain.growthPosted = false;
            chain.makeWantedSlots();
        });
}

PluginReferencer::Ptr EffectsHost::makeSlot (int index)
{
    PluginReferencer::Ptr slot = new PluginReferencer (this, index, displayName);
    slot->effect->enabledParam.pvo->setIconPath (StyleSheet::installIfNeeded().skinIcon00.getPath());
    if (preparedBlockSize > 0)
        slot->effect->prepareSlot (preparedSampleRate, preparedBlockSize);
    return slot;
}

void EffectsHost::makeWantedSlots()
{
    if (makeWantedSlotsUntold())
        sendChangeMessage();
}

bool EffectsHost::makeWantedSlotsUntold()
{
    bool made = false;
    {
        const juce::ScopedLock rl (recordLock);
        while (getNumSlots() < wantedSlots && ! currentThreadShouldExit())
        {
            const juce::ScopedLock sl (slotsLock);
            const int index = slots.size();
            auto slot = makeSlot (index);

            // Not in the list yet, the slot takes what was read for it before anyone sees it.
            if (auto waiting = waitingSlots.find (index); waiting != waitingSlots.end())
            {
                if (waiting->second.mapNode.isValid())
                    takeMapNode (*slot, waiting->second.mapNode);
                if (waiting->second.chainNode.isValid())
                    takeChainNode (*slot, index, waiting->second.chainCount, waiting->second.chainNode);
                waitingSlots.erase (waiting);
            }

            slot->addChangeListener (this);
            auto list = slots;
            list.add (slot);
            publish (list);
            made = true;
        }
    }
    return made;
}

void EffectsHost::addEffect()
{
    const MessageThreadLock mml (juce::Thread::getCurrentThread());
    if (! mml.lockWasGained())
        return;

    {
        const juce::ScopedLock rl (recordLock);
        wantedSlots = juce::jmax (wantedSlots, getNumSlots()) + 1;
    }
    makeWantedSlots();
}

void EffectsHost::loadEffect (std::unique_ptr<juce::PluginDescription> description)
{
    if (description == nullptr)
        return;

    for (auto* slot : getSlots())
    {
        if (! slot->effect->hasInstance())
        {
            slot->loadPlugin (*description, false);
            return;
        }
    }

    addEffect();
    if (auto last = getSlot (getNumSlots() - 1))
        last->loadPlugin (*description, false);
}

void EffectsHost::swapEffects (int a, int b)
{
    PluginReferencer::Ptr first, second;
    {
        const juce::ScopedLock sl (slotsLock);
        if (! juce::isPositiveAndBelow (a, slots.size()) || ! juce::isPositiveAndBelow (b, slots.size()))
            return;
        auto list = slots;
        list.swap (a, b);
        first = list[a];
        second = list[b];
        publish (list);
    }

    // Each slot keeps its controls' maps for itself and takes the settings node of its new
    // place: the next save writes them there, and nothing written over the old place meanwhile
    // (by the slot now standing there) reaches them.
    first->effect->detachMaps();
    second->effect->detachMaps();
    PluginEffect::exchangeMapRecords (*first->effect, *second->effect);

    first->sendChangeMessage();
    second->sendChangeMessage();
    sendChangeMessage();
}

void EffectsHost::setName (const juce::String& newName)
{
    name = newName;
    for (auto* slot : getSlots())
        slot->hostName = newName;
}

//==============================================================================
MidiParam* EffectsHost::getControlParameter (int id)
{
    if (id < firstSlotControlId || id > lastSlotControlId)
        return nullptr;
    const int i = id - firstSlotControlId;
    auto slot = getSlot (i / controlIdsPerSlot);
    return slot != nullptr ? slot->effect->getControlParameter (i % controlIdsPerSlot) : nullptr;
}

juce::String EffectsHost::getControlParameterName (int id)
{
    const juce::String unknown ("hmmm");
    if (id < firstSlotControlId || id > lastSlotControlId)
        return unknown;
    const int i = id - firstSlotControlId;
    auto slot = getSlot (i / controlIdsPerSlot);
    if (slot == nullptr || ! slot->effect->hasInstance())
        return unknown;
    auto* p = slot->effect->getControlParameter (i % controlIdsPerSlot);
    return p != nullptr ? p->getName (10) : unknown;
}

void EffectsHost::changeListenerCallback (juce::ChangeBroadcaster*)
{
    sendChangeMessage();
}

//==============================================================================
void EffectsHost::prepareToPlay (double sampleRate, int blockSize)
{
    preparedBlockSize = blockSize;
    preparedSampleRate = sampleRate;
    juce::int64 reach = 0;
    for (auto* slot : getSlots())
    {
        slot->effect->prepareSlot (sampleRate, blockSize);
        reach += slot->effect->getDryReach();
    }
    dryDelay.reserve (2, (int) juce::jlimit<juce::int64> (alignedLatency, LatencyDelay::longestDelay, reach));
    dryDelay.clear();
    dryDelay.setGlideLength ((int) (sampleRate * PluginEffect::glideSeconds));
    maxGlideWait = (int) (sampleRate * maxGlideWaitSeconds);
    glideWait = 0;
    passedOver = false;
    lastLatency = 0;

    mixRamp.length = (int) std::floor (sampleRate * mixRampSeconds);
    mixRamp.jumpTo (mixRamp.target);
    alignment.setLength (mixRamp.length);

    dryCapacityChannels = juce::jmax (dryCapacityChannels, maxChainChannels);
    dryCapacitySamples = juce::jmax (dryCapacitySamples, blockSize);
    dryBuffer.setSize (dryCapacityChannels, dryCapacitySamples, false, false, true);
    dryBuffer.clear();
    dryBuffer.setSize (2, blockSize, false, false, true);
    undelayedDry.setSize (2, dryCapacitySamples, false, false, true);
    for (auto* m : { &collected, &slotIn, &slotOut, &pieceMidi, &pieceOut })
        m->ensureSize (midiReserveBytes);
}

void EffectsHost::makeRoomForSlots()
{
    // A chain not prepared yet sizes its dry path from its slots when it is.
    if (dryDelay.getMaxDelay() <= 0)
        return;
    // Each slot's dry path meets any latency up to its reach at once; the chain's meets their
    // sum, so no latency a slot meets leaves the chain's dry path behind.
    juce::int64 reach = 0;
    for (auto* slot : getSlots())
        reach += slot->effect->getDryReach();
    dryDelay.grow (2, (int) juce::jlimit<juce::int64> (alignedLatency, LatencyDelay::longestDelay, reach));
}

void EffectsHost::processMidi (juce::MidiBuffer& in, juce::MidiBuffer& out)
{
    // No learner matches anything in an empty block: none of them is visited.
    if (in.isEmpty())
        return;
    const juce::String noDevice;
    for (int i = 0; i < getNumParams(); ++i)
        if (auto* p = ObjectWithParamArray::getControlParameter (i))
            p->processMidi (in, out, noDevice, -1.0f);

    auto* list = audioSlots.acquire();
    if (list == nullptr)
        return;
    for (auto* slot : *list)
        for (int i = 0; i < PluginReferencer::numSlotParams; ++i)
            if (auto* p = slot->ObjectWithParamArray::getControlParameter (i))
                p->processMidi (in, out, noDevice, -1.0f);
}

void EffectsHost::applyEffects (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    if (n <= dryCapacitySamples || dryCapacitySamples <= 0 || channels > dryCapacityChannels)
    {
        applyBlock (buffer, midi);
        return;
    }

    // A host that exceeds the block size it prepared with gets the chain in prepared-size pieces:
    // growing the buffers here would allocate on the audio thread.
    pieceOut.clear();
    for (int start = 0; start < n; start += dryCapacitySamples)
    {
        const int length = juce::jmin (dryCapacitySamples, n - start);
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), channels, start, length);
        pieceMidi.clear();
        pieceMidi.addEvents (midi, start, length, -start);
        applyBlock (piece, pieceMidi);
        pieceOut.addEvents (pieceMidi, 0, length, start);
    }
    midi.swapWith (pieceOut);
}

double EffectsHost::silentTailSeconds() noexcept
{
    if (passedOver.load (std::memory_order_relaxed))
        return preparedSampleRate > 0.0 ? (double) lastLatency.load (std::memory_order_relaxed) / preparedSampleRate : 0.0;
    double total = 0.0;
    if (auto* list = audioSlots.acquire())
    {
        for (auto* slot : *list)
        {
            const double tail = slot->effect->silentTailSeconds();
            if (! (tail >= 0.0))
                return -1.0;
            total += tail;
        }
    }
    return total;
}

double EffectsHost::hostTailSeconds() const
{
    if (passedOver.load (std::memory_order_relaxed))
        return preparedSampleRate > 0.0 ? (double) lastLatency.load (std::memory_order_relaxed) / preparedSampleRate : 0.0;
    double total = 0.0;
    for (auto* slot : getSlots())
        total += slot->effect->hostTailSeconds();
    return total;
}

void EffectsHost::applyBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const bool on = fxEnable.getValue() != 0.0f;
    if (! on && mixRamp.current == 0.0f && alignment.current == 0.0f)
    {
        // Kept moving, so the dry path has its recent past when the chain comes back on.
        dryDelay.push (buffer, 2);
        passedOver = true;
        return;
    }

    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    if (n == 0)
        return;

    // Before the first prepare, or with more channels than prepared for, the block passes as it is.
    if (n > dryCapacitySamples || channels > dryCapacityChannels)
        return;
    dryBuffer.setSize (channels, n, false, false, true);
    for (int ch = 0; ch < channels; ++ch)
        dryBuffer.copyFrom (ch, 0, buffer, ch, 0, n);

    if (passedOver)
    {
        passedOver = false;
        runSinceResumed = 0;
    }

    collected.clear();
    int latency = 0;
    if (auto* list = audioSlots.acquire())
    {
        for (auto* slot : *list)
        {
            auto& fx = *slot->effect;
            if (! fx.hasInstance())
                continue;

            slotIn.clear();
            slotIn.addEvents (midi, 0, -1, 0);
            slotOut.clear();
            fx.processControls (slotIn, slotOut);
            if (fx.processSlot (buffer, slotIn, slotOut))
                latency += fx.processedLatency;
            collected.addEvents (slotOut, 0, n, 0);
        }
    }
    lastLatency.store (latency, std::memory_order_relaxed);

    // Back from being passed over, the slots first give what they held when the chain went off
    // (a unit's latency is sound it took in then): the chain stays dry until that has gone by,
    // and until the dry path stands where the slots' sound is (its fade back to the input as late
    // as the slots, and any glide to a latency that changed meanwhile, are over), so the mix
    // moves between two signals that meet.
    // (A latency that never stops changing would keep it gliding for ever: the mix waits for
    // glides only so long.)
    const bool waitForGlide = dryDelay.isGliding() && glideWait < maxGlideWait;
    const bool flushing = runSinceResumed < latency || (on && (alignment.current != 1.0f || waitForGlide));
    runSinceResumed = juce::jmin<juce::int64> (runSinceResumed + n, std::numeric_limits<int>::max());
    glideWait = on && waitForGlide ? glideWait + n : 0;

    const float wanted = on && ! flushing ? fxMix.getValue() : 0.0f;
    const float start = mixRamp.current;
    mixRamp.setTarget (wanted);
    mixRamp.skip (n);
    const float end = mixRamp.current;

    // The slots' sound comes as late as their latencies add up to (the first pair only: further
    // channels pass the slots by). Passed over, the chain gives its input as it comes: coming in
    // and going out, the dry path fades between the two rather than jumping by the latency.
    // Heard with the slots, the dry path keeps in step with their latency; heard alone (the
    // chain fading in or out), a change of latency glides instead of stepping.
    const int pair = juce::jmin (2, channels);
    const float alignTarget = on ? 1.0f : 0.0f;
    const bool atZeroAlready = dryDelay.getDelay() == 0 && ! dryDelay.isGliding();
    const bool mayFade = alignment.current != 1.0f || alignTarget != 1.0f;
    if (mayFade)
        for (int ch = 0; ch < pair; ++ch)
            undelayedDry.copyFrom (ch, 0, dryBuffer, ch, 0, n);
    const bool slotsHeard = start != 0.0f || end != 0.0f;
    dryDelay.process (dryBuffer, 2, latency, slotsHeard ? LatencyDelay::Change::jump : LatencyDelay::Change::glide);
    if (latency == 0 && atZeroAlready)
        alignment.jumpTo (alignTarget); // the two are the same
    else
        alignment.setTarget (alignTarget);
    const float alignStart = alignment.current;
    alignment.skip (n);
    const float alignEnd = alignment.current;
    if (alignStart != 1.0f || alignEnd != 1.0f)
    {
        for (int ch = 0; ch < pair; ++ch)
        {
            rampChannel (dryBuffer, ch, n, alignStart, alignEnd);
            dryBuffer.addFromWithRamp (ch, 0, undelayedDry.getReadPointer (ch), n, 1.0f - alignStart, 1.0f - alignEnd);
        }
    }

    for (int ch = 0; ch < channels; ++ch)
    {
        rampChannel (buffer, ch, n, start, end);
        if (start == end)
            buffer.addFrom (ch, 0, dryBuffer, ch, 0, n, 1.0f - end);
        else
            buffer.addFromWithRamp (ch, 0, dryBuffer.getReadPointer (ch), n, 1.0f - start, 1.0f - end);
    }

    // From now on a change of the mix ramps across exactly one block.
    mixRamp.current = mixRamp.target = wanted;
    mixRamp.remaining = 0;
    mixRamp.step = 0.0f;
    mixRamp.length = 0;

    midi.clear();
    midi.addEvents (collected, 0, n, 0);
}

//==============================================================================
void EffectsHost::saveEffectsChain (juce::ValueTree parent)
{
    if (auto old = parent.getChildWithName (chainTag); old.isValid())
        parent.removeChild (old, nullptr);
    juce::ValueTree chain (chainTag);
    parent.appendChild (chain, nullptr);

    const juce::ScopedLock rl (recordLock);
    const auto list = getSlots();
    const int total = juce::jmax (list.size(), wantedSlots);
    chain.setProperty (numOfEffectsKey, total, nullptr);

    for (int i = 0; i < total; ++i)
    {
        juce::ValueTree node ("effect" + juce::String (i));
        chain.appendChild (node, nullptr);

        // A slot not made yet is saved as the node it was read with will make it.
        if (i >= list.size())
        {
            const auto waiting = waitingSlots.find (i);
            if (waiting != waitingSlots.end() && restoresFrom (waiting->second.chainNode))
                node.copyPropertiesAndChildrenFrom (waiting->second.chainNode.createCopy(), nullptr);
            else
                node.getOrCreateChildWithName (linkagesTag, nullptr);
            continue;
        }

        auto& fx = *list[i]->effect;

        const juce::ScopedLock il (fx.instanceLock);
        if (fx.restorePending)
        {
            node.copyPropertiesAndChildrenFrom (fx.savedTree.createCopy(), nullptr);
            continue;
        }
        if (fx.hasInstance())
        {
            fx.enabledParam.saveScene (node);
            fx.mixParam.saveScene (node);
            fx.liveParam.saveScene (node);
            if (fx.identifier.isNotEmpty())
            {
                const auto state = fx.stateForRecord();
                node.setProperty (pluginNameKey, fx.identifier, nullptr);
                node.setProperty (stateKey, juce::String::toHexString (state.getData(), (int) state.getSize(), 1), nullptr);
            }
        }
        auto linkages = node.getOrCreateChildWithName (linkagesTag, nullptr);
        linkages.removeAllProperties (nullptr);
    }
}

int EffectsHost::readSlotCount (const juce::ValueTree& tree)
{
    return juce::jlimit (1, maxRecordSlots, (int) tree.getProperty (numOfEffectsKey, 1));
}

bool EffectsHost::restoresFrom (const juce::ValueTree& node) const
{
    const auto pluginName = node.getProperty (pluginNameKey).toString();
    return pluginName.isNotEmpty() && PluginIdentity::findKnown (sharedData->knownPlugins, pluginName) != nullptr;
}

void EffectsHost::takeChainNode (PluginReferencer& slot, int index, int count, juce::ValueTree node)
{
    slot.effect->savedTree = node;

    // Slots past the record's count are emptied first; a plug-in their node names comes back.
    if (index >= count)
        slot.removePlugin();

    const auto pluginName = node.getProperty (pluginNameKey).toString();
    if (pluginName.isEmpty())
    {
        slot.removePlugin();
    }
    else if (auto found = PluginIdentity::findKnown (sharedData->knownPlugins, pluginName))
    {
        slot.effect->restorePending = true;
        slot.loadPlugin (*found, false);
    }

    if (! slot.effect->hasInstance())
        slot.effect->enabledParam.setValueNotifyingHost (0.0f);
}

void EffectsHost::takeMapNode (PluginReferencer& slot, juce::ValueTree slotNode)
{
    auto& effect = *slot.effect;
    effect.enabledParam.loadSettings (slotNode.getOrCreateChildWithName ("plugEffectNode", nullptr));
    effect.takeMapRecord (slotNode);
}

void EffectsHost::loadEffectsChain (juce::ValueTree parent)
{
    // Read only: the chain record is part of the unit's own tree. A slot keeps a copy of its node,
    // so nothing a slot does later changes that tree either.
    const auto chain = parent.getChildWithName (chainTag);
    const int count = readSlotCount (chain);
    growTo (count);

    const juce::ScopedLock rl (recordLock);
    const auto list = getSlots();
    for (int i = juce::jmax (list.size(), wantedSlots); --i >= 0;)
    {
        const juce::Identifier nodeId ("effect" + juce::String (i));
        auto node = chain.getChildWithName (nodeId).createCopy();
        if (! node.isValid())
            node = juce::ValueTree (nodeId);
        if (i < list.size())
        {
            takeChainNode (*list[i], i, count, node);
        }
        else
        {
            auto& waiting = waitingSlots[i];
            waiting.chainNode = node;
            waiting.chainCount = count;
        }
    }
}

void EffectsHost::saveMap (juce::ValueTree settings)
{
    const auto list = getSlots();
    std::map<int, juce::ValueTree> waitingMaps;
    int total = 0;
    {
        const juce::ScopedLock rl (recordLock);
        total = juce::jmax (list.size(), wantedSlots);
        for (const auto& [index, waiting] : waitingSlots)
            if (index >= list.size() && waiting.mapNode.isValid())
                waitingMaps[index] = waiting.mapNode;
    }
    settings.setProperty (numOfEffectsKey, total, nullptr);
    // The slots' records hold maps only, which such a pass leaves where they are.
    if (SettingsValuesPass::isRunning())
        return;

    const MessageThreadLock mml (juce::Thread::getCurrentThread());
    if (! mml.lockWasGained())
        return;
    for (int i = 0; i < list.size(); ++i)
    {
        auto slotNode = settings.getOrCreateChildWithName ("plugRef" + juce::String (i), nullptr)
                            .getOrCreateChildWithName ("plugRefNode", nullptr);
        auto& effect = *list[i]->effect;
        effect.enabledParam.saveSettings (slotNode.getOrCreateChildWithName ("plugEffectNode", nullptr));
        effect.saveMapRecord (slotNode);
    }

    // Slots not made yet keep the records they were read with.
    for (const auto& [index, mapNode] : waitingMaps)
    {
        auto slotNode = settings.getOrCreateChildWithName ("plugRef" + juce::String (index), nullptr)
                            .getOrCreateChildWithName ("plugRefNode", nullptr);
        if (slotNode != mapNode)
            slotNode.copyPropertiesAndChildrenFrom (mapNode, nullptr);
    }
}

void EffectsHost::loadMap (juce::ValueTree settings)
{
    const int count = readSlotCount (settings);
    growTo (count);

    const juce::ScopedLock rl (recordLock);
    const auto list = getSlots();
    for (int i = 0; i < juce::jmax (list.size(), wantedSlots); ++i)
    {
        auto slotNode = settings.getOrCreateChildWithName ("plugRef" + juce::String (i), nullptr)
                            .getOrCreateChildWithName ("plugRefNode", nullptr);
        if (i < list.size())
            takeMapNode (*list[i], slotNode);
        else
            waitingSlots[i].mapNode = slotNode;
    }
}

void EffectsHost::saveUIState (juce::Array<juce::Component*> rows)
{
    for (int i = 0; i < rows.size(); ++i)
    {
        auto* row = rows[i];
        if (row == nullptr)
            continue;
        uiState.setProperty ("width" + juce::String (i), row->getWidth(), nullptr);
        if (auto* container = dynamic_cast<ControlsContainer*> (row))
        {
            uiState.setProperty ("controlName" + juce::String (i), row->getName(), nullptr);
            // A stale entry from an earlier row at this index would win over the name just kept.
            const juce::Identifier groupKey ("controlGroup" + juce::String (i));
            if (container->getShownGroup().isNotEmpty())
                uiState.setProperty (groupKey, container->getShownGroup(), nullptr);
            else
                uiState.removeProperty (groupKey, nullptr);
        }
    }
}

void EffectsHost::reloadUIState (juce::Array<juce::Component*> rows)
{
    for (int i = 0; i < rows.size(); ++i)
    {
        auto* row = rows[i];
        if (row == nullptr)
            break;
        const int width = uiState.getProperty ("width" + juce::String (i), row->getWidth());
        row->setBounds (row->getX(), row->getY(), width, row->getHeight());

        const juce::Identifier controlKey ("controlName" + juce::String (i));
        auto* container = dynamic_cast<ControlsContainer*> (row);
        if (container == nullptr || ! uiState.hasProperty (controlKey))
            continue;
        showSavedControl (*container, uiState.getProperty ("controlGroup" + juce::String (i)).toString(),
                          uiState.getProperty (controlKey).toString());
    }
}

void EffectsHost::showSavedControl (ControlsContainer& container, const juce::String& group, const juce::String& controlName)
{
    auto* chain = container.referencer->getEffectsHost();
    if (chain == nullptr)
    {
        container.clearUI();
        return;
    }

    // Rows record the group's list entry; records without one hold only the panel's name, which
    // is the entry for some groups and the panel's own title for others.
    const auto groups = chain->getListOfControls();
    int index = group.isNotEmpty() ? groups.indexOf (group, true) : -1;
    if (index < 0)
        index = groups.indexOf (controlName, true);
    if (index < 0)
        index = findGroupByPanelName (*chain, controlName);

    if (index >= 0)
        container.setControlToView (chain->createCustomControl (index), groups[index]);
    else
        container.clearUI();
}

int EffectsHost::findGroupByPanelName (EffectsHost& chain, const juce::String& panelName)
{
    if (panelName.isEmpty() || panelName == ControlsContainer::noGroupName)
        return -1;

    // Panels are cheap to build, and this runs only for rows recorded without their list entry.
    for (int i = 0; i < chain.getListOfControls().size(); ++i)
    {
        const std::unique_ptr<juce::Component> panel (chain.createCustomControl (i));
        if (panel != nullptr && panel->getName().equalsIgnoreCase (panelName))
            return i;
    }
    return -1;
}

//==============================================================================
EffectsReferencer::EffectsReferencer() = default;

EffectsReferencer::~EffectsReferencer()
{
    if (auto* chain = host.get())
        chain->removeChangeListener (this);
    masterReference.clear();
}

void EffectsReferencer::setEffectsHost (EffectsHost* chain)
{
    auto* old = host.get();
    if (chain == old || locked)
        return;

    if (old != nullptr)
        old->removeChangeListener (this);
    host = chain;

    if (chain != nullptr)
    {
        chain->addChangeListener (this);
        linkToOtherParamArray (chain);
    }

    if (old != nullptr)
        old->sendChangeMessage();
    sendChangeMessage();
}

void EffectsReferencer::changeListenerCallback (juce::ChangeBroadcaster*)
{
    sendChangeMessage();
}
