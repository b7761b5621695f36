/*
 * Keeps one process-wide atomic tally that started() raises and stopped() lowers, so every start
 * needs exactly one stop before anyMoving() can turn false.
 */
#include "params/ParameterMotion.h"

#include <atomic>

namespace
{
std::atomic<int>& moving()
{
    static std::atomic<int> count { 0 };
    return count;
}
} // namespace

void ParameterMotion::started() noexcept { moving().fetch_add (1, std::memory_order_acq_rel); }
void ParameterMotion::stopped() noexcept { moving().fetch_sub (1, std::memory_order_acq_rel); }
bool ParameterMotion::anyMoving() noexcept { return moving().load (std::memory_order_acquire) > 0; }
