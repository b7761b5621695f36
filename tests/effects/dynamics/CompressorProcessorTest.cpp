/*
 * Checks the compressor by streaming known signals through a started unit and comparing the
 * resulting levels or samples with figures worked out by hand. Most tests build a StartedUnit, set
 * controls through setPlain, feed blocks from one callback and read the processed blocks in a
 * second. Other checks look past the audio at the history queues, the cached times, the detectors
 * and the saved tree. The play position belongs to shared data, so tests that change it go through
 * SharedTransport. Level readings skip everything before sample 24000, because the make-up gain
 * fades in over the first half second.
 */
#include "effects/dynamics/CompressorProcessor.h"

#include "effects/dynamics/DynamicsTestHelpers.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using rondivo::test::fillSine;
using rondivo::test::LevelMeter;
using rondivo::test::toDb;
using Started = rondivo::test::StartedUnit<CompressorProcessor>;
using P = CompressorProcessor;

namespace
{
// Takes the value in the control's own units, such as -15 for a threshold in dB or 100 for a
// percentage. The index must name an existing control, because the result is dereferenced at once.
void setPlain (CompressorProcessor& unit, int index, float value)
{
    unit.getControlParameter (index)->setParamValue (value);
}

/** The shared play position, restored when the test ends. */
struct SharedTransport
{
    explicit SharedTransport (CompressorProcessor& unit) : head (unit.sharedData->playHead), saved (head.getStoredPosition()) {}
    ~SharedTransport() { head.setPosition (saved); }

    // Starts from the saved position on each call, not from the current one, so nothing set by an
    // earlier call leaks into the next. The denominator is fixed at 4, which makes numerator the
    // count of quarter notes in a measure.
    void set (bool playing, double bpm = 120.0, int numerator = 4)
    {
        auto p = saved;
        p.setIsPlaying (playing);
        p.setBpm (bpm);
        p.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, 4 });
        head.setPosition (p);
    }

    // Must stay declared before saved: members are initialised in declaration order, and saved is
    // read through this reference. The unit has to outlive this object too, which the tests ensure
    // by declaring the unit first.
    CustomPlayHead& head;
    juce::AudioPlayHead::PositionInfo saved;
};
} // namespace

