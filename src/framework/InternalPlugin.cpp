#include "framework/InternalPlugin.h"

#include "framework/UnitPanels.h"
#include "ui/editor/AP_Editor.h"

#include "framework/BlockLevels.h"
#include "framework/DryCopy.h"
#include "online/Preset_Scanner.h"
#include "params/HostStateLock.h"
#include "params/ParameterAutomator.h"
#include "params/ParameterChanges.h"
#include "params/ParameterMotion.h"
#include "sampler/AudioPlayer.h"
#include "ui/editor/SettingsWindow.h"
#include "ui/style/StyleSheet.h"
#include "realtime/MessageThreadCheck.h"
#include "realtime/UiActivity.h"

#include <cmath>

namespace
{
/** Master output channels beyond this magnitude are treated as broken and silenced. */
constexpr float maxSaneMagnitude = 20.0f;

/** Clears each channel holding a sample that is not a finite number. */
void clearNonFiniteChannels (juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        if (! BlockLevels::allFinite (buffer.getReadPointer (c), n))
            buffer.clear (c, 0, n);
}

/** MIDI activity falls by 10 % per block and snaps to 0 below these floors. */
constexpr float midiLevelKeep = 0.9f;
constexpr float midiLevelFloorIdle = 0.1f, midiLevelFloorActive = 0.05f;

/** Program changes further away than this only store the number. */
constexpr int programStepReach = 10;

/** Blocks shorter than this give a meaningless CPU figure. */
constexpr int minBlockForCpuLoad = 65;

/** Room for the block's MIDI so copying it never allocates on the audio thread. */
constexpr size_t midiBytesReserved = 8192;

/** Parameters of a unit that can be in a gesture at once before the list grows. */
constexpr int gestureSlotsReserved = 128;

/** Pitch wheel values are scaled by this to give MIDI activity 0..1. */
constexpr float pitchWheelScale = 16129.0f;

const juce::Colour liveColour = juce::Colours::lightblue;
const juce::Colour enabledColour = juce::Colours::gold;

/** The activity value an event carries; other events leave v unchanged. */
float activityOf (const juce::MidiMessage& m, float v) noexcept
{
    if (m.isNoteOn (false))
        return (float) m.getVelocity() / 127.0f;
    if (m.isAftertouch() || m.isController())
        return (float) m.getRawData()[2] / 127.0f;
    if (m.isPitchWheel())
        return (float) m.getPitchWheelValue() / pitchWheelScale;
    return v;
}

float nextMidiLevel (float level, bool hadEvents, float v) noexcept
{
    if (! hadEvents)
    {
        level *= midiLevelKeep;
        return level < midiLevelFloorIdle ? 0.0f : level;
    }

    level = v > level ? v : level * midiLevelKeep + (1.0f - midiLevelKeep) * v;
    return level < midiLevelFloorActive ? 0.0f : level;
}

juce::NormalisableRange<float> unitRange() { return { 0.0f, 1.0f }; }
} // namespace

