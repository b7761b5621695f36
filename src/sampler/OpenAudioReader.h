#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** A reader for an audio file. Files with a container signature (RIFF, RF64, fLaC, OggS, FORM)
    open by their content, since clips are saved as WAV data under AIFF names and as FLAC under
    any other name; the rest by the format their extension names, then by any format that accepts
    the content. Null when nothing can read it. */
std::unique_ptr<juce::AudioFormatReader> openAudioReader (juce::AudioFormatManager& formats, const juce::File& file);
