#pragma once

#include <juce_core/juce_core.h>

/*  Start-up housekeeping of the maker folder: content packs dropped there as "*.zip" are
    unpacked in place and then deleted.

    A pack comes from outside, so every entry is checked before anything is written: entries may
    not leave the folder (no absolute paths, no ".." parts), may not be symbolic links, and may
    not replace the files the product keeps there itself (the user record, the plug-in list, the
    crash log). A pack that breaks any rule, or fails to extract, is kept under a new name
    ("<name>.zip.failed") so it is neither lost nor tried again, and reported. */
namespace ZipPacks
{
struct Outcome
{
    juce::File pack;       ///< the zip as it was found
    bool extracted = false;
    juce::String problem;  ///< why it was refused or failed; empty on success
};

/** Unpacks every file directly in `folder` whose extension is exactly ".zip" (sub-folders and
    other spellings are left alone). Entries that would write `protectedFiles` are refused. */
juce::Array<Outcome> unpackAll (const juce::File& folder, const juce::Array<juce::File>& protectedFiles);

/** Checks one pack's entries against the rules above; returns the first problem, or empty. */
juce::String findUnsafeEntry (juce::ZipFile& zip, const juce::File& folder, const juce::Array<juce::File>& protectedFiles);
} // namespace ZipPacks