// Pins down what hosts and stored states rely on: bus order, control order, defaults and
// identifiers. A failure here usually means that existing sessions would load differently.
TEST (CompressorProcessor, IsBuiltWithItsBusesParametersAndQueues)
{
    // The unique_ptr owns the new unit; the cast pointer below is a typed view of the same object
    // and must not be deleted.
    std::unique_ptr<InternalPlugin> made (InternalPlugin::CreatePluginInstance (37));
    auto* unit = dynamic_cast<CompressorProcessor*> (made.get());
    ASSERT_NE (unit, nullptr);
    EXPECT_EQ (unit->getName(), "Compressor");
    EXPECT_EQ (unit->pluginType, 37);
    EXPECT_NE (unit->enabledParam.getPlainValue(), 0.0f);

    ASSERT_EQ (unit->getBusCount (true), 2);
    ASSERT_EQ (unit->getBusCount (false), 1);
    EXPECT_EQ (unit->getBus (true, 0)->getName(), "In");
    EXPECT_EQ (unit->getBus (false, 0)->getName(), "Out");
    EXPECT_EQ (unit->getBus (true, 1)->getName(), "Sidechain");

    struct Expected
    {
        const char* name;
        float value;
        // A null entry means that the label is not compared for this control.
        const char* units;
    };
    // The rows stand in index order, and only the position tells the two controls named "Auto"
    // apart. A control inserted in the middle shifts each row and index after it.
    const Expected expected[] {
        { "Pre", 0.0f, "dB" }, { "Threshold", -15.0f, "dB" }, { "Ratio", 0.5f, "" }, { "Attack", 1.0f, "ms" },
        { "Release", 10.0f, "ms" }, { "Knee", 0.5f, "" }, { "Lookahead", 0.0f, "ms" }, { "Window", 256.0f, "Samp" },
        { "Post", 0.0f, "dB" }, { "Auto", 0.0f, "" }, { "Sidechain", 0.0f, "" }, { "Mid Side Mode", 0.0f, "" },
        { "Stereo Link", 0.0f, "%" }, { "Auto", 0.0f, "" }, { "Feedback", 0.0f, "" }, { "Peak", 0.0f, "" },
        { "Soft Clip", 0.0f, "%" }, { "Saturation", 0.0f, "%" }, { "TanH Saturation", 0.0f, "%" },
        { "Enabled", 1.0f, nullptr }, { "Freq", 8000.1f, "Hz" }, { "Res", 1.0f, nullptr }, { "Mix", 100.0f, "%" },
    };
    ASSERT_EQ (unit->getNumParams(), 23);
    ASSERT_EQ (unit->getParameters().size(), 23);
    for (int i = 0; i < 23; ++i)
    {
        auto* p = unit->getControlParameter (i);
        EXPECT_EQ (p->getName (100), expected[i].name) << i;
        EXPECT_NEAR (p->getPlainValue(), expected[i].value, 1.0e-2f) << i;
        if (expected[i].units != nullptr)
        {
            EXPECT_EQ (p->getLabel(), expected[i].units) << i;
        }
    }
    // The identifiers differ from the visible names "Pre" and "Post", so relabelling a knob must
    // leave them as they are.
    EXPECT_EQ (unit->getControlParameter (P::preGainIndex)->getParameterID(), "PreGain");
    EXPECT_EQ (unit->getControlParameter (P::postGainIndex)->getParameterID(), "PostGain");
    EXPECT_EQ (unit->getControlParameter (P::autoMakeupIndex)->buttonMode, 1);
    EXPECT_TRUE (unit->getControlParameter (P::midSideModeIndex)->pvo->integersOnly);
    EXPECT_FALSE (unit->getControlParameter (P::sidechainIndex)->pvo->onIconPath.isEmpty());
    for (int i = P::softClipIndex; i <= P::tanhIndex; ++i)
        EXPECT_FALSE (unit->getControlParameter (i)->isEnabled()) << "shapers start disabled";

    // The equaliser's knobs are the filter's own; it never sweeps.
    EXPECT_EQ (unit->getControlParameter (P::filterFreqIndex)->pvo.get(),
               unit->detectorFilter.getControlParameter (AutoFilterProcessor::freqIndex)->pvo.get());
    EXPECT_EQ (unit->detectorFilter.getControlParameter (AutoFilterProcessor::lfoAmpIndex)->getValue(), 0.0f);
    EXPECT_FALSE (unit->detectorFilter.loadDefaultPresetOnStart);

    // The equaliser's switch is stored under an id of its own, never under "Enabled" (hosts keep
    // knowing it by its id), and a state holding it under "Enabled", as older ones do, still loads.
    auto* detectorSwitch = unit->getControlParameter (P::filterEnabledIndex);
    EXPECT_EQ (detectorSwitch->learnerId.toString(), "DetectorEnabled");
    EXPECT_EQ (detectorSwitch->getParameterID(), "Enabled");
    // Zero differs from the default of 1, so finding it in the saved tree shows that the switch
    // itself was written.
    detectorSwitch->setParamValue (0.0f);
    auto saved = unit->SaveVar (false);
    // The fallback of -1 makes a missing record fail, where a fallback of 0 would pass unnoticed.
    EXPECT_EQ ((double) saved.getChildWithName ("DetectorEnabled").getProperty ("value", -1.0), 0.0);
    EXPECT_FALSE (saved.getChildWithName ("Enabled").isValid());
    EXPECT_EQ ((double) saved.getChildWithName ("intPlugEnabled").getProperty ("value", -1.0), 1.0);
    // Turns the fresh state into one of the older form. The tree's type is fixed at construction,
    // so the record's properties are copied into a new tree named "Enabled". The removed record
    // stays readable because the local variable still holds a reference to it.
    auto older = saved.createCopy();
    auto record = older.getChildWithName ("DetectorEnabled");
    older.removeChild (record, nullptr);
    juce::ValueTree legacy ("Enabled");
    legacy.copyPropertiesAndChildrenFrom (record, nullptr);
    older.appendChild (legacy, nullptr);
    juce::MemoryOutputStream out;
    older.writeToStream (out);
    // Moves the switch away from the stored value first, so the 0 expected after loading can only
    // come from the state.
    detectorSwitch->setParamValue (1.0f);
    unit->setStateInformation (out.getData(), (int) out.getDataSize());
    EXPECT_EQ (detectorSwitch->getPlainValue(), 0.0f);
    // The unit's own switch must not pick up the old "Enabled" record, or loading such a state
    // would turn the whole compressor off.
    EXPECT_EQ (unit->enabledParam.getPlainValue(), 1.0f);

    // Each queue begins half full: 500 points at -100 within a capacity of 1000. Tests that count
    // new points therefore have to empty the queues first.
    for (auto* q : { &unit->inputHistory[0], &unit->inputHistory[1], &unit->outputHistory[0],
                     &unit->outputHistory[1], &unit->gainHistory[0], &unit->gainHistory[1] })
    {
        EXPECT_EQ (q->getTotalSize(), 1000);
        ASSERT_EQ (q->getNumReady(), 500);
        float values[500];
        q->readFrom (values, 500);
        EXPECT_EQ (values[0], -100.0f);
        EXPECT_EQ (values[499], -100.0f);
    }

    EXPECT_EQ (unit->compressorMode.load(), 0);
    EXPECT_EQ (unit->sideCompBy.load(), 2);
    EXPECT_FLOAT_EQ (unit->historyRate.load(), 200.0f);
}

