#pragma once

#include <juce_graphics/juce_graphics.h>

/*  The self-copy of the feedback scopes: a picture drawn back over itself through a small turn and
    zoom, every frame. The framework's transformed image drawing spends most of its time in
    per-span set-up and edge tables for what is, here, one whole image; this does the same
    bilinear sampling and "over" blending of premultiplied ARGB in one pass. Pixels whose centre
    maps outside the source keep their value, as they would under the framework's drawing.
    Any thread, on images it alone touches. */
namespace FeedbackCopy
{
/** Copies every pixel of from into to; both ARGB and of the same size. */
void copyPixels (const juce::Image& from, juce::Image& to);

/** Multiplies every alpha of an ARGB image by amount (0..1), as juce::Image::multiplyAllAlphas
    does, four pixels at a time. */
void fade (juce::Image& image, float amount);

/** Multiplies every alpha of image by fade (as juce::Image::multiplyAllAlphas) and leaves the
    faded pixels in copy too, in one pass; both ARGB and of the same size. */
void fadeAndCopy (juce::Image& image, float fade, juce::Image& copy);

/** Blends source, placed through transform, over destination (both ARGB). The source must not
    be the destination. */
void blendTransformed (juce::Image& destination, const juce::Image& source, const juce::AffineTransform& transform);
} // namespace FeedbackCopy
