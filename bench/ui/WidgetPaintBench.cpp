// Paint cost of the widget kit at 1x, and whether painting slows a unit's audio block.
// Goal: one of each widget plus a rack (16 sliders with running LFOs, 4 meters) within half a
// 60 fps frame (8 ms); a 128-sample block at 48 kHz costs the same with painting as idle.

#include "effects/GainProcessor.h"
#include "framework/AudioNode.h"
#include "params/ParameterAutomator.h"
#include "ui/style/LevelIndicators.h"
#include "ui/style/QV_Button.h"
#include "ui/style/QV_Slider.h"
#include "ui/style/StyleSheet.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

namespace
{
// Measures two things with Google Benchmark: the time to paint a panel of widgets into an
// off-screen image, and the time a gain unit takes per audio block with and without a second
// thread painting. WidgetPanel owns the parameters, the meter source and the widgets built on
// them, and both measurements use it. The paint runs build a panel and repaint it in the timed
// loop; the block runs start a painter thread before their loop and join it after. The skin has to
// be installed before widgets are made, so both paths go through ensureGui first.
constexpr double benchRate = 48000.0;
constexpr int benchBlock = 128;
// The time one block may take in real time: 128 / 48000 s, about 2.67 ms.
constexpr double budgetSeconds = benchBlock / benchRate;

/** The skin, installed once for the whole run. */
void ensureGui()
{
    // A function-local static runs its initialiser once, however many panels and runs call this.
    static bool installed = [] { StyleSheet::installNew(); return true; }();
    juce::ignoreUnused (installed);
}

/** One of each widget kind (or a rack's worth) on a panel, painted as the editor would. */
struct WidgetPanel : public juce::Component
{
    explicit WidgetPanel (bool rack)
    {
        ensureGui();
        // Sixteen parameters are made in both modes, with values from 0.1 to 0.85; the
        // single-widget layout uses the first seven.
        for (int i = 0; i < 16; ++i)
        {
            auto* p = params.add (new MidiParam ("P" + juce::String (i), juce::NormalisableRange<float> (0.0f, 1.0f)));
            p->setParamValue (0.1f + 0.05f * (float) i);
        }

        if (rack)
        {
            for (int i = 0; i < 16; ++i)
            {
                auto& lfo = params[i]->getOrCreateAutomator();
                lfo.baseValue = 0.5f;
                lfo.setAutomating (true);
                // Eight sliders to a row: i = 9 lands in column 1 of row 1, at x = 70, y = 80.
                addSlider (params[i], { 10 + (i % 8) * 60, 10 + (i / 8) * 70, 50, 60 }, QV_Slider::knobStyle, false);
            }
            for (int i = 0; i < 4; ++i)
                addMeter ({ 500 + i * 30, 10, 24, 130 });
        }
        else
        {
            addSlider (params[0], { 10, 10, 50, 60 }, QV_Slider::knobStyle, false);   // large knob
            addSlider (params[1], { 70, 10, 30, 30 }, QV_Slider::knobStyle, false);   // small knob
            addSlider (params[2], { 110, 10, 120, 30 }, QV_Slider::faderStyle, false); // horizontal fader
            addSlider (params[3], { 240, 10, 30, 120 }, QV_Slider::faderStyle, false); // vertical fader
            // The bars use the same style value as the knobs and differ from them in their bounds,
            // here 120 by 20.
            addSlider (params[4], { 10, 80, 120, 20 }, QV_Slider::knobStyle, false);  // horizontal bar
            addSlider (params[5], { 140, 60, 20, 80 }, QV_Slider::knobStyle, false);  // vertical bar
            params[6]->pvo->setIconPath (StyleSheet::get()->skinIcon08.getPath());
            auto* b = buttons.add (new QV_Button (params[6]));
            addAndMakeVisible (b);
            b->setBounds (280, 10, 40, 30);
            addMeter ({ 330, 10, 24, 130 });
            midiLevel = std::make_unique<MidiLevelIndicator> (&activity);
            addAndMakeVisible (*midiLevel);
            midiLevel->setBounds (360, 10, 5, 20);
        }
        setSize (640, 160);
    }

