#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

/*  What a sample player records about the clip it has loaded: names from the file, tags from
    the format reader, and a tempo and loop length derived from the clip's duration alone.
    Pure functions of their arguments (plus existence tests of files), so the player, the deck
    and the tests share one rule. */
namespace ClipMetadata
{
/** Clips longer than this are tracks: no tempo of their own, no sync lock. */
constexpr double longestLoopSeconds = 60.0;

/** `text` reduced to the characters a-z, A-Z, 0-9 and "_". */
juce::String reduceToIdentifier (const juce::String& text);

/** The file name without extension, made a legal file name, then reduced to an identifier. */
juce::String cleanedName (const juce::File& file);

/** The tempo a loop of that many seconds suggests: 240 / seconds (one 4/4 measure), doubled
    until at least 80 and halved while above 200, 20 steps at most; 120 when it stays outside
    80..200 or the clip is empty; 0 for a clip longer than longestLoopSeconds. */
double tempoForLength (double seconds);

/** Measures in a loop of that many seconds: one measure at 240 / seconds, doubled with the
    tempo below 80 and halved with it above 180, then rounded to the nearest power of two. */
double syncedMeasuresForLength (double seconds);

/** A downloaded preview ("name_p.mp3") gives way to a full-quality file beside it: the siblings
    name.wav, name.aif, name.aiff, name.flac are tried in this order and the last one that exists
    wins. Any other file is returned unchanged. Nothing is created or deleted. */
juce::File fullQualityFileFor (const juce::File& file);

/** Writes the keys of a loaded clip into `meta`: every tag (key reduced to an identifier),
    "filename", "path", "title", "artist", "album", "duration" and "length" (samples over the
    host rate), "loop_start"/"loop_end" from "Loop0Start"/"Loop0End" when not yet set, "bpm"
    and "tempo". `tags` are the reader's metadata values (empty for a file without tags); title,
    artist and album come from the ID3 frames "TIT2", "TPE1", "TALB", or, for WAV files (whose
    reader gives RIFF INFO fields), from "INAM", "IART", "IPRD". */
void writeLoadedClip (juce::ValueTree meta, const juce::File& file, const juce::StringPairArray& tags,
                      juce::int64 lengthInSamples, double hostSampleRate);
} // namespace ClipMetadata
