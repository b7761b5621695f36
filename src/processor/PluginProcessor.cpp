#include "processor/PluginProcessor.h"

#include "framework/AudioDevices.h"
#include "framework/EffectHost.h"
#include "framework/UnitPanels.h"
#include "params/HostStateLock.h"
#include "params/ParamShaping.h"
#include "params/ParameterMotion.h"
#include "params/QueuedPoints.h"
#include "processor/MixLaws.h"
#include "processor/Turntable.h"
#include "processor/TurntableMidiAdaptor.h"
#include "processor/VinylAdaptor.h"
#include "processor/VinylInputPair.h"
#include "ui/editor/AP_Editor.h"
#include "ui/deck/TurntableDebugView.h"
#include "ui/editor/DisplayWindow.h"
#include "ui/editor/RondivoEditor.h"
#include "ui/style/StyleSheet.h"
#include "sampler/SamplePlayer.h"
#include "realtime/MessageThreadCheck.h"

namespace
{
/** Where the debug view sits in the window that shows it. */
constexpr int debugViewX = 10, debugViewY = 10;

float rms (const juce::AudioBuffer<float>& buffer, int channel, int n)
{
    if (channel < 0 || channel >= buffer.getNumChannels() || n <= 0 || buffer.hasBeenCleared())
        return 0.0f;
    const float* x = buffer.getReadPointer (channel);
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (double) x[i] * (double) x[i];
    return (float) std::sqrt (sum / n);
}

/** Sizes a two-channel work buffer to n samples without giving back storage. */
void sizeTo (juce::AudioBuffer<float>& buffer, int n)
{
    if (buffer.getNumChannels() != 2 || buffer.getNumSamples() != n)
        buffer.setSize (2, n, true, true, true);
}
} // namespace

