// The master's rest against the long way: two masters fed alike, one free to rest and one kept
// working, must give the same samples, whatever their effect chains hold. Units that can sound
// long after the last hit (echoes, replayed buffers, a plug-in that plays by itself) keep the
// master working; the chain of the idle measurement still lets it rest.

#include "effects/distortion/GlitchMachine.h"
#include "effects/distortion/Stutter.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/LimiterProcessor.h"
#include "effects/modulation/Caverlume.h"
#include "effects/modulation/Delay.h"
#include "effects/distortion/Overdrive.h"
#include "framework/CustomPlayHead.h"
#include "framework/EffectHost.h"
#include "library/LibraryManager.h"
#include "params/ParamClock.h"
#include "processor/PluginProcessor.h"
#include "processor/Turntable.h"
#include "sampler/SamplePlayer.h"
#include "framework/StubInstance.h"
#include "support/BareProcessor.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <vector>

namespace
{
constexpr double hostRate = 44100.0;

/** A hosted plug-in that sounds by itself, as a sequencer or a metronome does: a click every
    three seconds of the audio it is given. Like most plug-ins it reports no tail, unless told to
    report one. */
class ClickEveryThreeSeconds final : public rondivo::test::BareProcessor<juce::AudioPluginInstance>
{
public:
    explicit ClickEveryThreeSeconds (double reportedTail = 0.0)
        : BareProcessor (BusesProperties()
                             .withInput ("In", juce::AudioChannelSet::stereo(), true)
                             .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
          tail (reportedTail)
    {
    }

    double getTailLengthSeconds() const override { return tail; }

    void fillInPluginDescription (juce::PluginDescription& d) const override
    {
        rondivo::test::describeStandIn (d, "Clicker", 0x3c1c);
    }

    const juce::String getName() const override { return "Clicker"; }
    bool producesMidi() const override { return false; }
    void prepareToPlay (double rate, int) override { period = (std::int64_t) std::llround (3.0 * rate); }
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i, ++played)
            if (played > 0 && played % period == 0)
                for (int c = 0; c < buffer.getNumChannels(); ++c)
                    buffer.addSample (c, i, 0.5f);
    }

    std::int64_t played = 0, period = 132300;
    double tail;
};

template <typename Unit>
Unit& as (juce::AudioPluginInstance& instance)
{
    return *dynamic_cast<Unit*> (&instance);
}

/** The parameters' millisecond clock, moved on by the audio the masters have been given: a
    unit that reads a gap in its calls from it sees the gaps a host running in real time leaves. */
std::atomic<juce::uint32>& audioClockMs()
{
    static std::atomic<juce::uint32> ms { 1000 };
    return ms;
}
juce::uint32 readAudioClock() { return audioClockMs().load(); }

/** What one run of the twins saw. */
struct RunReport
{
    /** Sample of the first difference between the twins, -1 for none. */
    std::int64_t firstDifference = -1;
    float restingValue = 0.0f, awakeValue = 0.0f;
    /** Blocks the master free to rest skipped. */
    int restingBlocks = 0;
    /** Sound the kept-working master gave after more than two seconds of silence. */
    int soundsAfterALongSilence = 0;
    bool restingAtTheEnd = false;

    /** This run followed by a later one (sample numbers go on counting from its start). */
    void then (const RunReport& later, std::int64_t samplesBefore)
    {
        if (firstDifference < 0 && later.firstDifference >= 0)
        {
            firstDifference = samplesBefore + later.firstDifference;
            restingValue = later.restingValue;
            awakeValue = later.awakeValue;
        }
        restingBlocks += later.restingBlocks;
        soundsAfterALongSilence += later.soundsAfterALongSilence;
        restingAtTheEnd = later.restingAtTheEnd;
    }
};

