// The compressor's audio path: detector, gain, lookahead, make-up, shapers and sanitising.
#include "effects/dynamics/CompressorProcessor.h"

#include "framework/BlockLevels.h"
#include "processor/MixLaws.h"

#include <cmath>

namespace
{
/** The lookahead ring holds half a second ... */
constexpr double ringSeconds = 0.5;
/** ... and the longest lookahead is this long. */
constexpr double maxLookaheadMs = 10.0;
/** Make-up gain glides to a new target over half a second. */
constexpr double makeupRampSeconds = 0.5;
/** Automatic make-up never raises more than this (dB). */
constexpr float maxAutoMakeupDb = 24.0f;
/** History levels are taken no louder than this (+26 dB). */
constexpr float historyCeiling = 20.0f;

float dbToGain (float db) noexcept
{
    // -100 dB and below count as silence and give exactly 0; -6 dB gives about 0.5.
    return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
}

/** Square root of the mean square (summed in double); 0 for a missing or cleared channel. */
float rmsOf (const juce::AudioBuffer<float>& buffer, int channel, int numSamples) noexcept
{
    if (channel < 0 || channel >= buffer.getNumChannels() || numSamples < 1 || buffer.hasBeenCleared())
        return 0.0f;

    return (float) BlockLevels::rms (buffer.getReadPointer (channel), numSamples);
}

float pairLevel (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    // A missing second channel adds 0, so a mono block reads at half its level.
    return 0.5f * rmsOf (buffer, 0, numSamples) + 0.5f * rmsOf (buffer, 1, numSamples);
}

float historyDb (float v) noexcept
{
    // Written as a negated test so that NaN lands on the floor together with 0 and negative
    // values.
    if (! (v > 0.0f))
        return CompressorProcessor::historyFloorDb;
    return std::max (CompressorProcessor::historyFloorDb, 20.0f * std::log10 (std::min (v, historyCeiling)));
}

float tanhSaturate (float x) noexcept { return std::tanh (2.0f * x); }

int lookaheadSamples (float ms, double rate) noexcept
{
    // 5 ms at 48 kHz gives 240 samples. A non-finite time means no delay, because converting it to
    // int would be undefined.
    return std::isfinite (ms) ? (int) (ms * rate * 0.001) : 0;
}
} // namespace

/** Everything one block reads of the parameters and the owner-set fields. */
struct CompressorProcessor::BlockSettings
{
    float preGain = 1.0f, postGain = 1.0f, link = 0.0f, window = 1.0f, lookaheadMs = 0.0f;
    bool autoMakeup = false, sidechain = false, useMidSide = false, audition = false, playing = false, filterOn = false;
    // 0 or 1 names the detector whose gains apply to that part; another value, such as the default
    // 2 for the side, leaves it uncompressed (see applyGains).
    int midBy = 0, sideBy = 2;
    float historyRate = 200.0f;
    std::array<float, 3> shaperMix {};
    DynamicsGainComputer computer;
    CompressorDetector::Settings detector;
};

// Returns the member kernel, rebuilt only when threshold, slope, mode or knee differ from those it
// was last built from. A curve field added to the computer must join this comparison, or the old
// curve stays in use.
const DetectorGainKernel& CompressorProcessor::gainKernelFor (const DynamicsGainComputer& computer)
{
    // Its logarithms are worth keeping while the curve stays as it is, which it mostly does.
    const bool same = kernelSource.thresholdDb == computer.thresholdDb && kernelSource.slope == computer.slope
                   && kernelSource.mode == computer.mode && kernelSource.knee == computer.knee;
    // The flag forces the first build even when the wanted curve happens to equal the initial
    // kernelSource.
    if (! same || ! kernelBuilt)
    {
        kernelSource = computer;
        kernel = DetectorGainKernel (computer);
        kernelBuilt = true;
    }
    return kernel;
}

