#include "sampler/AudioClip.h"

#include "framework/ThreadStopping.h"
#include "framework/globals.h"
#include "realtime/Resampler.h"
#include "sampler/OpenAudioReader.h"
#include "sampler/OverviewBuilder.h"

#include <cmath>

namespace
{
// Decoding step: big enough to keep the reader efficient, small enough to notice a stop request soon.
constexpr int readChunk = 8192;
// Writing step and stream buffer for saves.
constexpr int writeBlock = 2048;
constexpr size_t writeStreamBuffer = 16384;
// Short clips (one-shots, loops) are brought to a common level; anything of a minute or more is
// a track whose level the performer chose.
constexpr double normaliseBelowSeconds = 60.0;
constexpr float normalisedPeak = 0.707f;
// Near-silent clips are left alone rather than amplified into noise.
constexpr float maxNormaliseGain = 100.0f;
// Overview resolution used when a recording updates the overview before any view asked for one.
constexpr float defaultResolution = 512.0f;
// The conversion's filter leaves tiny tails that would only cost denormal arithmetic later.
constexpr float snapMagnitude = 1.0e-8f;
// After these a stop still waiting for the loader is logged (it is waited for, never killed).
constexpr int stopTimeoutMs = 10000;
constexpr int destructorTimeoutMs = 4000;

void snapTinyValues (juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
    {
        auto* d = b.getWritePointer (c);
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (std::abs (d[i]) <= snapMagnitude)
                d[i] = 0.0f;
    }
}

void replaceNonFinite (juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
    {
        auto* d = b.getWritePointer (c);
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (d[i]))
                d[i] = 0.0f;
    }
}

bool isWavName (const juce::String& extension)
{
    return extension == ".wav" || extension == ".aif" || extension == ".aiff";
}
} // namespace

AudioClip::AudioClip()
    : juce::Thread ("Clip Loader"), overviewBuilder (std::make_unique<OverviewBuilder> (*this))
{
    buffer.clear();
}

AudioClip::~AudioClip()
{
    cancelWrite = true;
    stopThreadPatiently (*this, destructorTimeoutMs);
}

juce::File AudioClip::getClipFile() const
{
    const juce::ScopedLock sl (fileLock);
    return clipFile;
}

void AudioClip::setClipFile (const juce::File& file)
{
    const juce::ScopedLock sl (fileLock);
    clipFile = file;
}

juce::String AudioClip::getLastError() const
{
    const juce::ScopedLock sl (errorLock);
    return lastError;
}

void AudioClip::setError (const juce::String& message)
{
    const juce::ScopedLock sl (errorLock);
    lastError = message;
}

void AudioClip::loadFileToClip (const juce::File& file)
{
    loading = true;

    if (file.getFullPathName().equalsIgnoreCase (getClipFile().getFullPathName()))
    {
        loading = false;
        return;
    }

    if (! file.existsAsFile())
    {
        setError ("Not an audio file: " + file.getFullPathName());
        loading = false;
        clear();
        return;
    }

    // A downloaded preview is dropped once its full file is loaded; a preview the user keeps
    // anywhere else is the user's file and stays.
    const auto preview = file.getSiblingFile (file.getFileNameWithoutExtension() + "_p.mp3");
    if (preview.existsAsFile() && preview.isAChildOf (downloadDirectory))
        preview.deleteFile();

    // A load still running for an earlier file is abandoned between chunks; it changes nothing.
    if (isThreadRunning())
        stopThreadPatiently (*this, stopTimeoutMs);

    setClipFile (file);

    loading = true;
    startThread();
}