//==============================================================================
juce::AudioProcessor::BusesProperties InternalPlugin::stereoEffectBuses()
{
    return BusesProperties()
        .withInput ("In", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Out", juce::AudioChannelSet::stereo(), true);
}

InternalPlugin::InternalPlugin (const juce::AudioProcessor::BusesProperties& buses)
    : juce::AudioPluginInstance (buses),
      enabledParam ("intPlugEnabled", unitRange()),
      mixParam ("Mix", unitRange()),
      liveParam ("live", unitRange())
{
    // A weak reference's shared record is made by the first reference taken, unguarded: workers,
    // host threads and the message thread all take references to a unit (to leave work to the
    // message thread), and two first ones at once would each make a record, one of them never
    // cleared when the unit goes. Made here, before any other thread knows of the unit.
    masterReference.getSharedPointer (this);
    midiCollector.reset (44100.0);
    localMidi.ensureSize (midiBytesReserved);
    deviceMidi.ensureSize (midiBytesReserved);
    hostMidi.ensureSize (midiBytesReserved);
    activeGestures.ensureStorageAllocated (gestureSlotsReserved);

    mixParam.setRange (0.0f, 100.0f);
    mixParam.setUnits ("%");
    mixParam.setParamValue (100.0f);
    mixParam.pvo->getActiveProps().defaultValue = 1.0f;

    auto& skin = StyleSheet::installIfNeeded();
    liveParam.pvo->setIconPath (skin.skinIcon02.getPath());
    enabledParam.pvo->setIconPath (skin.skinIcon00.getPath());

    liveParam.setName ("Live");
    liveParam.buttonMode = 1;
    liveParam.pvo->accentColour = liveColour;
    liveParam.addChangeListener (this);

    enabledParam.setName ("Enabled");
    enabledParam.setParamValue (1.0f);
    enabledParam.pvo->accentColour = enabledColour.withAlpha ((juce::uint8) 0x80);
    enabledParam.buttonMode = 1;
    enabledParam.pvo->getActiveProps().defaultValue = 1.0f;
    enabledParam.saveScope = 1;
    enabledParam.sendChangeMessage();

    webClient.addChangeListener (this);
    loadRequest.addChangeListener (this);
    saveRequest.addChangeListener (this);
    meta.addListener (this);
    state.addListener (this);
    sharedData->getDeviceManager()->addChangeListener (this);
}

InternalPlugin::~InternalPlugin()
{
    waitForHostCalls();
    stopChangeReactions();
    beginTeardown();
    audioThreadRequests.cancelPendingUpdate();
    masterReference.clear();

    liveParam.removeChangeListener (this);
    meta.removeListener (this);
    state.removeListener (this);
    loadRequest.removeChangeListener (this);
    saveRequest.removeChangeListener (this);
    webClient.removeChangeListener (this);

    if (masterProcessor)
    {
        // Torn-off panels may show this unit's parts: none outlives it.
        closeActiveSettingsWindows();
        closeSettings (true);
    }

    auto* devices = sharedData->getDeviceManager();
    devices->removeChangeListener (this);
    for (const auto& identifier : midiInputsListenedTo)
        devices->removeMidiInputDeviceCallback (identifier, this);

    deleteUnitEffects();

    // The host's parameter tree owns every registered entry and deletes it with the processor.
    for (int i = getNumRegisteredParams(); --i >= 0;)
        releaseParam (i);
}

void InternalPlugin::waitForHostCalls() const noexcept
{
    // A state call waits for nothing that could be waiting for this thread, so it ends.
    while (hostCallsUnderWay.load() > 0)
        juce::Thread::sleep (1);
}

void InternalPlugin::beginTeardown()
{
    // A content job drives the unit through the workers stopped below.
    Preset_Scanner::stopJobFor (this);
    stopPresetSearcher();
    stopLoadSaveWorker();
    teardownHold.hold();
    // Panels outside the editor that show the unit close or let go of it, first thing.
    UnitPanels::unitGoing (*this);
}

//==============================================================================
void InternalPlugin::initParams()
{
    const int count = getNumParams();
    for (int i = getNumRegisteredParams(); i < count; ++i)
    {
        auto* param = getControlParameter (i);
        // Units register their own MidiParams, as a plain processor would; hosts of internal
        // units read them through getParameters(), never through getHostedParameter().
        juce::AudioProcessor::addParameter (param);
        if (reactsOnMessageThread())
        {
            param->addListener (this);
        }
        else
        {
            param->addListener (&gestureRelay);
            param->setChangeReactor (this);
        }
        registeredParams.store (i + 1, std::memory_order_release);
    }
}

void InternalPlugin::setAsMasterProcessor (bool)
{
    masterProcessor = true;

    if (unitEffects == nullptr)
        createMasterChain();

    loadSettingsIfNeeded();
}

void InternalPlugin::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    // A host clears the play head it ends (JUCE's own player keeps one on the audio thread's
    // stack for a block): kept, the pointer would lead into whatever took its place.
    if (newPlayHead != getPlayHead())
        juce::AudioProcessor::setPlayHead (newPlayHead);
}

