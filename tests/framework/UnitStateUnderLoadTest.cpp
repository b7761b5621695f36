#include "framework/InternalPlugin.h"
#include "framework/ValueTreeFiles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

// A host that saves the plug-in's state after every block while its automation moves
// parameters from another thread and an older state is restored now and then. Built a second
// time with ThreadSanitizer (build-tsan), where any data race ends the run.

namespace
{
constexpr int presetParams = 4, sessionParams = 4;

class BusyUnit : public InternalPlugin
{
public:
    BusyUnit()
        : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                           .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
        for (int i = 0; i < presetParams + sessionParams; ++i)
            addParam (new MidiParam ("p" + juce::String (i), juce::NormalisableRange<float> (0.0f, 1.0f)))->saveScope = i < presetParams ? 0 : 1;
        initParams();
    }

    const juce::String getName() const override { return "Busy Unit"; }
    void prepareToPlay_internal (double, int) override {}
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        buffer.applyGain (getControlParameter (0)->getValue());
    }
    juce::Component* createNativeUI() override { return nullptr; }
};

struct PlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return PositionInfo(); }
};

/** Why a saved blob is not a whole state of the unit; empty when it is. */
juce::String problemWith (const juce::MemoryBlock& blob, const juce::Identifier& type)
{
    if (blob.isEmpty())
        return "empty blob";
    if (! ValueTreeFiles::isCompleteBinaryTree (blob.getData(), blob.getSize()))
        return "torn blob of " + juce::String ((int) blob.getSize()) + " bytes";

    const auto tree = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
    if (tree.getType() != type)
        return "tree of type " + tree.getType().toString();
    if (! tree.getChildWithName ("session").isValid() || ! tree.getChildWithName ("intPlugEnabled").isValid())
        return "session or Enabled record missing";

    for (int i = 0; i < presetParams + sessionParams; ++i)
    {
        const auto record = tree.getChildWithName ("p" + juce::String (i));
        const auto value = (double) record.getProperty ("value", -1.0);
        if (! record.isValid() || value < 0.0 || value > 1.0)
            return "record p" + juce::String (i) + " missing or out of range";
    }
    return {};
}
} // namespace

TEST (UnitStateUnderLoad, HostSavingEveryBlockNeverGetsATornOrEmptyBlob)
{
    BusyUnit unit;
    unit.setAsMasterProcessor();
    ASSERT_TRUE (unit.waitForLoadSaveIdle (5000));
    PlayHead playHead;
    unit.prepareToPlay (48000.0, 128);
    unit.setPlayHead (&playHead);

    juce::MemoryBlock older;
    unit.getStateInformation (older);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, saves { 0 }, restores { 0 };
    std::mutex problemLock;
    juce::StringArray problems;

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 128);
        juce::MidiBuffer midi;
        while (! stop)
        {
            buffer.clear();
            unit.processBlock (buffer, midi);
            ++blocks;
            std::this_thread::yield();
        }
    });

    // The host saves the state after every block (as some hosts do for undo), on a thread of its own.
    std::thread saving ([&]
    {
        juce::MemoryBlock blob;
        int lastBlock = 0;
        while (! stop)
        {
            if (blocks.load() == lastBlock)
            {
                std::this_thread::yield();
                continue;
            }
            lastBlock = blocks.load();

            unit.getStateInformation (blob);
            ++saves;
            if (const auto problem = problemWith (blob, unit.getPlugID()); problem.isNotEmpty())
            {
                const std::lock_guard<std::mutex> l (problemLock);
                problems.addIfNotAlreadyThere (problem);
            }
        }
    });

    // Host automation from a thread of its own.
    std::thread automation ([&]
    {
        juce::Random random (1);
        while (! stop)
        {
            auto* p = unit.getControlParameter (random.nextInt (presetParams + sessionParams));
            p->beginChangeGesture();
            p->setValueNotifyingHost (random.nextFloat());
            p->endChangeGesture();
            std::this_thread::yield();
        }
    });

    // An older state arriving from the host now and then.
    std::thread restoring ([&]
    {
        while (! stop)
        {
            unit.setStateInformation (older.getData(), (int) older.getSize());
            ++restores;
            std::this_thread::sleep_for (std::chrono::milliseconds (15));
        }
    });

    // The test thread is the message thread: load requests and change messages run here.
    rondivo::test::pumpUntil ([&] { return saves > 300 && restores > 20; }, 20000);
    stop = true;
    audio.join();
    saving.join();
    automation.join();
    restoring.join();
    EXPECT_TRUE (unit.waitForLoadSaveIdle (5000));

    EXPECT_GT (saves.load(), 300);
    EXPECT_GT (restores.load(), 20);
    EXPECT_TRUE (problems.isEmpty()) << problems.joinIntoString ("; ");
}
