#include "effects/modulation/FIRImpulseFilter.h"

#include "effects/modulation/ModulatedDelay.h"
#include "effects/modulation/PartitionedConvolution.h"
#include "sampler/OpenAudioReader.h"

#include <samplerate.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
/** The converter a response file at another rate goes through once, as it loads: its loss
    stays below -120 dB, far under the -80 dB at which responses are trimmed. */
constexpr int responseConverter = SRC_SINC_MEDIUM_QUALITY;
/** Silence fed past a response's end, in output samples: more than the converter's filter reaches. */
constexpr int responseTailFrames = 512;

/** What tells one version of a file from another on disk: a file rewritten, replaced or cut
    while it was read differs in one of these. */
struct FileStamp
{
    bool valid = false;
    dev_t device {};
    ino_t inode {};
    off_t size {};
    timespec modified {};

    static FileStamp of (const juce::File& file)
    {
        FileStamp stamp;
        struct stat info {};
        if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return stamp;
        stamp.valid = true;
        stamp.device = info.st_dev;
        stamp.inode = info.st_ino;
        stamp.size = info.st_size;
       #if JUCE_MAC || JUCE_IOS
        stamp.modified = info.st_mtimespec;
       #else
        stamp.modified = info.st_mtim;
       #endif
        return stamp;
    }

    bool operator== (const FileStamp& other) const noexcept
    {
        return valid && other.valid && device == other.device && inode == other.inode && size == other.size
               && modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
    }
};

/** Formats whose samples take a fixed number of bytes each, so a header's sample count can be
    held against the file's length. */
bool storesPlainSamples (const juce::AudioFormatReader& reader)
{
    return reader.getFormatName() == "WAV file" || reader.getFormatName() == "AIFF file";
}

/** Whether a file starts as one of the audio containers the unit reads does. */
bool startsAsAudio (const juce::File& file)
{
    char head[4] {};
    auto in = file.createInputStream();
    if (in == nullptr || in->read (head, 4) != 4)
        return false;
    for (const char* magic : { "RIFF", "RF64", "FORM", "fLaC", "OggS" })
        if (std::equal (head, head + 4, magic))
            return true;
    return false;
}

juce::String wholeNumber (double value)
{
    // Megahertz headers and the like read as digits, not as 1.2e+07.
    return juce::String ((juce::int64) std::llround (juce::jlimit (-9.0e18, 9.0e18, value)));
}

std::mutex& readHookLock()
{
    static std::mutex lock;
    return lock;
}

ConvolutionProcessor::ReadHook& readHook()
{
    static ConvolutionProcessor::ReadHook hook;
    return hook;
}
} // namespace

/** One response, ready to run: trimmed of its silent ends, normalised, and split into
    partitions for the unit's block size, a convolution per channel (a mono response serves both). */
struct ConvolutionProcessor::Engine
{
    Engine (const juce::AudioBuffer<float>& response, int maximumBlockSize)
    {
        for (int c = 0; c < 2; ++c)
            channels.emplace_back (response.getReadPointer (juce::jmin (c, response.getNumChannels() - 1)),
                                   response.getNumSamples(), maximumBlockSize, c);
    }

    void process (juce::AudioBuffer<float>& buffer, int numChannels, int start, int n) noexcept
    {
        for (int c = 0; c < juce::jmin (numChannels, (int) channels.size()); ++c)
            channels[(size_t) c].process (buffer.getReadPointer (c, start), buffer.getWritePointer (c, start), n);
    }

    void reset() noexcept
    {
        for (auto& channel : channels)
            channel.reset();
    }

    std::vector<PartitionedConvolution> channels;
};

ConvolutionProcessor::ConvolutionProcessor()
    : InternalPlugin (stereoEffectBuses())
{
    addParam (new MidiParam (mixParam));
    initParams();
    loadDefaultPresetOnStart = false;
}

ConvolutionProcessor::~ConvolutionProcessor()
{
    finishLoadSaveWorker();

    // Audio has stopped: every engine goes, before the queue they load through.
    const std::lock_guard<std::mutex> sl (buildLock);
    freeRetired();
    delete published.exchange (nullptr);
    delete previous;
    delete current;
}

void ConvolutionProcessor::setPlayHead (juce::AudioPlayHead* head)
{
    if (head != nullptr)
        InternalPlugin::setPlayHead (head);
}

ConvolutionProcessor::ReadHook ConvolutionProcessor::setReadHook (ReadHook hook)
{
    const std::lock_guard<std::mutex> sl (readHookLock());
    std::swap (readHook(), hook);
    return hook;
}

