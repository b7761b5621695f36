/*
 * Exercises the dynamic filter from its factory defaults to state reloads, reading results either
 * from the audio or from the design the unit holds. Controls are set in plain values and reach the
 * design only once messages have been delivered, so tests call deliver between a control move and
 * the check. EqRig wraps a prepared unit made from a type code, and dynOf gives access to the
 * filter's own methods. Noise from seeded generators makes runs on separate rigs comparable.
 */
#include "effects/dynamics/DynFilterProcessor.h"

#include "effects/filters/EqTestHelpers.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using rondivo::test::EqRig;
using rondivo::test::noiseBlock;
using rondivo::test::peakOf;
using Dyn = DynFilterProcessor;

// The cast is unchecked, so the rig must have been built with Dyn::typeCode.
Dyn& dynOf (EqRig& rig) { return *static_cast<Dyn*> (rig.unit.get()); }

/** Routed control moves arrive through the message loop, as a host's or a knob's do. */
void deliver() { rondivo::test::pumpMessages (20); }

// Looks the parameter up by kind, because designs differ in which ones they have. A missing one
// gives NaN, which fails a comparison with any expected number instead of passing as a plausible
// value.
double designValue (const Dyn& unit, FilterParamKind kind)
{
    const auto design = unit.getDesign();
    const int i = design.findParamId (kind);
    return i >= 0 ? design.getParam (i) : std::numeric_limits<double>::quiet_NaN();
}

// Change messages are delivered asynchronously and several may merge into one, so tests ask
// whether any arrived, not how many. The counter must be removed from the unit before it goes out
// of scope.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};
} // namespace

// Fixes the start design as well as the identifiers. The knob stands at 200 while the design holds
// about 196.2 Hz, so the two figures must not be treated as the same number.
TEST (DynFilterProcessorTest, MadeByItsCodeAsAnRbjBandPassAtTwoHundredHertz)
{
    std::unique_ptr<InternalPlugin> made (InternalPlugin::CreatePluginInstance (Dyn::typeCode));
    ASSERT_NE (made, nullptr);
    auto& unit = static_cast<Dyn&> (*made);
    EXPECT_EQ (unit.getName(), "Dynamic Filter");
    EXPECT_EQ (unit.getPluginDescription().uniqueId, 14);
    EXPECT_EQ (unit.enabledParam.getPlainValue(), 1.0f);

    ASSERT_EQ (unit.getNumParams(), 4);
    const char* names[] { "Mix", "Fc", "none", "BW" };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (unit.getControlParameter (i)->getName (100), names[i]) << i;
    EXPECT_EQ (unit.getControlParameter (Dyn::freqIndex)->learnerId.toString(), "Freq");
    EXPECT_EQ (unit.getControlParameter (Dyn::resIndex)->learnerId.toString(), "Res");
    EXPECT_NEAR (unit.getControlParameter (Dyn::freqIndex)->getPlainValue(), 200.0f, 1.0e-3f);
    EXPECT_FLOAT_EQ (unit.getControlParameter (Dyn::mixIndex)->getDefaultValue(), 1.0f);

    EXPECT_EQ (unit.getFamily(), (int) FilterFamily::rbj);
    EXPECT_EQ (unit.getType(), FilterType::bandPass);
    EXPECT_DOUBLE_EQ (designValue (unit, FilterParamKind::sampleRate), 44100.0);
    EXPECT_DOUBLE_EQ (designValue (unit, FilterParamKind::bandwidthOctaves), 1.0);
    EXPECT_NEAR (designValue (unit, FilterParamKind::frequency), 196.2, 0.1);
}

TEST (DynFilterProcessorTest, FreqReachesFcThroughItsTravel)
{
    struct Case { float freq; double fc; };
    const Case cases[] { { 200.0f, 196.2 }, { 1000.0f, 628.4 }, { 10000.0f, 7164.0 }, { 22000.0f, 22040.0 } };
    Dyn unit;
    for (const auto& c : cases)
    {
        unit.getControlParameter (Dyn::freqIndex)->setParamValue (c.freq);
        deliver();
        EXPECT_NEAR (designValue (unit, FilterParamKind::frequency), c.fc, c.fc * 2.0e-4) << c.freq;
    }
}

