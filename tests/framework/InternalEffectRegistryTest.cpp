#include "framework/InternalEffectRegistry.h"
#include "framework/InternalPlugin.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
int countNative (const juce::KnownPluginList& list)
{
    int n = 0;
    for (const auto& type : list.getTypes())
        n += type.category == "Native" ? 1 : 0;
    return n;
}
} // namespace

TEST (InternalEffectRegistry, CodesWithoutAnEffectMakeNothing)
{
    for (int code : { 0, 7, 9, 13, 21, 33, 41, 48, 50, -1, 1000 })
        EXPECT_EQ (std::unique_ptr<InternalPlugin> (InternalPlugin::CreatePluginInstance (code)), nullptr) << code;
}

TEST (InternalEffectRegistry, ListHoldsTwentyEntriesInMenuOrderAndStaysAtTwenty)
{
    juce::KnownPluginList list;
    AddNativePlugs (&list);
    AddNativePlugs (&list);
    ASSERT_EQ (countNative (list), 20);

    // addType puts new entries first, so the list holds the menu order reversed.
    const int menuCodes[] { 2, 5, 37, 10, 8, 34, 35, 36, 17, 15, 16, 4, 20, 11, 32, 18, 40, 39, 38, 49 };
    const auto types = list.getTypes();
    for (int i = 0; i < 20; ++i)
    {
        const auto& type = types.getReference (19 - i);
        EXPECT_EQ (type.uniqueId, menuCodes[i]);
        EXPECT_EQ (type.pluginFormatName, "custom");
        EXPECT_EQ (type.manufacturerName, "Quorvel Software");
        EXPECT_FALSE (type.isInstrument);
        EXPECT_EQ (type.numInputChannels, 2);
    }

    const auto multiBand = types.getReference (18);
    EXPECT_EQ (multiBand.name, "Multi Band EQ");
    EXPECT_EQ (multiBand.fileOrIdentifier, "MultiBand EQ");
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
