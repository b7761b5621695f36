// Learned maps acting on the master processor's block: a message that arrives from the host and
// from a MIDI device the plug-in listens to itself acts once, and the master's output stage (the
// one the editor shows and the settings keep) follows its maps.

#include "params/MidiLearner.h"
#include "realtime/MidiEchoFilter.h"
#include "processor/ProcessorFixture.h"
#include "support/KeptUnitSettings.h"

#include "BuiltPaths.h"
#ifdef RONDIVO_PLUGIN_VST3
 #include "support/HostBlob.h"
 #include "support/Lv2Bundles.h"
#endif

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
using rondivo::test::ProcessorFixture;
using rondivo::test::pumpUntil;

class ControllerMaps : public ProcessorFixture
{
protected:
    void SetUp() override
    {
        // The maps learned here are written to the settings as the processor closes: later tests
        // of the program must not find them.
        kept = std::make_unique<rondivo::test::KeptUnitSettings>();
        MidiLearner::setNoticeHandler ([] (const juce::String&) {});
        ProcessorFixture::SetUp();
    }

    void TearDown() override
    {
        ProcessorFixture::TearDown();
        MidiLearner::setNoticeHandler (nullptr);
        kept.reset();
    }

    std::unique_ptr<rondivo::test::KeptUnitSettings> kept;

    /** Learns as the editor does: the learn menu's "Add Midi Trigger", then the message. */
    static void learn (MidiParam& param, const juce::MidiMessage& message)
    {
        const int before = param.getNumMappings();
        myMenuCallback (221, &param);
        juce::MidiBuffer in, out;
        in.addEvent (message, 0);
        param.processMidi (in, out, {}, param.getValue());
        ASSERT_TRUE (pumpUntil ([&] { return param.getNumMappings() > before; }, 10000)) << param.getName (32);
    }

    /** A message from a device the plug-in opened itself, as the device's callback hands it over. */
    void fromDevice (const juce::MidiMessage& m)
    {
        auto stamped = m;
        stamped.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
        processor->handleIncomingMidiMessage (nullptr, stamped);
    }

    /** One block with these messages from the host. */
    void hostBlock (std::initializer_list<juce::MidiMessage> messages = {})
    {
        midi.clear();
        int at = 3;
        for (const auto& m : messages)
            midi.addEvent (m, at++);
        process (512);
        midi.clear();
    }

    static double levelOf (const juce::AudioBuffer<float>& b)
    {
        const double rms = 0.5 * ((double) b.getRMSLevel (0, 0, b.getNumSamples()) + (double) b.getRMSLevel (1, 0, b.getNumSamples()));
        return juce::Decibels::gainToDecibels (rms, -200.0);
    }
};
} // namespace

TEST_F (ControllerMaps, AMessageFromTheHostAndFromADeviceThePlugInListensToActsOnce)
{
    // Toggles show each time a message acts: acting twice puts them back.
    auto& play = deckParam (Turntable::playIndex);
    auto& slip = deckParam (Turntable::slipModeIndex);
    const auto note = juce::MidiMessage::noteOn (3, 61, (juce::uint8) 100);
    const auto controller = juce::MidiMessage::controllerEvent (3, 21, 127);
    learn (play, note);
    learn (slip, controller);

    const int pairingBlocks = (int) std::ceil (MidiEchoFilter::pairingSeconds * 44100.0 / 512.0) + 1;
    enum class Way { host, device, both, deviceThenHost, twiceFromTheHost };
    struct Case
    {
        const char* what;
        Way way;
        int actsExpected;
    };
    const Case cases[] = {
        { "from the host alone", Way::host, 1 },
        { "from the device alone", Way::device, 1 },
        { "from both in one block", Way::both, 1 },
        { "from the device, then the host a block later", Way::deviceThenHost, 1 },
        { "pressed twice on a controller only the host hears", Way::twiceFromTheHost, 2 },
    };
    for (const auto& c : cases)
    {
        for (auto* param : { &play, &slip })
        {
            SCOPED_TRACE (std::string (c.what) + ", " + param->getName (32).toStdString());
            // Apart by more than the time within which two copies of a message pair up.
            for (int b = 0; b < pairingBlocks; ++b)
                hostBlock();
            const auto& m = param == &play ? note : controller;
            const auto release = m.isNoteOn() ? juce::MidiMessage::noteOff (m.getChannel(), m.getNoteNumber())
                                              : juce::MidiMessage::controllerEvent (m.getChannel(), m.getControllerNumber(), 0);
            hostBlock();
            const float before = param->getPlainValue();
            switch (c.way)
            {
                case Way::host:
                    hostBlock ({ m, release });
                    break;
                case Way::device:
                    fromDevice (m);
                    fromDevice (release);
                    hostBlock();
                    break;
                case Way::both:
                    fromDevice (m);
                    fromDevice (release);
                    hostBlock ({ m, release });
                    break;
                case Way::deviceThenHost:
                    fromDevice (m);
                    fromDevice (release);
                    hostBlock();
                    hostBlock ({ m, release });
                    break;
                case Way::twiceFromTheHost:
                    hostBlock ({ m, release });
                    hostBlock ({ m, release });
                    break;
            }
            for (int b = 0; b < 3; ++b)
                hostBlock();
            const float expected = c.actsExpected % 2 == 1 ? 1.0f - before : before;
            EXPECT_EQ (param->getPlainValue(), expected) << "it was " << before;
        }
    }
}

