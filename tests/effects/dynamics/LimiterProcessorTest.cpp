/*
 * Tests a limiter built from three dynamics stages followed by a peak ceiling. Its parameters are
 * views of values owned by the stages, so a change on either side reaches the other. Audio passes
 * through the compressor, gate and expander stages and then the ceiling, whose delay remains even
 * when the unit is off. One test rebuilds that chain by hand and demands identical samples; others
 * check that a reload keeps the stage modes and that the output stays within full scale for sines,
 * noise, bursts and kicks.
 */
#include "effects/dynamics/LimiterProcessor.h"

#include "effects/dynamics/DynamicsTestHelpers.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>

using rondivo::test::fillSine;
using rondivo::test::LevelMeter;
using rondivo::test::toDb;
using Started = rondivo::test::StartedUnit<LimiterProcessor>;
using P = CompressorProcessor;

TEST (LimiterProcessor, ExposesFourteenLinkedStageParameters)
{
    std::unique_ptr<InternalPlugin> made (InternalPlugin::CreatePluginInstance (16));
    auto* unit = dynamic_cast<LimiterProcessor*> (made.get());
    ASSERT_NE (unit, nullptr);
    EXPECT_EQ (unit->getName(), "Limiter");
    EXPECT_EQ (unit->pluginType, 16);
    EXPECT_EQ (unit->getBusCount (true), 1);
    EXPECT_EQ (unit->getBusCount (false), 1);

    // Ties one limiter parameter to the stage and stage index that own its value. The stage
    // pointers refer into the created unit, so they hold only while it lives.
    struct Expected
    {
        const char* id;
        const char* name;
        float value;
        CompressorProcessor* stage;
        int index;
    };
    // Rows follow the limiter's parameter order. The IDs tell the parameters apart, since names
    // such as Threshold occur once per stage.
    const Expected expected[] {
        { "PreGain", "Pregain", 0.0f, &unit->compressorStage, P::preGainIndex },
        { "Comp Threshold", "Threshold", -15.0f, &unit->compressorStage, P::thresholdIndex },
        { "Comp Ratio", "Ratio", 0.6f, &unit->compressorStage, P::ratioIndex },
        { "Comp Attack", "Attack", 1.0f, &unit->compressorStage, P::attackIndex },
        { "Comp Release", "Release", 70.0f, &unit->compressorStage, P::releaseIndex },
        { "Exp Threshold", "Threshold", -15.0f, &unit->expanderStage, P::thresholdIndex },
        { "Exp Ratio", "Ratio", 0.5f, &unit->expanderStage, P::ratioIndex },
        { "Exp Attack", "Attack", 1.0f, &unit->expanderStage, P::attackIndex },
        { "Exp Release", "Release", 10.0f, &unit->expanderStage, P::releaseIndex },
        { "Gate Threshold", "Threshold", -15.0f, &unit->gateStage, P::thresholdIndex },
        { "Gate Ratio", "Ratio", 0.5f, &unit->gateStage, P::ratioIndex },
        { "Gate Attack", "Attack", 1.0f, &unit->gateStage, P::attackIndex },
        { "Gate Release", "Release", 10.0f, &unit->gateStage, P::releaseIndex },
        { "PostGain", "Post Gain", 0.0f, &unit->compressorStage, P::postGainIndex },
    };
    ASSERT_EQ (unit->getNumParams(), 14);
    ASSERT_EQ (unit->getParameters().size(), 14);
    for (int i = 0; i < 14; ++i)
    {
        auto* p = unit->getControlParameter (i);
        const auto& e = expected[i];
        EXPECT_EQ (p->getParameterID(), e.id) << i;
        EXPECT_EQ (p->getName (100), e.name) << i;
        EXPECT_NEAR (p->getPlainValue(), e.value, 1.0e-4f) << i;
        // Compares the value objects by address, which is stricter than equal numbers: two copies
        // with the same default would fail here.
        EXPECT_EQ (p->pvo.get(), e.stage->getControlParameter (e.index)->pvo.get()) << i << " is a view of its stage's value";
    }

    // Moving either side moves both.
    unit->getControlParameter (1)->setParamValue (-20.0f);
    EXPECT_FLOAT_EQ (unit->compressorStage.getControlParameter (P::thresholdIndex)->getPlainValue(), -20.0f);
    unit->gateStage.getControlParameter (P::thresholdIndex)->setParamValue (-40.0f);
    EXPECT_FLOAT_EQ (unit->getControlParameter (9)->getPlainValue(), -40.0f);
    // The expander's threshold has kept its default, which shows that the stages share values with
    // the limiter but not with one another.
    EXPECT_FLOAT_EQ (unit->expanderStage.getControlParameter (P::thresholdIndex)->getPlainValue(), -15.0f);

    // The fixed stage settings.
    auto& comp = unit->compressorStage;
    EXPECT_NEAR (comp.getControlParameter (P::kneeIndex)->getPlainValue(), 0.7f, 1.0e-5f);
    EXPECT_EQ (comp.getControlParameter (P::windowIndex)->getPlainValue(), 256.0f);
    EXPECT_EQ (comp.getControlParameter (P::softClipIndex)->getPlainValue(), 1.0f);
    EXPECT_EQ (comp.getControlParameter (P::autoReleaseIndex)->getPlainValue(), 1.0f);
    EXPECT_EQ (comp.compressorMode.load(), 0);
    EXPECT_EQ (unit->expanderStage.compressorMode.load(), 1);
    EXPECT_EQ (unit->gateStage.compressorMode.load(), 2);
    for (auto* stage : { &unit->compressorStage, &unit->expanderStage, &unit->gateStage })
        EXPECT_FALSE (stage->loadDefaultPresetOnStart);
}

