// A unit's own effect chain: the master's "FXHost", effects loaded through the unit, and the
// host-facing names of parameters linked into the master chain.

#include "framework/ChainTestHelpers.h"
#include "framework/StubInstance.h"

using namespace rondivo::test;

namespace
{
std::unique_ptr<InternalPlugin> makeMaster()
{
    std::unique_ptr<InternalPlugin> unit (InternalPlugin::CreatePluginInstance (gainTypeCode));
    // A missing unit is passed on as null, so that the calling test stops at its own ASSERT_NE.
    if (unit != nullptr)
        unit->setAsMasterProcessor (true);
    return unit;
}
} // namespace

TEST (MasterChain, IsNamedFXHostWithFourSlotsAndTakesLoadedEffects)
{
    auto master = makeMaster();
    ASSERT_NE (master, nullptr);
    auto* chain = master->unitEffects;
    ASSERT_NE (chain, nullptr);
    EXPECT_EQ (chain->getName(), "FXHost");
    EXPECT_EQ (chain->displayName, "Effects Host");
    EXPECT_EQ (chain->getNumSlots(), 4);
    // Slot 3 is the last of the four, and its host name follows the chain's displayName, not
    // getName.
    EXPECT_EQ (chain->getSlot (3)->hostName, "Effects Host");

    master->setAsMasterProcessor (true); // a second call keeps the chain
    EXPECT_EQ (master->unitEffects, chain);

    EXPECT_TRUE (master->loadEffect (std::make_unique<juce::PluginDescription> (gainDescription())));
    // With an empty chain the effect lands in the first slot. The load may still be running when
    // loadEffect returns, hence the wait before the slot's effect is read.
    auto slot = chain->getSlot (0);
    ASSERT_TRUE (waitUntilLoaded (*slot));
    EXPECT_TRUE (slot->effect->isNativeEffect());
}

TEST (MasterChain, ParametersLinkedIntoASlotAreNamedAfterItsPlugIn)
{
    auto master = makeMaster();
    ASSERT_NE (master, nullptr);
    auto slot = master->unitEffects->getSlot (1);
    slot->effect->setPlugin (new StubInstance());

    auto* own = master->getControlParameter (0);
    ASSERT_NE (own, nullptr);
    // Read before the link is made, because linking changes what the master reports for parameter
    // 0: the same name with "(Stub) " in front.
    const auto plain = master->getParameterName (0);
    slot->getControlParameter (4)->linkToParam (own, false, false);
    EXPECT_EQ (master->getParameterName (0), "(Stub) " + plain);
}
