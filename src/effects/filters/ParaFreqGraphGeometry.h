#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

class ParametricEQProcessor;
class DynFilterProcessor;

/** What the parametric equaliser's graph and band selector compute, without the components:
    the combined response of the bands (from copies of their designs), where a level lies, the
    band handles and which handle or row a press hits. */
namespace ParaFreqGraphGeometry
{
/** Levels shown: +20 dB at the top, -20 dB at the bottom. */
constexpr float topDb = 20.0f, spanDb = 40.0f;
/** Level of a magnitude of zero or one that is not a number. */
constexpr float floorDb = -100.0f;
/** A press picks a handle within this distance of it, in normalised values. */
constexpr float hitX = 0.05f, hitY = 0.1f;
/** Height of a selector row, pixels. */
constexpr int selectorRowHeight = 17;
/** Pixels the response keeps from the graph's sides. */
constexpr int inset = 4;

/** Vertical position of a level on a graph `height` pixels high. */
float yForLevel (float db, float height) noexcept;
/** Level of a magnitude in dB, never below floorDb. */
float levelDb (double magnitude) noexcept;

/** Levels (dB) of the enabled bands' combined response for each column of a graph `width`
    pixels wide (width - 8 columns, the frequency spread over 10 Hz .. 22 kHz as the bands'
    frequency controls spread it). Empty for a graph 8 pixels wide or less. */
std::vector<float> responseLevels (const ParametricEQProcessor& eq, int width);

/** A band's handle in normalised values: its Freq across, its Gain up. */
juce::Point<float> handleOf (const DynFilterProcessor& band) noexcept;
/** Normalised values of a point on the graph, each clamped to 0..1. */
juce::Point<float> valuesAt (juce::Point<float> position, float width, float height) noexcept;
/** The band whose handle a press at normalised values p hits (the later band where several
    do), or -1. */
int hitTest (const std::vector<juce::Point<float>>& handles, juce::Point<float> p) noexcept;

/** The selector row a press at y lands on (not limited to the rows shown). */
int selectorRowAt (int y) noexcept;
/** The band a selector row selects, or -1 beyond the bands. */
int bandForRow (int row, int numBands) noexcept;
} // namespace ParaFreqGraphGeometry
