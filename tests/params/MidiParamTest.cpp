#include "params/MidiParam.h"
#include "params/HostStateLock.h"
#include "framework/MySharedData.h"
#include "ParamTestHost.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

using rondivo::test::FakeParamClock;
using rondivo::test::HostEar;
using rondivo::test::ParamTestHost;
using rondivo::test::pumpMessages;

namespace
{
/** A host's ear that also keeps every value it was told, in order. */
struct RecordingEar : HostEar
{
    using HostEar::HostEar;
    void parameterValueChanged (int i, float v) override { HostEar::parameterValueChanged (i, v); heard.push_back (v); }
    std::vector<float> heard;
};

juce::NormalisableRange<float> range (float a, float b) { return { a, b }; }

TEST (MidiParamTest, LinkedParametersShareOneValueAndEachHostHearsOnce)
{
    ParamTestHost host;
    auto* master = host.add (new MidiParam ("Cutoff", range (0.0f, 10.0f)));
    auto* copy = host.add (new MidiParam ("CutoffCopy", *master));
    HostEar masterEar (*master), copyEar (*copy);

    copy->setParamValue (3.0f);
    EXPECT_FLOAT_EQ (master->getPlainValue(), 3.0f);
    EXPECT_FLOAT_EQ (master->getValue(), copy->getValue());
    EXPECT_EQ (masterEar.valueMessages, 0); // hosts hear on a later turn of the message loop

    pumpMessages (30);
    EXPECT_EQ (masterEar.valueMessages, 1);
    EXPECT_EQ (copyEar.valueMessages, 1);
    EXPECT_FLOAT_EQ (masterEar.lastValue, 0.3f);

    EXPECT_EQ (copy->learnerId.toString(), "CutoffCopy");
    EXPECT_EQ (copy->getName (10), "Cutoff");
    EXPECT_EQ (copy->getParameterID(), "CutoffCopy");
}

TEST (MidiParamTest, CopyConstructorsTakeIdsNamesAndScope)
{
    MidiParam master ("Play Speed", range (0.0f, 1.0f));
    master.saveScope = 2;
    master.displayFormat = ":1";
    EXPECT_EQ (master.learnerId.toString(), "PlaySpeed");

    MidiParam namedCopy ("", master);
    EXPECT_EQ (namedCopy.learnerId.toString(), "PlaySpeed");
    EXPECT_EQ (namedCopy.saveScope, 2);
    EXPECT_EQ (namedCopy.displayFormat, ":1");

    MidiParam plainCopy (master);
    EXPECT_EQ (plainCopy.getParameterID(), "PlaySpeed");
    EXPECT_EQ (plainCopy.getName (10), "Play Speed");
    EXPECT_EQ (plainCopy.saveScope, 0);
    EXPECT_EQ (plainCopy.pvo.get(), master.pvo.get());
}

TEST (MidiParamTest, InvertedParameterMirrorsHostValue)
{
    MidiParam p ("Depth", range (0.0f, 10.0f));
    p.invertedFlag = true;
    p.pvo->value = 2.0f;

    EXPECT_FLOAT_EQ (p.getValue(), 0.8f);
    p.setValue (0.8f);
    EXPECT_FLOAT_EQ (p.getPlainValue(), 2.0f);

    p.setParamValue (7.0f);
    EXPECT_FLOAT_EQ (p.getPlainValue(), 7.0f);
    EXPECT_TRUE (p.isOrientationInverted());
}

TEST (MidiParamTest, UpdateValueAppliesCurrentRangeQuantiserAndIntegers)
{
    MidiParam beat ("Length", range (0.0f, 1.0f));
    beat.setQProps (QuantizeType::beat, range (0.0625f, 16.0f));
    beat.pvo->setBeatQuant (BeatQuantizations::straight);
    beat.setRange (1.0f, 4.0f);

    beat.updateValue (0.0f, false, 0.0);
    EXPECT_FLOAT_EQ (beat.getPlainValue(), 1.0f);
    beat.updateValue (1.0f, false, 0.0);
    EXPECT_FLOAT_EQ (beat.getPlainValue(), 4.0f);

    MidiParam whole ("Steps", range (0.0f, 10.0f));
    whole.pvo->integersOnly = true;
    whole.updateValue (0.29f, false, 0.0);
    EXPECT_FLOAT_EQ (whole.getPlainValue(), 2.0f);

    // Whole numbers set on a skewed travel keep their value: the trip through the normalised
    // value lands a hair below them, which must not cost a step.
    MidiParam skewed ("Hold", range (0.0f, 1.0f));
    skewed.pvo->integersOnly = true;
    skewed.setRange (1.0f, 200.0f);
    skewed.pvo->getActiveProps().fullRange.skew = 0.3f;
    for (float v : { 1.0f, 2.0f, 3.0f, 4.0f, 7.0f, 10.0f, 99.0f, 199.0f, 200.0f })
    {
        skewed.setParamValue (v);
        EXPECT_EQ (skewed.getPlainValue(), v);
    }
    skewed.setParamValue (3.7f);
    EXPECT_EQ (skewed.getPlainValue(), 3.0f);
}

TEST (MidiParamTest, AHostHearsBackOnlyAValueTheParameterKeepsOtherwise)
{
    // A host told of a value it set itself may take that report after a state it loads next, so
    // only a snap, a step or a limit is told; float rounding through the range is not.
    const juce::NormalisableRange<float> aroundCentre (-16.0f, 16.0f, 0.0f, 0.33f, true);
    struct Case
    {
        const char* what;
        juce::NormalisableRange<float> full;
        bool integersOnly;
        float narrowedEnd; // 0 keeps the full range
        float hostValue;
        bool told;
    };
    const Case cases[] = {
        { "skewed around its centre, near the centre", aroundCentre, false, 0.0f, 0.15819907f + 0.37f, false },
        { "skewed around its centre, far out", aroundCentre, false, 0.0f, 0.15819907f, false },
        { "skewed from its start", { 20.0f, 20000.0f, 0.0f, 0.25f }, false, 0.0f, 0.61f, false },
        { "linear", { 0.0f, 10.0f }, false, 0.0f, 0.37f, false },
        { "a whole-number step", { 0.0f, 8.0f }, true, 0.0f, 0.33f, true },
        { "a button", { 0.0f, 1.0f }, true, 0.0f, 0.3f, true },
        { "beyond a narrowed range", { 0.0f, 10.0f }, false, 5.0f, 0.8f, true },
    };
    for (const auto& c : cases)
    {
        ParamTestHost host;
        auto* p = host.add (new MidiParam ("Control", c.full));
        p->pvo->integersOnly = c.integersOnly;
        if (c.narrowedEnd > 0.0f)
            p->setRange (c.full.start, c.narrowedEnd);
        pumpMessages (30);

        HostEar ear (*p);
        p->setValue (c.hostValue);
        pumpMessages (30);
        EXPECT_EQ (ear.valueMessages, c.told ? 1 : 0) << c.what;
        if (c.told)
            EXPECT_FLOAT_EQ (ear.lastValue, p->getValue()) << c.what;
        else
            EXPECT_NEAR (p->getValue(), c.hostValue, 1.0e-3f) << c.what;
    }
}

/** What the owning unit does around a state its host hands over, as InternalPlugin::applyStateNow
    does it: the parameter moves to `loaded` inside the load, and the load tells the host. */
void loadAsAUnitDoes (MidiParam& p, float loaded)
{
    const juce::ScopedLock loading (hostStateLock());
    hostStateLoadBegins (p);
    p.updateValue (loaded, true, 0.0);
    tellHostLoadedValue (p);
}

/** The hosts a unit's block can find (see followHostTransport): a VST3 host with its transport
    standing hands a report back outside its blocks; every VST3 host re-reads the values as a load
    ends; an LV2 host does neither. */
enum class Host { vst3Standing, vst3Rolling, lv2 };

/** Tells the parameters which host runs them, as a unit's block does. */
void hostIs (Host host)
{
    struct Transport : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (rolling);
            return info;
        }
        bool rolling = false;
    } transport;
    transport.rolling = host == Host::vst3Rolling;

    juce::AudioProcessor::setTypeOfNextNewPlugin (host == Host::lv2 ? juce::AudioProcessor::wrapperType_LV2
                                                                    : juce::AudioProcessor::wrapperType_VST3);
    ParamTestHost unit;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    unit.setPlayHead (&transport);
    followHostTransport (unit);
}

