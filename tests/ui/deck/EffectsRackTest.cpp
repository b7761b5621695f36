// The effects rack on the real chains of a running processor: it grows a chain to four slots,
// follows swaps, lays out its four panels and survives its chain.

#include "ui/deck/EffectsRack.h"

#include "framework/ChainTestHelpers.h"
#include "framework/InternalEffectRegistry.h"
#include "framework/globals.h"
#include "processor/ProcessorFixture.h"
#include "support/KeptUnitSettings.h"
#include "ui/style/StyleSheet.h"

using namespace rondivo::test;

namespace
{
// Fixture that builds racks on the chains of a running processor. It owns the racks it makes,
// because they have to be gone before the processor that owns their chains.
class EffectsRackTest : public ProcessorFixture
{
protected:
    void SetUp() override
    {
        // This object is made before the processor starts and dropped only after it has been torn
        // down, so it spans everything the processor does.
        kept = std::make_unique<KeptUnitSettings>();
        ProcessorFixture::SetUp();
        StyleSheet::installIfNeeded();
        AddNativePlugs (&shared->knownPlugins);
    }

    void TearDown() override
    {
        // The racks go first, and anything still pending is handled while the processor stands.
        racks.clear();
        settle();
        ProcessorFixture::TearDown();
        kept.reset();
    }

    EffectsRack& rackOn (EffectsHost* chain)
    {
        // The array owns the rack; the returned reference is good until TearDown() clears it.
        return *racks.add (std::make_unique<EffectsRack> (chain));
    }

    EffectsHost& deckChain() { return *deck().effectsHost; }
    EffectsHost& playerChain (int i) { return *processor->player (i)->unitEffects; }

    juce::OwnedArray<EffectsRack> racks;
    std::unique_ptr<KeptUnitSettings> kept;
};
} // namespace

TEST_F (EffectsRackTest, GrowsItsChainToFourSlotsOnceAndBindsAPanelToEach)
{
    auto& chain = playerChain (0);
    ASSERT_EQ (chain.getNumSlots(), 1);
    auto& rack = rackOn (&chain);
    ASSERT_EQ (chain.getNumSlots(), 4);
    ASSERT_EQ (rack.panels.size(), 4);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (rack.panels[i]->plugRef, chain.getSlot (i)) << i;
        EXPECT_EQ (rack.panels[i]->getParentComponent(), &rack);
        EXPECT_EQ (rack.panels[i]->selector->getShownText(), "Effect") << i;
    }
    EXPECT_EQ (rack.getName(), "Effects Rack");
    EXPECT_EQ (rack.getComponentID(), "Control5");
    EXPECT_EQ (rack.getTooltip(), "Effects Rack\nQuick control of an effects chain");
    EXPECT_EQ (rack.getBounds(), juce::Rectangle<int> (0, 0, 400, 200));

    // Two racks now share one chain. The second finds four slots already there, so growing must
    // top up to four and not add a fixed number.
    rackOn (&chain);
    settle();
    EXPECT_EQ (chain.getNumSlots(), 4) << "a second rack adds none";
}

TEST_F (EffectsRackTest, PanelsFollowASwapOfSlots)
{
    auto& chain = deckChain();
    auto& rack = rackOn (&chain);
    rack.setSize (600, 150); // XY layout: the pad shows too
    // The rack has already grown the chain, so slot 1 exists. The reference is held through the
    // swap to recognise the slot at its new place.
    auto gainSlot = chain.getSlot (1);
    gainSlot->loadPlugin (gainDescription(), true);
    ASSERT_TRUE (waitUntilLoaded (*gainSlot));
    settle();
    ASSERT_EQ (rack.panels[1]->selector->getShownText(), "Gain");

    chain.swapEffects (0, 1);
    // The rack hears of a swap by message, so the panels can be checked only after settling.
    settle();
    auto& first = *rack.panels[0];
    auto& second = *rack.panels[1];
    EXPECT_EQ (first.plugRef, gainSlot);
    EXPECT_EQ (first.selector->getShownText(), "Gain");
    EXPECT_EQ (first.enableButton->getMidiParam(), &gainSlot->effect->enabledParam);
    EXPECT_TRUE (first.enableButton->isEnabled());
    EXPECT_TRUE (first.viewButton->isEnabled());
    EXPECT_EQ (first.sliders[0]->getMidiParam(), gainSlot->getControlParameter (0));
    EXPECT_EQ (first.sliders[0]->getName(), "Gain");
    EXPECT_EQ (first.xyPad->paramX, gainSlot->getControlParameter (0));
    EXPECT_EQ (first.xyPad->paramY, gainSlot->getControlParameter (1));

    auto emptySlot = chain.getSlot (1);
    EXPECT_EQ (second.plugRef, emptySlot);
    EXPECT_EQ (second.selector->getShownText(), "Effect");
    EXPECT_FALSE (second.viewButton->isEnabled());
    EXPECT_EQ (second.sliders[0]->getName(), "-");

    // The panels listen to their new slots: a load into slot 1 now reaches panel 1.
    emptySlot->loadPlugin (gainDescription(), true);
    ASSERT_TRUE (waitUntilLoaded (*emptySlot));
    settle();
    EXPECT_TRUE (second.viewButton->isEnabled());
    EXPECT_EQ (second.selector->getShownText(), "Gain");
}

TEST_F (EffectsRackTest, PanelsShareTheWidthTruncatingPositionsAndWidthsApart)
{
    auto& rack = rackOn (&playerChain (1));
    // 402 / 4 = 100.5. The positions 0, 100.5, 201 and 301.5 are cut to 0, 100, 201 and 301, and
    // the widths to 100, so one pixel stays uncovered between panels 1 and 2 and one at the right
    // edge.
    rack.setSize (402, 120);
    const int xs[] = { 0, 100, 201, 301 };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (rack.panels[i]->getBounds(), juce::Rectangle<int> (xs[i], 0, 100, 120)) << i;
}

TEST_F (EffectsRackTest, RefreshPendingWhenTheChainGoesDoesNothing)
{
    auto chain = std::make_unique<EffectsHost>();
    auto& rack = rackOn (chain.get());
    const auto before = rack.panels[0]->plugRef;
    chain->addEffect(); // posts a change the rack has not heard yet
    chain->swapEffects (0, 1);
    // The chain is deleted before the posted change is delivered, so the rack's refresh runs
    // without one. It must leave panel 0 on the slot it had, although the swap has already
    // happened in the chain.
    chain.reset();
    settle();
    rack.refreshUI();
    EXPECT_EQ (rack.panels[0]->plugRef, before);
    rack.setSize (300, 300);
    EXPECT_TRUE (rack.createComponentSnapshot (rack.getLocalBounds()).isValid());
}

TEST_F (EffectsRackTest, RackWithoutAChainShowsFourEmptyFaces)
{
    // Panels are made even without a chain, each with a null slot, and they still have to paint.
    auto& rack = rackOn (nullptr);
    for (auto* panel : rack.panels)
    {
        EXPECT_EQ (panel->plugRef, nullptr);
        EXPECT_EQ (panel->selector->getShownText(), " - ");
    }
    rack.setSize (400, 300);
    EXPECT_TRUE (rack.createComponentSnapshot (rack.getLocalBounds()).isValid());
}
