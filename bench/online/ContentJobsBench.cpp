// "Export All Packs" of 10 packs x 50 presets, each with a 200 KB clip (about 100 MB): the job's
// time (goal: at most 1.3 x the anchor) and the longest gap of the message loop meanwhile (goal
// under 16 ms); anchor: the same zips written with juce::ZipFile::Builder alone.
// "Download All Pack Presets" against a web API on 127.0.0.1: the time per preset beyond the
// job's 2.5 s settling wait (goal: at most 100 ms).
// Everything lives in a temporary maker folder; the export goes to a temporary folder too.

#include "framework/InternalPlugin.h"
#include "framework/globals.h"
#include "online/DownloadLocations.h"
#include "online/Preset_Scanner.h"
#include "online/WebSettings.h"
#include "support/LoopbackPeer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <map>

namespace
{
constexpr int numPacks = 10;
constexpr int presetsPerPack = 50;
constexpr int clipBytes = 200 * 1024;

class BenchUnit : public InternalPlugin
{
public:
    BenchUnit()
        : InternalPlugin (BusesProperties()
                              .withInput ("In", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
        initParams();
    }
    ~BenchUnit() override { beginTeardown(); }
    const juce::String getName() const override { return "Bench Unit"; }
    void prepareToPlay_internal (double, int) override {}
    void processBlock_internal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::Component* createNativeUI() override { return nullptr; }
};

/** The packs on disk (presets and their downloaded clips) in a maker folder of their own. */
struct PackSetup
{
    PackSetup()
    {
        setMakerFolderRoots (root.getFile().getChildFile ("Quorvel Software"), root.getFile().getChildFile ("system"));
        unit = std::make_unique<BenchUnit>();
        juce::Random random (42);
        juce::HeapBlock<char> clip (clipBytes);
        for (int p = 0; p < numPacks; ++p)
        {
            const auto pack = "Pack " + juce::String (p);
            juce::Array<juce::File> files;
            for (int k = 0; k < presetsPerPack; ++k)
            {
                const auto name = pack + " Preset " + juce::String (k);
                const juce::URL link ("https://files.example.com/clips/" + juce::String (p) + "/" + juce::String (k) + ".wav");
                const auto local = getLocalFileForDownload (link);
                local.getParentDirectory().createDirectory();
                for (int i = 0; i < clipBytes; ++i)
                    clip[i] = (char) (random.nextInt (64) + (i % 64));
                local.replaceWithData (clip.get(), clipBytes);

                const auto file = unit->getUnitPresetFolder().getChildFile (pack).getChildFile (name + ".fx");
                file.getParentDirectory().createDirectory();
                file.replaceWithText ("<Preset name=\"" + name + "\" pack=\"" + pack + "\" state=\"00 01\"/>");

                auto row = unit->getMetaForPreset (name);
                row.setProperty ("pack", pack, nullptr);
                row.getOrCreateChildWithName ("asset", nullptr).setProperty ("download_link", link.toString (false), nullptr);
                files.add (file);
                files.add (local);
            }
            sources.add (files);
            // A packs list of its own, so the export does not turn to the library's.
            unit->packs.appendChild (juce::ValueTree (pack, { { "name", pack } }), nullptr);
        }
    }

    ~PackSetup()
    {
        unit.reset();
        setMakerFolderRoots (savedUser, savedSystem);
    }

    juce::File savedUser = appDir, savedSystem = sysAppDir;
    juce::TemporaryFile root { "content-jobs-bench" };
    std::unique_ptr<BenchUnit> unit;
    juce::Array<juce::Array<juce::File>> sources;
};

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

void BM_ExportAllPacks (benchmark::State& state)
{
    PackSetup setup;
    juce::TemporaryFile exports ("content-jobs-export");
    // The progress texts are counted, not shown: 500 fading windows measure the window, not the job.
    std::atomic<int> texts { 0 };
    Preset_Scanner::setMessageSink ([&texts] (const juce::String&) { ++texts; });
    double worstGap = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        exports.getFile().deleteRecursively();
        state.ResumeTiming();

        Preset_Scanner::start (*setup.unit, Preset_Scanner::exportAllMode, {}, exports.getFile());
        double last = nowMs();
        while (Preset_Scanner::numJobs() > 0)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            const double t = nowMs();
            worstGap = juce::jmax (worstGap, t - last);
            last = t;
        }
    }
    state.counters["worst_gap_ms"] = worstGap;
    const auto zips = exports.getFile().getChildFile ("Bench_Unit").findChildFiles (juce::File::findFiles, false, "*.zip");
    state.counters["zips"] = zips.size();
    state.counters["texts"] = texts.load();
    Preset_Scanner::setMessageSink (nullptr);
    exports.getFile().deleteRecursively();
}
BENCHMARK (BM_ExportAllPacks)->Iterations (2)->Unit (benchmark::kMillisecond)->UseRealTime();