bool InternalPlugin::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto in = layout.getMainInputChannelSet();
    const auto out = layout.getMainOutputChannelSet();
    return in == out && out.size() >= 1 && out.size() <= 2;
}

juce::AudioProcessorEditor* InternalPlugin::createEditor()
{
    // A unit without a screen of its own gets the frame around a placeholder.
    return new AP_Editor (createNativeUI(), this);
}

bool InternalPlugin::loadEffect (std::unique_ptr<juce::PluginDescription> description)
{
    return loadEffectIntoChain (std::move (description));
}

//==============================================================================
void InternalPlugin::prepareToPlay (double sampleRate, int blockSize)
{
    const MessageThreadWaits::Barred barred ("a host's preparation");
    const juce::ScopedLock sl (getCallbackLock());

    // A rate that is not a positive number leaves the unit unprepared: its blocks pass untouched.
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        sampleRate = 0.0;
    blockSize = juce::jmax (1, blockSize);

    setRateAndBufferSizeDetails (sampleRate, blockSize);

    const int dryChannels = juce::jmax (2, getTotalNumInputChannels(), getTotalNumOutputChannels());
    if (dryBuffer.getNumChannels() != dryChannels || dryBuffer.getNumSamples() != 2 * blockSize)
        dryBuffer.setSize (dryChannels, 2 * blockSize);

    midiCollector.reset (sampleRate > 0.0 ? sampleRate : 44100.0);
    midiEchoes.prepare (sampleRate);
    outputNode.prepare (blockSize);
    silenceRest.reset();
    // A fresh activation has no earlier block to ramp from: starting from all dry would put a
    // master's raw inputs (the vinyl pair among them) on its output in the first block.
    wetMix.jumpTo (enabledParam.pvo->value != 0.0f ? mixParam.getValue() : 0.0f);

    if (masterProcessor && sampleRate > 0.0)
    {
        if (juce::PluginHostType().isBitwigStudio())
            DawSupportsSyncAutomation = true;

        sharedData->setSampleRateAndBlockSize (sampleRate, blockSize);
        outputNode.prepare (blockSize);
        sharedData->getPreviewPlayer()->prepareToPlay (blockSize, sampleRate);
    }

    prepareToPlay_internal (sampleRate, blockSize);
}

void InternalPlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const MessageThreadWaits::Barred barred ("a host's audio block");
    const juce::ScopedNoDenormals noDenormals;
    if (masterProcessor)
        followHostTransport (*this);

    // Unprepared, a unit passes its block as it came; the master hands it to its bypass path,
    // which never lets raw input or non-finite samples reach the host.
    if (getSampleRate() <= 0.0)
    {
        if (masterProcessor)
            processBlockBypassed (buffer, midi);
        else
            clearNonFiniteChannels (buffer);
        return;
    }

    const auto startTicks = juce::Time::getHighResolutionTicks();
    const int numSamples = buffer.getNumSamples();
    if (numSamples <= 0)
        return;

    AudioNode::measureLevels (buffer, numSamples, outputNode.inputRms, outputNode.inputPeak);

    if (getPlayHead() == nullptr)
    {
        buffer.clear();
        return;
    }

    localMidi.clear();
    localMidi.addEvents (midi, 0, -1, 0);

    if (masterProcessor)
    {
        // The devices the plug-in listens to itself may be the host's too: a message that comes
        // both ways acts once.
        deviceMidi.clear();
        midiCollector.removeNextBlockOfMessages (deviceMidi, numSamples);
        hostMidi.swapWith (localMidi);
        midiEchoes.merge (hostMidi, deviceMidi, localMidi, numSamples);

        // The preset name lives in a tree: the message thread checks it before loading.
        if (loadDefaultPresetOnStart && ! stateReceived.load() && ! isLoading() && ! isSaving())
        {
            stateReceived = true;
            audioThreadRequests.loadDefaultPreset = true;
            audioThreadRequests.triggerAsyncUpdate();
        }

        copyHostPosition();
    }

    processMidiAndAutomation (numSamples, localMidi);
    midi.clear();

    if (isLoading() || isSaving())
    {
        // What the load brings may sound differently from what settled.
        silenceRest.reset();
        outputNode.nodeBuffer.clear();
        buffer.clear();
        return;
    }

    if (masterProcessor)
        clearBadChannels (buffer);

    if (restsOnThisBlock (buffer, localMidi))
    {
        buffer.clear();
        processSilentBlock (numSamples);
    }
    else
    {
        keepDryCopy (dryBuffer, buffer);

        processBlock_internal (buffer, localMidi);

        if (masterProcessor)
        {
            clearBadChannels (buffer);
            mixToBuffer (buffer);
        }
        else
        {
            // Units that pass their input through (meters, analysers, gains) would hand a burst
            // of non-numbers on to the next unit; nothing that is not a number leaves a unit.
            clearNonFiniteChannels (buffer);
        }

        const bool outputSilent = SilenceRest::isSilent (buffer.getArrayOfReadPointers(), buffer.getNumChannels(), numSamples);
        silenceRest.afterBlock (outputSilent);
        // Meters, scopes and curves follow the sound: while there is any, the editor runs at its
        // full frame rate.
        if (! outputSilent || inputHadSound)
            UiActivity::note();
    }

    midi.addEvents (localMidi, 0, numSamples, 0);
    updateMidiLevel (1, midi);

    if (masterProcessor)
        if (auto* preview = sharedData->getPreviewPlayerIfCreated())
            preview->getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, numSamples));

    outputNode.calculateOutputLevelsFrom (&buffer);

    if (numSamples >= minBlockForCpuLoad)
    {
        const double elapsed = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - startTicks);
        cpuLoad.store ((float) (elapsed / ((double) numSamples / getSampleRate())));
    }
}

bool InternalPlugin::restsOnThisBlock (const juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi) noexcept
{
    const int n = buffer.getNumSamples();
    inputHadSound = false;
    if (! SilenceRest::isSilent (buffer.getArrayOfReadPointers(), buffer.getNumChannels(), n))
    {
        inputHadSound = true;
        return silenceRest.beforeBlock (false, n, -1);
    }
    if (masterProcessor)
        return masterRestsOnThisBlock (n, midi);

    // A resting unit stays at rest while the silence lasts; the tail matters only on the way in.
    std::int64_t tailSamples = 0;
    if (! silenceRest.isResting())
    {
        const double tailSeconds = getSilentTailSeconds();
        if (! (tailSeconds >= 0.0))
            return silenceRest.beforeBlock (false, n, -1);
        tailSamples = (std::int64_t) std::ceil (juce::jmin (tailSeconds, 3600.0) * getSampleRate()) + getLatencySamples();
        // The block's own output still hears the input of a tail before its start: the silence
        // before the block has to cover the tail, the block's own samples aside.
        tailSamples += n - 1;
    }
    // A message may change what the unit does; its block runs, and the silence so far still counts.
    return silenceRest.beforeBlock (true, n, tailSamples, midi.isEmpty());
}

bool InternalPlugin::masterRestsOnThisBlock (int numSamples, const juce::MidiBuffer& midi) noexcept
{
    // Anything set since the last block (this block's own reactions included) starts the wait
    // again: whatever it set in motion settles, or shows as sound or motion, before a rest.
    const auto changes = ParameterChanges::count();
    const bool unchanged = changes == parameterChangesSeen;
    parameterChangesSeen = changes;
    if (! unchanged || ! midi.isEmpty() || ! masterIsStill())
    {
        silenceRest.reset();
        return false;
    }

    // The master's tail is that of its effect chains, asked on every block, the rest included: a
    // unit loaded meanwhile, or a tempo that stretches a tail counted in measures, has its say
    // before anything it plays could be cut. A unit that may sound at any time keeps it working.
    const double tail = getSilentTailSeconds();
    if (! (tail >= 0.0) || ! std::isfinite (tail))
    {
        silenceRest.reset();
        return false;
    }
    // Time at the running rate: every tail on the way out has run its course, and the settling
    // time after it, since the last thing that moved or sounded.
    const auto wait = (std::int64_t) std::ceil ((masterSettleSeconds + juce::jmin (tail, 3600.0)) * getSampleRate());
    return silenceRest.beforeBlock (true, numSamples, wait);
}