// With no knee the result can be worked out by hand. A full-scale sine has an RMS level of -3 dB,
// 12 dB above the threshold of -15. The ratio of 0.5 removes half of that excess, 6 dB, which
// leaves -9 dB.
TEST (CompressorProcessor, ComputesTheStaticCurveOnASine)
{
    Started s;
    setPlain (s.unit, P::kneeIndex, 0.0f);
    LevelMeter meter;
    // At 48000 Hz this is 28800 samples, and the meter sees the last 4800 of them, which are 100
    // whole cycles of the sine. Whole cycles keep the RMS free of a phase error.
    s.stream (0.6, 2, [&] (auto& b, auto first) { fillSine (b, first, 1000.0, 1.0f, s.rate); },
              [&] (const auto& b, auto first) { if (first >= 24000) meter.add (b, 0); });
    EXPECT_NEAR (toDb (meter.rms()), -9.0f, 0.1f);
}

TEST (CompressorProcessor, OutputShapersFollowTheirCurves)
{
    struct Case
    {
        int index;
        float in, out;
    };
    // The first two soft clip rows fit (3x - x^3) / 2: an input of 0.5 gives 0.6875. At 0.8 that
    // formula would give 0.944, but the curve has already reached its ceiling of 1. The tanh row
    // is tanh (1), twice the input of 0.5.
    const Case cases[] {
        { P::softClipIndex, 0.5f, 0.688f }, { P::softClipIndex, 0.666f, 0.852f }, { P::softClipIndex, 0.8f, 1.0f },
        { P::softClipIndex, -0.8f, -1.0f }, { P::saturationIndex, 0.5f, 0.607f }, { P::saturationIndex, 1.0f, 1.0f },
        { P::tanhIndex, 0.5f, 0.762f },
    };

    for (const auto& c : cases)
    {
        // A new unit for each row keeps the shaper enabled by one row from colouring the next.
        Started s;
        setPlain (s.unit, P::ratioIndex, 0.0f);   // no gain change at all
        s.unit.getControlParameter (c.index)->setEnabled (true);
        setPlain (s.unit, c.index, 100.0f);
        rondivo::test::pumpMessages (10);  // the switch reaches the audio side as a change message
        juce::AudioBuffer<float> last;
        // A constant level turns the shaper into a single point on its curve. The clear matters
        // because the block has four channels and only the first two are filled.
        s.stream (0.55, 4, [&] (auto& b, auto) { b.clear(); for (int ch = 0; ch < 2; ++ch) juce::FloatVectorOperations::fill (b.getWritePointer (ch), c.in, b.getNumSamples()); },
                  [&] (const auto& b, auto) { last.makeCopyOf (b); });
        // After the make-up gain's half-second fade-in the shaper sees the input itself.
        const auto& block = last;
        EXPECT_NEAR (block.getSample (0, 100), c.out, 2.0e-3f) << c.index << " at " << c.in;
        EXPECT_NEAR (block.getSample (1, 100), c.out, 2.0e-3f);
    }

    // A disabled shaper does nothing even at 100 %.
    Started s;
    setPlain (s.unit, P::ratioIndex, 0.0f);
    setPlain (s.unit, P::softClipIndex, 100.0f);
    juce::AudioBuffer<float> last;
    s.stream (0.55, 2, [&] (auto& b, auto) { for (int ch = 0; ch < 2; ++ch) juce::FloatVectorOperations::fill (b.getWritePointer (ch), 0.5f, b.getNumSamples()); },
              [&] (const auto& b, auto) { last.makeCopyOf (b); });
    // The tolerance is far tighter than for the curves, since the signal should pass unchanged
    // rather than follow an approximation.
    EXPECT_NEAR (last.getSample (0, 100), 0.5f, 1.0e-5f);
}

