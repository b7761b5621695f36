#include "framework/MeasureRing.h"

#include "framework/ThreadStopping.h"
#include "sampler/BarArithmetic.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
/** How often the grower looks for rings asking for room (ms). */
constexpr int growerPollMs = 10;
/** After this long (ms) a grower still ending with the last ring is logged and waited for. */
constexpr int growerStopMs = 2000;
/** Longest wait (ms) of the first ring for the grower's first pass. */
constexpr int growerStartMs = 1000;

/** The one thread of the process that builds larger stores for rings whose audio thread asked
    for them. Rings register while they live; the lock keeps a ring from going while serviced. */
class MeasureRingGrower : private juce::Thread
{
public:
    MeasureRingGrower() : juce::Thread ("Measure ring grower")
    {
        // A new thread's first run (its stack, its start-up, its first pass) is paid for here, on
        // the thread making the first ring, and not beside the first blocks an audio thread runs.
        if (startThread())
            started.wait (growerStartMs);
    }
    ~MeasureRingGrower() override { stopThreadPatiently (*this, growerStopMs); }

    void add (MeasureRing* ring)
    {
        const std::lock_guard<std::mutex> sl (lock);
        rings.push_back (ring);
    }

    void remove (MeasureRing* ring)
    {
        const std::lock_guard<std::mutex> sl (lock);
        rings.erase (std::remove (rings.begin(), rings.end(), ring), rings.end());
    }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            {
                const std::lock_guard<std::mutex> sl (lock);
                for (auto* ring : rings)
                    ring->serviceGrowth();
            }
            if (! startSignalled)
            {
                startSignalled = true;
                started.signal();
            }
            wait (growerPollMs);
        }
    }

    std::mutex lock;
    std::vector<MeasureRing*> rings;
    juce::WaitableEvent started;
    bool startSignalled = false;
};
} // namespace

struct MeasureRing::GrowerHold
{
    juce::SharedResourcePointer<MeasureRingGrower> thread;
};

//==============================================================================
MeasureRing::MeasureRing (int numChannels, Spare spareKind)
    : channels (juce::jmax (1, numChannels)), keepsSpare (spareKind == Spare::kept), grower (std::make_unique<GrowerHold>())
{
    grower->thread->add (this);
}

MeasureRing::~MeasureRing()
{
    grower->thread->remove (this);
    delete offered.exchange (nullptr);
    delete replaced.exchange (nullptr);
    delete spare;
    delete current;
}

int MeasureRing::measureLength (double sampleRate, const juce::AudioPlayHead::PositionInfo& position) noexcept
{
    const double rate = std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 0.0;
    const double longest = (rate > 0.0 ? rate : BarArithmetic::fallbackMeasureLength) * longestMeasureSeconds;
    const double m = BarArithmetic::measureLength (rate, position);
    if (! std::isfinite (m))
        return (int) BarArithmetic::fallbackMeasureLength;
    return juce::jmax (1, (int) juce::jmin (m, longest));
}

//==============================================================================
void MeasureRing::prepare (int newLength, int newCapacity)
{
    const std::lock_guard<std::mutex> sl (growLock);
    const int room = juce::jmax (1, newLength, newCapacity);

    // The audio thread does not run the ring meanwhile, so every store may go.
    delete offered.exchange (nullptr);
    delete replaced.exchange (nullptr);
    delete spare;
    spare = nullptr;
    delete current;
    current = new Store (channels, room);
    if (keepsSpare)
        spare = new Store (channels, room);
    spareSilent = room;
    capacity = room;
    wantedCapacity = room;
    length = juce::jlimit (1, room, newLength);
    current->soundEnd = length.load();
    refreshView();
}

void MeasureRing::serviceGrowth()
{
    const std::lock_guard<std::mutex> sl (growLock);

    delete replaced.exchange (nullptr);

    // One store in flight at a time: the next is built once the last one is taken and its
    // predecessor freed.
    if (offered.load() != nullptr || replaced.load() != nullptr)
        return;

    const int wanted = wantedCapacity.load();
    if (wanted <= capacity.load())
        return;

    auto* next = new Store (channels, wanted);
    if (keepsSpare)
        next->twin = std::make_unique<Store> (channels, wanted);
    offered = next;
}

