#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class SamplePlayer;
class StyleSheet;

/** The state icon that the launch button and the sampler pad show for a player, chosen from its
    live state (first match): empty; recording; looping; playing; stopped.

    Shared by both so that a pad and the player's launch button never disagree. Message thread:
    it asks the player whether it plays, which may end a finished one-shot. */
namespace PlayerStateIcon
{
/** Index of the skin icon to show. `isEmpty` is the caller's own test of an empty player
    (showsEmpty for both screens); such a player shows skinIcon03 when armed to record, else
    `emptyIcon`. */
int choose (SamplePlayer& player, bool isEmpty, int emptyIcon);

/** True when the player holds no clip and records none. Read from the player itself, not from
    the state its last block stored: the screens paint between blocks, and a host may pass none. */
bool showsEmpty (const SamplePlayer& player);

/** True while the player passes live audio through and plays. */
bool isPassThroughPlaying (SamplePlayer& player);

/** True while the player passes live audio through and plays without looping: the icon is then
    skinIcon24, whose outline turns dark red on the shared skin itself (see markPassThrough). */
bool isPassThroughOneShot (SamplePlayer& player);

/** The skin a component draws with: its look-and-feel when that is a StyleSheet, else the
    process-wide skin (null when there is none). */
StyleSheet* skinOf (juce::Component& component);

/** Sets the outline of the skin's own skinIcon24 to dark red: every later drawing of that icon,
    anywhere, shows it until the skin rebuilds its icons. */
void markPassThrough (juce::Component& component);

/** A copy of skin icon `index` of the component's skin (an empty drawable when there is no skin
    or no such icon). */
std::unique_ptr<juce::DrawablePath> copyIcon (juce::Component& component, int index);

constexpr int armedIcon = 3, recordingIcon = 4, stoppedIcon = 8, playingIcon = 10, trackIcon = 13,
              loopStoppedIcon = 22, loopPlayingIcon = 24;
} // namespace PlayerStateIcon
