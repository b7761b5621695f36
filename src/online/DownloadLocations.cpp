/*
 * Maps a web address to its place on disk in two branches. The preset download address builds its
 * path from the query parameters, other addresses from their decoded sub-path. Both pass through
 * within(), so a path that resolves outside its base folder becomes an empty file.
 */
#include "online/DownloadLocations.h"

#include "framework/globals.h"
#include "online/WebSettings.h"

namespace
{
// Duplicated names yield the first value; a missing one yields an empty string.
juce::String firstParameter (const juce::URL& url, const juce::String& name)
{
    const auto index = url.getParameterNames().indexOf (name);
    return index >= 0 ? url.getParameterValues()[index] : juce::String();
}

/** A name that stays one path element: no separators, no "." or "..", no home-folder "~". */
bool isPlainName (const juce::String& name)
{
    return ! name.containsAnyOf ("/\\") && name != "." && name != ".." && ! name.startsWithChar ('~');
}

/** The file only when it lies strictly below the folder. */
juce::File within (const juce::File& folder, const juce::File& candidate)
{
    return candidate.isAChildOf (folder) ? candidate : juce::File();
}
} // namespace

juce::File getLocalFileForDownload (const juce::URL& url)
{
    // Leaves out the query, so the comparison below matches whatever parameters follow.
    const auto address = url.toString (false);

    if (address == apiBaseAddress() + "presets/download_preset/")
    {
        const auto product = firstParameter (url, "product_name");
        const auto preset = firstParameter (url, "preset_name");
        if (! isPlainName (product) || ! isPlainName (preset))
            return {};
        if (product.equalsIgnoreCase ("SFZ"))
            return within (sampleBanksDir, sampleBanksDir.getChildFile (preset));

        return within (presetDir, presetDir.getChildFile (product).getChildFile (preset + ".fx"));
    }

    // Escapes are decoded before within() checks the path, so "%2e%2e" is already ".." by then.
    auto subPath = juce::URL::removeEscapeChars (cleanFilePath (url.getSubPath (false)));
    if (subPath.isEmpty())
        return {};

    // An empty marker would match every address.
    const auto marker = marketStoreHostMarker();
    if (marker.isNotEmpty() && address.contains (marker))
        subPath = "API/" + subPath;

    const auto candidate = within (downloadDirectory, downloadDirectory.getChildFile (subPath));
    if (candidate == juce::File())
        return {};

    if (candidate.getFullPathName().endsWith ("_p.mp3"))
    {
        // A full-quality copy downloaded earlier beats the preview.
        const auto name = candidate.getFileNameWithoutExtension();
        // "song_p" becomes "song"; the first existing file in audio_exts order wins, otherwise the
        // preview path is returned.
        const auto base = name.dropLastCharacters (2);
        for (auto& ext : audio_exts)
        {
            const auto sibling = candidate.getSiblingFile (base + ext);
            if (sibling.existsAsFile())
                return sibling;
        }
    }
    return candidate;
}
