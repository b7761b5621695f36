// A player taking the focus of its deck and of the effect rack, from any thread.

#include "processor/ProcessorFixture.h"
#include "processor/TurntableManager.h"

#include <map>
#include <thread>

namespace
{
using rondivo::test::pumpMessages;

/** Counts the change messages of each broadcaster it listens to. */
struct MessageCounter : juce::ChangeListener
{
    // Indexing the map adds a zero entry for a new source, so a broadcaster that sent nothing
    // later reads as 0.
    void changeListenerCallback (juce::ChangeBroadcaster* source) override { ++counts[source]; }
    std::map<juce::ChangeBroadcaster*, int> counts;
};

struct PlayerFocusTest : rondivo::test::ProcessorFixture
{
    // Joins before returning, so the request has been made in full while the message loop has not
    // run since. That gap lets a test look at the state before and after pumping.
    void focusFromWorker (SamplePlayer& p)
    {
        std::thread worker ([&p] { p.focus(); });
        worker.join();
    }
};
} // namespace

TEST_F (PlayerFocusTest, AWorkerThreadsRequestTakesEffectOnTheMessageThread)
{
    auto* second = processor->player (1);
    ASSERT_NE (deck().currentPlayer, second);

    focusFromWorker (*second);
    EXPECT_NE (deck().currentPlayer, second) << "nothing changes before the message loop runs";
    EXPECT_NE (manager().focusedItem->getEffectsHost(), second->unitEffects);

    pumpMessages (50);
    EXPECT_EQ (deck().currentPlayer, second);
    EXPECT_EQ (manager().focusedItem->getEffectsHost(), second->unitEffects);
}

TEST_F (PlayerFocusTest, ARequestForAPlayerDeletedMeanwhileLapses)
{
    auto* before = deck().currentPlayer.load();
    auto doomed = std::make_unique<SamplePlayer>();
    // Wired to the real deck and rack, so a request that outlived the player would have something
    // to change. The player is deleted after the request and before the loop runs.
    doomed->linkedTurntable = &deck();
    doomed->focusedItem = manager().focusedItem;

    focusFromWorker (*doomed);
    doomed.reset();
    pumpMessages (50);
    EXPECT_EQ (deck().currentPlayer, before);
}

TEST_F (PlayerFocusTest, TheCurrentPlayerStillRepointsTheRackButTheDeckStaysQuiet)
{
    auto* first = processor->player (0);
    ASSERT_EQ (deck().currentPlayer, first);
    // Points the rack at the deck's own host, so that its return to the player's chain can be
    // seen. The pump then delivers older change messages before the counter starts listening.
    manager().focusedItem->setEffectsHost (deck().effectsHost.get());
    pumpMessages (20);

    MessageCounter counter;
    deck().addChangeListener (&counter);
    first->addChangeListener (&counter);
    first->unitEffects->addChangeListener (&counter);

    first->focus();
    pumpMessages (50);
    EXPECT_EQ (counter.counts[&deck()], 0);
    EXPECT_GE (counter.counts[first], 1);
    EXPECT_GE (counter.counts[first->unitEffects], 1);
    EXPECT_EQ (manager().focusedItem->getEffectsHost(), first->unitEffects);

    // Another player does change the deck's, and the deck tells its listeners.
    counter.counts.clear();
    processor->player (3)->focus();
    pumpMessages (50);
    EXPECT_EQ (deck().currentPlayer, processor->player (3));
    EXPECT_GE (counter.counts[&deck()], 1);

    // The counter is local while the deck and player belong to the fixture, so it must leave their
    // listener lists before it goes out of scope.
    first->unitEffects->removeChangeListener (&counter);
    first->removeChangeListener (&counter);
    deck().removeChangeListener (&counter);
}