/** Pumps the message loop while the parameters' clock stands, until `heard` has reached `count`
    (a loaded machine comes round late; the cap only ends a failing run) and a while more, in
    which nothing further may come. */
void letDueReportsRun (const std::function<size_t()>& heard = {}, size_t count = 0)
{
    if (heard)
        rondivo::test::pumpUntil ([&] { return heard() >= count; }, 10000);
    pumpMessages (80);
}

TEST (MidiParamTest, AReportTheHostHandsBackAfterALoadIsDroppedOnceAndNothingIsToldAgain)
{
    // A host passes a reported value back as a set (its controller's edit reaching the
    // processor); one that crossed a state load would overwrite the loaded value. A host that
    // sets that value itself hands it over again with its block, and that one is taken. A set the
    // unit takes within two seconds of a load, from a host that re-reads the values as its load
    // ends, is told back once the host has left it standing: the host may have taken the loaded
    // value for its own meanwhile. Later ones the host knows already.
    FakeParamClock clock;
    constexpr juce::uint32 pastTheEchoAfterALoadMs = MidiParam::hostLoadEchoWindowMs + 1;
    struct Case
    {
        const char* what;
        Host host;
        bool loadBetween;
        juce::uint32 laterMs;
        std::vector<float> sets;
        float expected;
        int toldAfterTheLoad;
    };
    const Case cases[] = {
        { "the report handed back after a load", Host::vst3Standing, true, 10, { 0.0f }, 1.0f, 0 },
        { "the same value set again, as the host's block hands it over", Host::vst3Standing, true, 10, { 0.0f, 0.0f }, 0.0f, 1 },
        { "the same value without a load between", Host::vst3Standing, false, 10, { 0.0f }, 0.0f, 0 },
        { "another value after the load", Host::vst3Standing, true, 10, { 0.3f }, 0.0f, 1 },
        { "the same value after the report's answer window", Host::vst3Standing, true, MidiParam::reportAnswerWindowMs + 1, { 0.0f }, 0.0f, 1 },
        { "the same value long after the load", Host::vst3Standing, true, pastTheEchoAfterALoadMs, { 0.0f }, 0.0f, 0 },
        { "the same value from a host that hands no report back", Host::vst3Rolling, true, 10, { 0.0f }, 0.0f, 1 },
        { "the same value from a host that does not re-read after its loads", Host::lv2, true, 10, { 0.0f }, 0.0f, 0 },
    };
    for (const auto& c : cases)
    {
        ParamTestHost host;
        auto* button = host.add (new MidiParam ("Button", range (0.0f, 1.0f)));
        button->pvo->integersOnly = true;
        hostIs (c.host);
        pumpMessages (30);
        HostEar ear (*button);

        button->setValue (0.3f);   // kept as 0: reported
        pumpMessages (30);
        ASSERT_EQ (ear.valueMessages, 1) << c.what;
        ASSERT_FLOAT_EQ (ear.lastValue, 0.0f) << c.what;

        // The unit moves on to 1: by a state load, or by a move of its own.
        int toldBefore = ear.valueMessages;
        if (c.loadBetween)
        {
            loadAsAUnitDoes (*button, 1.0f);
            EXPECT_EQ (ear.valueMessages, toldBefore + 1) << c.what << ": the load tells the host";
            toldBefore = ear.valueMessages;
        }
        else
        {
            button->updateValue (1.0f, false, 0.0);
        }
        clock.advance (c.laterMs);
        for (float v : c.sets)
            button->setValue (v);
        EXPECT_FLOAT_EQ (button->getValue(), c.expected) << c.what;

        // A set kept as made is not told while the host may still be setting; once it has left the
        // value alone, it is. (A snapped one is told at once.)
        letDueReportsRun();
        if (c.loadBetween && c.expected == c.sets.back())
            EXPECT_EQ (ear.valueMessages, toldBefore) << c.what << ": told before the host had left the value alone";
        clock.advance (MidiParam::hostEchoSettleMs);
        letDueReportsRun ([&] { return (size_t) (ear.valueMessages - toldBefore); }, (size_t) c.toldAfterTheLoad);
        if (c.loadBetween)
            EXPECT_EQ (ear.valueMessages - toldBefore, c.toldAfterTheLoad) << c.what << ": told after the load";
        // A set the unit kept as made, the host knows; anything else it must have been told.
        if (c.expected != c.sets.back())
            EXPECT_FLOAT_EQ (ear.lastValue, button->getValue()) << c.what << ": the host was last told another value than the unit's";
    }
    hostIs (Host::vst3Standing);
}

