// The library's files written in steps: the same bytes as one write, whatever changes between steps.

#include "library/LibrarySaver.h"

#include "framework/ValueTreeFiles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using rondivo::test::TempFolder;

namespace
{
/** Rows with children two levels down and properties of several kinds. */
juce::ValueTree libraryLikeTree (int rows)
{
    juce::ValueTree tree ("Samples");
    tree.setProperty ("UID", 10042, nullptr);
    for (int i = 0; i < rows; ++i)
    {
        juce::ValueTree row (i % 3 == 0 ? "Track" : "Sample");
        row.setProperty ("path", "/music/crate " + juce::String (i / 10) + juce::String::fromUTF8 ("/h\u00eft ") + juce::String (i) + ".wav", nullptr)
           .setProperty ("length", 0.25 * i, nullptr)
           .setProperty ("UID", 10000 + i, nullptr)
           .setProperty ("owned", i % 2 == 0, nullptr);
        if (i % 7 == 0)
        {
            juce::ValueTree presets ("presets");
            for (int k = 0; k < 3; ++k)
                presets.appendChild (juce::ValueTree ("preset", { { "name", "P" + juce::String (k) } }), nullptr);
            row.appendChild (presets, nullptr);
        }
        tree.appendChild (row, nullptr);
    }
    return tree;
}

juce::MemoryBlock fileBytes (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

/** The bytes of the tree written in one go. */
juce::MemoryBlock bytesOf (const juce::ValueTree& tree, const TempFolder& folder)
{
    const auto file = folder / "written in one go";
    EXPECT_TRUE (ValueTreeFiles::writeBinaryFileAtomically (tree, file));
    return fileBytes (file);
}
} // namespace

TEST (LibrarySaver, StepsWriteTheSameBytesAsOneWriteAndFollowChangesBetweenThem)
{
    // `change` runs before the step of that number (counted from 1).
    struct Case
    {
        const char* what;
        std::function<void (juce::ValueTree&, int step)> change;
    };
    const Case cases[] = {
        { "nothing changes", [] (juce::ValueTree&, int) {} },
        { "a row added and a deep child removed mid-save",
          [] (juce::ValueTree& tree, int step)
          {
              if (step == 3)
                  tree.appendChild (juce::ValueTree ("Sample", { { "path", "/late.wav" } }), nullptr);
              if (step == 6)
                  tree.getChild (7).getChild (0).removeChild (1, nullptr);
          } },
        { "a row moved mid-save, then a row not written yet changed",
          [] (juce::ValueTree& tree, int step)
          {
              if (step == 4)
                  tree.moveChild (0, 20, nullptr);
              if (step == 5)
                  tree.getChild (tree.getNumChildren() - 1).setProperty ("length", 99.0, nullptr);
          } },
        // More restarts than allowed: the tree is then written in one go, changes and all.
        { "a row added before each of the first steps", [] (juce::ValueTree& tree, int step)
          {
              if (step <= 2 + LibrarySaver::maxRestarts)
                  tree.appendChild (juce::ValueTree ("Sample", { { "step", step } }), nullptr);
          } },
    };

    TempFolder folder;
    for (const auto& c : cases)
    {
        auto tree = libraryLikeTree (60);
        const juce::ValueTree settings ("settings", { { "x", 1 } });
        const auto file = folder / "Samples";
        const auto settingsFile = folder / "Settings";
        file.deleteFile();

        LibrarySaver saver;
        saver.begin ({ { tree, file }, { settings, settingsFile } });
        int steps = 0;
        bool done = false;
        while (! done)
        {
            ++steps;
            ASSERT_LT (steps, 10000) << c.what;
            c.change (tree, steps);
            done = saver.step (0.0);   // the least a step does: a few nodes
        }
        saver.finishWrites();

        EXPECT_GT (steps, 5) << c.what << ": a step that is out of time stops";
        EXPECT_FALSE (saver.isBusy()) << c.what;
        EXPECT_TRUE (saver.allWritten()) << c.what;
        EXPECT_EQ (fileBytes (file), bytesOf (tree, folder)) << c.what;
        EXPECT_TRUE (ValueTreeFiles::readBinaryFile (file).isEquivalentTo (tree)) << c.what;
        EXPECT_TRUE (ValueTreeFiles::readBinaryFile (settingsFile).isEquivalentTo (settings)) << c.what;
    }
}

TEST (LibrarySaver, ANewerSaveReplacesAnUnfinishedOneAndAFailedWriteIsReported)
{
    TempFolder folder;
    const auto file = folder / "Tracks";
    LibrarySaver saver;

    // An unfinished save is dropped by the next; only the newer tree lands.
    auto older = libraryLikeTree (40);
    saver.begin ({ { older, file } });
    EXPECT_FALSE (saver.step (0.0));
    EXPECT_TRUE (saver.isBusy());
    const auto newer = libraryLikeTree (5);
    saver.begin ({ { newer, file } });
    while (! saver.step (1000.0)) {}
    saver.finishWrites();
    EXPECT_EQ (fileBytes (file), bytesOf (newer, folder));

    // Dropped altogether: nothing is written.
    const auto untouched = folder / "Packs";
    saver.begin ({ { older, untouched } });
    EXPECT_FALSE (saver.step (0.0));
    saver.finishWrites();
    EXPECT_FALSE (saver.isBusy());
    EXPECT_FALSE (untouched.exists());
    EXPECT_TRUE (saver.allWritten());

    // A file that cannot be written (a file where its folder should be) is reported, and the
    // old bytes stay.
    const auto blocked = (folder / "in the way").getChildFile ("Samples");
    ASSERT_TRUE ((folder / "in the way").replaceWithText ("a file"));
    saver.begin ({ { newer, blocked } });
    while (! saver.step (1000.0)) {}
    saver.finishWrites();
    EXPECT_FALSE (saver.allWritten());
    EXPECT_EQ ((folder / "in the way").loadFileAsString(), "a file");
}
