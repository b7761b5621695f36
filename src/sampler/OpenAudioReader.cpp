#include "sampler/OpenAudioReader.h"

#include <cstring>

std::unique_ptr<juce::AudioFormatReader> openAudioReader (juce::AudioFormatManager& formats, const juce::File& file)
{
    if (! file.existsAsFile())
        return {};

    // Containers with a signature are opened by their content: clips are saved as WAV data under
    // AIFF names and as FLAC under any other name (".mp3" included), and the MP3 reader would
    // happily decode FLAC bytes as noise.
    struct Signature
    {
        const char* magic;
        const char* extension;
    };
    static constexpr Signature signatures[] = {
        { "RIFF", ".wav" }, { "RF64", ".wav" }, { "fLaC", ".flac" }, { "OggS", ".ogg" }, { "FORM", ".aiff" },
    };

    char head[4] {};
    if (auto in = file.createInputStream(); in != nullptr && in->read (head, 4) == 4)
        for (const auto& sig : signatures)
            if (std::memcmp (head, sig.magic, 4) == 0)
                if (auto* format = formats.findFormatForFileExtension (sig.extension))
                    if (auto stream = file.createInputStream())
                        if (auto* reader = format->createReaderFor (stream.release(), true))
                            return std::unique_ptr<juce::AudioFormatReader> (reader);

    if (auto* reader = formats.createReaderFor (file))
        return std::unique_ptr<juce::AudioFormatReader> (reader);

    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file.createInputStream()));
}
