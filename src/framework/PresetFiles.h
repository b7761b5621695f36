#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

/*  The ".fx" preset file and the rules that turn preset and pack names into file names.

    A preset file is an XML document in JUCE's writer format with CR LF line ends and attribute
    lists wrapped after 60 characters: root "Preset" with the metadata as attributes, the unit's
    host state blob as "state" (lower-case hex, one byte per group, groups separated by a space)
    and one child "asset".

    Names are literal: "*" and "?" are ordinary characters, never patterns, and a name always
    stays one element inside its folder. Name comparisons ignore case on every platform, so a
    case-sensitive file system behaves like the case-insensitive ones the presets were made on.

    Files are replaced in one rename of a hidden temporary file; the walkers skip hidden files,
    so neither a half-written preset nor a download in progress is ever read. */
class PresetFiles
{
public:
    /** The preset file extension. */
    static const juce::String extension;

    /** `name` as one file-name element: path separators and control characters become "_",
        and so does a leading "." or "~" (hidden and home-relative names); surrounding spaces are
        trimmed. Empty when nothing usable is left. */
    static juce::String toFileName (const juce::String& name);

    /** True for an existing, visible file whose extension is ".fx" in any case. */
    static bool isPresetFile (const juce::File& file);

    /** The preset files in `folder`, at any depth when `recursive`. Symbolic links are not followed. */
    static juce::Array<juce::File> findAll (const juce::File& folder, bool recursive = true);

    /** The preset files at any depth below `folder` whose name without extension equals
        `name` (ignoring case, never as a pattern). */
    static juce::Array<juce::File> findNamed (const juce::File& folder, const juce::String& name);

    /** Sub-folders directly in `folder`, visible ones only. */
    static juce::Array<juce::File> subFolders (const juce::File& folder);

    /** Bytes as text: two lower-case hex digits per byte, separated by single spaces. */
    static juce::String toHex (const juce::MemoryBlock& bytes);
    /** The bytes of such text (non-hex characters are skipped). */
    static juce::MemoryBlock fromHex (const juce::String& text);

    /** The document text of a preset tree (its properties as attributes, its children as elements). */
    static juce::String toText (const juce::ValueTree& preset);

    /** Writes the preset tree to `target` through a hidden temporary file renamed over it,
        creating missing folders. False, leaving any old target untouched, when that fails. */
    static bool write (const juce::ValueTree& preset, const juce::File& target);

    /** A preset file as read from disk. */
    struct Contents
    {
        enum Status
        {
            ok,            ///< a root element with attributes
            notXml,        ///< missing, unreadable or no root element
            noAttributes,  ///< a root element without attributes
            notAFile       ///< a pipe, device, socket or folder (or a link to one), or longer than maxFileBytes
        };

        Status status = notXml;
        /** The root element as a value tree (type "Preset", its "asset" element a child tree);
            invalid unless ok. */
        juce::ValueTree tree;
    };

    /** Reads a preset file. Only a regular file (a link to one counts as one) is read, opened
        without waiting and read no further than maxFileBytes: a pipe or a device put among the
        presets never holds up the thread that lists or loads them. */
    static Contents read (const juce::File& file);

    /** No preset file is longer: the largest unit's state, in hex, is a few hundred kilobytes. */
    static constexpr juce::int64 maxFileBytes = 64 * 1024 * 1024;

    /** Moves a preset file that cannot be used aside (name + ".bad", which no walker lists) and
        logs why. The file's contents are kept for the user to recover. */
    static void setAside (const juce::File& file, const juce::String& reason);
};
