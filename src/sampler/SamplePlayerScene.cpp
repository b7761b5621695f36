// The sample player's own part of its unit tree: clip, cue and loop points, play mode, entry
// settings, effect chain and envelope, and the recording written to disk before it is named.
#include "sampler/SamplePlayer.h"

#include "framework/EffectHost.h"
#include "framework/globals.h"
#include "library/LibraryManager.h"
#include "processor/Turntable.h"
#include "processor/TurntableManager.h"
#include "sampler/ClipUploader.h"
#include "sampler/SamplePlayerAdaptors.h"
#include "realtime/MessageThreadCheck.h"

#include <cmath>
#include <functional>

namespace
{
const juce::Identifier sceneTag { "samplePlayer" };
const juce::Identifier clipTag { "AudioClip" };
const juce::Identifier pathKey { "path" };
const juce::Identifier fileToLoadKey { "fileToLoad" };

// Envelope times after a scene load: attack and decay from 0.1 ms, release from 1 ms, all up to 6 s.
constexpr float shortestAttackDecayMs = 0.1f, shortestReleaseMs = 1.0f, longestEnvelopeMs = 6000.0f;

/** Two players that write their recordings at the same moment must not pick the same free name. */
juce::CriticalSection& recordingNamesLock()
{
    static juce::CriticalSection lock;
    return lock;
}

/** A metadata text as one plain file name: no separators, no leading dots (so never "." or ".."). */
juce::String plainFileName (const juce::String& text, const juce::String& fallback)
{
    auto name = juce::File::createLegalFileName (text.replaceCharacter ('\\', '/').replaceCharacter ('/', ' ').trim());
    while (name.startsWithChar ('.'))
        name = name.substring (1).trimStart();
    return name.isNotEmpty() ? name : fallback;
}

juce::String existingFilePath (const juce::File& file)
{
    return file.getFullPathName().isNotEmpty() && file.existsAsFile() ? file.getFullPathName() : juce::String();
}

MidiParam* envelopeParams (ADSR_Generator& env, int i)
{
    MidiParam* params[] = { &env.attackParam, &env.decayParam, &env.sustainParam, &env.releaseParam };
    return params[i];
}

constexpr int numEnvelopeParams = 4;

void setTimeRange (MidiParam& p, float shortest, float longest)
{
    auto& props = p.pvo->getActiveProps();
    props.fullRange.start = shortest;
    props.fullRange.end = longest;
    props.currentRange.start = shortest;
    props.currentRange.end = longest;
    p.setRange (shortest, longest);

    // setRange leaves the value alone when the bounds were already in place.
    const float v = p.pvo->value;
    if (v < shortest || v > longest)
        p.setParamValue (juce::jlimit (shortest, longest, v));
}
} // namespace

//==============================================================================
void SamplePlayer::applySceneEnvelopeRanges()
{
    auto& env = shifter.envelope;
    setTimeRange (env.attackParam, shortestAttackDecayMs, longestEnvelopeMs);
    setTimeRange (env.decayParam, shortestAttackDecayMs, longestEnvelopeMs);
    setTimeRange (env.releaseParam, shortestReleaseMs, longestEnvelopeMs);
}

juce::File SamplePlayer::fileFromScenePath (const juce::String& storedPath)
{
    const auto text = cleanFilePath (storedPath);
    if (! (text.startsWithChar ('/') || text.startsWithChar ('~')))
        return {};

    // Stored paths are written as full paths, which never step back up a folder.
    if (juce::StringArray::fromTokens (text, "/", {}).contains (".."))
        return {};

    if (text.startsWithChar ('~') && ! (text == "~" || text.startsWith ("~/")))
        return {};  // "~name" would reach another account's home folder

    return juce::File (text);
}

juce::File SamplePlayer::makeRecordingFile() const
{
    const auto user = juce::String (sharedData->getUserId());
    const auto pack = plainFileName (meta.isValid() ? meta.getProperty ("pack").toString() : juce::String(), "User");
    const auto title = plainFileName (meta.isValid() ? meta.getProperty ("title").toString() : juce::String(), "untitled");

    auto file = mediaDirectory.getChildFile (user).getChildFile (pack).getChildFile (title).withFileExtension ("wav");
    if (! file.isAChildOf (mediaDirectory))
        file = mediaDirectory.getChildFile (user).getChildFile ("User").getChildFile ("untitled.wav");

    return file.exists() ? file.getNonexistentSibling (true) : file;
}