TEST_F (ControllerMaps, TheMastersOutputStageFollowsItsMaps)
{
    playLoop (0, 30000);
    auto& volume = *processor->outputNode.volumeParam;
    const auto controller = juce::MidiMessage::controllerEvent (5, 40, 127);
    const auto note = juce::MidiMessage::noteOn (5, 70, (juce::uint8) 127);
    learn (volume, controller);
    learn (volume, note);

    for (int b = 0; b < 6; ++b)
        hostBlock();
    const double full = levelOf (buffer);
    ASSERT_GT (full, -40.0);

    struct Case
    {
        const char* what;
        juce::MidiMessage message;
    };
    const Case cases[] = {
        { "its controller at the bottom", juce::MidiMessage::controllerEvent (5, 40, 0) },
        { "its controller at the top", controller },
        { "its note at the softest", juce::MidiMessage::noteOn (5, 70, (juce::uint8) 1) },
        { "its note at the hardest", note },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        hostBlock ({ c.message });
        for (int b = 0; b < 4; ++b)
            hostBlock();
        const float expectedDb = volume.convertFrom0to1 (MidiLearner::getNormalizedValue (c.message));
        EXPECT_NEAR (volume.getPlainValue(), expectedDb, 0.01f);
        // The frame applies the stage: what comes out follows it (the mix is soft-clipped, so
        // only a cut is read as exact).
        if (expectedDb > 0.0f)
            EXPECT_GT (levelOf (buffer), full + 1.0);
        else if (expectedDb > -60.0f)
            EXPECT_NEAR (levelOf (buffer) - full, expectedDb, 0.5);
        else
            EXPECT_LT (levelOf (buffer) - full, -60.0);
    }
}

#ifdef RONDIVO_PLUGIN_VST3
namespace
{
using rondivo::test::Format;
using rondivo::test::HostBlob;

/** Long enough for the settings to load on a machine many times busier than usual; the test never
    measures it. */
constexpr int patience = 60000;

/** A control learned on in the first session, and how the built plug-in shows it: the host's
    "Crossfade", or its record in the plug-in's state (`record` below `under`, "" the root), which
    holds the plain value of `scale` (null: a value of 0..1). */
struct Learned
{
    const char* what;
    juce::String under, record;
    bool toggle;
    juce::MidiMessage controller, note;
    MidiParam* scale = nullptr;

    float shownFor (const juce::MidiMessage& m) const
    {
        const float v = MidiLearner::getNormalizedValue (m);
        return scale != nullptr ? scale->convertFrom0to1 (v) : v;
    }
};

class HostedControllerMaps : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        MidiLearner::setNoticeHandler ([] (const juce::String&) {});
        kept = std::make_unique<rondivo::test::KeptUnitSettings>();
    }

    void TearDown() override
    {
        plugin.reset();
        kept.reset();
        MidiLearner::setNoticeHandler (nullptr);
    }

    /** What the built plug-in's state holds for a control (normalised), or the host's value of
        "Crossfade"; -1 when it is not found. */
    float shown (const Learned& c)
    {
        if (c.record == "Crossfade")
        {
            for (auto* p : plugin->getParameters())
                if (p->getName (32) == "Crossfade")
                    return p->getValue();
            return -1.0f;
        }
        juce::MemoryBlock blob;
        plugin->getStateInformation (blob);
        const auto state = HostBlob::inner (GetParam(), blob);
        std::function<juce::ValueTree (const juce::ValueTree&)> find = [&] (const juce::ValueTree& t) -> juce::ValueTree
        {
            if (t.getType().toString() == c.under)
                return t;
            for (const auto& child : t)
                if (auto found = find (child); found.isValid())
                    return found;
            return {};
        };
        const auto holder = c.under.isEmpty() ? state : find (state);
        const auto record = holder.getChildWithName (c.record);
        return record.hasProperty ("value") ? (float) (double) record.getProperty ("value") : -1.0f;
    }

    /** One host block carrying the message, then blocks and message-loop turns until the plug-in
        has taken it and told its host (an LV2 plug-in reports with its next block). */
    /** One host block without MIDI, and a turn of the message loop. */
    void idleBlock()
    {
        juce::AudioBuffer<float> buffer (juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()), 512);
        juce::MidiBuffer none;
        buffer.clear();
        plugin->processBlock (buffer, none);
        rondivo::test::pumpMessages (5);
    }

    void send (const juce::MidiMessage& m)
    {
        juce::AudioBuffer<float> buffer (juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()), 512);
        juce::MidiBuffer midi;
        midi.addEvent (m, 10);
        buffer.clear();
        plugin->processBlock (buffer, midi);
        for (int round = 0; round < 4; ++round)
        {
            midi.clear();
            buffer.clear();
            plugin->processBlock (buffer, midi);
            rondivo::test::pumpMessages (20);
        }
    }

    std::unique_ptr<rondivo::test::KeptUnitSettings> kept;
    std::unique_ptr<juce::AudioPluginFormat> format;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
};
} // namespace

