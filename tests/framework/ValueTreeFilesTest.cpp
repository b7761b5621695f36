/*
 * Writes trees to binary files and reads them back, then feeds the reader cut, corrupted and too
 * deeply nested data, which must come back as an invalid tree. One sample tree with many kinds of
 * value serves the round trip, the truncations and the failed write. The last test lets several
 * threads make the same folders at once.
 */
#include "framework/ValueTreeFiles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
// Mixes text, numbers, a nested array, binary data and two levels of children, so that the
// truncation test cuts through each of these encodings.
juce::ValueTree sampleTree()
{
    juce::ValueTree root ("userData");
    root.setProperty ("email", "a@b.c", nullptr);
    root.setProperty ("id", 42, nullptr);
    // 2^40 does not fit in 32 bits, so a reader that narrowed it to an int would lose the value.
    // The cast comes before the shift for the same reason.
    root.setProperty ("big", (juce::int64) 1 << 40, nullptr);
    root.setProperty ("ratio", 0.25, nullptr);
    juce::Array<juce::var> list { 1, "two", juce::Array<juce::var> { 3.0 } };
    root.setProperty ("list", list, nullptr);
    juce::MemoryBlock blob ("\x01\x02\x03", 3);
    root.setProperty ("blob", blob, nullptr);
    juce::ValueTree child ("Rondivo");
    child.setProperty ("version", 8.28, nullptr);
    child.appendChild (juce::ValueTree ("grandChild"), nullptr);
    root.appendChild (child, nullptr);
    return root;
}

juce::MemoryBlock toBinary (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}
} // namespace

TEST (ValueTreeFiles, RoundTripsThroughAFile)
{
    rondivo::test::TempFolder folder;
    // Nothing here makes the "Settings" folder, so the write has to do it.
    const auto file = folder / "Settings/user";
    const auto tree = sampleTree();
    ASSERT_TRUE (ValueTreeFiles::writeBinaryFileAtomically (tree, file));
    EXPECT_TRUE (ValueTreeFiles::readBinaryFile (file).isEquivalentTo (tree));
    // No temporary file is left beside the target.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1);
}

TEST (ValueTreeFiles, EveryTruncationIsRefused)
{
    const auto data = toBinary (sampleTree());
    // Runs from no bytes at all up to one byte short of the whole. The full length is read
    // afterwards, to show that the refusals came from the cuts and not from the tree.
    for (size_t n = 0; n < data.getSize(); ++n)
        EXPECT_FALSE (ValueTreeFiles::readBinary (data.getData(), n).isValid()) << "length " << n;
    EXPECT_TRUE (ValueTreeFiles::readBinary (data.getData(), data.getSize()).isValid());
}

TEST (ValueTreeFiles, CorruptCountsAreRefusedWithoutHugeAllocations)
{
    // Starts with a proper type name, so the reader gets past it and meets the damage in what
    // follows.
    auto corruptAfterType = [] (std::initializer_list<juce::uint8> tail) {
        juce::MemoryOutputStream out;
        out.writeString ("userData");
        for (auto b : tail)
            out.writeByte ((char) b);
        return out.getMemoryBlock();
    };

    const juce::MemoryBlock cases[] = {
        // no properties, then 2^31-1 children
        corruptAfterType ({ 0x00, 0x04, 0xff, 0xff, 0xff, 0x7f }),
        // 2^31-1 properties
        corruptAfterType ({ 0x04, 0xff, 0xff, 0xff, 0x7f }),
        // one property "a" holding an array that announces 2^31-1 elements
        corruptAfterType ({ 0x01, 'a', 0x00, 0x06, 0x07, 0x04, 0xff, 0xff, 0xff, 0x7f, 0x00 }),
        // a negative child count
        corruptAfterType ({ 0x00, 0x81, 0x05 }),
        // a compressed int wider than four bytes
        corruptAfterType ({ 0x05, 1, 2, 3, 4, 5 }),
    };
    // Each input is only a few bytes long. A reader that reserved room by the announced count
    // would ask for 2,147,483,647 entries before noticing that the data had ended.
    for (const auto& data : cases)
        EXPECT_FALSE (ValueTreeFiles::readBinary (data.getData(), data.getSize()).isValid());
}

TEST (ValueTreeFiles, DeepNestingIsRefused)
{
    juce::ValueTree root ("n");
    auto node = root;
    // Adds five more children than the limit, each inside the last, so the chain clearly passes
    // it. Moving node on leaves root at the top.
    for (int i = 0; i < ValueTreeFiles::maxTreeDepth + 5; ++i)
    {
        juce::ValueTree child ("n");
        node.appendChild (child, nullptr);
        node = child;
    }
    const auto data = toBinary (root);
    EXPECT_FALSE (ValueTreeFiles::readBinary (data.getData(), data.getSize()).isValid());
}

TEST (ValueTreeFiles, FailedWriteKeepsTheOldFile)
{
    rondivo::test::TempFolder folder;
    const auto file = folder / "user";
    ASSERT_TRUE (ValueTreeFiles::writeBinaryFileAtomically (sampleTree(), file));
    const auto before = file.loadFileAsString();

    // An invalid tree is the simplest way to make the write fail, and the refusal must come before
    // the old file is touched.
    EXPECT_FALSE (ValueTreeFiles::writeBinaryFileAtomically ({}, file));
    EXPECT_EQ (file.loadFileAsString(), before);
}

// Instances saving at the same moment make a missing folder at once: each must see it made,
// whichever mkdir won, at every level of the path. A file in the way is still a failure.
TEST (ValueTreeFiles, FoldersMadeByManyWritersAtOnceAreMadeForEach)
{
    rondivo::test::TempFolder folder;
    constexpr int writers = 8;
    for (int round = 0; round < 40; ++round)
    {
        SCOPED_TRACE (round);
        // A new path each round, so that all its levels are missing when the threads start.
        const auto deep = (folder / juce::String (round)).getChildFile ("a/b/c/d/e");
        std::atomic<int> ready { 0 }, made { 0 };
        std::vector<std::thread> threads;
        for (int i = 0; i < writers; ++i)
            threads.emplace_back ([&]
            {
                ++ready;
                // Holds the threads until all eight are running; otherwise the first could finish
                // the path before the others began, and nothing would collide.
                while (ready.load() < writers)
                    std::this_thread::yield();
                made += ValueTreeFiles::makeFolder (deep) ? 1 : 0;
            });
        for (auto& t : threads)
            t.join();
        // A thread that finds a level already made by another must still report success, so the
        // count is 8 and not 1.
        EXPECT_EQ (made.load(), writers);
        EXPECT_TRUE (deep.isDirectory());
    }

    // Tries the file both as the folder itself and as a parent on the way to one. Neither attempt
    // may replace it.
    const auto blocked = folder / "plain";
    ASSERT_TRUE (blocked.replaceWithText ("x"));
    EXPECT_FALSE (ValueTreeFiles::makeFolder (blocked));
    EXPECT_FALSE (ValueTreeFiles::makeFolder (blocked.getChildFile ("below")));
    EXPECT_TRUE (blocked.existsAsFile());
}
