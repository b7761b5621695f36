#pragma once

/** How many parameters of the whole process run their own automator or a modulation right now.

    A unit's block walks all of its parameters for that work only while this is not zero: most
    blocks have none, and the walk touches every parameter's memory. Counted where an automator
    or a modulation starts and ends, on whichever thread that happens. */
namespace ParameterMotion
{
void started() noexcept;
void stopped() noexcept;
bool anyMoving() noexcept;
} // namespace ParameterMotion
