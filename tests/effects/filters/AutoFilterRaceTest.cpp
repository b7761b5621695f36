#include "effects/filters/AutoFilter.h"

#include "framework/TestUnit.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

// The filter runs on one thread while the message thread changes its design, moves its
// parameters, reads the chart's copy of the design, resets it and saves and loads its scene.
// Built a second time with ThreadSanitizer (build-tsan), where any data race ends the run.

TEST (AutoFilterRaceTest, DesignsAndParametersReachTheAudioThreadWithoutRaces)
{
    juce::SharedResourcePointer<MySharedData> shared;
    AutoFilterProcessor filter;
    rondivo::test::FixedPlayHead playHead;
    shared->setSampleRateAndBlockSize (48000.0, 256);
    filter.setPlayHead (&playHead);
    filter.prepareToPlay (48000.0, 256);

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
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (c, i, noise.nextFloat() - 0.5f);
            filter.externalModulation = (float) (blocks.load() % 7) * 0.1f;
            filter.processBlock (buffer, midi);
            if (! std::isfinite (buffer.getMagnitude (0, 256)))
                finite = false;
            ++blocks;
        }
    });

    const int indexes[] { AutoFilterProcessor::freqIndex, AutoFilterProcessor::resIndex, AutoFilterProcessor::lfoFreqIndex,
                          AutoFilterProcessor::lfoAmpIndex, AutoFilterProcessor::lfoWarpIndex, AutoFilterProcessor::lfoPhaseIndex };
    juce::Random random (3);
    double chartSum = 0.0;
    for (int round = 0; round < 200; ++round)
    {
        for (int index : indexes)
            filter.getControlParameter (index)->setValueNotifyingHost (random.nextFloat());
        filter.createFilter (1 + round % 9);
        if (round % 10 == 0)
            filter.reset();

        const auto copy = filter.getDesignCopy(); // what the chart draws
        chartSum += std::abs (copy.response (0.01));

        juce::ValueTree scene ("scene");
        filter.saveScene (scene);
        if (round % 50 == 49)
            filter.loadScene (scene);

        rondivo::test::pumpMessages (2);
    }

    while (blocks.load() < 200)
        std::this_thread::yield();
    stop = true;
    audio.join();
    EXPECT_TRUE (filter.waitForLoadSaveIdle (5000));
    EXPECT_TRUE (filter.lfo.waitForLoadSaveIdle (5000));
    EXPECT_TRUE (finite.load());
    EXPECT_TRUE (std::isfinite (chartSum));
}
