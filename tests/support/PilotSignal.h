#pragma once

#include "processor/TimecodeReader.h"

#include <cmath>
#include <random>
#include <vector>

namespace rondivo::test
{
/** A synthetic timecode pilot: both channels carry one tone a quarter period apart,
    left cos, right sin of a phase that advances by the signed pilot frequency times
    the playing speed, so a record played forwards decodes to a positive speed for
    every type. Optional white noise at a given signal-to-noise ratio per channel, each
    channel from its own generator (a worn groove hisses independently on both walls). */
class PilotSignal
{
public:
    PilotSignal (double sampleRateIn, double signedPilotHz, double amplitudeIn)
        : sampleRate (sampleRateIn), pilot (signedPilotHz), amplitude (amplitudeIn)
    {
    }

    /** The pilot of a timecode type (its signed frequency from the reader's type table). */
    static PilotSignal forType (double sampleRate, int timecodeType, double amplitude)
    {
        return { sampleRate, (double) TimecodeReader::pilotForType (timecodeType), amplitude };
    }

    /** Adds white Gaussian noise snrDb below the power of one channel's tone, the left
        channel's drawn from leftSeed and the right channel's from rightSeed. */
    void setNoise (double snrDb, unsigned leftSeed, unsigned rightSeed)
    {
        setNoiseSigma (std::sqrt (0.5 * amplitude * amplitude / std::pow (10.0, snrDb / 10.0)), leftSeed, rightSeed);
    }

    void setNoise (double snrDb, unsigned seed = 1) { setNoise (snrDb, seed, seed + 7919u); }

    /** White Gaussian noise of this standard deviation on each channel, whatever the tone's level
        (with an amplitude of 0 the signal is noise alone). */
    void setNoiseSigma (double sigma, unsigned leftSeed, unsigned rightSeed)
    {
        noiseSigma = sigma;
        random[0].seed (leftSeed);
        random[1].seed (rightSeed);
    }

    void setDcOffset (double offset) { dc = offset; }
    /** A worn or misaligned pickup: the right channel at its own level and off quadrature by
        the given number of degrees. */
    void setRightChannel (double gain, double phaseErrorDegrees)
    {
        rightGain = gain;
        rightPhaseError = phaseErrorDegrees * 3.14159265358979323846 / 180.0;
    }
    /** Hard clipping of the generated tone at this level (before noise and offset). */
    void setClipLevel (double level) { clip = level; }

    /** Appends numSamples frames played at the given speed. */
    void render (std::vector<float>& left, std::vector<float>& right, int numSamples, double speed)
    {
        render (left, right, numSamples, [speed] (int) { return speed; });
    }

    /** Appends numSamples frames, speedAt (i) giving the speed of frame i. */
    template <typename SpeedFunction>
    void render (std::vector<float>& left, std::vector<float>& right, int numSamples, SpeedFunction&& speedAt)
    {
        constexpr double twoPi = 6.283185307179586476925;
        for (int i = 0; i < numSamples; ++i)
        {
            const double l = shape (amplitude * std::cos (phase));
            const double r = shape (rightGain * amplitude * std::sin (phase + rightPhaseError));
            left.push_back ((float) (l + dc + noiseOn (0)));
            right.push_back ((float) (r + dc + noiseOn (1)));
            phase += twoPi * pilot * speedAt (i) / sampleRate;
            if (phase > twoPi)
                phase -= twoPi;
            else if (phase < -twoPi)
                phase += twoPi;
        }
    }

private:
    double noiseOn (int channel) { return noiseSigma > 0.0 ? noiseSigma * gauss[channel] (random[channel]) : 0.0; }
    double shape (double x) const { return clip > 0.0 ? std::fmax (-clip, std::fmin (clip, x)) : x; }

    double sampleRate, pilot, amplitude;
    double phase = 0.3; // not on a crossing, so no edge is ambiguous at the start
    double noiseSigma = 0.0, dc = 0.0, clip = 0.0, rightGain = 1.0, rightPhaseError = 0.0;
    std::mt19937 random[2] { std::mt19937 { 1 }, std::mt19937 { 2 } };
    std::normal_distribution<double> gauss[2] { std::normal_distribution<double> (0.0, 1.0),
                                                std::normal_distribution<double> (0.0, 1.0) };
};
} // namespace rondivo::test