// Gathers the settings once per block, so that all pieces of a long block share the same values
// even if a control or an atomic changes meanwhile. Percentages become shares of 0..1, decibels
// become factors and times become per-sample coefficients.
CompressorProcessor::BlockSettings CompressorProcessor::readSettings()
{
    auto* self = const_cast<CompressorProcessor*> (this);
    auto plain = [self] (int i) { return self->getControlParameter (i)->getPlainValue(); };

    BlockSettings s;
    s.preGain = dbToGain (plain (preGainIndex));
    s.postGain = dbToGain (plain (postGainIndex));
    s.link = juce::jlimit (0.0f, 1.0f, plain (stereoLinkIndex) / 100.0f);
    s.window = plain (windowIndex);
    s.lookaheadMs = plain (lookaheadIndex);
    s.autoMakeup = plain (autoMakeupIndex) != 0.0f;
    s.sidechain = plain (sidechainIndex) != 0.0f;
    s.useMidSide = useMidSideMode.load();
    s.audition = auditionDetector.load();
    s.midBy = midCompBy.load();
    s.sideBy = sideCompBy.load();
    s.historyRate = historyRate.load();
    s.filterOn = plain (filterEnabledIndex) != 0.0f;
    s.playing = sharedData->playHead.getStoredPosition().getIsPlaying();

    // A switched-off shaper gets a mix of 0, which is all applyShapers() needs to skip it.
    for (int i = 0; i < 3; ++i)
        s.shaperMix[(size_t) i] = shaperEnabled[(size_t) i].load() ? juce::jlimit (0.0f, 1.0f, plain (softClipIndex + i) / 100.0f) : 0.0f;

    const double rate = getSampleRate();
    auto& d = s.detector;
    d.sampleRate = rate;
    // One-pole coefficient: the share of the distance to the level that remains after one sample.
    // 10 ms at 48 kHz gives exp(-1/480), about 0.998, so after 10 ms some 37 % of the distance is
    // left.
    d.attack = std::exp (-1000.0 / ((double) timeParamMs (attackIndex) * rate));
    d.release = std::exp (-1000.0 / ((double) timeParamMs (releaseIndex) * rate));
    // The peak loses 1/window of itself per sample: a window of 100 gives 0.99. At a window of 1
    // or less the factor is 0, so the peak is not held at all.
    d.peakDecay = 1.0f - 1.0f / juce::jmax (1.0f, s.window);
    d.usePeak = plain (usePeakIndex) != 0.0f;
    d.feedback = plain (feedbackIndex) != 0.0f;
    d.autoRelease = plain (autoReleaseIndex) != 0.0f;
    s.computer = currentGainComputer();
    d.mode = s.computer.mode;
    d.gains = gainKernelFor (s.computer);
    return s;
}

//==============================================================================
void CompressorProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    // Without a usable rate the capacity of 0 makes processBlock_internal() return at once and
    // leave the audio as it is.
    if (! (sampleRate > 0.0))
    {
        pieceCapacity = 0;
        return;
    }

    const int longestLookahead = (int) std::ceil (maxLookaheadMs * sampleRate * 0.001) + 1;
    // A piece and the longest delay must fit in the ring together. At 48 kHz the delay takes 481
    // samples and the ring 24000, so pieces may reach 23519. Twice the delay as a minimum keeps
    // the upper limit below valid at very low rates.
    const int ringLength = juce::jmax ((int) (ringSeconds * sampleRate), 2 * longestLookahead);
    lookaheadBuffer.setLength (ringLength);
    pieceCapacity = juce::jlimit (1, ringLength - longestLookahead, blockSize);

    detectorFilter.prepareToPlay (sampleRate, pieceCapacity);
    // The scratch buffer and the tracks hold one piece each; they are sized here so that the audio
    // path need not allocate.
    detectorBuffer.setSize (2, pieceCapacity);
    for (auto& track : gainTrack)
        track.assign ((size_t) pieceCapacity, 1.0f);
    for (auto& track : peakTrack)
        track.assign ((size_t) pieceCapacity, 0.0f);
    for (auto& track : rmsTrack)
        track.assign ((size_t) pieceCapacity, 0.0f);

    cachedThreshold = getControlParameter (thresholdIndex)->getPlainValue();
    cachedSlope = getControlParameter (ratioIndex)->getPlainValue();
    cachedAttackMs = getControlParameter (attackIndex)->getPlainValue();
    cachedReleaseMs = getControlParameter (releaseIndex)->getPlainValue();
    cachedLookaheadMs = getControlParameter (lookaheadIndex)->getPlainValue();
    // getSilentTailSeconds() relies on this value, so it has to be set before the first block
    // runs.
    cachedWindow = getControlParameter (windowIndex)->getPlainValue();

    for (auto& ramp : makeupGain)
        ramp.setLength ((int) (makeupRampSeconds * sampleRate));

    resetDetectorState();
    updateLatency();
}

