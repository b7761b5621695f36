// The built plug-in, loaded the way a host loads it: through JUCE's VST3 and LV2 hosting.

#include "BuiltPaths.h"
#include "effects/modulation/Caverlume.h"
#include "effects/modulation/Delay.h"
#include "framework/EffectHost.h"
#include "support/HostBlob.h"
#include "support/Lv2Bundles.h"
#include "support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <thread>

#ifdef RONDIVO_PLUGIN_VST3

using rondivo::test::Format;
using rondivo::test::HostBlob;
using rondivo::test::ownParameters;

namespace
{
/** Where a host moves a parameter right before it loads a state. */
enum class SetFrom { messageThread, audioThread };

constexpr int hostBlock = 512;

class HostedPlugin : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format = rondivo::test::findBuiltPlugin (GetParam() == Format::lv2, found);
        ASSERT_NE (format, nullptr) << "the LV2 bundle could not be linked into the test home";
        ASSERT_FALSE (found.isEmpty());
        description = *found[0];
    }

    std::unique_ptr<juce::AudioPluginInstance> instantiate (double rate, int block)
    {
        juce::String error;
        auto made = format->createInstanceFromDescription (description, rate, block, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        return made;
    }

    /** An instance prepared at 48 kHz that has run a few blocks. */
    std::unique_ptr<juce::AudioPluginInstance> running()
    {
        auto made = instantiate (48000.0, hostBlock);
        if (made != nullptr)
        {
            made->prepareToPlay (48000.0, hostBlock);
            run (*made, 2);
        }
        return made;
    }

    juce::AudioProcessorParameter* param (juce::AudioPluginInstance& plugin, const juce::String& name)
    {
        for (auto* p : plugin.getParameters())
            if (p->getName (32) == name)
                return p;
        ADD_FAILURE() << "no parameter " << name;
        return nullptr;
    }

    /** Silent blocks; hosts hand parameter moves over with a block, and an LV2 plug-in reports
        its own values back with its next block. */
    void run (juce::AudioPluginInstance& plugin, int blocks)
    {
        juce::AudioBuffer<float> buffer (juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()), hostBlock);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            plugin.processBlock (buffer, midi);
        }
    }

    /** What a host reads after setStateInformation without a message-loop turn: a VST3 host
        at once, an LV2 host once the next block has reported the values. */
    void afterRestore (juce::AudioPluginInstance& plugin)
    {
        if (GetParam() == Format::lv2)
            run (plugin, 1);
    }

    /** Random positions for the continuous controls, presses and releases for the "Play n"
        triggers (a host pressing a button sends 0 or 1). */
    static void moveAll (juce::AudioPluginInstance& plugin, juce::Random& random)
    {
        for (auto* p : ownParameters (plugin))
            p->setValueNotifyingHost (p->getName (32).startsWith ("Play") ? (float) random.nextInt (2) : random.nextFloat());
    }

    /** Lets a host's moves reach the plug-in and the plug-in's answers (a button snapping a
        value to 0 or 1) reach the host: blocks and message-loop turns in turn. */
    void settle (juce::AudioPluginInstance& plugin)
    {
        for (int round = 0; round < 3; ++round)
        {
            run (plugin, 2);
            rondivo::test::pumpMessages (50);
        }
        run (plugin, 1);
    }

    /** What a host lists: seven of the plug-in's own, the bypass switch, and in the VST3 a
        stand-in for each MIDI controller, pressure and bend of 16 channels. */
    int parametersShown() const { return 8 + (GetParam() == Format::vst3 ? 16 * 130 : 0); }

    void expectLoadWins (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& blob,
                         const juce::Array<float>& loaded, int index, SetFrom setFrom, bool prepared);

    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;
};
} // namespace

