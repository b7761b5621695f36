/*
 * Runs a convolution reverb as a chain of embedded units and looks after the response file and
 * preset that feed it. Audio enters processBlock_internal, which cuts the block into pieces of the
 * prepared size; each piece is copied, sent through the wet chain and mixed back, then the whole
 * block is metered and soft-clipped. A response reaches the convolution unit by a scene load, by a
 * download that arrives after its scene, or by a file the user picks. The paths behind these
 * routes are shared between threads under `fileLock`. Until prepareToPlay_internal has run, blocks
 * pass through unchanged.
 */
#include "effects/modulation/Caverlume.h"

#include "effects/EmbeddedUnit.h"
#include "effects/distortion/DistortionBlocks.h"
#include "effects/modulation/CaverlumeUI.h"
#include "effects/modulation/ImpulseFiles.h"
#include "effects/modulation/ModulatedDelay.h"
#include "effects/modulation/ModulationParams.h"
#include "framework/LaterOnMessageThread.h"
#include "framework/PresetFiles.h"
#include "framework/ThreadStopping.h"
#include "library/LibraryManager.h"
#include "online/DownloadLocations.h"
#include "params/ParamShaping.h"
#include "processor/MixLaws.h"
#include "sampler/ClipUploader.h"
#include "ui/editor/DisplayWindow.h"

#include <cmath>

namespace
{
/** The factory response: a synthesised hall of this length at this rate. */
constexpr double factoryRate = 48000.0, factorySeconds = 2.5;

/** Compressor settings of the wet path. */
constexpr float compThresholdDb = -16.0f, compRatio = 0.75f, compPostDb = 0.0f, compSoftClip = 1.0f;

// The new name is set on the copy, so the inner unit's own parameter keeps its name. The copy is
// returned so that the constructor can adjust its properties.
MidiParam* addLinkedCopy (InternalPlugin& unit, MidiParam& source, const juce::String& shownAs)
{
    auto* copy = unit.addParam (new MidiParam (source));
    copy->setName (shownAs);
    return copy;
}

// False for an empty path, a file that has gone and a folder, since existsAsFile refuses
// directories.
bool isUsableFile (const juce::File& file)
{
    return file.getFullPathName().isNotEmpty() && file.existsAsFile();
}

/** How long a closing unit waits for a response file being read before it says so in the log
    (a long file at another rate takes about a second to convert); it waits on regardless. */
constexpr int responseFileWaitMs = 10000;
} // namespace

juce::URL CaverlumeProcessor::factoryImpulseURL()
{
    // Serves as a key as well as a link: installFactoryContent turns it into a local path, and
    // writeFactoryPreset stores it as the asset's download link. The %20 is the escaped space of
    // the file name.
    return juce::URL ("http://localhost/factory/Caverlume/Caverlume%20Hall.wav");
}