// Clears the detectors and the envelope copies kept beside them, so the two cannot disagree. Both
// prepare and reset() go through here.
void CompressorProcessor::resetDetectorState()
{
    for (auto& d : detectors)
        d.reset();
    for (auto& e : detectorEnvelope)
        e = 0.0f;
}

double CompressorProcessor::getSilentTailSeconds() const
{
    // Ten time constants take any level the detector holds below what a meter shows.
    const double sampleRate = juce::jmax (1.0, getSampleRate());
    // With 10 ms attack, 100 ms release and a window of 480 at 48 kHz this is 10 * 0.11 + 10 *
    // 0.01 = 1.2 s; the return below brings it to 1.71 s.
    const double detector = 10.0 * ((double) timeParamMs (attackIndex) + (double) timeParamMs (releaseIndex)) / 1000.0
                          + 10.0 * (double) cachedWindow / sampleRate;
    // Counts the longest lookahead and the full make-up glide, whatever the current settings are.
    return detector + maxLookaheadMs / 1000.0 + makeupRampSeconds;
}

// Keeps the history moving through silence by repeating the last pushed levels. It uses the same
// counters and spacing as pushHistoryPoints(), so points stay evenly spaced when normal processing
// resumes. While the transport is stopped it pushes nothing and leaves the counters alone.
void CompressorProcessor::processSilentBlock (int numSamples)
{
    if (! sharedData->playHead.getStoredPosition().getIsPlaying())
        return;
    const float pointsPerSecond = historyRate.load();
    // A rate of 0 or less falls back to 200 points per second, which avoids dividing by zero; the
    // interval is at least one sample.
    const int interval = juce::jmax (1, (int) (getSampleRate() / (pointsPerSecond > 0.0f ? pointsPerSecond : 200.0f)));
    for (int c = 0; c < 2; ++c)
    {
        int& counter = historyCounter[(size_t) c];
        counter %= interval;
        for (int i = interval - 1 - counter; i < numSamples; i += interval)
            pushHistory (c, lastHistoryRms[(size_t) c], lastHistoryGain[(size_t) c]);
        counter = (int) (((juce::int64) counter + numSamples) % interval);
    }
}

//==============================================================================
void CompressorProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (enabledParam.getPlainValue() == 0.0f || pieceCapacity <= 0)
        return;

    const int numSamples = buffer.getNumSamples(), numChannels = buffer.getNumChannels();
    if (numSamples <= 0 || numChannels <= 0)
        return;

    // Decaying envelopes and filter states run towards denormal numbers, which many processors
    // handle very slowly.
    const juce::ScopedNoDenormals noDenormals;
    const auto s = readSettings();

    cachedThreshold = s.computer.thresholdDb;
    cachedSlope = s.computer.slope;
    cachedAttackMs = timeParamMs (attackIndex);
    cachedReleaseMs = timeParamMs (releaseIndex);
    cachedLookaheadMs = s.lookaheadMs;
    cachedWindow = s.window;

    // Blocks longer than prepared run in pieces, so nothing is resized here.
    for (int start = 0; start < numSamples; start += pieceCapacity)
    {
        // A view into the caller's memory, not a copy: whatever is done to the piece happens in
        // the buffer itself.
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), numChannels, start,
                                        juce::jmin (pieceCapacity, numSamples - start));
        // Only the first piece carries the MIDI, so no event is seen twice.
        processPiece (piece, start == 0 ? midi : noMidi, s);
    }
}