    void addSlider (MidiParam* p, juce::Rectangle<int> bounds, int style, bool knobOnly)
    {
        // The array owns the widget; addAndMakeVisible only makes it a child of the panel.
        auto* s = sliders.add (new QV_Slider (p));
        s->displayStyle = style;
        s->alwaysKnob = knobOnly;
        addAndMakeVisible (s);
        s->setBounds (bounds);
    }

    void addMeter (juce::Rectangle<int> bounds)
    {
        // Every meter reads the panel's one node, so peaks set there serve all of them.
        auto* m = meters.add (new AudioLevelIndicator (&node, "Out", true));
        addAndMakeVisible (m);
        m->setBounds (bounds);
    }

    void paintOnce (juce::Image& image)
    {
        juce::Graphics g (image);
        // Paints the panel and its children synchronously into the image, so no window or message
        // loop is needed.
        paintEntireComponent (g, true);
    }

    // Members are destroyed in reverse order, so the widgets go before the parameters, level and
    // node they were given pointers to. Keep these sources declared first.
    AudioNode node;
    std::atomic<float> activity { 0.6f };
    juce::OwnedArray<MidiParam> params;
    juce::OwnedArray<QV_Slider> sliders;
    juce::OwnedArray<QV_Button> buttons;
    juce::OwnedArray<AudioLevelIndicator> meters;
    std::unique_ptr<MidiLevelIndicator> midiLevel;
};

void paintPanel (benchmark::State& state, bool rack)
{
    // Panel and image are built outside the timed loop, so only repainting is measured.
    WidgetPanel panel (rack);
    juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    panel.node.outputPeak.set (0, 0.5f);
    panel.node.outputPeak.set (1, 0.25f);
    for (auto _ : state)
    {
        panel.paintOnce (image);
        benchmark::DoNotOptimize (image.getPixelAt (0, 0));
    }
}

void BM_PaintEachWidgetKind (benchmark::State& state) { paintPanel (state, false); }
void BM_PaintRack (benchmark::State& state) { paintPanel (state, true); }

/** A Gain unit's block, alone or while another thread paints its widgets (which share the
    unit's parameters but no lock with the audio path). */
void runGainBlocks (benchmark::State& state, bool painting)
{
    // Called for the idle run too, so both variants start with the skin installed.
    ensureGui();
    GainProcessor unit;
    unit.prepareToPlay (benchRate, benchBlock);
    juce::AudioBuffer<float> buffer (2, benchBlock);
    juce::MidiBuffer midi;
    // The fixed seed gives the idle and painting runs the same noise sequence.
    juce::Random random (3);

    std::atomic<bool> stop { false };
    std::unique_ptr<WidgetPanel> panel;
    std::thread painter;
    if (painting)
    {
        panel = std::make_unique<WidgetPanel> (true);
        // Only slider 0 is moved to a parameter of the unit, before the painter starts; the other
        // fifteen stay on the panel's own.
        panel->sliders[0]->setMidiParam (unit.getControlParameter (0));
        painter = std::thread ([&]
        {
            // The image belongs to the painter thread alone.
            juce::Image image (juce::Image::ARGB, panel->getWidth(), panel->getHeight(), true);
            while (! stop.load())
                panel->paintOnce (image);
        });
    }

    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < benchBlock; ++i)
                buffer.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);
        unit.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    // The painter holds references to panel and stop, so it must be joined before they go out of
    // scope; destroying a joinable std::thread would also terminate the program.
    stop = true;
    if (painter.joinable())
        painter.join();
    // Rate and invert together give elapsed time / (iterations * budget / 100), the share of real
    // time used: 26.7 µs per block reads as about 1 percent.
    state.counters["rt_percent"] = benchmark::Counter ((double) state.iterations() * budgetSeconds / 100.0,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_GainBlockIdle (benchmark::State& state) { runGainBlocks (state, false); }
void BM_GainBlockWhilePainting (benchmark::State& state) { runGainBlocks (state, true); }
} // namespace

BENCHMARK (BM_PaintEachWidgetKind)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PaintRack)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_GainBlockIdle)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_GainBlockWhilePainting)->Unit (benchmark::kMicrosecond);
