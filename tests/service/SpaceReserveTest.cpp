// The space reserve counts what its pieces take of the disk and never keeps more than its size.

#include "service/SpaceReserve.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using rondivo::service::SpaceReserve;
using rondivo::test::TempFolder;

namespace
{
constexpr std::int64_t size = 256 * 1024;

/** Blocks the folder's files take, as the disk counts them. */
std::int64_t diskBytesIn (const juce::File& folder)
{
    std::int64_t total = 0;
    for (auto& f : folder.findChildFiles (juce::File::findFiles, false))
    {
        struct stat info {};
        if (::lstat (f.getFullPathName().toRawUTF8(), &info) == 0)
            total += (std::int64_t) info.st_blocks * 512;
    }
    return total;
}

juce::File fileOf (const TempFolder& folder, const juce::String& name, size_t bytes)
{
    auto f = folder / name;
    f.replaceWithText (std::string (bytes, 'f'));
    return f;
}
} // namespace

TEST (SpaceReserve, HoldsItsSizeInDiskBlocksWhateverTheLengthsOfItsPieces)
{
    TempFolder data;
    const auto folder = data / "space-reserve.d";

    // What an older release left: pieces it counted by their lengths, far more blocks than its size.
    ASSERT_TRUE (folder.createDirectory().wasOk());
    for (int i = 0; i < 446; ++i)
        fileOf (data, "space-reserve.d/" + juce::String (i) + ".piece", 1);
    ASSERT_GT (diskBytesIn (folder), size);
    SpaceReserve reserve (folder.getFullPathName().toStdString(), size);
    EXPECT_EQ (reserve.held(), diskBytesIn (folder)) << "counted by blocks";
    reserve.topUp();
    EXPECT_EQ (diskBytesIn (folder), size) << "cut to its size";
    EXPECT_EQ (reserve.held(), size);

    // Whole, it takes nothing of a removed file.
    const auto small = fileOf (data, "small", 1);
    reserve.removeInto (small.getFullPathName().toStdString());
    EXPECT_FALSE (small.exists());
    EXPECT_EQ (diskBytesIn (folder), size);

    // A piece short, it takes each small file's one block, and none once whole again.
    ASSERT_TRUE (reserve.release());
    const auto lacking = size - diskBytesIn (folder);
    ASSERT_GT (lacking, 0);
    for (int i = 0; i < lacking / 4096 + 3; ++i)
    {
        const auto tiny = fileOf (data, "tiny", 1);
        reserve.removeInto (tiny.getFullPathName().toStdString());
        EXPECT_FALSE (tiny.exists()) << i;
        EXPECT_EQ (diskBytesIn (folder), std::min (size, size - lacking + 4096 * (i + 1))) << i;
    }

    // A piece short again, it takes what it lacks of a large file, in whole blocks.
    ASSERT_TRUE (reserve.release());
    const auto large = fileOf (data, "large", 1000000);
    reserve.removeInto (large.getFullPathName().toStdString());
    EXPECT_FALSE (large.exists());
    EXPECT_EQ (diskBytesIn (folder), size);
    EXPECT_EQ (reserve.held(), size);
}
