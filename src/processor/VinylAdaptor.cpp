#include "processor/VinylAdaptor.h"

#include "params/MidiParam.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int settingsScope = 2;
// Room the deck's copy of the speeds has before any block arrives.
constexpr size_t initialSpeedRoom = 1544;
// Peak meters fall by this share of the distance to the RMS per block.
constexpr double peakFall = 0.1;
constexpr float inputGainLowest = -60.0f, inputGainHighest = 20.0f, inputGainInitial = 6.0f;
// The panel's spectrum only needs the pilot's neighbourhood: a coarse, cheap analysis.
constexpr int analyserResolution = 64;

juce::NormalisableRange<float> skewedRange (float start, float end, float centre)
{
    juce::NormalisableRange<float> range (start, end);
    range.setSkewForCentre (centre);
    return range;
}
} // namespace

VinylAdaptor::VinylAdaptor (Turntable* owner) : timecodeReader (std::make_unique<TimecodeReader>()), deck (owner)
{
    speedCopy.reserve (initialSpeedRoom);
    readerSpeeds.reserve (initialSpeedRoom);

    bend.reset (makeParam ("Bend", skewedRange (50.0f, 200.0f, 100.0f), "%", 100.0f, 1.0f / 3.0f));
    cutoff.reset (makeParam ("Cutoff", { -80.0f, -20.0f }, "dB", -50.0f, 0.5f));
    sharpness.reset (makeParam ("Sharpness", { 0.0f, 100.0f }, "%", -1.0f, 0.7f));
    rmsSize.reset (makeParam ("RMS Size", skewedRange (1.0f, 30.0f, 10.0f), "ms", -1.0f, 0.3f));
    avgSize.reset (makeParam ("Avg Size", skewedRange (1.0f, 20.0f, 5.0f), "ms", -1.0f, (5.0f - 1.0f) / (20.0f - 1.0f)));
    threshold.reset (makeParam ("Threshold", { 0.01f, 0.05f }, "", -1.0f, (0.02f - 0.01f) / (0.05f - 0.01f)));
    freq.reset (makeParam ("Freq", skewedRange (10.0f, 200.0f, 15.0f), "Hz", 50.0f, 0.5f));
    bw.reset (makeParam ("BW", { 0.0f, 100.0f }, "%", 50.0f, 0.5f));

    // The input gain: -60..+20 dB, starting 6 dB up; the settings load narrows it later.
    auto& volume = *inputNode.volumeParam;
    auto& props = volume.getSharedValue()->getActiveProps();
    props.fullRange.start = props.currentRange.start = inputGainLowest;
    props.fullRange.end = props.currentRange.end = inputGainHighest;
    props.fullRange.skew = props.currentRange.skew = 1.0f;
    volume.setRange (inputGainLowest, inputGainHighest);
    volume.setParamValue (inputGainInitial);
    volume.saveScope = settingsScope;

    for (auto* p : { sharpness.get(), rmsSize.get(), avgSize.get(), threshold.get(), freq.get(), bw.get() })
        p->addChangeListener (this);
    if (auto* devices = sharedData->getDeviceManager())
        devices->addChangeListener (this);
}

VinylAdaptor::~VinylAdaptor()
{
    if (auto* devices = sharedData->getDeviceManager())
        devices->removeChangeListener (this);
    for (auto* p : { sharpness.get(), rmsSize.get(), avgSize.get(), threshold.get(), freq.get(), bw.get() })
        p->removeChangeListener (this);
}

MidiParam* VinylAdaptor::makeParam (const char* name, juce::NormalisableRange<float> range, const char* units,
                                    float value, float resetPosition)
{
    auto* p = new MidiParam (name, range);
    p->setUnits (units);
    p->saveScope = settingsScope;
    p->getSharedValue()->getActiveProps().defaultValue = resetPosition;
    // Parameters without an initial value of their own start at their reset position.
    p->setParamValue (value >= range.start ? value : range.convertFrom0to1 (resetPosition));
    return p;
}