TEST (DynFilterProcessorTest, FreshUnitPassesItsCentreAndHalvesPowerAnOctaveApart)
{
    struct Case { double hz, db; };
    // The band is one octave wide around 196.2 Hz, so its edges lie half an octave away on either
    // side: 196.2 / sqrt (2) = 138.7 and 196.2 * sqrt (2) = 277.5. At the edges half the power
    // remains, -3.01 dB.
    const Case cases[] { { 196.2, 0.0 }, { 138.7, -3.01 }, { 277.5, -3.01 } };
    for (const auto& c : cases)
    {
        EqRig rig (Dyn::typeCode, 44100.0);
        EXPECT_NEAR (rig.gainDbAt (c.hz), c.db, 0.05) << c.hz;
    }
}

// Two controls change their meaning with the design, so name, range and units have to change
// together. A control that reaches nothing is called "none" and has the range -24 to 24 for Gain
// or -4 to 4 for Res.
TEST (DynFilterProcessorTest, ControlsTakeTheNameAndRangeOfWhatTheyReach)
{
    struct Case { int family, type; const char* gainName; float gainLo, gainHi; const char* resName; float resLo, resHi; const char* resUnits; };
    const Case cases[] {
        { 1, FilterType::lowShelf, "Gain", -24.0f, 24.0f, "Slope", -2.0f, 2.0f, "" },
        { 4, FilterType::lowPass, "Stop", 3.0f, 60.0f, "none", -4.0f, 4.0f, "" },
        { 5, FilterType::lowPass, "Ripple", 0.001f, 12.0f, "none", -4.0f, 4.0f, "" },
        { 2, FilterType::bandPass, "none", -24.0f, 24.0f, "BW", 10.0f, 22040.0f, "Hz" },
        { 1, FilterType::lowPass, "none", -24.0f, 24.0f, "Q", -4.0f, 4.0f, "" },
    };
    for (const auto& c : cases)
    {
        EqRig rig (Dyn::typeCode, 48000.0, 128);
        auto& unit = dynOf (rig);
        ASSERT_TRUE (unit.selectDesign (c.family, c.type));
        auto* gain = unit.getControlParameter (Dyn::gainIndex);
        auto* res = unit.getControlParameter (Dyn::resIndex);
        EXPECT_EQ (gain->getName (100), c.gainName) << c.family << "/" << c.type;
        EXPECT_FLOAT_EQ (gain->getSharedValue()->getCurrentRange().start, c.gainLo);
        EXPECT_FLOAT_EQ (gain->getSharedValue()->getCurrentRange().end, c.gainHi);
        EXPECT_EQ (res->getName (100), c.resName) << c.family << "/" << c.type;
        EXPECT_FLOAT_EQ (res->getSharedValue()->getCurrentRange().start, c.resLo);
        EXPECT_FLOAT_EQ (res->getSharedValue()->getCurrentRange().end, c.resHi);
        // Units are compared only where the control reaches a parameter.
        if (res->getName (100) != "none")
        {
            EXPECT_EQ (res->getLabel(), c.resUnits);
        }
    }
}