CaverlumeProcessor::CaverlumeProcessor()
    : InternalPlugin (stereoEffectBuses())
{
    pluginType = typeCode;
    loadDefaultPresetOnStart = false;
    for (InternalPlugin* inner : { (InternalPlugin*) &eq, (InternalPlugin*) &compressor, (InternalPlugin*) &convolution })
        inner->loadDefaultPresetOnStart = false;

    // Parameters must be added in the order of ParamIndex, because the audio code and the editor
    // fetch them by that index. A new one needs its place in both.
    addLinkedCopy (*this, mixParam, "Mix")->pvo->getActiveProps().defaultValue = defaultMix;
    addLinkedCopy (*this, *compressor.getControlParameter (CompressorProcessor::preGainIndex), "Push");
    auto* preDelay = ModulationParams::addRanged (*this, "PreDelay", 0.0f, maxPreDelayMs, "ms", 0.0f);
    auto& props = preDelay->pvo->getActiveProps();
    props.fullRange.symmetricSkew = false;
    // The skew is asked for with 15 ms as the middle of 0 to 200 ms, so short delays get more of
    // the control's travel. The full and the current range take the same value and so agree.
    props.fullRange.skew = props.currentRange.skew = skewForMiddle (0.0f, maxPreDelayMs, 15.0f);
    props.defaultValue = 0.0f;
    addLinkedCopy (*this, *eq.getControlParameter (MultiBandEQProcessor::hiIndex), "Hi");
    addLinkedCopy (*this, *eq.getControlParameter (MultiBandEQProcessor::midHiIndex), "Mid Hi");
    addLinkedCopy (*this, *eq.getControlParameter (MultiBandEQProcessor::midIndex), "Mid");
    addLinkedCopy (*this, *eq.getControlParameter (MultiBandEQProcessor::lowIndex), "Lo");
    auto* out = addLinkedCopy (*this, *outputNode.volumeParam, "Out");
    setDefaultPlain (out->pvo->getActiveProps(), 0.0f);

    using C = CompressorProcessor;
    setPlainIfDifferent (*compressor.getControlParameter (C::thresholdIndex), compThresholdDb);
    // Unlike its neighbours, this one is set as a normalised 0 to 1 position, so 0.75 means three
    // quarters of the control's range and not a ratio of 0.75.
    compressor.getControlParameter (C::ratioIndex)->setValueNotifyingHost (compRatio);
    setPlainIfDifferent (*compressor.getControlParameter (C::postGainIndex), compPostDb);
    setPlainIfDifferent (*compressor.getControlParameter (C::autoReleaseIndex), 1.0f);
    setPlainIfDifferent (*compressor.getControlParameter (C::feedbackIndex), 1.0f);
    setPlainIfDifferent (*compressor.getControlParameter (C::softClipIndex), compSoftClip);

    initParams();

    // The files must be in place before loadPreset asks for the factory preset by name. Installing
    // may also empty `meta`, which the load then has to fill.
    installFactoryContent();
    loadPreset (factoryPresetName);
}

CaverlumeProcessor::~CaverlumeProcessor()
{
    // Files waiting to be read are dropped; one being read finishes first (it hands its response
    // to the convolution unit), however long a loaded machine takes.
    if (responseReader != nullptr)
    {
        responseReader->removeAllJobs (false, 0);
        stopPoolThreadsPatiently (*responseReader, responseFileWaitMs);
    }
    // Scene loads run on this worker and touch `eq` and `convolution`, so it has to end while
    // those members still exist.
    finishLoadSaveWorker();
    for (InternalPlugin* inner : { (InternalPlugin*) &eq, (InternalPlugin*) &compressor, (InternalPlugin*) &convolution })
        inner->finishLoadSaveWorker();
}

// Each file is written only where it is missing, so later starts leave existing ones as they are.
// The preset is then read back from disk, which gives a fresh and an old installation the same
// path into the presets list.
void CaverlumeProcessor::installFactoryContent()
{
    const auto response = getLocalFileForDownload (factoryImpulseURL());
    // An empty File means the link has no local place, and then no response is written.
    if (response != juce::File() && ! response.existsAsFile())
        ImpulseFiles::writeWav (response, ImpulseFiles::synthesiseHall (factoryRate, factorySeconds), factoryRate);

    const auto presetFile = getUnitPresetFolder().getChildFile (packName)
                                .getChildFile (juce::String (factoryPresetName) + PresetFiles::extension);
    if (! presetFile.existsAsFile())
        writeFactoryPreset (presetFile);

    // The presets list learns the factory preset's clip, so loading it finds the response.
    const auto contents = PresetFiles::read (presetFile);
    if (contents.tree.isValid() && contents.tree.getChildWithName ("asset").hasProperty ("download_link"))
    {
        presets = sharedData->getLibrary()->getPresetsListFor (getName());
        auto row = getMetaForPreset (factoryPresetName);
        // A row that already has its clip's link is left alone. Otherwise it takes over the
        // preset's properties and children, without the bulky "state" but with the path of the
        // file that holds it.
        if (! row.getChildWithName ("asset").hasProperty ("download_link"))
        {
            row.copyPropertiesAndChildrenFrom (contents.tree, nullptr);
            row.removeProperty ("state", nullptr);
            row.setProperty ("path", presetFile.getFullPathName(), nullptr);
        }
    }
}

