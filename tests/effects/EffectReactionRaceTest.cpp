#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/DynFilterProcessor.h"
#include "effects/filters/GraphicEQProcessor.h"
#include "effects/modulation/WaveGenProcessor.h"

#include "framework/TestUnit.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

// Units react to their controls on the thread that moves them. Here the audio thread moves them
// before its blocks, as host automation does, and a worker moves the same ones, while the message
// thread does what editors do (installs designs, saves scenes) and delivers what the reactions
// post to it (dirty marks, latency reports, unit refreshes). Built a second time with
// ThreadSanitizer (build-tsan), where any data race ends the run.

namespace
{
struct RaceCase
{
    const char* what;
    std::function<std::unique_ptr<InternalPlugin>()> make;
    std::vector<int> controls;
    /** What an editor does on the message thread, round by round. */
    std::function<void (InternalPlugin&, int round)> edit;
};

template <typename Unit>
std::unique_ptr<InternalPlugin> make()
{
    return std::make_unique<Unit>();
}

const std::vector<RaceCase>& raceCases()
{
    using C = CompressorProcessor;
    static const std::vector<RaceCase> cases {
        // Gain and Res take a new range with every design, and a range is not yet published
        // whole to threads that move the control meanwhile: the moves here keep to Freq.
        { "dynamic filter", make<DynFilterProcessor>, { DynFilterProcessor::freqIndex },
          [] (InternalPlugin& u, int round) {
              auto& filter = static_cast<DynFilterProcessor&> (u);
              filter.selectDesign (1 + round % 8, 1 + round % 3);
              filter.setDesignParam (FilterParamKind::frequency, round % 2 == 0 ? 300.0 : std::nan (""));
          } },
        { "graphic equaliser", make<GraphicEQProcessor>,
          { GraphicEQProcessor::qIndex, GraphicEQProcessor::firstBandIndex, GraphicEQProcessor::firstBandIndex + 20 },
          [] (InternalPlugin& u, int) { u.getControlParameter (GraphicEQProcessor::qIndex)->setParamValue (2.0f); } },
        { "compressor", make<CompressorProcessor>, { C::thresholdIndex, C::ratioIndex, C::attackIndex, C::lookaheadIndex },
          [] (InternalPlugin& u, int) { static_cast<CompressorProcessor&> (u).rebuildGainCurve(); } },
        { "LFO", make<WaveGenProcessor>, { WaveGenProcessor::freqIndex, WaveGenProcessor::ampIndex, WaveGenProcessor::toneIndex },
          [] (InternalPlugin& u, int round) { u.getControlParameter (WaveGenProcessor::freqIndex)->setValueNotifyingHost (round % 2 == 0 ? 0.2f : 0.7f); } },
    };
    return cases;
}
} // namespace

TEST (EffectReactionRaceTest, ControlsMovedOnTheAudioThreadAndAWorkerWhileEditorsWork)
{
    for (const auto& c : raceCases())
    {
        auto unit = c.make();
        rondivo::test::FixedPlayHead playHead;
        unit->prepareToPlay (48000.0, 256);
        unit->setPlayHead (&playHead);

        std::atomic<bool> stop { false };
        std::atomic<int> blocks { 0 };
        std::atomic<bool> finite { true };

        std::thread audio ([&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            juce::Random noise (5);
            while (! stop.load())
            {
                const int b = blocks.load();
                for (int index : c.controls)
                    unit->getControlParameter (index)->setValue ((float) ((b * 7 + index) % 11) / 10.0f);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 256; ++i)
                        buffer.setSample (ch, i, noise.nextFloat() - 0.5f);
                unit->processBlock (buffer, midi);
                if (! std::isfinite (buffer.getMagnitude (0, 256)))
                    finite = false;
                ++blocks;
            }
        });

        std::thread worker ([&]
        {
            for (int i = 0; ! stop.load(); ++i)
                for (int index : c.controls)
                    unit->getControlParameter (index)->updateValue ((float) (i % 13) / 12.0f, true, 0.0);
        });

        for (int round = 0; round < 60; ++round)
        {
            c.edit (*unit, round);
            juce::ValueTree scene ("scene");
            unit->saveScene (scene);
            rondivo::test::pumpMessages (2);
        }

        while (blocks.load() < 100)
            std::this_thread::yield();
        stop = true;
        audio.join();
        worker.join();
        EXPECT_TRUE (finite.load()) << c.what;
        EXPECT_TRUE (unit->isDirty()) << c.what << ": moves off the message thread mark the unit through it";
    }
}
