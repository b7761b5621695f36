#pragma once

#include <atomic>

/** A value that several threads read and write whole: relaxed atomic loads and stores, so it
    never tears and costs what a plain value costs, and it converts to and from T like one.

    For settings that one thread writes and another reads each block, where only the newest value
    matters and no other data is published with it. */
template <typename T>
class RelaxedAtomic
{
public:
    RelaxedAtomic (T initial = T()) noexcept : v (initial) {}
    RelaxedAtomic (const RelaxedAtomic& other) noexcept : v (other.load()) {}
    RelaxedAtomic& operator= (const RelaxedAtomic& other) noexcept { store (other.load()); return *this; }
    RelaxedAtomic& operator= (T x) noexcept { store (x); return *this; }
    operator T() const noexcept { return load(); }

    T load() const noexcept { return v.load (std::memory_order_relaxed); }
    void store (T x) noexcept { v.store (x, std::memory_order_relaxed); }

private:
    std::atomic<T> v;
};