TEST_P (HostedPlugin, ShowsItsBusesAndParameters)
{
    EXPECT_EQ (description.name, "Rondivo");
    auto plugin = instantiate (48000.0, hostBlock);
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (plugin->getTotalNumInputChannels(), 4);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
    EXPECT_TRUE (plugin->acceptsMidi());

    for (auto* name : { "Crossfade", "Scratch", "Play 1", "Play 5" })
        EXPECT_NE (param (*plugin, name), nullptr);
    // Seven of its own, plus the bypass switch the wrappers add; the VST3 also lists a stand-in
    // for each of 16 channels' 128 controllers, pressure and bend, which a host cannot automate.
    EXPECT_EQ (ownParameters (*plugin).size(), 7);
    EXPECT_NE (plugin->getBypassParameter(), nullptr);
    EXPECT_EQ (plugin->getParameters().size(), parametersShown());
    // The stand-ins come after its own, which keep their places in a host's list.
    int standIns = 0;
    for (int i = 0; i < plugin->getParameters().size(); ++i)
        if (rondivo::test::isControllerStandIn (*plugin->getParameters()[i]))
        {
            EXPECT_GE (i, 8);
            ++standIns;
        }
    EXPECT_EQ (standIns, parametersShown() - 8);
}

TEST_P (HostedPlugin, ProcessesBlocksOfEverySizeAtCommonRates)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        auto plugin = instantiate (rate, 4096);
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (rate, 4096);
        juce::AudioBuffer<float> buffer (plugin->getTotalNumInputChannels(), 4096);
        juce::MidiBuffer midi;
        for (int n : { 1, 64, 512, 4096, 300, 17, 2048 })
        {
            buffer.setSize (buffer.getNumChannels(), n, false, false, true);
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (ch, i, 0.3f * std::sin (0.01f * (float) i));
            plugin->processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_LE (std::abs (buffer.getSample (ch, i)), 1.0f) << rate << " n " << n;
        }
        plugin->releaseResources();
    }
}

TEST_P (HostedPlugin, RestoresAStateAtOnceAndSavesItBackByteForByte)
{
    juce::Random random (17);
    auto first = running();
    ASSERT_NE (first, nullptr);
    moveAll (*first, random);
    settle (*first);
    juce::Array<float> saved;
    for (auto* p : ownParameters (*first))
        saved.add (p->getValue());
    juce::MemoryBlock blob;
    first->getStateInformation (blob);
    ASSERT_GT (blob.getSize(), 0u);

    auto second = running();
    ASSERT_NE (second, nullptr);
    moveAll (*second, random);
    settle (*second);

    // From here on no message-loop turn: what a strict host checks straight after a restore.
    second->setStateInformation (blob.getData(), (int) blob.getSize());
    afterRestore (*second);
    const auto params = ownParameters (*second);
    ASSERT_EQ (params.size(), saved.size());
    for (int i = 0; i < params.size(); ++i)
        EXPECT_NEAR (params[i]->getValue(), saved[i], 1.0e-4f) << params[i]->getName (32).toStdString();

    juce::MemoryBlock again;
    second->getStateInformation (again);
    EXPECT_TRUE (again == blob) << "a save right after the restore gives other bytes";

    // Nothing the restore left behind changes the state later either.
    run (*second, 2);
    rondivo::test::pumpMessages (300);
    run (*second, 2);
    second->getStateInformation (again);
    EXPECT_TRUE (again == blob) << "a save after the restore has settled gives other bytes";
    for (int i = 0; i < params.size(); ++i)
        EXPECT_NEAR (params[i]->getValue(), saved[i], 1.0e-4f) << params[i]->getName (32).toStdString() << " later";
}

/** Sets one parameter to a value other than the loaded one, loads `blob` at once, and checks that every
    host parameter reads the loaded values straight away, after 200 ms of message loop and after a
    block, and that the next save gives the loaded bytes. */