/** The host's audio thread, standing in: runs what it is handed, one call at a time, and has
    told the parameters which host runs them, as a unit's block does there. */
class BlockThread
{
public:
    explicit BlockThread (Host host)
    {
        thread = std::thread ([this, host]
        {
            hostIs (host);
            std::unique_lock<std::mutex> lock (m);
            for (;;)
            {
                wake.wait (lock, [this] { return job != nullptr || stop; });
                if (job == nullptr)
                    return;
                job();
                job = nullptr;
                wake.notify_all();
            }
        });
    }

    ~BlockThread()
    {
        {
            const std::lock_guard<std::mutex> lock (m);
            stop = true;
        }
        wake.notify_all();
        thread.join();
    }

    /** Runs `f` there and returns once it has run. */
    void call (std::function<void()> f)
    {
        std::unique_lock<std::mutex> lock (m);
        job = std::move (f);
        wake.notify_all();
        wake.wait (lock, [this] { return job == nullptr; });
    }

private:
    std::mutex m;
    std::condition_variable wake;
    std::function<void()> job;
    bool stop = false;
    std::thread thread;
};

TEST (MidiParamTest, ASetNearALoadIsToldBackOnlyWhenTheHostLeavesItStanding)
{
    // A host that re-reads the values as its load ends may have taken the loaded value over a set
    // it made meanwhile, which reaches the unit afterwards: with a block, near the load; or
    // through its controller, once its blocks have handed the loaded value over in the set's place,
    // or late, the first to come that way while no block has moved the parameter since the load. That set is told back once the host has left the parameter alone, so that
    // both end on it. A host playing automation goes on setting, and holds its own values:
    // nothing is told, as nothing is to one that does not re-read. Steps of the parameters'
    // clock (ms after the load), and the host's sets then, with a block or through its controller.
    FakeParamClock clock;
    struct Set { juce::uint32 atMs; float value; bool throughController = false; };
    auto lane = [] (juce::uint32 fromMs, juce::uint32 untilMs)
    {
        std::vector<Set> sets;
        for (juce::uint32 t = fromMs; t < untilMs; t += 10)
            sets.push_back ({ t, 0.1f + 0.8f * (float) ((t / 10) % 17) / 17.0f });
        return sets;
    };
    // A button's lane: every block hands over a step that stands longer than a set left alone
    // must before it is told back.
    auto steps = [] (juce::uint32 fromMs, juce::uint32 untilMs)
    {
        std::vector<Set> sets;
        for (juce::uint32 t = fromMs; t < untilMs; t += 10)
            sets.push_back ({ t, (float) ((t / (MidiParam::hostEchoSettleMs + 100)) % 2) });
        return sets;
    };
    auto withLast = [] (std::vector<Set> sets, Set last)
    {
        sets.push_back (last);
        return sets;
    };
    struct Case
    {
        const char* what;
        Host host;
        std::vector<Set> sets;
        bool loadAgainAfterwards, unitMovesAfterwards;
        std::vector<float> told;
    };
    const auto window = MidiParam::hostLoadEchoWindowMs;
    const float loaded = 0.9f;
    const Case cases[] = {
        { "one set the host leaves standing", Host::vst3Standing, { { 10, 0.3f } }, false, false, { 0.3f } },
        { "one set from a host whose transport rolls", Host::vst3Rolling, { { 10, 0.3f } }, false, false, { 0.3f } },
        { "a set the host repeats through its controller", Host::vst3Standing, { { 10, 0.3f }, { 15, 0.3f, true } }, false, false, { 0.3f } },
        { "automation playing on through the window", Host::vst3Rolling, lane (10, window + 500), false, false, {} },
        { "automation playing on through the window, transport standing", Host::vst3Standing, lane (10, window + 500), false, false, {} },
        { "automation that stops inside the window", Host::vst3Rolling, lane (10, 600), false, false, { lane (10, 600).back().value } },
        { "a button's lane whose steps stand longer than a set left alone", Host::vst3Rolling, steps (10, window + 500), false, false, {} },
        { "one set after the window", Host::vst3Standing, { { window + 10, 0.3f } }, false, false, {} },
        { "the last set of a lane repeated after the window", Host::vst3Rolling, { { window - 100, 0.3f }, { window + 10, 0.3f } }, false, false, {} },
        { "one set from a host that does not re-read", Host::lv2, { { 10, 0.3f } }, false, false, {} },
        { "automation from a host that does not re-read", Host::lv2, lane (10, 600), false, false, {} },
        { "a set the next load overtakes", Host::vst3Standing, { { 10, 0.3f } }, true, false, { loaded } },
        { "a set the unit moves on from", Host::vst3Standing, { { 10, 0.3f } }, false, true, { 0.7f } },
        { "a late set through the controller, after a block handed the loaded value over",
          Host::vst3Standing, { { 20, loaded }, { window + 500, 0.3f, true } }, false, false, { 0.3f } },
        { "a late set through the controller, no block having moved the parameter since the load",
          Host::vst3Standing, { { window + 500, 0.3f, true } }, false, false, { 0.3f } },
        { "a set through the controller, no block having moved it, later than a set may cross",
          Host::vst3Standing, { { MidiParam::hostLateCrossingMs + 10, 0.3f, true } }, false, false, {} },
        { "automation through the blocks whose last value the controller passes on first",
          Host::vst3Standing, withLast (lane (10, window + 500), { window + 505, 0.35f, true }), false, false, {} },
        { "a late set through the controller, a block having handed over the host's own set since",
          Host::vst3Standing, { { 20, loaded }, { window + 100, 0.5f }, { window + 500, 0.3f, true } }, false, false, {} },
        { "a late set through the controller that the host follows with another",
          Host::vst3Standing, { { 20, loaded }, { window + 500, 0.3f, true }, { window + 510, 0.6f, true } }, false, false, {} },
    };
    for (const auto& c : cases)
    {
        ParamTestHost host;
        auto* p = host.add (new MidiParam ("Fader", range (0.0f, 1.0f)));
        BlockThread blocks (c.host);
        pumpMessages (30);

        RecordingEar ear (*p);

        loadAsAUnitDoes (*p, loaded);
        ear.heard.clear();
        juce::uint32 elapsed = 0;
        for (const auto& set : c.sets)
        {
            // Over a long pause the message thread comes round as often as anything falls due.
            while (elapsed + MidiParam::hostEchoSettleMs < set.atMs)
            {
                clock.advance (MidiParam::hostEchoSettleMs);
                elapsed += MidiParam::hostEchoSettleMs;
                letDueReportsRun();
            }
            clock.advance (set.atMs - elapsed);
            elapsed = set.atMs;
            if (set.throughController)
                p->setValue (set.value);
            else
                blocks.call ([&] { p->setValue (set.value); });
            // And now and then while the host sets.
            if (set.atMs % 100 == 0)
                letDueReportsRun();
        }
        if (c.loadAgainAfterwards)
            loadAsAUnitDoes (*p, loaded);
        if (c.unitMovesAfterwards)
            p->updateValue (0.7f, true, 0.0);
        letDueReportsRun();
        clock.advance (MidiParam::hostEchoSettleMs);
        letDueReportsRun ([&] { return ear.heard.size(); }, c.told.size());
        clock.advance (MidiParam::hostLoadEchoWindowMs);
        letDueReportsRun();
        EXPECT_EQ (ear.heard, c.told) << c.what;
    }
    hostIs (Host::vst3Standing);
}