TEST (DynFilterProcessorTest, ControlsMoveWhatTheyReachAndNothingElse)
{
    EqRig rig (Dyn::typeCode, 48000.0, 128);
    auto& unit = dynOf (rig);
    ChangeCounter changes;
    unit.addChangeListener (&changes);

    // RBJ low shelf: Gain is the shelf gain, Res the slope as a power of two.
    unit.selectDesign (1, FilterType::lowShelf);
    unit.getControlParameter (Dyn::gainIndex)->setParamValue (12.0f);
    // The slope is 2 to the power of the control, so 1 gives a slope of 2 and the control's range
    // of -2 to 2 covers 0.25 to 4.
    unit.getControlParameter (Dyn::resIndex)->setParamValue (1.0f);
    deliver();
    EXPECT_NEAR (designValue (unit, FilterParamKind::gain), 12.0, 1.0e-4);
    EXPECT_NEAR (designValue (unit, FilterParamKind::slope), 2.0, 1.0e-4);

    // Chebyshev II low-pass: Res reaches nothing, so its moves change nothing and tell nobody.
    unit.selectDesign (4, FilterType::lowPass);
    // Delivers the messages of the design change itself, so that the count reset below starts from
    // quiet.
    deliver();
    const auto before = unit.getDesign().getParams();
    changes.count = 0;
    unit.getControlParameter (Dyn::resIndex)->setParamValue (-3.0f);
    deliver();
    EXPECT_EQ (unit.getDesign().getParams(), before);
    EXPECT_EQ (changes.count, 0);

    // The Mix copy changes no design but tells the editor.
    unit.getControlParameter (Dyn::mixIndex)->setParamValue (40.0f);
    deliver();
    EXPECT_EQ (unit.getDesign().getParams(), before);
    // The Mix move alters no design parameter, so the message is the only sign of it for a
    // listener.
    EXPECT_GT (changes.count, 0);

    // Custom two-pole: Freq reaches nothing.
    unit.selectDesign (8, FilterType::twoPole);
    deliver();
    const auto twoPole = unit.getDesign().getParams();
    unit.getControlParameter (Dyn::freqIndex)->setParamValue (5000.0f);
    deliver();
    EXPECT_EQ (unit.getDesign().getParams(), twoPole);

    unit.removeChangeListener (&changes);
}

// Before preparation a new design is taken over quietly: the labels stay as they were, the rate
// stays at 44100 and listeners hear nothing. prepareToPlay then brings in the real rate.
TEST (DynFilterProcessorTest, DesignsInstalledBeforePrepareTakeNoRateNoLabelsNoMessage)
{
    Dyn unit;
    deliver(); // the construction's own notifications
    ChangeCounter changes;
    unit.addChangeListener (&changes);
    ASSERT_TRUE (unit.selectDesign (1, FilterType::lowShelf));
    deliver();
    EXPECT_EQ (changes.count, 0);
    EXPECT_EQ (unit.getControlParameter (Dyn::gainIndex)->getName (100), "none");
    EXPECT_DOUBLE_EQ (designValue (unit, FilterParamKind::sampleRate), 44100.0);
    unit.removeChangeListener (&changes);

    unit.prepareToPlay (96000.0, 256);
    EXPECT_DOUBLE_EQ (designValue (unit, FilterParamKind::sampleRate), 96000.0);
}

// Filter memory that kept a NaN would spoil each later block. The used unit has to match one that
// has never run, which shows that its state went back to rest.
TEST (DynFilterProcessorTest, NonFiniteBlockIsSilentAndTheNextIsFilteredFromRest)
{
    EqRig used (Dyn::typeCode, 48000.0, 128), fresh (Dyn::typeCode, 48000.0, 128);
    juce::Random random (8);
    for (int b = 0; b < 40; ++b)
    {
        auto block = noiseBlock (2, 128, random);
        used.run (block);
    }
    auto bad = noiseBlock (2, 128, random);
    bad.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    used.run (bad);
    // One bad sample in the left channel is enough to silence the whole block.
    EXPECT_EQ (peakOf (bad), 0.0f);

    // The second buffer is a copy taken before processing, so both rigs receive the same noise.
    auto next = noiseBlock (2, 128, random), expected = next;
    used.run (next);
    fresh.run (expected);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 128; ++i)
            ASSERT_NEAR (next.getSample (c, i), expected.getSample (c, i), 1.0e-6f) << i;
}

TEST (DynFilterProcessorTest, AnalyserIsFedOnlyWhenAsked)
{
    for (bool run : { true, false })
    {
        EqRig rig (Dyn::typeCode, 48000.0, 128);
        dynOf (rig).runAnalyser = run;
        juce::Random random (1);
        for (int b = 0; b < 4; ++b)
        {
            auto block = noiseBlock (2, 128, random);
            rig.run (block);
        }
        // The comparison yields a bool, so the same line expects points when the analyser runs and
        // an empty queue when it does not.
        EXPECT_EQ (dynOf (rig).analyser.sampleQueue.getNumReady() > 0, run);
    }
}

