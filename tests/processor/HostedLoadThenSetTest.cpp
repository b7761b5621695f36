// The built VST3 plug-in through JUCE's hosting, with a host's audio thread running blocks at
// real-time pace: what a host sets right after a state load is what the plug-in keeps, and after
// a load returns the plug-in tells its host nothing the load has not already told, unless a later
// change caused it. A host playing automation right after a load, the LV2 plug-in's too, hears
// nothing of its own sets back.

#include "BuiltPaths.h"
#include "params/MidiParam.h"
#include "support/HostBlob.h"
#include "support/Lv2Bundles.h"
#include "support/TestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#ifdef RONDIVO_PLUGIN_VST3

using rondivo::test::ownParameters;

namespace
{
constexpr int hostBlock = 512;
constexpr double hostRate = 48000.0;

/** The host's play head: the transport rolling or standing, moving with the blocks. */
class HostPlayHead : public juce::AudioPlayHead
{
public:
    explicit HostPlayHead (bool rollingIn) : rolling (rollingIn) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (rolling);
        info.setBpm (120.0);
        info.setTimeSignature (TimeSignature { 4, 4 });
        const auto samples = position.load();
        info.setTimeInSamples (samples);
        info.setTimeInSeconds ((double) samples / hostRate);
        info.setPpqPosition ((double) samples / hostRate * 2.0);
        return info;
    }

    const bool rolling;
    std::atomic<juce::int64> position { 0 };
};

/** The host's own sets on the thread that makes them: what its parameters' listeners hear then is
    not a report of the plug-in's. */
thread_local bool hostIsSetting = false;

/** The host's audio thread: one block of every instance each 512 samples at 48 kHz, paced to
    the clock as a sound card would pace it, while the test's thread is the host's message thread.
    `beforeEachBlock`, when given, runs first in every round of blocks, as a host plays its
    automation, and `afterEachBlock` once the round's blocks have run. */
class HostAudioThread
{
public:
    HostAudioThread (std::vector<juce::AudioPluginInstance*> pluginsIn, HostPlayHead& headIn,
                     std::function<void()> beforeEachBlockIn = {}, std::function<void()> afterEachBlockIn = {})
        : plugins (std::move (pluginsIn)), head (headIn), beforeEachBlock (std::move (beforeEachBlockIn)),
          afterEachBlock (std::move (afterEachBlockIn))
    {
        thread = std::thread ([this] { run(); });
    }

    ~HostAudioThread()
    {
        stop = true;
        thread.join();
    }

    /** Waits, without running the message loop, until `count` more blocks have run. */
    void waitForBlocks (int count) const
    {
        const int target = blocksRun.load() + count;
        while (blocksRun.load() < target)
            std::this_thread::yield();
    }

private:
    void run()
    {
        int channels = 0;
        for (auto* p : plugins)
            channels = juce::jmax (channels, p->getTotalNumInputChannels(), p->getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, hostBlock);
        juce::MidiBuffer midi;
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration> (
            std::chrono::duration<double> (hostBlock / hostRate));
        auto next = std::chrono::steady_clock::now();
        while (! stop.load())
        {
            if (beforeEachBlock)
            {
                const juce::ScopedValueSetter<bool> setting (hostIsSetting, true);
                beforeEachBlock();
            }
            for (auto* p : plugins)
            {
                buffer.clear();
                midi.clear();
                p->processBlock (buffer, midi);
            }
            if (afterEachBlock)
                afterEachBlock();
            if (head.rolling)
                head.position += hostBlock;
            ++blocksRun;
            next += period;
            std::this_thread::sleep_until (next);
        }
    }

    std::vector<juce::AudioPluginInstance*> plugins;
    HostPlayHead& head;
    std::function<void()> beforeEachBlock, afterEachBlock;
    std::atomic<bool> stop { false };
    std::atomic<int> blocksRun { 0 };
    std::thread thread;
};

/** The plug-in's own record of each parameter, as its saved state holds it: the value the unit
    keeps, whatever the host believes. */