// Runs one piece of at most pieceCapacity samples through the whole chain. The order matters: the
// detectors listen before the lookahead delay, the gains meet the delayed audio, and each level is
// measured at its own point between the stages.
void CompressorProcessor::processPiece (juce::AudioBuffer<float>& piece, juce::MidiBuffer& midi, const BlockSettings& s)
{
    const int n = piece.getNumSamples(), channels = piece.getNumChannels();
    // The sidechain is the second channel pair; without a third channel the main pair is used even
    // if the switch is on.
    const int base = channels > 2 && s.sidechain ? 2 : 0;

    // Measured before the pre-gain, so automatic make-up aims at the level that came in and also
    // evens out what the pre-gain added.
    detectorInputRms[0] = rmsOf (piece, base, n);
    detectorInputRms[1] = rmsOf (piece, base + 1, n);

    // Gliding from the previous gain avoids a step at the piece boundary. In later pieces of a
    // block both ends are equal, so the gain is constant.
    for (int c = 0; c < channels; ++c)
        piece.applyGainRamp (c, 0, n, lastPreGain, s.preGain);
    lastPreGain = s.preGain;

    buildDetectorSignal (piece, base, s);
    if (s.filterOn)
    {
        // Limits the filter to the n samples of this piece; the scratch buffer may be longer and
        // hold old data behind them.
        juce::AudioBuffer<float> detector (detectorBuffer.getArrayOfWritePointers(), 2, n);
        detectorFilter.processBlock (detector, midi);
    }

    inputLevel = 0.5f * detectorInputRms[0] + 0.5f * detectorInputRms[1];
    runDetectors (n, s);

    // Must follow buildDetectorSignal(): the detector has heard the undelayed signal, so the gain
    // already moves before a peak reaches the output.
    lookaheadBuffer.delayBlock (piece, n, lookaheadSamples (s.lookaheadMs, getSampleRate()));
    applyGains (piece, s);
    // Taken before make-up and shapers, so it shows the effect of the gain alone.
    outputLevel = pairLevel (piece, n);
    applyMakeup (piece, base, s);

    if (s.shaperMix[0] > 0.0f || s.shaperMix[1] > 0.0f || s.shaperMix[2] > 0.0f)
    {
        const float preShaper = pairLevel (piece, n);
        applyShapers (piece, s);
        // Positive when the shapers made the signal quieter.
        shaperLevelChange = preShaper - pairLevel (piece, n);
    }
    else
    {
        shaperLevelChange = 0.0f;
    }

    // Replaces the finished main pair with the filtered detector signal, untouched by gains or
    // shapers. In mid/side mode that puts mid on the left and side on the right.
    if (s.audition)
        for (int c = 0; c < juce::jmin (2, channels); ++c)
            piece.copyFrom (c, 0, detectorBuffer, c, 0, n);

    // Last, so that it checks exactly what leaves the unit.
    sanitise (piece);
}

