/*
 * Fills one buffer with a finished preview and hands it to the audio callback through a position
 * and a flag. loadFile() and play() differ in where the reader comes from; both end in
 * readToPreviewBuffer(), which decodes, fades, resamples and raises the flag last.
 * getNextAudioBlock() then mixes the buffer out block by block and lowers the flag at its end.
 * prepareToPlay() has to come first: without a rate loadFile() returns at once and play() gives an
 * empty preview.
 */
#include "sampler/AudioPlayer.h"

#include "sampler/OpenAudioReader.h"

juce::CriticalSection AudioPlayer::playLock;

namespace
{
constexpr int httpOk = 200;
} // namespace

AudioPlayer::AudioPlayer()
{
    previewFormats.registerBasicFormats();
    previewBuffer.clear();
}

AudioPlayer::~AudioPlayer()
{
    const juce::ScopedLock sl (playLock);
    previewPlaying = false;
    previewReader.reset();
    previewStream.reset();
}

void AudioPlayer::prepareToPlay (int, double sampleRate)
{
    // The negated test also turns away NaN, for which every comparison is false; the earlier rate
    // and limits then stay in force.
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return;

    const juce::ScopedLock sl (playLock);
    previewRate = (int) sampleRate;
    // At 48000 Hz this gives 144000 samples and a download budget of 1440000 bytes.
    maxPreviewSamples = (int) (sampleRate * previewSeconds);
    downloadBudget = downloadBytesPerSample * maxPreviewSamples;
}

void AudioPlayer::releaseResources() {}

void AudioPlayer::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    if (! previewPlaying || info.buffer == nullptr)
        return;

    // The flag is tested again because the message thread may have stopped the preview since the
    // first test. A skipped block leaves previewPosition alone, so the preview resumes where it
    // was.
    const juce::ScopedTryLock sl (playLock);
    if (! sl.isLocked() || ! previewPlaying)
        return;

    auto& out = *info.buffer;
    const int n = info.numSamples;
    const int length = previewBuffer.getNumSamples();
    const int previewChannels = previewBuffer.getNumChannels();
    // With 200 samples left and a block of 512, count is 200; the position test below then rewinds
    // and stops.
    const int count = juce::jlimit (0, n, length - previewPosition);

    if (count > 0 && previewChannels > 0)
    {
        // Has to be read before getWritePointer(), which resets the buffer's cleared flag.
        const bool wasClear = out.hasBeenCleared();

        for (int c = 0; c < out.getNumChannels(); ++c)
        {
            const float* src = previewBuffer.getReadPointer (c % previewChannels, previewPosition);
            float* dst = out.getWritePointer (c, info.startSample);

            if (wasClear)
                juce::FloatVectorOperations::copy (dst, src, count);
            else
                juce::FloatVectorOperations::add (dst, src, count);
        }
    }

    if (previewPosition + n < length)
    {
        previewPosition += n;
    }
    else
    {
        previewPosition = 0;
        previewPlaying = false;
    }
}

void AudioPlayer::loadFile (const juce::File& file)
{
    {
        const juce::ScopedLock sl (playLock);

        if (previewRate <= 0 || file.getFullPathName().equalsIgnoreCase (previewFile.getFullPathName()))
            return;

        previewPlaying = false;
        previewBuffer.clear();
        previewPosition = 0;

        if (! file.existsAsFile())
            return;

        previewFile = file;
        sourceAddress = {};
        previewReader = openAudioReader (previewFormats, file);

        if (previewReader == nullptr)
            return;

        readToPreviewBuffer();
    }

    sendChangeMessage();
}

void AudioPlayer::play (juce::URL url)
{
    const juce::ScopedLock sl (playLock);
    // While the download holds the lock, the audio thread already leaves at its first flag test.
    previewPlaying = false;
    previewReader.reset();
    sourceAddress = url.toString (true);

    const int budget = juce::jmax (0, downloadBudget);
    downloadMemory.setSize ((size_t) budget, false);
    previewStream = std::make_unique<juce::WebInputStream> (url, false);
    previewStream->withConnectionTimeout (connectionTimeoutMs);

    // An error page is no audio, whatever its body holds.
    if (! previewStream->connect (nullptr) || previewStream->getStatusCode() != httpOk)
    {
        previewStream.reset();
        return;
    }

    int received = 0;
    // A read may deliver less than asked, so the pieces are gathered until the budget is full; an
    // error or early end still lets the bytes received be tried.
    while (received < budget && ! previewStream->isExhausted())
    {
        const int got = previewStream->read (static_cast<char*> (downloadMemory.getData()) + received, budget - received);
        if (got <= 0)
            break;
        received += got;
    }

    // Only the start was wanted: the connection is not kept open for the rest.
    previewStream.reset();

    // The stream copies the bytes, so the reader stays valid when a later call resizes
    // downloadMemory.
    auto stream = std::make_unique<juce::MemoryInputStream> (downloadMemory.getData(), (size_t) received, true);

    for (auto* format : previewFormats)
    {
        // A format that declined may have moved the stream; passing false keeps it alive for the
        // next one.
        stream->setPosition (0);
        if (auto* reader = format->createReaderFor (stream.get(), false))
        {
            stream.release(); // the reader owns it now
            previewReader.reset (reader);
            break;
        }
    }

    readToPreviewBuffer();
}

void AudioPlayer::unload()
{
    const juce::ScopedLock sl (playLock);

    if (previewPlaying)
        previewPlaying = false;
    else
        previewFile = juce::File();
}

// The caller holds playLock and has cleared previewPlaying, so an early return leaves the player
// stopped.
void AudioPlayer::readToPreviewBuffer()
{
    if (previewReader == nullptr)
        return;

    const auto readerRate = previewReader->sampleRate;
    if (! (readerRate > 0.0) || ! std::isfinite (readerRate))
        return;

    const int channels = (int) juce::jlimit (1u, 2u, previewReader->numChannels);
    const int count = previewRate > 0
                          ? juce::jmax (0, (int) juce::jmin ((float) previewReader->lengthInSamples, (float) maxPreviewSamples))
                          : 0;

    previewBuffer.setSize (channels, count, true, true, true);
    previewReader->read (&previewBuffer, 0, count, 0, true, true);

    // A cut preview would end in a click.
    if (previewReader->lengthInSamples > count)
    {
        // Runs before resampling, hence the source's rate: 441 samples at 44100 Hz.
        const int fade = juce::jmin (count, (int) (readerRate * fadeOutSeconds));
        previewBuffer.applyGainRamp (count - fade, fade, 1.0f, 0.0f);
    }

    // Source samples per output sample: 24000 Hz into 48000 Hz gives 0.5, so 24000 samples become
    // 48000.
    const float ratio = previewRate > 0 ? (float) readerRate / (float) previewRate : 1.0f;

    if (ratio != 1.0f)
    {
        // The interpolator needs the decoded samples intact while previewBuffer is resized and
        // overwritten.
        const juce::AudioBuffer<float> source (previewBuffer);
        const int newLength = (int) ((float) count * (1.0f / ratio));
        previewBuffer.setSize (2, newLength);

        for (int c = 0; c < 2; ++c)
        {
            juce::LagrangeInterpolator interpolator;
            interpolator.process ((double) ratio, source.getReadPointer (c % source.getNumChannels()),
                                  previewBuffer.getWritePointer (c), newLength, source.getNumSamples(), 0);
        }
    }

    previewPosition = 0;
    previewPlaying = true;
}