juce::String ConvolutionProcessor::refusal (const juce::File& file, const juce::String& why)
{
    return "Cannot use \"" + file.getFileName() + "\" as an impulse response: " + why + ".";
}

juce::String ConvolutionProcessor::readResponse (const juce::File& file, juce::AudioBuffer<float>& response, double& fileRate)
{
    if (file.isDirectory())
        return "it is a folder";
    if (! file.existsAsFile())
        return "it cannot be found";

    const auto before = FileStamp::of (file);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto reader = openAudioReader (formats, file);
    if (reader == nullptr)
        return startsAsAudio (file) ? "its header is damaged (no reader takes the rate, channels or sample format it gives)"
                                    : "it is not an audio file the unit can read";
    if (reader->numChannels == 0)
        return "it has no channels";

    const double rate = reader->sampleRate;
    if (! (rate > 0.0) || ! std::isfinite (rate))
        return "its header gives it no sample rate";
    if (rate < lowestFileRate || rate > highestFileRate)
        return "its sample rate of " + wholeNumber (rate) + " Hz is outside the " + wholeNumber (lowestFileRate) + " to "
               + wholeNumber (highestFileRate) + " Hz the unit converts";
    if (reader->lengthInSamples <= 0)
        return "it holds no samples";

    // A reader fills what a file does not hold with silence: a header that claims more samples
    // than the file has room for says the file is cut short or damaged.
    if (storesPlainSamples (*reader))
    {
        const auto bytesPerSample = (juce::int64) ((reader->bitsPerSample + 7) / 8);
        const auto claimed = (juce::int64) reader->lengthInSamples * (juce::int64) reader->numChannels * bytesPerSample;
        if (bytesPerSample <= 0 || reader->lengthInSamples > file.getSize() || claimed > file.getSize())
            return "its header claims " + juce::String (reader->lengthInSamples) + " samples, more than the file holds";
    }

    const auto cap = (juce::int64) (maxImpulseSeconds * rate);
    const int length = (int) juce::jmin (reader->lengthInSamples, cap);
    const int channels = (int) juce::jmin (2u, reader->numChannels);
    if (length <= 0)
        return "it holds no samples";

    response.setSize (channels, length);
    response.clear();
    if (! reader->read (&response, 0, length, 0, true, channels > 1))
        return "its samples cannot be read";
    reader.reset();

    for (int c = 0; c < channels; ++c)
    {
        const float* x = response.getReadPointer (c);
        for (int i = 0; i < length; ++i)
            if (! std::isfinite (x[i]))
                return "it holds samples that are not numbers";
    }
    if (response.getMagnitude (0, length) < silentPeak)
        return "it is silent (below -80 dB)";

    {
        const std::lock_guard<std::mutex> sl (readHookLock());
        if (auto& hook = readHook())
            hook (file);
    }
    // What was read may be half of one version and half of another: only a file that stood
    // still from its opening to the end of the reading is taken.
    if (! (FileStamp::of (file) == before))
        return "it changed on disk while it was read";

    fileRate = rate;
    return {};
}

juce::AudioBuffer<float> ConvolutionProcessor::resample (const juce::AudioBuffer<float>& response, double from, double to)
{
    const double ratio = to / from;
    const int length = juce::jmax (1, (int) std::lround (response.getNumSamples() * ratio));
    juce::AudioBuffer<float> result (response.getNumChannels(), length);
    result.clear();
    if (response.getNumSamples() == 0 || ! (ratio > 0.0) || ! std::isfinite (ratio))
        return result;

    // The converter answers only once it holds enough input to centre its filter: silence past
    // the end lets even a response of one sample come out whole.
    const int tail = responseTailFrames * juce::jmax (1, (int) std::ceil (1.0 / ratio));
    std::vector<float> padded ((size_t) (response.getNumSamples() + tail));
    for (int c = 0; c < response.getNumChannels(); ++c)
    {
        // One pass over the whole response: the converter's filter is centred on each output
        // sample, so a tap keeps its time, and going down it cuts everything above the new band
        // edge instead of folding it back below.
        std::copy_n (response.getReadPointer (c), response.getNumSamples(), padded.begin());
        SRC_DATA data {};
        data.data_in = padded.data();
        data.input_frames = (long) padded.size();
        data.data_out = result.getWritePointer (c);
        data.output_frames = length;
        data.src_ratio = ratio;
        data.end_of_input = 1;
        if (src_simple (&data, responseConverter, 1) != 0)
            result.clear (c, 0, length);
    }
    return result;
}

