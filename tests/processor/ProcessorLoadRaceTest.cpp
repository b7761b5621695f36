// A host loading a state on one thread while it moves a parameter on another: whichever comes
// last, the processor ends in one of the two outcomes, and what its parameters read is what it
// saves.

#include "ProcessorFixture.h"

#include <atomic>
#include <thread>

using namespace rondivo::test;

namespace
{
class ProcessorLoadRace : public ProcessorFixture
{
protected:
    /** Whether the processor's parameters and its saved state agree and stay put: a save, the
        same bytes after message-loop turns and a block, and loading it back changes nothing. */
    void expectAWholeState (const std::string& context)
    {
        const auto values = hostValues();
        const auto saved = savedState();
        pumpMessages (200);
        process (128);
        EXPECT_TRUE (savedState() == saved) << context << ": the state moved after it had settled";

        processor->setStateInformation (saved.getData(), (int) saved.getSize());
        const auto reloaded = hostValues();
        for (int i = 0; i < values.size(); ++i)
            EXPECT_NEAR (reloaded[i], values[i], 1.0e-4f)
                << context << ": " << processor->getParameters()[i]->getName (32) << " reads other than its saved state";
        EXPECT_TRUE (savedState() == saved) << context << ": loading the saved state back gives other bytes";
    }
};
} // namespace

TEST_F (ProcessorLoadRace, ALoadAndASetFromTwoThreadsEndInOneOfThemAndAWholeState)
{
    struct Case { const char* name; bool loadOnMessageThread; };
    const Case cases[] = {
        { "load on the message thread, set and block on the audio thread", true },
        { "load on a host thread, set on the message thread", false },
    };
    juce::Random random (4655);
    constexpr int repetitions = 10;
    const int numParams = processor->getParameters().size();
    for (const auto& c : cases)
    {
        for (int rep = 0; rep < repetitions; ++rep)
        {
            moveHostParameters (random);
            process (128);
            pumpMessages (50);
            const auto blob = savedState();
            const auto loaded = hostValues();

            const int index = rep % numParams;
            auto* moved = processor->getParameters()[index];
            const float other = otherHostValue (index, loaded[index]);
            const auto context = std::string (c.name) + ", moving " + moved->getName (32).toStdString()
                                 + ", repetition " + std::to_string (rep);

            std::atomic<bool> go { false };
            auto load = [&] { processor->setStateInformation (blob.getData(), (int) blob.getSize()); };
            auto set = [&]
            {
                moved->setValueNotifyingHost (other);
                if (c.loadOnMessageThread)
                    process (128);
            };
            std::atomic<bool> otherDone { false };
            std::thread second ([&]
            {
                while (! go.load())
                    std::this_thread::yield();
                if (c.loadOnMessageThread)
                    set();
                else
                    load();
                otherDone = true;
            });
            go = true;
            if (c.loadOnMessageThread)
                load();
            else
                set();
            // A load off the message thread may wait for that thread's turn.
            EXPECT_TRUE (pumpUntil ([&] { return otherDone.load(); }, 60000)) << context;
            second.join();

            pumpMessages (200);
            process (128);
            const auto values = hostValues();
            for (int i = 0; i < numParams; ++i)
            {
                if (i == index)
                    EXPECT_TRUE (std::abs (values[i] - loaded[i]) < 1.0e-4f || std::abs (values[i] - other) < 0.05f)
                        << context << ": reads " << values[i] << ", neither the loaded " << loaded[i] << " nor the set " << other;
                else
                    EXPECT_NEAR (values[i], loaded[i], 1.0e-4f)
                        << context << ": " << processor->getParameters()[i]->getName (32) << " lost its loaded value";
            }
            expectAWholeState (context);
            if (HasFailure())
                return;
        }
    }
}