// Fills `meta` with the factory preset's details for as long as the state is captured, writes the
// file, then empties `meta` again. Any metadata held before the call is lost, so it belongs at a
// point where no preset is loaded yet.
void CaverlumeProcessor::writeFactoryPreset (const juce::File& presetFile)
{

    // The factory state: this unit's own values with the mix at its default.
    mixParam.setParamValue (defaultMix * 100.0f);
    juce::ValueTree preset ("Preset");
    preset.setProperty ("name", factoryPresetName, nullptr)
        .setProperty ("preset_name", factoryPresetName, nullptr)
        .setProperty ("pack", packName, nullptr)
        .setProperty ("product_name", getName(), nullptr)
        .setProperty ("product_version", juce::String (MySharedData::productVersion, 2), nullptr);
    juce::ValueTree asset ("asset");
    asset.setProperty ("title", factoryPresetName, nullptr).setProperty ("download_link", factoryImpulseURL().toString (false), nullptr);
    {
        const juce::ScopedLock sl (getTreesLock());
        // Copied before "state" is added to the preset, so the captured state cannot contain its
        // own hex text.
        for (int i = 0; i < preset.getNumProperties(); ++i)
            meta.setProperty (preset.getPropertyName (i), preset.getProperty (preset.getPropertyName (i)), nullptr);
        // An older asset goes first, so that `meta` holds a single one.
        meta.removeChild (meta.getChildWithName ("asset"), nullptr);
        // A ValueTree node can have only one parent. The copy goes into `meta`, which leaves
        // `asset` free to be appended to the preset below.
        meta.appendChild (asset.createCopy(), nullptr);
    }

    juce::MemoryBlock blob;
    getStateInformation (blob);
    preset.appendChild (asset, nullptr);
    preset.setProperty ("state", PresetFiles::toHex (blob), nullptr);
    PresetFiles::write (preset, presetFile);

    // Until the preset is loaded the unit holds no preset of its own.
    const juce::ScopedLock sl (getTreesLock());
    meta.removeAllProperties (nullptr);
    meta.removeAllChildren (nullptr);
}

void CaverlumeProcessor::setPlayHead (juce::AudioPlayHead* head)
{
    if (head == nullptr)
        return;
    InternalPlugin::setPlayHead (head);
    eq.setPlayHead (head);
    compressor.setPlayHead (head);
    convolution.setPlayHead (head);
}

void CaverlumeProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    // At least 1, because processBlock_internal advances by this amount and a step of zero would
    // never end its loop.
    pieceCapacity = juce::jmax (1, blockSize);
    rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    setPlayConfigDetails (2, 2, rate, pieceCapacity);
    // Sized here for the longest piece, so that processPiece can work in this memory without
    // allocating on the audio thread.
    wetCopy.setSize (2, pieceCapacity);
    wetCopy.clear();

    convolution.prepareToPlay (rate, pieceCapacity);
    compressor.prepareToPlay (rate, pieceCapacity);
    eq.prepareToPlay (rate, pieceCapacity);

    preDelayRing.prepare (rate, pieceCapacity, ringSeconds, maxPreDelayMs);
    loudSamples = 0;
    // A negative dry gain cannot occur in use, so it marks that there is no previous piece. The
    // first piece then starts at its target gains instead of ramping from stale ones.
    previousDry = previousOut = -1.0f;
    // Read after the convolution unit has been prepared, as its latency is the one this unit
    // reports.
    setLatencySamples (convolution.getLatencySamples());
}

// Drops the audio still held in the chain, so that a non-finite sample cannot keep circulating.
// The gains to ramp from and `feedbackDetected` are left as they are.
void CaverlumeProcessor::resetState() noexcept
{
    convolution.clearEngineState();
    preDelayRing.clear();
    wetCopy.clear();
    eq.reset();
    compressor.reset();
    loudSamples = 0;
}

void CaverlumeProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();

    // Once the guard has tripped, the output stays silent until the flag is cleared by a click on
    // the editor's alert. Preparing again does not clear it.
    if (feedbackDetected.load())
    {
        if (! buffer.hasBeenCleared())
            buffer.clear();
        return;
    }
    if (n == 0 || buffer.getNumChannels() == 0 || pieceCapacity == 0)
        return;

    // Checked before any unit sees the block, since one NaN or infinity would stay in delay lines
    // and filter memories and spoil later blocks.
    if (! isBlockFinite (buffer, 0, n))
    {
        buffer.clear();
        resetState();
        return;
    }

    // Inner units that were never given a play head take this one's.
    if (auto* head = getPlayHead())
        for (InternalPlugin* inner : { (InternalPlugin*) &eq, (InternalPlugin*) &compressor, (InternalPlugin*) &convolution })
            if (inner->getPlayHead() == nullptr)
                inner->setPlayHead (head);

    // With a capacity of 512, a block of 1200 samples runs as pieces of 512, 512 and 176.
    // Parameters are read afresh for each piece.
    for (int start = 0; start < n; start += pieceCapacity)
        processPiece (buffer, start, juce::jmin (pieceCapacity, n - start), midi);

    // Measured ahead of the soft clip, so the meters and the feedback guard see the level the
    // chain produced and not the rounded-off one.
    updateMetersAndGuard (buffer);

    for (int c = 0; c < juce::jmin (2, buffer.getNumChannels()); ++c)
    {
        float* x = buffer.getWritePointer (c);
        for (int i = 0; i < n; ++i)
            x[i] = MixLaws::softClip (x[i]);
    }

    // The chain itself can produce non-finite samples from finite input, hence the second check on
    // the way out.
    if (! isBlockFinite (buffer, 0, n))
    {
        buffer.clear();
        resetState();
    }
}

// Takes the longest pre-delay instead of the current one, so the result holds wherever the knob
// stands. A response of 120000 samples at 48 kHz without latency gives 2.5 + 0.2 + 0.5 = 3.2 s,
// plus the compressor's tail. The lower bound of 1 avoids a division by zero before a rate is set.
double CaverlumeProcessor::getSilentTailSeconds() const
{
    const double sampleRate = juce::jmax (1.0, getSampleRate());
    const double response = (double) (convolution.getResponseLength() + convolution.getLatencySamples()) / sampleRate;
    return response + maxPreDelayMs / 1000.0 + equaliserRingSeconds + compressor.getSilentTailSeconds();
}

// Handles at most `pieceCapacity` samples, the size of `wetCopy`. The input stays in `buffer` as
// the dry signal while the copy passes through the units.
void CaverlumeProcessor::processPiece (juce::AudioBuffer<float>& buffer, int start, int n, juce::MidiBuffer&) noexcept
{
    const int channels = buffer.getNumChannels();
    // Refers to the memory of `wetCopy` and owns none, so shortening it to `n` samples allocates
    // nothing.
    juce::AudioBuffer<float> wet (wetCopy.getArrayOfWritePointers(), 2, 0, n);
    for (int c = 0; c < 2; ++c)
    {
        // The wet chain always has two channels; for a mono buffer the second one is fed silence.
        if (c < channels)
            wet.copyFrom (c, 0, buffer, c, start, n);
        else
            wet.clear (c, 0, n);
    }

    // The inner units' own meters and load figures are never shown (the EQ's spectrum and the
    // compressor's curve read what their blocks compute themselves), so they run without the frame.
    processEmbeddedUnit (convolution, wet, noMidi);
    const float delayMs = getControlParameter (preDelayIndex)->getPlainValue();
    // Milliseconds become a fractional number of samples: 15 ms at 48 kHz is 720.
    preDelayRing.process (wet, (float) ((double) delayMs * rate / 1000.0));
    processEmbeddedUnit (eq, wet, noMidi);
    processEmbeddedUnit (compressor, wet, noMidi);

    const float m = juce::jlimit (0.0f, 1.0f, getControlParameter (mixIndex)->getPlainValue() / 100.0f);
    const float dry = 1.0f - m;
    // While a preset is loading or being saved the wet part fades out over one piece and back in
    // afterwards. The dry part keeps its gain, so at a mix of 85 it stays at 0.15.
    const float wetGain = isLoading() || isSaving() ? 0.0f : m;
    const float outGain = DistortionBlocks::gainForDb (getControlParameter (outIndex)->getPlainValue());
    if (previousDry < 0.0f)
    {
        previousDry = dry;
        previousWet = wetGain;
        previousOut = outGain;
    }

    for (int c = 0; c < channels; ++c)
    {
        // Scales the input in place, so this has to precede the adding of the wet signal. Ramping
        // from the previous piece's gain avoids a click when a control moves.
        buffer.applyGainRamp (c, start, n, previousDry, dry);
        if (c < 2)
        {
            if (previousWet == wetGain)
                buffer.addFrom (c, start, wet, c, 0, n, wetGain);
            else
                buffer.addFromWithRamp (c, start, wet.getReadPointer (c), n, previousWet, wetGain);
        }
        buffer.applyGainRamp (c, start, n, previousOut, outGain);
    }
    // Stored after the loop, so that all channels ramp from the same starting gains.
    previousDry = dry;
    previousWet = wetGain;
    previousOut = outGain;
}