TEST (LimiterProcessor, IsItsStagesRunInOrderAndPassesUntouchedWhenOff)
{
    // Two units with the same settings: one is run as a whole, while only the stages of the other
    // are used. They must be separate because every stage carries its own state from block to
    // block.
    Started limiter, byHand;
    PeakCeiling ceiling;
    ceiling.prepare (48000.0);
    EXPECT_EQ (limiter.unit.getLatencySamples(), ceiling.getLatency()) << "the ceiling's lookahead is the reported latency";
    // The second channel is scaled to 0.3, a peak of 0.27 against 0.9, so swapped or merged
    // channels would show up.
    auto input = [] (auto& b, auto first) { fillSine (b, first, 330.0, 0.9f, 48000.0); b.applyGain (1, 0, b.getNumSamples(), 0.3f); };

    juce::AudioBuffer<float> a (2, 128), b (2, 128);
    for (juce::int64 first = 0; first < 48000; first += 128)
    {
        input (a, first);
        b.makeCopyOf (a);
        limiter.run (a);
        juce::MidiBuffer midi;
        // The gate comes before the expander here, unlike in the parameter list. Each stage's gain
        // depends on the level it receives, so another order would give different samples.
        for (auto* stage : { &byHand.unit.compressorStage, &byHand.unit.gateStage, &byHand.unit.expanderStage })
            stage->processBlock (b, midi);
        // One ceiling serves the whole loop because its delay holds samples from the previous
        // block; a new one per block would lose them.
        ceiling.process (b, true);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 128; i += 5)
                ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << first;
    }

    // Off, only the ceiling's delay is left, so the latency stays what the host was told.
    limiter.unit.enabledParam.setParamValue (0.0f);
    input (a, 0);
    b.makeCopyOf (a);
    limiter.run (a);
    // The same ceiling goes on in its off mode, so its delay still holds what the limiter's own
    // ceiling holds from the last loop block.
    ceiling.process (b, false);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 128; ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i));
}

TEST (LimiterProcessor, NeverLiftsASineAboveFullScaleAfterSilence)
{
    for (float db : { -20.0f, -6.0f, -1.0f })
    {
        Started s;
        s.stream (1.0, 2, [] (auto& b, auto) { b.clear(); });

        LevelMeter meter;
        // Read before the next stream call moves the index on. Subtracting it makes the sine start
        // at phase zero right after the silence.
        const auto onset = s.sampleIndex;
        s.stream (1.0, 2, [&] (auto& b, auto first) { fillSine (b, first - onset, 1000.0, std::pow (10.0f, db / 20.0f), s.rate); },
                  [&] (const auto& b, auto) { meter.add (b, 0); meter.add (b, 1); });

        EXPECT_LE (meter.peak, 1.0) << db << " dBFS in peaks at " << toDb (meter.peak) << " dBFS";
        // Guards against a muted output passing the peak check: the quietest input peaks at 0.1,
        // ten times this bound.
        EXPECT_GT (meter.peak, 0.01) << db;
    }
}

TEST (LimiterProcessor, ReloadKeepsTheStageModes)
{
    LimiterProcessor source;
    // Index 5 is the expander's threshold, moved off its default of -15 so that a load that did
    // nothing would be noticed.
    source.getControlParameter (5)->setParamValue (-30.0f);
    const auto tree = source.SaveVar (false);

    LimiterProcessor target;
    target.LoadVar (tree, false);
    // The load needs the message loop to run before it can finish, so messages are pumped first
    // and the idle wait follows.
    rondivo::test::pumpMessages (20);
    ASSERT_TRUE (target.waitForLoadSaveIdle (5000));
    EXPECT_FLOAT_EQ (target.expanderStage.getControlParameter (P::thresholdIndex)->getPlainValue(), -30.0f);
    // The modes are not among the fourteen parameters, so the loaded values do not set them;
    // loading the stages must leave 1 and 2 in place.
    EXPECT_EQ (target.expanderStage.compressorMode.load(), 1);
    EXPECT_EQ (target.gateStage.compressorMode.load(), 2);
    EXPECT_NE (target.compressorStage.enabledParam.getPlainValue(), 0.0f);
}