class MasterRestAgainstTheLongWay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ParamClock::setSource (&readAudioClock);
        savedPosition = shared->playHead.getStoredPosition();
        setTempo (120.0);
        for (auto* master : { &resting, &awake })
        {
            *master = std::make_unique<RondivoProcessor>();
            (*master)->setAsMasterProcessor();
            (*master)->initParams();
            ASSERT_TRUE ((*master)->waitForLoadSaveIdle (5000));
        }
        awake->restAllowed = false;
        auto* library = shared->getLibrary();
        ASSERT_TRUE (rondivo::test::pumpUntil ([library] { return library->hasLoaded() && ! library->isScanning(); }, 20000));
        prepare (hostRate, 512);
    }

    void TearDown() override
    {
        resting.reset();
        awake.reset();
        ParamClock::setSource (nullptr);
        shared->playHead.setPosition (savedPosition);
    }

    std::array<RondivoProcessor*, 2> twins() { return { resting.get(), awake.get() }; }

    void prepare (double newRate, int maxBlock)
    {
        rate = newRate;
        for (auto* m : twins())
            m->prepareToPlay (rate, maxBlock);
    }

    /** A host position at this tempo in 4/4, playing, where the audio given so far has led. */
    void setTempo (double newBpm)
    {
        bpm = newBpm;
        moveTransport();
    }

    void moveTransport()
    {
        auto p = CustomPlayHead::defaultPosition();
        p.setBpm (bpm);
        p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        p.setPpqPosition (ppq);
        p.setIsPlaying (true);
        p.setTimeInSamples ((std::int64_t) std::llround (seconds * rate));
        p.setTimeInSeconds (seconds);
        shared->playHead.setPosition (p);
    }

    /** Puts a unit made by `make` into a slot of both twins' deck chains; `setUp` then sets it.
        Returns the two units. */
    std::array<juce::AudioPluginInstance*, 2> load (int slot, const std::function<juce::AudioPluginInstance*()>& make,
                                                    const std::function<void (juce::AudioPluginInstance&)>& setUp = {})
    {
        std::array<juce::AudioPluginInstance*, 2> units {};
        for (size_t t = 0; t < 2; ++t)
        {
            auto& chain = *twins()[t]->firstDeck()->effectsHost;
            while (chain.getNumSlots() <= slot)
                chain.addEffect();
            auto* unit = make();
            auto& effect = *chain.getSlot (slot)->effect;
            effect.setPlugin (unit);
            // A slot emptied before is left switched off; a unit chosen into it plays.
            effect.enabledParam.setParamValue (1.0f);
            // A unit loads its first preset on its own worker: the twins start from it alike.
            if (auto* internal = dynamic_cast<InternalPlugin*> (unit))
                EXPECT_TRUE (internal->waitForLoadSaveIdle (10000));
            if (setUp)
                setUp (*unit);
            units[t] = unit;
        }
        return units;
    }

    /** Where in the 4/4 measure the transport stands, 0 to 1. */
    double measurePhase() const { return std::fmod (ppq, 4.0) / 4.0; }

    void unloadAll()
    {
        for (auto* m : twins())
            for (auto& slot : m->firstDeck()->effectsHost->getSlots())
                if (slot->effect->hasInstance())
                    slot->effect->removePlugin();
    }

    /** Runs blocks until the transport stands in the second half of a measure: a unit that
        replays or loops half measures then has the hit in its first replay. */
    void toSecondHalfOfAMeasure (int block)
    {
        while (measurePhase() < 0.55 || measurePhase() > 0.9)
            runBlocks ((double) block / rate, block);
    }

    /** One short decaying hit from the first player of each twin, through the deck's chain. */
    void hit()
    {
        constexpr int length = 2000;
        juce::AudioBuffer<float> b (2, length);
        for (int s = 0; s < length; ++s)
            for (int c = 0; c < 2; ++c)
                b.setSample (c, s, 0.5f * std::sin (0.13f * (float) s) * std::exp (-0.003f * (float) s));
        for (auto* m : twins())
        {
            auto* p = m->player (0);
            {
                const juce::ScopedLock sl (p->clip->clipLock);
                p->clip->buffer.makeCopyOf (b);
            }
            p->setLooping (false);
            p->refreshMode();
            p->play (0);
        }
        lastSound = played;
    }

    /** Runs the twins over `duration` seconds of silent input in blocks `nextBlock` chooses,
        comparing them sample for sample. */
    RunReport run (double duration, const std::function<int()>& nextBlock)
    {
        RunReport report;
        const auto total = (std::int64_t) std::llround (duration * rate);
        std::int64_t done = 0;
        juce::AudioBuffer<float> a, b;
        juce::MidiBuffer midiA, midiB;
        while (done < total)
        {
            const int n = (int) juce::jmin ((std::int64_t) nextBlock(), total - done);
            moveTransport();
            midiA.clear();
            midiB.clear();
            for (auto* buffer : { &a, &b })
            {
                buffer->setSize (4, n, false, false, true);
                buffer->clear();
            }
            {
                const rondivo::test::ScopedAllocationCounter counter;
                resting->processBlock (a, midiA);
                awake->processBlock (b, midiB);
                allocationsInBlocks += counter.count();
            }
            if (resting->isRestingAtSilence())
                ++report.restingBlocks;
            EXPECT_FALSE (awake->isRestingAtSilence());

            for (int i = 0; i < n; ++i)
            {
                bool sound = false;
                for (int c = 0; c < 2; ++c)
                {
                    const float x = a.getSample (c, i), y = b.getSample (c, i);
                    if (x != y && report.firstDifference < 0)
                    {
                        report.firstDifference = done + i;
                        report.restingValue = x;
                        report.awakeValue = y;
                    }
                    sound = sound || std::abs (y) > 1.0e-6f;
                }
                if (sound)
                {
                    if (played + i - lastSound > (std::int64_t) (InternalPlugin::masterSettleSeconds * rate))
                        ++report.soundsAfterALongSilence;
                    lastSound = played + i;
                }
            }
            done += n;
            played += n;
            seconds += (double) n / rate;
            ppq += (double) n / rate * bpm / 60.0;
            audioClockMs() = 1000u + (juce::uint32) (seconds * 1000.0);
        }
        report.restingAtTheEnd = resting->isRestingAtSilence();
        return report;
    }

    /** The deck chain the idle measurement runs on, Caverlume's response in (it arrives through
        the message loop). */
    void loadIdleChain()
    {
        int slot = 0;
        for (int code : { CompressorProcessor::typeCode, LimiterProcessor::typeCode, CaverlumeProcessor::typeCode, OverdriveProcessor::typeCode })
        {
            const auto units = load (slot++, [code] { return InternalPlugin::CreatePluginInstance (code); });
            if (code == CaverlumeProcessor::typeCode)
                for (auto* unit : units)
                {
                    auto& convolution = as<CaverlumeProcessor> (*unit).convolution;
                    ASSERT_TRUE (rondivo::test::pumpUntil ([&convolution] { return convolution.getResponseLength() > 0; }, 20000));
                }
        }
    }

    RunReport runBlocks (double duration, int block)
    {
        return run (duration, [block] { return block; });
    }

    juce::SharedResourcePointer<MySharedData> shared;
    juce::AudioPlayHead::PositionInfo savedPosition;
    std::unique_ptr<RondivoProcessor> resting, awake;
    double rate = hostRate, bpm = 120.0, seconds = 0.0, ppq = 0.0;
    /** Heap allocations the twins' blocks made since the test last set this to 0. */
    std::size_t allocationsInBlocks = 0;
    /** Samples given to the twins so far, and the last one the kept-working master sounded at. */
    std::int64_t played = 0, lastSound = 0;
};