// Needs at least one sample and one channel, which processBlock_internal has made sure of: the
// mean below divides by `n` and reads channel 0.
void CaverlumeProcessor::updateMetersAndGuard (const juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    for (int c = 0; c < 2; ++c)
    {
        const float rms = c < buffer.getNumChannels() && ! buffer.hasBeenCleared() ? buffer.getRMSLevel (c, 0, n) : 0.0f;
        const float old = outputLevels[(size_t) c].load();
        // A rise shows at once, while a fall takes a tenth of the way per block: from 1.0 into
        // silence the meter reads 0.9, then 0.81. The speed of the fall therefore depends on the
        // block size.
        outputLevels[(size_t) c] = rms > old ? rms : (1.0f - meterFall) * old + meterFall * rms;
    }

    double sum = 0.0;
    const float* x = buffer.getReadPointer (0);
    for (int i = 0; i < n; ++i)
        sum += (double) x[i] * (double) x[i];
    const double rms = std::sqrt (sum / n);
    if (rms > feedbackRms)
    {
        loudSamples += n;
        // At 48 kHz in blocks of 512 the 94th loud block in a row trips the guard, as 94 x 512 =
        // 48128 reaches 48000.
        if ((double) loudSamples >= feedbackSeconds * rate)
            feedbackDetected = true;
    }
    else
    {
        loudSamples = 0;
    }
}

void CaverlumeProcessor::saveScene (juce::ValueTree tree)
{
    const juce::File file (convolution.getImpulseFile());
    if (isUsableFile (file))
        tree.setProperty ("convFile", file.getFullPathName(), nullptr);
    eq.saveToTree (tree);
}

void CaverlumeProcessor::loadScene (juce::ValueTree tree)
{
    const auto asset = getAssetFile();
    // The former response goes first, so a preset whose file is absent does not sound with the
    // last preset's hall.
    convolution.reset();
    {
        const juce::ScopedLock sl (fileLock);
        // An own file of the former preset no longer counts as this one's upload, and its awaited
        // download is forgotten.
        ownImpulseFile.clear();
        awaitedAsset.clear();
    }
    juce::String whyNot;
    if (isUsableFile (asset))
    {
        if (! convolution.loadImpulseFromFile (asset, &whyNot))
            displayMessageWindow (ConvolutionProcessor::refusal (asset, whyNot));
    }
    else if (asset != juce::File())
    {
        const juce::ScopedLock sl (fileLock);
        // The preset names a file that is not on disk yet. API_DownloadFinished compares arriving
        // files with this path and loads the match.
        awaitedAsset = asset.getFullPathName();
    }

    eq.loadFromTree (tree);
    mixParam.pvo->integersOnly = true;

    if (! meta.isValid())
        refreshPresetMeta (false);

    // The editor listens for this and asks for the new clip's picture.
    sendChangeMessage();
}

void CaverlumeProcessor::API_DownloadFinished (API_Adaptor::Response response)
{
    juce::String awaited;
    {
        const juce::ScopedLock sl (fileLock);
        awaited = awaitedAsset;
    }
    const juce::File arrived (response.text);
    // Downloads for other units or presets end here, as does one whose scene has since been
    // replaced.
    if (awaited.isEmpty() || arrived.getFullPathName() != awaited || ! isUsableFile (arrived))
        return;
    // Read, and converted to the processing rate, off the message thread.
    readResponseFile ([this, arrived]
    {
        juce::String whyNot;
        if (! convolution.loadImpulseFromFile (arrived, &whyNot))
        {
            displayMessageWindow (ConvolutionProcessor::refusal (arrived, whyNot));
            return;
        }
        {
            const juce::ScopedLock sl (fileLock);
            // Another scene may have been loaded during the reading, so the path is cleared only
            // if it is still this one.
            if (awaitedAsset == arrived.getFullPathName())
                awaitedAsset.clear();
        }
        sendChangeMessage();
    });
}

