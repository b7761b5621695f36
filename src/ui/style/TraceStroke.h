#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/*  A polyline of hundreds of points stroked into an image with a radial gradient, for the scopes
    that draw a new trace every frame. Stroking such a line through a path builds an outline
    whose edge table, row by row, holds thousands of crossings to sort; here each segment is
    rasterised straight into a coverage mask (round joints, a crossing covered once) and the mask is blended through the gradient in one pass.
    The mask is kept between frames. Any thread, on an image it alone touches. */
class TraceStroke
{
public:
    /** Strokes the line through points (in image coordinates) width pixels wide, filled with a
        radial gradient (its first point the centre, its second on the rim); the line's two ends
        are cut square (butt) or rounded. */
    void draw (juce::Image& image, const juce::Array<juce::Point<float>>& points, float width,
               const juce::ColourGradient& radialFill, bool roundEnds = false);

private:
    void cover (juce::Point<float> from, juce::Point<float> to, float halfWidth, bool buttStart, bool buttEnd);
    void blendThrough (juce::Image& image, const juce::ColourGradient& radialFill);

    static constexpr int lookupSize = 512;
    juce::PixelARGB lookup[lookupSize];
    std::vector<juce::uint8> mask;
    int maskWidth = 0, maskHeight = 0;
    /** Rows and columns the line touched (inclusive), empty when left > right. */
    int left = 0, top = 0, right = -1, bottom = -1;
};