bool ConvolutionProcessor::loadImpulseFromFile (const juce::File& file, juce::String* whyNot)
{
    juce::AudioBuffer<float> response;
    double fileRate = 0.0;
    const auto why = readResponse (file, response, fileRate);
    if (why.isNotEmpty())
    {
        if (whyNot != nullptr)
            *whyNot = why;
        return false;
    }

    {
        const std::lock_guard<std::mutex> sl (buildLock);
        // The engine's own resampler loses the later part of long responses; a prepared unit
        // hands it one at its processing rate instead.
        const double target = preparedRate.load();
        if (target > 0.0 && target != fileRate)
        {
            response = resample (response, fileRate, target);
            fileRate = target;
        }
        keptResponse = std::move (response);
        keptRate = fileRate;
        buildAndPublish (keptResponse, keptRate);
    }
    ++loadCount;
    setImpulseFile (file.getFullPathName());
    return true;
}

void ConvolutionProcessor::buildAndPublish (const juce::AudioBuffer<float>& response, double responseRate)
{
    freeRetired();
    // Before the first prepare there is no rate to build for: the response waits in keptResponse.
    if (! (spec.sampleRate > 0.0) || spec.maximumBlockSize == 0)
        return;

    auto shaped = shapeResponse (response);
    if (responseRate != spec.sampleRate && responseRate > 0.0)
        shaped = resample (shaped, responseRate, spec.sampleRate);
    normalise (shaped);
    auto engine = std::make_unique<Engine> (shaped, (int) spec.maximumBlockSize);
    responseLength = shaped.getNumSamples();

    // A response the audio thread has not taken up yet is overtaken by this one.
    delete published.exchange (engine.release());
}

juce::AudioBuffer<float> ConvolutionProcessor::shapeResponse (const juce::AudioBuffer<float>& response)
{
    // At most two channels; trimmed where both stay under -80 dB at the ends.
    const int channels = juce::jlimit (1, 2, response.getNumChannels());
    const int length = response.getNumSamples();
    if (length == 0 || response.getNumChannels() == 0)
    {
        juce::AudioBuffer<float> unit (1, 1);
        unit.setSample (0, 0, 1.0f);
        return unit;
    }
    const float threshold = juce::Decibels::decibelsToGain (-80.0f);
    int begin = length, endGap = length;
    for (int c = 0; c < channels; ++c)
    {
        const float* data = response.getReadPointer (c);
        int first = 0;
        while (first < length && std::abs (data[first]) < threshold)
            ++first;
        int last = 0;
        while (last < length && std::abs (data[length - 1 - last]) < threshold)
            ++last;
        begin = juce::jmin (begin, first);
        endGap = juce::jmin (endGap, last);
    }
    if (begin == length)
    {
        juce::AudioBuffer<float> silent (channels, 1);
        silent.clear();
        return silent;
    }
    juce::AudioBuffer<float> trimmed (channels, juce::jmax (1, length - begin - endGap));
    for (int c = 0; c < channels; ++c)
        trimmed.copyFrom (c, 0, response, c, begin, trimmed.getNumSamples());
    return trimmed;
}

void ConvolutionProcessor::normalise (juce::AudioBuffer<float>& response)
{
    // The loudest channel's energy comes to 1/64: an eighth in amplitude.
    float most = 0.0f;
    for (int c = 0; c < response.getNumChannels(); ++c)
    {
        float sum = 0.0f;
        for (int i = 0; i < response.getNumSamples(); ++i)
            sum += response.getSample (c, i) * response.getSample (c, i);
        most = juce::jmax (most, sum);
    }
    if (most >= 1.0e-8f)
        response.applyGain (0.125f / std::sqrt (most));
}

void ConvolutionProcessor::freeRetired()
{
    const int ready = retiredFifo.getNumReady();
    retiredFifo.read (ready).forEach ([this] (int index)
    {
        delete retiredSlots[(size_t) index];
        retiredSlots[(size_t) index] = nullptr;
    });
}

juce::String ConvolutionProcessor::getImpulseFile() const
{
    const juce::ScopedLock sl (fileLock);
    return impulseFile;
}

void ConvolutionProcessor::setImpulseFile (const juce::String& path)
{
    const juce::ScopedLock sl (fileLock);
    impulseFile = path;
}

void ConvolutionProcessor::reset()
{
    // The engines belong to the audio thread: its next block clears them.
    clearRequested = true;
    setImpulseFile ({});
}