TEST (MidiParamTest, AHostsSetIsJudgedByWhatItKeptNotByASetLandingMeanwhile)
{
    // A VST3 host with its transport standing sets a parameter from two threads: its blocks, and
    // its controller passing the same lane on. One set may land while the other is being taken;
    // what the parameter then reads is the other's value, which the host made itself. Only a set
    // the parameter kept otherwise (snapped or limited) is told back, and then with the value the
    // unit holds.
    struct Case
    {
        const char* what;
        bool button, outerFromBlock;
        float from, outer, inner;
        std::vector<float> told;
    };
    const Case cases[] = {
        { "a controller set with a block's landing while it is taken", false, false, 0.0f, 0.3f, 0.6f, {} },
        { "a block's set with a controller set landing while it is taken", false, true, 0.0f, 0.3f, 0.6f, {} },
        { "a button's snapped controller set with a block's landing", true, false, 1.0f, 0.3f, 1.0f, { 1.0f } },
    };
    for (const auto& c : cases)
    {
        ParamTestHost host;
        auto* p = host.add (new MidiParam ("Fader", range (0.0f, 1.0f)));
        p->pvo->integersOnly = c.button;
        p->updateValue (c.from, false, 0.0);
        BlockThread blocks (Host::vst3Standing);
        pumpMessages (30);
        RecordingEar ear (*p);

        // The unit's immediate reaction to the outer set's change is where the inner set lands:
        // after the outer set has stored its value, before it has judged what it kept.
        struct LandMeanwhile : juce::AudioProcessorParameter::Listener
        {
            std::function<void()> inner;
            int landed = 0;
            void parameterValueChanged (int, float) override
            {
                if (auto land = std::exchange (inner, nullptr))
                {
                    land();
                    ++landed;
                }
            }
            void parameterGestureChanged (int, bool) override {}
        } reaction;
        if (c.outerFromBlock)
            reaction.inner = [&] { std::thread controller ([&] { p->setValue (c.inner); }); controller.join(); };
        else
            reaction.inner = [&] { blocks.call ([&] { p->setValue (c.inner); }); };
        p->setChangeReactor (&reaction);

        if (c.outerFromBlock)
            blocks.call ([&] { p->setValue (c.outer); });
        else
            p->setValue (c.outer);
        p->setChangeReactor (nullptr);

        ASSERT_EQ (reaction.landed, 1) << c.what;
        EXPECT_FLOAT_EQ (p->getValue(), c.inner) << c.what << ": the later set is the one kept";
        letDueReportsRun ([&] { return ear.heard.size(); }, c.told.size());
        EXPECT_EQ (ear.heard, c.told) << c.what;
    }
    hostIs (Host::vst3Standing);
}

