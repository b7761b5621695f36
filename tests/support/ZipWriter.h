#pragma once

// Zip archives written by the tests themselves, including ones no honest tool would make.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace rondivo::test
{
struct ZipEntry
{
    juce::String name;
    juce::String content;
    /** Marks the entry as a symbolic link (Unix attributes), which JUCE's builder cannot. */
    bool symbolicLink = false;
};

/** Writes the entries, stored uncompressed under exactly the given names. */
inline void writeZip (const juce::File& zipFile, std::initializer_list<ZipEntry> entries)
{
    juce::ZipFile::Builder builder;
    for (const auto& e : entries)
        builder.addEntry (new juce::MemoryInputStream (e.content.toRawUTF8(), e.content.getNumBytesAsUTF8(), true),
                          0, e.name, juce::Time::getCurrentTime());
    juce::MemoryOutputStream out;
    ASSERT_TRUE (builder.writeToStream (out, nullptr));

    // Central directory records: "made by" Unix and a link's file type in the external attributes.
    juce::MemoryBlock data (out.getData(), out.getDataSize());
    auto* bytes = static_cast<juce::uint8*> (data.getData());
    size_t index = 0;
    for (size_t i = 0; i + 46 <= data.getSize(); ++i)
    {
        if (bytes[i] != 'P' || bytes[i + 1] != 'K' || bytes[i + 2] != 1 || bytes[i + 3] != 2)
            continue;
        if (index < entries.size() && (entries.begin() + index)->symbolicLink)
        {
            bytes[i + 5] = 3;
            const juce::uint32 attributes = 0xA1FFu << 16;
            for (int b = 0; b < 4; ++b)
                bytes[i + 38 + (size_t) b] = (juce::uint8) ((attributes >> (8 * b)) & 0xff);
        }
        ++index;
    }

    zipFile.getParentDirectory().createDirectory();
    ASSERT_TRUE (zipFile.replaceWithData (data.getData(), data.getSize()));
}
} // namespace rondivo::test
