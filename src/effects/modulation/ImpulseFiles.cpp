/*
 * Writes impulse responses to disk through a temporary sibling file, and computes a repeatable
 * artificial hall from fixed reflections and seeded, decaying noise.
 */
#include "effects/modulation/ImpulseFiles.h"

#include <cmath>

namespace ImpulseFiles
{
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& response, double rate)
{
    if (! file.getParentDirectory().createDirectory())
        return false;
    const auto temporary = file.getSiblingFile (file.getFileName() + ".part");
    // FileOutputStream appends to an existing file, so a leftover from an earlier attempt has to
    // go first.
    temporary.deleteFile();
    {
        // This scope ends before the move, so the writer's destructor has completed and closed the
        // file by then.
        auto stream = std::make_unique<juce::FileOutputStream> (temporary);
        if (stream->failedToOpen())
            return false;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), rate, (unsigned int) response.getNumChannels(), 32, {}, 0));
        if (writer == nullptr)
            return false;
        // A writer that was created owns the stream; keeping it here too would delete it twice.
        stream.release();
        if (! writer->writeFromAudioSampleBuffer (response, 0, response.getNumSamples()))
            return false;
    }
    // Readers never see a half-written response.
    return temporary.moveFileTo (file);
}

juce::AudioBuffer<float> synthesiseHall (double rate, double seconds)
{
    const int length = juce::jmax (1, (int) (rate * seconds));
    juce::AudioBuffer<float> hall (2, length);
    hall.clear();

    // Early reflections (ms, gain left, gain right), then a tail that falls 60 dB over the length.
    struct Reflection { double ms; float left, right; };
    constexpr Reflection early[] { { 0.0, 1.0f, 1.0f }, { 11.0, 0.5f, 0.3f }, { 17.0, 0.3f, 0.45f }, { 29.0, 0.25f, 0.2f } };
    for (const auto& r : early)
    {
        const int at = (int) (r.ms * rate / 1000.0);
        if (at < length)
        {
            hall.addSample (0, at, r.left);
            hall.addSample (1, at, r.right);
        }
    }

    const int tailStart = juce::jmin (length, (int) (0.03 * rate));
    // ln(0.001) spread over the tail makes the last gain about 0.001, or -60 dB, and the halfway
    // gain about 0.032, or -30 dB. The minimum of 1 avoids dividing by zero when the tail is
    // empty.
    const double fall = std::log (0.001) / (double) juce::jmax (1, length - tailStart);
    for (int c = 0; c < 2; ++c)
    {
        juce::Random random (c == 0 ? 0x5eed1 : 0x5eed2);
        float* x = hall.getWritePointer (c);
        for (int i = tailStart; i < length; ++i)
            x[i] += 0.2f * (2.0f * random.nextFloat() - 1.0f) * (float) std::exp (fall * (i - tailStart));
    }
    return hall;
}
} // namespace ImpulseFiles