//==============================================================================
void VinylAdaptor::prepare (double sampleRate, int maximumBlockSize)
{
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    const int room = std::max (1, maximumBlockSize);
    {
        const juce::ScopedLock sl (lock);
        timecodeReader->prepare (rate, room);
        pair.setSize (2, room, false, true, true);
        inputNode.prepare (room);
        readerSpeeds.reserve ((size_t) room);
        spareSpeeds.assign ((size_t) room, 0.0f);
        speedCopy.reserve ((size_t) room);
        decodedLastBlock = false;
    }
    analyser.setPlayHead (&sharedData->playHead);
    analyser.prepareToPlay (rate, room);
    analyser.setResolution (analyserResolution);

    preparedRate = (int) rate;
    updateFromParam (freq.get()); // the reader's smoothing only follows "Freq" and "BW" once prepared
}

void VinylAdaptor::setTimecodeType (int type)
{
    const juce::ScopedLock sl (lock);
    timecodeReader->setTimecodeType (type);
}

void VinylAdaptor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    updateFromParam (source);
}

void VinylAdaptor::updateFromParam (juce::ChangeBroadcaster* source)
{
    auto& reader = *timecodeReader;
    if (source == freq.get() || source == bw.get())
    {
        if (preparedRate.load() != 0 && reader.getSampleRate() != 0)
            reader.setSmoothing (freq->getPlainValue(), bw->getPlainValue());
    }
    else if (source == sharpness.get())
    {
        reader.setSharpness (sharpness->convertTo0to1 (sharpness->getPlainValue()));
    }
    else if (source == rmsSize.get())
    {
        reader.setRmsSizeMs (rmsSize->getPlainValue()); // turned into samples at the reader's own rate
    }
    else if (source == avgSize.get())
    {
        reader.setAverageSizeMs (avgSize->getPlainValue());
    }
    else if (source == threshold.get())
    {
        reader.setThreshold (threshold->getPlainValue());
    }
}

//==============================================================================
void VinylAdaptor::processBlock (const juce::AudioBuffer<float>& input, juce::MidiBuffer& midi)
{
    decodedLastBlock = false;
    const juce::ScopedTryLock sl (lock);
    if (! sl.isLocked() || preparedRate.load() == 0)
        return; // the panel or the settings are changing the set-up: skip this block

    juce::MidiBuffer unused;
    inputNode.processMidi (midi, unused);
    for (auto* p : { cutoff.get(), sharpness.get(), bend.get() })
        p->processMidi (midi, unused, {}, p->getValue());

    const int first = inputChannel.load();
    if (! enabled.load() || first < 0)
        return;

    const int n = input.getNumSamples();
    const int channels = input.getNumChannels();
    // The pair always lies inside the input; the choice itself stays, for when the input has it again.
    const int left = pairIn (first, channels);
    const bool havePair = left + 1 < channels && ! input.hasBeenCleared();

    auto& reader = *timecodeReader;
    reader.setGateLevelDb (cutoff->getPlainValue());
    reader.setGainDb (0.0f);
    reader.setUseNoiseFilter (useNoiseF.load());
    reader.setUseControlFilter (useControlFilter.load());

    const bool fits = (size_t) n <= readerSpeeds.capacity();
    if (fits)
        readerSpeeds.resize ((size_t) n);

    // The pair is gained, metered and decoded in pieces no longer than the prepared block.
    inputNode.calculateCurrentVolume();
    const int room = pair.getNumSamples();
    bool decoded = n > 0;
    for (int start = 0; start < n; start += room)
    {
        const int count = std::min (room, n - start);
        for (int c = 0; c < 2; ++c)
        {
            if (havePair)
                pair.copyFrom (c, 0, input, left + c, start, count);
            else
                pair.clear (c, 0, count); // no pair in this input: the record reads as silent
        }
        juce::AudioBuffer<float> piece (pair.getArrayOfWritePointers(), 2, count); // a view, no allocation
        inputNode.applyCurrentVolumeTo (piece);
        inputNode.calculateOutputLevelsFrom (&piece);
        // A block longer than announced is still decoded, but only a full-length result is handed on.
        float* out = fits ? readerSpeeds.data() + start : spareSpeeds.data();
        decoded = reader.process (pair.getReadPointer (0), pair.getReadPointer (1), out, count) && decoded;
    }
    decodedLastBlock = decoded && fits;

    const auto rms = (double) reader.getRms();
    for (auto& peak : inputPeaks)
        peak = rms > peak ? (float) rms : (float) ((1.0 - peakFall) * peak + peakFall * rms);
}
