// Paint cost of the deck's views at scale 1 with the deck playing a ten-minute clip, the overview
// request included: the waveform strip (its 800 x 100 image composited at 900 x 150) and the
// platter at 125 x 125 and 400 x 400. Goal: each under 10 % of a 60 fps frame (1.67 ms). The
// first strip paint after a zoom change, which rebuilds the clip's overview, is reported apart.

#include "framework/CustomPlayHead.h"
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

/** A prepared master processor whose first player loops a ten-minute clip, with the GUI up. */
struct PlayingDeck
{
    PlayingDeck()
    {
        StyleSheet::installNew();
        auto position = CustomPlayHead::defaultPosition();
        position.setBpm (120.0);
        position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        position.setPpqPosition (0.0);
        position.setIsPlaying (true);
        shared->playHead.setPosition (position);

        processor.setAsMasterProcessor();
        processor.initParams();
        processor.prepareToPlay (rate, block);

        auto* p = processor.player (0);
        {
            const juce::ScopedLock sl (p->clip->clipLock);
            auto& b = p->clip->buffer;
            b.setSize (2, clipSeconds * (int) rate);
            for (int s = 0; s < b.getNumSamples(); ++s)
                for (int c = 0; c < 2; ++c)
                    b.setSample (c, s, 0.3f * std::sin (0.02f * (float) s) * (float) ((s / 11025) % 4) / 3.0f);
        }
        p->setLooping (true);
        p->refreshMode();
        p->play (0);
        juce::AudioBuffer<float> buffer (4, block);
        juce::MidiBuffer midi;
        for (int i = 0; i < 40; ++i)
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
        }
    }

    Turntable& deck() { return *processor.firstDeck(); }
    AudioClip& clip() { return *processor.player (0)->clip; }

    juce::ScopedJuceInitialiser_GUI gui;
    juce::SharedResourcePointer<MySharedData> shared;
    RondivoProcessor processor;
};

PlayingDeck& playingDeck()
{
    static PlayingDeck d;
    return d;
}

void paintOnce (juce::Component& c, juce::Image& image)
{
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
}

void BM_WaveformStrip_Paint (benchmark::State& state)
{
    auto& d = playingDeck();
    TT_LinearWaveDisplay strip (d.deck());
    strip.setBounds (0, 0, 900, 150);
    strip.zoom = 6.0;
    juce::Image image (juce::Image::ARGB, 900, 150, true);
    paintOnce (strip, image); // the overview at this zoom is built once, outside the timing

    for (auto _ : state)
        paintOnce (strip, image);
}

void BM_WaveformStrip_FirstPaintAfterZoom (benchmark::State& state)
{
    auto& d = playingDeck();
    TT_LinearWaveDisplay strip (d.deck());
    strip.setBounds (0, 0, 900, 150);
    juce::Image image (juce::Image::ARGB, 900, 150, true);

    for (auto _ : state)
    {
        state.PauseTiming();
        d.clip().buildCachedArray (16384.0f); // a coarse overview: the next zoom needs a finer one
        strip.zoom = 6.0;
        state.ResumeTiming();
        paintOnce (strip, image);
    }
}

void BM_Platter_Paint (benchmark::State& state)
{
    auto& d = playingDeck();
    const int size = (int) state.range (0);
    TT_DiscUI platter (&d.deck());
    platter.setBounds (0, 0, size, size);
    juce::Image image (juce::Image::ARGB, size, size, true);
    paintOnce (platter, image);

    for (auto _ : state)
        paintOnce (platter, image);
}
} // namespace

BENCHMARK (BM_WaveformStrip_Paint)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_WaveformStrip_FirstPaintAfterZoom)->Unit (benchmark::kMillisecond)->Iterations (10);
BENCHMARK (BM_Platter_Paint)->Arg (125)->Arg (400)->Unit (benchmark::kMicrosecond);
