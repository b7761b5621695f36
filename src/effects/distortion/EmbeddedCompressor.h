#pragma once

#include "effects/dynamics/CompressorProcessor.h"
#include "params/ParamShaping.h"

/** The compressor settings the overdrive and the saturation unit give their embedded
    compressor at construction: automatic release, a 0.25 ms attack, a 128-sample window and
    the soft clip at 1. */
inline void keepEmbeddedCompressorSettings (CompressorProcessor& c)
{
    constexpr float attackMs = 0.25f, window = 128.0f, softClip = 1.0f;
    setPlainIfDifferent (*c.getControlParameter (CompressorProcessor::autoReleaseIndex), 1.0f);
    setPlainIfDifferent (*c.getControlParameter (CompressorProcessor::attackIndex), attackMs);
    setPlainIfDifferent (*c.getControlParameter (CompressorProcessor::windowIndex), window);
    setPlainIfDifferent (*c.getControlParameter (CompressorProcessor::softClipIndex), softClip);
}