void BM_ExportAllPacksZipBuilderAnchor (benchmark::State& state)
{
    PackSetup setup;
    juce::TemporaryFile exports ("content-jobs-anchor");
    for (auto _ : state)
    {
        exports.getFile().deleteRecursively();
        exports.getFile().createDirectory();
        for (int p = 0; p < setup.sources.size(); ++p)
        {
            juce::ZipFile::Builder builder;
            for (const auto& file : setup.sources.getReference (p))
                builder.addFile (file, Preset_Scanner::zipCompression, file.getRelativePathFrom (appDir));
            juce::FileOutputStream out (exports.getFile().getChildFile ("Pack " + juce::String (p) + ".zip"));
            builder.writeToStream (out, nullptr);
        }
    }
    exports.getFile().deleteRecursively();
}
BENCHMARK (BM_ExportAllPacksZipBuilderAnchor)->Iterations (2)->Unit (benchmark::kMillisecond)->UseRealTime();

//==============================================================================
/** A web API on 127.0.0.1 for the pack download: "presets/list_packs/" lists one pack, and
    "presets/download_preset/" serves the named preset's file. */
class PackPeer : public LoopbackPeer
{
public:
    PackPeer (juce::String packList, std::map<juce::String, juce::String> presetFiles)
        : list (std::move (packList)), files (std::move (presetFiles))
    {
        start();
    }
    ~PackPeer() override { stop(); }

private:
    void answer (std::unique_ptr<juce::StreamingSocket> s, const juce::String& head) override
    {
        const auto request = head.upToFirstOccurrenceOf ("\r\n", false, false);
        juce::String body = "{}";
        if (request.contains ("list_packs"))
            body = list;
        else if (request.contains ("download_preset"))
            for (const auto& [name, text] : files)
                if (request.contains ("preset_name=" + juce::URL::addEscapeChars (name, true)))
                    body = text;
        const auto text = "HTTP/1.1 200 OK\r\nContent-Length: " + juce::String (body.getNumBytesAsUTF8())
                          + "\r\nConnection: close\r\n\r\n" + body;
        s->write (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
    }

    const juce::String list;
    const std::map<juce::String, juce::String> files;
};

void BM_DownloadPackPresetsPerPreset (benchmark::State& state)
{
    constexpr int numPresets = 4;
    PackSetup setup;

    // The unit's own files, served by the peer and then removed, so each load downloads its preset.
    std::map<juce::String, juce::String> served;
    juce::String list = "{\"packs\": [{\"name\": \"Online Pack\", \"presets\": {";
    for (int i = 0; i < numPresets; ++i)
    {
        const auto name = "Online " + juce::String (i);
        {
            const juce::MessageManagerLock lock;
            auto row = setup.unit->getMetaForPreset (name);
            setup.unit->meta = row;
        }
        setup.unit->saveCurrentPreset();
        const auto file = setup.unit->getFileForPreset (name);
        served[name] = file.loadFileAsString();
        file.deleteFile();
        list << (i > 0 ? ", " : "") << "\"" << i << "\": \"" << name << "\"";
    }
    list << "}}]}";
    {
        // The last one saved would still be the unit's current preset, which the unit does not
        // load again: with its file removed it would never be fetched.
        const juce::MessageManagerLock lock;
        setup.unit->clearMetaAndState();
    }

    PackPeer peer (list, served);
    const auto previous = apiBaseAddress();
    setApiBaseAddress (peer.address());

    double perPreset = 0.0;
    for (auto _ : state)
    {
        for (const auto& entry : served)
            setup.unit->getFileForPreset (entry.first).deleteFile();
        const double start = nowMs();
        Preset_Scanner::start (*setup.unit, Preset_Scanner::downloadPacksMode, {}, {});
        while (Preset_Scanner::numJobs() > 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        perPreset = (nowMs() - start) / numPresets;
    }
    int arrived = 0;
    for (const auto& entry : served)
        arrived += setup.unit->getFileForPreset (entry.first).existsAsFile() ? 1 : 0;
    state.counters["presets_arrived"] = arrived;
    state.counters["per_preset_ms"] = perPreset;
    state.counters["beyond_settling_ms"] = perPreset - Preset_Scanner::settledPolls * Preset_Scanner::pollMs;
    setApiBaseAddress (previous);
}
BENCHMARK (BM_DownloadPackPresetsPerPreset)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
