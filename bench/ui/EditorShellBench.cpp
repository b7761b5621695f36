// Paint cost of the framed master editor at 1x and 2x, the skin's colour derivation, and whether
// an open, repainting editor slows the master's audio block.
// Goal: a 1x repaint within half a 60 fps frame (8 ms); a 128-sample block at 48 kHz costs the
// same with the editor painting as with it closed (the editor shares no lock with the audio path).

#include "support/BenchSession.h"

#include "processor/PluginProcessor.h"
#include "ui/editor/AP_Editor.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/StyleSheet.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchBlock = 128;
constexpr double budgetSeconds = benchBlock / benchRate;

/** The skin and the shared data, kept for the whole run. */
struct Gui
{
    Gui() { StyleSheet::installIfNeeded(); }
    juce::SharedResourcePointer<MySharedData> shared;
};

Gui& gui() { return BenchSession::fixture<Gui>(); }

std::unique_ptr<RondivoProcessor> startMaster()
{
    auto p = std::make_unique<RondivoProcessor>();
    p->setAsMasterProcessor();
    p->initParams();
    // Measured once the first settings load has applied: while a load runs, blocks only clear the output.
    p->waitForLoadSaveIdle (5000);
    p->prepareToPlay (benchRate, benchBlock);
    return p;
}

void paintEditor (juce::Component& editor, juce::Image& image, float scale)
{
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    editor.paintEntireComponent (g, true);
}

void repaintMaster (benchmark::State& state, float scale)
{
    gui();
    auto master = startMaster();
    std::unique_ptr<juce::AudioProcessorEditor> editor (master->createEditor());
    juce::Image image (juce::Image::ARGB, (int) (editor->getWidth() * scale), (int) (editor->getHeight() * scale), true);
    for (auto _ : state)
    {
        paintEditor (*editor, image, scale);
        benchmark::DoNotOptimize (image.getPixelAt (0, 0));
    }
    editor.reset();
    master->releaseResources();
}

void BM_MasterEditorRepaint1x (benchmark::State& state) { repaintMaster (state, 1.0f); }
void BM_MasterEditorRepaint2x (benchmark::State& state) { repaintMaster (state, 2.0f); }

void BM_RefreshColors1000 (benchmark::State& state)
{
    gui();
    juce::Component parent;
    ColorShiftingComponent child;
    parent.addAndMakeVisible (child);
    parent.setBounds (100, 100, 600, 400);
    child.setBounds (50, 50, 100, 100);
    for (auto _ : state)
        for (int i = 0; i < 1000; ++i)
            child.refreshColors();
}

void BM_BuildColors (benchmark::State& state)
{
    gui();
    auto& skin = *StyleSheet::get();
    float hue = 0.0f;
    for (auto _ : state)
    {
        hue = std::fmod (hue + 0.01f, 1.0f);
        skin.buildColors (juce::Colour::fromHSV (hue, 1.0f, 0.3f, 1.0f), 0.2f, 0.05f);
    }
}

/** The master's block with its editor closed, or open and repainted by another thread. */
void runMasterBlocks (benchmark::State& state, bool editorOpen)
{
    gui();
    auto master = startMaster();
    juce::AudioBuffer<float> buffer (4, benchBlock);
    juce::MidiBuffer midi;
    juce::Random random (5);

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::atomic<bool> stop { false };
    std::thread painter;
    if (editorOpen)
    {
        editor.reset (master->createEditor());
        painter = std::thread ([&]
        {
            juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
            while (! stop.load())
                paintEditor (*editor, image, 1.0f);
        });
    }

    for (auto _ : state)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < benchBlock; ++i)
                buffer.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);
        master->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    stop = true;
    if (painter.joinable())
        painter.join();
    editor.reset();
    master->releaseResources();
    state.counters["rt_percent"] = benchmark::Counter ((double) state.iterations() * budgetSeconds / 100.0,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_MasterBlockEditorClosed (benchmark::State& state) { runMasterBlocks (state, false); }
void BM_MasterBlockEditorPainting (benchmark::State& state) { runMasterBlocks (state, true); }
} // namespace

BENCHMARK (BM_MasterEditorRepaint1x)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_MasterEditorRepaint2x)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RefreshColors1000)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_BuildColors)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_MasterBlockEditorClosed)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_MasterBlockEditorPainting)->Unit (benchmark::kMicrosecond);