// Whatever the stages let through, nothing leaves the limiter above full scale: steady and
// impulsive material from well below to well above full scale, at its defaults and at a hard
// setting, at common rates, from the first block after silence on.
TEST (LimiterProcessor, NoSampleEverExceedsFullScale)
{
    using Signal = std::function<float (juce::int64 n, double rate, float peak)>;
    const double twoPi = juce::MathConstants<double>::twoPi;
    const std::pair<const char*, Signal> signals[] {
        { "sine", [twoPi] (auto n, double rate, float peak) { return peak * (float) std::sin (twoPi * 1000.0 * (double) n / rate); } },
        { "white noise", [] (auto n, double, float peak)
          {
              // A hash of the sample index: the same noise for every run, from any start.
              auto x = (std::uint32_t) n * 2654435761u;
              // Unsigned arithmetic wraps, so the mixing is well defined for any index. The low 24
              // bits fit a float exactly, and dividing by 2^23 and subtracting 1 gives values from
              // -1 up to just below 1.
              x ^= x >> 15;
              x *= 2246822519u;
              x ^= x >> 13;
              return peak * ((float) (x & 0xffffff) / (float) 0x800000 - 1.0f);
          } },
        { "1 ms bursts every 100 ms", [twoPi] (auto n, double rate, float peak)
          {
              // Time within the current 100 ms period. Each burst holds two cycles of 2 kHz and
              // starts at its full peak, because the cosine of 0 is 1, so the limiter gets no
              // rising slope as a warning.
              const double t = std::fmod ((double) n / rate, 0.1);
              return t < 0.001 ? peak * (float) std::cos (twoPi * 2000.0 * t) : 0.0f;
          } },
        { "kick", [twoPi] (auto n, double rate, float peak)
          {
              const double t = std::fmod ((double) n / rate, 0.5);
              // The phase is the integral of a falling pitch, 50 + 150 * exp(-t / 0.02) Hz: it
              // starts at 200 Hz and sinks towards 50 Hz. Using the integral keeps the wave
              // continuous while the pitch moves.
              const double phase = twoPi * (50.0 * t + 150.0 * 0.02 * (1.0 - std::exp (-t / 0.02)));
              return peak * (float) (std::exp (-t / 0.15) * std::cos (phase));
          } },
    };
    auto hard = [] (LimiterProcessor& l)
    {
        // Pregain, the compressor stage nearly off, the expander lifting hard, full post gain.
        const std::pair<int, float> settings[] { { 0, 12.0f }, { 1, 0.0f }, { 2, 0.0f }, { 5, -40.0f }, { 6, 1.0f },
                                                 { 7, 0.01f }, { 8, 0.1f }, { 13, 24.0f } };
        for (auto [index, value] : settings)
            l.getControlParameter (index)->setParamValue (value);
    };

    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (bool hardSetting : { false, true })
            for (const auto& [name, signal] : signals)
                for (float db : { -20.0f, -6.0f, -1.0f, 6.0f, 12.0f })
                {
                    // A new unit for each of the 120 combinations, so no envelope or delay content
                    // carries over from a louder case.
                    Started s (rate, 480);
                    if (hardSetting)
                        hard (s.unit);
                    // Above 0 dBFS the input itself exceeds full scale: 12 dB is a peak of about
                    // 3.98.
                    const float peak = std::pow (10.0f, db / 20.0f);
                    s.stream (0.2, 2, [] (auto& b, auto) { b.clear(); });

                    const auto onset = s.sampleIndex;
                    float highest = 0.0f;
                    int block = 0, worstBlock = -1;
                    s.stream (1.2, 2, [&] (auto& b, auto first)
                              {
                                  for (int i = 0; i < b.getNumSamples(); ++i)
                                  {
                                      const float v = signal (first - onset + i, rate, peak);
                                      b.setSample (0, i, v);
                                      // The second channel is inverted and a little quieter. The
                                      // two sum to only 0.2 * v, so a level taken from their sum
                                      // would badly underrate the peaks.
                                      b.setSample (1, i, -0.8f * v);
                                  }
                              },
                              [&] (const auto& b, auto)
                              {
                                  // Takes the largest absolute sample over both channels, so
                                  // negative peaks count as well.
                                  const float m = b.getMagnitude (0, b.getNumSamples());
                                  // The strict comparison keeps the first block that reached the
                                  // highest peak. Blocks are counted from the onset, not from the
                                  // start of the silence.
                                  if (m > highest)
                                      highest = m, worstBlock = block;
                                  ++block;
                              });
                    // No tolerance is allowed: a single sample just above 1 fails.
                    EXPECT_LE (highest, 1.0f) << name << " at " << db << " dBFS, " << rate << " Hz"
                                              << (hardSetting ? ", hard setting" : ", defaults") << ": block " << worstBlock
                                              << " peaks at " << toDb (highest) << " dBFS";
                    // A silent output would satisfy the upper bound, so some signal must come
                    // through.
                    EXPECT_GT (highest, 0.0f) << name;
                }
}