void InternalPlugin::clearBadChannels (juce::AudioBuffer<float>& buffer) const noexcept
{
    const int n = buffer.getNumSamples();
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float* data = buffer.getReadPointer (c);
        const auto range = juce::FloatVectorOperations::findMinAndMax (data, n);
        const float magnitude = juce::jmax (-range.getStart(), range.getEnd());

        // The vectorised min/max may step over NaNs, so finiteness is checked on its own.
        if (! (magnitude <= maxSaneMagnitude) || ! BlockLevels::allFinite (data, n))
            buffer.clear (c, 0, n);
    }
}

void InternalPlugin::updateMidiLevel (int index, const juce::MidiBuffer& midi) noexcept
{
    float v = 0.0f;
    bool hadEvents = false;
    for (const auto metadata : midi)
    {
        hadEvents = true;
        v = activityOf (metadata.getMessage(), v);
    }

    auto& level = midiLevels[(size_t) index];
    level.store (nextMidiLevel (level.load (std::memory_order_relaxed), hadEvents, v), std::memory_order_relaxed);
}

void InternalPlugin::processMidiAndAutomation (int numSamples, juce::MidiBuffer& midi)
{
    float v = 0.0f;
    bool hadEvents = false;

    for (const auto metadata : midi)
    {
        hadEvents = true;
        const auto message = metadata.getMessage();
        v = activityOf (message, v);

        if (! masterProcessor)
            continue;

        if (message.isProgramChange())
        {
            const int m = message.getProgramChangeNumber();
            if (lastProgramNumber != -1)
            {
                const int step = (m > lastProgramNumber && m <= lastProgramNumber + programStepReach) ? 1
                               : (m < lastProgramNumber && m >= lastProgramNumber - programStepReach) ? -1 : 0;
                if (step != 0)
                {
                    audioThreadRequests.presetSteps.fetch_add (step);
                    audioThreadRequests.triggerAsyncUpdate();
                }
            }
            lastProgramNumber = m;
        }

        writeMidiHistory (message);
    }

    auto& level = midiLevels[0];
    level.store (nextMidiLevel (level.load (std::memory_order_relaxed), hadEvents, v), std::memory_order_relaxed);

    const int registered = juce::jmin (getNumRegisteredParams(), getNumParams());

    if (hadEvents)
    {
        juce::MidiBuffer discarded;
        for (int i = 0; i < registered; ++i)
            if (auto* param = getControlParameter (i))
                param->processMidi (midi, discarded, {}, param->getValue());
    }

    // Most blocks have no automator and no modulation running anywhere: no parameter to visit.
    if (! ParameterMotion::anyMoving())
        return;

    // The host is asked for its tempo only when an automator runs: most blocks have none.
    double bpm = -1.0;
    for (int i = 0; i < registered; ++i)
    {
        auto* param = getControlParameter (i);
        if (param == nullptr)
            continue;

        if (auto* automator = param->getPublishedAutomator(); automator != nullptr && automator->owner != nullptr && automator->isAutomating())
        {
            if (bpm < 0.0)
                bpm = hostTempo();
            automator->processBlock (numSamples, bpm);
        }

        param->advanceModulation (numSamples);
    }
}

double InternalPlugin::hostTempo() const
{
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            return position->getBpm().orFallback (0.0);
    return 0.0;
}

void InternalPlugin::writeMidiHistory (const juce::MidiMessage& message) noexcept
{
    sharedData->midiHistory.add (message);
}