std::string describe (const RunReport& r)
{
    return "first difference at sample " + std::to_string (r.firstDifference) + " (" + std::to_string (r.restingValue)
           + " resting, " + std::to_string (r.awakeValue) + " kept working), " + std::to_string (r.restingBlocks)
           + " blocks rested";
}

void setPlain (juce::AudioPluginInstance& instance, int index, float value)
{
    as<InternalPlugin> (instance).getControlParameter (index)->setParamValue (value);
}

/** A Delay whose first line waits its longest Time and Offset (a measure each) and feeds half
    of every echo back. */
void longestEcho (juce::AudioPluginInstance& instance)
{
    auto& delay = as<DelayProcessor> (instance);
    delay.lineParam (0, DelayProcessor::timeParam)->setParamValue (1.0f);
    delay.lineParam (0, DelayProcessor::offsetParam)->setParamValue (1.0f);
    delay.lineParam (0, DelayProcessor::feedbackParam)->setParamValue (0.5f);
    delay.recalculateDelayTimes();
}

/** A glitch machine that replays a half measure at every measure's start, many times. */
void replayTheMeasure (juce::AudioPluginInstance& instance)
{
    auto& glitch = as<GlitchProcessor> (instance);
    glitch.sequencer.random.setSeed (7);
    glitch.glitchRandom.setSeed (7);
    for (auto& chance : glitch.sequencer.probabilities)
        chance = 0.0f;
    glitch.sequencer.probabilities[0] = 1.0f;
    setPlain (instance, GlitchProcessor::lengthIndex, 0.5f);
    setPlain (instance, GlitchProcessor::repeatsIndex, 16.0f);
    setPlain (instance, GlitchProcessor::decayIndex, 0.0f);
}

