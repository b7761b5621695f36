// The installation check: the user's own copies of the bundle go only when the running bundle is
// the system-wide one, and nothing else is touched.

#include "online/AutoUpdater.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

TEST (AutoUpdater, RemovesTheUsersCopiesOnlyWhenTheSystemWideBundleRuns)
{
    rondivo::test::TempFolder root;
    const auto system = root / "System Library", user = root / "User Library";
    const auto plugIns = user.getChildFile ("Audio/Plug-Ins");
    const auto vst = plugIns.getChildFile ("VST/QV Rondivo.VST"), component = plugIns.getChildFile ("Components/QV Rondivo.component");
    const auto otherPlugIn = plugIns.getChildFile ("Components/Another.component");

    auto makeCopies = [&]
    {
        for (auto& bundle : { vst, component, otherPlugIn })
            bundle.getChildFile ("Contents/Info.plist").create();
    };

    struct Case { const char* what; juce::File running; int removed; };
    const Case cases[] = {
        { "system-wide bundle", system.getChildFile ("Audio/Plug-Ins/Components/QV Rondivo.component"), 2 },
        { "bundle run from elsewhere", root.get().getChildFile ("Build/QV Rondivo.component"), 0 },
        { "the user's own copy runs", component, 0 },
        { "the system folder itself", system, 0 },
    };
    for (const auto& c : cases)
    {
        makeCopies();
        EXPECT_EQ (AutoUpdater::removeUserCopies (c.running, system, user), c.removed) << c.what;
        EXPECT_EQ (vst.exists(), c.removed == 0) << c.what;
        EXPECT_EQ (component.exists(), c.removed == 0) << c.what;
        EXPECT_TRUE (otherPlugIn.getChildFile ("Contents/Info.plist").existsAsFile()) << c.what;
    }

    // Here the check runs from the shared data and touches nothing.
    const auto homeFiles = rondivo::test::testHome().findChildFiles (juce::File::findFilesAndDirectories, true).size();
    AutoUpdater checker;
    EXPECT_EQ (rondivo::test::testHome().findChildFiles (juce::File::findFilesAndDirectories, true).size(), homeFiles);
}