void InternalPlugin::copyHostPosition()
{
    auto* host = getPlayHead();
    if (host == nullptr || host == &sharedData->playHead)
        return;

    const auto hostPosition = host->getPosition();
    if (! hostPosition.hasValue())
        return;

    auto p = sharedData->playHead.getStoredPosition();

    if (auto sig = hostPosition->getTimeSignature())
        p.setTimeSignature (*sig);

    if (auto bpm = hostPosition->getBpm())
        p.setBpm (*bpm);
    else if (! p.getBpm().hasValue())
        p.setBpm (120.0);

    if (auto ppq = hostPosition->getPpqPosition())
        p.setPpqPosition (*ppq);
    else
        p.setPpqPosition (p.getPpqPosition().orFallback (0.0));

    p.setPpqPositionOfLastBarStart (hostPosition->getPpqPositionOfLastBarStart().orFallback (0.0));
    p.setFrameRate (hostPosition->getFrameRate());
    p.setTimeInSeconds (hostPosition->getTimeInSeconds());
    p.setTimeInSamples (hostPosition->getTimeInSamples());
    p.setIsPlaying (hostPosition->getIsPlaying());
    p.setIsRecording (hostPosition->getIsRecording());
    p.setIsLooping (hostPosition->getIsLooping());

    // Another writer (the metronome) may be busy: keep last block's position rather than wait.
    sharedData->playHead.trySetPosition (p);
}

void InternalPlugin::mixToBuffer (juce::AudioBuffer<float>& buffer)
{
    if (isLoading() || isSaving() || dryBuffer.getNumChannels() == 0)
        return;

    const bool enabled = enabledParam.pvo->value != 0.0f;
    const float target = enabled ? mixParam.getValue() : 0.0f;

    const int numSamples = buffer.getNumSamples();
    const float start = wetMix.current;
    wetMix.setTarget (target);
    wetMix.skip (numSamples);
    const float end = wetMix.current;

    const int dryChannels = dryBuffer.getNumChannels();
    const int drySamples = juce::jmin (numSamples, dryBuffer.getNumSamples());

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        buffer.applyGainRamp (c, 0, numSamples, start, end);

        if (c < dryChannels && drySamples > 0)
        {
            if (juce::approximatelyEqual (start, end))
                buffer.addFrom (c, 0, dryBuffer, c, 0, drySamples, 1.0f - end);
            else
                buffer.addFromWithRamp (c, 0, dryBuffer.getReadPointer (c), drySamples, 1.0f - start, 1.0f - end);
        }
    }

    outputNode.calculateCurrentVolume();
    outputNode.applyCurrentVolumeTo (buffer);
}

//==============================================================================
void InternalPlugin::setLiveMode (bool on)
{
    if (on)
    {
        enabledParam.pvo->accentColour = liveColour;
        enabledParam.buttonMode = 2;
    }
    else
    {
        enabledParam.pvo->accentColour = enabledColour;
        enabledParam.buttonMode = 1;
        if (liveParam.pvo->value != 0.0f && enabledParam.pvo->value != 1.0f)
            enabledParam.setParamValue (1.0f);
    }

    if ((liveParam.pvo->value != 0.0f) != on)
        liveParam.setParamValue (on ? 1.0f : 0.0f);

    enabledParam.sendChangeMessage();
}

void InternalPlugin::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    if (gestureIsStarting)
        activeGestures.addIfNotAlreadyThere (parameterIndex);
    else
        activeGestures.removeAllInstancesOf (parameterIndex);

    setEnabledFromGestures();
}

void InternalPlugin::setEnabledFromGestures()
{
    if (liveParam.pvo->value == 0.0f)
        return;

    const bool noGesture = activeGestures.isEmpty();
    const bool enabledOff = enabledParam.pvo->value == 0.0f;
    if (noGesture == enabledOff)
        return;

    const float wanted = noGesture ? 0.0f : 1.0f;
    enabledParam.startGesture();
    if (enabledParam.pvo->value != wanted)
        enabledParam.setParamValue (wanted);
    enabledParam.endGesture();
}