juce::AudioProcessor::BusesProperties RondivoProcessor::processorBuses()
{
    return juce::AudioProcessor::BusesProperties()
        .withInput ("Vinyl In", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Out", juce::AudioChannelSet::stereo(), true)
        .withInput ("Live In", juce::AudioChannelSet::stereo(), true);
}

//==============================================================================
RondivoProcessor::RondivoProcessor() : InternalPlugin (processorBuses())
{
    addMidiCallbacks();
    pluginType = typeCode;

    turntableManager = std::make_unique<TurntableManager>();
    buildDecks();
    buildPlayers();
    offersAudioSearch = true;
    buildHostParameters();
    initParams();

    auto* deck = firstDeck();
    for (auto* p : samplePlayers)
        deck->linkedPlayers.add (p);
    deck->currentPlayer = samplePlayers.getFirst();
    if (wrapperType == wrapperType_Standalone)
        inputPair = std::make_unique<VinylInputPair> (*deck->vinylAdaptor);

    // Until the host hands over its own, the shared play head keeps the master running; the
    // decks and players keep it for good (see setPlayHead).
    setPlayHead (&sharedData->playHead);
    for (auto* d : turntableManager->turntables)
        d->setPlayHead (&sharedData->playHead);
    for (auto* p : samplePlayers)
        p->setPlayHead (&sharedData->playHead);
}

RondivoProcessor::~RondivoProcessor()
{
    // A host saving or restoring on another thread finishes before anything here goes.
    waitForHostCalls();
    // Panels left open over the editor (the app quitting with one up) close before anything here
    // goes: they read the deck and tell this processor when they close.
    UnitPanels::unitGoing (*this);
    // A settings or state load still running reaches into the decks and players below: it is
    // stopped before they go, and what it had half applied is never written back. The worker
    // ends before the settings are written: a job it had queued would otherwise start on the
    // same trees meanwhile.
    finishLoadSaveWorker();
    // The Standalone app's device manager outlives its processor by a moment only: the panels
    // that chose its devices let go of it now.
    if (wrapperType == wrapperType_Standalone && isMessageThread())
        AudioDevices::lend (nullptr);
    inputPair.reset();
    const bool saved = saveSettingsUnlessLoading();
    if (! saved)
        settings = juce::ValueTree();
    // The players' and decks' own loads (a song being restored) end before any of them goes.
    for (auto* p : samplePlayers)
        p->finishLoadSaveWorker();
    for (auto* deck : turntableManager->turntables)
        deck->finishLoadSaveWorker();

    // A host may destroy the plug-in on its own thread while the message thread still delivers
    // the decks' and players' notifications: from here on it waits until everything has gone.
    beginTeardown();

    for (auto* p : samplePlayers)
        p->purchaseNotifier.removeChangeListener (this);
    for (int i = samplePlayers.size(); --i >= 0;)
        samplePlayers.remove (i);

    liveMix.setSize (0, 0);
    turntableManager.reset();
}

bool RondivoProcessor::saveSettingsUnlessLoading()
{
    // Written here, with the decks and players still in place, and not again by the base class.
    const bool intact = settingsIntact.load();
    closeSettings (intact);
    return intact;
}

void RondivoProcessor::buildDecks()
{
    auto& manager = *turntableManager;
    auto* deck = manager.turntables.add (new Turntable (&manager));
    const auto name = "Turntable " + juce::String (manager.turntables.size());
    deck->effectsHost->setName (name);
    deck->effectsHost->displayName = name;
    deck->focusedItem = manager.focusedItem;
    manager.focusedItem->setEffectsHost (firstDeck()->effectsHost.get());
}

void RondivoProcessor::buildPlayers()
{
    auto& manager = *turntableManager;
    for (int i = 0; samplePlayers.size() < numPlayers; ++i)
    {
        auto* p = samplePlayers.add (new SamplePlayer());
        p->focusedItem = manager.focusedItem;
        p->playerIndex = i;
        if (p->unitEffects == nullptr)
            p->unitEffects = new EffectsHost();
        p->unitEffects->displayName = "Sampler " + juce::String (i + 1);
        p->manager = &manager;
        p->linkedTurntable = firstDeck();
        p->purchaseNotifier.addChangeListener (this);
    }
    manager.allPlayers.addArray (samplePlayers.begin(), samplePlayers.size());
}

void RondivoProcessor::buildHostParameters()
{
    auto& manager = *turntableManager;
    addParam (new MidiParam ("Crossfade", *manager.crossfade))->valueFromSettings = false;

    auto& scratchMaster = *firstDeck()->param (Turntable::scratchIndex);
    auto* scratch = addParam (new MidiParam ("Scratch", scratchMaster));
    // The deck's own control takes the host's range too: they share one value.
    juce::NormalisableRange<float> scratchRange (-16.0f, 16.0f, 0.0f, 0.33f, true);
    scratch->setQProps (QuantizeType::unquantised, scratchRange);
    scratch->isMeta = true;
    // A fresh deck scratches at the record's own speed, and that is the default hosts are told.
    setDefaultPlain (scratch->pvo->unquantisedProps, scratchRestingSpeed);

    for (int n = 1; n <= numPlayers; ++n)
    {
        auto* launch = samplePlayers[n - 1]->param (SamplePlayer::launchIndex);
        auto* play = addParam (new MidiParam ("Play " + juce::String (n), *launch));
        play->setRange (0.0f, 1.0f);
        play->setName ("Play " + juce::String (n));
        play->isMeta = true;
    }
}

Turntable* RondivoProcessor::firstDeck() const noexcept
{
    return turntableManager != nullptr ? turntableManager->turntables.getFirst() : nullptr;
}

juce::Component* RondivoProcessor::createNativeUI()
{
    return new RondivoEditor (this);
}

juce::AudioProcessorEditor* RondivoProcessor::createEditor()
{
    const MessageThreadWaits::Barred barred ("a host's editor creation");
    // The skin is rebuilt before any component of the editor is made; the frame may then restore
    // the one the user stored.
    StyleSheet::installIfNeeded().buildColors (juce::Colours::seagreen.withBrightness (skinSeedBrightness), skinSat, skinContrast);

    auto* screen = new RondivoEditor (this);
    auto* frame = new AP_Editor (screen, this);
    auto& layout = frame->layout;
    const bool plugin = wrapperType != juce::AudioProcessor::wrapperType_Standalone;
    for (auto* item : screen->headerItems (plugin))
    {
        layout.headerItems.add (item);
        layout.addChildComponent (item);
    }
    layout.resized();

    API_Adaptor::sendUsageReport();
    return frame;
}

void RondivoProcessor::loadAudio (juce::File file)
{
    for (auto* p : samplePlayers)
    {
        if (! p->isLoaded())
        {
            p->loadAudio (file);
            p->focus();
            return;
        }
    }
    displayMessageWindow (juce::String ("No Empty Players"));
}

void RondivoProcessor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    InternalPlugin::changeListenerCallback (source);

    for (auto* p : samplePlayers)
    {
        if (&p->purchaseNotifier != source)
            continue;

        const int presetId = getPresetMetaData().getProperty ("id", -1);
        if (presetId == -1)
            return;

        // A purchase waits on the service: the web client's worker carries it, so the window never freezes.
        juce::WeakReference<InternalPlugin> self (this);
        auto* client = &webClient;
        webClient.addJob ([self, client, presetId]
        {
            if (client->purchase_preset (presetId))
                return;
            juce::MessageManager::callAsync ([self]
            {
                if (auto* unit = self.get())
                    unit->refreshPresetMeta (false);
            });
        });
        return;
    }
}

