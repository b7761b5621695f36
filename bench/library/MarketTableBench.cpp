// The market table at search-result sizes. Run under Xvfb like the other GUI benchmarks.
//
// - "FirstPaint/30" (anchor) and "FirstPaint/10000": a table built over that many rows, laid out
//   at 800 x 600 and painted once with its cells made (goal: 10,000 rows at most 1.2 times the
//   30-row figure and under 8 ms).
// - "AppendPage": 100 rows appended to a shown table of 1,000, then one message-loop turn; the
//   counter "list_updates" is the list refreshes that made (goal: 1, under 4 ms).
// - "SortTitle10000": a header click sorting 10,000 rows by "title" (goal under 30 ms); anchor:
//   the same rows sorted by JUCE with a plain text comparison.
// - "CellPaint": one cell of a web row painted, with its file checks (goal under 50 us); anchor:
//   the same text drawn alone.

#include "framework/MySharedData.h"
#include "library/CellComponent.h"
#include "library/ValueTreeTable.h"
#include "online/WebSettings.h"
#include "support/BenchSession.h"

#include <benchmark/benchmark.h>

namespace
{
juce::ValueTree makeRows (int count)
{
    juce::ValueTree rows ("results");
    juce::Random random (42);
    for (int i = 0; i < count; ++i)
    {
        juce::ValueTree r ("clip");
        r.setProperty ("name", "clip " + juce::String (random.nextInt (100000)), nullptr);
        r.setProperty ("title", "Track " + juce::String (random.nextInt (100000)), nullptr);
        r.setProperty ("user_name", "producer " + juce::String (i % 50), nullptr);
        r.setProperty ("price", i % 4, nullptr);
        r.setProperty ("download_link", "https://files.example.com/clips/" + juce::String (i) + ".wav", nullptr);
        rows.appendChild (r, nullptr);
    }
    return rows;
}

struct Session
{
    Session() { setApiBaseAddress ("http://127.0.0.1:9/"); }   // nothing listens: nothing waits
    juce::SharedResourcePointer<MySharedData> shared;
};

Session& session() { return BenchSession::fixture<Session>(); }
} // namespace

static void BM_FirstPaint (benchmark::State& state)
{
    session();
    const auto rows = makeRows ((int) state.range (0));
    for (auto _ : state)
    {
        ValueTreeTable table (rows);
        table.setColumnNames ({ "name", "user_name", "price" });
        table.setBounds (0, 0, 800, 600);
        auto image = table.createComponentSnapshot (table.getLocalBounds(), true, 1.0f);
        benchmark::DoNotOptimize (image);
    }
}
BENCHMARK (BM_FirstPaint)->Arg (30)->Arg (10000)->Unit (benchmark::kMillisecond)->MinTime (1.0);

static void BM_AppendPage (benchmark::State& state)
{
    session();
    auto rows = makeRows (1000);
    ValueTreeTable table (rows);
    table.setColumnNames ({ "name", "user_name", "price" });
    table.setBounds (0, 0, 800, 600);
    table.flushPendingUpdate();
    const auto page = makeRows (100);
    double updates = 0;
    for (auto _ : state)
    {
        const int before = table.getListUpdateCount();
        for (const auto& r : page)
            rows.appendChild (r.createCopy(), nullptr);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        table.flushPendingUpdate();
        updates += table.getListUpdateCount() - before;

        state.PauseTiming();
        for (int i = 0; i < 100; ++i)
            rows.removeChild (rows.getNumChildren() - 1, nullptr);
        table.flushPendingUpdate();
        state.ResumeTiming();
    }
    state.counters["list_updates"] = updates / (double) state.iterations();
}
BENCHMARK (BM_AppendPage)->Unit (benchmark::kMillisecond)->MinTime (1.0);

static void BM_SortTitle10000 (benchmark::State& state)
{
    session();
    auto rows = makeRows (10000);
    ValueTreeTable table (rows);
    table.setColumnNames ({ "title", "user_name" });
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    for (auto _ : state)
    {
        table.sortOrderChanged (1, true);
        table.flushPendingUpdate();
    }
}
BENCHMARK (BM_SortTitle10000)->Unit (benchmark::kMillisecond)->MinTime (1.0);

static void BM_SortTitle10000PlainAnchor (benchmark::State& state)
{
    auto rows = makeRows (10000);
    struct Plain
    {
        bool forwards = true;
        int compareElements (const juce::ValueTree& a, const juce::ValueTree& b) const
        {
            const int c = a["title"].toString().compare (b["title"].toString());
            return forwards ? c : -c;
        }
    } plain;
    for (auto _ : state)
    {
        plain.forwards = ! plain.forwards;
        rows.sort (plain, nullptr, false);
    }
}
BENCHMARK (BM_SortTitle10000PlainAnchor)->Unit (benchmark::kMillisecond)->MinTime (1.0);

static void BM_CellPaint (benchmark::State& state)
{
    session();
    auto rows = makeRows (1);
    ValueTreeTable table (rows);
    table.setColumnNames ({ "name" });
    CellComponent cell (rows.getChild (0), "name", &table);
    cell.setBounds (0, 0, 160, 22);
    juce::Image image (juce::Image::ARGB, 160, 22, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        cell.paint (g);
    }
}
BENCHMARK (BM_CellPaint)->Unit (benchmark::kMicrosecond)->MinTime (1.0);

static void BM_CellTextAloneAnchor (benchmark::State& state)
{
    session();
    juce::Image image (juce::Image::ARGB, 160, 22, true);
    const juce::String text ("Clip 12345");
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (14.0f));
        g.drawText (text, juce::Rectangle<int> (22, 4, 134, 14), juce::Justification::centredLeft, true);
    }
}
BENCHMARK (BM_CellTextAloneAnchor)->Unit (benchmark::kMicrosecond)->MinTime (1.0);