// An impulse shows the delay to the sample. At 5 ms the delay is 5 * 48 = 240 samples, so the
// impulse sent at 30000 has to come out at 30240, and the reported latency has to agree or a host
// would misalign the track.
TEST (CompressorProcessor, LookaheadDelaysTheMainPairAndReportsLatency)
{
    for (float ms : { 5.0f, 0.0f })
    {
        Started s;
        setPlain (s.unit, P::ratioIndex, 0.0f);
        setPlain (s.unit, P::lookaheadIndex, ms);
        // Prepares again once the lookahead is set, so that the latency read next belongs to the
        // new value.
        s.unit.prepareToPlay (48000.0, 128);
        const int delay = (int) (ms * 48.0f);
        EXPECT_EQ (s.unit.getLatencySamples(), delay);

        // Lies past the 24000 samples of the make-up fade-in, so the impulse comes out near 0.5
        // and clears the 0.25 limit used for finding it.
        constexpr juce::int64 impulseAt = 30000;
        juce::int64 foundAt = -1;
        s.stream (0.7, 2, [&] (auto& b, auto first) {
                b.clear();
                if (impulseAt >= first && impulseAt < first + b.getNumSamples())
                    for (int ch = 0; ch < 2; ++ch)
                        b.setSample (ch, (int) (impulseAt - first), 0.5f);
            },
            [&] (const auto& b, auto first) {
                // Keeps overwriting foundAt, so it ends as the last loud sample. A second, later
                // copy of the impulse would therefore fail the test as well.
                for (int i = 0; i < b.getNumSamples(); ++i)
                    if (std::abs (b.getSample (1, i)) > 0.25f)
                        foundAt = first + i;
            });
        EXPECT_EQ (foundAt, impulseAt + delay) << ms;
    }
}

// Makes the detector audible through the audition switch, so its routing can be read straight from
// the output with constant inputs.
TEST (CompressorProcessor, DetectorFollowsLinkSidechainAndMidSide)
{
    struct Case
    {
        const char* what;
        int channels;
        float link;
        bool sidechain, midSide;
        float in[4];
        float detector[2];
        float inputLevel;
    };
    // Full link replaces both levels by their mean, (0.6 + 0.2) / 2 = 0.4; half link moves each
    // halfway there, to 0.5 and 0.3. Mid is the same mean, and side is (right - left) / 2 = -0.2.
    // With the sidechain on, channels 3 and 4 feed the detector. A stereo block has none and falls
    // back to the main pair, while a single extra channel leaves the second detector at 0.
    const Case cases[] {
        { "unlinked", 2, 0.0f, false, false, { 0.6f, 0.2f }, { 0.6f, 0.2f }, 0.4f },
        { "linked", 2, 100.0f, false, false, { 0.6f, 0.2f }, { 0.4f, 0.4f }, 0.4f },
        { "half linked", 2, 50.0f, false, false, { 0.6f, 0.2f }, { 0.5f, 0.3f }, 0.4f },
        { "mid and side", 2, 0.0f, false, true, { 0.6f, 0.2f }, { 0.4f, -0.2f }, 0.4f },
        { "sidechain", 4, 0.0f, true, false, { 0.1f, 0.2f, 0.5f, 0.7f }, { 0.5f, 0.7f }, 0.6f },
        { "sidechain off", 4, 0.0f, false, false, { 0.1f, 0.2f, 0.5f, 0.7f }, { 0.1f, 0.2f }, 0.15f },
        { "sidechain, stereo block", 2, 0.0f, true, false, { 0.1f, 0.2f }, { 0.1f, 0.2f }, 0.15f },
        { "sidechain, three channels", 3, 0.0f, true, false, { 0.1f, 0.2f, 0.5f }, { 0.5f, 0.0f }, 0.25f },
    };

    for (const auto& c : cases)
    {
        Started s;
        setPlain (s.unit, P::stereoLinkIndex, c.link);
        setPlain (s.unit, P::sidechainIndex, c.sidechain ? 1.0f : 0.0f);
        s.unit.useMidSideMode = c.midSide;
        s.unit.auditionDetector = true;

        juce::AudioBuffer<float> last;
        s.stream (0.2, c.channels,
                  [&] (auto& b, auto) { for (int ch = 0; ch < c.channels; ++ch) juce::FloatVectorOperations::fill (b.getWritePointer (ch), c.in[ch], b.getNumSamples()); },
                  [&] (const auto& b, auto) { last.makeCopyOf (b); });

        // The audition shows the detector signal after its equaliser, which passes steady levels.
        EXPECT_NEAR (last.getSample (0, 127), c.detector[0], 2.0e-3f) << c.what;
        if (c.channels > 1)
        {
            EXPECT_NEAR (last.getSample (1, 127), c.detector[1], 2.0e-3f) << c.what;
        }
        // The input level is the mean of the two detector sources taken before linking and the
        // mid/side step: it stays at 0.4 in the mid and side row, whose detector values average
        // 0.1.
        EXPECT_NEAR (s.unit.inputLevel.load(), c.inputLevel, 1.0e-4f) << c.what;
    }
}