TEST (DynFilterProcessorTest, MonoAndOddBlockSizesSoundLikeRegularBlocks)
{
    EqRig regular (Dyn::typeCode, 48000.0, 128), mono (Dyn::typeCode, 48000.0, 128);
    EqRig tiny (Dyn::typeCode, 48000.0, 128), huge (Dyn::typeCode, 48000.0, 128);
    // Four generators with one seed give the four runs the same noise. The mono check relies on
    // the single channel matching the first channel of the stereo blocks.
    juce::Random r1 (6), r2 (6), r3 (6), r4 (6);
    auto a = noiseBlock (2, 4096, r1), m = noiseBlock (1, 4096, r2), t = noiseBlock (2, 4096, r3), h = noiseBlock (2, 4096, r4);

    for (int start = 0; start < 4096; start += 128)
    {
        // The pieces point into the long buffer, so each run leaves its output in place for the
        // comparison at the end.
        juce::AudioBuffer<float> piece (a.getArrayOfWritePointers(), 2, start, 128);
        regular.run (piece);
        juce::AudioBuffer<float> monoPiece (m.getArrayOfWritePointers(), 1, start, 128);
        mono.run (monoPiece);
    }
    for (int start = 0; start < 4096; ++start)
    {
        juce::AudioBuffer<float> one (t.getArrayOfWritePointers(), 2, start, 1);
        tiny.run (one);
    }
    // Hands over 32 times the prepared block size in a single call.
    huge.run (h);

    for (int i = 0; i < 4096; ++i)
    {
        ASSERT_NEAR (m.getSample (0, i), a.getSample (0, i), 1.0e-6f) << i;
        ASSERT_NEAR (t.getSample (1, i), a.getSample (1, i), 1.0e-6f) << i;
        ASSERT_NEAR (h.getSample (1, i), a.getSample (1, i), 1.0e-6f) << i;
    }
}

// Pushes designs to their limits and asks only that the output stays finite. Each row keeps its
// own sample rate, because the rate decides where some of the limits lie.
TEST (DynFilterProcessorTest, ExtremeSettingsStayFinite)
{
    struct Case { const char* what; int family, type; FilterParamKind kind; double value; double rate; };
    const Case cases[] {
        { "band edge below 0 Hz", 2, FilterType::bandPass, FilterParamKind::bandwidthHz, 22040.0, 44100.0 },
        { "pole on the unit circle", 8, FilterType::twoPole, FilterParamKind::poleRadius, 1.0, 44100.0 },
        { "order beyond capacity", 6, FilterType::lowPass, FilterParamKind::order, 60.0, 48000.0 },
        { "steepest shelf at full cut", 1, FilterType::lowShelf, FilterParamKind::slope, 16.0, 48000.0 },
        { "Fc at the top at 22.05 kHz", 1, FilterType::lowPass, FilterParamKind::frequency, 22040.0, 22050.0 },
    };
    for (const auto& c : cases)
    {
        EqRig rig (Dyn::typeCode, c.rate, 512);
        auto& unit = dynOf (rig);
        ASSERT_TRUE (unit.selectDesign (c.family, c.type));
        unit.getControlParameter (Dyn::freqIndex)->setParamValue (22000.0f);
        unit.getControlParameter (Dyn::gainIndex)->setParamValue (-24.0f);
        unit.getControlParameter (Dyn::resIndex)->setParamValue (4.0f);
        // Delivers the control moves before the design value is set directly; arriving later, they
        // could overwrite it.
        deliver();
        EXPECT_TRUE (unit.setDesignParam (c.kind, c.value)) << c.what;
        if (c.kind == FilterParamKind::frequency)
            unit.setDesignParam (FilterParamKind::frequency, 10.0);

        juce::Random random (2);
        // 200 blocks of 512 are 102400 samples, over two seconds at 44100 Hz, which gives a slowly
        // growing output time to show.
        for (int b = 0; b < 200; ++b)
        {
            auto block = noiseBlock (2, 512, random);
            rig.run (block);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    ASSERT_TRUE (std::isfinite (block.getSample (ch, i))) << c.what;
        }
        if (c.kind == FilterParamKind::order)
        {
            // The request for order 60 was accepted, yet the design holds 25, so a caller has to
            // read the value back to learn what is in force.
            EXPECT_DOUBLE_EQ (designValue (unit, FilterParamKind::order), 25.0) << "held at the Bessel capacity";
        }
    }
}

