// The market browser with a large local preset list and no network. Run under Xvfb like the other
// GUI benchmarks.
//
// - "TypedToPainted": the master unit with 10,000 local presets in 50 packs; one typed character,
//   then the message loop until the local pass is merged, the tiles and the selected pack's rows
//   built and the view painted (goal under 100 ms). The counter "longest_turn_ms" is the longest
//   single stretch the message thread spent on it (goal at most 16 ms).
// - "LocalPass" against its anchor "PlainScan": the pass over the same 10,000 rows, and a plain
//   case-blind substring scan of their names (goal: the pass at most 3 times the scan).
// - "GroupReply5000": a 5,000-row search reply (about 1 MB as JSON) grouped into the results
//   tree's packs (goal under 50 ms).

#include "framework/MySharedData.h"
#include "library/SearchCols.h"
#include "library/SearchLayout.h"
#include "online/WebSettings.h"
#include "processor/PluginProcessor.h"
#include "support/BenchSession.h"
#include "ui/style/StyleSheet.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int presetCount = 10000, packCount = 50;

juce::ValueTree presetRows (int count)
{
    juce::ValueTree rows ("presets");
    for (int i = 0; i < count; ++i)
    {
        juce::ValueTree r ("preset");
        r.setProperty ("name", "Preset " + juce::String (i) + (i % 3 == 0 ? " wide" : " narrow"), nullptr);
        r.setProperty ("pack", "Pack " + juce::String (i % packCount), nullptr);
        r.setProperty ("id", 100000 + i, nullptr);
        r.setProperty ("product_name", "Rondivo", nullptr);
        rows.appendChild (r, nullptr);
    }
    return rows;
}

struct Session
{
    Session()
    {
        setApiBaseAddress ("http://127.0.0.1:9/");   // nothing listens: nothing waits
        StyleSheet::installIfNeeded();
        master = std::make_unique<RondivoProcessor>();
        master->setAsMasterProcessor();
        master->initParams();
        master->waitForLoadSaveIdle (5000);
        master->presets.removeAllChildren (nullptr);
        const auto rows = presetRows (presetCount);
        for (const auto& r : rows)
            master->presets.appendChild (r.createCopy(), nullptr);
    }

    juce::SharedResourcePointer<MySharedData> shared;
    std::unique_ptr<RondivoProcessor> master;
};

Session& session() { return BenchSession::fixture<Session>(); }
} // namespace

static void BM_TypedToPainted (benchmark::State& state)
{
    auto& s = session();
    SearchLayout view (s.master.get());
    view.setBounds (0, 0, 442, 666);
    double longest = 0.0, typed = 0.0, turns = 0.0, built = 0.0, painted = 0.0;
    int n = 0;
    for (auto _ : state)
    {
        auto stretch = [&longest] (auto&& work)
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            work();
            const auto took = juce::Time::getMillisecondCounterHiRes() - start;
            longest = juce::jmax (longest, took);
            return took;
        };
        const juce::String words (++n % 2 == 0 ? "e" : "P");
        typed = juce::jmax (typed, stretch ([&] { view.searchBox.setText (words, juce::sendNotificationSync); }));
        while (view.isLocalPassPending())
            turns = juce::jmax (turns, stretch ([] { juce::MessageManager::getInstance()->runDispatchLoopUntil (0); }));
        built = juce::jmax (built, stretch ([&] { view.columns->flushPendingUpdate(); }));
        painted = juce::jmax (painted, stretch ([&] {
            auto image = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
            benchmark::DoNotOptimize (image);
        }));
    }
    state.counters["longest_turn_ms"] = longest;
    state.counters["typed_ms"] = typed;
    state.counters["merge_turn_ms"] = view.longestMergeMs;
    state.counters["columns_turn_ms"] = view.columns->longestUpdateMs;
    state.counters["merge_ms"] = turns;
    state.counters["rows_ms"] = built;
    state.counters["paint_ms"] = painted;
}
BENCHMARK (BM_TypedToPainted)->Unit (benchmark::kMillisecond)->MinTime (2.0)->UseRealTime();

static void BM_LocalPass (benchmark::State& state)
{
    const auto rows = presetRows (presetCount);
    for (auto _ : state)
    {
        auto found = SearchLayout::localPass (rows, "WIDE", 1, {});
        benchmark::DoNotOptimize (found);
    }
}
BENCHMARK (BM_LocalPass)->Unit (benchmark::kMillisecond)->MinTime (1.0);

static void BM_PlainScan (benchmark::State& state)
{
    const auto rows = presetRows (presetCount);
    for (auto _ : state)
    {
        int hits = 0;
        for (const auto& r : rows)
            hits += r["name"].toString().containsIgnoreCase ("WIDE") ? 1 : 0;
        benchmark::DoNotOptimize (hits);
    }
}
BENCHMARK (BM_PlainScan)->Unit (benchmark::kMillisecond)->MinTime (1.0);

static void BM_GroupReply5000 (benchmark::State& state)
{
    auto& s = session();
    SearchLayout view (s.master.get());
    juce::ValueTree reply ("response");
    auto list = reply.getOrCreateChildWithName ("presets", nullptr);
    for (int i = 0; i < 5000; ++i)
    {
        juce::ValueTree r ("preset");
        r.setProperty ("id", i + 1, nullptr);
        r.setProperty ("name", "Market preset " + juce::String (i), nullptr);
        r.setProperty ("pack", "Market Pack " + juce::String (i % packCount), nullptr);
        r.setProperty ("price", i % 5, nullptr);
        r.setProperty ("product_name", "Rondivo", nullptr);
        r.setProperty ("description", juce::String::repeatedString ("market text ", 12), nullptr);
        r.setProperty ("preview_link", "https://files.example.com/market-store/presets/" + juce::String (i) + "_p.mp3", nullptr);
        r.setProperty ("download_link", "https://files.example.com/market-store/presets/" + juce::String (i) + ".fx", nullptr);
        list.appendChild (r, nullptr);
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        view.resetResults();
        state.ResumeTiming();
        view.groupReply (reply);
    }
}
BENCHMARK (BM_GroupReply5000)->Unit (benchmark::kMillisecond)->MinTime (1.0);