// Equal channels hold only mid and opposite channels only side, so each row exercises one half of
// the mid/side path while the other is silent.
TEST (CompressorProcessor, MidSideCompressesOnlyWhatItIsToldTo)
{
    struct Case
    {
        const char* what;
        float rightSign;   // +1: a pure mid signal, -1: a pure side signal
        int midBy, sideBy;
        float expectedDb;  // output RMS; the input is at -3 dBFS
    };
    // A selector of 0 uses the mid detector, 1 the side detector and 2 applies no compression. The
    // compressed rows fall from -3 to -9 dB by the same sum as the static curve: half of the 12 dB
    // above the threshold.
    const Case cases[] {
        { "mid by its own detector", 1.0f, 0, 2, -9.0f },
        { "side is left alone", -1.0f, 0, 2, -3.0f },
        { "neither", 1.0f, 2, 2, -3.0f },
        { "side by its own detector", -1.0f, 2, 1, -9.0f },
    };

    for (const auto& c : cases)
    {
        Started s;
        setPlain (s.unit, P::kneeIndex, 0.0f);
        s.unit.useMidSideMode = true;
        s.unit.midCompBy = c.midBy;
        s.unit.sideCompBy = c.sideBy;

        LevelMeter left, right;
        s.stream (0.6, 2, [&] (auto& b, auto first) {
                fillSine (b, first, 1000.0, 1.0f, s.rate);
                // Flipping the right channel turns the mid signal into a side signal of the same
                // level, so one input figure serves all rows.
                b.applyGain (1, 0, b.getNumSamples(), c.rightSign);
            },
            [&] (const auto& b, auto first) { if (first >= 24000) { left.add (b, 0); right.add (b, 1); } });

        EXPECT_NEAR (toDb (left.rms()), c.expectedDb, 0.15f) << c.what;
        EXPECT_NEAR (toDb (right.rms()), c.expectedDb, 0.15f) << c.what;
    }
}

// Covers times given in measures, which have to be worked out again as tempo and time signature
// change.
TEST (CompressorProcessor, TimesInMeasuresFollowTheSharedTempo)
{
    Started s;
    SharedTransport transport (s.unit);
    auto* attack = s.unit.getControlParameter (P::attackIndex);
    attack->pvo->setQProps (QuantizeType::beat, { 0.0f, 16.0f });
    attack->pvo->setBeatQuant (BeatQuantizations::straight);
    attack->setParamValue (1.0f);
    ASSERT_EQ (attack->getLabel(), "meas");

    struct Case { double bpm; int numerator; float ms; };
    // One beat at 120 bpm lasts 500 ms, so a measure of four takes 2000 ms and one of six takes
    // 3000 ms. A tempo of 0 has no beat length, and the expected 2000 ms is what 120 bpm would
    // give.
    for (const auto c : { Case { 120.0, 4, 2000.0f }, Case { 120.0, 6, 3000.0f }, Case { 0.0, 4, 2000.0f } })
    {
        transport.set (true, c.bpm, c.numerator);
        juce::AudioBuffer<float> block (2, 128);
        block.clear();
        // The cached time is brought up to date by processing, so a block has to run before it is
        // read, even a silent one.
        s.run (block);
        EXPECT_FLOAT_EQ (s.unit.cachedAttackMs, c.ms) << c.bpm << " bpm, " << c.numerator;
    }
    EXPECT_FLOAT_EQ (s.unit.cachedReleaseMs, 10.0f) << "a value in ms stays as it is";
}