// Maps learned on controllers and on notes act in every format the plug-in is built as: a VST3
// host hands controllers over only through the plug-in's MIDI mapping, never as events.
TEST_P (HostedControllerMaps, ControllersAndNotesLearnedOnTheCrossfaderADeckControlAndOutputStagesAct)
{
    // Output stages keep their "Volume" in dB.
    AudioNode stage;
    const Learned controls[] = {
        { "the crossfader", "", "Crossfade", false, juce::MidiMessage::controllerEvent (2, 20, 0), juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100) },
        { "the deck's Sync Lock", "Turntable0", "slipMode", true, juce::MidiMessage::controllerEvent (2, 21, 127), juce::MidiMessage::noteOn (2, 61, (juce::uint8) 100) },
        { "the deck's output stage Volume", "Turntable0", "Volume", false, juce::MidiMessage::controllerEvent (2, 22, 0),
          juce::MidiMessage::noteOn (2, 62, (juce::uint8) 100), stage.volumeParam.get() },
        { "the master's output stage Volume", "", "Volume", false, juce::MidiMessage::controllerEvent (2, 23, 0),
          juce::MidiMessage::noteOn (2, 63, (juce::uint8) 100), stage.volumeParam.get() },
    };

    // The first session learns as the editor does and writes the maps as it closes.
    {
        auto p = std::make_unique<RondivoProcessor>();
        p->setAsMasterProcessor();
        p->initParams();
        ASSERT_TRUE (p->waitForLoadSaveIdle (patience));
        auto& deck = *p->firstDeck();
        MidiParam* params[] = { p->turntableManager->crossfade.get(), deck.param (Turntable::slipModeIndex),
                                deck.mixerChannel.volumeParam.get(), p->outputNode.volumeParam.get() };
        for (size_t k = 0; k < std::size (controls); ++k)
            for (const auto& m : { controls[k].controller, controls[k].note })
            {
                const int before = params[k]->getNumMappings();
                myMenuCallback (221, params[k]);
                juce::MidiBuffer in, out;
                in.addEvent (m, 0);
                params[k]->processMidi (in, out, {}, params[k]->getValue());
                ASSERT_TRUE (rondivo::test::pumpUntil ([&] { return params[k]->getNumMappings() > before; }, patience)) << controls[k].what;
            }
    }

    juce::OwnedArray<juce::PluginDescription> found;
    format = rondivo::test::findBuiltPlugin (GetParam() == Format::lv2, found);
    ASSERT_NE (format, nullptr);
    ASSERT_FALSE (found.isEmpty());
    juce::String error;
    plugin = format->createInstanceFromDescription (*found[0], 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    plugin->prepareToPlay (48000.0, 512);

    // The maps arrive with the settings, on the plug-in's worker: the first one that acts says so.
    const auto& fader = controls[0];
    ASSERT_TRUE (rondivo::test::pumpUntil ([&] {
        send (juce::MidiMessage::controllerEvent (fader.controller.getChannel(), fader.controller.getControllerNumber(), 127));
        return std::abs (shown (fader) - 1.0f) < 1.0e-3f;
    }, patience)) << "the crossfader's controller never moved it: " << shown (fader);

    for (const auto& c : controls)
    {
        SCOPED_TRACE (c.what);
        const float before = shown (c);
        ASSERT_GE (before, 0.0f) << "not found in the plug-in";
        // A controller: a toggle turns over, a continuous control goes where the controller is.
        // The value reaches the host's view of the plug-in a few blocks and message-loop turns
        // later (later still on a busy machine): idle blocks run until it shows, or the patience
        // (which only ends a run where it never comes) is spent.
        auto reaches = [&] (float expected)
        {
            return rondivo::test::pumpUntil ([&] {
                if (std::abs (shown (c) - expected) < 0.02f)
                    return true;
                idleBlock();
                return false;
            }, patience);
        };
        send (c.controller);
        const float expectedAfterController = c.toggle ? 1.0f - before : c.shownFor (c.controller);
        EXPECT_TRUE (reaches (expectedAfterController)) << "the controller, from " << before << ": " << shown (c)
                                                        << " instead of " << expectedAfterController;
        const float afterController = shown (c);
        // A note: the same, at its velocity.
        send (c.note);
        const float expectedAfterNote = c.toggle ? 1.0f - afterController : c.shownFor (c.note);
        EXPECT_TRUE (reaches (expectedAfterNote)) << "the note, from " << afterController << ": " << shown (c)
                                                  << " instead of " << expectedAfterNote;
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedControllerMaps, ::testing::Values (Format::vst3, Format::lv2),
                          [] (const auto& info) { return info.param == Format::vst3 ? "VST3" : "LV2"; });
#endif