juce::Component* RondivoProcessor::getDebugView()
{
    auto* deck = firstDeck();
    if (deck == nullptr)
        return nullptr;
    auto* view = new TurntableDebugView (deck);
    view->setAlwaysOnTop (true);
    view->setVisible (true);
    // Not opaque: the rounded frame leaves its corners unpainted.
    view->setBounds (debugViewX, debugViewY, TurntableDebugView::defaultWidth, TurntableDebugView::defaultHeight);
    return view;
}

//==============================================================================
void RondivoProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    // A host's play head may last no longer than the block it comes with (JUCE's own player
    // keeps it on the audio thread's stack and clears it after), so only this unit's block reads
    // it. The decks, players and hosted effects, read from other threads too, keep the shared
    // play head, into which each block copies the host's position; once the host clears its
    // own, the shared one stands in for it here as well.
    InternalPlugin::setPlayHead (newPlayHead != nullptr ? newPlayHead : &sharedData->playHead);
}

bool RondivoProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
        return false;
    auto fits = [] (const juce::AudioChannelSet& set) { return set.size() >= 2 && set.size() <= 4; };
    return fits (layout.getMainInputChannelSet()) && fits (layout.getMainOutputChannelSet());
}

const juce::String RondivoProcessor::getInputChannelName (int channelIndex) const
{
    static const char* const names[] { "Vinyl L", "Vinyl R", "REC L", "REC R" };
    return channelIndex >= 0 && channelIndex < 4 ? names[channelIndex] : "none";
}

const juce::String RondivoProcessor::getOutputChannelName (int channelIndex) const
{
    return juce::String (channelIndex + 1);
}

//==============================================================================
void RondivoProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    const int room = juce::jmax (1, blockSize);
    sharedData->setSampleRateAndBlockSize (sampleRate, blockSize);
    if (! isMasterProcessor())
        setAsMasterProcessor();

    for (auto* deck : turntableManager->turntables)
        deck->prepareToPlay (sampleRate, blockSize);
    for (auto* p : samplePlayers)
        p->prepareToPlay (sampleRate, blockSize);

    auto* deck = firstDeck();
    if (deck->enabledParam.getPlainValue() != 1.0f)
        deck->enabledParam.setParamValue (1.0f);
    // A plug-in reads the timecode on its first two input channels. In the Standalone app the
    // pair the DJ chose stays through every reopening of the device (VinylInputPair keeps it):
    // reset here, the decoder would read the music and the timecode tone would reach the mix.
    if (inputPair == nullptr)
        deck->vinylAdaptor->inputChannel = 0;

    sizeTo (liveMix, room);
    liveMix.clear();
    outputSounded = false;
    sizeTo (unlinkedOutput, room);
    masterNode.prepare (room);
    sizeTo (masterNode.nodeBuffer, room);

    // Each block copies the host's MIDI a few times: keep room so that copying never allocates.
    constexpr int midiRoom = 4096;
    midiCopy.ensureSize (midiRoom);
    scratchMidi.ensureSize (midiRoom);
}