void CaverlumeProcessor::readResponseFile (std::function<void()> job)
{
    // A single thread makes the jobs run one by one in the order they were added.
    if (responseReader == nullptr)
        responseReader = std::make_unique<juce::ThreadPool> (1);
    responseReader->addJob (std::move (job));
}

bool CaverlumeProcessor::loadOwnImpulse (const juce::File& file)
{
    juce::String whyNot;
    if (! convolution.loadImpulseFromFile (file, &whyNot))
    {
        displayMessageWindow (ConvolutionProcessor::refusal (file, whyNot));
        return false;
    }
    takeOwnImpulse (file);
    return true;
}

void CaverlumeProcessor::loadOwnImpulseInBackground (const juce::File& file, std::function<void (bool)> done)
{
    readResponseFile ([this, file, done]
    {
        // Reading and converting happen here; the preset changes on the message thread, where
        // its trees and their listeners live.
        juce::String whyNot;
        const bool taken = convolution.loadImpulseFromFile (file, &whyNot);
        laterOnMessageThread<InternalPlugin> (this, [file, done, taken, whyNot] (InternalPlugin& unit)
        {
            auto& self = static_cast<CaverlumeProcessor&> (unit);
            if (taken)
                self.takeOwnImpulse (file);
            else
                displayMessageWindow (ConvolutionProcessor::refusal (file, whyNot));
            // Counted for refused files too, and before `done` runs, so the callback already sees
            // the new count.
            ++self.ownFilesSettled;
            if (done)
                done (taken);
        });
    });
}

void CaverlumeProcessor::takeOwnImpulse (const juce::File& file)
{
    {
        const juce::ScopedLock sl (fileLock);
        ownImpulseFile = file.getFullPathName();
        // A download still on its way for the former preset must not replace the user's file when
        // it arrives.
        awaitedAsset.clear();
    }

    // A new preset: nothing of the former one's metadata stays, its clip included, so the upload's
    // answer becomes this preset's asset.
    {
        const juce::ScopedLock sl (getTreesLock());
        meta.removeAllProperties (nullptr);
        meta.removeChild (meta.getChildWithName ("asset"), nullptr);
    }
    setDirty (true);
    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
    const auto name = file.getFileNameWithoutExtension();
    const juce::ScopedLock sl (getTreesLock());
    meta.setProperty ("product_name", getName(), nullptr)
        .setProperty ("product_version", (double) MySharedData::productVersion, nullptr)
        .setProperty ("name", name, nullptr)
        .setProperty ("preset_name", name, nullptr);
    // The id belongs to the former preset. The editor uploads a picture only when an id is
    // present, so a leftover one would attach it to the wrong preset.
    meta.removeProperty ("id", nullptr);
}

juce::String CaverlumeProcessor::getOwnImpulseFile() const
{
    const juce::ScopedLock sl (fileLock);
    return ownImpulseFile;
}

void CaverlumeProcessor::uploadAssets (bool isAdmin)
{
    uploadAssetsTelling (isAdmin, {});
}

// Tells `outcome` an empty text on success and also when there is nothing to upload: no own file,
// a file that has gone, or one already sent. Otherwise the text names the problem.
void CaverlumeProcessor::uploadAssetsTelling (bool, AssetUploadOutcome outcome)
{
    const auto tell = [&outcome] (const juce::String& problem)
    {
        if (outcome)
            outcome (problem);
    };
    const juce::File file (getOwnImpulseFile());
    if (! isUsableFile (file))
        return tell ({});
    {
        const juce::ScopedLock sl (fileLock);
        if (uploadedFiles.contains (file.getFullPathName()))
            return tell ({});
    }

    // The lock is not held here, since the upload blocks and other threads need the file names
    // meanwhile.
    const auto reply = webClient.uploadAudio (file, packName);
    if (const auto problem = ClipUploader::problemOf (reply, file); problem.isNotEmpty())
        return tell (problem);

    {
        const juce::ScopedLock sl (fileLock);
        // Noted only after a good answer, so a failed upload is tried again at the next save.
        uploadedFiles.addIfNotAlreadyThere (file.getFullPathName());
    }
    addAssetMetaData (reply);
    tell ({});
}

juce::Component* CaverlumeProcessor::createNativeUI()
{
    // The caller takes ownership of the component.
    return new CaverlumeUI (this);
}