TEST (MidiParamTest, ALoadTellsItsValueOnceAndOnlyALaterChangeIsToldAfterIt)
{
    // Whatever the load asked to tell, the load told; told again after it, the loaded value would
    // reach a host after a set it made right after the load, and undo that set.
    struct Case
    {
        const char* what;
        bool changeAfter;
        std::vector<float> heard;
    };
    const Case cases[] = {
        { "nothing after the load", false, { 0.25f } },
        { "a change after the load", true, { 0.25f, 0.75f } },
    };
    for (const auto& c : cases)
    {
        ParamTestHost host;
        auto* p = host.add (new MidiParam ("Fader", range (0.0f, 1.0f)));
        hostIs (Host::vst3Standing);
        pumpMessages (30);

        RecordingEar ear (*p);

        // The host loads on a thread of its own while the unit's message thread turns: a report
        // asked for inside the load waits for it to end, and is then let go, as the load told it.
        std::atomic<bool> inside { false }, done { false };
        std::thread loader ([&]
        {
            const juce::ScopedLock loading (hostStateLock());
            hostStateLoadBegins (*p);
            p->updateValue (0.6f, true, 0.0);
            inside = true;
            // The message thread comes round meanwhile and finds the load under way.
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
            p->updateValue (0.25f, true, 0.0);
            tellHostLoadedValue (*p);
            done = true;
        });
        while (! inside.load())
            std::this_thread::yield();
        EXPECT_TRUE (rondivo::test::pumpUntil ([&] { return done.load(); })) << c.what;
        loader.join();
        if (c.changeAfter)
            p->updateValue (0.75f, true, 0.0);
        pumpMessages (50);
        EXPECT_EQ (ear.heard, c.heard) << c.what;
    }
}