namespace
{
/** Every meter of a stage back to silence: what it shows once nothing plays through it. */
void silenceMeters (AudioNode& node) noexcept
{
    for (auto* levels : { &node.inputRms, &node.inputPeak, &node.outputRms, &node.outputPeak })
        for (int c = 0; c < levels->size(); ++c)
            levels->set (c, 0.0f);
}
} // namespace

void RondivoProcessor::releaseResources()
{
    cpuLoad = 0.0f;
    for (auto& level : inputLevels)
        level = 0.0f;
    silenceMeters (masterNode);
    silenceMeters (outputNode);
    for (auto* deck : turntableManager->turntables)
    {
        silenceMeters (deck->mixerChannel);
        silenceMeters (deck->outputNode);
        if (deck->vinylAdaptor != nullptr)
            silenceMeters (deck->vinylAdaptor->inputNode);
    }
    for (auto* p : samplePlayers)
        silenceMeters (p->outputNode);
}

bool RondivoProcessor::timecodeEnabled() const
{
    auto* deck = firstDeck();
    return deck->vinylAdaptor != nullptr && deck->vinylAdaptor->timecodeReader != nullptr
           && deck->vinylAdaptor->timecodeReader->isActive();
}

int RondivoProcessor::timecodeChannel (int channels) const
{
    // Where the adaptor decodes the pair, so that the live mix leaves out exactly that pair.
    return VinylAdaptor::pairIn (firstDeck()->vinylAdaptor->inputChannel.load(), channels);
}

void RondivoProcessor::meterInputs (const juce::AudioBuffer<float>& buffer, int n, int channel)
{
    const int channels = buffer.getNumChannels();
    if (juce::JUCEApplicationBase::isStandaloneApp())
    {
        const int p = (channel < 1 || channel >= channels - 1) ? 0 : channel;
        inputLevels[0] = rms (buffer, p, n);
        inputLevels[1] = rms (buffer, p + 1, n);
        float left = 0.0f, right = 0.0f;
        for (int c = 0; c < channels; ++c)
            if (c != p && c != p + 1)
                (c % 2 == 0 ? left : right) += rms (buffer, c, n);
        inputLevels[2] = left;
        inputLevels[3] = right;
        return;
    }

    inputLevels[0] = rms (buffer, 0, n);
    inputLevels[1] = rms (buffer, 1, n);
    const bool livePair = getTotalNumInputChannels() >= 4 && channels >= 4;
    inputLevels[2] = livePair ? rms (buffer, 2, n) : 0.0f;
    inputLevels[3] = livePair ? rms (buffer, 3, n) : 0.0f;
}

void RondivoProcessor::buildLiveMix (const juce::AudioBuffer<float>& buffer, int n, int channel, bool timecodeOn)
{
    liveMix.clear();
    if (n <= 0)
        return;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        if (timecodeOn && (c == channel || c == channel + 1))
            continue;
        liveMix.addFrom (c % 2, 0, buffer, c, 0, n);
    }
}

void RondivoProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    followHostTransport (*this);
    midi.clear();

    const int n = buffer.getNumSamples(), channels = buffer.getNumChannels();
    if (n <= 0 || channels <= 0)
        return;

    const bool timecodeOn = timecodeEnabled();
    const int timecode = timecodeChannel (channels);
    auto finite = [] (float x) noexcept { return std::isfinite (x) ? x : 0.0f; };

    // Summed in place, one sample across all channels at a time: nothing to allocate.
    const int outChannels = juce::jmin (2, channels);
    auto* const* data = buffer.getArrayOfWritePointers();
    for (int i = 0; i < n; ++i)
    {
        float sum[2] = { 0.0f, 0.0f };
        for (int c = 0; c < channels; ++c)
            if (! (timecodeOn && (c == timecode || c == timecode + 1)))
                sum[c % 2] += finite (data[c][i]);
        for (int c = 0; c < outChannels; ++c)
            data[c][i] = finite (sum[c]);
    }
    for (int c = outChannels; c < channels; ++c)
        buffer.clear (c, 0, n);
}

