#pragma once

/** How many automation points wait in the value objects of the whole process.

    The audio thread looks here before it takes a value's point list: most blocks find none
    queued anywhere and then touch no list, lock or copy. The value objects keep the count;
    code that removes points from a list directly tells how many it removed. */
namespace QueuedPoints
{
void added (int count) noexcept;
void removed (int count) noexcept;
bool anyQueued() noexcept;
} // namespace QueuedPoints