int SamplePlayer::getLinkedDeckNumber() const
{
    const auto* deck = linkedTurntable.load();
    if (deck == nullptr)
        return 0;
    if (manager == nullptr)
        return 1;

    const auto& decks = static_cast<const TurntableManager*> (manager)->turntables;
    for (int i = 0; i < decks.size(); ++i)
        if (static_cast<const LinkedDeck*> (decks[i]) == deck)
            return i + 1;
    return 0;
}

//==============================================================================
void SamplePlayer::saveScene (juce::ValueTree tree)
{
    auto child = tree.getOrCreateChildWithName (sceneTag, nullptr);

    if (unitEffects != nullptr)
        unitEffects->saveEffectsChain (child);
    for (int i = 0; i < numEnvelopeParams; ++i)
        envelopeParams (shifter.envelope, i)->saveScene (child);

    child.setProperty ("playMode", playMode.load(), nullptr);

    // A fresh recording has samples but no file: it goes to disk before its path is stored.
    // One still being recorded is left until it is finished.
    if (clip->getNumSamples() > 0 && clip->getClipFile().getFullPathName().isEmpty() && ! clip->isLoading())
    {
        if (recording || loopRecorder->isFinishing())
        {
            juce::Logger::writeToLog ("Scene saved while recording: the unfinished recording is not stored");
        }
        else
        {
            const juce::ScopedLock sl (recordingNamesLock());
            const auto target = makeRecordingFile();
            if (! clip->saveClipToFile (target))
                juce::Logger::writeToLog ("Recording not saved: " + clip->getLastError());
        }
    }

    const auto clipFile = clip->getClipFile();
    const auto path = existingFilePath (clipFile);

    // Queued on the shared upload thread: a host saving its state never waits for the network.
    uploadAssets (false);

    child.getOrCreateChildWithName (clipTag, nullptr).setProperty (pathKey, path, nullptr);
    child.setProperty (pathKey, path, nullptr);
    child.setProperty ("linkedTT", getLinkedDeckNumber(), nullptr);
    child.setProperty (fileToLoadKey, path, nullptr);

    for (int i = cuePoints.size(); --i >= 0;)
        child.setProperty ("playPoint" + juce::String (i), (double) cuePoints[i], nullptr);

    for (int i = loopPoints.size(); --i >= 0;)
    {
        auto* p = loopPoints[i];
        child.setProperty ("loopPoint" + juce::String (i), p->pvo != nullptr ? (double) p->getPlainValue() : 0.0, nullptr);
    }

    child.setProperty ("entranceType", entranceType, nullptr);
    child.setProperty ("soloEntranceType", soloEntranceType, nullptr);
    child.setProperty ("tempoEntranceType", tempoEntranceType, nullptr);

    if (path.isNotEmpty())
        copySceneToLibraryRow (child.createCopy(), path);
}

void SamplePlayer::copySceneToLibraryRow (const juce::ValueTree& scene, const juce::String& path)
{
    // Called while a player holds the shared data, so the library is there to be asked for.
    juce::WeakReference<LibraryManager> library (juce::SharedResourcePointer<MySharedData>()->getLibrary());

    // The library's rows change on the message thread only. A library gone by then (the last
    // instance closed) is left alone.
    auto copy = [library, scene, path]
    {
        auto* lib = library.get();
        if (lib == nullptr)
            return;
        auto row = lib->getNodeWithProp ("path", path);
        if (! row.isValid())
            row = lib->getNodeWithProp ("audioFile", path);
        if (! row.isValid())
            return;

        for (int i = 0; i < scene.getNumProperties(); ++i)
        {
            const auto key = scene.getPropertyName (i);
            row.setProperty (key, scene.getProperty (key), nullptr);
        }
    };

    if (isMessageThread())
        copy();
    else
        juce::MessageManager::callAsync (copy);
}

