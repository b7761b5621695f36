// The account window and the update panel stay quick to open and to draw.
//
// - Account panel, signed in, from construction to its first paint (goal under 50 ms), its web
//   requests queued on their workers against a closed port; anchor: the profile page alone.
// - Update panel with 20 rows: one timer tick (the file check of each row) and the panel's own
//   paint (goal under 1 ms, at most one file check per row); anchor: the same cells and texts
//   drawn without the panel.
// - News list of 50 cards laid out and painted (goal under 8 ms); anchor: 50 plain rounded
//   boxes with the same texts.
// Run under Xvfb like the other GUI benchmarks.

#include "framework/MySharedData.h"
#include "online/AccountUI.h"
#include "online/AutoUpdaterUI.h"
#include "online/NewsList.h"
#include "online/UserBox.h"
#include "online/WebSettings.h"
#include "ui/style/SkinColours.h"
#include "ui/style/StyleSheet.h"

#include <benchmark/benchmark.h>

namespace
{
/** Signed in, with every web request going to a closed local port. */
struct OfflineAccount
{
    OfflineAccount() : previous (apiBaseAddress())
    {
        StyleSheet::installIfNeeded();
        setApiBaseAddress ("http://127.0.0.1:9/");
        shared->userTree.setProperty ("id", 42, nullptr).setProperty ("email", "dj@example.com", nullptr)
            .setProperty ("user_name", "dj_one", nullptr);
    }
    ~OfflineAccount()
    {
        shared->userTree.removeAllProperties (nullptr);
        setApiBaseAddress (previous);
    }
    juce::SharedResourcePointer<MySharedData> shared;
    juce::String previous;
};

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

void BM_AccountPanelToFirstPaint (benchmark::State& state)
{
    OfflineAccount account;
    double worst = 0.0;
    for (auto _ : state)
    {
        const double start = nowMs();
        auto panel = std::make_unique<AccountUI> (nullptr);
        panel->setSize (640, 422);
        benchmark::DoNotOptimize (panel->createComponentSnapshot (panel->getLocalBounds()));
        worst = juce::jmax (worst, nowMs() - start);
        state.PauseTiming();   // its destruction waits for the clients' workers
        panel.reset();
        state.ResumeTiming();
    }
    state.counters["worst_ms"] = worst;
}
BENCHMARK (BM_AccountPanelToFirstPaint)->Unit (benchmark::kMillisecond)->Iterations (20);

void BM_ProfilePageToFirstPaintAnchor (benchmark::State& state)
{
    OfflineAccount account;
    for (auto _ : state)
    {
        UserProfileLayout page;
        page.setSize (380, 382);
        benchmark::DoNotOptimize (page.createComponentSnapshot (page.getLocalBounds()));
    }
}
BENCHMARK (BM_ProfilePageToFirstPaintAnchor)->Unit (benchmark::kMillisecond)->Iterations (20);

juce::String versionsAnswer (int rows)
{
    juce::StringArray entries;
    for (int i = 0; i < rows; ++i)
        entries.add ("{\"product\": \"Product " + juce::String (i) + "\", \"version\": \"1." + juce::String (i)
                     + "\", \"download\": \"https://updates.example.com/updates/P" + juce::String (i) + ".pkg\"}");
    return "[" + entries.joinIntoString (",") + "]";
}

void BM_UpdatePanelTickAndPaint20Rows (benchmark::State& state)
{
    OfflineAccount account;
    AutoUpdaterUI panel;
    panel.stopTimer();
    panel.client.saveResponse (juce::URL (apiBaseAddress() + "updates/get_all_current_versions/"), versionsAnswer (20));
    panel.client.sendSynchronousChangeMessage();
    juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    const int checksBefore = panel.fileChecks;
    int cycles = 0;
    for (auto _ : state)
    {
        panel.refreshRows();
        juce::Graphics g (image);
        panel.paint (g);   // the panel's own drawing: its buttons repaint only when they change
        ++cycles;
    }
    state.counters["file_checks_per_row"] = (panel.fileChecks - checksBefore) / (double) (cycles * panel.getRows().size());
}
BENCHMARK (BM_UpdatePanelTickAndPaint20Rows)->Unit (benchmark::kMicrosecond)->MinTime (1.0);

void BM_UpdateCellsDrawnPlainAnchor (benchmark::State& state)
{
    OfflineAccount account;
    juce::Image image (juce::Image::ARGB, 500, 550, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        g.setFont (15.0f);
        for (int i = 0; i < 20; ++i)
        {
            const int y = 34 + 22 * i;
            g.setColour (juce::Colours::darkgrey);
            for (int x : { 20, 135, 250, 365 })
                g.fillRect (x, y, 113, 20);
            g.setColour (juce::Colours::white);
            for (int x : { 20, 135, 250, 365 })
                g.drawText ("1." + juce::String (i), x, y, 113, 20, juce::Justification::centred, false);
        }
    }
}
BENCHMARK (BM_UpdateCellsDrawnPlainAnchor)->Unit (benchmark::kMicrosecond)->MinTime (1.0);

juce::String newsAnswer (int cards)
{
    juce::StringArray entries;
    for (int i = 0; i < cards; ++i)
        entries.add ("{\"headline\": \"News " + juce::String (i) + "\", \"body\": \"A new pack of breaks and cuts is out, "
                     "with presets for the deck and the players. Take it while it is free.\", \"action\": \"Get it\", "
                     "\"action_url\": \"https://www.example.com/news/" + juce::String (i) + "\"}");
    return "[" + entries.joinIntoString (",") + "]";
}

void BM_NewsList50CardsLayoutAndPaint (benchmark::State& state)
{
    OfflineAccount account;
    NewsList list;
    list.client.saveResponse (juce::URL (apiBaseAddress() + "marketing/get_news/"), newsAnswer (50));
    list.client.sendSynchronousChangeMessage();
    list.setSize (380, 382);
    juce::Image image (juce::Image::ARGB, 380, list.getHeight(), true);
    for (auto _ : state)
    {
        list.resized();
        juce::Graphics g (image);
        list.paintEntireComponent (g, false);
    }
    state.counters["cards"] = list.cards.size();
}
BENCHMARK (BM_NewsList50CardsLayoutAndPaint)->Unit (benchmark::kMillisecond)->MinTime (1.0);

void BM_News50PlainBoxesAnchor (benchmark::State& state)
{
    OfflineAccount account;
    juce::Image image (juce::Image::ARGB, 380, 50 * 152 + 4, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        for (int i = 0; i < 50; ++i)
        {
            const float y = i * 152.0f + 2.0f;
            g.setColour (juce::Colours::darkgrey);
            g.fillRoundedRectangle (2.0f, y, 366.0f, 150.0f, 4.0f);
            g.setColour (juce::Colours::white);
            g.drawText ("News " + juce::String (i), 160, (int) y + 4, 200, 46, juce::Justification::centredLeft, true);
        }
    }
}
BENCHMARK (BM_News50PlainBoxesAnchor)->Unit (benchmark::kMillisecond)->MinTime (1.0);
} // namespace