/** A stutter with half-measure grains cut on a fine grid. */
void halfMeasureGrains (juce::AudioPluginInstance& instance)
{
    setPlain (instance, StutterProcessor::sizeIndex, 0.5f);
    setPlain (instance, StutterProcessor::windowIndex, 1.0f / 256.0f);
}

/** Cuts the stutter's grain just before where the hit went into its ring: the grain then
    repeats the hit for as long as the unit is on. */
void cutAtTheHit (juce::AudioPluginInstance& instance, double hitPhase)
{
    setPlain (instance, StutterProcessor::positionIndex, (float) (100.0 * std::fmod (hitPhase + 0.99, 1.0)));
}

struct UnitCase
{
    const char* name;
    double bpm, seconds;
    std::function<juce::AudioPluginInstance*()> make;
    std::function<void (juce::AudioPluginInstance&)> setUp;
    /** Half a second after the hit, with where in the measure the hit was. */
    std::function<void (juce::AudioPluginInstance&, double)> afterHit;
    /** The case sounds again after more than two seconds of silence. */
    bool soundsAfterALongSilence = true;
};

juce::AudioPluginInstance* internalUnit (int typeCode) { return InternalPlugin::CreatePluginInstance (typeCode); }

const std::vector<UnitCase>& unitsThatSoundLate()
{
    static const std::vector<UnitCase> cases {
        { "a Delay at 60 bpm", 60.0, 18.0, [] { return internalUnit (DelayProcessor::typeCode); }, longestEcho },
        { "a Delay at 90 bpm", 90.0, 12.0, [] { return internalUnit (DelayProcessor::typeCode); }, longestEcho },
        { "the glitch machine", 45.0, 12.0, [] { return internalUnit (GlitchProcessor::typeCode); }, replayTheMeasure, {}, false },
        { "the stutter", 45.0, 12.0, [] { return internalUnit (StutterProcessor::typeCode); }, halfMeasureGrains, cutAtTheHit },
        { "a hosted plug-in clicking every 3 s", 120.0, 13.0, [] { return new ClickEveryThreeSeconds(); }, {} },
    };
    return cases;
}

} // namespace

TEST_F (MasterRestAgainstTheLongWay, WhatTheChainsPlayAfterALongSilenceComesOutAtItsSampleInEveryBlockSize)
{
    for (int block : { 32, 64, 128, 512, 4096 })
    {
        for (const auto& unit : unitsThatSoundLate())
        {
            SCOPED_TRACE (std::string (unit.name) + " in blocks of " + std::to_string (block));
            prepare (hostRate, block);
            setTempo (unit.bpm);
            const auto units = load (0, unit.make, unit.setUp);
            prepare (hostRate, block);
            runBlocks (0.5, block);
            toSecondHalfOfAMeasure (block);
            const double hitPhase = measurePhase();
            hit();
            auto report = runBlocks (0.5, block);
            if (unit.afterHit)
                for (auto* u : units)
                    unit.afterHit (*u, hitPhase);
            report.then (runBlocks (unit.seconds, block), (std::int64_t) std::llround (0.5 * hostRate));
            EXPECT_EQ (report.firstDifference, -1) << describe (report);
            if (unit.soundsAfterALongSilence)
                EXPECT_GT (report.soundsAfterALongSilence, 0) << "nothing sounded after a silence longer than the old wait";
            EXPECT_EQ (report.restingBlocks, 0) << "a unit that may sound at any time keeps the master working";
            unloadAll();
            runBlocks (0.2, block);
        }
    }
}