void HostedPlugin::expectLoadWins (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& blob,
                                   const juce::Array<float>& loaded, int index, SetFrom setFrom, bool prepared)
{
    const auto params = ownParameters (plugin);
    auto* moved = params[index];
    const auto name = moved->getName (32).toStdString();
    const float other = name.rfind ("Play", 0) == 0 ? 1.0f - std::round (loaded[index])
                                                     : std::fmod (loaded[index] + 0.37f, 1.0f);

    if (setFrom == SetFrom::audioThread)
    {
        std::thread audio ([&]
        {
            moved->setValueNotifyingHost (other);
            run (plugin, 1);
        });
        audio.join();
        // What the plug-in reported during that block (a deck follows its own controls) waits in
        // JUCE's VST3 host for the host's next flush; a host takes it before it loads a state.
        juce::MemoryBlock flushed;
        plugin.getStateInformation (flushed);
    }
    else
    {
        moved->setValueNotifyingHost (other);
        // JUCE's LV2 host hands a set to the plug-in with its next block only: without a block
        // in between it would send it after the load (see HostedPluginLv2 below).
        if (prepared && GetParam() == Format::lv2)
            run (plugin, 1);
    }

    plugin.setStateInformation (blob.getData(), (int) blob.getSize());
    if (prepared)
        afterRestore (plugin);

    auto expectLoaded = [&] (const char* when)
    {
        for (int i = 0; i < params.size(); ++i)
            EXPECT_NEAR (params[i]->getValue(), loaded[i], 1.0e-4f)
                << params[i]->getName (32).toStdString() << " " << when << ", after moving " << name;
        juce::MemoryBlock again;
        plugin.getStateInformation (again);
        EXPECT_TRUE (again == blob) << "a save " << when << " gives other bytes, after moving " << name;
    };
    expectLoaded ("at once");
    rondivo::test::pumpMessages (200);
    expectLoaded ("after 200 ms");
    if (prepared)
    {
        run (plugin, 1);
        expectLoaded ("after a block");
    }
}

TEST_P (HostedPlugin, ALoadMadeAfterASetIsTheState)
{
    juce::Random random (46);
    constexpr int repetitions = 20;
    for (int rep = 0; rep < repetitions; ++rep)
    {
        // JUCE's LV2 host learns the plug-in's values only from its blocks: LV2 runs prepared.
        const bool prepared = GetParam() == Format::lv2 || rep % 2 == 0;
        const auto setFrom = prepared && rep % 4 < 2 ? SetFrom::audioThread : SetFrom::messageThread;
        auto plugin = prepared ? running() : instantiate (48000.0, hostBlock);
        ASSERT_NE (plugin, nullptr);
        moveAll (*plugin, random);
        if (prepared)
            settle (*plugin);
        rondivo::test::pumpMessages (100);

        juce::MemoryBlock blob;
        plugin->getStateInformation (blob);
        juce::Array<float> loaded;
        for (auto* p : ownParameters (*plugin))
            loaded.add (p->getValue());

        for (int i = 0; i < loaded.size(); ++i)
            expectLoadWins (*plugin, blob, loaded, i, setFrom, prepared);
        if (HasFailure())
            FAIL() << "repetition " << rep << (prepared ? ", prepared" : ", unprepared")
                   << (setFrom == SetFrom::audioThread ? ", set from the audio thread" : "");
    }
}

namespace
{
/** The VST3 plug-in alone: its host's message thread is not the plug-in's own, as in a real host
    (the plug-in runs one of its own), and JUCE's VST3 host hands a set to the plug-in at once. */
class HostedVst3 : public HostedPlugin
{
protected:
    /** What a host sets right before it loads: on the "Play n" buttons and on the other parameters. */
    struct SetValue { const char* what; float play, other; };