void ConvolutionProcessor::clearEngineState() noexcept
{
    for (auto* engine : { current, previous })
        if (engine != nullptr)
            engine->reset();
}

void ConvolutionProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    pieceCapacity = juce::jmax (1, blockSize);
    setPlayConfigDetails (2, 2, sampleRate, pieceCapacity);
    fadeBuffer.setSize (2, pieceCapacity);
    fadeLength = juce::jmax (1, (int) (fadeSeconds * sampleRate));

    {
        const std::lock_guard<std::mutex> sl (buildLock);
        preparedRate = sampleRate;
        spec = { sampleRate, (juce::uint32) pieceCapacity, 2 };
    }

    const int wholeRate = (int) sampleRate;
    bool built = false;
    if (wholeRate != lastSampleRate.load())
    {
        lastSampleRate = wholeRate;
        const juce::File file (getImpulseFile());
        if (file.getFullPathName().isNotEmpty() && file.existsAsFile())
            built = loadImpulseFromFile (file);
    }

    const std::lock_guard<std::mutex> sl (buildLock);
    if (! built && keptResponse.getNumSamples() > 0)
        buildAndPublish (keptResponse, keptRate);

    // Audio is stopped: the new engine takes over at once, without a crossfade.
    if (auto* next = published.exchange (nullptr))
    {
        delete current;
        current = next;
        ++swapCount;
    }
    else if (current != nullptr)
    {
        current->reset();
    }
    delete previous;
    previous = nullptr;
    fading = false;
    freeRetired();

    // Zero-latency partitions: the unit has no latency.
    setLatencySamples (0);
}

bool ConvolutionProcessor::retire (Engine* engine) noexcept
{
    if (engine == nullptr)
        return true;
    if (retiredFifo.getFreeSpace() < 1)
        return false;
    retiredFifo.write (1).forEach ([this, engine] (int index) { retiredSlots[(size_t) index] = engine; });
    return true;
}

void ConvolutionProcessor::takeUpNewEngine() noexcept
{
    // One crossfade at a time; a response published meanwhile waits (a newer one replaces it).
    // The engine fading out needs a place in the retired queue before the new one comes in.
    if (fading || published.load() == nullptr || retiredFifo.getFreeSpace() < 1)
        return;

    if (auto* next = published.exchange (nullptr))
    {
        previous = current;
        current = next;
        fading = true;
        fadePosition = 0;
        ++swapCount;
    }
}

void ConvolutionProcessor::processPiece (juce::AudioBuffer<float>& buffer, int channels, int start, int n) noexcept
{
    auto run = [channels, n] (Engine* engine, juce::AudioBuffer<float>& b, int from)
    {
        // No engine: the input passes.
        if (engine != nullptr)
            engine->process (b, channels, from, n);
    };

    if (! fading)
    {
        run (current, buffer, start);
        return;
    }

    for (int c = 0; c < channels; ++c)
        fadeBuffer.copyFrom (c, 0, buffer, c, start, n);
    run (previous, fadeBuffer, 0);
    run (current, buffer, start);

    // Equal-gain linear crossfade: the two responses are heard whole together at its ends.
    const int ramp = juce::jmin (n, fadeLength - fadePosition);
    const float from = (float) fadePosition / (float) fadeLength;
    const float to = (float) (fadePosition + ramp) / (float) fadeLength;
    for (int c = 0; c < channels; ++c)
    {
        buffer.applyGainRamp (c, start, ramp, from, to);
        buffer.addFromWithRamp (c, start, fadeBuffer.getReadPointer (c), ramp, 1.0f - from, 1.0f - to);
    }
    fadePosition += ramp;

    if (fadePosition >= fadeLength)
    {
        // retire() has room: takeUpNewEngine() checked before the fade began.
        retire (previous);
        previous = nullptr;
        fading = false;
    }
}

void ConvolutionProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    const int channels = juce::jmin (2, buffer.getNumChannels());
    if (n == 0 || channels == 0 || pieceCapacity == 0)
        return;

    if (clearRequested.exchange (false))
        clearEngineState();

    if (! isBlockFinite (buffer, 0, n))
    {
        buffer.clear();
        clearEngineState();
        return;
    }

    takeUpNewEngine();
    for (int start = 0; start < n; start += pieceCapacity)
        processPiece (buffer, channels, start, juce::jmin (pieceCapacity, n - start));

    if (! isBlockFinite (buffer, 0, n))
    {
        buffer.clear();
        clearEngineState();
    }
}