std::map<juce::String, double> savedValues (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock blob;
    plugin.getStateInformation (blob);
    std::map<juce::String, double> result;
    auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock bytes;
    if (component == nullptr || ! bytes.fromBase64Encoding (component->getAllSubText().trim()))
        return result;
    const auto tree = juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
    for (auto* p : plugin.getParameters())
    {
        const auto id = p->getName (32).retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_");
        std::function<void (const juce::ValueTree&)> find = [&] (const juce::ValueTree& node)
        {
            for (const auto& child : node)
            {
                if (child.getType().toString() == id && child.hasProperty ("value"))
                    result.emplace (p->getName (32), (double) child.getProperty ("value"));
                find (child);
            }
        };
        find (tree);
    }
    return result;
}

/** What a host sets right after the load. */
enum class Target
{
    /** Values the plug-in had reported before the load: those of the state loaded before, and on
        the buttons also the value a set snapped them to. */
    reportedBefore,
    /** Values other than the loaded ones, set just as the previous round left them. */
    other
};

class HostedLoadThenSet : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format = rondivo::test::findBuiltPlugin (false, found);
        ASSERT_NE (format, nullptr);
        ASSERT_FALSE (found.isEmpty());
        description = *found[0];
    }

    bool rolling() const { return GetParam(); }

    /** An instance prepared at 48 kHz on the host's play head; it runs no block until an audio
        thread takes it. */
    std::unique_ptr<juce::AudioPluginInstance> prepared()
    {
        juce::String error;
        auto made = format->createInstanceFromDescription (description, hostRate, hostBlock, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        if (made != nullptr)
        {
            made->setPlayHead (&head);
            made->prepareToPlay (hostRate, hostBlock);
        }
        return made;
    }

    static bool isButton (juce::AudioProcessorParameter& p) { return p.getName (32).startsWith ("Play"); }

    /** Sets every parameter, lets the sets reach the plug-in (through the host's controller, or
        with the blocks `audio` runs: a loaded machine runs those late) and its answers the host,
        and returns the state saved then. */
    static juce::MemoryBlock stateWith (juce::AudioPluginInstance& plugin, const HostAudioThread& audio, float button, float other)
    {
        for (auto* p : ownParameters (plugin))
            p->setValueNotifyingHost (isButton (*p) ? button : other);
        audio.waitForBlocks (2);
        rondivo::test::pumpMessages (150);
        juce::MemoryBlock blob;
        plugin.getStateInformation (blob);
        return blob;
    }

    void expectSetsAfterALoadWin (Target target);

    /** The last of the host's parameters that is not a button: a set can give it any value. */
    int lastValueParameter() const
    {
        int index = rig.params.size() - 1;
        while (index > 0 && isButton (*rig.params[index]))
            --index;
        return index;
    }

    /** Whether the host's value of parameter `index` and what the plug-in's saved state keeps of
        it (read back by the fresh instance) agree; both are left in the arguments. */
    bool hostAndPlugInAgree (int index, float& hostValue, float& kept)
    {
        hostValue = rig.params[index]->getValue();
        juce::MemoryBlock blob;
        rig.plugin->getStateInformation (blob);
        rig.fresh->setStateInformation (blob.getData(), (int) blob.getSize());
        kept = rig.freshParams[index]->getValue();
        return std::abs (hostValue - kept) <= 1.0e-4f;
    }

    /** What the load-and-set races run on: an instance the host loads and sets, a fresh one that
        reads the first's saved state back, both run by the host's audio thread, and two states
        (made on the first) to load in turn. */
    struct Rig
    {
        std::unique_ptr<juce::AudioPluginInstance> plugin, fresh;
        std::unique_ptr<HostAudioThread> audio;   // stops before the instances go
        juce::MemoryBlock stateA, stateB;
        juce::Array<juce::AudioProcessorParameter*> params, freshParams;
    };

    /** Makes `rig`; the test fails (fatally) when an instance cannot be made. */
    void makeRig()
    {
        rig.plugin = prepared();
        rig.fresh = prepared();
        ASSERT_NE (rig.plugin, nullptr);
        ASSERT_NE (rig.fresh, nullptr);
        rig.audio = std::make_unique<HostAudioThread> (std::vector<juce::AudioPluginInstance*> { rig.plugin.get(), rig.fresh.get() }, head);
        rig.stateA = stateWith (*rig.plugin, *rig.audio, 0.0f, 0.9f);
        rig.stateB = stateWith (*rig.plugin, *rig.audio, 1.0f, 0.2f);
        rig.params = ownParameters (*rig.plugin);
        rig.freshParams = ownParameters (*rig.fresh);
    }

    HostPlayHead head { GetParam() };
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;
    Rig rig;   // after the play head, which its audio thread reads
};

