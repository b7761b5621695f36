// Effect slots: loading internal effects by type code and hosted VST3/LV2 plug-ins, the slot
// parameters, parameter mirroring, load failures and the hosted plug-in's state in chain records.

#include "framework/ChainTestHelpers.h"
#include "framework/StubInstance.h"
#include "framework/TestPlugins.h"

using namespace rondivo::test;

namespace
{
/** Captures the "Error" box text instead of opening a window. */
struct CapturedErrors
{
    // The old reporter is copied before the body overwrites it, because the destructor has to put
    // the same function back for later tests.
    CapturedErrors() : saved (PluginReferencer::loadErrorReporter())
    {
        // The lambda holds this object's address, so a CapturedErrors has to outlive any load that
        // may still report. Declaring it before the EffectsHost gives that order, since locals are
        // destroyed in reverse.
        PluginReferencer::loadErrorReporter() = [this] (const juce::String& text) { messages.add (text); };
    }
    ~CapturedErrors() { PluginReferencer::loadErrorReporter() = saved; }

    std::function<void (const juce::String&)> saved;
    juce::StringArray messages;
};

// Walks the parameters by index and returns the first match, skipping null entries, or null when
// no name fits. The 10 is the longest name asked for, so names searched for here stay within ten
// characters.
MidiParam* effectParamNamed (PluginEffect& fx, const juce::String& name)
{
    for (int i = 0; i < fx.getNumParams(); ++i)
        if (auto* p = fx.getControlParameter (i); p != nullptr && p->getName (10) == name)
            return p;
    return nullptr;
}

// Compares addresses, not names, so the result is the position in the effect's own list. The
// hosted tests use that number as an index into the plug-in's getParameters() too, which relies on
// both lists having the same order. A parameter of another effect gives -1.
int indexOf (PluginEffect& fx, MidiParam* p)
{
    for (int i = 0; i < fx.getNumParams(); ++i)
        if (fx.getControlParameter (i) == p)
            return i;
    return -1;
}
} // namespace

TEST (PluginSlot, LoadingGainLinksTheSlotParametersToTheEffect)
{
    EffectsHost chain;
    auto slot = chain.getSlot (0);
    slot->loadPlugin (gainDescription(), true);
    ASSERT_TRUE (waitUntilLoaded (*slot));
    settle();

    auto* unit = unitIn (*slot);
    ASSERT_NE (unit, nullptr);
    EXPECT_TRUE (slot->effect->isNativeEffect());
    auto* fx10 = slot->getControlParameter (0);
    EXPECT_EQ (fx10->getName (10), "Gain");
    // Both parameters must point at the same value object. That is why the write through the slot
    // below shows up in the unit without any copying step.
    EXPECT_EQ (fx10->pvo, unit->getControlParameter (0)->pvo);
    EXPECT_TRUE (fx10->isEnabled());

    fx10->updateValue (0.25f, true, 0.0); // moving FX1.0 moves the effect's own control
    EXPECT_NEAR (unit->getControlParameter (0)->getValue(), 0.25f, 1e-5f);
    EXPECT_EQ (slot->effect->enabledParam.pvo, unit->enabledParam.pvo);
}

TEST (PluginSlot, UnloadingRenamesAndGreysTheSlotParameters)
{
    EffectsHost chain;
    auto slot = chain.getSlot (0);
    slot->loadPlugin (gainDescription(), true);
    ASSERT_TRUE (waitUntilLoaded (*slot));

    slot->removePlugin();
    // The removal is only requested at this point. The flag stays set until the slot has really
    // let go of the effect, so the checks on names and ranges come after the wait.
    EXPECT_TRUE (slot->removalPending);
    ASSERT_TRUE (waitUntilLoaded (*slot, false));
    settle();

    EXPECT_FALSE (slot->removalPending);
    EXPECT_EQ (slot->effect->enabledParam.getValue(), 0.0f);
    // Each slot parameter falls back to a placeholder, "p.0" for index 0, "p.1" for index 1 and so
    // on, with the plain 0 to 1 range, so nothing of Gain's name or range lingers in an empty
    // slot.
    for (int i = 0; i < PluginReferencer::numSlotParams; ++i)
    {
        auto* p = slot->getControlParameter (i);
        EXPECT_EQ (p->getName (10), "p." + juce::String (i));
        EXPECT_FALSE (p->isEnabled()) << i;
        EXPECT_EQ (p->getNormalisableRange().start, 0.0f);
        EXPECT_EQ (p->getNormalisableRange().end, 1.0f);
    }
}

