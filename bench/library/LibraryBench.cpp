// The library's audio scan against a plain walk over the same files, and its files at 100,000 rows.
//
// Ten thousand short WAVs in a hundred folders are written once into a private maker folder.
// "PlainWalk" is the anchor: a recursive walk that opens one reader per file and nothing else.
// "Scan" is the library's whole scan of the same folders, rows merged on this (message) thread;
// Its counters cover the call that starts the scan and every posted call of it, the steps of the
// save at its end included:
// "longest_batch_ms" is the longest one held the message thread (wall clock, so on a loaded
// machine it includes time the thread was not running), "longest_batch_cpu_ms" the most processor
// time one used, "batches_over_2ms" how many of "batches" took over 2 ms, "over_2ms_preempted"
// how many of those the thread was switched out meanwhile, and "batches_over_2ms_cpu" how many
// used over 2 ms of processor time. Rates use wall time. The label names the step the longest
// call took (by wall clock and by processor time) and each kind of call's longest times.
// "RescanLarge" scans the same files again into a library of 100,000 rows (longest batch counted).
// "PostedArithmeticAnchor" is the anchor for those counters: the same number of posted calls,
// each doing plain arithmetic for the scan's 1 ms budget, timed the same way in the same run. On
// a quiet machine none of its calls takes over 2 ms; what its calls show is the machine's noise.
// "Save100k" and "Load100k" write and read the library files with 100,000 rows.

#include "framework/MySharedData.h"
#include "framework/globals.h"
#include "library/LibraryManager.h"
#include "library/PostedCallTimes.h"
#include "online/WebSettings.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

namespace
{
constexpr int numFolders = 100, filesPerFolder = 100;

struct Corpus
{
    Corpus()
    {
        root = juce::File::createTempFile ("library-bench");
        root.createDirectory();
        setMakerFolderRoots (root.getChildFile ("Quorvel Software"), root.getChildFile ("system"));
        setApiBaseAddress ("http://127.0.0.1:9/");   // nothing listens there: requests fail at once

        music = root.getChildFile ("music");
        juce::WavAudioFormat wav;
        juce::AudioBuffer<float> silence (1, 400);
        silence.clear();
        for (int f = 0; f < numFolders; ++f)
            for (int i = 0; i < filesPerFolder; ++i)
            {
                const auto file = music.getChildFile ("Folder " + juce::String (f)).getChildFile ("hit " + juce::String (i) + ".wav");
                file.getParentDirectory().createDirectory();
                auto stream = std::make_unique<juce::FileOutputStream> (file);
                std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 8000.0, 1, 16, {}, 0));
                stream.release();
                writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples());
            }
    }

    ~Corpus() { root.deleteRecursively(); }

    juce::File root, music;
};

Corpus& corpus()
{
    static Corpus c;
    return c;
}

void reportCallTimes (benchmark::State& state, const PostedCallTimes& times)
{
    state.counters["longest_batch_ms"] = times.longestMs;
    state.counters["longest_batch_cpu_ms"] = times.longestCpuMs;
    state.counters["batches"] = times.calls;
    state.counters["batches_over_2ms"] = times.over2Ms;
    state.counters["over_2ms_preempted"] = times.over2MsPreempted;
    state.counters["batches_over_2ms_cpu"] = times.over2MsCpu;

    // Which step the longest calls took, and each kind's longest wall / processor time in ms
    // and calls over 2 ms of processor time.
    const auto name = [] (const juce::String& kind) { return kind.isEmpty() ? juce::String ("-") : kind; };
    juce::String label;
    label << "longest wall: " << name (times.longestKind) << ", longest cpu: " << name (times.longestCpuKind) << ";";
    for (const auto& [kind, k] : times.byKind)
        label << " " << name (kind) << " " << k.calls << "x " << juce::String (k.longestMs, 2) << "/"
              << juce::String (k.longestCpuMs, 2) << " ms, " << k.over2MsCpu << " over 2 cpu;";
    state.SetLabel (label.toStdString());
}

void pumpUntilIdle (LibraryManager& library)
{
    while (library.isScanning())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
}

void BM_PlainWalk (benchmark::State& state)
{
    auto& c = corpus();
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    int64_t files = 0;
    for (auto _ : state)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (c.music, true, "*.wav", juce::File::findFiles))
        {
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (entry.getFile()));
            benchmark::DoNotOptimize (reader.get());
            ++files;
        }
    }
    state.counters["files_per_s"] = benchmark::Counter ((double) files, benchmark::Counter::kIsRate);
}

void BM_Scan (benchmark::State& state)
{
    auto& c = corpus();
    juce::SharedResourcePointer<MySharedData> shared;
    auto& library = *shared->getLibrary();
    pumpUntilIdle (library);
    library.scanCallTimes.reset();
    int64_t files = 0;
    for (auto _ : state)
    {
        library.rescanFolders (juce::FileSearchPath (c.music.getFullPathName()));
        pumpUntilIdle (library);
        files += library.samples.getNumChildren();
    }
    if (library.samples.getNumChildren() != numFolders * filesPerFolder)
        state.SkipWithError ("the scan did not list every file");
    state.counters["files_per_s"] = benchmark::Counter ((double) files, benchmark::Counter::kIsRate);
    reportCallTimes (state, library.scanCallTimes);
}

