// The delay, stutter and glitch machine under hosts that change under them: a new sample rate
// (44.1 -> 8 -> 192 kHz), a transport jumping back and forth, no position at all.

#include "effects/TimedEffectRig.h"

#include <gtest/gtest.h>

TEST (MeasureEffectsHostTest, RateChangesAndJumpingTransportsStayFinite)
{
    for (int type : { 4, 11, 49 })
    {
        rondivo::test::TimedEffectRig rig (type);
        auto signal = [] (int c, int i) { return (c == 0 ? 0.5f : 0.3f) * std::sin (0.02f * (float) i); };
        rig.run (44100, signal);

        for (double rate : { 8000.0, 192000.0, 44100.0 })
        {
            rig.rate = rate;
            rig.unit->sharedData->setSampleRateAndBlockSize (rate, 512);
            rig.unit->prepareToPlay (rate, 512);
            for (double jumpTo : { 0.0, 7.5, 2.25, -1.0 })
            {
                rig.ppq = jumpTo;
                rig.hasPosition = jumpTo != 2.25;
                const auto out = rig.run ((int) (rate / 4), signal);
                for (const auto& channel : out)
                    for (float x : channel)
                        ASSERT_TRUE (std::isfinite (x) && std::abs (x) < 50.0f) << type << " at " << rate;
            }
        }
    }
}
