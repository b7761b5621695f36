#include "effects/modulation/WaveGenProcessor.h"

#include "framework/TestUnit.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

// The LFO renders on one thread while the message thread moves its parameters, picks shapes as
// the wave graph does, saves its scene and has older states restored on the load/save worker.
// Built a second time with ThreadSanitizer (build-tsan), where any data race ends the run.

TEST (WaveGenProcessorRaceTest, SettingsReachTheAudioThreadWithoutRaces)
{
    juce::SharedResourcePointer<MySharedData> shared;
    const auto savedPosition = shared->playHead.getStoredPosition();

    WaveGenProcessor lfo;
    rondivo::test::FixedPlayHead playHead;
    lfo.prepareToPlay (44100.0, 256);
    lfo.setPlayHead (&playHead);
    const auto olderState = lfo.SaveVar (false);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        auto position = shared->playHead.getStoredPosition();
        double q = 0.0;
        while (! stop.load())
        {
            // Start and stop the transport now and then, so play starts sync the phase.
            position.setIsPlaying ((blocks.load() / 20) % 2 == 0);
            position.setPpqPosition (q += 0.01);
            shared->playHead.trySetPosition (position);

            buffer.clear();
            lfo.processBlock (buffer, midi);
            if (! std::isfinite (buffer.getMagnitude (0, 256)))
                finite = false;
            ++blocks;
        }
    });

    const int indexes[] { WaveGenProcessor::freqIndex, WaveGenProcessor::ampIndex, WaveGenProcessor::warpIndex,
                          WaveGenProcessor::phaseIndex, WaveGenProcessor::toneIndex, WaveGenProcessor::toneDepthIndex,
                          WaveGenProcessor::pitchOffsetIndex };
    juce::Random random (3);
    for (int round = 0; round < 200; ++round)
    {
        for (int index : indexes)
            lfo.getControlParameter (index)->setValueNotifyingHost (random.nextFloat());

        lfo.generator.setWaveType (round % 6);

        juce::ValueTree scene ("LFO");
        lfo.saveScene (scene);
        if (round % 40 == 39)
            lfo.LoadVar (olderState.createCopy(), false);

        rondivo::test::pumpMessages (2);
    }

    while (blocks.load() < 200)
        std::this_thread::yield();
    stop = true;
    audio.join();
    ASSERT_TRUE (lfo.waitForLoadSaveIdle (5000));
    EXPECT_TRUE (finite.load());

    shared->playHead.setPosition (savedPosition);
}