    void expectLoadRightAfterASetWins (SetValue value);
};

/** Each host parameter set to `value`, and soon after the state saved before loaded; then 200 ms
    of both message loops and a block, after which the host must read the loaded values and the
    next save must give the loaded bytes: whatever the unit reports of the set must not reach the
    host after the load. 50 rounds per parameter.

    The unit tells the host of a value it snapped or limited from its own message thread, a
    fraction of a millisecond to a few after the set, and JUCE's host passes what it hears on to
    the unit with its next flush. A report the host hears after its load has begun (the load
    flushes first) but that the unit sent before it took the state is the one that outlives the
    load. When that happens depends on how soon the unit's message thread comes round, so the
    rounds sweep the host's pause between set and load across that time in small steps.

    One parameter is moved and loaded at a time, each through to its check: a load of another
    instance in between would hide what the report did. */
void HostedVst3::expectLoadRightAfterASetWins (SetValue value)
{
    constexpr int repetitions = 50;
    constexpr double longestPauseMs = 1.5;

    struct Case
    {
        std::unique_ptr<juce::AudioPluginInstance> plugin;
        juce::AudioProcessorParameter* moved = nullptr;
        float value = 0.0f;
        juce::String what;
        juce::MemoryBlock blob;
        juce::Array<float> loaded;
        juce::StringArray failedPauses;
    };
    std::vector<Case> cases;

    const int count = [&] { auto probe = instantiate (48000.0, hostBlock); return probe != nullptr ? ownParameters (*probe).size() : 0; }();
    ASSERT_GT (count, 0);
    for (int index = 0; index < count; ++index)
    {
        Case c;
        c.plugin = running();
        ASSERT_NE (c.plugin, nullptr);
        // The loaded state lies far from every value set: buttons released, the rest high.
        for (auto* p : ownParameters (*c.plugin))
            p->setValueNotifyingHost (p->getName (32).startsWith ("Play") ? 0.0f : 0.9f);
        settle (*c.plugin);
        rondivo::test::pumpMessages (50);
        c.plugin->getStateInformation (c.blob);
        for (auto* p : ownParameters (*c.plugin))
            c.loaded.add (p->getValue());
        c.moved = ownParameters (*c.plugin)[index];
        c.value = c.moved->getName (32).startsWith ("Play") ? value.play : value.other;
        c.what = c.moved->getName (32) + " set to " + juce::String (c.value) + " (" + value.what + ")";
        cases.push_back (std::move (c));
    }

    for (int rep = 0; rep < repetitions; ++rep)
    {
        const auto pause = std::chrono::duration<double, std::milli> (longestPauseMs * rep / (repetitions - 1));
        for (auto& c : cases)
        {
            c.moved->setValueNotifyingHost (c.value);
            // The host busy elsewhere for a moment, its message loop not turning.
            for (const auto until = std::chrono::steady_clock::now() + pause; std::chrono::steady_clock::now() < until;)
                std::this_thread::yield();
            c.plugin->setStateInformation (c.blob.getData(), (int) c.blob.getSize());

            rondivo::test::pumpMessages (200);
            run (*c.plugin, 1);
            const auto params = ownParameters (*c.plugin);
            bool loaded = true;
            for (int i = 0; i < params.size(); ++i)
                loaded = loaded && std::abs (params[i]->getValue() - c.loaded[i]) < 1.0e-4f;
            juce::MemoryBlock again;
            c.plugin->getStateInformation (again);
            if (loaded && again == c.blob)
                continue;
            c.failedPauses.add (juce::String (pause.count(), 2) + " ms");
            // Back to the loaded state for the next round.
            c.plugin->setStateInformation (c.blob.getData(), (int) c.blob.getSize());
            rondivo::test::pumpMessages (50);
        }
    }

    for (const auto& c : cases)
        EXPECT_TRUE (c.failedPauses.isEmpty()) << c.what << ": the host or the next save kept another value than the loaded one, in "
                                               << c.failedPauses.size() << " of " << repetitions << " rounds (pauses between set and load: "
                                               << c.failedPauses.joinIntoString (", ") << ")";
}
} // namespace

// One test per value, so that each runs in a time of its own.
TEST_P (HostedVst3, ALoadRightAfterASetTheUnitSnapsIsTheState)
{
    expectLoadRightAfterASetWins ({ "snapped", 0.77f, 0.77f });
}

TEST_P (HostedVst3, ALoadRightAfterASetHalfwayIsTheState)
{
    expectLoadRightAfterASetWins ({ "halfway", 0.5f, 0.5f });
}

TEST_P (HostedVst3, ALoadRightAfterAnOrdinarySetIsTheState)
{
    expectLoadRightAfterASetWins ({ "ordinary", 1.0f, 0.3f });
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedVst3, ::testing::Values (Format::vst3),
                          [] (const auto&) { return "VST3"; });

TEST_P (HostedPlugin, AFreshInstanceReadsEveryParametersDeclaredDefault)
{
    for (bool prepared : { false, true })
    {
        auto plugin = prepared ? running() : instantiate (48000.0, hostBlock);
        ASSERT_NE (plugin, nullptr);
        rondivo::test::pumpMessages (100);

        // What the plug-in holds, from its own state: each record stores the plain value.
        juce::MemoryBlock blob;
        plugin->getStateInformation (blob);
        const auto tree = HostBlob::inner (GetParam(), blob);
        ASSERT_TRUE (tree.isValid());

        for (auto* p : plugin->getParameters())
        {
            if (rondivo::test::isControllerStandIn (*p))
                continue;
            const auto name = p->getName (32);
            const auto what = name.toStdString() + (prepared ? ", prepared" : ", fresh");
            EXPECT_NEAR (p->getValue(), p->getDefaultValue(), 1.0e-4f) << what;
            if (p == plugin->getBypassParameter())
                continue;

            // The declared default as the host shows it (the LV2 host from the bundle's lv2:default).
            const float declared = p->getText (p->getDefaultValue(), 32).getFloatValue();
            const auto record = tree.getChildWithName (name.removeCharacters (" "));
            ASSERT_TRUE (record.hasProperty ("value")) << what;
            EXPECT_NEAR ((float) record["value"], declared, 1.0e-3f) << what;
        }
    }
}