TEST_F (MasterRestAgainstTheLongWay, TheIdleChainStillRestsAndGivesWhatTheLongWayGives)
{
    for (int block : { 32, 512, 4096 })
    {
        SCOPED_TRACE ("blocks of " + std::to_string (block));
        prepare (hostRate, block);
        loadIdleChain();
        prepare (hostRate, block);
        runBlocks (0.5, block);
        hit();
        // The chain's tails add up to some 8 s; at 4096 samples the output's settling blocks
        // alone take some 18.6 s.
        const auto report = runBlocks (block == 4096 ? 30.0 : 20.0, block);
        EXPECT_EQ (report.firstDifference, -1) << describe (report);
        EXPECT_GT (report.restingBlocks, 0);
        EXPECT_TRUE (report.restingAtTheEnd);

        // Asking the chains, resting and waking allocate nothing.
        allocationsInBlocks = 0;
        runBlocks (0.2, block);
        hit();
        runBlocks (0.2, block);
        EXPECT_EQ (allocationsInBlocks, 0u);
        unloadAll();
    }
}

TEST_F (MasterRestAgainstTheLongWay, BlocksOfEverySizeInOneRunGiveWhatTheLongWayGives)
{
    juce::Random sizes (88);
    const auto anySize = [&sizes] { return 1 + sizes.nextInt (4096); };
    prepare (hostRate, 4096);

    // Units that may sound at any time: the master keeps working throughout.
    setTempo (90.0);
    load (0, [] { return internalUnit (DelayProcessor::typeCode); }, longestEcho);
    load (1, [] { return new ClickEveryThreeSeconds(); });
    prepare (hostRate, 4096);
    hit();
    auto report = run (14.0, anySize);
    EXPECT_EQ (report.firstDifference, -1) << describe (report);
    EXPECT_GT (report.soundsAfterALongSilence, 0);
    EXPECT_EQ (report.restingBlocks, 0);
    unloadAll();

    // The idle chain: rests and wakes as the blocks come, the same samples either way.
    setTempo (120.0);
    loadIdleChain();
    prepare (hostRate, 4096);
    hit();
    report = run (40.0, anySize);
    EXPECT_EQ (report.firstDifference, -1) << describe (report);
    EXPECT_GT (report.restingBlocks, 0);
}

TEST_F (MasterRestAgainstTheLongWay, ATempoOrRateChangeWhileRestingGivesWhatTheLongWayGives)
{
    constexpr int block = 256;
    prepare (hostRate, block);
    loadIdleChain();
    prepare (hostRate, block);
    hit();
    auto report = runBlocks (20.0, block);
    ASSERT_TRUE (report.restingAtTheEnd) << describe (report);

    // A tempo change while resting: whatever it moves is what the long way gives too.
    setTempo (67.0);
    report = runBlocks (3.0, block);
    EXPECT_EQ (report.firstDifference, -1) << describe (report);
    report = runBlocks (20.0, block);
    EXPECT_EQ (report.firstDifference, -1) << describe (report);
    EXPECT_TRUE (report.restingAtTheEnd);

    // A new rate while resting: both masters start again from the preparation.
    prepare (48000.0, block);
    hit();
    report = runBlocks (20.0, block);
    EXPECT_EQ (report.firstDifference, -1) << describe (report);
    EXPECT_TRUE (report.restingAtTheEnd);

    // A Delay loaded while the master rests wakes it; its echoes come as the long way's do.
    setTempo (90.0);
    load (4, [] { return internalUnit (DelayProcessor::typeCode); }, longestEcho);
    prepare (48000.0, block);
    report = runBlocks (1.0, block);
    EXPECT_FALSE (report.restingAtTheEnd);
    hit();
    report = runBlocks (12.0, block);
    EXPECT_EQ (report.firstDifference, -1) << describe (report);
    EXPECT_GT (report.soundsAfterALongSilence, 0);
    EXPECT_EQ (report.restingBlocks, 0);
}