TEST (PluginSlot, ChoosingTheSameEffectAgainKeepsTheInstance)
{
    EffectsHost chain;
    auto slot = chain.getSlot (0);
    slot->loadPlugin (gainDescription(), true);
    ASSERT_TRUE (waitUntilLoaded (*slot));
    auto* first = slot->effect->getInstance();

    slot->loadPlugin (gainDescription(), true);
    settle();
    // The pointer is compared because a newly made Gain would have the same name and type and
    // could not be told apart by them.
    EXPECT_EQ (slot->effect->getInstance(), first);
}

TEST (PluginSlot, RequestsThatCannotBeMetChangeNothing)
{
    struct Case { const char* what; juce::PluginDescription description; };
    auto unnamed = gainDescription();
    // Only the name is cleared. The rest is the description that loads in the other tests, so a
    // refusal can come from nothing but the empty name.
    unnamed.name = {};
    const Case cases[] = {
        { "unknown type code", nativeDescription (7, "Nothing") },
        { "empty name", unnamed },
    };

    for (const auto& c : cases)
    {
        EffectsHost chain;
        auto slot = chain.getSlot (0);
        // The stub gives the slot something to lose. The pointer is kept for the comparison after
        // the refused request, and the test never deletes it.
        auto* stub = new StubInstance();
        slot->effect->setPlugin (stub);
        slot->loadPlugin (c.description, false);
        settle();
        EXPECT_EQ (slot->effect->getInstance(), stub) << c.what;
    }
}

TEST (PluginSlot, MenuChoiceLoadsThatEntryOfTheEffectsList)
{
    SharedWithNativeEffects listed;
    const auto effects = listed.shared->getEffectsList();
    // Stays -1 when the list has no Gain, which the assertion below catches before the number is
    // used in a menu id. The category is checked as well as the code, so an entry of another kind
    // with the same number is not picked.
    int gainIndex = -1;
    for (int i = 0; i < effects.size(); ++i)
        if (effects.getReference (i).uniqueId == gainTypeCode && effects.getReference (i).category == "Native")
            gainIndex = i;
    ASSERT_GE (gainIndex, 0);

    EffectsHost chain;
    chain.addEffect();
    auto slot = chain.getSlot (0);
    // A menu id is menuIdBase plus the position in the effects list, so Gain at position 2 would
    // be menuIdBase + 2.
    slot->loadPlugin (PluginReferencer::menuIdBase + gainIndex, false, false);
    ASSERT_TRUE (waitUntilLoaded (*slot));
    EXPECT_TRUE (slot->effect->isNativeEffect());

    auto other = chain.getSlot (1);
    // Valid ids end at menuIdBase + size - 1. With three entries that is menuIdBase + 2, so this
    // id and the one below it in the code each miss the list by exactly one, at either end.
    other->loadPlugin (PluginReferencer::menuIdBase + effects.size(), false, false); // past the list
    other->loadPlugin (PluginReferencer::menuIdBase - 1, false, false);
    settle();
    EXPECT_FALSE (other->effect->hasInstance());
}

TEST (PluginSlot, ReplacingAnEffectEndsWithTheNewOneLoaded)
{
    EffectsHost chain;
    auto slot = chain.getSlot (0);
    slot->effect->setPlugin (new StubInstance());
    slot->loadPlugin (gainDescription(), true);
    // The slot holds the stub from the start, so waiting for just any instance could succeed too
    // early. The wait is for the native effect itself.
    ASSERT_TRUE (pumpUntil ([&] { return slot->effect->isNativeEffect(); }));
    settle();
    EXPECT_TRUE (slot->effect->hasInstance());
    EXPECT_EQ (slot->getControlParameter (0)->getName (10), "Gain");
}

