/*
 * Keeps parameters in fixed-size chunks behind a fixed table, so an entry stays at its address
 * while the list grows. addParam fills the slot and raises the count last; operator[] checks an
 * index against that count before it touches a chunk. Released entries stay readable but are not
 * deleted here.
 */
#include "params/ObjectWithParamArray.h"

ObjectWithParamArray::ObjectWithParamArray() = default;

ObjectWithParamArray::~ObjectWithParamArray()
{
    deleteParams();
}

void ObjectWithParamArray::deleteParams()
{
    for (int i = size(); --i >= 0;)
    {
        if (! released[i])
            delete (*this)[i];
        chunks[(size_t) (i / chunkSize)][(size_t) (i % chunkSize)] = nullptr;
    }
    count.store (0, std::memory_order_release);
    released.clear();
}

MidiParam* ObjectWithParamArray::operator[] (int i) const noexcept
{
    if (i < 0 || i >= size())
        return nullptr;

    // Index 130 is slot 2 of chunk 2 (130 / 64 = 2, remainder 2).
    return chunks[(size_t) (i / chunkSize)][(size_t) (i % chunkSize)];
}

MidiParam* ObjectWithParamArray::addParam (MidiParam* param)
{
    // Holding the pointer here means a parameter refused by a full list is deleted, not leaked.
    std::unique_ptr<MidiParam> owned (param);
    const int i = count.load (std::memory_order_relaxed);

    if (param == nullptr || i >= capacity)
        return nullptr;

    auto& chunk = chunks[(size_t) (i / chunkSize)];
    if (chunk == nullptr)
        chunk.reset (new MidiParam*[chunkSize]());

    chunk[(size_t) (i % chunkSize)] = owned.release();
    count.store (i + 1, std::memory_order_release); // publish only once the entry is in place
    return param;
}

MidiParam* ObjectWithParamArray::releaseParam (int i)
{
    auto* p = (*this)[i];
    // Only the ownership mark changes; clearing the slot would leave a null inside the counted
    // range.
    if (p != nullptr)
        released.setBit (i);
    return p;
}

int ObjectWithParamArray::getNumParams()
{
    return size();
}

MidiParam* ObjectWithParamArray::getControlParameter (int i)
{
    return (*this)[i];
}

juce::String ObjectWithParamArray::getControlParameterName (int)
{
    return "gah";
}

ParameterValueObject* ObjectWithParamArray::getParamAsValue (int i)
{
    auto* p = (*this)[i];
    return p != nullptr ? p->pvo.get() : nullptr;
}

MidiParam* ObjectWithParamArray::addGenericParam()
{
    return addParam (new MidiParam ("Parameter" + juce::String (size()), juce::NormalisableRange<float> (0.0f, 1.0f)));
}

MidiParam* ObjectWithParamArray::getMidiParam (int i)
{
    if (i < 0 || i >= capacity)
        return nullptr;

    while (i >= size())
        if (addGenericParam() == nullptr)
            return nullptr;

    return (*this)[i];
}

void ObjectWithParamArray::linkToOtherParamArray (ObjectWithParamArray* other)
{
    if (other == nullptr)
    {
        for (int i = 0; i < size(); ++i)
            (*this)[i]->linkToParam (nullptr, true);
        return;
    }

    int j = 0;
    for (int i = 0; i < other->getNumParams(); ++i)
    {
        // Grows this list in step with the other; j never passes i, so slot j exists by then. With
        // "Enabled" first in a list of three, parameters 1 and 2 link to slots 0 and 1.
        if (size() == i)
            addGenericParam();

        auto* theirs = other->getMidiParam (i);
        if (theirs == nullptr || theirs->getName (10) == "Enabled")
            continue;

        if (auto* mine = getMidiParam (j))
            mine->linkToParam (theirs, true);
        ++j;
    }
}