// Sends a changed design through the binary state into a second unit and checks labels as well as
// values.
TEST (DynFilterProcessorTest, SceneKeepsTheDesignAndItsControls)
{
    std::unique_ptr<InternalPlugin> first (InternalPlugin::CreatePluginInstance (Dyn::typeCode));
    auto& a = static_cast<Dyn&> (*first);
    a.prepareToPlay (48000.0, 128);
    a.selectDesign (2, FilterType::lowShelf);
    a.getControlParameter (Dyn::gainIndex)->setParamValue (9.0f);
    a.getControlParameter (Dyn::freqIndex)->setParamValue (1000.0f);
    deliver();

    juce::MemoryBlock state;
    a.getStateInformation (state);

    std::unique_ptr<InternalPlugin> second (InternalPlugin::CreatePluginInstance (Dyn::typeCode));
    auto& b = static_cast<Dyn&> (*second);
    // Prepared before loading, because a unit that is not prepared leaves its labels unchanged
    // when a design arrives.
    b.prepareToPlay (48000.0, 128);
    b.setStateInformation (state.getData(), (int) state.getSize());
    deliver();
    EXPECT_EQ (b.getFamily(), 2);
    EXPECT_EQ (b.getType(), FilterType::lowShelf);
    EXPECT_EQ (b.getControlParameter (Dyn::gainIndex)->getName (100), "Gain");
    EXPECT_NEAR (designValue (b, FilterParamKind::gain), 9.0, 1.0e-4);
    EXPECT_NEAR (designValue (b, FilterParamKind::frequency), designValue (a, FilterParamKind::frequency), 1.0e-3);

    // A scene without a design brings the start design back.
    Dyn c;
    // Moves away from the start design first, or the check after loading would pass without any
    // reset.
    c.selectDesign (5, FilterType::lowPass);
    c.loadScene (juce::ValueTree ("DynamicFilter"));
    EXPECT_EQ (c.getFamily(), Dyn::startFamily);
    EXPECT_EQ (c.getType(), Dyn::startType);
}

// Only the processing call is counted. Control moves, message delivery and new noise happen
// outside the counter's scope, since they may allocate.
TEST (DynFilterProcessorTest, BlocksAllocateNothingWhileDesignsAndControlsMove)
{
    EqRig rig (Dyn::typeCode, 48000.0, 128);
    auto& unit = dynOf (rig);
    juce::Random random (4);
    auto block = noiseBlock (2, 128, random);
    rig.run (block);

    // A new pair is chosen every eighth block, at 0, 8, 16, 24 and 32, so each is used once within
    // the 40 blocks.
    const int pairs[][2] { { 1, 1 }, { 2, 4 }, { 3, 6 }, { 5, 1 }, { 8, 1 } };
    for (int b = 0; b < 40; ++b)
    {
        unit.getControlParameter (Dyn::freqIndex)->setParamValue (100.0f + 50.0f * (float) b);
        if (b % 8 == 0)
            unit.selectDesign (pairs[(b / 8) % 5][0], pairs[(b / 8) % 5][1]);
        deliver();
        block = noiseBlock (2, 128, random);
        rondivo::test::ScopedAllocationCounter allocations;
        rig.run (block);
        ASSERT_EQ (allocations.count(), 0u) << b;
    }
}
