#pragma once

#include "ui/style/LevelIndicators.h"

class VinylAdaptor;

/** The timecode input's meter (-80..0 dB) with the decoder's gate drawn across it: a line at the
    adaptor's "Cutoff" level and a tint below it, where the signal is too quiet to be decoded.
    Message thread only. */
class VinylInAudioLevel : public AudioLevelIndicator
{
public:
    /** Meters the adaptor's two input peaks; the adaptor must outlive the meter. */
    explicit VinylInAudioLevel (VinylAdaptor& adaptor);
    ~VinylInAudioLevel() override;

    void paint (juce::Graphics&) override;

    /** Height share from the top at which the gate line of a "Cutoff" in dB is drawn (0 for
        0 dB, 1 for -80 dB and below). */
    static float gateLineShare (float cutoffDb) noexcept;

    static constexpr float scaleFloorDb = -80.0f, scaleCeilingDb = 0.0f;

private:
    VinylAdaptor& adaptor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VinylInAudioLevel)
};