/** Each round loads state A into one instance per delay and sets every host parameter that many
    milliseconds after the load returns; the host and the plug-in's saved state must then both
    come to read the host's set. The instances are taken in turn, each through its own load and
    sets, so that every delay is tried in every round; all go on running blocks meanwhile. */
void HostedLoadThenSet::expectSetsAfterALoadWin (Target target)
{
    constexpr int rounds = 50;
    const int delaysMs[] = { 0, 1, 2, 5, 10, 20 };
    constexpr int numDelays = (int) std::size (delaysMs);

    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    for (int i = 0; i < numDelays + 1; ++i)
    {
        instances.push_back (prepared());
        ASSERT_NE (instances.back(), nullptr);
    }
    auto& reference = *instances.back();
    std::vector<juce::AudioPluginInstance*> all;
    for (auto& i : instances)
        all.push_back (i.get());
    HostAudioThread audio (all, head);

    // A: buttons released, the rest high. B, loaded before A when the set repeats a report:
    // buttons pressed, the rest low. The other target lies apart from both.
    const auto stateA = stateWith (reference, audio, 0.0f, 0.9f);
    const auto stateB = stateWith (reference, audio, 1.0f, 0.2f);
    const float setButton = 1.0f, setOther = target == Target::reportedBefore ? 0.2f : 0.45f;
    stateWith (reference, audio, setButton, setOther);
    const auto expectedSaved = savedValues (reference);
    const auto params = ownParameters (reference);
    ASSERT_EQ ((int) expectedSaved.size(), params.size()) << "the saved state holds no record of some parameters";

    std::vector<float> expectedHost;
    for (auto* p : params)
        expectedHost.push_back (p->getValue());

    // Lost sets by delay, and by parameter.
    std::vector<int> lostAtDelay (numDelays, 0);
    std::map<juce::String, int> lostOf;
    juce::String lostHow;
    int made = 0;
    for (int round = 0; round < rounds; ++round)
    {
        for (int d = 0; d < numDelays; ++d)
        {
            auto& plugin = *instances[(size_t) d];
            const auto own = ownParameters (plugin);
            if (target == Target::reportedBefore)
            {
                plugin.setStateInformation (stateB.getData(), (int) stateB.getSize());
                rondivo::test::pumpMessages (20);
                // A set the buttons snap to 1: the plug-in reports 1.
                for (auto* p : own)
                    if (isButton (*p))
                        p->setValueNotifyingHost (0.77f);
                rondivo::test::pumpMessages (20);
            }
            plugin.setStateInformation (stateA.getData(), (int) stateA.getSize());
            if (delaysMs[d] > 0)
                rondivo::test::pumpMessages (delaysMs[d]);
            for (auto* p : own)
                p->setValueNotifyingHost (isButton (*p) ? setButton : setOther);
        }
        // The sets and the plug-in's answers pass the host's and the plug-in's message threads,
        // which a loaded machine runs late: a set counts as lost only if it never comes to stand.
        auto lostSets = [&] (bool count)
        {
            int lostNow = 0;
            for (int d = 0; d < numDelays; ++d)
            {
                auto& plugin = *instances[(size_t) d];
                const auto own = ownParameters (plugin);
                const auto saved = savedValues (plugin);
                for (int i = 0; i < own.size(); ++i)
                {
                    const auto name = own[i]->getName (32);
                    const auto keptIt = saved.count (name) != 0 && std::abs (saved.at (name) - expectedSaved.at (name)) < 1.0e-4
                                        && std::abs (own[i]->getValue() - expectedHost[(size_t) i]) < 1.0e-4f;
                    lostNow += keptIt ? 0 : 1;
                    if (! count)
                        continue;
                    ++made;
                    if (! keptIt)
                    {
                        ++lostAtDelay[(size_t) d];
                        ++lostOf[name];
                        lostHow << name << " at " << delaysMs[d] << " ms, round " << round << ": host "
                                << own[i]->getValue() << ", plug-in kept "
                                << (saved.count (name) != 0 ? juce::String (saved.at (name)) : juce::String ("nothing")) << "; ";
                    }
                }
            }
            return lostNow;
        };
        rondivo::test::pumpMessages (100);
        rondivo::test::pumpUntil ([&] { return lostSets (false) == 0; }, 20000);
        lostSets (true);
    }

    int lost = 0;
    juce::String byDelay, byParameter;
    for (int d = 0; d < numDelays; ++d)
    {
        lost += lostAtDelay[(size_t) d];
        byDelay << delaysMs[d] << " ms: " << lostAtDelay[(size_t) d] << " of " << rounds * params.size() << "; ";
    }
    for (const auto& [name, count] : lostOf)
        byParameter << name << " " << count << "; ";
    RecordProperty ("lost", lost);
    RecordProperty ("made", made);
    EXPECT_EQ (lost, 0) << "sets lost " << lost << " of " << made << " (transport " << (rolling() ? "rolling" : "standing")
                        << "), by delay after the load: " << byDelay << "by parameter: " << byParameter << "each: " << lostHow;
}
} // namespace

