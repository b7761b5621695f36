/*
 * Turns a loaded clip's file name, reader tags and sample count into the properties a player keeps
 * for it. writeLoadedClip does the writing: it copies the tags first and then sets the fixed keys,
 * so the derived values win over tags of the same name. Tempo and measure count are folded by
 * octaves from one assumption, that the clip is a single measure of four beats. Nothing here holds
 * state between calls.
 */
#include "sampler/ClipMetadata.h"

#include <cmath>

namespace ClipMetadata
{
namespace
{
constexpr double beatsPerMeasure = 4.0;
constexpr double secondsPerMinute = 60.0;
constexpr double measureTempoFactor = beatsPerMeasure * secondsPerMinute;   // 240: one measure per clip
constexpr double lowestTempo = 80.0;
constexpr double highestTempo = 200.0;
constexpr double highestSyncTempo = 180.0;
constexpr double fallbackTempo = 120.0;
constexpr int maxTempoSteps = 20;
} // namespace

juce::String reduceToIdentifier (const juce::String& text)
{
    return text.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
}

juce::String cleanedName (const juce::File& file)
{
    // Dots and spaces go too: "kick.v2 (1).wav" becomes "kickv21".
    return reduceToIdentifier (juce::File::createLegalFileName (file.getFileNameWithoutExtension()));
}

double tempoForLength (double seconds)
{
    if (! std::isfinite (seconds) || seconds <= 0.0)
        return fallbackTempo;
    if (seconds > longestLoopSeconds)
        return 0.0;

    auto tempo = measureTempoFactor / seconds;
    // The range is wider than one octave, so a doubling or halving cannot jump over it: 10 s gives
    // 24, 48, 96. A clip of a microsecond is still at about 229 after 20 halvings and takes the
    // fallback.
    for (int step = 0; step < maxTempoSteps && (tempo < lowestTempo || tempo > highestTempo); ++step)
        tempo = tempo < lowestTempo ? tempo * 2.0 : tempo / 2.0;
    return (tempo < lowestTempo || tempo > highestTempo) ? fallbackTempo : tempo;
}

double syncedMeasuresForLength (double seconds)
{
    if (! std::isfinite (seconds) || seconds <= 0.0)
        return 1.0;

    double measures = 1.0, tempo = measureTempoFactor / seconds;
    // At most one of the two loops runs: doubling from below 80 stays under 160. 8 s goes 30, 60,
    // 120 and counts 4 measures; 1.25 s starts at 192, which tempoForLength keeps, but is halved
    // here to 96 and counts 0.5.
    while (tempo < lowestTempo)
    {
        tempo *= 2.0;
        measures *= 2.0;
    }
    while (tempo > highestSyncTempo)
    {
        tempo /= 2.0;
        measures /= 2.0;
    }
    return std::pow (2.0, std::round (std::log2 (measures)));
}

juce::File fullQualityFileFor (const juce::File& file)
{
    const auto name = file.getFileNameWithoutExtension();
    if (! name.endsWith ("_p"))
        return file;

    const auto base = name.dropLastCharacters (2);
    auto result = file;
    for (auto* ext : { ".wav", ".aif", ".aiff", ".flac" })
    {
        const auto sibling = file.getSiblingFile (base + ext);
        if (sibling.existsAsFile())
            result = sibling;
    }
    return result;
}

namespace
{
/** An ID3 frame's value, else the RIFF INFO field that WAV files carry for the same thing. */
juce::String tag (const juce::StringPairArray& tags, const char* id3, const char* riffInfo)
{
    // A frame that is present but empty still wins over the RIFF field; the caller then puts its
    // own fallback in.
    if (tags.containsKey (id3))
        return tags[id3];
    return tags.containsKey (riffInfo) ? tags[riffInfo] : juce::String();
}
} // namespace

void writeLoadedClip (juce::ValueTree meta, const juce::File& file, const juce::StringPairArray& tags,
                      juce::int64 lengthInSamples, double hostSampleRate)
{
    for (auto& key : tags.getAllKeys())
    {
        const auto reduced = reduceToIdentifier (key);
        if (reduced.isNotEmpty())
            meta.setProperty (reduced, tags[key], nullptr);
    }

    const auto name = cleanedName (file);
    const bool hasTags = tags.size() > 0;
    meta.setProperty ("filename", name, nullptr);
    meta.setProperty ("path", file.getFullPathName(), nullptr);
    const auto title = tag (tags, "TIT2", juce::WavAudioFormat::riffInfoTitle);
    const auto artist = tag (tags, "TPE1", juce::WavAudioFormat::riffInfoArtist);
    const auto album = tag (tags, "TALB", juce::WavAudioFormat::riffInfoProductName);
    meta.setProperty ("title", title.isNotEmpty() ? title : name, nullptr);
    meta.setProperty ("artist", artist.isNotEmpty() ? artist : juce::String (hasTags ? "unknown" : "Unknown"), nullptr);
    meta.setProperty ("album", album.isNotEmpty() ? album : juce::String (hasTags ? "unknown" : ""), nullptr);

    const double seconds = hostSampleRate > 0.0 ? (double) lengthInSamples / hostSampleRate : 0.0;
    meta.setProperty ("duration", seconds, nullptr);
    meta.setProperty ("length", seconds, nullptr);

    // A loop_start already in the tree, or just copied from a tag of that name, is kept together
    // with its loop_end.
    if (tags.containsKey ("Loop0Start") && ! meta.hasProperty ("loop_start"))
    {
        meta.setProperty ("loop_start", tags["Loop0Start"], nullptr);
        meta.setProperty ("loop_end", tags["Loop0End"], nullptr);
    }

    const auto tempo = lengthInSamples > 0 ? tempoForLength (seconds) : fallbackTempo;
    meta.setProperty ("bpm", tempo, nullptr);
    meta.setProperty ("tempo", tempo, nullptr);
}
} // namespace ClipMetadata