//==============================================================================
void SamplePlayer::loadScene (juce::ValueTree tree)
{
    clip->clear();

    if (juce::Thread::currentThreadShouldExit())
        return;

    playOnLoad = false;
    playing = false;
    launched = false;

    // Read only: an absent scene reads as defaults (the tree is the player's own).
    const auto child = tree.getChildWithName (sceneTag);

    // The base restores the output stage from the unit tree; a scene child carries it only when an
    // older save put it there, and an absent record must not reset what the base restored.
    for (auto* p : { outputNode.volumeParam.get(), outputNode.panParam.get(), outputNode.soloParam.get(),
                     outputNode.muteParam.get() })
        if (child.getChildWithName (p->learnerId).isValid())
            p->loadScene (child);

    if (unitEffects != nullptr)
        unitEffects->loadEffectsChain (child);

    auto& env = shifter.envelope;
    for (int i = 0; i < numEnvelopeParams; ++i)
        envelopeParams (env, i)->loadScene (child);

    applySceneEnvelopeRanges();
    env.setDecay (env.decayParam.getPlainValue());

    // A damaged scene's non-numbers would become play positions: they count as absent.
    auto finiteOr = [] (const juce::var& value, double fallback)
    {
        const auto v = (double) value;
        return std::isfinite (v) ? v : fallback;
    };

    for (int i = cuePoints.size(); --i >= 0;)
        cuePoints.set (i, (float) finiteOr (child.getProperty ("playPoint" + juce::String (i), (double) cuePoints[i]), cuePoints[i]));

    for (int i = loopPoints.size(); --i >= 0;)
    {
        auto* p = loopPoints[i];
        const auto v = (float) finiteOr (child.getProperty ("loopPoint" + juce::String (i), 0.0), 0.0);
        if (p->pvo != nullptr && v != p->getPlainValue())
            p->setParamValue (v);
    }

    entranceType = (int) child.getProperty ("entranceType", entranceType);
    soloEntranceType = (bool) child.getProperty ("soloEntranceType", false);
    tempoEntranceType = (int) child.getProperty ("tempoEntranceType", tempoEntranceType);

    setParam (recordIndex, 0.0f, true);

    // A mode this player does not know is ignored like an absent one.
    if (const int mode = (int) child.getProperty ("playMode", playMode.load()); mode >= loopMode && mode <= trackMode)
        playMode = mode;
    if (playMode == loopMode)
        setLooping (true);
    else if (playMode >= oneShotMode && playMode <= trackMode)
        setLooping (false);
    refreshMode();
    refreshState();

    if (! clip->isLoading())
    {
        // "path" wins over "fileToLoad"; the clip's own record is the fallback.
        auto file = fileFromScenePath (child.getProperty (pathKey, child.getProperty (fileToLoadKey, {})).toString());
        if (! file.existsAsFile())
        {
            const auto clipPath = child.getChildWithName (clipTag).getProperty (pathKey).toString();
            if (clipPath.isNotEmpty())
                file = fileFromScenePath (clipPath);
        }

        if (file.existsAsFile())
            clip->loadFileToClip (file);
        else
            clip->clear();
    }

    // The market lookup may wait on the network: a worker being stopped skips it.
    if (! juce::Thread::currentThreadShouldExit())
        loadMarketClip (child);
    sendChangeMessage();
}

void SamplePlayer::loadMarketClip (const juce::ValueTree& child)
{
    // A clip without a market record is looked up by its file name (a short synchronous request
    // on this worker); a record the service answers with ties the clip to its market file.
    if (getAssetId() == -1)
    {
        const auto name = cleanFilePath (child.getProperty (pathKey).toString()).fromLastOccurrenceOf ("/", false, false);
        if (name.isNotEmpty())
            if (auto info = webClient.getClipInfoForFilename (name, true, {}); info.isValid())
                addAssetMetaData (info);
    }

    const auto assetFile = getAssetFile();
    if (assetFile.existsAsFile())
    {
        // Only into an empty player: a clip the scene itself named (maybe still loading) stays.
        if (clip->getClipFile() == juce::File() && clip->getNumSamples() == 0)
            clip->loadFileToClip (assetFile);
    }
    else
    {
        const auto url = getAssetURL();
        if (url.toString (true).isNotEmpty())
            webClient.download (url);
    }
}