// Drives a bare detector for a single step, which leaves the peak and the RMS known exactly.
TEST (CompressorProcessor, AutomaticReleaseFollowsTheCrestFactor)
{
    struct Case
    {
        int window;
        float presetPeak, x, releaseMs;
    };
    // The release is 20 ms times the crest factor, peak over RMS. One sample of 1 in a window of 4
    // has a mean square of 0.25 and an RMS of 0.5, so the crest is 2 and the release 40 ms. A
    // crest of 500 would ask for 10000 ms and is held at 5000.
    const Case cases[] {
        { 4, 0.0f, 1.0f, 40.0f },       // peak 1, RMS 0.5: crest 2
        { 1, 0.0f, 1.0f, 20.0f },
        { 1, 500.0f, 1.0f, 5000.0f },   // crest 500: capped
    };
    constexpr double rate = 48000.0;

    for (const auto& c : cases)
    {
        CompressorDetector detector;
        detector.setWindowLength (c.window);
        detector.peakLevel = c.presetPeak;
        CompressorDetector::Settings settings;
        settings.sampleRate = rate;
        // A decay of 1 keeps the preset peak from shrinking before the crest is taken.
        settings.peakDecay = 1.0f;
        settings.autoRelease = true;
        double release = 0.0;
        float rms = 0.0f;
        detector.step (c.x, settings, release, rms);
        // step returns a smoothing coefficient per sample, not a time, so the expected time is
        // converted in the same way: 40 ms at 48000 Hz is 1920 samples and gives exp (-1 / 1920).
        EXPECT_NEAR (release, std::exp (-1000.0 / c.releaseMs / rate), 1.0e-9) << c.releaseMs;
    }
}

// The history runs at 200 points a second, so at 48000 Hz a point is due every 240 samples and
// 2400 samples bring ten.
TEST (CompressorProcessor, HistoryGetsAPointPerIntervalOnlyWhilePlaying)
{
    Started s;
    SharedTransport transport (s.unit);
    float drain[1000];
    // Removes the 500 points each queue starts with, which would otherwise be counted as new ones.
    for (auto* q : { &s.unit.inputHistory[0], &s.unit.inputHistory[1], &s.unit.outputHistory[0],
                     &s.unit.outputHistory[1], &s.unit.gainHistory[0], &s.unit.gainHistory[1] })
        q->readFrom (drain, 1000);

    transport.set (true);
    s.stream (2400.0 / 48000.0, 2, [&] (auto& b, auto first) { fillSine (b, first, 1000.0, 0.5f, s.rate); });
    // Reads only the second queue of each pair. The first input queue keeps its ten points for the
    // check with the transport stopped.
    for (auto* q : { &s.unit.inputHistory[1], &s.unit.outputHistory[1], &s.unit.gainHistory[1] })
        EXPECT_EQ (q->readFrom (drain, 1000), 10) << "one point every 240 samples";

    transport.set (false);
    s.stream (2400.0 / 48000.0, 2, [&] (auto& b, auto first) { fillSine (b, first, 1000.0, 0.5f, s.rate); });
    EXPECT_EQ (s.unit.inputHistory[0].getNumReady(), 10) << "the stopped transport's block adds nothing";
    EXPECT_EQ (s.unit.inputHistory[1].getNumReady(), 0);
}