TEST_P (HostedPlugin, BadStatesChangeNothing)
{
    auto plugin = running();
    ASSERT_NE (plugin, nullptr);
    auto* crossfade = param (*plugin, "Crossfade");
    ASSERT_NE (crossfade, nullptr);
    crossfade->setValueNotifyingHost (0.8f);
    run (*plugin, 2);
    rondivo::test::pumpMessages (100);
    juce::MemoryBlock before;
    plugin->getStateInformation (before);
    const auto good = HostBlob::inner (GetParam(), before);
    ASSERT_TRUE (good.isValid());

    juce::MemoryOutputStream truncated;
    good.writeToStream (truncated);
    juce::ValueTree otherUnit ("SamplePlayer");
    otherUnit.appendChild (juce::ValueTree ("Crossfade").setProperty ("value", 0.1, nullptr), nullptr);

    struct Case { const char* what; juce::ValueTree tree; juce::MemoryBlock raw; };
    const Case cases[] = {
        { "garbage", {}, juce::MemoryBlock ("\x0a\xff\x00\x13garbage", 11) },
        { "truncated", {}, juce::MemoryBlock (truncated.getData(), truncated.getDataSize() / 2) },
        { "another unit's", otherUnit, {} },
    };
    for (const auto& c : cases)
    {
        // The plug-in's own bytes replaced inside an otherwise sound host blob.
        const auto blob = c.tree.isValid() ? HostBlob::withInner (GetParam(), before, c.tree)
                                           : HostBlob::withInnerBytes (GetParam(), before, c.raw);
        ASSERT_GT (blob.getSize(), 0u) << c.what;
        plugin->setStateInformation (blob.getData(), (int) blob.getSize());
        afterRestore (*plugin);
        EXPECT_NEAR (crossfade->getValue(), 0.8f, 1.0e-4f) << c.what;
        juce::MemoryBlock after;
        plugin->getStateInformation (after);
        EXPECT_TRUE (after == before) << c.what;
    }
    EXPECT_EQ (plugin->getParameters().size(), parametersShown());
}
TEST_P (HostedPlugin, AHostsMoveRightAfterPrepareStays)
{
    // An LV2 host makes a new plug-in instance when it prepares and restores the former
    // instance's state into it; the move that follows must survive that restore.
    auto plugin = instantiate (48000.0, hostBlock);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, hostBlock);
    auto* crossfade = param (*plugin, "Crossfade");
    ASSERT_NE (crossfade, nullptr);
    crossfade->setValueNotifyingHost (0.8f);
    for (int round = 0; round < 4; ++round)
    {
        run (*plugin, 2);
        rondivo::test::pumpMessages (100);
    }
    EXPECT_NEAR (crossfade->getValue(), 0.8f, 1.0e-4f);
    juce::MemoryBlock blob;
    plugin->getStateInformation (blob);
    const auto inner = HostBlob::inner (GetParam(), blob);
    EXPECT_NEAR ((double) inner.getChildWithName ("Crossfade").getProperty ("value", -1.0), 0.8, 1.0e-4);
}