TEST (MidiParamTest, NonFiniteInputChangesNothing)
{
    MidiParam p ("Gain", range (0.0f, 1.0f));
    p.setParamValue (0.4f);

    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity() })
    {
        p.setValue (bad);
        p.updateValue (bad, true, 0.0);
        p.setParamValue (bad);
        p.setMod (bad);
        p.endMod (false);
        p.setRange (bad, 1.0f);
        EXPECT_FLOAT_EQ (p.getPlainValue(), 0.4f);
    }
}

TEST (MidiParamTest, TextConversions)
{
    MidiParam freq ("Freq", range (20.0f, 20000.0f));
    struct Case
    {
        const char* text;
        float plain;
    };
    const Case cases[] = { { "250 Hz", 250.0f }, { "  1000", 1000.0f }, { "abc", 20.0f }, { "", 20.0f } };
    for (const auto& c : cases)
        EXPECT_NEAR (freq.getValueForText (c.text), (c.plain - 20.0f) / 19980.0f, 1.0e-6f) << c.text;

    EXPECT_EQ (freq.getText (0.0f, 4), "20");
    MidiParam small ("Small", range (0.0f, 1.0f));
    EXPECT_EQ (small.getText (0.3f, 2), "0.3");
    small.setParamValue (0.3f);
    EXPECT_EQ (small.getCurrentValueAsText(), "0.30");

    MidiParam fb ("Feedback", range (0.0f, 1.0f));
    EXPECT_EQ (fb.getName (5), "Feedback");
    fb.setName ("");
    EXPECT_EQ (fb.getName (5), "none");
}

TEST (MidiParamTest, DefaultAndBooleanFollowTheSetInForce)
{
    MidiParam p ("Rate", range (0.0f, 1.0f));
    p.pvo->unquantisedProps.defaultValue = 0.25f;
    p.pvo->beatProps.defaultValue = 0.75f;
    p.pvo->pitchProps.defaultValue = 0.5f;
    EXPECT_FLOAT_EQ (p.getNormalisedDefault(), 0.25f);
    EXPECT_FLOAT_EQ (p.getDefaultValue(), 0.25f);
    p.pvo->setBeatQuant (BeatQuantizations::straight);
    EXPECT_FLOAT_EQ (p.getNormalisedDefault(), 0.75f);
    p.pvo->setPitchQuant (MusicalScales::major);
    EXPECT_FLOAT_EQ (p.getNormalisedDefault(), 0.5f);

    MidiParam sw ("Switch", range (0.0f, 1.0f));
    EXPECT_FALSE (sw.isBoolean());
    sw.pvo->integersOnly = true;
    EXPECT_TRUE (sw.isBoolean());
}

TEST (MidiParamTest, TheHostIsToldTheDefaultAResetLandsOn)
{
    // Defaults stored between a control's steps: the host is told the step a reset lands on.
    struct Case
    {
        const char* what;
        std::function<void (MidiParam&)> build;
        float storedDefault, landsOn;
    };
    const Case cases[] {
        { "whole numbers 1..16", [] (MidiParam& p) { p.setRange (1.0f, 16.0f); p.pvo->integersOnly = true; }, 0.5f, 8.0f },
        { "straight beats", [] (MidiParam& p) {
              p.setQProps (QuantizeType::beat, range (0.0625f, 1.0f));
              p.pvo->setBeatQuant (BeatQuantizations::straight); }, 0.15f, 0.25f },
        { "chromatic semitones", [] (MidiParam& p) {
              p.setQProps (QuantizeType::pitch, range (-12.0f, 12.0f));
              p.pvo->setPitchQuant (MusicalScales::chromatic); }, 0.52f, 0.0f },
        { "steps of 0.5", [] (MidiParam& p) {
              p.setQProps (QuantizeType::unquantised, juce::NormalisableRange<float> (0.0f, 10.0f, 0.5f)); }, 0.33f, 3.5f },
        { "unquantised", [] (MidiParam& p) { p.setRange (0.0f, 10.0f); }, 0.3f, 3.0f },
    };

    for (const auto& c : cases)
    {
        MidiParam p ("Control", range (0.0f, 1.0f));
        c.build (p);
        p.pvo->getActiveProps().defaultValue = c.storedDefault;
        const auto& full = p.getNormalisableRange();
        EXPECT_NEAR (full.convertFrom0to1 (p.getDefaultValue()), c.landsOn, 1.0e-4f) << c.what;

        // Every way back lands there: the host's reset, a knob's (the stored default) and a scene's.
        p.updateValue (0.95f, false, 0.0);
        p.setValue (p.getDefaultValue());
        EXPECT_NEAR (p.getPlainValue(), c.landsOn, 1.0e-4f) << c.what << ": host reset";
        EXPECT_NEAR (p.getValue(), p.getDefaultValue(), 1.0e-6f) << c.what;
        p.updateValue (0.95f, false, 0.0);
        p.updateValue (p.getNormalisedDefault(), true, 0.0);
        EXPECT_NEAR (p.getPlainValue(), c.landsOn, 1.0e-4f) << c.what << ": knob";
        p.updateValue (0.95f, false, 0.0);
        p.loadScene (juce::ValueTree ("scene"));
        EXPECT_NEAR (p.getPlainValue(), c.landsOn, 1.0e-4f) << c.what << ": scene without the record";
    }
}