TEST_F (MasterRestAgainstTheLongWay, ASlotTellsItsTailOrThatItMaySoundAtAnyTime)
{
    auto& chain = *resting->firstDeck()->effectsHost;
    EXPECT_DOUBLE_EQ (chain.silentTailSeconds(), 0.0) << "an empty chain";
    EXPECT_DOUBLE_EQ (resting->getSilentTailSeconds(), 0.0);

    loadIdleChain();
    prepare (hostRate, 512);
    double sum = 0.0;
    for (auto& slot : chain.getSlots())
    {
        const double tail = slot->effect->silentTailSeconds();
        auto* unit = slot->effect->getInternalPlugin();
        if (unit == nullptr)
        {
            EXPECT_EQ (tail, 0.0) << "an empty slot";
            continue;
        }
        EXPECT_GE (tail, unit->getSilentTailSeconds());
        sum += tail;
    }
    EXPECT_GT (sum, 0.0);
    EXPECT_DOUBLE_EQ (chain.silentTailSeconds(), sum);
    EXPECT_DOUBLE_EQ (resting->getSilentTailSeconds(), sum);

    // A player's chain comes before the deck's: its tail adds to the longest path.
    auto* playerChain = resting->player (2)->unitEffects;
    ASSERT_NE (playerChain, nullptr);
    while (playerChain->getNumSlots() < 1)
        playerChain->addEffect();
    playerChain->getSlot (0)->effect->setPlugin (internalUnit (CompressorProcessor::typeCode));
    const double player = playerChain->silentTailSeconds();
    EXPECT_GT (player, 0.0);
    EXPECT_DOUBLE_EQ (resting->getSilentTailSeconds(), sum + player);

    struct Case { const char* what; std::function<juce::AudioPluginInstance*()> make; };
    const Case endless[] {
        { "a Delay", [] { return internalUnit (DelayProcessor::typeCode); } },
        { "the glitch machine", [] { return internalUnit (GlitchProcessor::typeCode); } },
        { "the stutter", [] { return internalUnit (StutterProcessor::typeCode); } },
        { "a hosted plug-in reporting no tail", [] { return new ClickEveryThreeSeconds(); } },
    };
    for (const auto& c : endless)
    {
        playerChain->getSlot (0)->effect->setPlugin (c.make());
        EXPECT_LT (playerChain->silentTailSeconds(), 0.0) << c.what;
        EXPECT_LT (resting->getSilentTailSeconds(), 0.0) << c.what;
    }
    playerChain->getSlot (0)->effect->removePlugin();
    EXPECT_DOUBLE_EQ (resting->getSilentTailSeconds(), sum);
}



// A hosted plug-in that plays by itself (a generator, an arpeggiator, a delay with a clock of its
// own) reports whatever tail it likes: nothing of it is cut by the rest, since a reported tail says
// nothing of sound made without input. Every click comes out, as the long way gives it.
TEST_F (MasterRestAgainstTheLongWay, AHostedUnitThatPlaysByItselfIsHeardWhateverTailItReports)
{
    const double tails[] { 0.0, 0.5, 1.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() };
    for (int block : { 64, 512 })
    {
        for (const double tail : tails)
        {
            SCOPED_TRACE ("a reported tail of " + std::to_string (tail) + " s in blocks of " + std::to_string (block));
            prepare (hostRate, block);
            load (0, [tail] { return new ClickEveryThreeSeconds (tail); });
            prepare (hostRate, block);
            const auto report = runBlocks (16.0, block);
            EXPECT_EQ (report.firstDifference, -1) << describe (report);
            EXPECT_EQ (report.soundsAfterALongSilence, 5) << "a click every 3 s";
            EXPECT_EQ (report.restingBlocks, 0);
            unloadAll();
            runBlocks (0.2, block);
        }
    }
}