bool RondivoProcessor::masterIsStill() noexcept
{
    bool rolling = false;
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            rolling = position->getIsPlaying();
    const bool transportMoved = rolling != transportWasRolling;
    transportWasRolling = rolling;
    // A sounding block starts the wait again: what still sounds, a tail a unit reckoned too
    // short among it, is heard out in full before a rest.
    if (transportMoved || outputSounded || ! restAllowed.load (std::memory_order_relaxed) || armToRec.load()
        || ParameterMotion::anyMoving() || QueuedPoints::anyQueued())
        return false;

    for (auto* deck : turntableManager->turntables)
        if (! deck->isStill())
            return false;
    for (auto* p : samplePlayers)
        if (! p->isStill())
            return false;
    return true;
}

double RondivoProcessor::getSilentTailSeconds() const
{
    // The longest of each stage, added up: no path through them is longer.
    const auto longest = [] (double sofar, EffectsHost* chain) noexcept
    {
        if (chain == nullptr || sofar < 0.0)
            return sofar;
        const double tail = chain->silentTailSeconds();
        return tail >= 0.0 ? juce::jmax (sofar, tail) : -1.0;
    };
    double decks = 0.0, players = 0.0;
    for (auto* deck : turntableManager->turntables)
        decks = longest (decks, deck->effectsHost.get());
    for (auto* p : samplePlayers)
        players = longest (players, p->unitEffects);
    const double master = longest (0.0, unitEffects);
    if (decks < 0.0 || players < 0.0 || master < 0.0)
        return -1.0;
    return decks + players + master;
}

double RondivoProcessor::chainsHostTail() const
{
    const auto longest = [] (double sofar, const EffectsHost* chain)
    {
        return chain != nullptr ? juce::jmax (sofar, chain->hostTailSeconds()) : sofar;
    };
    double decks = 0.0, players = 0.0;
    for (auto* deck : turntableManager->turntables)
        decks = longest (decks, deck->effectsHost.get());
    for (auto* p : samplePlayers)
        players = longest (players, p->unitEffects);
    return decks + players + longest (0.0, unitEffects);
}

double RondivoProcessor::getTailLengthSeconds() const
{
    // A host may ask from its audio thread: that gets what was last worked out elsewhere (an
    // endless tail until then), since the chains are read under locks other threads hold.
    if (std::this_thread::get_id() == blockThread.load (std::memory_order_relaxed))
        return lastHostTail.load (std::memory_order_relaxed);

    constexpr double endless = std::numeric_limits<double>::infinity();
    double tail = playersSound.load (std::memory_order_relaxed) ? endless : chainsHostTail();
    // A VST3 host is told the tail in samples of a 32-bit count: a longer one is as good as
    // endless, and an hour is longer than anything a chain holds on purpose.
    const double rate = getSampleRate();
    const double most = rate > 0.0 ? juce::jmin (longestTailSeconds, (double) std::numeric_limits<int>::max() / rate - 1.0)
                                   : longestTailSeconds;
    if (! (tail >= 0.0) || tail > most)
        tail = endless;
    lastHostTail.store (tail, std::memory_order_relaxed);
    return tail;
}

void RondivoProcessor::processSilentBlock (int numSamples)
{
    blockThread.store (std::this_thread::get_id(), std::memory_order_relaxed);
    for (auto* deck : turntableManager->turntables)
        deck->computeSpeed (numSamples);
}

void RondivoProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    blockThread.store (std::this_thread::get_id(), std::memory_order_relaxed);
    const int n = buffer.getNumSamples();
    auto& manager = *turntableManager;
    auto* deck = firstDeck();

    sizeTo (liveMix, n);

    if (const bool armed = armToRec; samplePlayers.getFirst()->armToRec != armed)
        for (auto* p : samplePlayers)
            p->armToRec = armed;

    // The frame has run MIDI learn and automation of the host parameters already.
    midiCopy.clear();
    midiCopy.addEvents (midi, 0, -1, 0);
    scratchMidi.clear();
    masterNode.processMidi (midiCopy, scratchMidi);
    // The unit's own output stage is the master's stage the editor shows, whose volume the frame
    // applies and whose maps the settings keep: its maps act here too.
    outputNode.processMidi (midiCopy, scratchMidi);

    const double sampleRate = getSampleRate();
    if (sampleRate <= 0.0 || n <= 0)
        return;

    sizeTo (masterNode.nodeBuffer, n);

    const int channel = timecodeChannel (buffer.getNumChannels());
    const bool timecodeOn = timecodeEnabled();
    meterInputs (buffer, n, channel);
    masterNode.calculateCurrentVolume();

    // "Scratch" automation: play it back, or open a gesture so the host records the vinyl's speed.
    auto* hostScratch = getMidiParam (1);
    auto* deckScratch = deck->param (Turntable::scratchIndex);
    if (scratchPlayback.load())
    {
        if (hostScratch != nullptr && deckScratch->getPlainValue() != hostScratch->getPlainValue())
            deckScratch->setParamValue (hostScratch->getPlainValue());
    }
    else if (timecodeOn && hostScratch != nullptr)
    {
        hostScratch->startGesture();
    }

    buildLiveMix (buffer, n, channel, timecodeOn);

    if (deck->vinylAdaptor != nullptr && deck->vinylAdaptor->preparedRate.load() != 0)
        deck->vinylAdaptor->processBlock (buffer, midiCopy);
    deck->midiAdaptor->processMidi (midiCopy, n);

    buffer.clear();

    scratchMidi.clear();
    manager.crossfade->processMidi (midi, scratchMidi, {}, -1.0f);
    for (auto& cut : manager.crossPoints)
        cut->processMidi (midi, scratchMidi, {}, -1.0f);

    for (auto* d : manager.turntables)
    {
        sizeTo (d->mixerChannel.nodeBuffer, n);
        if (! d->mixerChannel.nodeBuffer.hasBeenCleared())
            d->mixerChannel.nodeBuffer.clear();
        d->computeSpeed (n);
    }

    sizeTo (unlinkedOutput, n);
    unlinkedOutput.clear();
    unlinkedPending = false;
    for (auto* p : samplePlayers)
    {
        midiCopy.clear();
        midiCopy.addEvents (midi, 0, -1, 0);
        p->processBlock (liveMix, midiCopy);

        auto& out = p->outputNode;
        const float level = 0.5f * out.outputRms[0] + 0.5f * out.outputRms[1];
        if (level == 0.0f || out.nodeBuffer.getNumSamples() < n)
            continue;

        auto* target = &unlinkedOutput;
        if (auto* linked = dynamic_cast<Turntable*> (p->linkedTurntable.load()))
            target = &linked->mixerChannel.nodeBuffer;
        else
            unlinkedPending = true;
        for (int ch = 0; ch < 2; ++ch)
            target->addFrom (ch, 0, out.nodeBuffer, ch, 0, n);
    }

    applyCuts();
    renderDecks (buffer, midi, n);

    buffer.clear();
    for (auto* d : manager.turntables)
        for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
            buffer.addFrom (ch, 0, d->mixerChannel.nodeBuffer, ch, 0, n);
    if (unlinkedPending)
        for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
            buffer.addFrom (ch, 0, unlinkedOutput, ch, 0, n);

    for (int ch = 0; ch < 2; ++ch)
    {
        if (ch < buffer.getNumChannels())
            masterNode.nodeBuffer.copyFrom (ch, 0, buffer, ch, 0, n);
        else
            masterNode.nodeBuffer.clear (ch, 0, n);
    }
    masterNode.calculateOutputLevels();

    for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels()); ++ch)
    {
        auto* x = buffer.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
            x[i] = MixLaws::softClip (x[i]);
    }
    outputSounded = ! SilenceRest::isSilent (buffer.getArrayOfReadPointers(), juce::jmin (2, buffer.getNumChannels()), n);

    bool anyPlayerSounds = false;
    for (auto* p : samplePlayers)
        anyPlayerSounds = anyPlayerSounds || ! p->isStill();
    playersSound.store (anyPlayerSounds, std::memory_order_relaxed);
}

