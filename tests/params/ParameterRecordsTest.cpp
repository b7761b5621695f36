/*
 * Writes MidiParam state into juce::ValueTree records, loads it back and checks what survives. A
 * scene holds one child per parameter, named after the parameter with its spaces removed, which
 * carries the ranges, units, quantisation, value and, while it runs, the automator. Settings wrap
 * such a record in a further child that also holds the inversion flag. The usual path is to build
 * a tree by hand or with saveScene, give it to a parameter through loadScene, then read that
 * parameter's fields.
 */
#include "params/ObjectWithParamArray.h"
#include "params/ParameterAutomator.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
juce::NormalisableRange<float> range (float a, float b) { return { a, b }; }

TEST (ParameterRecordsTest, SceneRecordKeysInOrder)
{
    MidiParam p ("Delay Time", range (0.0f, 100.0f));
    p.setUnits ("ms");
    p.setParamValue (25.0f);

    juce::ValueTree scene ("scene");
    p.saveScene (scene);
    auto record = scene.getChildWithName ("DelayTime");
    ASSERT_TRUE (record.isValid());

    // The names are compared by position, so the order in which saveScene writes its properties is
    // fixed here too. All three range pairs are expected even though this parameter is not
    // quantised.
    const char* keys[] = { "UnQ_Prop_CurrentRange_min", "UnQ_Prop_CurrentRange_max", "Beat_Prop_CurrentRange_min",
                           "Beat_Prop_CurrentRange_max", "Pitch_Prop_CurrentRange_min", "Pitch_Prop_CurrentRange_max",
                           "units", "QIndex", "pitch_QIndex", "value" };
    ASSERT_EQ (record.getNumProperties(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (record.getPropertyName (i).toString(), keys[i]);

    EXPECT_EQ (record.getProperty ("units").toString(), "ms");
    EXPECT_DOUBLE_EQ ((double) record.getProperty ("value"), 25.0);
    EXPECT_EQ ((int) record.getProperty ("pitch_QIndex"), 1);
}

TEST (ParameterRecordsTest, SceneRoundTripRestoresRangesQuantisationAndValue)
{
    MidiParam source ("Length", range (0.0f, 10.0f));
    source.setQProps (QuantizeType::beat, range (0.0625f, 16.0f));
    // The range is narrowed while the parameter is still unquantised, so 2 to 8 goes into
    // unquantisedProps; after setBeatQuant the beat range would be the active one.
    source.setRange (2.0f, 8.0f);
    source.pvo->setBeatQuant (BeatQuantizations::straight);
    source.setParamValue (4.0f);

    juce::ValueTree scene ("scene");
    source.saveScene (scene);

    // The target gets the same full ranges but not the narrowed range, the quantisation or the
    // value, so those can come from the record alone.
    MidiParam target ("Length", range (0.0f, 10.0f));
    target.setQProps (QuantizeType::beat, range (0.0625f, 16.0f));
    target.loadScene (scene);

    EXPECT_EQ (target.pvo->beatMode, BeatQuantizations::straight);
    EXPECT_EQ (target.getLabel(), "meas");
    EXPECT_FLOAT_EQ (target.getPlainValue(), 4.0f);
    EXPECT_EQ (target.pvo->unquantisedProps.currentRange.getRange(), juce::Range<float> (2.0f, 8.0f));
    EXPECT_FLOAT_EQ (target.modDepth, 0.0f);
    EXPECT_EQ ((int) target.getParamState().getProperty ("QIndex"), BeatQuantizations::straight);
}

TEST (ParameterRecordsTest, LoadRulesForMissingValueMixPercentAndScope)
{
    struct Case
    {
        const char* name;
        const char* units;
        int scope;
        bool storeValue;
        int expectedBeatMode;
        float expectedPlain;
    };
    // Each record stores a QIndex of 3, and mode 3 rounds to powers of two, so a stored value of 2
    // comes through unchanged whether or not the quantisation is taken up. That leaves beatMode to
    // tell the cases apart.
    const Case cases[] = {
        { "Rate", "", 0, true, 3, 2.0f },    // plain load
        { "Dry Mix", "", 0, true, 0, 2.0f }, // "Mix" in the name: never beat-quantised
        { "Amount", "%", 0, true, 0, 2.0f }, // percentages likewise
        { "Rate", "", 2, true, 0, 2.0f },    // settings scope keeps quantisation and ranges
        { "Rate", "", 0, false, 0, 0.0f },   // no value: default, the rest ignored
    };

    for (const auto& c : cases)
    {
        juce::ValueTree scene ("scene");
        auto record = scene.getOrCreateChildWithName (juce::Identifier (juce::String (c.name).removeCharacters (" ")), nullptr);
        record.setProperty ("QIndex", 3, nullptr);
        record.setProperty ("UnQ_Prop_CurrentRange_min", 1.0, nullptr);
        record.setProperty ("units", c.units, nullptr);
        if (c.storeValue)
            record.setProperty ("value", 2.0, nullptr);

        MidiParam p (c.name, range (0.0f, 10.0f));
        p.setQProps (QuantizeType::beat, range (0.0f, 10.0f));
        p.setUnits (c.units);
        p.saveScope = c.scope;
        p.loadScene (scene);

        EXPECT_EQ (p.pvo->beatMode, c.expectedBeatMode) << c.name << " scope " << c.scope;
        EXPECT_FLOAT_EQ (p.getPlainValue(), c.expectedPlain) << c.name << " scope " << c.scope;
        if (c.scope == 2)
        {
            // The record holds a minimum of 1, so a start of 0 shows that the parameter kept its
            // own range.
            EXPECT_EQ (p.pvo->unquantisedProps.currentRange.start, 0.0f);
        }
    }
}

TEST (ParameterRecordsTest, MissingValueLoadsTheDefaultPosition)
{
    // The stored default is a position on the skewed travel, the one a host's reset uses too.
    struct Case
    {
        float defaultValue;
        float expected;
    };
    for (const auto& c : { Case { 0.25f, 0.25f }, Case { 0.0f, 0.0f } })
    {
        juce::NormalisableRange<float> skewed (0.0f, 1.0f);
        // With a skew of 0.5 position and plain value differ: position 0.25 is the plain value
        // 0.25 squared, 0.0625. Were the default taken as a plain value, its position would be the
        // square root of 0.25, which is 0.5, and the checks below would fail.
        skewed.skew = 0.5f;
        MidiParam p ("Drive", skewed);
        p.pvo->unquantisedProps.defaultValue = c.defaultValue;
        // Moves the parameter off its default first, so that a load which did nothing would show.
        p.setParamValue (0.9f);

        juce::ValueTree scene ("scene");
        p.loadScene (scene);
        EXPECT_NEAR (p.getValue(), c.expected, 1.0e-5f);
        EXPECT_NEAR (p.getDefaultValue(), c.expected, 1.0e-5f);
        EXPECT_EQ (scene.getNumChildren(), 0) << "an absent record reads as an empty one, and is not added";
    }
}

TEST (ParameterRecordsTest, StoredValuesAndRangesAreSanitised)
{
    struct Case
    {
        double stored;
        double unqMin, unqMax;
        float expectedPlain;
        juce::Range<float> expectedRange;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The value is limited by the loaded range, not the full one: in the third case -5 becomes 10,
    // the bottom of 10 to 20. A refused range does not spoil the value, as 30 still loads beside
    // an inverted or NaN pair.
    const Case cases[] = {
        { 50.0, -50.0, 100.0, 50.0f, { 0.0f, 100.0f } },  // range cut back to the full range
        { 500.0, 0.0, 100.0, 100.0f, { 0.0f, 100.0f } },  // value clamped into the range
        { -5.0, 10.0, 20.0, 10.0f, { 10.0f, 20.0f } },
        { nan, 0.0, 100.0, 7.0f, { 0.0f, 100.0f } },      // NaN refused: value unchanged
        { 30.0, 80.0, 20.0, 30.0f, { 0.0f, 100.0f } },    // inverted range falls back to full
        { 30.0, nan, nan, 30.0f, { 0.0f, 100.0f } },
    };

    for (const auto& c : cases)
    {
        juce::ValueTree scene ("scene");
        auto record = scene.getOrCreateChildWithName ("Level", nullptr);
        record.setProperty ("value", c.stored, nullptr);
        record.setProperty ("UnQ_Prop_CurrentRange_min", c.unqMin, nullptr);
        record.setProperty ("UnQ_Prop_CurrentRange_max", c.unqMax, nullptr);

        MidiParam p ("Level", range (0.0f, 100.0f));
        p.setParamValue (7.0f);
        p.loadScene (scene);
        EXPECT_FLOAT_EQ (p.getPlainValue(), c.expectedPlain) << c.stored;
        EXPECT_EQ (p.pvo->unquantisedProps.currentRange.getRange(), c.expectedRange) << c.unqMin << ".." << c.unqMax;
    }
}

TEST (ParameterRecordsTest, MetaParametersIgnoreScenes)
{
    MidiParam p ("Meta", range (0.0f, 10.0f));
    p.isMeta = true;
    p.setParamValue (3.0f);
    juce::ValueTree scene ("scene");
    scene.getOrCreateChildWithName ("Meta", nullptr).setProperty ("value", 9.0, nullptr);
    p.loadScene (scene);
    EXPECT_FLOAT_EQ (p.getPlainValue(), 3.0f);
}

TEST (ParameterRecordsTest, AutomatorChildWrittenOnlyWhileAutomating)
{
    MidiParam p ("Cutoff", range (0.0f, 1.0f));
    auto& automator = p.getOrCreateAutomator();
    automator.baseValue = 0.3f;
    automator.skewValue->storeAndNotify (40.0f);
    automator.phaseValue->storeAndNotify (90.0f);
    automator.setAutomating (true);

    juce::ValueTree scene ("scene");
    p.saveScene (scene);
    auto record = scene.getChildWithName ("Cutoff");
    // While automating, the record's value is the automator's base value. The range is 0 to 1
    // without skew, so position and plain value are the same number here.
    EXPECT_NEAR ((double) record.getProperty ("value"), 0.3, 1.0e-6);
    auto child = record.getChildWithName ("Automator");
    ASSERT_TRUE (child.isValid());
    EXPECT_TRUE ((bool) child.getProperty ("enabled"));

    // Nothing here asks this parameter for an automator; loadScene has to set one up when it finds
    // the child. The ASSERT below guards the reads through loaded.automator.
    MidiParam loaded ("Cutoff", range (0.0f, 1.0f));
    loaded.loadScene (scene);
    ASSERT_TRUE (loaded.isAutomating());
    EXPECT_NEAR (loaded.automator->baseValue.load(), 0.3f, 1.0e-6f);
    EXPECT_FLOAT_EQ (loaded.automator->skewValue->value, 40.0f);
    EXPECT_FLOAT_EQ (loaded.automator->phaseValue->value, 90.0f);
    EXPECT_NEAR (loaded.getValue(), 0.3f, 1.0e-6f);

    // The second save goes into the same scene, so the child left by the first has to be removed,
    // not merely left unwritten. Loading that record then has to stop the automation still running
    // in the loaded parameter.
    automator.setAutomating (false);
    p.saveScene (scene);
    EXPECT_FALSE (scene.getChildWithName ("Cutoff").getChildWithName ("Automator").isValid());

    loaded.loadScene (scene);
    EXPECT_FALSE (loaded.isAutomating());
}

TEST (ParameterRecordsTest, SettingsRecordCarriesInversionMapAndScopedScene)
{
    for (int scope : { 0, 1, 2 })
    {
        MidiParam p ("Volume", range (0.0f, 10.0f));
        p.saveScope = scope;
        juce::ValueTree settings ("settings");
        p.loadSettings (settings); // adopt the settings child, as a unit does before learning

        p.invertedFlag = true;
        p.setParamValue (6.0f);
        auto cc = MidiMessageParsed (juce::MidiMessage::controllerEvent (1, 7, 0), {});
        p.mapMidiCommand (cc);
        p.saveSettings (settings);

        // Two levels share the parameter's name: the outer child holds the inversion flag, the
        // inner one the MIDI map and, unless the scope is 0, the value.
        auto child = settings.getChildWithName ("Volume");
        EXPECT_TRUE ((bool) child.getProperty ("inverted"));
        EXPECT_EQ (child.getChildWithName ("Volume").getChildWithName ("midiMap").getNumChildren(), 1);
        EXPECT_EQ (child.getChildWithName ("Volume").hasProperty ("value"), scope != 0) << scope;

        MidiParam q ("Volume", range (0.0f, 10.0f));
        q.saveScope = scope;
        q.loadSettings (settings);
        EXPECT_TRUE (q.invertedFlag);
        EXPECT_EQ (q.getNumMappings(), 1);
        EXPECT_FLOAT_EQ (q.getPlainValue(), scope != 0 ? 6.0f : 0.0f) << scope;
    }
}

TEST (ParameterRecordsTest, WorkerAskedToStopLoadsNothing)
{
    MidiParam p ("Level", range (0.0f, 10.0f));
    p.setParamValue (3.0f);
    juce::ValueTree scene ("scene");
    scene.getOrCreateChildWithName ("Level", nullptr).setProperty ("value", 9.0, nullptr);

    struct StoppingWorker : juce::Thread
    {
        StoppingWorker (MidiParam& param, juce::ValueTree s) : juce::Thread ("loader"), p (param), scene (s) {}
        void run() override
        {
            // Called from inside run because startThread clears the exit flag, so a request made
            // before the start would be lost. loadScene then runs on the very thread that was
            // asked to stop.
            signalThreadShouldExit();
            p.loadScene (scene);
        }
        MidiParam& p;
        juce::ValueTree scene;
    } worker (p, scene);

    worker.startThread();
    // Both threads use the same parameter, so its value is read after waiting for the worker to
    // end.
    worker.waitForThreadToExit (2000);
    EXPECT_FLOAT_EQ (p.getPlainValue(), 3.0f);
}
} // namespace
