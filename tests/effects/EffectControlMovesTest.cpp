// A control moved on a thread that is not the message thread, between two blocks, is heard in
// the very next block: the unit reacts on the changing thread, with no message loop running.

#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/DynFilterProcessor.h"
#include "effects/dynamics/MBandCompressorProcessor.h"
#include "effects/filters/AutoFilter.h"
#include "effects/filters/GraphicEQProcessor.h"
#include "effects/filters/ParametricEQProcessor.h"
#include "framework/TestUnit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 4096;
/** The part of the measured block the units' own ramps may still use (the dynamic filter
    glides over 1024 samples); the level is compared over the rest. */
constexpr int rampAllowance = 2048;
constexpr int warmUpBlocks = 10;

/** Runs jobs one at a time on a thread of its own, as a host's audio thread runs blocks. The
    caller waits for each, so the message thread stays blocked for the whole run. */
class HostThread
{
public:
    HostThread() : thread ([this] { loop(); }) {}
    ~HostThread()
    {
        {
            // Set under the lock so that loop() cannot test its condition, miss the change and
            // then sleep through the notification.
            const std::lock_guard<std::mutex> lock (mutex);
            quit = true;
        }
        wake.notify_all();
        thread.join();
    }

    void run (std::function<void()> job)
    {
        // Returns once the job has finished, so jobs may capture the caller's locals by reference
        // and the caller may read their results. Callers must come one at a time, since a second
        // could replace a job that has not started yet.
        std::unique_lock<std::mutex> lock (mutex);
        pending = std::move (job);
        wake.notify_all();
        wake.wait (lock, [this] { return ! pending; });
    }

private:
    void loop()
    {
        std::unique_lock<std::mutex> lock (mutex);
        for (;;)
        {
            // One condition variable serves both directions, the job's arrival and its completion,
            // so each side waits on its own predicate and everyone is notified.
            wake.wait (lock, [this] { return quit || pending; });
            if (quit)
                return;
            // The job runs with the mutex held, so it must not call run() on the same object.
            // Clearing pending afterwards is what releases the waiting caller.
            pending();
            pending = nullptr;
            wake.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::function<void()> pending;
    bool quit = false;
    // Declared last: members are constructed in order, so the mutex, the condition and the flag
    // exist before the thread enters loop().
    std::thread thread;
};

/** Input signals, by sample index; `onset` is the first sample of the measured block. */
enum class Signal { noise, sine, burst, drop };

float inputAt (Signal s, double hz, juce::int64 n, juce::int64 onset)
{
    // The phase comes from the absolute sample index, so a tone continues without a jump from one
    // block to the next.
    const double phase = juce::MathConstants<double>::twoPi * hz * (double) n / rate;
    switch (s)
    {
        case Signal::noise:
        {
            // A hash of the index rather than a generator with state: every unit gets the same
            // noise for the same sample, whatever the order of calls. The unsigned products wrap
            // by design.
            auto x = (std::uint32_t) n * 2654435761u;
            x ^= x >> 15;
            x *= 2246822519u;
            x ^= x >> 13;
            // The low 24 bits divided by 2^23 lie from 0 to just under 2, so the result lies
            // within 0.3 of zero: bits of 0 give -0.3, 0x800000 gives 0.
            return 0.3f * ((float) (x & 0xffffff) / (float) 0x800000 - 1.0f);
        }
        case Signal::sine: return 0.3f * (float) std::sin (phase);
        // Silence up to the onset, so the measured block begins with a jump in level, which is
        // where an attack time shows.
        case Signal::burst: return n < onset ? 0.0f : 0.5f * (float) std::sin (phase);
        // The level falls to a tenth, 20 dB, at the onset, which is where a release time shows.
        case Signal::drop: return (n < onset ? 0.5f : 0.05f) * (float) std::sin (phase);
    }
    return 0.0f;
}

struct Move
{
    // Names the row in failure messages.
    const char* what;
    int typeCode;
    int index;
    float from, to; // normalised positions
    Signal signal;
    // Unused by noise, whose rows give 0.
    double hz;
    std::vector<std::pair<int, float>> settings; // normalised positions given to every copy first
};

const std::vector<Move>& moves()
{
    using C = CompressorProcessor;
    using MB = MBandCompressorProcessor;
    using A = AutoFilterProcessor;
    // Each row must change the level by more than 3 dB between its two positions, or checkMove()
    // fails it. That is why some rows carry settings: a threshold row raises the ratio first, and
    // the graphic EQ's Q row raises a band for the Q to shape.
    static const std::vector<Move> table {
        // The auto filter's sweep is held still: units that ran different numbers of blocks
        // would otherwise be compared at different points of it.
        { "auto filter Freq", A::typeCode, A::freqIndex, 0.9f, 0.15f, Signal::noise, 0.0, { { A::lfoAmpIndex, 0.0f } } },
        { "auto filter Res", A::typeCode, A::resIndex, 0.0f, 1.0f, Signal::sine, 8000.0, { { A::lfoAmpIndex, 0.0f } } },
        { "dynamic filter Freq", DynFilterProcessor::typeCode, DynFilterProcessor::freqIndex, 0.2f, 0.8f, Signal::noise, 0.0, {} },
        { "dynamic filter Res", DynFilterProcessor::typeCode, DynFilterProcessor::resIndex, 0.1f, 0.9f, Signal::noise, 0.0, {} },
        { "parametric EQ low band gain", ParametricEQProcessor::typeCode, 1, 0.5f, 1.0f, Signal::sine, 50.0, {} },
        // The low shelf at full gain, moved from below the tone to above it.
        { "parametric EQ band Freq", ParametricEQProcessor::typeCode, 0, 0.3f, 0.8f, Signal::sine, 1000.0, { { 1, 1.0f } } },
        { "graphic EQ band gain", GraphicEQProcessor::typeCode, GraphicEQProcessor::firstBandIndex + 15, 0.0f, 0.9f, Signal::sine, 2700.0, {} },
        { "graphic EQ Q", GraphicEQProcessor::typeCode, GraphicEQProcessor::qIndex, 0.05f, 0.95f, Signal::noise, 0.0,
          { { GraphicEQProcessor::firstBandIndex + 15, 1.0f } } },
        { "band EQ gain", 5, 1, 0.5f, 0.0f, Signal::sine, 100.0, {} },
        { "compressor Threshold", C::typeCode, C::thresholdIndex, 1.0f, 0.1f, Signal::sine, 1000.0, { { C::ratioIndex, 1.0f } } },
        { "compressor Ratio", C::typeCode, C::ratioIndex, 0.0f, 1.0f, Signal::sine, 1000.0, { { C::thresholdIndex, 0.2f } } },
        { "compressor Attack", C::typeCode, C::attackIndex, 1.0f, 0.0f, Signal::burst, 1000.0,
          { { C::thresholdIndex, 0.2f }, { C::ratioIndex, 1.0f } } },
        { "compressor Release", C::typeCode, C::releaseIndex, 1.0f, 0.0f, Signal::drop, 1000.0,
          { { C::thresholdIndex, 0.3f }, { C::ratioIndex, 1.0f } } },
        { "limiter compressor Threshold", 16, 1, 1.0f, 0.0f, Signal::sine, 1000.0, {} },
        { "multiband compressor Lo Threshold", MB::typeCode, MB::loThresholdIndex, 1.0f, 0.1f, Signal::sine, 100.0,
          { { MB::loThresholdIndex + MB::ratioOffset, 1.0f } } },
    };
    return table;
}

std::unique_ptr<InternalPlugin> makeUnit (const Move& m, float position, rondivo::test::FixedPlayHead& playHead)
{
    std::unique_ptr<InternalPlugin> unit (InternalPlugin::CreatePluginInstance (m.typeCode));
    // A null unit goes back to the caller, whose assertion reports it.
    if (unit == nullptr)
        return unit;
    for (auto [index, value] : m.settings)
        unit->getControlParameter (index)->updateValue (value, true, 0.0);
    // Set before prepareToPlay(), so the unit starts out at this position; a copy built at the
    // target can therefore serve as the reference for one moved there later.
    unit->getControlParameter (m.index)->updateValue (position, true, 0.0);
    unit->prepareToPlay (rate, blockSize);
    unit->setPlayHead (&playHead);
    return unit;
}

double rmsDb (const juce::AudioBuffer<float>& b, int start)
{
    // Channel 0 is enough, as both channels are fed the same input. start must lie inside the
    // buffer.
    const double rms = b.getRMSLevel (0, start, b.getNumSamples() - start);
    // The floor turns silence into -180 dB instead of the logarithm of zero.
    return 20.0 * std::log10 (std::max (rms, 1.0e-9));
}

/** How the move reaches the unit: from a worker thread, or on the audio thread itself (host
    automation). Either way the message thread is blocked throughout. */
enum class Mover { worker, audioThread };

void checkMove (const Move& m, Mover mover)
{
    // Declared before the units, which are given its address, so that it outlives them.
    rondivo::test::FixedPlayHead playHead;
    playHead.position.setIsPlaying (true);
    playHead.position.setBpm (120.0);

    // Three copies hear the same input: one is moved, one has sat at the target all along, one
    // stays at the start. A move that went unheard would leave the first sounding like the third,
    // more than 3 dB from the second, and fail the 1 dB limit.
    auto moved = makeUnit (m, m.from, playHead);
    auto reference = makeUnit (m, m.to, playHead);
    auto still = makeUnit (m, m.from, playHead);
    ASSERT_TRUE (moved != nullptr && reference != nullptr && still != nullptr) << m.what;

    // Declared after the units, so its thread is joined before they are destroyed.
    HostThread audio;
    const juce::int64 onset = (juce::int64) warmUpBlocks * blockSize;
    std::array<juce::AudioBuffer<float>, 3> out;
    auto runBlock = [&] (juce::int64 first)
    {
        int k = 0;
        for (auto* unit : { moved.get(), reference.get(), still.get() })
        {
            // The slots follow the list above: 0 moved, 1 reference, 2 still.
            auto& b = out[(size_t) k++];
            b.setSize (2, blockSize);
            for (int i = 0; i < blockSize; ++i)
            {
                const float v = inputAt (m.signal, m.hz, first + i, onset);
                b.setSample (0, i, v);
                b.setSample (1, i, v);
            }
            juce::MidiBuffer midi;
            unit->processBlock (b, midi);
        }
    };

    // Ten blocks, 40960 samples or about 0.85 s, let each unit settle at its position before
    // anything moves.
    audio.run ([&] { for (int k = 0; k < warmUpBlocks; ++k) runBlock ((juce::int64) k * blockSize); });

    auto move = [&] { moved->getControlParameter (m.index)->updateValue (m.to, true, 0.0); };
    // The join completes the move before the next block starts, so that block has no excuse for
    // missing it.
    if (mover == Mover::worker)
        std::thread (move).join();
    else
        audio.run (move);

    // The very next block, with no settling block between; its first sample is the onset at which
    // burst and drop change level.
    audio.run ([&] { runBlock (onset); });

    const double movedDb = rmsDb (out[0], rampAllowance), referenceDb = rmsDb (out[1], rampAllowance), stillDb = rmsDb (out[2], rampAllowance);
    EXPECT_GT (std::abs (stillDb - referenceDb), 3.0) << m.what << ": the move must be audible for the check to mean anything";
    EXPECT_NEAR (movedDb, referenceDb, 1.0) << m.what << (mover == Mover::worker ? ", moved from a worker" : ", moved on the audio thread")
                                            << ": unmoved " << stillDb << " dB";
}
} // namespace

TEST (EffectControlMovesTest, AMoveFromAWorkerIsHeardInTheNextBlock)
{
    for (const auto& m : moves())
        checkMove (m, Mover::worker);
}

TEST (EffectControlMovesTest, AMoveOnTheAudioThreadIsHeardInTheNextBlock)
{
    for (const auto& m : moves())
        checkMove (m, Mover::audioThread);
}

// Ten thousand moves from two threads while blocks run, and a rate change between the last move
// and the next block: the unit ends up where the last move put it, at the new rate.
TEST (EffectControlMovesTest, ManyMovesFromTwoThreadsSettleOnTheLast)
{
    for (const auto& m : moves())
    {
        // Burst and drop depend on a level step at the onset, and with an onset of 0 below there
        // would be none.
        if (m.signal != Signal::noise && m.signal != Signal::sine)
            continue;
        rondivo::test::FixedPlayHead playHead;
        auto moved = makeUnit (m, m.from, playHead);
        ASSERT_NE (moved, nullptr);

        HostThread audio;
        std::atomic<bool> stop { false };
        auto* p = moved->getControlParameter (m.index);
        // Both threads sweep the whole range, this one upwards in steps of 0.01 and the other
        // downwards in steps of 1/96. The periods of 101 and 97 differ, so the two do not stay in
        // step.
        std::thread pusher ([&] { for (int i = 0; i < 5000; ++i) p->updateValue ((float) (i % 101) / 100.0f, true, 0.0); });
        std::thread puller ([&] { for (int i = 0; i < 5000; ++i) p->updateValue (1.0f - (float) (i % 97) / 96.0f, true, 0.0); });
        std::thread blocks ([&]
                            {
                                // Blocks far shorter than the prepared size, so that many block
                                // boundaries fall among the moves.
                                juce::AudioBuffer<float> b (2, 256);
                                juce::MidiBuffer midi;
                                for (juce::int64 first = 0; ! stop; first += 256)
                                {
                                    for (int i = 0; i < 256; ++i)
                                        b.setSample (0, i, inputAt (m.signal, m.hz, first + i, 0)), b.setSample (1, i, b.getSample (0, i));
                                    moved->processBlock (b, midi);
                                    // A failed ASSERT returns from this lambda alone: the block
                                    // loop ends, while the other threads still finish and are
                                    // joined.
                                    for (int i = 0; i < 256; ++i)
                                        ASSERT_TRUE (std::isfinite (b.getSample (0, i))) << m.what;
                                }
                            });
        // The movers are joined before stop is set, so blocks keep running for as long as moves
        // arrive. The block thread is joined before prepareToPlay(), which must not overlap
        // processBlock().
        pusher.join();
        puller.join();
        stop = true;
        blocks.join();

        // No block runs between this last move and the rate change, so the unit has to carry the
        // new position across prepareToPlay() by itself.
        std::thread ([&] { p->updateValue (m.to, true, 0.0); }).join();
        moved->prepareToPlay (rate / 2.0, blockSize);

        rondivo::test::FixedPlayHead otherHead;
        // Built by hand because makeUnit() prepares at the full rate; this copy knows nothing but
        // the final position and the halved rate.
        std::unique_ptr<InternalPlugin> reference (InternalPlugin::CreatePluginInstance (m.typeCode));
        for (auto [index, value] : m.settings)
            reference->getControlParameter (index)->updateValue (value, true, 0.0);
        reference->getControlParameter (m.index)->updateValue (m.to, true, 0.0);
        reference->prepareToPlay (rate / 2.0, blockSize);
        reference->setPlayHead (&otherHead);

        std::array<juce::AudioBuffer<float>, 2> out;
        audio.run ([&]
                   {
                       int k = 0;
                       for (auto* unit : { moved.get(), reference.get() })
                       {
                           auto& b = out[(size_t) k++];
                           // Each block overwrites the buffer, so the level compared below is that
                           // of the fourth, after three blocks of settling.
                           for (int block = 0; block < 4; ++block)
                           {
                               b.setSize (2, blockSize);
                               for (int i = 0; i < blockSize; ++i)
                                   b.setSample (0, i, inputAt (m.signal, m.hz / 2.0, (juce::int64) block * blockSize + i, 0)), b.setSample (1, i, b.getSample (0, i));
                               juce::MidiBuffer midi;
                               unit->processBlock (b, midi);
                           }
                       }
                   });
        // The parameter's value alone would not show that the sound followed it, so the level is
        // compared with the reference as well.
        EXPECT_FLOAT_EQ (p->getValue(), m.to) << m.what;
        EXPECT_NEAR (rmsDb (out[0], rampAllowance), rmsDb (out[1], rampAllowance), 1.0) << m.what;
    }
}