bool AudioClip::decode (const juce::File& file, juce::AudioBuffer<float>& out, juce::String& error)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto reader = openAudioReader (formats, file);

    if (reader == nullptr)
    {
        error = "No reader for " + file.getFileName();
        return false;
    }

    auto rate = getSampleRate();
    const auto length = reader->lengthInSamples;

    if (reader->sampleRate <= 0.0 || ! std::isfinite (reader->sampleRate))
    {
        error = "The file states no sample rate: " + file.getFileName();
        return false;
    }

    if (length <= 0 || reader->numChannels == 0)
    {
        error = "The file holds no audio: " + file.getFileName();
        return false;
    }

    if (rate <= 0.0f)
    {
        // Nothing has prepared the owner yet (no audio device): the clip holds the file at its
        // own rate, so it shows and can play; the owner's prepare step converts it when its rate differs.
        rate = (float) reader->sampleRate;
        setSampleRate (rate);
    }

    if (length > std::numeric_limits<int>::max() - readChunk)
    {
        error = "The file is too long: " + file.getFileName();
        return false;
    }

    out.setSize (2, (int) length);
    out.clear();

    // Both channel flags set: a mono file fills both channels, a wider one gives its first two.
    for (juce::int64 pos = 0; pos < length; pos += readChunk)
    {
        if (threadShouldExit())
        {
            error = "Load cancelled";
            return false;
        }

        const auto n = (int) juce::jmin ((juce::int64) readChunk, length - pos);
        reader->read (&out, (int) pos, n, pos, true, true);
    }

    replaceNonFinite (out);

    if ((double) reader->sampleRate != (double) rate)
        convertRate (out, reader->sampleRate, length);

    if (threadShouldExit())
    {
        error = "Load cancelled";
        return false;
    }

    return true;
}

void AudioClip::convertRate (juce::AudioBuffer<float>& audio, double fileRate, juce::int64 fileLength)
{
    const auto rate = (double) getSampleRate();
    const auto newLength = (int) std::ceil (rate * ((double) fileLength / fileRate));
    juce::AudioBuffer<float> source (std::move (audio));
    audio.setSize (2, newLength);
    audio.clear();

    if (newLength <= 0)
        return;

    LiveResampler resampler;
    resampler.prepareToPlay ((int) rate);
    const float ratio = (float) source.getNumSamples() / (float) newLength;
    resampler.refreshCoefficients (ratio);
    resampler.resetFilters();

    auto lowPass = [&resampler] (juce::AudioBuffer<float>& b)
    {
        resampler.lowPassInPlace (b);
        snapTinyValues (b);
    };

    if (ratio > LiveResampler::fastModeThreshold)
        lowPass (source);

    for (int c = 0; c < 2; ++c)
    {
        juce::LagrangeInterpolator interpolator;
        interpolator.reset();
        interpolator.process ((double) ratio, source.getReadPointer (c), audio.getWritePointer (c),
                              newLength, source.getNumSamples(), 0);
    }

    if (ratio <= LiveResampler::fastModeThreshold)
        lowPass (audio);
}

void AudioClip::run()
{
    const auto file = getClipFile();

    if (! loading || ! file.existsAsFile())
    {
        loading = false;
        sendChangeMessage();
        return;
    }

    juce::AudioBuffer<float> decoded;
    juce::String error;

    if (! decode (file, decoded, error))
    {
        loading = false;

        if (threadShouldExit())
        {
            // Abandoned for a newer request or a clear(): leave the clip as it was.
            sendChangeMessage();
            return;
        }

        setError (error);
        clear();
        return;
    }

    // Short clips are brought to a common peak, measured on both polarities.
    const auto rate = getSampleRate();
    if ((double) decoded.getNumSamples() < (double) rate * normaliseBelowSeconds)
    {
        const auto peak = decoded.getMagnitude (0, decoded.getNumSamples());
        if (peak > 0.0f)
        {
            const auto gain = normalisedPeak / peak;
            if (gain <= maxNormaliseGain)
                decoded.applyGain (gain);
        }
    }

    {
        const juce::ScopedLock sl (clipLock);
        const juce::ScopedLock storage (storageLock); // the old samples are freed here
        buffer = std::move (decoded);
        setError (error);
        loading = false;
    }
    ++contentVersion;

    buildCachedArray (cacheResolution);
    sendChangeMessage();
}