// Fills both detector channels from the pair at base. Mid/side mode feeds them mid and side;
// otherwise the link narrows left and right towards their middle. At link 0 they stay as they are,
// at link 1 both get mid. With left 0.8, right 0.4 and a link of 0.5, mid is 0.6 and side -0.2,
// giving 0.7 and 0.5.
void CompressorProcessor::buildDetectorSignal (const juce::AudioBuffer<float>& piece, int base, const BlockSettings& s)
{
    const int n = piece.getNumSamples(), channels = piece.getNumChannels();
    // A channel the block lacks (a three-channel sidechain, a mono block) is silence.
    const float* left = base < channels ? piece.getReadPointer (base) : nullptr;
    const float* right = base + 1 < channels ? piece.getReadPointer (base + 1) : nullptr;
    float* first = detectorBuffer.getWritePointer (0);
    float* second = detectorBuffer.getWritePointer (1);
    const float spread = 1.0f - s.link;

    if (left != nullptr && right != nullptr)
    {
        // The usual stereo block: loops without a test per sample, same arithmetic as below.
        if (s.useMidSide)
            for (int i = 0; i < n; ++i)
            {
                first[i] = (left[i] + right[i]) * 0.5f;
                second[i] = (right[i] - left[i]) * 0.5f;
            }
        else
            for (int i = 0; i < n; ++i)
            {
                const float mid = (left[i] + right[i]) * 0.5f, side = (right[i] - left[i]) * 0.5f;
                first[i] = mid - spread * side;
                second[i] = mid + spread * side;
            }
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        const float l = left != nullptr ? left[i] : 0.0f;
        const float r = right != nullptr ? right[i] : 0.0f;
        const float mid = (l + r) * 0.5f, side = (r - l) * 0.5f;

        if (s.useMidSide)
        {
            first[i] = mid;
            second[i] = side;
        }
        else
        {
            first[i] = mid - spread * side;
            second[i] = mid + spread * side;
        }
    }
}

// Leaves each channel's gain per sample in gainTrack and its RMS level in rmsTrack for
// applyGains() and the history. One of two paths does the work, since feedback ties every sample
// to the gain before it.
void CompressorProcessor::runDetectors (int n, const BlockSettings& s)
{
    const double rate = getSampleRate();
    const float pointsPerSecond = s.historyRate > 0.0f ? s.historyRate : 200.0f;
    const int historyInterval = juce::jmax (1, (int) (rate / pointsPerSecond));
    // Only guards the conversion to int; setWindowLength() holds the length to its valid range.
    const int windowLength = std::isfinite (s.window) ? (int) s.window : 1;

    std::array<CompressorDetector::Tracks, 2> tracks;
    for (size_t c = 0; c < 2; ++c)
    {
        detectors[c].setWindowLength (windowLength);
        // The envelope track is gainTrack itself: envelopes are written there first and then
        // replaced by gains in place.
        tracks[c] = { gainTrack[c].data(), peakTrack[c].data(), rmsTrack[c].data() };
    }

    if (s.detector.feedback)
        runFeedbackDetectors (n, s, tracks);
    else
        runOpenDetectors (n, s, tracks);

    for (int c = 0; c < 2; ++c)
    {
        // Needs the finished gains, so it comes after both detector paths.
        pushHistoryPoints (c, n, historyInterval, s.playing);
        detectorEnvelope[(size_t) c] = detectors[(size_t) c].envelope;
    }
}

// Detection without feedback: first the envelopes of the whole piece, then their gains.
void CompressorProcessor::runOpenDetectors (int n, const BlockSettings& s, const std::array<CompressorDetector::Tracks, 2>& tracks)
{
    const float* const inputs[] { detectorBuffer.getReadPointer (0), detectorBuffer.getReadPointer (1) };

    // The envelopes are recursions; the gains then follow for the whole block in one pass.
    if (s.detector.autoRelease)
    {
        // The automatic release carries over from sample to sample and from channel to channel.
        double release = s.detector.release;
        for (size_t c = 0; c < 2; ++c)
        {
            auto& detector = detectors[c];
            for (int i = 0; i < n; ++i)
            {
                tracks[c].envelope[i] = detector.follow (inputs[c][i], s.detector, release, tracks[c].rms[i]);
                tracks[c].peak[i] = detector.peakLevel;
            }
        }
    }
    else
    {
        CompressorDetector::followPair (detectors, inputs, n, s.detector, tracks);
    }

    for (size_t c = 0; c < 2; ++c)
    {
        // Overwrites the envelopes with gains; from here on the track holds factors, not levels.
        s.detector.gains.gainsFor (tracks[c].envelope, tracks[c].peak, n);
        // step() would have stored this gain itself. Keeping it lets feedback detection start from
        // the gain last applied if it is switched on later.
        if (n > 0)
            detectors[c].lastGain = tracks[c].envelope[n - 1];
    }
}

