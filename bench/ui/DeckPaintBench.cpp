// Paint cost of the deck's views at scale 1 with the deck playing a ten-minute clip, the overview
// request included: the waveform strip (its 800 x 100 image composited at 900 x 150) and the
// platter at 125 x 125 and 400 x 400. Goal: each under 10 % of a 60 fps frame (1.67 ms). The
// first strip paint after a zoom change, which asks for a finer overview of the clip, is reported
// apart, and so is the time until that overview, built aside, is installed.

#include "PlayingDeck.h"
#include "support/BenchSession.h"
#include "processor/PluginProcessor.h"
#include "processor/Turntable.h"
#include "sampler/SamplePlayer.h"
#include "ui/deck/TT_DiscUI.h"
#include "ui/deck/TT_LinearWaveDisplay.h"
#include "ui/style/StyleSheet.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double rate = 44100.0;
constexpr int block = 512;
constexpr int clipSeconds = 600;
/** Blocks run before timing, so that the deck has moved into the clip. */
constexpr int warmUpBlocks = 40;
/** Coarser than the strip asks for at any zoom it is timed at: its next paint wants a finer one. */
constexpr float coarseSamplesPerPoint = 16384.0f;

/** A prepared master processor whose first player loops a ten-minute clip, with the GUI up. */
struct PlayingDeck
{
    PlayingDeck()
    {
        StyleSheet::installNew();
        rondivo::demo::startProcessor (processor, rate, block, 0.0);
        rondivo::demo::playLoop (processor, clipSeconds * (int) rate, [] (int, int s)
        {
            return 0.3f * std::sin (0.02f * (float) s) * (float) ((s / 11025) % 4) / 3.0f;
        }, warmUpBlocks, block);
    }

    Turntable& deck() { return *processor.firstDeck(); }
    AudioClip& clip() { return *processor.player (0)->clip; }

    juce::SharedResourcePointer<MySharedData> shared;
    RondivoProcessor processor;
};

PlayingDeck& playingDeck() { return BenchSession::fixture<PlayingDeck>(); }

void paintOnce (juce::Component& c, juce::Image& image)
{
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
}

/** A strip at zoom 6 on the playing deck; its overview is asked for by a first paint. */
struct Strip
{
    explicit Strip (PlayingDeck& d) : strip (d.deck())
    {
        strip.setBounds (0, 0, 900, 150);
        strip.zoom = 6.0;
    }

    TT_LinearWaveDisplay strip;
    juce::Image image { juce::Image::ARGB, 900, 150, true };
};

/** Installs a coarse overview, so that the strip's next paint needs a finer one. */
void coarsenOverview (PlayingDeck& d)
{
    rondivo::demo::settleOverviews (d.deck());
    d.clip().buildCachedArray (coarseSamplesPerPoint);
}

void BM_WaveformStrip_Paint (benchmark::State& state)
{
    auto& d = playingDeck();
    Strip s (d);
    paintOnce (s.strip, s.image);
    rondivo::demo::settleOverviews (d.deck()); // the overview at this zoom is built once, untimed

    for (auto _ : state)
        paintOnce (s.strip, s.image);
}

/** Rounds of one strip paint after a zoom change (a coarse overview installed, untimed); with
    untilInstalled a round lasts until the finer overview, built aside, is installed. */
void paintAfterZoom (benchmark::State& state, bool untilInstalled)
{
    auto& d = playingDeck();
    Strip s (d);

    for (auto _ : state)
    {
        state.PauseTiming();
        coarsenOverview (d);
        state.ResumeTiming();
        paintOnce (s.strip, s.image);
        if (untilInstalled)
            rondivo::demo::settleOverviews (d.deck());
    }
    rondivo::demo::settleOverviews (d.deck());
}

void BM_WaveformStrip_FirstPaintAfterZoom (benchmark::State& state)
{
    paintAfterZoom (state, false);
}

/** How long the coarse picture stays after a zoom change. */
void BM_WaveformStrip_FinerOverviewArrives (benchmark::State& state)
{
    paintAfterZoom (state, true);
}

void BM_Platter_Paint (benchmark::State& state)
{
    auto& d = playingDeck();
    const int size = (int) state.range (0);
    TT_DiscUI platter (&d.deck());
    platter.setBounds (0, 0, size, size);
    juce::Image image (juce::Image::ARGB, size, size, true);
    paintOnce (platter, image);
    rondivo::demo::settleOverviews (d.deck());

    for (auto _ : state)
        paintOnce (platter, image);
}
} // namespace

BENCHMARK (BM_WaveformStrip_Paint)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_WaveformStrip_FirstPaintAfterZoom)->Unit (benchmark::kMillisecond)->Iterations (10);
BENCHMARK (BM_WaveformStrip_FinerOverviewArrives)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_Platter_Paint)->Arg (125)->Arg (400)->Unit (benchmark::kMicrosecond);