TEST_P (HostedLoadThenSet, ASetRightAfterALoadToAnotherValueWins)
{
    expectSetsAfterALoadWin (Target::other);
}

TEST_P (HostedLoadThenSet, ASetRightAfterALoadToAValueReportedBeforeItWins)
{
    expectSetsAfterALoadWin (Target::reportedBefore);
}

namespace
{
/** What the plug-in tells its host of its own accord: the reports that reach the host's
    parameters from the plug-in's thread. The host's own sets, and the values its load reads back
    from the plug-in's controller, reach them on the host's message thread and are left out. */
class ReportEar : private juce::AudioProcessorParameter::Listener
{
public:
    struct Report { int index; float value; double atMs; };

    /** Reports are timed from here (a load). */
    void startClock() { const std::lock_guard<std::mutex> hold (lock); since = std::chrono::steady_clock::now(); }

    explicit ReportEar (juce::Array<juce::AudioProcessorParameter*> paramsIn) : params (std::move (paramsIn))
    {
        for (auto* p : params)
            p->addListener (this);
    }

    ~ReportEar() override
    {
        for (auto* p : params)
            p->removeListener (this);
    }

    std::vector<Report> take()
    {
        const std::lock_guard<std::mutex> hold (lock);
        return std::exchange (heard, {});
    }

    juce::String nameOf (int index) const
    {
        for (auto* p : params)
            if (p->getParameterIndex() == index)
                return p->getName (32);
        return "#" + juce::String (index);
    }

private:
    void parameterValueChanged (int index, float value) override
    {
        if (hostIsSetting || juce::MessageManager::getInstance()->isThisTheMessageThread())
            return;
        const std::lock_guard<std::mutex> hold (lock);
        heard.push_back ({ index, value, std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - since).count() });
    }

    void parameterGestureChanged (int, bool) override {}

    juce::Array<juce::AudioProcessorParameter*> params;
    std::mutex lock;
    std::vector<Report> heard;
    std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
};
} // namespace