TEST_P (HostedPlugin, BypassAndNonFiniteInputNeverPutTheTimecodeOrNaNOnOut)
{
    // Vinyl In carries a loud tone, Live In a quiet one; NaN and Inf arrive on both pairs.
    for (double rate : { 44100.0, 192000.0 })
    {
        auto plugin = instantiate (rate, 4096);
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (rate, 4096);
        auto* bypass = plugin->getBypassParameter();
        ASSERT_NE (bypass, nullptr);
        juce::AudioBuffer<float> buffer (4, 4096);
        juce::MidiBuffer midi;
        for (bool bypassed : { false, true })
        {
            bypass->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
            for (int n : { 1, 17, 512, 4096 })
            {
                for (int poisoned : { 0, 1, 2, 3 })
                {
                    buffer.setSize (4, n, false, false, true);
                    for (int i = 0; i < n; ++i)
                    {
                        const float phase = 0.01f * (float) i;
                        buffer.setSample (0, i, 0.9f * std::sin (phase));
                        buffer.setSample (1, i, 0.9f * std::cos (phase));
                        buffer.setSample (2, i, 0.1f * std::sin (phase));
                        buffer.setSample (3, i, 0.1f * std::cos (phase));
                    }
                    const float bad = poisoned % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
                    buffer.setSample (poisoned, n / 2, bad);
                    plugin->processBlock (buffer, midi);
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < n; ++i)
                            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)))
                                << rate << " Hz, block " << n << (bypassed ? ", bypassed" : "") << ", channel " << poisoned << " poisoned";

                    // Bypassed, "Out" is what the players would hear: with timecode off (a fresh
                    // plug-in) both pairs summed, the broken sample left out.
                    if (bypassed && n > 2)
                    {
                        EXPECT_NEAR (buffer.getSample (0, 1), std::sin (0.01f), 1.0e-5f) << rate << " Hz, block " << n;
                        EXPECT_NEAR (buffer.getSample (1, 1), std::cos (0.01f), 1.0e-5f) << rate << " Hz, block " << n;
                    }
                }
            }
        }
    }
}

TEST_P (HostedPlugin, NoBlockAfterAnActivationPutsTheVinylInputOnOut)
{
    // A loud tone on Vinyl In, Live In silent and nothing playing: "Out" is silent from the first
    // block after the instance is made and prepared, after a release and a new prepare, and
    // after one at another rate and block size. (An LV2 host makes a new instance whenever it
    // prepares.)
    auto plugin = instantiate (48000.0, hostBlock);
    ASSERT_NE (plugin, nullptr);
    struct Step { const char* what; double rate; int block; };
    const Step steps[] { { "made and prepared", 48000.0, hostBlock }, { "released and prepared again", 48000.0, hostBlock },
                         { "prepared at 44.1 kHz", 44100.0, 256 }, { "prepared at 96 kHz", 96000.0, 1024 } };
    juce::MidiBuffer midi;
    for (const auto& step : steps)
    {
        plugin->prepareToPlay (step.rate, step.block);
        juce::AudioBuffer<float> buffer (juce::jmax (4, plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()), step.block);
        for (int b = 0; b < 3; ++b)
        {
            buffer.clear();
            for (int i = 0; i < step.block; ++i)
            {
                buffer.setSample (0, i, 0.9f * std::sin (0.07f * (float) (i + 1)));
                buffer.setSample (1, i, 0.9f * std::cos (0.07f * (float) (i + 1)));
            }
            plugin->processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_LT (buffer.getMagnitude (ch, 0, step.block), 1.0e-6f) << step.what << ": block " << b << ", channel " << ch;
        }
        plugin->releaseResources();
    }
}

TEST_P (HostedPlugin, LoadsAClipFromAStateAndSavesTheSceneWhileItArrives)
{
    rondivo::test::TempFolder folder;
    const auto clipFile = folder / "hosted clip.wav";
    {
        juce::AudioBuffer<float> tone (2, 48000);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                tone.setSample (ch, i, 0.5f * std::sin (0.05f * (float) i));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (clipFile), 48000.0, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples()));
    }

    // A song whose first player names the clip, made from a plug-in's own state.
    auto first = running();
    ASSERT_NE (first, nullptr);
    juce::MemoryBlock blank;
    first->getStateInformation (blank);
    auto song = HostBlob::inner (GetParam(), blank);
    auto scene = song.getChildWithName ("Sampler0").getChildWithName ("SamplePlayer").getChildWithName ("samplePlayer");
    ASSERT_TRUE (scene.isValid());
    scene.setProperty ("path", clipFile.getFullPathName(), nullptr);
    const auto blob = HostBlob::withInner (GetParam(), blank, song);

    auto second = running();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (blob.getData(), (int) blob.getSize());
    juce::MemoryBlock early;
    second->getStateInformation (early);
    const auto saved = HostBlob::inner (GetParam(), early);
    EXPECT_EQ (saved.getChildWithName ("Sampler0").getChildWithName ("SamplePlayer").getChildWithName ("samplePlayer")["path"].toString(),
               clipFile.getFullPathName())
        << "a save before the clip has arrived names it";

    // Once it has arrived, "Play 1" plays it on Out.
    auto* play = param (*second, "Play 1");
    ASSERT_NE (play, nullptr);
    juce::AudioBuffer<float> buffer (4, hostBlock);
    juce::MidiBuffer midi;
    const bool heard = rondivo::test::pumpUntil ([&]
    {
        play->setValueNotifyingHost (play->getValue() < 0.5f ? 1.0f : 0.0f);
        float loudest = 0.0f;
        for (int b = 0; b < 8; ++b)
        {
            buffer.clear();
            second->processBlock (buffer, midi);
            loudest = juce::jmax (loudest, buffer.getMagnitude (0, 0, hostBlock));
        }
        return loudest > 0.01f;
    }, 10000);
    EXPECT_TRUE (heard) << "the clip never sounded";
}

