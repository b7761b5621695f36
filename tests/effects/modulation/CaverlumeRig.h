#pragma once

#include "effects/modulation/Caverlume.h"
#include "effects/modulation/ImpulseTestFiles.h"
#include "effects/modulation/ModulationRig.h"

namespace rondivo::test
{
/** A convolution reverb prepared at 48 kHz whose factory preset has finished loading. */
struct CaverlumeRig : ModulationRig<CaverlumeProcessor>
{
    explicit CaverlumeRig (int blockSize = 512, double rate = 48000.0)
        : ModulationRig<CaverlumeProcessor> (blockSize, rate)
    {
        EXPECT_TRUE (factoryPresetLoaded (unit));
    }

    /** Delivers the load request the constructor posted and waits for its load to end. */
    static bool factoryPresetLoaded (CaverlumeProcessor& reverb)
    {
        return pumpUntil ([&] { return reverb.convolution.getImpulseFile().isNotEmpty(); }, 10000)
            && reverb.waitForLoadSaveIdle (10000);
    }

    /** Loads a response file and runs impulses until the engine's answer at 0 is `first`. */
    bool takeResponse (const juce::File& file, float first)
    {
        if (! unit.convolution.loadImpulseFromFile (file))
            return false;
        return pumpUntil ([&]
        {
            auto probe = impulseAt (0, 512);
            juce::MidiBuffer midi;
            unit.convolution.processBlock (probe, midi);
            return std::abs (probe.getSample (0, 0) - first) < 1.0e-6f;
        }, 10000);
    }
};
} // namespace rondivo::test
