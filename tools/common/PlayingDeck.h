#pragma once

#include <functional>

class RondivoProcessor;
class Turntable;

/** Set-up shared by the programs that show or time the deck's views on a deck that plays: a
    started master processor, a looping clip on its first player, and the wait for the clip
    overviews the views ask for. Needs the JUCE GUI initialised; message thread. */
namespace rondivo::demo
{
/** Makes a master processor ready to run at sampleRate in blocks of blockSize, the shared host
    position at 120 bpm in 4/4, playing from ppq quarter notes. */
void startProcessor (RondivoProcessor& processor, double sampleRate, int blockSize, double ppq);

/** Gives the first player of a started processor a looping clip of numSamples whose sample
    index s of channel c is signal (c, s), starts it and runs the processor for blocks blocks of
    blockSize, so that the deck has moved on. */
void playLoop (RondivoProcessor& processor, int numSamples, const std::function<float (int, int)>& signal,
               int blocks, int blockSize);

/** Gives the deck of a started processor a chain of the effects whose editors draw meters, curves
    and scopes (compressor, limiter, Caverlume, Overdrive 5) and lets the message loop run until
    they have loaded; false when that takes longer than timeoutMs. The native effects must be
    known (AddNativePlugs). */
bool addMeteredEffects (RondivoProcessor& processor, int timeoutMs = 20000);

/** Lets the message loop run until no clip of the deck's linked players has an overview on its
    way (views ask for them as they paint); false when that takes longer than timeoutMs. */
bool settleOverviews (Turntable& deck, int timeoutMs = 20000);
} // namespace rondivo::demo
