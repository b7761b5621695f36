/*
 * Unpacks the zip packs lying in a folder, each going through the same path: open, check every
 * entry, extract, then delete the pack or set it aside. unpackAll drives this and findUnsafeEntry
 * does the checking, both splitting entry names with safePathParts so that they agree on what a
 * name means. One problem text carries the result between the steps: while it is empty the work
 * goes on, and the first text put there ends the pack.
 */
#include "framework/ZipPacks.h"

#include <cstring>
#include <optional>

namespace
{
// The entry's path split into its parts (empty for names like "./"), or nothing when it is
// absolute or climbs out of the folder.
std::optional<juce::StringArray> safePathParts (const juce::String& entryName)
{
    // Backslashes count as separators too, so "..\x" is caught just like "../x".
    const auto name = entryName.replaceCharacter ('\\', '/');
    const bool hasDriveLetter = name.length() >= 2 && name[1] == ':' && juce::CharacterFunctions::isLetter (name[0]);
    if (name.startsWithChar ('/') || hasDriveLetter)
        return std::nullopt;

    // "a//./b/" gives "a" and "b". Any ".." refuses the name, even in "a/../b", which would end up
    // inside the folder.
    juce::StringArray parts;
    parts.addTokens (name, "/", {});
    parts.removeEmptyStrings();
    parts.removeString (".");
    if (parts.contains (".."))
        return std::nullopt;
    return parts;
}

// JUCE reports no entries both for an empty archive and for a file it cannot read. An empty
// archive is only its 22-byte end record.
bool isEmptyArchive (const juce::File& file)
{
    constexpr juce::int64 endRecordSize = 22;
    if (file.getSize() != endRecordSize)
        return false;
    juce::MemoryBlock data;
    return file.loadFileAsData (data) && std::memcmp (data.getData(), "PK\x05\x06", 4) == 0;
}

// "a.zip" becomes "a.zip.failed", whose extension is ".failed", so unpackAll passes over it next
// time. A free name is picked because moveFileTo replaces a file already there.
juce::File setAside (const juce::File& pack)
{
    auto aside = pack.getSiblingFile (pack.getFileName() + ".failed");
    if (aside.exists())
        aside = aside.getNonexistentSibling (false);
    pack.moveFileTo (aside);
    return aside;
}
} // namespace

namespace ZipPacks
{
juce::String findUnsafeEntry (juce::ZipFile& zip, const juce::File& folder, const juce::Array<juce::File>& protectedFiles)
{
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);
        if (entry == nullptr)
            return "unreadable entry " + juce::String (i);

        if (entry->isSymbolicLink)
            return "symbolic link " + entry->filename;

        const auto parts = safePathParts (entry->filename);
        if (! parts.has_value())
            return "path outside the folder " + entry->filename;
        // Without this, a name like "." would resolve to the folder itself and be refused as the
        // parent of the protected files in it.
        if (parts->isEmpty())
            continue;

        const auto target = folder.getChildFile (parts->joinIntoString ("/"));
        const bool isDirectory = entry->filename.endsWithChar ('/') || entry->filename.endsWithChar ('\\');
        // A directory entry may be a parent of a protected file, since creating it leaves the file
        // alone; a plain file of that name would take the parent's place.
        for (const auto& kept : protectedFiles)
            if (target == kept || (! isDirectory && kept.isAChildOf (target)))
                return "entry would replace " + kept.getFileName();
    }
    return {};
}

juce::Array<Outcome> unpackAll (const juce::File& folder, const juce::Array<juce::File>& protectedFiles)
{
    juce::Array<Outcome> outcomes;

    for (const auto& pack : folder.findChildFiles (juce::File::findFiles, false, "*"))
    {
        if (pack.getFileExtension() != ".zip" || ! pack.existsAsFile())
            continue;

        Outcome outcome;
        outcome.pack = pack;
        {
            juce::ZipFile zip (pack);
            // An empty archive passes the check with no entries and counts as extracted.
            if (zip.getNumEntries() == 0 && ! isEmptyArchive (pack))
                outcome.problem = "not a readable zip archive";
            else
                outcome.problem = findUnsafeEntry (zip, folder, protectedFiles);

            for (int i = 0; i < zip.getNumEntries() && outcome.problem.isEmpty(); ++i)
            {
                // Reading the optional unchecked relies on findUnsafeEntry having accepted every
                // entry; otherwise the loop condition keeps this from running.
                if (safePathParts (zip.getEntry (i)->filename)->isEmpty())
                    continue;  // names like "./" create nothing
                // Links already in the folder are not followed, as they could lead a
                // harmless-looking path elsewhere.
                const auto result = zip.uncompressEntry (i, folder, juce::ZipFile::OverwriteFiles::yes,
                                                         juce::ZipFile::FollowSymlinks::no);
                if (result.failed())
                    outcome.problem = result.getErrorMessage();
            }
        }

        if (outcome.problem.isEmpty())
        {
            outcome.extracted = true;
            pack.deleteFile();
        }
        else
        {
            setAside (pack);
        }
        outcomes.add (outcome);
    }
    return outcomes;
}
} // namespace ZipPacks