bool AudioClip::saveClipToFile (const juce::File& file)
{
    auto fail = [this] (const juce::String& message)
    {
        setError (message);
        return false;
    };

    cancelWrite = false;

    if (file.isDirectory())
        return fail ("Cannot write a clip over a folder: " + file.getFullPathName());

    if (file.existsAsFile() && file != getClipFile())
        return fail ("Refusing to write over another file: " + file.getFullPathName());

    const auto rate = getSampleRate();
    if (rate <= 0.0f)
        return fail ("The clip has no sample rate");

    if (! file.getParentDirectory().createDirectory())
        return fail ("Cannot create the folder for " + file.getFullPathName());

    const bool wav = isWavName (file.getFileExtension());
    std::unique_ptr<juce::AudioFormat> format;
    if (wav)
        format = std::make_unique<juce::WavAudioFormat>();
    else
        format = std::make_unique<juce::FlacAudioFormat>();

    juce::TemporaryFile temp (file);
    auto stream = std::make_unique<juce::FileOutputStream> (temp.getFile(), writeStreamBuffer);
    if (stream->failedToOpen())
        return fail ("Cannot write " + temp.getFile().getFullPathName() + ": " + stream->getStatus().getErrorMessage());

    auto* rawStream = stream.get();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (rawStream, (double) rate, 2, wav ? 32 : 24, {}, 0));

    if (writer == nullptr)
        return fail ("No writer for " + file.getFileName());

    stream.release(); // the writer owns it now

    // The encoder works on a copy: a player try-locks clipLock for every block and would stay
    // silent for the whole write otherwise.
    const auto audio = copyAudio();
    const int total = audio.getNumSamples();

    for (int pos = 0; pos < total; pos += writeBlock)
    {
        if (cancelWrite)
            return fail ("Save cancelled");

        const int n = juce::jmin (writeBlock, total - pos);
        if (! writer->writeFromAudioSampleBuffer (audio, pos, n))
            return fail ("Write error in " + temp.getFile().getFullPathName());
    }

    writer->flush();
    if (rawStream->getStatus().failed())
        return fail ("Write error: " + rawStream->getStatus().getErrorMessage());

    writer.reset(); // finishes the file's headers and closes the stream

    if (! temp.overwriteTargetFileWithTemporary())
        return fail ("Cannot replace " + file.getFullPathName());

    setClipFile (file);
    ++contentVersion;
    setError ({});
    return true;
}

juce::AudioBuffer<float> AudioClip::copyAudio() const
{
    juce::AudioBuffer<float> copy;
    for (;;)
    {
        int length = 0;
        {
            const juce::ScopedLock sl (clipLock);
            length = buffer.getNumSamples();
        }

        // Sized and touched before the lock, so that only the copy itself runs under it. The
        // clip may grow meanwhile (a recording): then the copy is sized again.
        copy.setSize (2, length, false, false, true);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::clear (copy.getWritePointer (c), length);

        const juce::ScopedLock sl (clipLock);
        const int now = buffer.getNumSamples();
        if (now > length)
            continue;

        copy.setSize (2, now, false, false, true); // never larger: no allocation under the lock
        for (int c = 0; c < 2; ++c)
        {
            if (c < buffer.getNumChannels() && now > 0)
                copy.copyFrom (c, 0, buffer, c, 0, now);
            else
                copy.clear (c, 0, now);
        }
        return copy;
    }
}

void AudioClip::clear()
{
    if (juce::Thread::getCurrentThread() != this)
    {
        cancelWrite = true;
        loading = false;
        stopThreadPatiently (*this, stopTimeoutMs);
    }

    {
        const juce::ScopedLock sl (clipLock);
        const juce::ScopedLock storage (storageLock);
        buffer.setSize (2, 0);
    }
    setClipFile ({});
    ++contentVersion;
    Overview none;
    installOverview (none);

    sendChangeMessage();
}

float AudioClip::pointLevel (const float* data, int numSamples, int index, float resolution) noexcept
{
    const float start = (float) index * resolution;
    const int first = (int) start;
    const int length = (float) numSamples < start + resolution ? (int) ((float) numSamples - start) : (int) resolution;
    if (data == nullptr || length <= 0 || first >= numSamples)
        return 0.0f;

    const int n = juce::jmin (length, numSamples - first);
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (double) (data[first + i] * data[first + i]);
    return (float) std::sqrt (sum / n);
}

void AudioClip::computePoint (int index, float resolution)
{
    const int numSamples = buffer.getNumSamples();
    const auto level = [&] (int channel)
    {
        return channel < buffer.getNumChannels() ? pointLevel (buffer.getReadPointer (channel), numSamples, index, resolution) : 0.0f;
    };

    const auto store = [index] (juce::Array<float>& cache, float value)
    {
        if (index < cache.size())
            cache.set (index, value);
        else
            cache.add (value);
    };

    store (leftCache, level (0));
    store (rightCache, level (1));
}