TEST_P (HostedLoadThenSet, AfterALoadTheHostIsToldOnlyWhatALaterChangeCauses)
{
    struct Case { const char* what; int loads; };
    const Case cases[] = {
        { "one load", 1 },
        { "the same state loaded five times within a millisecond", 5 },
    };
    constexpr int rounds = 20;

    auto plugin = prepared();
    ASSERT_NE (plugin, nullptr);
    HostAudioThread audio ({ plugin.get() }, head);
    // Two states apart in every parameter, so that each load moves every value.
    const auto stateA = stateWith (*plugin, audio, 0.0f, 0.9f);
    const auto stateB = stateWith (*plugin, audio, 1.0f, 0.2f);
    const auto params = ownParameters (*plugin);
    juce::AudioProcessorParameter* button = nullptr;
    for (auto* p : params)
        if (button == nullptr && isButton (*p))
            button = p;
    ASSERT_NE (button, nullptr);

    ReportEar ear (params);
    for (const auto& c : cases)
    {
        for (int round = 0; round < rounds; ++round)
        {
            const auto& state = round % 2 == 0 ? stateA : stateB;
            for (int load = 0; load < c.loads; ++load)
                plugin->setStateInformation (state.getData(), (int) state.getSize());
            ear.take();
            rondivo::test::pumpMessages (150);
            for (const auto& r : ear.take())
                ADD_FAILURE() << c.what << ", round " << round << ": after the load the host was told " << ear.nameOf (r.index)
                              << " = " << r.value << " (loaded: " << plugin->getParameters()[r.index]->getValue() << ")";

            // A set the button snaps: the host hears the snapped value, and nothing else. The
            // answer comes through the plug-in's own message thread, which a loaded machine runs
            // late: heard first, then a while more for anything else it might tell.
            button->setValueNotifyingHost (0.77f);
            std::vector<ReportEar::Report> told;
            rondivo::test::pumpUntil ([&]
            {
                auto heard = ear.take();
                told.insert (told.end(), heard.begin(), heard.end());
                return ! told.empty();
            }, 30000);
            rondivo::test::pumpMessages (100);
            for (const auto& r : ear.take())
                told.push_back (r);
            EXPECT_FALSE (told.empty()) << c.what << ", round " << round << ": the snapped value was not told";
            for (const auto& r : told)
                EXPECT_TRUE (r.index == button->getParameterIndex() && r.value == 1.0f)
                    << c.what << ", round " << round << ": after a set of " << button->getName (32) << " the host was told "
                    << ear.nameOf (r.index) << " = " << r.value;
            if (HasFailure())
                return;
        }
    }
}

