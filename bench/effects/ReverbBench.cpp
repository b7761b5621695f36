// The two reverbs per stereo block, as a share of the block's real-time budget (mean and worst
// block). Caverlume with a 2 s stereo response at 48 kHz in 128-sample blocks against JUCE's
// convolution alone with the same response; Caverlume with a 4 s response at 44.1, 96 and
// 192 kHz in blocks of 64 to 512, each against JUCE's convolution alone with the same response
// and a head of the same size; the reverb against JUCE's Freeverb-style room alone. Anchors run
// in the same program run.
#include "UnitBlockBench.h"

#include "effects/modulation/Caverlume.h"
#include "effects/modulation/ImpulseFiles.h"
#include "effects/modulation/PartitionedConvolution.h"
#include "effects/modulation/Reverb.h"

#include <juce_dsp/juce_dsp.h>

#include <thread>

namespace
{
/** Longest wait for a convolution engine to take a new response. */
constexpr int swapTimeoutMs = 30000;

juce::File responseFile (double rate, double seconds)
{
    static juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rondivo-reverb-bench");
    const auto file = folder.getChildFile ("hall-" + juce::String ((int) rate) + "-" + juce::String (seconds) + ".wav");
    if (! file.existsAsFile())
        ImpulseFiles::writeWav (file, ImpulseFiles::synthesiseHall (rate, seconds), rate);
    return file;
}

/** A prepared convolution's answer at 0 to an impulse. */
template <typename Process>
float firstAnswer (int blockSize, Process&& process)
{
    juce::AudioBuffer<float> probe (2, blockSize);
    probe.clear();
    probe.setSample (0, 0, 1.0f);
    probe.setSample (1, 0, 1.0f);
    process (probe);
    return probe.getSample (0, 0);
}

/** Runs impulses through a prepared convolution until its answer differs from `before` and
    holds still (the new response is in and its crossfade over). `forget` clears the running
    state before each probe: otherwise every earlier probe's tail adds to the answer, which then
    settles only once a whole response has passed, some thousands of probes for a long one. */
template <typename Process, typename Forget>
bool waitForSwap (int blockSize, Process&& process, Forget&& forget, float before = 1.0f)
{
    const auto end = juce::Time::getMillisecondCounter() + swapTimeoutMs;
    float last = before;
    while (juce::Time::getMillisecondCounter() < end)
    {
        forget();
        const float now = firstAnswer (blockSize, process);
        if (std::abs (now - before) > 1.0e-5f && now == last)
            return true;
        last = now;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return false;
}

/** Caverlume with a response of `seconds` at `rate` in blocks of `blockSize`. */
void runCaverlume (benchmark::State& state, double rate, int blockSize, double seconds)
{
    CaverlumeProcessor reverb;
    // The factory preset loads first (its load would replace the response and silence blocks).
    const auto end = juce::Time::getMillisecondCounter() + swapTimeoutMs;
    while (reverb.convolution.getImpulseFile().isEmpty() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    if (reverb.convolution.getImpulseFile().isEmpty() || ! reverb.waitForLoadSaveIdle (swapTimeoutMs))
    {
        state.SkipWithError ("the factory preset never loaded");
        return;
    }
    unitbench::PlayHead playHead;
    reverb.sharedData->setSampleRateAndBlockSize (rate, blockSize);
    reverb.prepareToPlay (rate, blockSize);
    reverb.setPlayHead (&playHead);
    juce::MidiBuffer midi;
    auto process = [&] (juce::AudioBuffer<float>& b) { reverb.convolution.processBlock (b, midi); };
    // This thread is the unit's audio thread here.
    auto forget = [&] { reverb.convolution.clearEngineState(); };
    forget();
    const float before = firstAnswer (blockSize, process);
    reverb.convolution.loadImpulseFromFile (responseFile (rate, seconds));
    // The previous response is a hall too: the answer to a probe changes, then settles.
    if (! waitForSwap (blockSize, process, forget, before))
    {
        state.SkipWithError ("the response was never swapped in");
        return;
    }

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (7);
    // The block's own CPU time tells a heavy block from one the shared machine held up.
    BlockTimer timer (state, blockSize, rate, true);
    for (auto _ : state)
    {
        unitbench::fillNoise (buffer, random);
        timer.time ([&] { reverb.processBlock (buffer, midi); });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["ir_samples"] = reverb.convolution.getResponseLength();
}

void BM_CaverlumeBlock (benchmark::State& state)
{
    runCaverlume (state, unitbench::rate, unitbench::blockSize, 2.0);
}
BENCHMARK (BM_CaverlumeBlock);

/** JUCE's zero-latency convolution alone with the response Caverlume gets, its head
    `headSize` samples (0: uniform). */
void runJuceConvolution (benchmark::State& state, double rate, int blockSize, double seconds, int headSize)
{
    std::unique_ptr<juce::dsp::Convolution> owned (headSize > 0 ? new juce::dsp::Convolution (juce::dsp::Convolution::NonUniform { headSize })
                                                                : new juce::dsp::Convolution());
    auto& convolution = *owned;
    convolution.prepare ({ rate, (juce::uint32) blockSize, 2 });
    auto process = [&] (juce::AudioBuffer<float>& b)
    {
        juce::dsp::AudioBlock<float> block (b);
        convolution.process (juce::dsp::ProcessContextReplacing<float> (block));
    };
    auto forget = [&] { convolution.reset(); };
    // Its stand-in response is a unit impulse made at another rate: not 1 at 0 at every rate.
    forget();
    const float before = firstAnswer (blockSize, process);
    juce::AudioBuffer<float> response;
    double fileRate = 0.0;
    ConvolutionProcessor::readImpulse (responseFile (rate, seconds), response, fileRate);
    convolution.loadImpulseResponse (std::move (response), fileRate, juce::dsp::Convolution::Stereo::yes,
                                     juce::dsp::Convolution::Trim::yes, juce::dsp::Convolution::Normalise::yes);
    if (! waitForSwap (blockSize, process, forget, before))
    {
        state.SkipWithError ("the response was never swapped in");
        return;
    }

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (7);
    BlockTimer timer (state, blockSize, rate, true);
    for (auto _ : state)
    {
        unitbench::fillNoise (buffer, random);
        timer.time ([&] { process (buffer); });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["ir_samples"] = convolution.getCurrentIRSize();
}

/** The anchor: JUCE's zero-latency convolution alone with the same 2 s response. */
void BM_JuceConvolutionAnchorBlock (benchmark::State& state)
{
    runJuceConvolution (state, unitbench::rate, unitbench::blockSize, 2.0, (int) state.range (0));
}
BENCHMARK (BM_JuceConvolutionAnchorBlock)->Arg (0)->Arg (1024);

/** A 4 s response at 44.1, 96 and 192 kHz, blocks of 64 to 512 samples. */
void BM_CaverlumeFourSeconds (benchmark::State& state)
{
    runCaverlume (state, (double) state.range (0), (int) state.range (1), 4.0);
}
BENCHMARK (BM_CaverlumeFourSeconds)
    ->ArgsProduct ({ { 44100, 96000, 192000 }, { 64, 128, 256, 512 } })
    ->Iterations (3000);

/** The anchor for the 4 s cases: JUCE's convolution alone, its head 1024 samples as ours. */
void BM_JuceConvolutionFourSeconds (benchmark::State& state)
{
    runJuceConvolution (state, (double) state.range (0), (int) state.range (1), 4.0, 1024);
}
BENCHMARK (BM_JuceConvolutionFourSeconds)
    ->ArgsProduct ({ { 44100, 96000, 192000 }, { 64, 128, 256, 512 } })
    ->Iterations (3000);

void BM_ReverbBlock (benchmark::State& state)
{
    ReverbProcessor reverb;
    reverb.enabledParam.setParamValue (1.0f);
    unitbench::runNoiseBlocks (state, reverb, [] (long) {});
}
BENCHMARK (BM_ReverbBlock);

/** The anchor: JUCE's room alone, fully wet, at the same rate. */
void BM_JuceReverbAnchorBlock (benchmark::State& state)
{
    juce::Reverb room;
    juce::Reverb::Parameters p;
    p.wetLevel = 1.0f;
    p.dryLevel = 0.0f;
    room.setParameters (p);
    room.setSampleRate (unitbench::rate);
    juce::AudioBuffer<float> buffer (2, unitbench::blockSize);
    juce::Random random (7);
    BlockTimer timer (state, unitbench::blockSize, unitbench::rate);
    for (auto _ : state)
    {
        unitbench::fillNoise (buffer, random);
        timer.time ([&] { room.processStereo (buffer.getWritePointer (0), buffer.getWritePointer (1), unitbench::blockSize); });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}
BENCHMARK (BM_JuceReverbAnchorBlock);
} // namespace
namespace
{
/** Where the convolution reverb's time goes: its convolution unit alone, through the unit frame. */
void BM_ConvolutionUnitBlock (benchmark::State& state)
{
    ConvolutionProcessor unit;
    unitbench::PlayHead playHead;
    unit.prepareToPlay (unitbench::rate, unitbench::blockSize);
    unit.setPlayHead (&playHead);
    juce::MidiBuffer midi;
    unit.loadImpulseFromFile (responseFile (unitbench::rate, 2.0));
    if (! waitForSwap (unitbench::blockSize, [&] (juce::AudioBuffer<float>& b) { unit.processBlock (b, midi); },
                       [&] { unit.clearEngineState(); }))
    {
        state.SkipWithError ("the response was never swapped in");
        return;
    }
    juce::AudioBuffer<float> buffer (2, unitbench::blockSize);
    juce::Random random (7);
    BlockTimer timer (state, unitbench::blockSize, unitbench::rate);
    for (auto _ : state)
    {
        unitbench::fillNoise (buffer, random);
        timer.time ([&] { unit.processBlock (buffer, midi); });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}
BENCHMARK (BM_ConvolutionUnitBlock);

/** The partitioned convolution alone, two channels of a 4 s noise response at the rate, blocks
    of the size given: what the engine costs apart from the unit and the reverb around it. */
void BM_PartitionedConvolutionFourSeconds (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int blockSize = (int) state.range (1);
    juce::Random random (3);
    std::vector<float> response ((size_t) (4.0 * rate));
    for (auto& s : response)
        s = 0.01f * (random.nextFloat() - 0.5f);
    std::vector<PartitionedConvolution> channels;
    for (int c = 0; c < 2; ++c)
        channels.emplace_back (response.data(), (int) response.size(), blockSize, c);

    juce::AudioBuffer<float> buffer (2, blockSize);
    BlockTimer timer (state, blockSize, rate, true);
    for (auto _ : state)
    {
        unitbench::fillNoise (buffer, random);
        timer.time ([&] {
            for (int c = 0; c < 2; ++c)
                channels[(size_t) c].process (buffer.getReadPointer (c), buffer.getWritePointer (c), blockSize);
        });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}
BENCHMARK (BM_PartitionedConvolutionFourSeconds)
    ->ArgsProduct ({ { 44100, 192000 }, { 64, 512 } })
    ->Iterations (3000);
} // namespace
