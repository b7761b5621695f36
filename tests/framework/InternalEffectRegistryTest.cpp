#include "framework/InternalEffectRegistry.h"
#include "framework/InternalPlugin.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
int countNative (const juce::KnownPluginList& list)
{
    int n = 0;
    for (const auto& type : list.getTypes())
        n += type.category == "Native" ? 1 : 0;
    return n;
}

juce::PluginDescription nativeEntry (int code, const juce::String& name)
{
    juce::PluginDescription d;
    d.name = d.descriptiveName = d.fileOrIdentifier = name;
    d.pluginFormatName = "custom";
    d.category = "Native";
    d.uniqueId = code;
    return d;
}
} // namespace

TEST (InternalEffectRegistry, CodesWithoutAnEffectMakeNothing)
{
    for (int code : { 0, 7, 9, 13, 21, 33, 41, 48, 50, -1, 1000 })
        EXPECT_EQ (std::unique_ptr<InternalPlugin> (InternalPlugin::CreatePluginInstance (code)), nullptr) << code;
}

TEST (InternalEffectRegistry, ListHoldsThePickableEffectsTheFactoryMakesInMenuOrderOnce)
{
    // The twenty effects users may pick, in menu order; only those this build makes are listed,
    // so no menu offers an effect that cannot appear.
    const int menuCodes[] { 2, 5, 37, 10, 8, 34, 35, 36, 17, 15, 16, 4, 20, 11, 32, 18, 40, 39, 38, 49 };
    std::vector<int> expected;
    for (int code : menuCodes)
        if (std::unique_ptr<InternalPlugin> (InternalPlugin::CreatePluginInstance (code)) != nullptr)
            expected.push_back (code);
    ASSERT_GE (expected.size(), 6u);

    juce::KnownPluginList list;
    list.addType (nativeEntry (48, "Never Built"));   // restored from an older list
    AddNativePlugs (&list);
    AddNativePlugs (&list);
    ASSERT_EQ (countNative (list), (int) expected.size());

    // addType puts new entries first, so the list holds the menu order reversed.
    const auto types = list.getTypes();
    const int n = (int) expected.size();
    for (int i = 0; i < n; ++i)
    {
        const auto& type = types.getReference (n - 1 - i);
        EXPECT_EQ (type.uniqueId, expected[(size_t) i]);
        EXPECT_EQ (type.pluginFormatName, "custom");
        EXPECT_EQ (type.manufacturerName, "Quorvel Software");
        EXPECT_FALSE (type.isInstrument);
        EXPECT_EQ (type.numInputChannels, 2);
        EXPECT_TRUE (isMadeByFactory (type.uniqueId));
    }

    for (const auto& type : types)
        if (type.uniqueId == 5)
        {
            EXPECT_EQ (type.name, "Multi Band EQ");
            EXPECT_EQ (type.fileOrIdentifier, "MultiBand EQ");
        }

    // Entries that are not internal effects stay whatever their id.
    juce::KnownPluginList mixed;
    auto hosted = nativeEntry (48, "Hosted");
    hosted.category = "Effect";
    hosted.pluginFormatName = "VST3";
    mixed.addType (hosted);
    AddNativePlugs (&mixed);
    EXPECT_EQ (mixed.getNumTypes(), (int) expected.size() + 1);
}

TEST (InternalEffectRegistry, EveryMadeUnitFindsItsListEntryAgain)
{
    juce::KnownPluginList list;
    AddNativePlugs (&list);

    int made = 0;
    for (int code = 1; code <= 49; ++code)
    {
        std::unique_ptr<InternalPlugin> unit (InternalPlugin::CreatePluginInstance (code));
        if (unit == nullptr)
            continue;
        ++made;

        const auto own = unit->getPluginDescription();
        EXPECT_EQ (own.uniqueId, code);
        EXPECT_EQ (own.category, "Native");

        // Some effects are made by their code only (stored chains, owners) and are not offered.
        const bool byCodeOnly = juce::Array<int> { 1, 3, 6, 12, 14, 28, 29 }.contains (code);
        if (auto entry = list.getTypeForIdentifierString (own.createIdentifierString()))
            EXPECT_TRUE (! byCodeOnly && entry->uniqueId == code) << unit->getName();
        else
            EXPECT_TRUE (byCodeOnly) << "no list entry for " << unit->getName();

        EXPECT_EQ (unit->getParameters().size(), unit->getNumParams()) << "each parameter registered once";
    }
    EXPECT_GE (made, 1);
}