TEST (MidiParamTest, ModulationParksTheBaseAndRampsTheOffset)
{
    juce::SharedResourcePointer<MySharedData> shared;
    shared->setSampleRateAndBlockSize (48000.0, 512);
    MidiParam p ("Cutoff", range (0.0f, 1.0f));
    p.setParamValue (0.2f);
    p.modDepth = 0.5f;

    p.setMod (0.4f);
    EXPECT_FLOAT_EQ (p.getPlainValue(), 0.4f);
    EXPECT_FLOAT_EQ (p.getValue(), 0.2f);

    p.setMod (0.8f); // 0.2 -> 0.4 over 50 ms = 2400 samples
    EXPECT_FLOAT_EQ (p.getPlainValue(), 0.4f);
    p.advanceModulation (1200);
    EXPECT_NEAR (p.getPlainValue(), 0.5f, 1.0e-4f);
    p.advanceModulation (1200);
    EXPECT_NEAR (p.getPlainValue(), 0.6f, 1.0e-4f);

    // A user change while modulated moves the base only.
    p.updateValue (0.3f, false, 0.0);
    EXPECT_FLOAT_EQ (p.getValue(), 0.3f);

    p.endMod (false);
    EXPECT_FLOAT_EQ (p.getPlainValue(), 0.3f);
    EXPECT_FALSE (p.isModulating());

    p.setMod (-0.3f);
    EXPECT_FLOAT_EQ (p.getPlainValue(), 0.3f);
    p.endMod (true);
    p.advanceModulation (64);
    EXPECT_FALSE (p.isModulating());
    shared->setSampleRateAndBlockSize (MySharedData::defaultSampleRate, MySharedData::defaultBlockSize);
}

TEST (MidiParamTest, ModulationOfAnInvertedParameterKeepsItsPlace)
{
    MidiParam p ("Mix", range (0.0f, 1.0f));
    p.invertedFlag = true;
    p.pvo->value = 0.2f;

    p.setMod (0.0f);
    EXPECT_FLOAT_EQ (p.getPlainValue(), 0.2f);
    EXPECT_FLOAT_EQ (p.getValue(), 0.8f);
    p.endMod (false);
    EXPECT_FLOAT_EQ (p.getPlainValue(), 0.2f);
}

TEST (MidiParamTest, SetRangeWidensTheInitialRangeThenNarrows)
{
    MidiParam p ("Pan", range (0.0f, 1.0f));
    p.setRange (-10.0f, 10.0f);
    EXPECT_EQ (p.pvo->getFullRange().getRange(), juce::Range<float> (-10.0f, 10.0f));
    EXPECT_EQ (p.pvo->getCurrentRange().getRange(), juce::Range<float> (-10.0f, 10.0f));

    p.setParamValue (8.0f);
    p.setRange (-5.0f, 5.0f);
    EXPECT_EQ (p.pvo->getFullRange().getRange(), juce::Range<float> (-10.0f, 10.0f));
    EXPECT_EQ (p.pvo->getCurrentRange().getRange(), juce::Range<float> (-5.0f, 5.0f));
    EXPECT_FLOAT_EQ (p.getPlainValue(), 5.0f);

    p.setRange (3.0f, 3.0f);
    EXPECT_EQ (p.pvo->getCurrentRange().getRange(), juce::Range<float> (-5.0f, 5.0f));
}

TEST (MidiParamTest, ButtonModesShapeMidiValues)
{
    MidiParam toggle ("Play", range (0.0f, 1.0f));
    toggle.buttonMode = 1;
    for (auto [in, expected] : { std::pair { 1.0f, 1.0f }, { 0.0f, 1.0f }, { 1.0f, 0.0f } })
    {
        toggle.onMidiMatched (in, 0.0);
        EXPECT_FLOAT_EQ (toggle.getPlainValue(), expected);
    }

    MidiParam plain ("Level", range (0.0f, 1.0f));
    plain.onMidiMatched (0.5f, 0.0);
    EXPECT_FLOAT_EQ (plain.getPlainValue(), 0.5f);
    EXPECT_FALSE ((bool) plain.pvo->gesture.getValue());
}