// The host reads the tail the chains have, asked as hosts ask it, from a thread other than the one
// running the blocks. Through VST3 a finite tail arrives in samples and an endless one as
// kInfiniteTail, which JUCE's host turns back into infinity. JUCE 7.0.5's LV2 wrapper has no way to
// tell a tail (LV2 has no word for one) and its host reads 0 whatever the plug-in holds, so an LV2
// host runs the plug-in as long as its own rules say.
TEST_P (HostedPlugin, TellsItsHostTheTailItsChainsHave)
{
    auto plugin = running();
    ASSERT_NE (plugin, nullptr);
    juce::MemoryBlock blank;
    plugin->getStateInformation (blank);
    auto tailOf = [] (juce::AudioPluginInstance& p)
    {
        return std::async (std::launch::async, [&p] { return p.getTailLengthSeconds(); }).get();
    };

    struct Case { const char* what; int typeCode; bool endless; };
    const Case cases[] {
        { "a convolution reverb (a finite tail of its response and more)", CaverlumeProcessor::typeCode, false },
        { "a Delay (echoes that may never end)", DelayProcessor::typeCode, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The deck's chain record with the unit in its first slot, as a chain writes it.
        juce::ValueTree deck ("Turntable0");
        {
            EffectsHost chain;
            chain.getSlot (0)->effect->setPlugin (InternalPlugin::CreatePluginInstance (c.typeCode));
            chain.saveEffectsChain (deck);
        }
        auto song = HostBlob::inner (GetParam(), blank);
        auto decks = song.getOrCreateChildWithName ("turntableManager", nullptr).getOrCreateChildWithName ("Turntable0", nullptr);
        decks.removeChild (decks.getChildWithName ("effectsChain"), nullptr);
        decks.appendChild (deck.getChildWithName ("effectsChain").createCopy(), nullptr);
        const auto blob = HostBlob::withInner (GetParam(), blank, song);
        plugin->setStateInformation (blob.getData(), (int) blob.getSize());

        // The unit arrives through the message loop; the response with its preset.
        double tail = 0.0;
        const bool arrived = rondivo::test::pumpUntil ([&]
        {
            run (*plugin, 1);
            juce::MemoryBlock saved;
            plugin->getStateInformation (saved);
            const auto chain = HostBlob::inner (GetParam(), saved).getChildWithName ("turntableManager")
                                   .getChildWithName ("Turntable0").getChildWithName ("effectsChain");
            tail = tailOf (*plugin);
            const bool holdsIt = chain.getChildWithName ("effect0")["pluginName"].toString().isNotEmpty();
            // Until every unit of the restored song is in place the chains' tail reads as endless (the
            // safe answer to a host): the reverb's own tail is the one read once it has settled.
            return holdsIt && (GetParam() == Format::lv2 || (c.endless ? std::isinf (tail) : (tail > 2.0 && tail < 60.0)));
        }, 20000);
        ASSERT_TRUE (arrived) << "the chain never held the unit, or the host read " << tail;
        if (GetParam() == Format::lv2)
            EXPECT_EQ (tail, 0.0) << "JUCE's LV2 host passed a tail on";
        else if (c.endless)
            EXPECT_EQ (tail, std::numeric_limits<double>::infinity());
        else
            EXPECT_LT (tail, 60.0);
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedPlugin, ::testing::Values (Format::vst3, Format::lv2),
                          [] (const auto& info) { return info.param == Format::vst3 ? "VST3" : "LV2"; });

TEST (HostedPluginLv2, LilvListsTheBundle)
{
    const juce::File bundle (RONDIVO_PLUGIN_LV2);
    juce::ChildProcess lv2ls;
    ASSERT_TRUE (lv2ls.start ("env LV2_PATH=" + bundle.getParentDirectory().getFullPathName() + " lv2ls"));
    EXPECT_TRUE (lv2ls.readAllProcessOutput().contains (RONDIVO_PLUGIN_LV2_URI));
}

TEST (HostedPluginLv2, LilvReadsTheMetadataWithoutAFault)
{
    const juce::File bundle (RONDIVO_PLUGIN_LV2);
    juce::ChildProcess lv2info;
    ASSERT_TRUE (lv2info.start ("env LV2_PATH=" + bundle.getParentDirectory().getFullPathName() + " lv2info "
                                + RONDIVO_PLUGIN_LV2_URI,
                                juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    const auto info = lv2info.readAllProcessOutput();
    EXPECT_FALSE (info.containsIgnoreCase ("warning") || info.containsIgnoreCase ("error")) << info;

    // No author address that is really the address of a file of the bundle.
    juce::StringArray lines;
    lines.addLines (info);
    for (const auto& line : lines)
        EXPECT_FALSE (line.trim().startsWith ("Author Email:") && line.contains ("file:")) << line;

    // The one preset is listed by its name, on the line after the heading.
    int heading = -1;
    for (int i = 0; i < lines.size() && heading < 0; ++i)
        if (lines[i].trim().startsWith ("Presets:"))
            heading = i;
    ASSERT_GE (heading, 0) << info;
    EXPECT_EQ (lines[heading + 1].trim(), "Default") << info;

    // The UI's extension data holds interfaces only: no UI feature among them.
    const auto ui = bundle.getChildFile ("ui.ttl").loadFileAsString();
    const auto extensionData = ui.fromFirstOccurrenceOf ("lv2:extensionData", false, false).upToFirstOccurrenceOf (";", false, false);
    EXPECT_TRUE (extensionData.contains ("ui:idleInterface")) << ui;
    EXPECT_FALSE (extensionData.contains ("ui:noUserResize")) << extensionData;
}

#ifdef RONDIVO_TEST_LV2
TEST (HostedPluginLv2, JucesHostSendsAValueSetBeforeALoadWithTheBlockAfterIt)
{
    // A plain JUCE plug-in (tests/fixtures) shows that the pre-load value comes from the host:
    // JUCE's LV2 host queues a parameter set for the next block and does not drop the queue when
    // it restores a state, so a set made without a block before the load arrives after it.
    const juce::File bundle (RONDIVO_TEST_LV2);
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".lv2");
    const auto link = folder.getChildFile (bundle.getFileName());
    ASSERT_TRUE (link.exists() || (folder.createDirectory() && bundle.createSymbolicLink (link, true)));

    juce::LV2PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, RONDIVO_TEST_LV2_URI);
    ASSERT_FALSE (found.isEmpty());
    juce::String error;
    auto plain = format.createInstanceFromDescription (*found[0], 48000.0, hostBlock, error);
    ASSERT_NE (plain, nullptr) << error;
    plain->prepareToPlay (48000.0, hostBlock);
    juce::AudioBuffer<float> buffer (2, hostBlock);
    juce::MidiBuffer midi;
    auto block = [&] { buffer.clear(); plain->processBlock (buffer, midi); };

    auto* spare = plain->getParameters()[2];
    spare->setValueNotifyingHost (0.25f);
    block();
    juce::MemoryBlock saved;
    plain->getStateInformation (saved);

    struct Case { bool blockBeforeLoad; float expected; };
    for (auto c : { Case { true, 0.25f }, Case { false, 0.75f } })
    {
        spare->setValueNotifyingHost (0.75f);
        if (c.blockBeforeLoad)
            block();
        plain->setStateInformation (saved.getData(), (int) saved.getSize());
        block();
        EXPECT_NEAR (spare->getValue(), c.expected, 1.0e-3f) << (c.blockBeforeLoad ? "with" : "without") << " a block before the load";
    }
}
#endif

#endif

