#pragma once

/** A queued jump of a player's playback, applied at its sample offset in the next render. */
struct JumpEvent
{
    float position = 0.0f; ///< target position in source samples
    float offset = 0.0f;   ///< sample index within the block at which the jump takes effect
    float gain = 1.0f;     ///< velocity of the triggering press (1 for slicer jumps)
};
