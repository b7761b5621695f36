#pragma once

#include <juce_graphics/juce_graphics.h>

/*  Pictures read from files that came from the web or the user. PNG, JPEG and GIF are decoded
    through the system's libpng, libjpeg and giflib with error handling of their own, never through
    the framework's readers: those built against the same libraries bring the process down on a
    damaged or cut-off file instead of failing, and its own GIF reader writes past its tables on a
    crafted one. A damaged or cut-off picture gives an invalid image, as does a header asking for
    more than 25 million pixels. Any thread. */

/** Decodes PNG, JPEG or GIF data by its content; an invalid image when it is none of them whole. */
juce::Image decodePicture (const juce::MemoryBlock& data);

/** The size a PNG, JPEG or GIF file states in its header, read before anything is decoded;
    {0, 0} when the file is missing or none of those. */
juce::Point<juce::int64> statedPictureSize (const juce::File& file);

/** Decodes a picture file; an invalid image when it is missing, larger than maxBytes or damaged. */
juce::Image loadPictureFile (const juce::File& file, juce::int64 maxBytes);