// Runs two equal units side by side and gives one of them a single bad sample. A value that is not
// finite would stay in any running sum or filter memory, so the later comparison shows whether
// that memory was reset.
TEST (CompressorProcessor, RecoversFromNonFiniteInput)
{
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        Started broken, clean;
        for (auto* s : { &broken, &clean })
            setPlain (s->unit, P::kneeIndex, 0.0f);

        auto sine = [&] (auto& b, auto first) { fillSine (b, first, 1000.0, 1.0f, 48000.0); };
        broken.stream (0.1, 2, sine);
        clean.stream (0.1, 2, sine);

        juce::AudioBuffer<float> poisoned (2, 128);
        fillSine (poisoned, 4800, 1000.0, 1.0f, 48000.0);
        // Only one sample of the left channel is bad, yet both channels of the block are expected
        // to be silent.
        poisoned.setSample (0, 17, bad);
        broken.run (poisoned);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 128; ++i)
                ASSERT_EQ (poisoned.getSample (ch, i), 0.0f) << "a block with a bad sample comes out silent";

        // Afterwards it compresses as a unit that never saw the bad sample.
        LevelMeter recovered, reference;
        broken.stream (0.6, 2, sine, [&] (const auto& b, auto first) { if (first >= 24000) recovered.add (b, 0); });
        clean.stream (0.6, 2, sine, [&] (const auto& b, auto first) { if (first >= 24000) reference.add (b, 0); });
        EXPECT_TRUE (std::isfinite (recovered.sum));
        EXPECT_NEAR (toDb (recovered.rms()), toDb (reference.rms()), 0.1f);
        EXPECT_NEAR (toDb (recovered.rms()), -9.0f, 0.15f);
        for (const auto& d : broken.unit.detectors)
            EXPECT_TRUE (d.isFinite());
    }
}

// Asks for bounded output rather than exact values, since settings and formats change on the same
// running unit without a fresh start between them.
TEST (CompressorProcessor, OddBlocksChannelsRatesAndSettingsStayFinite)
{
    Started s;
    setPlain (s.unit, P::sidechainIndex, 1.0f);
    juce::int64 t = 0;
    // The time advances with each block, so the sine continues without a jump. A failed ASSERT
    // leaves only this lambda, and the blocks after it still run. The limit of 4 is about 12 dB
    // above full scale.
    auto runBlock = [&] (int channels, int samples, const char* what) {
        juce::AudioBuffer<float> b (channels, samples);
        fillSine (b, t, 440.0, 0.9f, s.rate);
        t += samples;
        s.run (b);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < samples; ++i)
                ASSERT_TRUE (std::isfinite (b.getSample (ch, i)) && std::abs (b.getSample (ch, i)) < 4.0f) << what;
    };

    // The empty block checks nothing by its samples; it has to pass without upsetting the blocks
    // that follow.
    for (int n : { 0, 1, 4096, 128, 7 })
        runBlock (2, n, "block sizes");
    for (int channels : { 2, 4, 1, 3, 2 })
        runBlock (channels, 128, "channel counts");
    for (float window : { 1.0f, 2.5f, 1000.0f })
    {
        setPlain (s.unit, P::windowIndex, window);
        runBlock (2, 128, "windows");
        // The fraction is cut off, so a window of 2.5 becomes 2 samples.
        EXPECT_EQ (s.unit.detectors[0].windowLength, (int) window);
    }
    for (double rate : { 44100.0, 8000.0, 192000.0 })
    {
        s.unit.prepareToPlay (rate, 4096);
        runBlock (2, 4096, "rates");
        // Holds more samples than the 4096 just announced to prepareToPlay, and adds the sidechain
        // pair.
        runBlock (4, 5000, "rates");
    }
    s.unit.compressorMode = 7;
    runBlock (2, 128, "unknown mode");

    setPlain (s.unit, P::autoMakeupIndex, 1.0f);
    juce::AudioBuffer<float> silence (2, 4096);
    for (int i = 0; i < 8; ++i)
    {
        // Processing works in place and a new buffer starts with undefined contents, so the
        // silence is written again before each run.
        silence.clear();
        s.run (silence);
    }
    // Silence offers no level to make up for, which is where an infinite or undefined gain could
    // arise. Such a target would spoil the sound that follows.
    EXPECT_TRUE (std::isfinite (s.unit.makeupGain[0].target));
    runBlock (2, 4096, "automatic make-up after silence");
}

// A mode outside the known range must act as no compression, so output and input are compared
// sample by sample. Lookahead is off by default, which keeps the two aligned.
TEST (CompressorProcessor, UnknownModeLeavesTheSignalAlone)
{
    Started s;
    s.unit.compressorMode = 7;
    juce::AudioBuffer<float> last, input;
    s.stream (0.6, 2, [&] (auto& b, auto first) { fillSine (b, first, 1000.0, 1.0f, s.rate); input.makeCopyOf (b); },
              [&] (const auto& b, auto) { last.makeCopyOf (b); });
    for (int i = 0; i < 128; i += 9)
        EXPECT_NEAR (last.getSample (0, i), input.getSample (0, i), 1.0e-5f);
}