// step() returns the gain, so gainTrack is complete without a second pass. The peak track is not
// written on this path and holds older values.
void CompressorProcessor::runFeedbackDetectors (int n, const BlockSettings& s, const std::array<CompressorDetector::Tracks, 2>& tracks)
{
    // Feedback detection needs each gain before the next sample.
    double release = s.detector.release;
    for (size_t c = 0; c < 2; ++c)
    {
        auto& detector = detectors[c];
        const float* x = detectorBuffer.getReadPointer ((int) c);
        for (int i = 0; i < n; ++i)
            tracks[c].envelope[i] = detector.step (x[i], s.detector, release, tracks[c].rms[i]);
    }
}

void CompressorProcessor::pushHistoryPoints (int c, int n, int interval, bool playing)
{
    // A point falls on each sample that brings the channel's counter round to 0.
    int& counter = historyCounter[(size_t) c];
    // The interval may have shrunk since the last call. Without this the first index below could
    // be negative and read in front of the tracks.
    counter %= interval;
    if (playing)
    {
        const float* rms = rmsTrack[(size_t) c].data();
        const float* gains = gainTrack[(size_t) c].data();
        // With an interval of 240 and a counter of 200, the first point falls on sample 39. A
        // piece of 512 samples also gets one at 279, and the counter ends at 712 % 240 = 232.
        for (int i = interval - 1 - counter; i < n; i += interval)
            pushHistory (c, rms[i], gains[i]);
    }
    // Counts on while stopped as well, and in 64 bits so that the sum cannot overflow.
    counter = (int) (((juce::int64) counter + n) % interval);
}

// Adds one point to each of the channel's three histories and remembers the pair, which
// processSilentBlock() repeats later.
void CompressorProcessor::pushHistory (int c, float rms, float gain)
{
    lastHistoryRms[(size_t) c] = rms;
    lastHistoryGain[(size_t) c] = gain;
    inputHistory[c].push (historyDb (rms));
    gainHistory[c].push (historyDb (gain));
    outputHistory[c].push (historyDb (rms * gain));
}

//==============================================================================
void CompressorProcessor::applyGains (juce::AudioBuffer<float>& piece, const BlockSettings& s)
{
    const int n = piece.getNumSamples(), channels = piece.getNumChannels();

    if (! s.useMidSide)
    {
        // Even channels take the first detector's gains and odd ones the second's, so a sidechain
        // pair is scaled like the main pair.
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::multiply (piece.getWritePointer (c), gainTrack[(size_t) (c % 2)].data(), n);
        return;
    }

    // Mid and side are taken from the delayed main pair, whatever the detector listened to.
    auto gainsFor = [this] (int by) { return by == 0 || by == 1 ? gainTrack[(size_t) by].data() : nullptr; };
    const float* midGains = gainsFor (s.midBy);
    const float* sideGains = gainsFor (s.sideBy);
    float* left = piece.getWritePointer (0);
    float* right = channels > 1 ? piece.getWritePointer (1) : nullptr;

    for (int i = 0; i < n; ++i)
    {
        const float l = left[i], r = right != nullptr ? right[i] : 0.0f;
        float mid = (l + r) * 0.5f, side = (r - l) * 0.5f;
        if (midGains != nullptr)
            mid *= midGains[i];
        if (sideGains != nullptr)
            side *= sideGains[i];

        // Undoes the split: side is (r - l) / 2, so mid - side is left and mid + side is right.
        // For a mono sample of 0.8, mid is 0.4 and side -0.4, which gives back 0.8 when neither is
        // changed.
        left[i] = mid - side;
        if (right != nullptr)
            right[i] = mid + side;
    }
}