void InternalPlugin::parameterValueChanged (int parameterIndex, float)
{
    if (parameterIndex == -1 || isLoading() || isSaving())
        return;

    auto* param = getControlParameter (parameterIndex);
    if (param == nullptr || param->isMetaParameter())
        return;

    // The dirty mark lives in the unit's trees, which belong to the message thread.
    if (isMessageThread())
    {
        if (! isDirty())
            setDirty (true);
        return;
    }
    audioThreadRequests.markDirty = true;
    audioThreadRequests.triggerAsyncUpdate();
}

void InternalPlugin::requestMessageThreadRefresh()
{
    if (isMessageThread())
    {
        refreshOnMessageThread();
        return;
    }
    audioThreadRequests.refresh = true;
    audioThreadRequests.triggerAsyncUpdate();
}

void InternalPlugin::stopChangeReactions() noexcept
{
    for (int i = getNumRegisteredParams(); --i >= 0;)
        if (auto* param = getControlParameter (i))
            param->setChangeReactor (nullptr);
}

void InternalPlugin::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (isDirty() || isLoading() || isSaving())
        return;

    for (int i = 0; i < getNumParams(); ++i)
        if (auto* param = getControlParameter (i); param != nullptr && tree == param->paramState)
            if (! param->isMetaParameter())
            {
                setDirty (true);
                return;
            }

    if (property.toString().equalsIgnoreCase ("dirty") && (bool) tree.getProperty (property))
        setDirty (true);
}

void InternalPlugin::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &saveRequest)
    {
        startLoadSaveJob (saveJob);
        return;
    }

    if (source == &loadRequest)
    {
        // A state applied directly since the request was posted has superseded it.
        if (loadRequested.exchange (false))
            startLoadSaveJob (loadJob);
        return;
    }

    if (source == &webClient)
    {
        dispatchWebReplies();
        return;
    }

    if (source == &liveParam)
    {
        setLiveMode (liveParam.pvo->value != 0.0f);
        return;
    }

    if (source == sharedData->getDeviceManager())
    {
        addMidiCallbacks();
        return;
    }

    handleChainChange (source);
}

void InternalPlugin::handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message)
{
    midiCollector.handleIncomingMidiMessage (source, message);
}

void InternalPlugin::addMidiCallbacks()
{
    auto* devices = sharedData->getDeviceManager();

    for (const auto& input : juce::MidiInput::getAvailableDevices())
    {
        devices->removeMidiInputDeviceCallback (input.identifier, this);
        midiInputsListenedTo.removeString (input.identifier);

        if (devices->isMidiInputDeviceEnabled (input.identifier))
        {
            devices->addMidiInputDeviceCallback (input.identifier, this);
            midiInputsListenedTo.add (input.identifier);
        }
    }
}

const juce::String InternalPlugin::getParameterName (int parameterIndex)
{
    auto* param = getControlParameter (parameterIndex);
    if (param == nullptr)
        return {};

    return prefixWithMasterChainLinks (parameterIndex, param->getName (10));
}

juce::Component* InternalPlugin::getDebugView()
{
    sharedData->debugViewShown = true;
    return nullptr;
}

//==============================================================================
void InternalPlugin::AudioThreadRequests::handleAsyncUpdate()
{
    if (markDirty.exchange (false) && ! owner.isDirty() && ! owner.isLoading() && ! owner.isSaving())
        owner.setDirty (true);

    if (refresh.exchange (false))
        owner.refreshOnMessageThread();

    if (loadDefaultPreset.exchange (false) && owner.getCurrentPresetName().isEmpty())
        owner.loadPreset (owner.defaultPresetName);

    for (int steps = presetSteps.exchange (0); steps != 0; steps += steps > 0 ? -1 : 1)
    {
        if (steps > 0)
            owner.nextPreset();
        else
            owner.prevPreset();
    }
}
