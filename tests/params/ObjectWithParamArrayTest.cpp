/*
 * Exercises an indexed parameter collection through a small subclass that fills it from a list of
 * names. The tests grow it by asking for indices past its end, link one collection to another and
 * read it on a second thread during growth. They also hit its capacity and hand one parameter to a
 * host that outlives the collection.
 */
#include "params/ObjectWithParamArray.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
juce::NormalisableRange<float> unit() { return { 0.0f, 1.0f }; }

struct Unit : ObjectWithParamArray
{
    explicit Unit (std::initializer_list<const char*> names)
    {
        for (auto* n : names)
            addParam (new MidiParam (n, unit()));
    }
};

TEST (ObjectWithParamArrayTest, GetMidiParamGrowsWithGenericParameters)
{
    Unit u { "Enabled", "Mix" };
    // A plain lookup returns null past the end and adds nothing. This has to run before
    // getMidiParam (5) below, which fills that slot.
    EXPECT_EQ (u.getControlParameter (5), nullptr);
    EXPECT_EQ (u.getControlParameter (-1), nullptr);
    EXPECT_EQ (u.getMidiParam (-1), nullptr);

    auto* p = u.getMidiParam (5);
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (u.getNumParams(), 6);
    for (int i = 2; i <= 5; ++i)
        EXPECT_EQ (u.getControlParameter (i)->getName (10), "Parameter" + juce::String (i));
    EXPECT_EQ (p, u.getControlParameter (5));
    EXPECT_EQ (u.getParamAsValue (1), u.getControlParameter (1)->pvo.get());
    EXPECT_EQ (u.getControlParameterName (0), "gah");
}

TEST (ObjectWithParamArrayTest, LinkingSkipsEnabledAndGrowsAsNeeded)
{
    Unit theirs { "Enabled", "Mix", "Rate" };
    Unit mine {};
    // Index 0, "Enabled", is passed over, so slot i here pairs with slot i + 1 there: 0 takes
    // "Mix" and 1 takes "Rate". Slot 2 has no partner and keeps a generic name and its own value.
    mine.linkToOtherParamArray (&theirs);

    ASSERT_EQ (mine.getNumParams(), 3);
    EXPECT_EQ (mine.getControlParameter (0)->getName (10), "Mix");
    EXPECT_EQ (mine.getControlParameter (0)->pvo.get(), theirs.getControlParameter (1)->pvo.get());
    EXPECT_EQ (mine.getControlParameter (1)->getName (10), "Rate");
    EXPECT_EQ (mine.getControlParameter (2)->getName (10), "Parameter2");
    EXPECT_NE (mine.getControlParameter (2)->pvo.get(), theirs.getControlParameter (2)->pvo.get());

    theirs.getControlParameter (1)->setParamValue (0.7f);
    EXPECT_FLOAT_EQ (mine.getControlParameter (0)->getPlainValue(), 0.7f);

    // Unlinking keeps the three slots but gives them neutral values, and the former partner must
    // still hold 0.7 afterwards.
    mine.linkToOtherParamArray (nullptr);
    ASSERT_EQ (mine.getNumParams(), 3);
    for (int i = 0; i < 3; ++i)
    {
        auto* p = mine.getControlParameter (i);
        EXPECT_EQ (p->getName (10), "none");
        EXPECT_EQ (p->getPlainValue(), 0.0f);
        EXPECT_EQ (p->pvo->getFullRange().getRange(), juce::Range<float> (0.0f, 1.0f));
    }
    EXPECT_FLOAT_EQ (theirs.getControlParameter (1)->getPlainValue(), 0.7f);
}

TEST (ObjectWithParamArrayTest, AudioThreadReadsWhileTheArrayGrows)
{
    Unit u { "First" };
    std::atomic<bool> done { false };
    std::thread reader ([&]
    {
        // The count is read afresh on each step, so a slot must be filled before the count that
        // covers it becomes visible.
        while (! done)
            for (int i = 0; i < u.getNumParams(); ++i)
                ASSERT_NE (u.getControlParameter (i), nullptr);
    });

    u.getMidiParam (500);
    done = true;
    reader.join();
    EXPECT_EQ (u.getNumParams(), 501);
}

TEST (ObjectWithParamArrayTest, CapacityIsAHardLimit)
{
    Unit u {};
    // Valid indices end at capacity - 1, so capacity itself is the first one refused.
    EXPECT_EQ (u.getMidiParam (ObjectWithParamArray::capacity), nullptr);
}
} // namespace

#include "ParamTestHost.h"

namespace
{
TEST (ObjectWithParamArrayTest, ReleasedParametersStayIndexedAndBelongToTheHost)
{
    // Declared outside the inner block so that it outlives the unit and can still be asked for the
    // parameter.
    rondivo::test::ParamTestHost host;
    {
        Unit u { "Enabled", "Mix" };
        auto* mix = u.releaseParam (1);
        host.add (mix);
        EXPECT_EQ (u.getControlParameter (1), mix);
        EXPECT_EQ (u.releaseParam (7), nullptr);
    } // the unit deletes only what it still owns
    ASSERT_EQ (host.getParameters().size(), 1);
    EXPECT_EQ (host.getParameters()[0]->getName (10), "Mix");
}
} // namespace