// Moves the make-up gain towards its target and applies it to the first two channels. The
// automatic target is the incoming level of the detector's channel divided by its level after the
// gains: 0.2 in and 0.1 out ask for a factor of 2. 0.5 in and 0.02 out ask for 25, which is held
// to the ceiling of about 15.8.
void CompressorProcessor::applyMakeup (juce::AudioBuffer<float>& piece, int base, const BlockSettings& s)
{
    const int n = piece.getNumSamples();
    const float ceiling = std::pow (10.0f, maxAutoMakeupDb / 20.0f);

    for (int i = 0; i < 2; ++i)
    {
        auto& ramp = makeupGain[(size_t) i];
        if (s.autoMakeup)
        {
            // A silent output leaves the target where it was.
            const float out = rmsOf (piece, base + i, n);
            const float target = out != 0.0f ? detectorInputRms[(size_t) i] / out : 0.0f;
            if (out != 0.0f && std::isfinite (target))
                ramp.setTarget (std::min (target, ceiling));
        }
        else
        {
            ramp.setTarget (s.postGain);
        }

        const float start = ramp.current;
        // Both ramps advance even in a mono block, so the second does not lag behind when stereo
        // returns.
        ramp.skip (n);
        if (i < piece.getNumChannels())
            piece.applyGainRamp (i, 0, n, start, ramp.current);
    }
}

// The shapers run in series, each on the result of the one before. A mix of 0.25 keeps 75 % of the
// signal and adds 25 % of its shaped form.
void CompressorProcessor::applyShapers (juce::AudioBuffer<float>& piece, const BlockSettings& s)
{
    using Shaper = float (*) (float) noexcept;
    // The order must match the mix parameters that follow softClipIndex, since readSettings()
    // fills shaperMix by the same index.
    static constexpr Shaper shapers[] { MixLaws::softClip, MixLaws::saturate, tanhSaturate };

    const int n = piece.getNumSamples(), channels = piece.getNumChannels();
    for (int k = 0; k < 3; ++k)
    {
        const float mix = s.shaperMix[(size_t) k];
        if (! (mix > 0.0f))
            continue;

        // Only the main pair receives the shaped signal; further channels are only mixed down.
        for (int c = 0; c < channels; ++c)
        {
            float* data = piece.getWritePointer (c);
            if (c >= 2)
            {
                juce::FloatVectorOperations::multiply (data, 1.0f - mix, n);
                continue;
            }
            for (int i = 0; i < n; ++i)
                data[i] = (1.0f - mix) * data[i] + mix * shapers[k] (data[i]);
        }
    }
}

void CompressorProcessor::sanitise (juce::AudioBuffer<float>& piece)
{
    const int n = piece.getNumSamples();
    // The detectors are checked as well as the audio, because a bad running value would spoil
    // later gains even if this piece is still finite.
    bool finite = detectors[0].isFinite() && detectors[1].isFinite();
    // One non-finite sample makes the channel's whole sum non-finite, so a single level per
    // channel tests all its samples.
    for (int c = 0; finite && c < piece.getNumChannels(); ++c)
        finite = std::isfinite (rmsOf (piece, c, n));

    if (finite)
        return;

    // One bad sample must not silence the unit for good: every running level starts afresh.
    piece.clear();
    reset();
}

// Drops the delayed audio, detector and filter states and the displayed levels. The make-up ramps,
// the last pre-gain and the histories keep their values, so gains glide on from where they were.
void CompressorProcessor::reset()
{
    lookaheadBuffer.clear();
    resetDetectorState();
    detectorFilter.reset();
    inputLevel = 0.0f;
    outputLevel = 0.0f;
    shaperLevelChange = 0.0f;
}
