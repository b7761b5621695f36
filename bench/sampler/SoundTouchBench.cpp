// Reference cost of a stereo stream through SoundTouch's own time-stretch pipeline, the yardstick
// for the player's stretcher (which keeps SoundTouch only for its rate and tempo arithmetic).
#include "BlockTimer.h"

#include <soundtouch/SoundTouch.h>

#include <cmath>
#include <vector>

namespace
{
constexpr int blockSize = 128;
constexpr double sampleRate = 48000.0;

void BM_SoundTouchDirect_Stereo48k128 (benchmark::State& state)
{
    const double tempo = (double) state.range (0) / 100.0;

    soundtouch::SoundTouch st;
    st.setChannels (2);
    st.setSampleRate ((unsigned) sampleRate);
    st.setTempo (tempo);

    std::vector<float> in (2 * blockSize), out (2 * blockSize);
    double phase = 0.0;

    BlockTimer timer (state, blockSize, sampleRate);
    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const float v = 0.5f * (float) std::sin (phase);
            phase += 2.0 * 3.14159265358979 * 440.0 / sampleRate;
            in[(size_t) (2 * i)] = v;
            in[(size_t) (2 * i + 1)] = -v;
        }
        timer.time ([&] {
            st.putSamples (in.data(), blockSize);
            benchmark::DoNotOptimize (st.receiveSamples (out.data(), blockSize));
        });
    }
}
} // namespace

BENCHMARK (BM_SoundTouchDirect_Stereo48k128)->Arg (100)->Arg (105)->Arg (150);