TEST (MidiParamTest, UnitsSetterRefusesMeasWithoutBeatSet)
{
    MidiParam p ("Time", range (0.0f, 1.0f));
    p.setUnits ("meas");
    EXPECT_EQ (p.getLabel(), "");
    p.setUnits ("ms");
    EXPECT_EQ (p.getLabel(), "ms");
    p.setQProps (QuantizeType::beat, range (0.0625f, 4.0f));
    p.setUnits ("meas");
    EXPECT_EQ (p.getLabel(), "meas");
}

TEST (MidiParamTest, GesturesGoToTheHostAtOnceByDefault)
{
    ParamTestHost host;
    auto* p = host.add (new MidiParam ("Level", range (0.0f, 1.0f)));
    HostEar ear (*p);

    p->startGesture();
    p->startGesture();
    EXPECT_EQ (ear.gestureStarts, 1);
    EXPECT_TRUE (p->isEnabled());
    p->setEnabled (false);
    EXPECT_TRUE (p->isEnabled()); // usable while under a gesture
    p->endGesture();
    p->endGesture();
    EXPECT_EQ (ear.gestureEnds, 1);
    EXPECT_FALSE (p->isEnabled());
}

TEST (MidiParamTest, SyncAutomationHostsCloseGesturesAfterAQuietSpell)
{
    FakeParamClock clock;
    DawSupportsSyncAutomation = true;
    ParamTestHost host;
    auto* p = host.add (new MidiParam ("Level", range (0.0f, 1.0f)));
    HostEar ear (*p);

    for (float v : { 0.1f, 0.2f, 0.3f })
    {
        p->onMidiMatched (v, 0.0);
        clock.advance (30);
    }
    EXPECT_EQ (ear.gestureStarts, 0); // the host hears of it on the message thread

    pumpMessages (30);
    EXPECT_EQ (ear.gestureStarts, 0); // the gesture flag is false again when the call runs...
    EXPECT_TRUE (p->isTimerRunning()); // ...so the close-down timer runs

    clock.advance (9);
    p->timerCallback(); // 39 ms after the last update
    EXPECT_EQ (ear.gestureEnds, 0);

    clock.advance (61);
    p->timerCallback(); // 100 ms after the last update
    EXPECT_EQ (ear.gestureEnds, 1);
    EXPECT_FALSE (p->isTimerRunning());

    p->startGesture();
    pumpMessages (30);
    EXPECT_EQ (ear.gestureStarts, 1);
    p->endGesture();
    DawSupportsSyncAutomation = false;
}

TEST (MidiParamTest, ParameterDeletedWithNotificationsPendingIsSkipped)
{
    // Listens without ever leaving: the parameter it hears may be gone.
    struct Ear : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override { ++calls; }
        void parameterGestureChanged (int, bool) override { ++calls; }
        int calls = 0;
    };

    for (bool syncAutomation : { false, true })
    {
        DawSupportsSyncAutomation = syncAutomation;
        Ear keptEar, goneEar;
        auto keptHost = std::make_unique<ParamTestHost>();
        auto goneHost = std::make_unique<ParamTestHost>();
        auto* kept = keptHost->add (new MidiParam ("Kept", range (0.0f, 1.0f)));
        auto* gone = goneHost->add (new MidiParam ("Gone", range (0.0f, 1.0f)));
        kept->addListener (&keptEar);
        gone->addListener (&goneEar);
        for (auto* p : { kept, gone })
        {
            p->onMidiMatched (0.5f, 0.0); // queues a host notification and a gesture call
            p->setEnabled (false);
        }
        const int keptBefore = keptEar.calls, goneBefore = goneEar.calls;
        goneHost.reset();                 // deletes one parameter with both still queued
        pumpMessages (30);

        EXPECT_GT (keptEar.calls, keptBefore) << syncAutomation;  // what was queued does arrive...
        EXPECT_EQ (goneEar.calls, goneBefore) << syncAutomation;  // ...but not for a deleted parameter
        kept->removeListener (&keptEar);
    }
    DawSupportsSyncAutomation = false;
}

TEST (MidiParamTest, ParamStateValueFollowsUpdates)
{
    MidiParam p ("Level", range (0.0f, 10.0f));
    p.setParamValue (5.0f);
    EXPECT_DOUBLE_EQ ((double) p.getParamState().getProperty ("value"), 0.5);

    std::thread worker ([&p] { p.updateValue (0.8f, false, 0.0); });
    worker.join();
    EXPECT_DOUBLE_EQ ((double) p.getParamState().getProperty ("value"), 0.5);
    pumpMessages (30);
    EXPECT_NEAR ((double) p.getParamState().getProperty ("value"), 0.8, 1.0e-6);
}
} // namespace