//==============================================================================
void RondivoProcessor::applyCuts()
{
    auto& manager = *turntableManager;
    auto& fader = *manager.crossfade;
    const double blockLength = sharedData->getBlockSize();

    std::array<RealTimeCurve, maxCutPoints> points;
    for (size_t c = 0; c < manager.crossPoints.size(); ++c)
    {
        auto& cut = *manager.crossPoints[c];
        const float position = TurntableManager::cutPositions[c];
        const int count = cut.pvo->takeRealTimePoints (points.data(), maxCutPoints);

        for (int k = 0; k < count; ++k)
        {
            const auto& point = points[(size_t) k];
            const bool hasNext = k + 1 < count;

            if (point.value == 0.0f)
            {
                releaseCut (point.sampleTime);
                continue;
            }

            if (manager.savedCrossfade == -1.0)
                manager.savedCrossfade = fader.getValue();
            if (fader.getPlainValue() != position)
                fader.updateValue (fader.convertTo0to1 (position), true, point.sampleTime);

            const double end = hasNext ? points[(size_t) k + 1].sampleTime : blockLength;
            {
                // The cut overrides whatever the fader itself was asked to do while it is held.
                auto& pending = fader.pvo->realTimePoints;
                const juce::ScopedLock sl (pending.getLock());
                const int before = pending.size();
                pending.removeIf ([&] (const RealTimeCurve& p) { return p.sampleTime >= point.sampleTime && p.sampleTime <= end; });
                QueuedPoints::removed (before - pending.size());
            }
            fader.pvo->addRealTimePoint (position, (float) point.sampleTime);

            if (hasNext)
            {
                // A press and its release in one block: the release falls at the next point.
                if (points[(size_t) k + 1].value == 0.0f)
                    ++k;
                releaseCut (end);
            }
        }
    }
}

void RondivoProcessor::releaseCut (double time)
{
    auto& manager = *turntableManager;
    auto& fader = *manager.crossfade;

    float target;
    if (manager.crossPoints[0]->getPlainValue() != 0.0f)
        target = 0.0f;
    else if (manager.crossPoints[1]->getPlainValue() != 0.0f)
        target = 0.5f;
    else if (manager.crossPoints[2]->getPlainValue() != 0.0f)
        target = 1.0f;
    else
    {
        if (manager.savedCrossfade < 0.0)
            return;
        target = fader.getNormalisableRange().convertFrom0to1 ((float) manager.savedCrossfade);
        manager.savedCrossfade = -1.0;
    }

    if (fader.getPlainValue() != target)
        fader.updateValue (fader.convertTo0to1 (target), true, time);
    fader.pvo->addRealTimePoint (target, (float) time);
}

void RondivoProcessor::renderDecks (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int n)
{
    auto& manager = *turntableManager;
    const int sampleRate = (int) getSampleRate();
    const float* x = manager.crossfade->pvo->buildAutomationCurve (n, sampleRate);
    const float offset = manager.crossfadeOffset->getPlainValue();
    const float curve = manager.crossfadeCurve->getPlainValue();

    for (int d = 0; d < manager.turntables.size(); ++d)
    {
        auto* deck = manager.turntables[d];
        midiCopy.clear();
        midiCopy.addEvents (midi, 0, -1, 0);
        deck->processBlock (buffer, midiCopy);

        deck->gainArray.resize ((size_t) n);
        float* gains = deck->gainArray.data();
        const float* volume = deck->mixerChannel.volumeParam->pvo->buildAutomationCurve (n, sampleRate);
        // The curves hold still through most blocks: each law is worked out again only where its
        // input moves (a NaN never equals itself, so it is worked out every time, as before).
        float lastX = 0.0f, g = 0.0f, lastVolume = 0.0f, volumeGain = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            if (i == 0 || x[i] != lastX)
            {
                lastX = x[i];
                g = MixLaws::crossfadeGain (lastX, offset, curve, d);
            }
            if (! juce::approximatelyEqual (g, deck->crossfadeGain.getTargetValue()))
                deck->crossfadeGain.setTargetValue (g);
            if (i == 0 || volume[i] != lastVolume)
            {
                lastVolume = volume[i];
                volumeGain = lastVolume > MixLaws::silenceDb ? juce::Decibels::decibelsToGain (lastVolume, MixLaws::silenceDb) : 0.0f;
            }
            gains[i] = deck->crossfadeGain.getNextValue() * volumeGain;
        }

        auto& channel = deck->mixerChannel.nodeBuffer;
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::multiply (channel.getWritePointer (ch), deck->gainArray.data(), n);
        deck->mixerChannel.calculateOutputLevels();
    }
}