// Both units are prepared for 128 samples, and one then receives 4096 at once. Lookahead and
// automatic release carry state across block borders, so a slip at a border shows up as a
// difference.
TEST (CompressorProcessor, ALongBlockSoundsLikeItsPieces)
{
    Started whole, pieces;
    for (auto* s : { &whole, &pieces })
    {
        setPlain (s->unit, P::lookaheadIndex, 2.0f);
        setPlain (s->unit, P::autoReleaseIndex, 1.0f);
        s->unit.prepareToPlay (48000.0, 128);
    }

    juce::AudioBuffer<float> big (2, 4096);
    fillSine (big, 0, 700.0, 0.8f, 48000.0);
    // Copies the signal before the first unit overwrites it in place.
    juce::AudioBuffer<float> split (big);
    whole.run (big);
    for (int start = 0; start < 4096; start += 128)
    {
        // Refers to a stretch of split without copying, so the pieces leave their output there for
        // the comparison.
        juce::AudioBuffer<float> part (split.getArrayOfWritePointers(), 2, start, 128);
        pieces.run (part);
    }

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4096; i += 3)
            ASSERT_FLOAT_EQ (big.getSample (ch, i), split.getSample (ch, i)) << ch << ":" << i;
}

// Switches on the features that might need memory of their own and runs one block before counting,
// because the first block may still allocate.
TEST (CompressorProcessor, AllocatesNothingAfterTheFirstBlock)
{
    for (int channels : { 2, 4 })
    {
        Started s;
        setPlain (s.unit, P::sidechainIndex, 1.0f);
        setPlain (s.unit, P::autoMakeupIndex, 1.0f);
        setPlain (s.unit, P::lookaheadIndex, 3.0f);
        s.unit.getControlParameter (P::saturationIndex)->setEnabled (true);
        setPlain (s.unit, P::saturationIndex, 30.0f);
        s.unit.useMidSideMode = true;

        juce::AudioBuffer<float> block (channels, 128);
        fillSine (block, 0, 1000.0, 0.7f, 48000.0);
        s.run (block);

        rondivo::test::ScopedAllocationCounter allocations;
        for (int i = 1; i < 50; ++i)
        {
            fillSine (block, i * 128, 1000.0, 0.7f, 48000.0);
            s.run (block);
            // Falls inside the counted range: shortening the window while running must not
            // allocate either, neither in the control nor in the blocks after it.
            if (i == 20)
                setPlain (s.unit, P::windowIndex, 64.0f);
        }
        EXPECT_EQ (allocations.count(), 0u) << channels << " channels";
    }
}

// Gives the source values that differ from the defaults and looks for them in a second unit. The
// two switches are set apart, with the equaliser off and the unit on, so a mix-up between them
// cannot pass.
TEST (CompressorProcessor, ReloadKeepsSceneAndEqualiserSwitchApart)
{
    CompressorProcessor source;
    source.getControlParameter (P::filterEnabledIndex)->setParamValue (0.0f);
    source.getControlParameter (P::thresholdIndex)->setParamValue (-30.0f);
    source.compressorMode = 2;
    source.midCompBy = 1;
    source.sideCompBy = 0;
    source.useMidSideMode = true;
    const auto tree = source.SaveVar (false);

    CompressorProcessor target;
    target.LoadVar (tree, false);
    // Loading may finish later through the message loop, so messages are delivered and the unit
    // has to report idle before its values are read.
    rondivo::test::pumpMessages (20);
    ASSERT_TRUE (target.waitForLoadSaveIdle (5000));

    EXPECT_NE (target.enabledParam.getPlainValue(), 0.0f) << "the unit stays on";
    EXPECT_EQ (target.getControlParameter (P::filterEnabledIndex)->getPlainValue(), 0.0f);
    EXPECT_EQ (target.detectorFilter.enabledParam.getPlainValue(), 0.0f);
    EXPECT_FLOAT_EQ (target.getControlParameter (P::thresholdIndex)->getPlainValue(), -30.0f);
    EXPECT_EQ (target.compressorMode.load(), 2);
    EXPECT_EQ (target.midCompBy.load(), 1);
    EXPECT_EQ (target.sideCompBy.load(), 0);
    EXPECT_TRUE (target.useMidSideMode.load());
    // No block has run since the load, so the request to rebuild the gain curve has to be still
    // pending.
    EXPECT_TRUE (target.gainCurveDirty.load());
}