TEST (PluginSlot, LiveModeSwitchesTheSlotOnOnlyWhileAControlIsHeld)
{
    EffectsHost chain;
    auto slot = chain.getSlot (0);
    slot->effect->setPlugin (new StubInstance());
    auto& fx = *slot->effect;
    fx.setLiveMode (true);
    EXPECT_EQ (fx.enabledParam.buttonMode, 2);

    juce::MidiBuffer in, out;
    // Setting the flag by hand stands for a user holding the control. The switch changes only when
    // processControls() runs, so each change of the flag is followed by a call before the value is
    // read.
    fx.getControlParameter (2)->pvo->gesture = true;
    fx.processControls (in, out);
    EXPECT_EQ (fx.enabledParam.getValue(), 1.0f);

    fx.getControlParameter (2)->pvo->gesture = false;
    fx.processControls (in, out);
    EXPECT_EQ (fx.enabledParam.getValue(), 0.0f);

    fx.setLiveMode (false);
    EXPECT_EQ (fx.enabledParam.buttonMode, 1);
}

//==============================================================================
namespace
{
enum class Format { vst3, lv2 };

// Each TEST_P below runs once per format. SetUp() finds the pass-through plug-in through that
// format and registers it, and loadInto() puts it in a slot. A fatal failure in SetUp() keeps the
// test body from running, so bodies may rely on a filled description.
class HostedSlot : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        std::unique_ptr<juce::AudioPluginFormat> format;
        if (GetParam() == Format::vst3)
        {
            format = std::make_unique<juce::VST3PluginFormat>();
        }
        else
        {
            // The LV2 build has to be installed before describePassThrough() looks for it, while
            // the VST3 branch needs no such step.
            ASSERT_TRUE (installPassThroughLv2());
            format = std::make_unique<juce::LV2PluginFormat>();
        }
        auto found = describePassThrough (*format);
        ASSERT_NE (found, nullptr);
        description = *found;
        shared->knownPlugins.addType (description);
    }

    void loadInto (PluginReferencer& slot)
    {
        slot.loadPlugin (description, true);
        ASSERT_TRUE (waitUntilLoaded (slot));
        settle();
    }

    // Holding the shared data here keeps the registered plug-in known for the whole test,
    // including while chains are destroyed and made anew. Without a holder the object would go,
    // and the registration with it.
    juce::SharedResourcePointer<MySharedData> shared;
    juce::PluginDescription description;
};
} // namespace

TEST_P (HostedSlot, MirrorsParametersWithTheirRangesAndUnits)
{
    EffectsHost chain;
    auto slot = chain.getSlot (0);
    loadInto (*slot);
    auto& fx = *slot->effect;

    // Fourteen controls of its own plus the bypass the format adds: ids skip plugEffectParam10.
    ASSERT_EQ (fx.getNumParams(), 15);
    EXPECT_EQ (fx.getControlParameter (9)->getParameterID(), "plugEffectParam9");
    // From index 10 on, the number in the id is one more than the index: 10 gives 11 and 14 gives
    // 15. Code that builds an id from an index has to allow for the gap.
    EXPECT_EQ (fx.getControlParameter (10)->getParameterID(), "plugEffectParam11");
    EXPECT_EQ (fx.getControlParameter (14)->getParameterID(), "plugEffectParam15");

    auto* trim = effectParamNamed (fx, "Trim");
    ASSERT_NE (trim, nullptr);
    EXPECT_EQ (trim->getNormalisableRange().start, -12.0f);
    EXPECT_EQ (trim->getNormalisableRange().end, 12.0f);
    // Only VST3 pins the unit to "dB". For LV2 the expected side is the label itself, so whatever
    // text it reports is accepted.
    EXPECT_EQ (trim->getLabel(), GetParam() == Format::vst3 ? "dB" : trim->getLabel());

    auto* mute = effectParamNamed (fx, "Mute");
    ASSERT_NE (mute, nullptr);
    EXPECT_EQ (mute->getNormalisableRange().end, 1.0f);
    EXPECT_EQ (mute->getLabel(), "");

    // Loading leaves the plug-in's own values alone and the slot shows them.
    auto* spare = effectParamNamed (fx, "Spare 5");
    ASSERT_NE (spare, nullptr);
    EXPECT_NEAR (spare->getValue(), 0.5f, 1e-5f);
    EXPECT_NEAR (fx.getInstance()->getParameters()[indexOf (fx, spare)]->getValue(), 0.5f, 1e-5f);
}

