#pragma once

#include "effects/modulation/WaveGenProcessor.h"
#include "framework/InternalPlugin.h"
#include "ui/style/QV_Slider.h"
#include "ui/style/WaveGeneratorGraph.h"

/*  Pieces the modulation editors share. Message thread only. */
namespace EditorParts
{
/** One visible slider per registered parameter of the unit, in parameter order. */
void addSliderPerParameter (juce::Component& owner, InternalPlugin& unit, juce::OwnedArray<QV_Slider>& sliders);

/** Points a wave graph's handle at an LFO unit's own "Freq" and "Amp" and brings its shape
    selector in line. */
void bindToLfo (WaveGeneratorGraph& graph, WaveGenProcessor& lfo);
} // namespace EditorParts