void AudioClip::buildCachedArray (float samplesPerPoint)
{
    auto overview = computeOverview (samplesPerPoint);
    if (overview.resolution <= 0.0f)
        return;

    installOverview (overview);
    sendChangeMessage();
}

AudioClip::Overview AudioClip::computeOverview (float samplesPerPoint) const
{
    Overview result;
    if (! (samplesPerPoint > 0.0f) || ! std::isfinite (samplesPerPoint) || loading)
        return result;

    const juce::ScopedLock storage (storageLock);
    // The pointers are taken once: a recording may point the buffer at other storage meanwhile,
    // but whatever it leaves is only freed under storageLock, after this read.
    const int numSamples = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    if (numSamples == 0 || channels == 0)
        return result;
    const float* left = buffer.getReadPointer (0);
    const float* right = channels > 1 ? buffer.getReadPointer (1) : nullptr;

    const float points = (float) numSamples / samplesPerPoint;
    result.left.ensureStorageAllocated ((int) (1.0f + points));
    result.right.ensureStorageAllocated ((int) (1.0f + points));
    for (int i = 0; (float) i < points; ++i)
    {
        result.left.add (pointLevel (left, numSamples, i, samplesPerPoint));
        result.right.add (pointLevel (right, numSamples, i, samplesPerPoint));
    }
    result.resolution = samplesPerPoint;
    return result;
}

void AudioClip::installOverview (Overview& overview)
{
    // A recording's region updates must still find room without allocating on the audio thread.
    if (overview.resolution > 0.0f)
    {
        const int points = (int) ((float) reservedSamples.load() / overview.resolution + 1.0f);
        overview.left.ensureStorageAllocated (points);
        overview.right.ensureStorageAllocated (points);
    }

    const juce::SpinLock::ScopedLockType sl (overviewLock);
    leftCache.swapWith (overview.left);
    rightCache.swapWith (overview.right);
    std::swap (cacheResolution, overview.resolution);
}

void AudioClip::requestOverview (float samplesPerPoint)
{
    overviewBuilder->request (samplesPerPoint);
}

bool AudioClip::isOverviewPending() const
{
    return overviewBuilder->isPending();
}

bool AudioClip::rebuildCacheRegion (int startSample, int numSamples)
{
    const juce::ScopedTryLock sl (clipLock);
    if (! sl.isLocked())
        return false;
    const juce::SpinLock::ScopedTryLockType overview (overviewLock);
    if (! overview.isLocked())
        return false; // a new overview is being swapped in: skipped, as when the clip is busy

    if (cacheResolution <= 0.0f)
        cacheResolution = defaultResolution;

    const int length = buffer.getNumSamples();
    if (length == 0)
        return true;

    const float resolution = cacheResolution;
    leftCache.ensureStorageAllocated ((int) ((float) length / resolution + 1.0f));
    rightCache.ensureStorageAllocated ((int) ((float) length / resolution + 1.0f));

    const int count = (int) juce::jmax ((float) numSamples / resolution, 1.0f);
    if (startSample < 0)
        startSample += length;
    const int firstPoint = (int) ((float) startSample / resolution);

    for (int point = juce::jmax (0, firstPoint); point < firstPoint + count; ++point)
        if ((float) point * resolution < (float) length)
            computePoint (point, resolution);

    return true;
}

void AudioClip::reserveOverview (int numSamples)
{
    reservedSamples = juce::jmax (0, numSamples);
    const juce::SpinLock::ScopedLockType sl (overviewLock);
    const float resolution = cacheResolution > 0.0f ? cacheResolution : defaultResolution;
    const int points = (int) ((float) juce::jmax (0, numSamples) / resolution + 1.0f);
    leftCache.ensureStorageAllocated (points);
    rightCache.ensureStorageAllocated (points);
}

juce::String cleanFilePath (juce::String path)
{
    return path.replace ("\\", "/").replace ("//", "/").replace ("C:/", "/");
}