TEST_P (HostedLoadThenSet, SetsFromAnotherThreadDuringLoadsLeaveHostAndPlugInAgreeing)
{
    ASSERT_NO_FATAL_FAILURE (makeRig());

    // A host's automation thread moving every parameter every 0.2 to 1.8 ms while its message
    // thread loads: one load at a time, five in a row, twenty in a row.
    struct Case { const char* what; int burst; };
    const Case cases[] = { { "one load", 1 }, { "five loads in a row", 5 }, { "twenty loads in a row", 20 } };
    int seed = 7811;
    for (const auto& c : cases)
    {
        std::atomic<bool> stop { false };
        std::thread automation ([&, seed]
        {
            juce::Random random (seed);
            while (! stop.load())
            {
                for (auto* p : rig.params)
                    p->setValueNotifyingHost (random.nextFloat());
                std::this_thread::sleep_for (std::chrono::microseconds (200 + random.nextInt (1600)));
            }
        });
        ++seed;
        for (int load = 0; load < 40; ++load)
        {
            const auto& state = (load / c.burst) % 2 == 0 ? rig.stateA : rig.stateB;
            rig.plugin->setStateInformation (state.getData(), (int) state.getSize());
            if ((load + 1) % c.burst == 0)
                rondivo::test::pumpMessages (load % 3);
        }
        stop = true;
        automation.join();

        // What the host reads comes to be what the plug-in keeps: its saved state, taken by a
        // fresh instance, reads the same there. Either may have the last word; both must end on it.
        std::vector<float> hostValues;
        auto agree = [&]
        {
            hostValues.clear();
            for (auto* p : rig.params)
                hostValues.push_back (p->getValue());
            juce::MemoryBlock kept;
            rig.plugin->getStateInformation (kept);
            rig.fresh->setStateInformation (kept.getData(), (int) kept.getSize());
            for (int i = 0; i < rig.params.size(); ++i)
                if (std::abs (rig.freshParams[i]->getValue() - hostValues[(size_t) i]) > 1.0e-4f)
                    return false;
            return true;
        };
        rondivo::test::pumpUntil (agree, 30000);
        for (int i = 0; i < rig.params.size(); ++i)
            EXPECT_NEAR (rig.freshParams[i]->getValue(), hostValues[(size_t) i], 1.0e-4f)
                << c.what << ", " << rig.params[i]->getName (32) << ": the host reads other than the plug-in keeps";
    }

    // And the host's next set, right after a load, wins: it comes to stand in both.
    stateWith (*rig.fresh, *rig.audio, 1.0f, 0.45f);
    const auto wantedValues = savedValues (*rig.fresh);
    rig.plugin->setStateInformation (rig.stateA.getData(), (int) rig.stateA.getSize());
    for (auto* p : rig.params)
        p->setValueNotifyingHost (isButton (*p) ? 1.0f : 0.45f);
    std::map<juce::String, double> saved;
    rondivo::test::pumpUntil ([&]
    {
        saved = savedValues (*rig.plugin);
        for (auto* p : rig.params)
            if (std::abs (p->getValue() - (isButton (*p) ? 1.0f : 0.45f)) > 1.0e-4f)
                return false;
        for (const auto& [name, value] : wantedValues)
            if (saved.count (name) == 0 || std::abs (saved.at (name) - value) > 1.0e-4)
                return false;
        return true;
    }, 20000);
    for (auto* p : rig.params)
        EXPECT_NEAR (p->getValue(), isButton (*p) ? 1.0f : 0.45f, 1.0e-4f) << p->getName (32) << ": the host's set after the load";
    for (const auto& [name, value] : wantedValues)
        EXPECT_NEAR (saved.count (name) != 0 ? saved.at (name) : -1.0, value, 1.0e-4) << name << ": the plug-in kept other than the host's set";
}

namespace
{
/** Runs `set` on a thread of its own, once, at the moment JUCE's host re-reads the plug-in's values
    as its state load ends (it tells its listeners of each value it re-reads): a set from the
    host's automation thread landing between the plug-in's load and that re-read. */
class SetDuringTheHostsReRead : private juce::AudioProcessorParameter::Listener
{
public:
    SetDuringTheHostsReRead (juce::AudioProcessorParameter& whenReReadIn, std::function<void()> setIn)
        : whenReRead (whenReReadIn), set (std::move (setIn))
    {
        whenReRead.addListener (this);
    }
    ~SetDuringTheHostsReRead() override { whenReRead.removeListener (this); }

    /** Loads the state, the set landing inside the load; true when it did. */
    bool load (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state)
    {
        armed = true;
        done = false;
        plugin.setStateInformation (state.getData(), (int) state.getSize());
        armed = false;
        return done;
    }

private:
    void parameterValueChanged (int, float) override
    {
        if (! armed || done || ! juce::MessageManager::getInstance()->isThisTheMessageThread())
            return;
        done = true;
        std::thread automation (set);
        automation.join();
    }
    void parameterGestureChanged (int, bool) override {}

    juce::AudioProcessorParameter& whenReRead;
    std::function<void()> set;
    bool armed = false, done = false;
};
} // namespace

