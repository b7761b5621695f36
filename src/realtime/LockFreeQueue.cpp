/*
 * Carries floats from one writer thread to one reader thread without locks. The fifo deals only in
 * positions and the array holds the values, so a transfer asks the fifo for up to two index spans,
 * the second for a run that wraps past the end, and copies between them and the caller. Draining
 * into a ring goes through the plain read, so both move the same read position.
 */
#include "realtime/LockFreeQueue.h"

#include <juce_audio_basics/juce_audio_basics.h>

LockFreeQueue::LockFreeQueue()
    : fifo (std::make_unique<juce::AbstractFifo> (defaultTotalSize))
{
    buffer.insertMultiple (0, 0.0f, defaultTotalSize);
}

void LockFreeQueue::setTotalSize (int newTotalSize)
{
    // Since one slot stays free, a size of 1 could never hold a value.
    newTotalSize = juce::jmax (2, newTotalSize);
    fifo->reset();
    fifo->setTotalSize (newTotalSize);

    // The store only grows; after a smaller size is set, the slots beyond it go unused.
    buffer.ensureStorageAllocated (newTotalSize);
    if (buffer.size() < newTotalSize)
        buffer.insertMultiple (buffer.size(), 0.0f, newTotalSize - buffer.size());
    juce::FloatVectorOperations::clear (buffer.getRawDataPointer(), newTotalSize);
    lastReadEnd = 0;
}

bool LockFreeQueue::push (float value) noexcept
{
    const auto scope = fifo->write (1);
    if (scope.blockSize1 > 0)
    {
        buffer.getRawDataPointer()[scope.startIndex1] = value;
        return true;
    }
    if (scope.blockSize2 > 0)
    {
        buffer.getRawDataPointer()[scope.startIndex2] = value;
        return true;
    }
    return false;
}

int LockFreeQueue::writeTo (const float* source, int numValues) noexcept
{
    if (source == nullptr || numValues <= 0)
        return 0;

    // The scope publishes the new write position when it is destroyed, after both copies, so the
    // reader never sees unfilled slots.
    const auto scope = fifo->write (numValues);
    auto* store = buffer.getRawDataPointer();
    if (scope.blockSize1 > 0)
        juce::FloatVectorOperations::copy (store + scope.startIndex1, source, scope.blockSize1);
    if (scope.blockSize2 > 0)
        juce::FloatVectorOperations::copy (store + scope.startIndex2, source + scope.blockSize1, scope.blockSize2);
    return scope.blockSize1 + scope.blockSize2;
}

int LockFreeQueue::readFrom (float* dest, int numValues) noexcept
{
    if (dest == nullptr || numValues <= 0)
        return 0;

    int start1, size1, start2, size2;
    fifo->prepareToRead (numValues, start1, size1, start2, size2);

    const auto* store = buffer.getRawDataPointer();
    if (size1 > 0)
    {
        juce::FloatVectorOperations::copy (dest, store + start1, size1);
        lastReadEnd = start1 + size1;
    }
    if (size2 > 0)
    {
        juce::FloatVectorOperations::copy (dest + size1, store + start2, size2);
        lastReadEnd = size2;
    }
    // Frees the slots only after copying, or the writer could overwrite them mid-read.
    fifo->finishedRead (size1 + size2);
    return size1 + size2;
}

int LockFreeQueue::writeToArray (juce::Array<float>* target, int writePos) noexcept
{
    if (target == nullptr || writePos < 0)
        return 0;

    const int size = target->size();
    if (size == 0 || writePos >= size)
        return 0;

    // The writer may add more while we drain; dropping the oldest surplus keeps the newest values.
    int ready = fifo->getNumReady();
    while (ready > size)
    {
        fifo->finishedRead (ready - size);
        ready = fifo->getNumReady();
    }

    auto* dest = target->getRawDataPointer();
    if (writePos + ready < size)
    {
        readFrom (dest + writePos, ready);
    }
    else
    {
        // With size 8, writePos 6 and 5 ready, 2 values fill the end and 3 go to the start. An
        // exact fit makes the second read ask for 0, which does nothing.
        readFrom (dest + writePos, size - writePos);
        readFrom (dest, writePos + ready - size);
    }
    return ready;
}
