// A unit's settings file written by the previous release brings back every MIDI map it holds,
// those of the linked copies whose stored id has changed since included, and keeps them through
// the next save.

#include "framework/InternalPlugin.h"
#include "framework/globals.h"
#include "support/KeptUnitSettings.h"
#include "support/PreviousReleaseFiles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace rondivo::test;

namespace
{
std::unique_ptr<InternalPlugin> unitWithSettings (int code)
{
    std::unique_ptr<InternalPlugin> unit (InternalPlugin::CreatePluginInstance (code));
    if (unit != nullptr)
    {
        settle (*unit);
        unit->loadSettings();
    }
    return unit;
}

int countMaps (const juce::String& maps)
{
    return juce::StringArray::fromTokens (maps, " ", {}).size();
}
} // namespace

TEST (UnitSettingsFiles, ThePreviousReleasesFilesBringBackEveryMidiMap)
{
    const KeptUnitSettings kept;
    const PreviousReleaseFiles files;
    ASSERT_TRUE (files.manifest.isValid()) << files.folder.getFullPathName();

    int units = 0, maps = 0, renamed = 0;
    for (const auto& entry : files.manifest)
    {
        const int code = entry.getProperty ("code");
        const juce::String name = entry.getProperty ("name");
        ASSERT_TRUE (files.installSettingsFor (code, name)) << name;
        auto unit = unitWithSettings (code);
        ASSERT_NE (unit, nullptr) << name;
        ASSERT_EQ (unit->getName(), name);
        ASSERT_EQ (unit->getNumParams(), (int) entry.getProperty ("params")) << name;
        ++units;

        for (const auto& param : entry)
        {
            const int index = param.getProperty ("index");
            auto* p = unit->getControlParameter (index);
            const auto learned = param.getProperty ("learned").toString();
            const auto expected = param.getProperty ("reloadedMaps").toString();
            const bool idChanged = p->learnerId.toString() != param.getProperty ("id").toString();
            renamed += idChanged ? 1 : 0;

            // What that release read back from its own file, which holds what it learned.
            EXPECT_TRUE (expected.contains (learned)) << name << " " << index;
            EXPECT_EQ (mapsOf (*p), expected) << name << ": control " << index << " \"" << p->getName (100) << "\", id "
                                              << param.getProperty ("id").toString() << " then, "
                                              << p->learnerId.toString() << " now";
            maps += countMaps (expected);
        }

        // Saved and read again, every map keeps: the record now stands under the present id.
        unit->saveSettings();
        auto again = unitWithSettings (code);
        for (const auto& param : entry)
        {
            const int index = param.getProperty ("index");
            EXPECT_EQ (mapsOf (*again->getControlParameter (index)), param.getProperty ("reloadedMaps").toString())
                << name << ": control " << index << " after a save";
        }
    }
    EXPECT_EQ (units, 27);
    // Every control learned one controller of its own.
    EXPECT_EQ (maps, 329);
    // The controls stored under another id since: the limiter's "Pre" and "Post", Caverlume's "Pre",
    // the ring modulator's "Skew", the "Enabled" copies of the bit crusher, the overdrive, the ring
    // modulator and Vovozad, Vovozad's 31 equaliser bands (39), the compressor's detector switch
    // and the glitch machine's replays' pan.
    EXPECT_EQ (renamed, 41);
}
