#pragma once

#include "params/MidiParam.h"

#include <array>
#include <atomic>
#include <memory>

/** Owner of an ordered, growable list of parameters; a parameter's index is its creation order.

    The list only grows and never moves its entries, so the audio thread can index it without
    a lock while the message thread or a loading worker appends to it.
*/
class ObjectWithParamArray
{
public:
    ObjectWithParamArray();
    /** Deletes the parameters, the last first. */
    virtual ~ObjectWithParamArray();

    virtual int getNumParams();
    /** Parameter i, or nullptr outside 0..count-1. */
    virtual MidiParam* getControlParameter (int i);
    virtual juce::String getControlParameterName (int i);
    /** The value object of parameter i (a valid index). */
    virtual ParameterValueObject* getParamAsValue (int i);

    /** Parameter i, appending generic parameters ("Parameter<n>", range 0..1) until i exists;
        nullptr for a negative i or beyond the array's capacity. */
    MidiParam* getMidiParam (int i);

    /** Links this object's parameters, in order, to other's, skipping other's "Enabled";
        nullptr gives every parameter a fresh value of its own named "none". */
    void linkToOtherParamArray (ObjectWithParamArray* other);

    /** Appends a parameter and takes ownership; returns it, or nullptr when full. */
    MidiParam* addParam (MidiParam* param);

    /** Gives up ownership of parameter i, which stays in its place and is not deleted by this
        object (a host processor that registered it deletes it instead). Returns it. */
    MidiParam* releaseParam (int i);

    /** Deletes the owned parameters, the last first, and empties the list. Only while no other
        thread reads the list (an owner's teardown). */
    void deleteParams();

    /** Number of parameters readable without a lock. */
    int size() const noexcept { return count.load (std::memory_order_acquire); }
    MidiParam* operator[] (int i) const noexcept;

    /** The most parameters one object can hold. */
    static constexpr int chunkSize = 64;
    static constexpr int maxChunks = 256;
    static constexpr int capacity = chunkSize * maxChunks;

private:
    MidiParam* addGenericParam();

    std::array<std::unique_ptr<MidiParam*[]>, maxChunks> chunks;
    std::atomic<int> count { 0 };
    juce::BigInteger released;

    JUCE_DECLARE_NON_COPYABLE (ObjectWithParamArray)
};
