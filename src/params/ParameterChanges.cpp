/*
 * Keeps one process-wide change count; relaxed ordering loses no increment but orders no other
 * data between threads.
 */
#include "params/ParameterChanges.h"

#include <atomic>

namespace
{
std::atomic<std::uint32_t>& changes()
{
    static std::atomic<std::uint32_t> count { 0 };
    return count;
}
} // namespace

void ParameterChanges::noteChange() noexcept { changes().fetch_add (1, std::memory_order_relaxed); }
std::uint32_t ParameterChanges::count() noexcept { return changes().load (std::memory_order_relaxed); }