void fillRows (LibraryManager& library, int rows)
{
    library.samples.removeAllChildren (nullptr);
    for (int i = 0; i < rows; ++i)
    {
        juce::ValueTree row ("Sample");
        const auto path = "/music/Folder " + juce::String (i / 100) + "/hit " + juce::String (i) + ".wav";
        row.setProperty ("path", path, nullptr).setProperty ("source", path, nullptr).setProperty ("originalFile", path, nullptr)
           .setProperty ("title", "hit " + juce::String (i), nullptr).setProperty ("filename", "hit " + juce::String (i), nullptr)
           .setProperty ("name", "hit " + juce::String (i), nullptr).setProperty ("artist", "Folder " + juce::String (i / 100), nullptr)
           .setProperty ("length", 0.05, nullptr).setProperty ("duration", 0.05, nullptr).setProperty ("UID", 10000 + i, nullptr);
        library.samples.appendChild (row, nullptr);
    }
}

// A folder dropped again on a library that already lists 100,000 rows: the scanned rows are
// looked up by path among them, so every posted batch (the first builds that index) counts.
void BM_RescanLarge (benchmark::State& state)
{
    auto& c = corpus();
    juce::SharedResourcePointer<MySharedData> shared;
    auto& library = *shared->getLibrary();
    pumpUntilIdle (library);
    library.rescanFolders (juce::FileSearchPath());
    pumpUntilIdle (library);
    fillRows (library, 90000);
    library.scanDirectory (c.music);   // the 10,000 files join the 90,000 rows
    pumpUntilIdle (library);
    library.scanCallTimes.reset();
    for (auto _ : state)
    {
        library.scanDirectory (c.music);
        pumpUntilIdle (library);
    }
    if (library.samples.getNumChildren() != 90000 + numFolders * filesPerFolder)
        state.SkipWithError ("the rescan did not keep one row per file");
    reportCallTimes (state, library.scanCallTimes);
}

// As many posted calls as a rescan makes, each doing arithmetic until the 1 ms budget of a scan's
// call is spent (checked as often as the scan checks), pumped the way the scan is pumped.
void BM_PostedArithmeticAnchor (benchmark::State& state)
{
    constexpr int numCalls = 2000;
    constexpr double budgetMs = 1.0;
    PostedCallTimes times;
    double sink = 0.0;
    for (auto _ : state)
    {
        int pending = numCalls;
        std::function<void()> call;
        call = [&]
        {
            times.time ([&]
            {
                const auto start = juce::Time::getMillisecondCounterHiRes();
                double x = sink;
                while (juce::Time::getMillisecondCounterHiRes() - start < budgetMs)
                    for (int i = 0; i < 200; ++i)
                        x = x * 1.0000001 + 0.5;
                sink = x;
            });
            if (--pending > 0)
                juce::MessageManager::callAsync (call);
        };
        juce::MessageManager::callAsync (call);
        while (pending > 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    benchmark::DoNotOptimize (sink);
    reportCallTimes (state, times);
}

void BM_Save100k (benchmark::State& state)
{
    corpus();
    juce::SharedResourcePointer<MySharedData> shared;
    auto& library = *shared->getLibrary();
    pumpUntilIdle (library);
    fillRows (library, 100000);
    for (auto _ : state)
        if (! library.saveFiles())
            state.SkipWithError ("the library files could not be written");
    library.samples.removeAllChildren (nullptr);
    library.saveFiles();
}

void BM_Load100k (benchmark::State& state)
{
    corpus();
    {
        juce::SharedResourcePointer<MySharedData> shared;
        auto& library = *shared->getLibrary();
        pumpUntilIdle (library);
        fillRows (library, 100000);
    }   // saved as the library goes
    for (auto _ : state)
    {
        // Building the library reads its files on the reader and hands them over here; the save
        // when it goes again is not counted.
        juce::SharedResourcePointer<MySharedData> shared;
        const auto start = juce::Time::getHighResolutionTicks();
        auto& library = *shared->getLibrary();
        while (! library.hasLoaded())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        state.SetIterationTime (juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start));
        if (library.samples.getNumChildren() != 100000)
            state.SkipWithError ("the rows did not come back");
        pumpUntilIdle (library);
    }
}
} // namespace

BENCHMARK (BM_PlainWalk)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK (BM_Scan)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK (BM_RescanLarge)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK (BM_PostedArithmeticAnchor)->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();
BENCHMARK (BM_Save100k)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK (BM_Load100k)->Unit (benchmark::kMillisecond)->Iterations (3)->UseManualTime();