TEST_P (HostedLoadThenSet, ASetLandingWhileTheHostTakesTheLoadedValuesEndsTheSameInHostAndPlugIn)
{
    // The host re-reads the values in parameter order: a set of a late parameter made while it
    // re-reads the first is taken over by the loaded value in the host's own record, while the
    // set itself still reaches the plug-in later, through the host's controller timer (which
    // passes it to the plug-in at once while the transport stands). Whichever wins, both must
    // show it: also when the host's message thread is busy past the while after a load in which
    // any set may be told back, and passes the set on only then (every third round).
    constexpr int rounds = 10;
    ASSERT_NO_FATAL_FAILURE (makeRig());
    const int setIndex = lastValueParameter();
    auto* setOne = rig.params[setIndex];
    ASSERT_GT (setIndex, 0);

    SetDuringTheHostsReRead during (*rig.params.getFirst(), [setOne] { setOne->setValueNotifyingHost (0.55f); });
    for (int round = 0; round < rounds; ++round)
    {
        ASSERT_TRUE (during.load (*rig.plugin, round % 2 == 0 ? rig.stateA : rig.stateB)) << "round " << round << ": the host re-read nothing";
        // Blocks hand the plug-in the host's record (the loaded value) before the host's message
        // thread passes the set on to the plug-in's controller.
        rig.audio->waitForBlocks (3);
        if (round % 3 == 2)
            std::this_thread::sleep_for (std::chrono::milliseconds (MidiParam::hostLoadEchoWindowMs + 500));

        float hostValue = 0.0f, kept = 0.0f;
        auto agree = [&] { return hostAndPlugInAgree (setIndex, hostValue, kept); };
        rondivo::test::pumpUntil (agree, 20000);
        EXPECT_NEAR (kept, hostValue, 1.0e-4f) << "round " << round << ", " << setOne->getName (32)
                                               << ": the host reads other than the plug-in keeps (set 0.55 while the load ran)";
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P (Transport, HostedLoadThenSet, ::testing::Values (true, false),
                          [] (const auto& info) { return info.param ? "Rolling" : "Standing"; });

namespace
{
/** A host format and its transport. */
struct HostKind
{
    rondivo::test::Format format;
    bool rolling;
    const char* name;
};

class HostedAutomationAfterALoad : public ::testing::TestWithParam<HostKind>
{
};
} // namespace

TEST_P (HostedAutomationAfterALoad, TellsTheHostNothingOfItsOwnSets)
{
    // A DAW restores a session and plays on: its automation moves every parameter with every
    // block from the load on, on its audio thread. The plug-in reports none of those sets back (a
    // DAW writing automation would record them as the user's moves). Only an LV2 host hears the
    // load's own values, once each, with the first block after the load: it learns the loaded
    // values no other way. The lanes play on past the two seconds after a load in which a set the
    // host made while it took the loaded values may be told back, and the ear listens on a while.
    // A set near a load that the host leaves standing for MidiParam::hostEchoSettleMs is told
    // back, and the plug-in cannot tell a lane that stopped from one a loaded machine held up: a
    // round in which a lane held one value that long is not counted.
    constexpr int rounds = 2, mostAttempts = 8;
    constexpr int playMs = (int) MidiParam::hostLoadEchoWindowMs + 1000;
    constexpr int listenAfterMs = (int) MidiParam::hostEchoSettleMs + 1000;
    const auto kind = GetParam();
    const bool lv2 = kind.format == rondivo::test::Format::lv2;

    juce::OwnedArray<juce::PluginDescription> found;
    auto format = rondivo::test::findBuiltPlugin (lv2, found);
    ASSERT_NE (format, nullptr);
    ASSERT_FALSE (found.isEmpty());
    HostPlayHead head (kind.rolling);
    juce::String error;
    auto plugin = format->createInstanceFromDescription (*found[0], hostRate, hostBlock, error);
    ASSERT_NE (plugin, nullptr) << error;
    plugin->setPlayHead (&head);
    plugin->prepareToPlay (hostRate, hostBlock);
    const auto params = ownParameters (*plugin);
    ASSERT_FALSE (params.isEmpty());

    // The lanes: every parameter a ramp of its own, moving with each block while armed; and the
    // longest a lane may have held one value as the plug-in hears it: a ramp's from block to
    // block, a button's over its 8 blocks (the plug-in hears of a value only when it changes).
    // A step's sets reach the plug-in somewhere between the end of their making and the end of
    // the step's block, so a hold is measured from the one to the other: a thread held up while
    // it makes a step's sets holds the lanes as long.
    std::atomic<bool> playing { false };
    std::atomic<double> longestPauseMs { 0.0 };
    int step = 0;
    std::chrono::steady_clock::time_point setsMade, lastSetsMade, lastToggleMade;
    auto msBetween = [] (std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
    {
        return std::chrono::duration<double, std::milli> (to - from).count();
    };
    HostAudioThread audio ({ plugin.get() }, head, [&]
    {
        if (! playing.load())
        {
            step = 0;
            return;
        }
        ++step;
        // A button's lane presses and releases it, as hosts send buttons; the rest ramp.
        for (int i = 0; i < params.size(); ++i)
            params[i]->setValueNotifyingHost (params[i]->getName (32).startsWith ("Play") ? (float) ((step / 8 + i) % 2)
                                                                                         : (float) ((step * 7 + i * 13) % 97) / 96.0f);
        setsMade = std::chrono::steady_clock::now();
    },
    [&]
    {
        if (step == 0)
            return;
        const auto handedOver = std::chrono::steady_clock::now();
        if (step > 1)
            longestPauseMs = std::max (longestPauseMs.load(), msBetween (lastSetsMade, handedOver));
        if (step == 1)
            lastToggleMade = setsMade;
        else if (step % 8 == 0)
        {
            longestPauseMs = std::max (longestPauseMs.load(), msBetween (lastToggleMade, handedOver));
            lastToggleMade = setsMade;
        }
        lastSetsMade = setsMade;
    });

    // Two states apart in every parameter, made by setting and letting everything settle.
    auto stateWith = [&] (float value)
    {
        for (auto* p : params)
            p->setValueNotifyingHost (value);
        audio.waitForBlocks (2);
        rondivo::test::pumpMessages (300);
        juce::MemoryBlock blob;
        plugin->getStateInformation (blob);
        return blob;
    };
    const juce::MemoryBlock states[] = { stateWith (0.0f), stateWith (1.0f) };

    ReportEar ear (params);
    int counted = 0;
    for (int round = 0; round < mostAttempts && counted < rounds; ++round)
    {
        rondivo::test::pumpMessages (300);
        ear.take();
        const auto& state = states[round % 2];
        longestPauseMs = 0.0;
        ear.startClock();
        plugin->setStateInformation (state.getData(), (int) state.getSize());
        playing = true;

        // The first block after the load: an LV2 host hears the load's values with it.
        audio.waitForBlocks (2);
        std::map<int, int> loadReports;
        for (const auto& r : ear.take())
            ++loadReports[r.index];
        for (const auto& [index, count] : loadReports)
            EXPECT_TRUE (lv2 && count == 1) << kind.name << ", round " << round << ": with the load's first blocks the host was told "
                                            << ear.nameOf (index) << " " << count << " times";

        rondivo::test::pumpMessages (playMs);
        playing = false;
        rondivo::test::pumpMessages (listenAfterMs);
        if (longestPauseMs.load() >= (double) MidiParam::hostEchoSettleMs)
        {
            ear.take();
            continue;
        }
        ++counted;
        std::map<int, int> told;
        const auto reports = ear.take();
        for (const auto& r : reports)
            ++told[r.index];
        int total = 0;
        juce::String byParameter;
        for (const auto& [index, count] : told)
        {
            total += count;
            byParameter << ear.nameOf (index) << " " << count << "; ";
        }
        for (const auto& r : reports)
            byParameter << ear.nameOf (r.index) << " told " << r.value << " at " << r.atMs << " ms after the load; ";
        EXPECT_EQ (total, 0) << kind.name << ", round " << round << ": the host was told its own automation back, " << byParameter;
    }
    EXPECT_EQ (counted, rounds) << kind.name << ": a lane held one value for a report's wait in " << mostAttempts - counted
                                << " rounds of " << mostAttempts;
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedAutomationAfterALoad,
                          ::testing::Values (HostKind { rondivo::test::Format::vst3, true, "VST3_Rolling" },
                                             HostKind { rondivo::test::Format::vst3, false, "VST3_Standing" },
                                             HostKind { rondivo::test::Format::lv2, true, "LV2" }),
                          [] (const auto& info) { return std::string (info.param.name); });

#endif