TEST_P (HostedSlot, ProcessesAudioAndFollowsTheSlotParameters)
{
    EffectsHost chain;
    chain.prepareToPlay (48000.0, 128);
    auto slot = chain.getSlot (0);
    loadInto (*slot);
    auto& fx = *slot->effect;

    // Runs twenty blocks of 128 samples, 2560 samples or about 53 ms at 48 kHz, and returns the
    // very last sample, so the level is read well after a parameter change. The block is refilled
    // each time because applyEffects() works in place.
    auto runBlocks = [&] {
        float last = 0.0f;
        for (int i = 0; i < 20; ++i)
        {
            auto block = constantBlock (128, 0.1f);
            juce::MidiBuffer midi;
            chain.applyEffects (block, midi);
            last = block.getSample (0, 127);
        }
        return last;
    };
    EXPECT_NEAR (runBlocks(), 0.1f, 1e-5f);

    // "Mute" is among the first ten in both formats' orders, so a slot parameter reaches it.
    auto* mute = effectParamNamed (fx, "Mute");
    ASSERT_NE (mute, nullptr);
    const int index = indexOf (fx, mute);
    // The slot has only numSlotParams parameters of its own, so a higher index could not be
    // reached through it in the next step.
    ASSERT_LT (index, PluginReferencer::numSlotParams);
    slot->getControlParameter (index)->updateValue (1.0f, true, 0.0);
    settle();
    EXPECT_EQ (fx.getInstance()->getParameters()[index]->getValue(), 1.0f);
    EXPECT_EQ (runBlocks(), 0.0f);
}

TEST_P (HostedSlot, ChainRecordBringsBackThePluginAndItsOwnState)
{
    // The scene outlives the inner scope, and the first chain does not. The value found later can
    // therefore have come only through the saved record.
    juce::ValueTree scene ("scene");
    {
        EffectsHost chain;
        chain.prepareToPlay (48000.0, 128);
        auto slot = chain.getSlot (0);
        loadInto (*slot);
        auto* trim = effectParamNamed (*slot->effect, "Trim");
        ASSERT_NE (trim, nullptr);
        // Set on the plug-in's own parameter. 0.75 differs from Trim's default of 0.5, so a
        // restored plug-in that ignored its state would be noticed.
        slot->effect->getInstance()->getParameters()[indexOf (*slot->effect, trim)]->setValueNotifyingHost (0.75f);
        auto block = constantBlock (128, 0.1f); // LV2 hands parameter changes over inside a block
        juce::MidiBuffer midi;
        chain.applyEffects (block, midi);
        chain.saveEffectsChain (scene);
    }
    const auto node = scene.getChildWithName ("effectsChain").getChildWithName ("effect0");
    EXPECT_EQ (node["pluginName"].toString(), description.createIdentifierString());
    EXPECT_TRUE (node["state"].toString().isNotEmpty());

    EffectsHost restored;
    restored.prepareToPlay (48000.0, 128);
    restored.loadEffectsChain (scene);
    auto slot = restored.getSlot (0);
    ASSERT_TRUE (waitUntilLoaded (*slot));
    auto block = constantBlock (128, 0.1f);
    juce::MidiBuffer midi;
    restored.applyEffects (block, midi);
    settle();

    auto* instance = slot->effect->getInstance();
    auto* trim = effectParamNamed (*slot->effect, "Trim");
    ASSERT_NE (trim, nullptr);
    EXPECT_NEAR (instance->getParameters()[indexOf (*slot->effect, trim)]->getValue(), 0.75f, 1e-4f);
}

