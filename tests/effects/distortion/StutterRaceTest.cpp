// Position, Fade and the editor's buttons move on another thread while blocks run: the grain
// state stays the audio thread's, so nothing races and every start stays inside the measure.

#include "effects/distortion/Stutter.h"

#include "effects/TimedEffectRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST (StutterRaceTest, TenThousandPositionChangesWhileBlocksRun)
{
    rondivo::test::TimedEffectRig rig (StutterProcessor::typeCode);
    auto& stutter = rig.as<StutterProcessor>();
    // Puts sound in the ring before the other thread starts asking for positions.
    rig.run (88200, [] (int, int i) { return 0.3f * std::sin (0.01f * (float) i); });

    std::atomic<bool> done { false };
    std::thread mover ([&] {
        auto& position = *stutter.getControlParameter (StutterProcessor::positionIndex);
        auto& fade = *stutter.getControlParameter (StutterProcessor::fadeIndex);
        for (int i = 0; i < 10000; ++i)
        {
            // 37 shares no factor with 100, so the positions run 0, 37, 74, 11 and so on through
            // every whole percent from 0 to 99, jumping far each time.
            position.setParamValue ((float) ((i * 37) % 100));
            if (i % 100 == 0)
            {
                // Reached at multiples of 100, where i % 7 goes 0, 2, 4, 6, 1, 3, 5: fades from 0
                // to 60.
                fade.setParamValue ((float) (i % 7) * 10.0f);
                stutter.gateOn = ! stutter.gateOn.load();
                stutter.inputGainResetRequested = true;
            }
        }
        done = true;
    });

    int blocks = 0;
    // Runs until the mover has finished, and for at least 20 blocks should it finish early.
    while (! done.load() || blocks < 20)
    {
        const auto out = rig.run (256, [] (int, int i) { return 0.3f * std::sin (0.01f * (float) i); }, 256);
        for (const auto& channel : out)
            for (float x : channel)
                ASSERT_TRUE (std::isfinite (x));
        // Read after the block, so it is checked against the measure length that block left
        // behind.
        const int start = stutter.grainStart.load();
        ASSERT_GE (start, 0);
        ASSERT_LT (start, stutter.measureLength.load());
        ++blocks;
    }
    mover.join();
}