// A unit that may sound at any time (a Delay's echoes, a hosted clicker) in a slot switched off,
// or in a chain switched off, no longer runs once its fade is over: the master rests. Switched on
// again, the unit goes on from what it kept (the clicker clicks on; the Delay lets go of its echoes
// after a gap in its calls, as it does when a host stops calling it), in the master that rested as
// in the one kept working, sample for sample.
TEST_F (MasterRestAgainstTheLongWay, ASwitchedOffSlotOrChainLetsTheMasterRestAndComesBackAsTheLongWayGivesIt)
{
    constexpr int block = 256;
    struct Case { const char* what; bool wholeChain, soundsAgain; std::function<juce::AudioPluginInstance*()> make; std::function<void (juce::AudioPluginInstance&)> setUp; };
    const Case cases[] {
        { "a Delay in a slot switched off", false, false, [] { return internalUnit (DelayProcessor::typeCode); }, longestEcho },
        { "a Delay in a chain switched off", true, false, [] { return internalUnit (DelayProcessor::typeCode); }, longestEcho },
        { "a hosted clicker in a slot switched off", false, true, [] { return new ClickEveryThreeSeconds(); }, {} },
        { "a hosted clicker in a chain switched off", true, true, [] { return new ClickEveryThreeSeconds(); }, {} },
    };
    auto switchTo = [this] (bool on, bool wholeChain)
    {
        for (auto* m : twins())
        {
            auto& chain = *m->firstDeck()->effectsHost;
            if (wholeChain)
                chain.fxEnable.setParamValue (on ? 1.0f : 0.0f);
            else
                chain.getSlot (0)->effect->enabledParam.setParamValue (on ? 1.0f : 0.0f);
        }
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setTempo (90.0);
        prepare (hostRate, block);
        load (0, c.make, c.setUp);
        prepare (hostRate, block);
        hit();
        auto report = runBlocks (2.0, block);
        switchTo (false, c.wholeChain);
        report.then (runBlocks (20.0, block), (std::int64_t) std::llround (2.0 * hostRate));
        EXPECT_EQ (report.firstDifference, -1) << describe (report);
        EXPECT_GT (report.restingBlocks, 0) << "a unit switched off kept the master working";
        EXPECT_TRUE (report.restingAtTheEnd);

        switchTo (true, c.wholeChain);
        report = runBlocks (10.0, block);
        EXPECT_EQ (report.firstDifference, -1) << describe (report);
        if (c.soundsAgain)
            EXPECT_GT (report.soundsAfterALongSilence, 0) << "the unit never sounded again";
        unloadAll();
        runBlocks (0.2, block);
    }
}

namespace
{
/** The tail a host reads, asked from a thread of its own as hosts ask (not the one running
    the blocks). */
double hostTail (const RondivoProcessor& master)
{
    return std::async (std::launch::async, [&master] { return master.getTailLengthSeconds(); }).get();
}
} // namespace

// The host is told the tail the chains have: what the rest reckons with (the idle chain's, a
// player's chain added), endless for a unit that may sound at any time (a Delay, any hosted
// plug-in whatever it reports, a bad report included) or a player playing, and no more than its
// latency for a unit switched off.
TEST_F (MasterRestAgainstTheLongWay, TheHostIsToldTheTailTheChainsHave)
{
    constexpr double endless = std::numeric_limits<double>::infinity();
    EXPECT_EQ (hostTail (*resting), 0.0) << "empty chains";

    loadIdleChain();
    prepare (hostRate, 512);
    const double idle = resting->getSilentTailSeconds();
    ASSERT_GT (idle, 2.0) << "a convolution reverb's response and its neighbours' tails";
    EXPECT_DOUBLE_EQ (hostTail (*resting), idle);

    auto* playerChain = resting->player (1)->unitEffects;
    ASSERT_NE (playerChain, nullptr);
    auto& playerSlot = *playerChain->getSlot (0)->effect;
    playerSlot.setPlugin (internalUnit (CompressorProcessor::typeCode));
    const double player = playerChain->silentTailSeconds();
    EXPECT_DOUBLE_EQ (hostTail (*resting), idle + player);

    struct Case { const char* what; std::function<juce::AudioPluginInstance*()> make; };
    const Case endlessUnits[] {
        { "a Delay", [] { return internalUnit (DelayProcessor::typeCode); } },
        { "a hosted plug-in reporting no tail", [] { return new ClickEveryThreeSeconds (0.0); } },
        { "a hosted plug-in reporting half a second", [] { return new ClickEveryThreeSeconds (0.5); } },
        { "a hosted plug-in reporting an endless tail", [] { return new ClickEveryThreeSeconds (endless); } },
        { "a hosted plug-in reporting NaN", [] { return new ClickEveryThreeSeconds (std::numeric_limits<double>::quiet_NaN()); } },
    };
    for (const auto& c : endlessUnits)
    {
        playerSlot.setPlugin (c.make());
        EXPECT_EQ (hostTail (*resting), endless) << c.what;
    }

    // Switched off, the last of them is heard no more once its fade is over.
    playerSlot.enabledParam.setParamValue (0.0f);
    runBlocks (0.2, 512);
    EXPECT_DOUBLE_EQ (hostTail (*resting), idle);
    playerSlot.removePlugin();

    // A player playing sounds without any input.
    hit();
    runBlocks (0.1, 512);
    EXPECT_EQ (hostTail (*resting), endless);
}