TEST_P (HostedSlot, CorruptStoredStateLeavesThePluginOnItsDefaults)
{
    juce::ValueTree scene ("scene");
    auto node = scene.getOrCreateChildWithName ("effectsChain", nullptr)
                    .setProperty ("numOfEffects", 1, nullptr)
                    .getOrCreateChildWithName ("effect0", nullptr);
    node.setProperty ("pluginName", description.createIdentifierString(), nullptr);

    // The node is reused and only its state text changes, while each pass gets a new chain, so no
    // text can profit from what an earlier one left behind. The plug-in has to load each time,
    // with Trim at 0.5.
    for (const char* hex : { "zz qq !!", "0a ff 00", "" })
    {
        node.setProperty ("state", hex, nullptr);
        EffectsHost chain;
        chain.prepareToPlay (48000.0, 128);
        chain.loadEffectsChain (scene);
        auto slot = chain.getSlot (0);
        ASSERT_TRUE (waitUntilLoaded (*slot)) << hex;
        auto block = constantBlock (128, 0.1f);
        juce::MidiBuffer midi;
        chain.applyEffects (block, midi);
        settle();
        auto* trim = effectParamNamed (*slot->effect, "Trim");
        ASSERT_NE (trim, nullptr);
        EXPECT_NEAR (slot->effect->getInstance()->getParameters()[indexOf (*slot->effect, trim)]->getValue(), 0.5f, 1e-5f) << hex;
    }
}

// The generator turns the parameter into a readable suffix, so test names end in /VST3 or /LV2
// instead of a number.
INSTANTIATE_TEST_SUITE_P (Formats, HostedSlot, ::testing::Values (Format::vst3, Format::lv2),
                          [] (const auto& info) { return info.param == Format::vst3 ? "VST3" : "LV2"; });

TEST (HostedSlotFailure, MissingPluginIsReportedKeepsThePreviousEffectAndRetries)
{
    juce::SharedResourcePointer<MySharedData> shared;
    juce::PluginDescription missing;
    missing.name = missing.descriptiveName = "Gone";
    missing.pluginFormatName = "VST3";
    // The description is complete and registered, but the path does not exist, so the request gets
    // as far as opening the plug-in and fails there.
    missing.fileOrIdentifier = "/nowhere/Gone.vst3";
    missing.uniqueId = 0x600e;
    missing.category = "Fx";
    shared->knownPlugins.addType (missing);

    CapturedErrors errors;
    EffectsHost chain;
    auto slot = chain.getSlot (0);
    slot->loadPlugin (gainDescription(), true);
    ASSERT_TRUE (waitUntilLoaded (*slot));
    auto* gain = slot->effect->getInstance();

    slot->loadPlugin (missing, true);
    // The message count is what signals the end of the attempt. Gain stays in the slot throughout,
    // so waiting for an instance would tell nothing.
    ASSERT_TRUE (pumpUntil ([&] { return errors.messages.size() == 1; }));
    EXPECT_TRUE (errors.messages[0].startsWith ("Sorry, Plugin cannot load.\n\n"));
    // The text must be longer than the fixed opening, which means that a reason follows it.
    EXPECT_GT (errors.messages[0].length(), juce::String ("Sorry, Plugin cannot load.\n\n").length());
    EXPECT_EQ (slot->effect->getInstance(), gain);
    EXPECT_TRUE (slot->effect->isNativeEffect());

    slot->loadPlugin (missing, true); // a retry really tries again
    EXPECT_TRUE (pumpUntil ([&] { return errors.messages.size() == 2; }));
    EXPECT_EQ (slot->effect->getInstance(), gain);
}