void MeasureRing::adopt (Store* next) noexcept
{
    const int kept = current != nullptr ? juce::jmin (length.load(), next->data.getNumSamples()) : 0;
    for (int c = 0; c < channels && kept > 0; ++c)
        next->data.copyFrom (c, 0, current->data, c, 0, kept);

    next->soundEnd = kept;
    if (keepsSpare)
    {
        // The old spare leaves with the old store; the new room's spare came with it.
        if (current != nullptr)
            current->twin.reset (spare);
        spare = next->twin.release();
        spareSilent = spare != nullptr ? spare->data.getNumSamples() : 0;
    }

    // The grower offers nothing while a replaced store waits, so the slot is empty here.
    replaced = current;
    current = next;
    capacity = next->data.getNumSamples();
    if (length.load() > capacity.load())
        length = capacity.load();
    refreshView();
}

bool MeasureRing::setLength (int newLength, bool emptied) noexcept
{
    return resize (newLength, emptied ? Clearing::all : Clearing::tail);
}

bool MeasureRing::setLengthToOverwrite (int newLength) noexcept
{
    return resize (newLength, Clearing::none);
}

bool MeasureRing::resize (int newLength, Clearing clearing) noexcept
{
    newLength = juce::jmax (1, newLength);

    if (auto* next = offered.exchange (nullptr))
        adopt (next);

    const int room = capacity.load();
    if (current == nullptr || newLength > room)
    {
        if (wantedCapacity.load() < newLength)
            wantedCapacity = newLength;
        return false;
    }

    const int old = length.load();
    if (newLength == old)
        return true;

    const bool emptied = clearing == Clearing::all;
    if (clearing != Clearing::none && ! (emptied && swapInSpare (newLength)))
    {
        // Samples past the old end are stale from a longer past: a grown ring starts them silent.
        const int firstCleared = emptied ? 0 : old;
        for (int c = 0; c < channels && newLength > firstCleared; ++c)
            current->data.clear (c, firstCleared, newLength - firstCleared);
    }

    current->soundEnd = juce::jmax (current->soundEnd, newLength);
    length = newLength;
    refreshView();
    return true;
}

bool MeasureRing::swapInSpare (int newLength) noexcept
{
    if (spare == nullptr || spare->data.getNumSamples() != current->data.getNumSamples() || spareSilent < newLength)
        return false;

    // The spare is silent below newLength; what lies past it is stale and cleared as the ring
    // grows over it, as in any store.
    std::swap (spare, current);
    spareSilent = 0;
    return true;
}

void MeasureRing::silenceSpare (int samples) noexcept
{
    if (spare == nullptr || spareSilent >= spare->soundEnd)
        return;
    const int n = juce::jmin (samples, spare->soundEnd - spareSilent);
    for (int c = 0; c < channels && n > 0; ++c)
        juce::FloatVectorOperations::clear (spare->data.getWritePointer (c, spareSilent), n);
    spareSilent += juce::jmax (0, n);
    if (spareSilent >= spare->soundEnd)
    {
        // Silent through and through: any length can use it.
        spare->soundEnd = 0;
        spareSilent = spare->data.getNumSamples();
    }
}

void MeasureRing::refreshView() noexcept
{
    if (current == nullptr)
        return;
    view.setDataToReferTo (current->data.getArrayOfWritePointers(), channels, length.load());
}

void MeasureRing::clear() noexcept
{
    if (current == nullptr)
        return;
    const int n = juce::jmin (length.load(), current->data.getNumSamples());
    for (int c = 0; c < channels; ++c)
        current->data.clear (c, 0, n);
}

//==============================================================================
void MeasureRing::addFrom (int channel, int position, float* destination, int numSamples) const noexcept
{
    const int n = length.load();
    if (current == nullptr || channel < 0 || channel >= channels || position < 0 || position >= n || numSamples <= 0)
        return;

    const float* ring = current->data.getReadPointer (channel);
    for (int done = 0; done < numSamples;)
    {
        const int run = juce::jmin (numSamples - done, n - position);
        juce::FloatVectorOperations::add (destination + done, ring + position, run);
        done += run;
        position = 0;
    }
}

void MeasureRing::writeTo (int channel, int position, const float* source, int numSamples, float startGain,
                           float endGain) noexcept
{
    const int n = length.load();
    if (current == nullptr || channel < 0 || channel >= channels || position < 0 || position >= n || numSamples <= 0)
        return;

    float* ring = current->data.getWritePointer (channel);
    const bool ramped = startGain != endGain;
    const float step = ramped ? (endGain - startGain) / (float) numSamples : 0.0f;

    for (int done = 0; done < numSamples;)
    {
        const int run = juce::jmin (numSamples - done, n - position);
        if (! ramped)
        {
            juce::FloatVectorOperations::copyWithMultiply (ring + position, source + done, startGain, run);
        }
        else
        {
            for (int i = 0; i < run; ++i)
                ring[position + i] = source[done + i] * (startGain + step * (float) (done + i));
        }
        done += run;
        position = 0;
    }
}
