/*
 * Turns a player's live state into a skin icon index and hands out copies of the skin's icons to
 * draw. markPassThrough changes the shared icon itself, so it has to run before copyIcon for the
 * copy to carry the red outline.
 */
#include "ui/deck/PlayerStateIcon.h"

#include "sampler/SamplePlayer.h"
#include "ui/style/StyleSheet.h"

namespace PlayerStateIcon
{
bool isPassThroughPlaying (SamplePlayer& player)
{
    return player.playerState == SamplePlayer::stackingState && player.isPlaying();
}

bool isPassThroughOneShot (SamplePlayer& player)
{
    return ! player.isLooping() && isPassThroughPlaying (player);
}

bool showsEmpty (const SamplePlayer& player)
{
    return ! player.isLoaded() && ! player.recording;
}

int choose (SamplePlayer& player, bool isEmpty, int emptyIcon)
{
    if (isEmpty)
        return player.armToRec ? armedIcon : emptyIcon;
    if (player.recording)
        return recordingIcon;

    // Asked once and kept, because the question itself may end a finished one-shot and a second
    // answer could differ.
    const bool playing = player.isPlaying();
    const bool passThrough = player.playerState == SamplePlayer::stackingState;

    if (player.isLooping())
    {
        if (passThrough && playing)
            return recordingIcon;
        return playing ? loopPlayingIcon : loopStoppedIcon;
    }

    // Same index as a playing loop, 24, which is the icon whose outline markPassThrough reddens.
    if (passThrough && playing)
        return loopPlayingIcon;
    if (playing)
        return player.isTrackLength() ? trackIcon : playingIcon;
    return stoppedIcon;
}

StyleSheet* skinOf (juce::Component& component)
{
    if (auto* own = dynamic_cast<StyleSheet*> (&component.getLookAndFeel()))
        return own;
    return StyleSheet::get();
}

void markPassThrough (juce::Component& component)
{
    if (auto* skin = skinOf (component))
        skin->skinIcon24.setStrokeFill (juce::Colours::darkred);
}

std::unique_ptr<juce::DrawablePath> copyIcon (juce::Component& component, int index)
{
    auto copy = std::make_unique<juce::DrawablePath>();
    if (auto* skin = skinOf (component))
        if (auto* icon = skin->getIcon (index))
        {
            // Copied piece by piece so that the caller owns its drawable and the skin keeps its
            // own.
            copy->setPath (icon->getPath());
            copy->setFill (icon->getFill());
            copy->setStrokeFill (icon->getStrokeFill());
            copy->setStrokeType (icon->getStrokeType());
        }
    return copy;
}
} // namespace PlayerStateIcon
